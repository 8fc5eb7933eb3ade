/*
 * Keeps one hook for the whole process and calls it at each named point.
 */
#include "LinkStep.h"

namespace hqlink {

namespace {
StepHook &hook()
{
    static StepHook installed;
    return installed;
}
} // namespace

void step(const char *name)
{
    if (hook())
        hook()(name);
}

void setStepHook(StepHook h)
{
    hook() = std::move(h);
}

} // namespace hqlink

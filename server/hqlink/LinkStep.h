#pragma once

#include <functional>

// Named points between the steps of a transfer (after a fetch, after the local commit, after the
// mark at headquarters). Nothing happens at them unless a hook is installed: the link's tests run
// a transfer in a process of its own whose hook ends that process at the n-th point, to show that
// a kill anywhere loses and duplicates nothing.
namespace hqlink {

using StepHook = std::function<void(const char *name)>;

void step(const char *name);
void setStepHook(StepHook hook);

} // namespace hqlink

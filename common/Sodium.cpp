#include "common/Sodium.h"

#include <sodium.h>

bool ensureSodium()
{
    // A function-local static is initialised exactly once, even with threads racing for it.
    static const bool ready = sodium_init() >= 0;
    return ready;
}

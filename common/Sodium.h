#pragma once

// libsodium must be initialised once per process before any of its functions is used.
// Safe to call from any thread, as often as wanted; false only when the library cannot start.
bool ensureSodium();

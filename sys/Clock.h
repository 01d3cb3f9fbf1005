// Millisecond tick count and sleep.
#pragma once

#include <cstdint>

// Milliseconds of the monotonic clock, truncated to 32 bits (wraps).
uint32_t TickCount();

void SleepMs(unsigned ms);

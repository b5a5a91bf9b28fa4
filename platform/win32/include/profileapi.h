#pragma once
// The high-resolution performance counter: the monotonic clock in nanoseconds.

#include "windef.h"

BOOL QueryPerformanceCounter(LARGE_INTEGER* count);
// Counts per second: 1,000,000,000.
BOOL QueryPerformanceFrequency(LARGE_INTEGER* frequency);

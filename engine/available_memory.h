// How much memory a large allocation can count on right now.
#pragma once

#include <cstdint>

// Linux's MemAvailable estimate (free memory plus what the page cache can give
// back without swapping), else the size of the physical memory.
uint64_t availableMemoryBytes();

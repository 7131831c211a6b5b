// Progress of a long operation, reported to whoever started it.
#pragma once

// Called with the caller's opaque context and a percentage from 0 to 100.
using ProgressCallback = void (*)(void* context, float percent);

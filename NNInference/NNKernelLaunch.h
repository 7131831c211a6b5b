// Kernel launches: the call that enqueues them and the fitting of work-group
// sizes to the device.
//
// Some OpenCL implementations end the process instead of returning an error
// when a work group exceeds the device's limits, so a local size is fitted
// to those limits before every launch and never left to the device to refuse.
#pragma once

#include <CL/cl.h>

#include <array>
#include <cstddef>

// Every kernel launch of the engine goes through this function, which is
// clEnqueueNDRangeKernel unless a test replaces it to play a device that
// rejects work-group sizes.
using EnqueueNDRangeKernelFunction = cl_int (*)(cl_command_queue queue, cl_kernel kernel, cl_uint workDimensions,
                                               const size_t* globalOffset, const size_t* globalSize,
                                               const size_t* localSize, cl_uint eventCount, const cl_event* events,
                                               cl_event* event);
extern EnqueueNDRangeKernelFunction enqueueNDRangeKernelHook;

// Fault injection for failure-handling tests of whole programs: when the
// environment variable PELARIN_FAIL_KERNEL_LAUNCH holds N > 0, the Nth
// kernel launch of the process (counting from 1, retries included) fails
// with CL_INVALID_COMMAND_QUEUE, as on a device that was lost. "N+" fails
// the Nth and every later launch, as when every device is lost. Read once.
inline constexpr const char* kFailKernelLaunchEnv = "PELARIN_FAIL_KERNEL_LAUNCH";
// Counts one launch; true when this is the one to fail.
bool isInjectedLaunchFailure();

using WorkSize = std::array<size_t, 3>;

// What one work group of a kernel may hold on its device.
struct WorkGroupLimits {
  size_t maxGroupSize = 1;         // work items per group, device and kernel limits combined
  WorkSize maxItems = {1, 1, 1};   // per dimension
  bool localMemoryFits = true;     // the kernel's local memory fits the device's
};

// Limits of `kernel` on the device of `queue`; false when they cannot be read.
bool queryWorkGroupLimits(cl_command_queue queue, cl_kernel kernel, WorkGroupLimits& limits);

// Shrinks `local` (each at least 1) to the limits and so that it divides
// `global` in each of the first `dimensions` dimensions; the others become 1.
void fitLocalSize(const WorkSize& global, WorkSize& local, cl_uint dimensions, const WorkGroupLimits& limits);

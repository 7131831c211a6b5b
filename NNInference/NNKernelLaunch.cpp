// Work-group limits of the device and fitting local sizes to them.
#include "NNInference/NNKernelLaunch.h"

#include <algorithm>
#include <atomic>
#include <cstdlib>
#include <vector>

EnqueueNDRangeKernelFunction enqueueNDRangeKernelHook = clEnqueueNDRangeKernel;

bool isInjectedLaunchFailure() {
  static bool failsFromThenOn = false;
  static const long failingLaunch = [] {
    const char* text = std::getenv(kFailKernelLaunchEnv);
    if (text == nullptr) return 0L;
    char* end = nullptr;
    const long launch = std::strtol(text, &end, 10);
    failsFromThenOn = *end == '+';
    return launch;
  }();
  if (failingLaunch <= 0) return false;
  static std::atomic<long> launches{0};
  const long launch = ++launches;
  return launch == failingLaunch || (failsFromThenOn && launch > failingLaunch);
}

bool queryWorkGroupLimits(cl_command_queue queue, cl_kernel kernel, WorkGroupLimits& limits) {
  cl_device_id device = nullptr;
  if (clGetCommandQueueInfo(queue, CL_QUEUE_DEVICE, sizeof(device), &device, nullptr) != CL_SUCCESS) return false;

  size_t deviceGroupSize = 0;
  size_t kernelGroupSize = 0;
  cl_uint itemDimensions = 0;
  cl_ulong deviceLocalMemory = 0;
  cl_ulong kernelLocalMemory = 0;
  if (clGetDeviceInfo(device, CL_DEVICE_MAX_WORK_GROUP_SIZE, sizeof(deviceGroupSize), &deviceGroupSize, nullptr) !=
          CL_SUCCESS ||
      clGetDeviceInfo(device, CL_DEVICE_MAX_WORK_ITEM_DIMENSIONS, sizeof(itemDimensions), &itemDimensions,
                      nullptr) != CL_SUCCESS ||
      clGetDeviceInfo(device, CL_DEVICE_LOCAL_MEM_SIZE, sizeof(deviceLocalMemory), &deviceLocalMemory, nullptr) !=
          CL_SUCCESS ||
      clGetKernelWorkGroupInfo(kernel, device, CL_KERNEL_WORK_GROUP_SIZE, sizeof(kernelGroupSize), &kernelGroupSize,
                               nullptr) != CL_SUCCESS ||
      clGetKernelWorkGroupInfo(kernel, device, CL_KERNEL_LOCAL_MEM_SIZE, sizeof(kernelLocalMemory),
                               &kernelLocalMemory, nullptr) != CL_SUCCESS) {
    return false;
  }
  std::vector<size_t> items(std::max<cl_uint>(itemDimensions, 3), 1);
  if (clGetDeviceInfo(device, CL_DEVICE_MAX_WORK_ITEM_SIZES, itemDimensions * sizeof(size_t), items.data(),
                      nullptr) != CL_SUCCESS) {
    return false;
  }

  limits.maxGroupSize = std::max<size_t>(1, std::min(deviceGroupSize, kernelGroupSize));
  for (size_t d = 0; d < 3; ++d) limits.maxItems[d] = std::max<size_t>(1, items[d]);
  limits.localMemoryFits = kernelLocalMemory <= deviceLocalMemory;
  return true;
}

void fitLocalSize(const WorkSize& global, WorkSize& local, cl_uint dimensions, const WorkGroupLimits& limits) {
  for (cl_uint d = 0; d < 3; ++d) {
    if (d >= dimensions) {
      local[d] = 1;
      continue;
    }
    local[d] = std::clamp<size_t>(local[d], 1, limits.maxItems[d]);
  }
  // Shrink the later dimensions first: the first one walks along rows, where
  // neighbouring work items read neighbouring memory.
  for (int d = 2; d >= 0; --d) {
    const size_t others = local[0] * local[1] * local[2] / local[d];
    local[d] = std::min(local[d], std::max<size_t>(1, limits.maxGroupSize / others));
  }
  // The global size must be a whole number of groups.
  for (cl_uint d = 0; d < dimensions; ++d) {
    while (global[d] % local[d] != 0) --local[d];
  }
}

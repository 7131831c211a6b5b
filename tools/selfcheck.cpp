// pelarin-selfcheck: lists the OpenCL platforms and devices this machine offers,
// with the figures the engine rates them by. Useful when a user reports that
// processing does not start.
#include <CL/cl.h>

#include <cstdio>
#include <string>
#include <vector>

namespace {

// Asks once for the size and then fills a string of that size. The reported size counts the
// terminating null, so the last byte is trimmed. A failed size query or a size of zero gives an
// empty string.
std::string platformText(cl_platform_id platform, cl_platform_info what) {
  size_t size = 0;
  if (clGetPlatformInfo(platform, what, 0, nullptr, &size) != CL_SUCCESS || size == 0) return "";
  std::string text(size, '\0');
  clGetPlatformInfo(platform, what, size, text.data(), nullptr);
  text.resize(size - 1);
  return text;
}

// Uses the same two-call size-then-fill pattern as platformText, here for a device property.
std::string deviceText(cl_device_id device, cl_device_info what) {
  size_t size = 0;
  if (clGetDeviceInfo(device, what, 0, nullptr, &size) != CL_SUCCESS || size == 0) return "";
  std::string text(size, '\0');
  clGetDeviceInfo(device, what, size, text.data(), nullptr);
  text.resize(size - 1);
  return text;
}

// The value is value-initialised, so it reads zero if the query writes nothing. T must have the
// size the property is stored in.
template <typename T>
T deviceValue(cl_device_id device, cl_device_info what) {
  T value{};
  clGetDeviceInfo(device, what, sizeof(value), &value, nullptr);
  return value;
}

}  // namespace

int main() {
  cl_uint platformCount = 0;
  // Returns exit status 1 when the count query fails or finds no platform at all.
  if (clGetPlatformIDs(0, nullptr, &platformCount) != CL_SUCCESS || platformCount == 0) {
    std::printf("No OpenCL platform found. Install a GPU driver's OpenCL support or pocl-opencl-icd.\n");
    return 1;
  }
  std::vector<cl_platform_id> platforms(platformCount);
  clGetPlatformIDs(platformCount, platforms.data(), nullptr);

  // Numbers devices across all platforms in one run, and decides the exit status at the end.
  int deviceNumber = 0;
  for (cl_uint p = 0; p < platformCount; ++p) {
    std::printf("Platform %u: %s (%s)\n", p, platformText(platforms[p], CL_PLATFORM_NAME).c_str(),
                platformText(platforms[p], CL_PLATFORM_VERSION).c_str());
    cl_uint deviceCount = 0;
    // If the device query fails, the platform keeps its header line and is skipped without
    // devices.
    if (clGetDeviceIDs(platforms[p], CL_DEVICE_TYPE_ALL, 0, nullptr, &deviceCount) != CL_SUCCESS) continue;
    std::vector<cl_device_id> devices(deviceCount);
    clGetDeviceIDs(platforms[p], CL_DEVICE_TYPE_ALL, deviceCount, devices.data(), nullptr);
    for (cl_device_id device : devices) {
      auto type = deviceValue<cl_device_type>(device, CL_DEVICE_TYPE);
      // The GPU bit is tested first, so a device reporting both GPU and CPU shows as GPU. Sizes
      // are shifted to MB and KB: 8589934592 bytes >> 20 gives 8192 MB.
      std::printf("  Device %d: %s [%s] %s, %llu MB, %u compute units, work group %zu, local memory %llu KB\n",
                  deviceNumber++, deviceText(device, CL_DEVICE_NAME).c_str(),
                  (type & CL_DEVICE_TYPE_GPU) ? "GPU" : (type & CL_DEVICE_TYPE_CPU) ? "CPU" : "other",
                  deviceText(device, CL_DEVICE_VERSION).c_str(),
                  (unsigned long long)(deviceValue<cl_ulong>(device, CL_DEVICE_GLOBAL_MEM_SIZE) >> 20),
                  deviceValue<cl_uint>(device, CL_DEVICE_MAX_COMPUTE_UNITS),
                  deviceValue<size_t>(device, CL_DEVICE_MAX_WORK_GROUP_SIZE),
                  (unsigned long long)(deviceValue<cl_ulong>(device, CL_DEVICE_LOCAL_MEM_SIZE) >> 10));
    }
  }
  // Exits with 0 only when at least one device was listed on any platform.
  return deviceNumber > 0 ? 0 : 1;
}

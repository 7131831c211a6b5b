// Finding and rating the OpenCL devices a session may use.
#include "NNInference/NNDevices.h"

#include <algorithm>
#include <cstring>
#include <vector>

#include "NNInference/NNErrorLog.h"
#include "NNInference/TempLog.h"

namespace {

// ---- The real queries -----------------------------------------------------------

// The ICD loader's answer when no platform is installed; not an error here.
constexpr cl_int kPlatformNotFoundKhr = -1001;

// Asks OpenCL twice, first for the size and then for the text; a failed size query or a zero size
// gives an empty string, and either failure also goes to oclCheckError.
std::string platformText(cl_platform_id platform, cl_platform_info what) {
  size_t size = 0;
  cl_int status = clGetPlatformInfo(platform, what, 0, nullptr, &size);
  oclCheckError(status);
  if (status != CL_SUCCESS || size == 0) return {};
  std::vector<char> text(size, '\0');
  oclCheckError(clGetPlatformInfo(platform, what, size, text.data(), nullptr));
  return std::string(text.data());  // up to the terminating zero
}

// Same two-step query as platformText, for a device property.
std::string deviceText(cl_device_id device, cl_device_info what) {
  size_t size = 0;
  cl_int status = clGetDeviceInfo(device, what, 0, nullptr, &size);
  oclCheckError(status);
  if (status != CL_SUCCESS || size == 0) return {};
  std::vector<char> text(size, '\0');
  oclCheckError(clGetDeviceInfo(device, what, size, text.data(), nullptr));
  return std::string(text.data());
}

// One fixed-size query: T must be at least as large as what OpenCL returns for `what`, since only
// sizeof(T) bytes of room are offered.
template <typename T>
T deviceValue(cl_device_id device, cl_device_info what) {
  T value{};
  oclCheckError(clGetDeviceInfo(device, what, sizeof(value), &value, nullptr));
  return value;
}

// Passes each query to OpenCL and hands every status other than success to oclCheckError, except
// the two "nothing there" answers, which come back as a count of 0.
class RealDeviceQuery : public OpenCLDeviceQuery {
 public:
  cl_uint platformIds(cl_uint room, cl_platform_id* ids) override {
    cl_uint count = 0;
    const cl_int status = clGetPlatformIDs(room, ids, &count);
    // No installed platform is not reported here; listOpenCLDevices writes its own message for a
    // count of 0.
    if (status == kPlatformNotFoundKhr) return 0;
    oclCheckError(status);
    return status == CL_SUCCESS ? count : 0;
  }

  cl_uint deviceIds(cl_platform_id platform, cl_uint room, cl_device_id* ids) override {
    cl_uint count = 0;
    const cl_int status = clGetDeviceIDs(platform, CL_DEVICE_TYPE_ALL, room, ids, &count);
    // Without this, a platform with no devices would be checked as an error.
    if (status == CL_DEVICE_NOT_FOUND) return 0;  // a platform without devices
    oclCheckError(status);
    return status == CL_SUCCESS ? count : 0;
  }

  std::string platformName(cl_platform_id platform) override { return platformText(platform, CL_PLATFORM_NAME); }
  cl_device_type deviceType(cl_device_id device) override {
    return deviceValue<cl_device_type>(device, CL_DEVICE_TYPE);
  }
  std::string deviceName(cl_device_id device) override { return deviceText(device, CL_DEVICE_NAME); }
  std::string deviceVendor(cl_device_id device) override { return deviceText(device, CL_DEVICE_VENDOR); }
  cl_ulong globalMemorySize(cl_device_id device) override {
    return deviceValue<cl_ulong>(device, CL_DEVICE_GLOBAL_MEM_SIZE);
  }
  size_t maxWorkGroupSize(cl_device_id device) override {
    return deviceValue<size_t>(device, CL_DEVICE_MAX_WORK_GROUP_SIZE);
  }

  // The device may have more than three dimensions; only three are kept.
  std::array<size_t, 3> maxWorkItemSizes(cl_device_id device) override {
    std::array<size_t, 3> sizes = {};
    size_t bytes = 0;
    cl_int status = clGetDeviceInfo(device, CL_DEVICE_MAX_WORK_ITEM_SIZES, 0, nullptr, &bytes);
    oclCheckError(status);
    if (status != CL_SUCCESS || bytes == 0) return sizes;
    // At least three entries, so copy_n never reads past the vector: a device reporting two
    // dimensions gives a third size of 0.
    std::vector<size_t> all(std::max(bytes / sizeof(size_t), sizes.size()), 0);
    oclCheckError(clGetDeviceInfo(device, CL_DEVICE_MAX_WORK_ITEM_SIZES, bytes, all.data(), nullptr));
    std::copy_n(all.begin(), sizes.size(), sizes.begin());
    return sizes;
  }
};

// activeQuery starts at the real query; setOpenCLDeviceQuery replaces it and can put it back.
RealDeviceQuery realQuery;
OpenCLDeviceQuery* activeQuery = &realQuery;

// ---- The enumeration --------------------------------------------------------------

void logLine(bool logging, const std::string& text) {
  if (logging) addLineToTempLog(kTempLogFileName, text);
}

// Copies at most kDeviceNameRoom - 1 characters and terminates.
void copyName(const std::string& name, char (&field)[kDeviceNameRoom]) {
  // A 250-character name keeps its first 199 characters and the zero goes at position 199.
  const size_t length = std::min(name.size(), kDeviceNameRoom - 1);
  std::memcpy(field, name.data(), length);
  field[length] = '\0';
}

std::string ratingAndMemory(const DEVICES& entry) {
  return std::string(entry.deviceName) + " Rating:" + std::to_string(entry.rating) +
         "  Memory:" + std::to_string(entry.memoryMB);
}

DEVICES describeDevice(OpenCLDeviceQuery& query, cl_platform_id platform, cl_device_id device,
                       cl_device_type& type) {
  DEVICES entry;
  entry.deviceId = device;
  copyName(query.platformName(platform), entry.platformName);
  type = query.deviceType(device);
  copyName(query.deviceName(device), entry.deviceName);
  // Bytes to MB by a shift of 20: 2147483648 bytes gives 2048.
  entry.memoryMB = static_cast<int32_t>(query.globalMemorySize(device) >> 20);
  entry.maxWorkGroupSize = query.maxWorkGroupSize(device);
  const std::array<size_t, 3> itemSizes = query.maxWorkItemSizes(device);
  std::copy(itemSizes.begin(), itemSizes.end(), entry.maxWorkItemSizes);
  // Rated on the name after the cut, so "Intel" must fall within the first 199 characters.
  entry.rating = rateDevice(type, entry.deviceName);
  return entry;
}

// Visits the devices of one platform and appends the usable ones.
void listPlatformDevices(OpenCLDeviceQuery& query, cl_platform_id platform, bool logging,
                         std::vector<DEVICES>& devices) {
  cl_device_id ids[kMaxDevicesPerPlatform] = {};
  const cl_uint found = query.deviceIds(platform, kMaxDevicesPerPlatform, ids);
  logLine(logging, "Found devices: " + std::to_string(found));
  // The system's count may exceed the room: 7 devices found still visits only the 5 filled ids.
  const cl_uint visited = std::min<cl_uint>(found, kMaxDevicesPerPlatform);
  for (cl_uint d = 0; d < visited; ++d) {
    cl_device_type type = 0;
    const DEVICES entry = describeDevice(query, platform, ids[d], type);
    logLine(logging, "Found device: " + ratingAndMemory(entry));
    // Networks do not fit on small GPUs (the text says 1.5GB; the limit is 1400 MB).
    if (type == CL_DEVICE_TYPE_GPU && entry.memoryMB <= kMinimumGpuMemoryMB) {
      NNreportError(std::string(entry.deviceName) + " GPU memory of " + std::to_string(entry.memoryMB) +
                    "MB is less than 1.5GB, skipped.\n");
      logLine(logging, "GPU memory is less than 1.5GB, skipped.");
      continue;
    }
    devices.push_back(entry);
  }
}

}  // namespace

// Descending by rating; ties are left to stable_sort's order.
bool sortByRating(const DEVICES& a, const DEVICES& b) { return a.rating > b.rating; }

int32_t rateDevice(cl_device_type type, const std::string& deviceName) {
  // Only an exact type counts: a device reporting several type bits rates 0.
  if (type == CL_DEVICE_TYPE_CPU) return 1;
  if (type == CL_DEVICE_TYPE_ACCELERATOR) return 100;
  if (type == CL_DEVICE_TYPE_GPU) {
    // Worked order: a discrete GPU (1000) comes before an "Intel" GPU (500), which comes before an
    // accelerator (100) and a CPU (1).
    const int32_t rating = 1000;
    // Integrated GPUs share the system memory: prefer a discrete one.
    return deviceName.find("Intel") != std::string::npos ? rating / 2 : rating;
  }
  return 0;
}

OpenCLDeviceQuery& openCLDeviceQuery() { return *activeQuery; }

OpenCLDeviceQuery* setOpenCLDeviceQuery(OpenCLDeviceQuery* query) {
  OpenCLDeviceQuery* previous = activeQuery;
  // Null puts the real query back, so the active pointer is never null.
  activeQuery = query ? query : &realQuery;
  return previous;
}

bool listOpenCLDevices(OpenCLDeviceQuery& query, int32_t platformSkip, bool logging,
                       cl_platform_id (&platforms)[kMaxPlatforms], std::vector<DEVICES>& devices) {
  devices.clear();
  std::fill(std::begin(platforms), std::end(platforms), nullptr);
  cl_uint platformCount = 0;
  try {
    // A throwing query ends the enumeration here with a report, and nothing is listed.
    platformCount = query.platformIds(kMaxPlatforms, platforms);
  } catch (...) {
    NNreportError(
        "Exception while trying to get OpenCL platform ids. Please check your OpenCL installation.");
    return false;
  }
  logLine(logging, "Found platforms: " + std::to_string(platformCount));
  if (platformCount == 0) {
    NNreportError("No OpenCL platforms found.\nPlease install OpenCL drivers for your hardware");
    return false;
  }

  // platformCount is the system's count and may exceed the five ids filled.
  const cl_uint visited = std::min<cl_uint>(platformCount, kMaxPlatforms);
  for (cl_uint p = 0; p < visited; ++p) {
    // platformSkip is a bit mask over platform positions: a value of 5 (bits 0 and 2) skips the
    // first and third platforms.
    if (p < 32 && ((static_cast<uint32_t>(platformSkip) >> p) & 1u)) continue;
    try {
      listPlatformDevices(query, platforms[p], logging, devices);
    } catch (...) {
      NNreportError("Exception in clGetDeviceIDs");
      // An exception stops the visit of later platforms; the devices listed so far are still
      // sorted and returned.
      break;
    }
  }

  // Equal ratings keep the enumeration order.
  std::stable_sort(devices.begin(), devices.end(), sortByRating);
  // An empty list is reported but is not a failure of the enumeration.
  if (devices.empty()) NNreportError("No suitable devices found.");
  for (size_t i = 0; i < devices.size(); ++i) {
    logLine(logging, "Device " + std::to_string(i) + ": " + ratingAndMemory(devices[i]));
  }
  // True whenever a platform exists, so callers must check `devices` for emptiness.
  return true;
}

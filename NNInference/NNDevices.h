// Finding and rating the OpenCL devices a session may use.
//
// The enumeration visits at most five platforms and five devices of each,
// rates every device by its type (a GPU first, a CPU last), drops GPUs too
// small for the networks and sorts the rest, best first. It asks OpenCL
// through OpenCLDeviceQuery, so tests can describe any machine with a fake.
#pragma once

#include <CL/cl.h>

#include <array>
#include <cstddef>
#include <cstdint>
#include <string>
#include <vector>

// Platforms, and devices of one platform, that the enumeration visits.
inline constexpr int kMaxPlatforms = 5;
inline constexpr int kMaxDevicesPerPlatform = 5;
// GPUs with this much memory or less are not listed.
inline constexpr int32_t kMinimumGpuMemoryMB = 1400;
// Room of the name fields of DEVICES: 199 characters and the terminating zero.
inline constexpr size_t kDeviceNameRoom = 200;

// One usable device.
struct DEVICES {
  char platformName[kDeviceNameRoom] = {};  // CL_PLATFORM_NAME, cut at 199 characters
  char deviceName[kDeviceNameRoom] = {};    // CL_DEVICE_NAME, cut at 199 characters
  cl_device_id deviceId = nullptr;
  int32_t rating = 0;      // preference, higher first
  int32_t memoryMB = 0;    // CL_DEVICE_GLOBAL_MEM_SIZE >> 20
  size_t maxWorkGroupSize = 0;
  size_t maxWorkItemSizes[3] = {};
};

// Order of the device list: true when a is preferred to b.
bool sortByRating(const DEVICES& a, const DEVICES& b);

// Preference of a device of this type and name: CPU 1, accelerator 100,
// GPU 1000 (500 for an integrated "Intel" GPU); any other type value 0.
int32_t rateDevice(cl_device_type type, const std::string& deviceName);

// ---- The OpenCL queries behind the enumeration -------------------------------
// Each query may throw; the enumeration turns that into a report. Counts are
// those of the system, which may exceed the room given.
class OpenCLDeviceQuery {
 public:
  virtual ~OpenCLDeviceQuery() = default;
  // Fills at most `room` ids and returns how many platforms exist.
  virtual cl_uint platformIds(cl_uint room, cl_platform_id* ids) = 0;
  // Fills at most `room` ids of devices of any type and returns how many exist.
  virtual cl_uint deviceIds(cl_platform_id platform, cl_uint room, cl_device_id* ids) = 0;
  virtual std::string platformName(cl_platform_id platform) = 0;
  virtual cl_device_type deviceType(cl_device_id device) = 0;
  virtual std::string deviceName(cl_device_id device) = 0;
  virtual std::string deviceVendor(cl_device_id device) = 0;
  virtual cl_ulong globalMemorySize(cl_device_id device) = 0;
  virtual size_t maxWorkGroupSize(cl_device_id device) = 0;
  virtual std::array<size_t, 3> maxWorkItemSizes(cl_device_id device) = 0;
};

// The query sessions use: the real OpenCL one unless a test installed another.
OpenCLDeviceQuery& openCLDeviceQuery();
// Installs `query` (null: the real one again) and returns the one it replaces.
OpenCLDeviceQuery* setOpenCLDeviceQuery(OpenCLDeviceQuery* query);

// The enumeration. Fills `platforms` (cleared first) and `devices` (sorted,
// best first), reports what it skips, and writes log lines when `logging`.
// True when at least one platform exists, even if no device is usable.
bool listOpenCLDevices(OpenCLDeviceQuery& query, int32_t platformSkip, bool logging,
                       cl_platform_id (&platforms)[kMaxPlatforms], std::vector<DEVICES>& devices);

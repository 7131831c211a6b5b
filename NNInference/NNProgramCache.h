// Cache of compiled OpenCL programs in the temporary folder.
//
// Compiling a whole network takes seconds, so each built program's binary is
// kept in a file named after the device and a hash of the complete program
// text (which includes every size compiled into it). A later build of the
// same text on a device of the same name loads the binary instead.
#pragma once

#include <CL/cl.h>

#include <atomic>
#include <filesystem>
#include <string>

// The device name with every character other than 0-9, A-Z, a-z made "_".
std::string cleanDeviceName(const std::string& deviceName);

// "ailayers_" + cleaned device name + "_" + decimal 64-bit hash of the text + ".tmp".
std::string programCacheFileName(const std::string& deviceName, const std::string& programText);

// The cache file for this device (by CL_DEVICE_NAME) in the temporary folder.
std::filesystem::path programCachePath(cl_device_id device, const std::string& programText);

// The whole file; false when it cannot be read.
bool readCacheFile(const std::filesystem::path& path, std::string& contents);

// Replaces the file as a whole: written beside it under a unique name, then
// renamed over it, so a concurrent reader sees the old file or the new one,
// never half of one. Returns quietly when the folder is not writable; throws
// std::runtime_error when writing fails part-way.
void writeCacheFile(const std::filesystem::path& path, const std::string& contents);

// How programs were obtained in this process (for tests and diagnostics).
struct ProgramBuildCounters {
  std::atomic<int> compiledFromSource{0};
  std::atomic<int> loadedFromCache{0};
};
extern ProgramBuildCounters programBuildCounters;

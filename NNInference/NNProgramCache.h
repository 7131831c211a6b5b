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

// Cache files hold the device binary in an envelope (magic, length, checksum)
// so that a damaged file, or one written under another driver, is recognised
// before the driver sees it: some drivers crash on a cut or corrupt binary
// instead of rejecting it. `driver` identifies the device's driver
// (driverIdentity) and is part of the checksum.
std::string packProgramBinary(const std::string& binary, const std::string& driver);
// The binary in a cache file; false when the file is damaged or foreign.
bool unpackProgramBinary(const std::string& file, const std::string& driver, std::string& binary);
// Device name, driver version and OpenCL version of the device.
std::string driverIdentity(cl_device_id device);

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

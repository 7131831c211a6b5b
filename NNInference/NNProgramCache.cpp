#include "NNInference/NNProgramCache.h"

#include <unistd.h>

#include <cstdint>
#include <fstream>
#include <functional>
#include <stdexcept>
#include <vector>

#include "services/platform_paths.h"

ProgramBuildCounters programBuildCounters;

std::string cleanDeviceName(const std::string& deviceName) {
  std::string cleaned = deviceName;
  for (char& c : cleaned) {
    const bool keep = (c >= '0' && c <= '9') || (c >= 'A' && c <= 'Z') || (c >= 'a' && c <= 'z');
    if (!keep) c = '_';
  }
  return cleaned;
}

std::string programCacheFileName(const std::string& deviceName, const std::string& programText) {
  const auto hash = static_cast<uint64_t>(std::hash<std::string>{}(programText));
  return "ailayers_" + cleanDeviceName(deviceName) + "_" + std::to_string(hash) + ".tmp";
}

std::filesystem::path programCachePath(cl_device_id device, const std::string& programText) {
  std::string name;
  size_t size = 0;
  if (clGetDeviceInfo(device, CL_DEVICE_NAME, 0, nullptr, &size) == CL_SUCCESS && size > 0) {
    std::vector<char> text(size, '\0');
    if (clGetDeviceInfo(device, CL_DEVICE_NAME, size, text.data(), nullptr) == CL_SUCCESS) name = text.data();
  }
  return tempFolderPath() / programCacheFileName(name, programText);
}

bool readCacheFile(const std::filesystem::path& path, std::string& contents) {
  std::ifstream file(path, std::ios::binary);
  if (!file) return false;
  contents.assign(std::istreambuf_iterator<char>(file), std::istreambuf_iterator<char>());
  return !file.bad();
}

void writeCacheFile(const std::filesystem::path& path, const std::string& contents) {
  static std::atomic<unsigned> serial{0};
  std::filesystem::path partial = path;
  partial += "." + std::to_string(::getpid()) + "." + std::to_string(serial++) + ".part";

  std::ofstream file(partial, std::ios::binary | std::ios::trunc);
  if (!file) return;  // no writable temporary folder: run without a cache
  file.write(contents.data(), static_cast<std::streamsize>(contents.size()));
  file.close();
  std::error_code error;
  if (!file) {
    std::filesystem::remove(partial, error);
    throw std::runtime_error("cannot write " + partial.string());
  }
  std::filesystem::rename(partial, path, error);
  if (error) {
    std::filesystem::remove(partial, error);
    throw std::runtime_error("cannot replace " + path.string());
  }
}

/*
 * Stores compiled OpenCL program binaries in temporary files and checks them when they are read
 * back. programCachePath names a file from the device name and a hash of the program text.
 * packProgramBinary wraps a binary in a 20-byte header of magic, length and a checksum over
 * driverIdentity and the binary, and unpackProgramBinary accepts a file only when all three match.
 * writeCacheFile writes to a private partial file and renames it into place, and readCacheFile
 * reads a whole file back for unpacking.
 */
#include "NNInference/NNProgramCache.h"

#include <unistd.h>

#include <cstdint>
#include <fstream>
#include <functional>
#include <stdexcept>
#include <vector>

#include "services/platform_paths.h"

ProgramBuildCounters programBuildCounters;

namespace {

constexpr char kEnvelopeMagic[4] = {'N', 'N', 'P', 'C'};
// Layout: magic in bytes 0-3, binary length in 4-11, checksum in 12-19, binary from byte 20.
constexpr size_t kEnvelopeHeader = 4 + 8 + 8;  // magic, binary length, checksum

uint64_t checksum(const std::string& binary, const std::string& driver) {
  // The driver text is hashed together with the binary, so a file written under another driver,
  // device version or device name fails the check even when its binary is intact.
  return std::hash<std::string>{}(driver + '\n' + binary);
}

void appendUint64(std::string& out, uint64_t value) {
  // Lowest byte first: 0x0102 is written as 02 01 followed by six zero bytes, and readUint64
  // reverses this.
  for (int shift = 0; shift < 64; shift += 8) out.push_back(static_cast<char>(value >> shift & 0xFF));
}

uint64_t readUint64(const std::string& text, size_t at) {
  uint64_t value = 0;
  // Starts at the highest byte, at+7, so each shift moves the bytes read so far up;
  // unpackProgramBinary checks the header size before calling, so all 8 bytes exist.
  for (int byte = 7; byte >= 0; --byte) value = value << 8 | static_cast<unsigned char>(text[at + byte]);
  return value;
}

std::string deviceText(cl_device_id device, cl_device_info what) {
  size_t size = 0;
  if (clGetDeviceInfo(device, what, 0, nullptr, &size) != CL_SUCCESS || size == 0) return "";
  // One extra zeroed byte ensures a terminator even if the driver's text lacks one; any query
  // error yields an empty string.
  std::vector<char> text(size + 1, '\0');
  if (clGetDeviceInfo(device, what, size, text.data(), nullptr) != CL_SUCCESS) return "";
  return text.data();
}

}  // namespace

std::string cleanDeviceName(const std::string& deviceName) {
  std::string cleaned = deviceName;
  for (char& c : cleaned) {
    // Example: "GPU 2 (x)" becomes "GPU_2__x_".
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
  return tempFolderPath() / programCacheFileName(deviceText(device, CL_DEVICE_NAME), programText);
}

std::string driverIdentity(cl_device_id device) {
  return deviceText(device, CL_DEVICE_NAME) + "\n" + deviceText(device, CL_DRIVER_VERSION) + "\n" +
         deviceText(device, CL_DEVICE_VERSION);
}

std::string packProgramBinary(const std::string& binary, const std::string& driver) {
  std::string file(kEnvelopeMagic, sizeof(kEnvelopeMagic));
  appendUint64(file, binary.size());
  appendUint64(file, checksum(binary, driver));
  return file + binary;
}

bool unpackProgramBinary(const std::string& file, const std::string& driver, std::string& binary) {
  if (file.size() < kEnvelopeHeader || file.compare(0, 4, kEnvelopeMagic, 4) != 0) return false;
  // The stored length must equal the bytes after the header exactly, so a cut or extended file is
  // refused before the checksum is computed.
  if (readUint64(file, 4) != file.size() - kEnvelopeHeader) return false;
  // binary is filled before the checksum test, so after a false result it may still hold the
  // rejected bytes.
  binary = file.substr(kEnvelopeHeader);
  return readUint64(file, 12) == checksum(binary, driver);
}

bool readCacheFile(const std::filesystem::path& path, std::string& contents) {
  std::ifstream file(path, std::ios::binary);
  if (!file) return false;
  // An empty file reads as empty contents and returns true; unpackProgramBinary then rejects it by
  // size.
  contents.assign(std::istreambuf_iterator<char>(file), std::istreambuf_iterator<char>());
  return !file.bad();
}

void writeCacheFile(const std::filesystem::path& path, const std::string& contents) {
  static std::atomic<unsigned> serial{0};
  std::filesystem::path partial = path;
  // The process id and a per-process counter keep partial names apart when several processes or
  // threads write the same cache file.
  partial += "." + std::to_string(::getpid()) + "." + std::to_string(serial++) + ".part";

  std::ofstream file(partial, std::ios::binary | std::ios::trunc);
  if (!file) return;  // no writable temporary folder: run without a cache
  file.write(contents.data(), static_cast<std::streamsize>(contents.size()));
  // Closing flushes the stream, so write errors that only appear on flush are caught by the check
  // below.
  file.close();
  // The error_code overloads keep remove and rename from throwing; only the explicit runtime_error
  // leaves this function.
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

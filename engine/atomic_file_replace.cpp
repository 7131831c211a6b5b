#include "engine/atomic_file_replace.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <cstring>
#include <filesystem>

namespace fs = std::filesystem;

namespace {

// The data must be on disk before the rename makes it the destination,
// otherwise a crash right after could leave an empty file behind.
bool flushToDisk(const std::string& path) {
  const int fd = ::open(path.c_str(), O_RDONLY | O_CLOEXEC);
  if (fd < 0) return false;
  const bool synced = ::fsync(fd) == 0;
  return (::close(fd) == 0) && synced;
}

}  // namespace

bool replaceFileAtomically(const std::string& destination,
                           const std::function<bool(const std::string& temporaryPath)>& writeTemporary,
                           std::string& failureText) {
  fs::path folder = fs::path(destination).parent_path();
  if (folder.empty()) folder = ".";
  // A hidden sibling: same file system, so the rename is atomic.
  std::string temporaryPath = (folder / ("." + fs::path(destination).filename().string() + ".XXXXXX")).string();
  const int fd = ::mkstemp(temporaryPath.data());
  if (fd < 0) {
    failureText = "can't create a file in " + folder.string() + ": " + std::strerror(errno);
    return false;
  }

  // mkstemp creates 0600; keep the old file's mode, else the usual 0644.
  struct stat old {};
  const mode_t mode = (::stat(destination.c_str(), &old) == 0) ? (old.st_mode & 07777) : 0644;
  const bool modeSet = ::fchmod(fd, mode) == 0;
  ::close(fd);

  if (!modeSet || !writeTemporary(temporaryPath) || !flushToDisk(temporaryPath)) {
    failureText = "writing " + destination + " failed";
    ::unlink(temporaryPath.c_str());
    return false;
  }
  if (::rename(temporaryPath.c_str(), destination.c_str()) != 0) {
    failureText = "can't replace " + destination + ": " + std::strerror(errno);
    ::unlink(temporaryPath.c_str());
    return false;
  }
  return true;
}

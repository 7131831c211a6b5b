/*
 * Returns bytes from /proc/meminfo's MemAvailable line, which is given in kibibytes; without that
 * line, physical pages times page size, or 0 when sysconf reports neither.
 */
#include "engine/available_memory.h"

#include <unistd.h>

#include <fstream>
#include <string>

uint64_t availableMemoryBytes() {
  std::ifstream meminfo("/proc/meminfo");
  std::string key;
  uint64_t kibibytes = 0;
  std::string unit;
  while (meminfo >> key >> kibibytes >> unit) {
    if (key == "MemAvailable:") return kibibytes * 1024;
  }
  const long pages = ::sysconf(_SC_PHYS_PAGES);
  const long pageSize = ::sysconf(_SC_PAGESIZE);
  if (pages <= 0 || pageSize <= 0) return 0;
  return uint64_t(pages) * uint64_t(pageSize);
}

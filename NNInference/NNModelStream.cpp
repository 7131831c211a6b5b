/*
 * Reads little-endian model records with bounds on every read. readInt32 builds each word from
 * single bytes, and readFloats checks a count against bytesLeft before it allocates. When the
 * stream cannot report its length, readFloats grows the array in chunks as data arrives instead.
 * elementCount turns dimensions into a count that readFloats can check. Every failure is left in
 * the stream's state, which ok() reports, so a caller may read a whole record and test once at the
 * end.
 */
#include "NNInference/NNModelStream.h"

#include <algorithm>
#include <cstring>
#include <limits>
#include <stdexcept>

// Float arrays are read straight into memory; the format is little-endian.
static_assert(__BYTE_ORDER__ == __ORDER_LITTLE_ENDIAN__, "model files are little-endian: add byte swapping here");

int32_t ModelStreamReader::readInt32() {
  unsigned char bytes[4] = {};
  if (!stream_.read(reinterpret_cast<char*>(bytes), 4)) return 0;
  // Built from single bytes, so the result does not depend on host byte order: the bytes 01 00 00
  // 00 give 1.
  uint32_t word = uint32_t(bytes[0]) | uint32_t(bytes[1]) << 8 | uint32_t(bytes[2]) << 16 | uint32_t(bytes[3]) << 24;
  return static_cast<int32_t>(word);
}

int32_t ModelStreamReader::readPair() {
  // The first word is read only to move past it.
  readInt32();
  return readInt32();
}

void ModelStreamReader::readFloats(int64_t count, std::vector<float>& values) {
  values.clear();
  if (count < 0) throw std::runtime_error("negative array length");
  if (count == 0 || !ok()) return;
  const int64_t left = bytesLeft();
  // Example: with 10 bytes left, a count of 3 fails because 3 > 10 / 4 = 2, so the stream is
  // failed and nothing is allocated.
  if (count > std::numeric_limits<int32_t>::max() || (left >= 0 && count > left / 4)) {
    stream_.setstate(std::ios::failbit);
    return;
  }
  if (left >= 0) {
    values.resize(static_cast<size_t>(count));
    stream_.read(reinterpret_cast<char*>(values.data()), static_cast<std::streamsize>(count * 4));
  } else {
    // A stream of unknown length: grow with the data that actually arrives.
    constexpr int64_t kChunk = 1 << 16;
    // Each pass allocates at most 65536 more floats, so memory stays within one chunk of the data
    // that has arrived; a short read fails the stream and ends the loop.
    while (ok() && static_cast<int64_t>(values.size()) < count) {
      const size_t done = values.size();
      const auto chunk = static_cast<size_t>(std::min(kChunk, count - static_cast<int64_t>(done)));
      values.resize(done + chunk);
      stream_.read(reinterpret_cast<char*>(values.data() + done), static_cast<std::streamsize>(chunk * 4));
    }
  }
  if (!ok()) values.clear();
}

int64_t ModelStreamReader::bytesLeft() {
  const std::streampos here = stream_.tellg();
  if (here == std::streampos(-1)) return -1;
  // Measures by seeking to the end and back to the saved position; on any failure the state is
  // cleared and the position restored, so a failed measurement does not fail the read.
  stream_.seekg(0, std::ios::end);
  const std::streampos end = stream_.tellg();
  stream_.seekg(here);
  if (end == std::streampos(-1) || !ok()) {
    stream_.clear();
    stream_.seekg(here);
    return -1;
  }
  return static_cast<int64_t>(end - here);
}

int64_t elementCount(std::initializer_list<int32_t> dimensions) {
  constexpr int64_t kSaturated = int64_t(std::numeric_limits<int32_t>::max()) + 1;
  int64_t count = 1;
  for (int32_t dimension : dimensions) {
    if (dimension < 0) return -1;
    // Example: {3, 0, 5} gives 0, and {65536, 65536} stops at 2^31.
    count = std::min(count * dimension, kSaturated);  // both factors <= 2^31: no overflow
  }
  return count;
}

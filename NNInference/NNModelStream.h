// Bounded reading of model records from a stream.
//
// A model file may be truncated, corrupt or hostile. Every read here stops at
// the end of the data and leaves the stream failed, and an array's length is
// checked against the bytes that remain before anything is allocated, so no
// count in a file can make the reader allocate more than the file holds.
#pragma once

#include <cstdint>
#include <initializer_list>
#include <istream>
#include <vector>

class ModelStreamReader {
 public:
  explicit ModelStreamReader(std::istream& stream) : stream_(stream) {}

  // True while no read has run past the end of the data.
  bool ok() const { return !stream_.fail(); }

  // One little-endian int32; 0 once the data has ended.
  int32_t readInt32();
  // Two int32 stored for one field: the second wins.
  int32_t readPair();
  // `count` floats in one bulk read. A negative count means a corrupt record
  // (throws std::runtime_error). A count beyond the remaining bytes means the
  // data ended early: the stream is left failed and `values` empty.
  void readFloats(int64_t count, std::vector<float>& values);

 private:
  // Bytes from the read position to the end; -1 when the stream cannot tell.
  int64_t bytesLeft();

  std::istream& stream_;
};

// Elements of an array with these dimensions: -1 when a dimension is negative.
// Large products saturate above INT32_MAX instead of overflowing.
int64_t elementCount(std::initializer_list<int32_t> dimensions);

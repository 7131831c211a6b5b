// image_template: the in-memory picture of the whole application.
//
// A plain record of three dimensions and one interleaved, row-major pixel
// array: element (x, y, c) lives at (y * width + x) * numChannels + c.
// Every allocated array holds one spare pixel past the last one; whole-image
// copies carry that full length.
//
// Ownership is explicit, on purpose: the record has no destructor and a copy
// shares the array. Records are passed by value all over the pipeline and
// written through the shared array, so an owning destructor would free the
// caller's pixels. Whoever allocates a buffer (or receives one from a
// function that allocated it) calls release() exactly once.
#pragma once

#include <cstddef>
#include <cstdint>
#include <limits>
#include <new>

template <typename T>
struct image_template {
  int32_t width = 0;
  int32_t height = 0;
  int32_t numChannels = 0;
  T* data = nullptr;

  // Frees the current array, then asks for width * height * numChannels + numChannels
  // elements without throwing. On failure (no memory, negative or overflowing
  // dimensions) the buffer is left empty and false comes back. Contents are not
  // initialised.
  bool allocate(int32_t newWidth, int32_t newHeight, int32_t newChannels) {
    release();
    std::size_t count = 0;
    if (!capacityFor(newWidth, newHeight, newChannels, count)) return false;
    data = new (std::nothrow) T[count];
    if (data == nullptr) return false;
    width = newWidth;
    height = newHeight;
    numChannels = newChannels;
    return true;
  }

  // Keeps the array (and its contents) when the shape already matches, so a
  // buffer reused across runs is not reallocated every time.
  bool realloc(int32_t newWidth, int32_t newHeight, int32_t newChannels) {
    if (data != nullptr && width == newWidth && height == newHeight && numChannels == newChannels) return true;
    return allocate(newWidth, newHeight, newChannels);
  }

  void release() {
    delete[] data;
    data = nullptr;
    width = 0;
    height = 0;
    numChannels = 0;
  }

  bool empty() const { return data == nullptr; }

  // Elements of the pixels proper, without the spare pixel.
  std::size_t elementCount() const {
    return static_cast<std::size_t>(width) * static_cast<std::size_t>(height) * static_cast<std::size_t>(numChannels);
  }

  // Elements of the allocated array, spare pixel included: the length of a whole-image copy.
  std::size_t capacity() const { return elementCount() + static_cast<std::size_t>(numChannels); }

 private:
  // Element count of an array of the given shape, or false when it is negative
  // or too large for new[] (at most PTRDIFF_MAX bytes, past which the nothrow
  // form still throws; for float this refuses everything from 2^62 elements).
  static bool capacityFor(int32_t w, int32_t h, int32_t c, std::size_t& count) {
    if (w < 0 || h < 0 || c < 0) return false;
    constexpr std::size_t kMaxCount = static_cast<std::size_t>(std::numeric_limits<std::ptrdiff_t>::max()) / sizeof(T);
    std::size_t pixels = static_cast<std::size_t>(w) * static_cast<std::size_t>(h);  // < 2^62: cannot overflow
    std::size_t channels = static_cast<std::size_t>(c);
    if (channels != 0 && pixels >= kMaxCount / channels) return false;  // (pixels + 1) * channels > kMaxCount
    count = pixels * channels + channels;
    return true;
  }
};

// One feature map: the output of one layer, interleaved floats on the device.
//
// Maps share device buffers when the planner finds one nobody reads any more,
// so an image either owns its buffer or borrows another image's. The model
// counts the live owned buffers through allocationCounter.
#pragma once

#include <CL/cl.h>

#include <cstdint>
#include <string>
#include <vector>

class NNImage {
 public:
  // Stores the size; with `allocate` and a non-empty size the image will own
  // a buffer of exactly that size (the planner passes false and sizes later).
  NNImage(int32_t width, int32_t height, int32_t channels, bool allocate, int32_t& allocationCounter);
  ~NNImage();
  NNImage(const NNImage&) = delete;
  NNImage& operator=(const NNImage&) = delete;

  // ---- Buffer operations (createBuffer, copyFrom, readFromGPU, allocateCPU)
  // belong with memory planning and are added there.

  int32_t width = 0;
  int32_t height = 0;
  int32_t channels = 0;
  std::vector<float> hostData;  // host copy, empty until first read back
  cl_mem buffer = nullptr;      // owned or shared device storage
  bool ownsBuffer = false;
  int32_t bufferSize = 0;       // floats the buffer must hold
  bool hostAllocated = false;
  std::string logFileName;
  int32_t& allocationCounter;   // the model's allocatedImages
};

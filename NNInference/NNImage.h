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

  // ---- Buffer operations
  // Creates an owned read-write buffer of `floats` floats.
  bool createBuffer(cl_context context, int64_t floats);
  // Blocking upload of width x height x channels floats to the buffer's start.
  bool copyFrom(const float* host, cl_command_queue queue);
  // Blocking read of the map into hostData.
  bool readFromGPU(cl_command_queue queue);
  // Sizes hostData to the map (the first time to bufferSize).
  void allocateCPU();
  // Floats the map itself holds (width x height x channels).
  int64_t size() const { return int64_t(width) * height * channels; }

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

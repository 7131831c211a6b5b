#include "NNInference/NNImage.h"

#include "NNInference/NNErrorLog.h"

NNImage::NNImage(int32_t width, int32_t height, int32_t channels, bool allocate, int32_t& allocationCounter)
    : width(width), height(height), channels(channels), allocationCounter(allocationCounter) {
  const int64_t size = int64_t(width) * height * channels;
  if (size != 0 && allocate) {
    bufferSize = static_cast<int32_t>(size);
    ownsBuffer = true;
  }
}

NNImage::~NNImage() {
  if (ownsBuffer && buffer) {
    oclCheckError(clReleaseMemObject(buffer));
    buffer = nullptr;
    --allocationCounter;
  }
  if (hostAllocated) {
    hostData.clear();
    hostData.shrink_to_fit();
  }
}

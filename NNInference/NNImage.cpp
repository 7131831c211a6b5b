// Feature maps: their device buffers and host copies.
#include "NNInference/NNImage.h"

#include "NNInference/NNErrorLog.h"

NNImage::NNImage(int32_t width, int32_t height, int32_t channels, bool allocate, int32_t& allocationCounter)
    : width(width), height(height), channels(channels), allocationCounter(allocationCounter) {
  if (size() != 0 && allocate) {
    bufferSize = static_cast<int32_t>(size());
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

bool NNImage::createBuffer(cl_context context, int64_t floats) {
  cl_int status = CL_SUCCESS;
  cl_mem created = clCreateBuffer(context, CL_MEM_READ_WRITE, size_t(floats) * sizeof(float), nullptr, &status);
  oclCheckError(status);
  if (status != CL_SUCCESS) return false;
  // A buffer this image owned before would leak otherwise.
  if (ownsBuffer && buffer) {
    oclCheckError(clReleaseMemObject(buffer));
    --allocationCounter;
  }
  buffer = created;
  ownsBuffer = true;
  ++allocationCounter;
  return true;
}

bool NNImage::copyFrom(const float* host, cl_command_queue queue) {
  if (!host || !buffer) return false;
  const cl_int status =
      clEnqueueWriteBuffer(queue, buffer, CL_TRUE, 0, size_t(size()) * sizeof(float), host, 0, nullptr, nullptr);
  oclCheckError(status);
  return status == CL_SUCCESS;
}

bool NNImage::readFromGPU(cl_command_queue queue) {
  allocateCPU();
  if (!buffer) return false;
  cl_int status = clEnqueueReadBuffer(queue, buffer, CL_TRUE, 0, size_t(size()) * sizeof(float), hostData.data(), 0,
                                      nullptr, nullptr);
  oclCheckError(status);
  if (status != CL_SUCCESS) return false;
  status = clFlush(queue);
  oclCheckError(status);
  return status == CL_SUCCESS;
}

void NNImage::allocateCPU() {
  if (!hostAllocated) {
    if (hostData.empty()) hostData.resize(size_t(bufferSize));
    hostAllocated = true;
  }
  if (int64_t(hostData.size()) != size()) hostData.resize(size_t(size()));
}

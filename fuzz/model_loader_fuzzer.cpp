// libFuzzer target: the model loader on arbitrary bytes.
//
// Whatever the bytes, loading either succeeds or fails with a message and an
// empty model; it never crashes, reads past the data or allocates more than
// the data can fill (the sanitizers and libFuzzer's memory limit watch that).
#include <CL/cl.h>

#include <cstdint>
#include <cstdlib>
#include <cstdio>
#include <memory>

#include "NNInference/NNErrorLog.h"
#include "NNInference/NNInference.h"

namespace {

std::unique_ptr<NNInference> session;

// Kernel texts of a loaded model are specialised too (pure text work, no
// compiling): sizes from the file must not break it.
void specialiseEveryLayer(NNModel& model) {
  for (const std::unique_ptr<NNLayer>& layer : model.layers) {
    layer->sourceWidth = 7;
    layer->sourceHeight = 5;
    layer->applyMacros();
  }
}

}  // namespace

extern "C" int LLVMFuzzerInitialize(int*, char***) {
  cl_platform_id platform = nullptr;
  cl_device_id device = nullptr;
  cl_uint count = 0;
  if (clGetPlatformIDs(1, &platform, &count) != CL_SUCCESS || count == 0 ||
      clGetDeviceIDs(platform, CL_DEVICE_TYPE_ALL, 1, &device, &count) != CL_SUCCESS || count == 0) {
    std::fprintf(stderr, "model_loader_fuzzer: no OpenCL device\n");
    std::exit(1);
  }
  cl_int status = CL_SUCCESS;
  cl_context context = clCreateContext(nullptr, 1, &device, nullptr, nullptr, &status);
  if (status != CL_SUCCESS) std::exit(1);
  session = std::make_unique<NNInference>(context, device);
  clReleaseContext(context);  // the session holds its own reference
  oclErrorPrefix.clear();
  return 0;
}

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  static const uint8_t kEmpty = 0;
  oclErrorLog.clear();
  const bool loaded = session->loadModelFromMemory(size ? data : &kEmpty, size);
  NNModel& model = session->model;
  if (loaded) {
    specialiseEveryLayer(model);
  } else if (oclErrorLog.empty() || !model.layers.empty() || model.layerCount != 0) {
    std::fprintf(stderr, "failed load without a message or with layers left: %s\n", oclErrorLog.c_str());
    std::abort();
  }
  return 0;
}

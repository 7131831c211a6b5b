// Building and running single kernel templates the way the engine does, for
// the kernel library tests: specialise the template text with a layer's
// numbers, build it after kernel_activations with the engine's options, bind
// arguments in order and launch.
#pragma once

#include <CL/cl.h>
#include <gtest/gtest.h>

#include <cstring>
#include <map>
#include <string>
#include <vector>

#include "tests/support/opencl_test_device.h"

// Skips the current test when no OpenCL device is usable.
#define SKIP_WITHOUT_OPENCL_DEVICE()                                                 \
  if (!OpenCLTestDevice::get().available()) GTEST_SKIP() << "no OpenCL device"; \
  static_assert(true, "")

// The layer numbers a template is specialised with.
struct KernelShape {
  int inputChannels = 1;
  int inputChannels2 = 0;
  int outputChannels = 1;
  int sourceWidth = 1;
  int sourceHeight = 1;
  int strides = 1;
  int dilationRate = 1;
  int filterWidth = 1;
  int filterHeight = 1;
  std::string activation = "activationLinear";
  int medianCoef = 256;
};

// The options every engine program is built with.
extern const char* const kEngineBuildOptions;

// The template with its capitalised words replaced in the engine's order and
// KERNEL_NAME replaced by `name`. A non-empty `defineWord` (SUM, SQUARE, ...)
// is defined around the text.
std::string specialiseKernel(const char* templateText, const KernelShape& shape, const std::string& name,
                             const std::string& defineWord = "");

// One program: kernel_activations followed by the given specialised texts.
// Building several specialisations at once keeps the slow device compiler off
// the tests' critical path.
class KernelProgram {
 public:
  explicit KernelProgram(const std::vector<std::string>& specialisedTexts);
  ~KernelProgram();
  KernelProgram(const KernelProgram&) = delete;
  KernelProgram& operator=(const KernelProgram&) = delete;

  bool built() const { return program_ != nullptr; }
  const std::string& buildLog() const { return log_; }
  // The kernel of that name (created once), or null.
  cl_kernel kernel(const std::string& name);

 private:
  cl_program program_ = nullptr;
  std::string log_;
  std::map<std::string, cl_kernel> kernels_;
};

// A device buffer of floats that releases itself.
class DeviceBuffer {
 public:
  explicit DeviceBuffer(const std::vector<float>& values);
  explicit DeviceBuffer(size_t floatCount, float fill = 0.0f);
  ~DeviceBuffer();
  DeviceBuffer(const DeviceBuffer&) = delete;
  DeviceBuffer& operator=(const DeviceBuffer&) = delete;

  cl_mem mem() const { return mem_; }
  size_t size() const { return size_; }
  std::vector<float> read() const;

 private:
  cl_mem mem_ = nullptr;
  size_t size_ = 0;
};

// Kernel arguments, bound in order: buffers, int and float scalars.
class KernelArgument {
 public:
  KernelArgument(const DeviceBuffer& buffer) { store(buffer.mem()); }
  KernelArgument(int value) { store(cl_int{value}); }
  KernelArgument(float value) { store(cl_float{value}); }

  size_t size() const { return size_; }
  const void* value() const { return bytes_; }

 private:
  template <typename T>
  void store(T value) {
    static_assert(sizeof(T) <= sizeof(bytes_));
    size_ = sizeof(T);
    std::memcpy(bytes_, &value, sizeof(T));
  }
  size_t size_ = 0;
  unsigned char bytes_[sizeof(cl_mem)] = {};
};

// Binds `arguments` and runs `kernel` over `globalSize` (one to three
// dimensions) with `localSize`, or the device's choice when it is empty;
// waits for the end. Returns the first failing OpenCL status, or CL_SUCCESS.
cl_int runKernel(cl_kernel kernel, const std::vector<size_t>& globalSize, const std::vector<KernelArgument>& arguments,
                 const std::vector<size_t>& localSize = {});

// Success when every |actual[i] - expected[i]| <= tolerance[i] (one shared
// tolerance when `tolerance` has one entry); otherwise names the first
// mismatch and counts them.
::testing::AssertionResult valuesMatch(const std::vector<float>& actual, const std::vector<float>& expected,
                                       const std::vector<float>& tolerance);

// Uniformly distributed values in [low, high), reproducible from `seed`.
std::vector<float> randomValues(size_t count, float low, float high, unsigned seed);

/*
 * Turns one kernel template into compilable source, builds the pieces into a single program on the
 * shared test device, and launches kernels synchronously for the kernel tests. A test first calls
 * specialiseKernel for each template it needs and passes those texts to KernelProgram, which
 * compiles them after kernel_activations with kEngineBuildOptions. It then fetches kernels by
 * name, fills DeviceBuffers, and calls runKernel, which binds the arguments in order and waits for
 * the queue. Afterwards it reads the buffers back and compares them with valuesMatch, often
 * against inputs from randomValues.
 */
#include "tests/support/kernel_harness.h"

#include <cmath>
#include <random>
#include <utility>

#include "NNInference/NNKernelLibrary.h"
#include "tests/support/opencl_test_device.h"

const char* const kEngineBuildOptions =
    " -cl-denorms-are-zero -cl-no-signed-zeros -cl-unsafe-math-optimizations -cl-finite-math-only";

namespace {

void replaceAll(std::string& text, const std::string& word, const std::string& replacement) {
  // The next search starts after the inserted replacement, so the replacement text is never
  // scanned again; a word replaced by itself, such as INPUTS_4, does not loop forever.
  for (size_t at = text.find(word); at != std::string::npos; at = text.find(word, at + replacement.size())) {
    text.replace(at, word.size(), replacement);
  }
}

}  // namespace

std::string specialiseKernel(const char* templateText, const KernelShape& shape, const std::string& name,
                             const std::string& defineWord) {
  std::string text = templateText;
  // The #undef keeps the define local to this text, because KernelProgram joins several
  // specialisations into one source.
  if (!defineWord.empty()) text = "#define " + defineWord + " 1\n" + text + "\n#undef " + defineWord + "\n";
  // The trailing newline keeps the next concatenated text from starting on this text's last line.
  text += "\n";
  replaceAll(text, "KERNEL_NAME", name);

  // Example: 12 input channels gives INPUT_CHANNELS_T 3 and INPUTS_4 TRUE; 6 channels gives
  // INPUT_CHANNELS_T 6 and leaves the word INPUTS_4 unchanged.
  const bool fourChannels = shape.inputChannels % 4 == 0;
  // Plain substring replacement, applied in this array order across the whole text; HALF_WIDTH and
  // HALF_HEIGHT use integer division, so filter widths 3 and 4 give 1 and 2.
  const std::pair<const char*, std::string> words[] = {
      {"INPUT_CHANNELS_T", std::to_string(fourChannels ? shape.inputChannels / 4 : shape.inputChannels)},
      {"INPUTS_4", fourChannels ? "TRUE" : "INPUTS_4"},
      {"INPUT_CHANNELS_1", std::to_string(shape.inputChannels)},
      {"INPUT_CHANNELS_2", std::to_string(shape.inputChannels2)},
      {"OUTPUT_CHANNELS", std::to_string(shape.outputChannels)},
      {"SOURCE_IMAGE_WIDTH", std::to_string(shape.sourceWidth)},
      {"SOURCE_IMAGE_HEIGHT", std::to_string(shape.sourceHeight)},
      {"STRIDES", std::to_string(shape.strides)},
      {"DILATION_RATE", std::to_string(shape.dilationRate)},
      {"FILTER_WIDTH", std::to_string(shape.filterWidth)},
      {"FILTER_HEIGHT", std::to_string(shape.filterHeight)},
      {"HALF_WIDTH", std::to_string(shape.filterWidth / 2)},
      {"HALF_HEIGHT", std::to_string(shape.filterHeight / 2)},
      {"ACTIVATION", shape.activation},
      {"MEDIANCOEF", std::to_string(shape.medianCoef)},
  };
  for (const auto& [word, replacement] : words) replaceAll(text, word, replacement);
  return text;
}

KernelProgram::KernelProgram(const std::vector<std::string>& specialisedTexts) {
  // The activation functions come first so that every specialised kernel can call them.
  std::string source = kernel_activations;
  for (const std::string& text : specialisedTexts) source += text;
  // On failure program_ stays null and log_ holds the compiler's build log.
  program_ = OpenCLTestDevice::get().build(source, kEngineBuildOptions, &log_);
}

KernelProgram::~KernelProgram() {
  // Cached kernels are released before the program they were created from.
  for (auto& entry : kernels_) clReleaseKernel(entry.second);
  if (program_) clReleaseProgram(program_);
}

cl_kernel KernelProgram::kernel(const std::string& name) {
  if (!program_) return nullptr;
  auto found = kernels_.find(name);
  if (found != kernels_.end()) return found->second;
  cl_int status = CL_SUCCESS;
  cl_kernel created = clCreateKernel(program_, name.c_str(), &status);
  // A failed creation is not cached, so a later call with the same name tries again.
  if (status != CL_SUCCESS) return nullptr;
  kernels_[name] = created;
  return created;
}

DeviceBuffer::DeviceBuffer(const std::vector<float>& values)
    : mem_(OpenCLTestDevice::get().upload(values)), size_(values.size()) {}

// Builds a host vector filled with `fill` and uploads it through the other constructor.
DeviceBuffer::DeviceBuffer(size_t floatCount, float fill) : DeviceBuffer(std::vector<float>(floatCount, fill)) {}

DeviceBuffer::~DeviceBuffer() {
  if (mem_) clReleaseMemObject(mem_);
}

// size_ is the number of floats given at construction; for an empty buffer the result is empty and
// nothing is read.
std::vector<float> DeviceBuffer::read() const { return OpenCLTestDevice::get().download(mem_, size_); }

cl_int runKernel(cl_kernel kernel, const std::vector<size_t>& globalSize, const std::vector<KernelArgument>& arguments,
                 const std::vector<size_t>& localSize) {
  if (!kernel) return CL_INVALID_KERNEL;
  for (size_t i = 0; i < arguments.size(); ++i) {
    // Arguments bind by position: index i in the vector becomes kernel argument i.
    const cl_int status = clSetKernelArg(kernel, static_cast<cl_uint>(i), arguments[i].size(), arguments[i].value());
    if (status != CL_SUCCESS) return status;
  }
  const cl_command_queue queue = OpenCLTestDevice::get().queue;
  // An empty localSize passes null, which lets the device choose the work-group size; there is no
  // global offset.
  const cl_int status = clEnqueueNDRangeKernel(queue, kernel, static_cast<cl_uint>(globalSize.size()), nullptr,
                                               globalSize.data(), localSize.empty() ? nullptr : localSize.data(), 0,
                                               nullptr, nullptr);
  if (status != CL_SUCCESS) return status;
  // clFinish blocks until the kernel has finished, so a following read sees its results.
  return clFinish(queue);
}

::testing::AssertionResult valuesMatch(const std::vector<float>& actual, const std::vector<float>& expected,
                                       const std::vector<float>& tolerance) {
  if (actual.size() != expected.size()) {
    return ::testing::AssertionFailure() << "sizes differ: " << actual.size() << " vs " << expected.size();
  }
  size_t mismatches = 0;
  size_t first = 0;
  for (size_t i = 0; i < actual.size(); ++i) {
    // A per-element tolerance needs at least one entry per value.
    const float allowed = tolerance.size() == 1 ? tolerance[0] : tolerance[i];
    // Written as a negated <=, so a NaN on either side counts as a mismatch.
    if (!(std::fabs(actual[i] - expected[i]) <= allowed)) {
      // Example: actual {1.0, 2.5}, expected {1.0, 2.0}, tolerance {0.1} gives one mismatch, first
      // at index 1.
      if (mismatches++ == 0) first = i;
    }
  }
  if (mismatches == 0) return ::testing::AssertionSuccess();
  const float allowed = tolerance.size() == 1 ? tolerance[0] : tolerance[first];
  return ::testing::AssertionFailure() << mismatches << " of " << actual.size() << " values differ; first at index "
                                       << first << ": " << actual[first] << " instead of " << expected[first]
                                       << " (tolerance " << allowed << ")";
}

std::vector<float> randomValues(size_t count, float low, float high, unsigned seed) {
  // The same seed gives the same values with the same standard library.
  std::mt19937 generator(seed);
  std::uniform_real_distribution<float> distribution(low, high);
  std::vector<float> values(count);
  for (float& v : values) v = distribution(generator);
  return values;
}

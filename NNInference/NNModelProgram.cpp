// Building the model's program: one OpenCL program holding every layer's
// specialised kernels, compiled from source or loaded from the cache.
#include <iostream>
#include <optional>
#include <string>
#include <vector>

#include "NNInference/NNErrorLog.h"
#include "NNInference/NNKernelLibrary.h"
#include "NNInference/NNModel.h"
#include "NNInference/NNProgramCache.h"

namespace {

// Fast math: the networks tolerate it and it speeds up every kernel.
constexpr const char* kBuildOptions =
    " -cl-denorms-are-zero -cl-no-signed-zeros -cl-unsafe-math-optimizations -cl-finite-math-only";

// The size is kept apart from the text because buildProgram treats a size of 2 or less as no real
// log.
struct BuildLog {
  size_t size = 0;  // as OpenCL reports it, terminator included
  std::string text;
};

// The program's build log for the device; nothing when even its size cannot be read.
std::optional<BuildLog> readBuildLog(cl_program program, cl_device_id device) {
  BuildLog log;
  // This first call asks only for the size, so no text buffer is needed yet.
  if (clGetProgramBuildInfo(program, device, CL_PROGRAM_BUILD_LOG, 0, nullptr, &log.size) != CL_SUCCESS) {
    return std::nullopt;
  }
  // One extra zero makes the text terminated even when the reported size is 0 or the driver writes
  // no terminator; assigning from data() stops at the first zero.
  std::vector<char> text(log.size + 1, '\0');
  if (log.size > 0) clGetProgramBuildInfo(program, device, CL_PROGRAM_BUILD_LOG, log.size, text.data(), nullptr);
  log.text = text.data();
  return log;
}

// The header goes to stdout and the log itself to stderr; both are flushed so the two streams
// appear in order.
void printBuildLog(const std::string& text) {
  std::cout << "--- Build log ---\n " << std::flush;
  std::cerr << text << "\n" << std::flush;
}

// The binaries of a built program, one after another (one per device).
std::string programBinaries(cl_program program, cl_uint deviceCount) {
  // One size per device, in the program's device order.
  std::vector<size_t> sizes(deviceCount, 0);
  cl_int status =
      clGetProgramInfo(program, CL_PROGRAM_BINARY_SIZES, sizes.size() * sizeof(size_t), sizes.data(), nullptr);
  oclCheckError(status);
  if (status != CL_SUCCESS) return {};

  std::vector<std::vector<unsigned char>> binaries(deviceCount);
  std::vector<unsigned char*> pointers(deviceCount, nullptr);
  for (cl_uint d = 0; d < deviceCount; ++d) {
    binaries[d].resize(sizes[d]);
    // A device with a zero-size binary gets a null pointer, which OpenCL skips; its vector stays
    // empty and adds nothing when joined.
    if (sizes[d] > 0) pointers[d] = binaries[d].data();
  }
  status = clGetProgramInfo(program, CL_PROGRAM_BINARIES, pointers.size() * sizeof(unsigned char*), pointers.data(),
                            nullptr);
  oclCheckError(status);
  if (status != CL_SUCCESS) return {};

  // The binaries are appended in device order with nothing between them.
  std::string joined;
  for (const std::vector<unsigned char>& binary : binaries) joined.append(binary.begin(), binary.end());
  return joined;
}

}  // namespace

bool NNModel::compileKernels(cl_context context, cl_device_id device) {
  const auto loaded = static_cast<int32_t>(layers.size());
  // A load that stopped early leaves fewer layers than the header announced, and such a model is
  // refused here.
  if (loaded < layerCount) {
    NNreportError("CompileKernels Error: Not all layers loaded: " + std::to_string(loaded) + " of " +
                  std::to_string(layerCount) + "\n");
    return false;
  }
  if (layerCount < 1) {
    NNreportError("NNInference: No layers found!\n");
    return false;
  }

  // The activation library comes first so every layer's specialised source can call it;
  // applyMacros must run before specialisedSource is read.
  std::string programText = std::string(kernel_activations) + "\n";
  for (const std::unique_ptr<NNLayer>& layer : layers) {
    if (!layer->applyMacros()) return false;
    programText += layer->specialisedSource;
  }
  if (!createProgram(programText, context, device)) {
    NNreportError("Error creating program\n");
    return false;
  }

  for (size_t i = 0; i < layers.size(); ++i) {
    NNLayer& layer = *layers[i];
    // These two layer types get no kernel; the name "kernel" plus the index matches the one each
    // layer was given when it was read.
    if (layer.type == nnTag("none") || layer.type == nnTag("inpu")) continue;
    if (!layer.createKernel("kernel" + std::to_string(i), program)) {
      NNreportError("Error creating kernel");
      return false;
    }
  }
  return true;
}

bool NNModel::createProgram(const std::string& programText, cl_context context, cl_device_id device) {
  // Empty text returns before releasing, so the current program stays as it was.
  if (programText.empty()) return true;
  releaseProgram();  // each plan builds its own program

  const std::filesystem::path cachePath = programCachePath(device, programText);
  // An error while checking for the cache file goes into noThrow and counts as no file.
  std::error_code noThrow;
  if (useProgramCache && std::filesystem::exists(cachePath, noThrow) &&
      loadPrecompiledKernelFromFile(cachePath, context, device)) {
    return true;
  }

  const char* text = programText.c_str();
  const size_t length = programText.size();
  cl_int status = CL_SUCCESS;
  program = clCreateProgramWithSource(context, 1, &text, &length, &status);
  oclCheckError(status);
  logLine("createProgramWithSource: " + std::to_string(status));
  if (status != CL_SUCCESS) {
    // The program is left null so later releases skip it.
    program = nullptr;
    return false;
  }
  // This counts compilations started from source, including ones whose build then fails.
  ++programBuildCounters.compiledFromSource;
  if (!buildProgram(device)) return false;

  cl_uint deviceCount = 0;
  status = clGetProgramInfo(program, CL_PROGRAM_NUM_DEVICES, sizeof(deviceCount), &deviceCount, nullptr);
  oclCheckError(status);
  // Zero devices is reported as a failure although the program is already built.
  if (deviceCount == 0) {
    NNreportError("No valid binary was found");
    return false;
  }
  // The cache only saves time: a program without a binary still counts as built.
  const std::string binaries = programBinaries(program, deviceCount);
  if (binaries.empty()) return true;
  try {
    // The binary is packed with the driver's identity, which loadPrecompiledKernelFromFile checks
    // when unpacking; any exception from writing is only reported.
    writeCacheFile(cachePath, packProgramBinary(binaries, driverIdentity(device)));
  } catch (const std::exception&) {
    NNreportError("Failed to save shader cache");
  }
  return true;
}

bool NNModel::buildProgram(cl_device_id device) {
  // The build targets only the given device, with the fast-math options.
  const cl_int status = clBuildProgram(program, 1, &device, kBuildOptions, nullptr, nullptr);
  oclCheckError(status);
  logLine("clBuildProgram: " + std::to_string(status));
  if (status == CL_SUCCESS) return true;

  const std::optional<BuildLog> log = readBuildLog(program, device);
  if (!log) {
    NNreportError("Failed to build openCL kernel and failed to get build log");
    return false;
  }
  printBuildLog(log->text);
  // The size includes the terminator, so a log of one or two characters (for example only "\n" and
  // the terminator) is treated as empty.
  if (log->size > 2) {
    NNreportError(log->text);
    return false;
  }
  return true;  // a failed build without a log: creating the kernels decides
}

bool NNModel::loadPrecompiledKernelFromFile(const std::filesystem::path& path, cl_context context,
                                            cl_device_id device) {
  std::string file;
  std::string binary;
  // False when the file cannot be read, was made for another driver identity, or holds no binary.
  if (!readCacheFile(path, file) || !unpackProgramBinary(file, driverIdentity(device), binary) ||
      binary.empty()) {
    return false;
  }

  const auto* data = reinterpret_cast<const unsigned char*>(binary.data());
  const size_t size = binary.size();
  cl_int binaryStatus = CL_SUCCESS;
  cl_int status = CL_SUCCESS;
  // The new program stays in a local until it has built, so `program` is never left pointing at an
  // unusable one.
  cl_program candidate = clCreateProgramWithBinary(context, 1, &device, &size, &data, &binaryStatus, &status);
  logLine("createProgramWithBinary: " + std::to_string(status));
  // An unusable cache file is not an error: the caller compiles from source.
  if (status != CL_SUCCESS || binaryStatus != CL_SUCCESS) {
    if (candidate) oclCheckError(clReleaseProgram(candidate));
    return false;
  }

  // No build options here: they were applied when the binary was first compiled from source.
  if (clBuildProgram(candidate, 1, &device, nullptr, nullptr, nullptr) != CL_SUCCESS) {
    const std::optional<BuildLog> log = readBuildLog(candidate, device);
    if (log) {
      printBuildLog(log->text);
      NNreportError(log->text);
    } else {
      NNreportError("Failed to build openCL kernel and failed to get build log");
    }
    oclCheckError(clReleaseProgram(candidate));
    return false;
  }
  // On this path `program` is set only here, after the binary has built.
  program = candidate;
  ++programBuildCounters.loadedFromCache;
  return true;
}

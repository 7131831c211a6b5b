// Building the OpenCL program of a 20-layer network on the first device:
// compiling from source (cold start, or a new input size) against loading
// the binary from the compiled-program cache (a later start).
//
// PoCL keeps a kernel cache of its own; it is switched off here (POCL_KCACHE=0
// unless set otherwise) so that "cold" is a real compile, as on a driver
// without such a cache.
#include <benchmark/benchmark.h>
#include <CL/cl.h>

#include <cstdlib>
#include <filesystem>
#include <memory>
#include <string>

#include "NNInference/NNErrorLog.h"
#include "NNInference/NNInference.h"
#include "NNInference/NNProgramCache.h"
#include "tools/model_writer/ModelWriter.h"

namespace {

using namespace model_writer;

constexpr int kSize = 256;  // compiled into the kernels; any size serves

// Input, 18 hidden layers of the common kinds, and a 1 x 1 output convolution.
ModelFile twentyLayers() {
  ModelFile file;
  file.layers = {makeInput(3)};
  auto add = [&file](LayerRecord layer) { file.layers.push_back(std::move(layer)); };
  for (int block = 0; block < 3; ++block) {
    const auto last = static_cast<int32_t>(file.layers.size()) - 1;
    add(makeConv2D(last, block == 0 ? 3 : 16, 16, 3, 3, "elu ", 1, 10 + block));
    add(makeDepthwise(last + 1, 16, 3, 3, "relu"));
    add(makeSeparable(last + 2, 16, 16, 3, 3, "lre1"));
    add(makeSimple("add ", last + 3, last + 1));
    add(makeGroupNorm(last + 4, 16, 4));
    add(makeSimple("relu", last + 5));
  }
  add(makeConv2D(static_cast<int32_t>(file.layers.size()) - 1, 16, 3, 1, 1, "sigm"));
  file.outputLayers = {static_cast<int32_t>(file.layers.size()) - 1};
  return file;
}

struct Fixture {
  std::unique_ptr<NNInference> session;
  bool ready = false;

  Fixture() {
    cl_platform_id platform = nullptr;
    cl_device_id device = nullptr;
    cl_uint count = 0;
    if (clGetPlatformIDs(1, &platform, &count) != CL_SUCCESS || count == 0) return;
    if (clGetDeviceIDs(platform, CL_DEVICE_TYPE_ALL, 1, &device, &count) != CL_SUCCESS || count == 0) return;
    cl_int status = CL_SUCCESS;
    cl_context context = clCreateContext(nullptr, 1, &device, nullptr, nullptr, &status);
    if (status != CL_SUCCESS) return;
    session = std::make_unique<NNInference>(context, device);
    clReleaseContext(context);
    const std::vector<uint8_t> bytes = writeModel(twentyLayers());
    if (!session->loadModelFromMemory(bytes.data(), bytes.size())) return;
    // What planning would set: every map kSize x kSize.
    for (const std::unique_ptr<NNLayer>& layer : session->model.layers) {
      layer->sourceWidth = layer->outputWidth = kSize;
      layer->sourceHeight = layer->outputHeight = kSize;
      if (layer->inputChannels == 0) layer->inputChannels = 16;
      if (layer->outputChannels == 0) layer->outputChannels = layer->inputChannels;
    }
    ready = build();
  }
  bool build() { return session->model.compileKernels(session->context, session->device); }
};

Fixture& fixture() {
  static Fixture instance;
  return instance;
}

void BM_ProgramBuildCold(benchmark::State& state) {
  Fixture& f = fixture();
  if (!f.ready) return state.SkipWithError(("no OpenCL device or build failed: " + oclErrorLog).c_str());
  f.session->model.useProgramCache = false;
  for (auto _ : state) {
    if (!f.build()) return state.SkipWithError("build failed");
  }
  state.counters["layers"] = static_cast<double>(f.session->model.layers.size());
}
BENCHMARK(BM_ProgramBuildCold)->Unit(benchmark::kMillisecond)->Iterations(3);

void BM_ProgramBuildWarm(benchmark::State& state) {
  Fixture& f = fixture();
  if (!f.ready) return state.SkipWithError(("no OpenCL device or build failed: " + oclErrorLog).c_str());
  f.session->model.useProgramCache = true;
  const int loadedBefore = programBuildCounters.loadedFromCache;
  for (auto _ : state) {
    if (!f.build()) return state.SkipWithError("build failed");
  }
  if (programBuildCounters.loadedFromCache - loadedBefore != static_cast<int>(state.iterations())) {
    state.SkipWithError("the cache was not used");
  }
}
BENCHMARK(BM_ProgramBuildWarm)->Unit(benchmark::kMillisecond)->Iterations(10);

}  // namespace

int main(int argc, char** argv) {
  setenv("POCL_KCACHE", "0", 0);
  // Cache files of this run only.
  const std::filesystem::path folder = std::filesystem::temp_directory_path() / "program_build_bench";
  std::filesystem::remove_all(folder);
  std::filesystem::create_directories(folder);
  setenv("TMPDIR", folder.c_str(), 1);

  benchmark::Initialize(&argc, argv);
  benchmark::RunSpecifiedBenchmarks();
  benchmark::Shutdown();
  std::filesystem::remove_all(folder);
  return 0;
}

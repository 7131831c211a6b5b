// Run time of the two shipped networks on the first OpenCL device: one
// SkinRedness tile (832 x 832, as the tiled prediction hands it over) and one
// face-size estimate (256 x 256). Every iteration recomputes all layers, as
// after the runner's cache invalidation before each tile; the plan, the
// program and the device's first-launch compilation are done before timing.
//
// The model files come from $PELARIN_RESOURCES, else ./resources: run from
// the repository root. The Time column is wall-clock time (the device works
// on its own threads).
#include <benchmark/benchmark.h>

#include <cstdint>
#include <cstdlib>
#include <fstream>
#include <iterator>
#include <random>
#include <string>
#include <vector>

#include "NNInference/NNInference.h"

namespace {

std::vector<uint8_t> readResource(const std::string& name) {
  const char* folder = std::getenv("PELARIN_RESOURCES");
  std::ifstream in(std::string(folder ? folder : "resources") + "/" + name, std::ios::binary);
  return {std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>()};
}

// Colours spread over the whole cube, so the skin limits cut through them.
std::vector<float> randomImage(int32_t size) {
  std::mt19937 generator(7);
  std::uniform_real_distribution<float> value(0.0f, 1.0f);
  std::vector<float> image(size_t(size) * size * 3);
  for (float& v : image) v = value(generator);
  return image;
}

void runNetwork(benchmark::State& state, const std::string& fileName, int32_t size) {
  const std::vector<uint8_t> bytes = readResource(fileName);
  NNInference session;
  if (bytes.empty()) return state.SkipWithError(("cannot read " + fileName + "; run from the repository root").c_str());
  if (!session.initialize(0, false, fileName, 0)) return state.SkipWithError("no OpenCL device");
  if (!session.loadModelFromMemory(bytes.data(), bytes.size()) || !session.allocate(size, size, 3)) {
    return state.SkipWithError("the model does not load or plan");
  }
  const std::vector<float> input = randomImage(size);
  // The first run pays for the device compiler; it is not what a tile costs.
  if (!session.predict(input.data(), size, size, 3, false)) return state.SkipWithError("run failed");
  for (auto _ : state) {
    session.model.invalidateLayer(0);  // every layer depends on the input
    benchmark::DoNotOptimize(session.predict(input.data(), size, size, 3, false));
  }
  state.counters["megapixels/s"] = benchmark::Counter(double(size) * size * 1e-6, benchmark::Counter::kIsIterationInvariantRate);
}

void BM_SkinRednessTile(benchmark::State& state) { runNetwork(state, "SkinRedness.cnn", 832); }
void BM_FaceSizeEstimate(benchmark::State& state) { runNetwork(state, "regression_facesize.cnn", 256); }

BENCHMARK(BM_SkinRednessTile)->Unit(benchmark::kMillisecond)->UseRealTime()->MinTime(3.0);
BENCHMARK(BM_FaceSizeEstimate)->Unit(benchmark::kMillisecond)->UseRealTime()->MinTime(1.0);

}  // namespace

BENCHMARK_MAIN();

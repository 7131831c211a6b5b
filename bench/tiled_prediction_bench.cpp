// Tiled prediction of a 24-megapixel photo (6000 x 4000 x 3) with the
// engine's tile 832 and step 512, through a stand-in network that does one
// cheap operation per value. The stand-in times itself, so the counters split
// the run into the network's share and the work around it (filling,
// reducing, enlarging and copying tiles). The counters use CPU time (page
// faults included), which other processes on the machine do not inflate: the
// network's is its thread's time inside runModel, the total is the process's,
// so work done meanwhile on the second thread counts as work outside the
// network. The Time column is wall-clock time.
//
// The stage benchmarks below time those pieces on one tile each: the
// whole-tile steps (fill, reduce with residue, enlarge, copy), and the
// reduced path's two pieces that replace them (the tile's share of the
// reduced photo, and the kept block restored straight into the output).
#include <benchmark/benchmark.h>

#include <algorithm>
#include <ctime>
#include <cstdlib>
#include <filesystem>
#include <memory>
#include <random>
#include <vector>

#include "NNInference/ModelLogicFactory.h"
#include "ailayers/AILayersClass.h"
#include "ailayers/reduced_photo.h"
#include "ailayers/tile_copy.h"
#include "ailayers/tile_grid.h"
#include "ailayers/tile_restore.h"
#include "ailayers/utils_image_resize.h"
#include "services/platform_paths.h"

namespace {

constexpr int kWidth = 6000;
constexpr int kHeight = 4000;
constexpr int kChannels = 3;
constexpr int kTile = 832;
constexpr int kStep = 512;
constexpr double kMegapixels = kWidth * kHeight / 1e6;

// CPU time, user and system, in seconds: of the calling thread, or of all
// threads of the process.
double cpuSeconds(clockid_t clock) {
  timespec now{};
  clock_gettime(clock, &now);
  return static_cast<double>(now.tv_sec) + 1e-9 * static_cast<double>(now.tv_nsec);
}
double threadSeconds() { return cpuSeconds(CLOCK_THREAD_CPUTIME_ID); }
double processSeconds() { return cpuSeconds(CLOCK_PROCESS_CPUTIME_ID); }

const std::vector<float>& photo() {
  static const std::vector<float> pixels = [] {
    std::vector<float> values(static_cast<std::size_t>(kWidth) * kHeight * kChannels);
    std::mt19937 generator(1);
    std::uniform_real_distribution<float> value(0.0f, 1.0f);
    for (float& v : values) v = value(generator);
    return values;
  }();
  return pixels;
}

// ---------------------------------------------------------------------------
// Stand-in network: value x 0.9 + 0.05, timed.
// ---------------------------------------------------------------------------

class CheapNetwork : public ModelLogic {
 public:
  static double seconds;  // time spent inside runModel since the last reset

  bool initModel(const unsigned char*, uint32_t, const std::string&, const std::string&) override { return true; }
  void deallocate() override {}
  float* runModel(const float* input, int32_t width, int32_t height, int32_t channels, int32_t& outChannels) override {
    const double start = threadSeconds();
    const std::size_t count = static_cast<std::size_t>(width) * height * channels;
    output.resize(count);
    for (std::size_t i = 0; i < count; ++i) output[i] = input[i] * 0.9f + 0.05f;
    outChannels = channels;
    seconds += threadSeconds() - start;
    return output.data();
  }
  float* runModel2Inputs(const float*, const float*, int32_t, int32_t, int32_t, int32_t& outChannels) override {
    outChannels = 0;
    return nullptr;
  }
  float* runModelAsync(const float*, int32_t, int32_t, int32_t, int32_t& outChannels, bool& done) override {
    outChannels = 0;
    done = false;
    return nullptr;
  }
  unsigned char* runModel(const float*, int32_t, int32_t, int32_t, int32_t& outChannels, bool, float) override {
    outChannels = 0;
    return nullptr;
  }
  std::string getNNEngineInformation(const std::string&, int32_t* count) override {
    if (count) *count = 1;
    return "Stand-in network";
  }
  std::string getErrorText() override { return ""; }
  bool isLoaded() override { return true; }

 private:
  std::vector<float> output;
};

double CheapNetwork::seconds = 0.0;

std::unique_ptr<ModelLogic> makeCheapNetwork(int32_t, const std::string&) { return std::make_unique<CheapNetwork>(); }

// ---------------------------------------------------------------------------
// Whole photo
// ---------------------------------------------------------------------------

void BM_TiledPrediction(benchmark::State& state) {
  const int factor = static_cast<int>(state.range(0));
  const std::vector<float>& pixels = photo();
  const ModelLogicMaker previous = setModelLogicMaker(&makeCheapNetwork);
  AILayers runner(0, "bench", ModelSystemOpenCL);
  setModelLogicMaker(previous);

  double totalSeconds = 0.0;
  double networkSeconds = 0.0;
  for (auto _ : state) {
    CheapNetwork::seconds = 0.0;
    const double start = processSeconds();
    float* result =
        runner.predictByTilesFloat(pixels.data(), kWidth, kHeight, kChannels, kTile, kStep, -factor, nullptr, nullptr);
    totalSeconds += processSeconds() - start;
    networkSeconds += CheapNetwork::seconds;
    if (result == nullptr) state.SkipWithError("tiled prediction failed");
    benchmark::DoNotOptimize(result);
  }
  const double runs = static_cast<double>(state.iterations());
  state.counters["ms_per_MP"] = 1e3 * totalSeconds / runs / kMegapixels;
  state.counters["outside_ms_per_MP"] = 1e3 * (totalSeconds - networkSeconds) / runs / kMegapixels;
  state.counters["outside_share"] = (totalSeconds - networkSeconds) / totalSeconds;
  TileGrid grid;
  makeTileGrid(kWidth, kHeight, kTile, kStep, -factor, grid);
  state.counters["tiles"] = static_cast<double>(grid.count());
  runner.deallocateImage();
}
// A completed run writes the settings once (run count, device), as in the
// application: that is part of the figures.
BENCHMARK(BM_TiledPrediction)->Arg(1)->Arg(2)->Arg(4)->Arg(8)->Unit(benchmark::kMillisecond)->Iterations(2)->UseRealTime();

// ---------------------------------------------------------------------------
// Stages on one tile at the photo's top-left corner (edge columns included)
// ---------------------------------------------------------------------------

// The tile fill as a per-pixel clamp, the form the row-wise fill replaced.
void fillTilePerPixel(const float* source, int width, int height, long x0, long y0, image_template<float> tile) {
  float* to = tile.data;
  for (int j = 0; j < tile.height; ++j) {
    const long y = std::clamp<long>(y0 + j, 0, height - 1);
    for (int k = 0; k < tile.width; ++k) {
      const long x = std::clamp<long>(x0 + k, 0, width - 1);
      const float* from = source + (y * width + x) * tile.numChannels;
      for (int c = 0; c < tile.numChannels; ++c) *to++ = from[c];
    }
  }
}

struct OneTile {
  TileGrid grid;
  image_template<float> tile;
  explicit OneTile(int factor) {
    makeTileGrid(kWidth, kHeight, kTile, kStep, -factor, grid);
    tile.allocate(grid.fullTile, grid.fullTile, kChannels);
    fillTileFromPhoto(photo().data(), kWidth, kHeight, grid.originX(0), grid.originY(0), tile);
  }
  ~OneTile() { tile.release(); }
};

void BM_FillTile(benchmark::State& state) {
  OneTile one(static_cast<int>(state.range(0)));
  for (auto _ : state) {
    fillTileFromPhoto(photo().data(), kWidth, kHeight, one.grid.originX(0), one.grid.originY(0), one.tile);
    benchmark::ClobberMemory();
  }
}
BENCHMARK(BM_FillTile)->Arg(1)->Arg(2)->Arg(4)->Unit(benchmark::kMillisecond);

void BM_FillTilePerPixel(benchmark::State& state) {
  OneTile one(static_cast<int>(state.range(0)));
  for (auto _ : state) {
    fillTilePerPixel(photo().data(), kWidth, kHeight, one.grid.originX(0), one.grid.originY(0), one.tile);
    benchmark::ClobberMemory();
  }
}
BENCHMARK(BM_FillTilePerPixel)->Arg(1)->Arg(2)->Arg(4)->Unit(benchmark::kMillisecond);

void BM_ReduceTile(benchmark::State& state) {
  OneTile one(static_cast<int>(state.range(0)));
  for (auto _ : state) {
    image_template<float> low, residue;
    imageNonDestructiveDownscale(one.tile, one.grid.factor, low, residue);
    benchmark::DoNotOptimize(low.data);
    low.release();
    residue.release();
  }
}
BENCHMARK(BM_ReduceTile)->Arg(2)->Arg(4)->Unit(benchmark::kMillisecond);

void BM_EnlargeTile(benchmark::State& state) {
  OneTile one(static_cast<int>(state.range(0)));
  image_template<float> low, residue;
  imageNonDestructiveDownscale(one.tile, one.grid.factor, low, residue);
  for (auto _ : state) {
    image_template<float> enlarged = imageArrNonDestructiveUpsample(low, residue, one.grid.factor);
    benchmark::DoNotOptimize(enlarged.data);
    enlarged.release();
  }
  low.release();
  residue.release();
}
BENCHMARK(BM_EnlargeTile)->Arg(2)->Arg(4)->Unit(benchmark::kMillisecond);

// The same two steps into buffers allocated once, as the tiled prediction
// does them: the difference to the two above is the cost of fresh pages.
void BM_ReduceTileReusedBuffers(benchmark::State& state) {
  OneTile one(static_cast<int>(state.range(0)));
  image_template<float> low, residue;
  low.allocate(kTile, kTile, kChannels);
  residue.allocate(one.grid.fullTile, one.grid.fullTile, kChannels);
  for (auto _ : state) {
    imageDownscaleIntegral(one.tile, low, one.grid.factor);
    imageUpscaleBilinear(low.data, residue.data, kTile, kTile, residue.width, residue.height, kChannels);
    imageAdd(residue, one.tile, -1.0f);
    benchmark::ClobberMemory();
  }
  low.release();
  residue.release();
}
BENCHMARK(BM_ReduceTileReusedBuffers)->Arg(2)->Arg(4)->Unit(benchmark::kMillisecond);

void BM_EnlargeTileReusedBuffers(benchmark::State& state) {
  OneTile one(static_cast<int>(state.range(0)));
  image_template<float> low, residue, enlarged;
  imageNonDestructiveDownscale(one.tile, one.grid.factor, low, residue);
  enlarged.allocate(one.grid.fullTile, one.grid.fullTile, kChannels);
  for (auto _ : state) {
    imageUpscaleBilinear(low.data, enlarged.data, kTile, kTile, enlarged.width, enlarged.height, kChannels);
    imageAddVC(enlarged, residue, -1.0f);
    benchmark::ClobberMemory();
  }
  low.release();
  residue.release();
  enlarged.release();
}
BENCHMARK(BM_EnlargeTileReusedBuffers)->Arg(2)->Arg(4)->Unit(benchmark::kMillisecond);

void BM_CopyKeptBlock(benchmark::State& state) {
  OneTile one(static_cast<int>(state.range(0)));
  image_template<float> output;
  output.allocate(kWidth, kHeight, kChannels);
  for (auto _ : state) {
    copyKeptBlock(one.tile.data, one.grid, 1, 1, output);
    benchmark::ClobberMemory();
  }
  output.release();
}
BENCHMARK(BM_CopyKeptBlock)->Arg(1)->Arg(2)->Arg(4)->Unit(benchmark::kMillisecond);

// The reduced path: tile (1, 1)'s network input, reduced from the photo
// where no earlier tile did (they are prepared beforehand, as in a run).
void BM_ReduceLatticeTile(benchmark::State& state) {
  TileGrid grid;
  makeTileGrid(kWidth, kHeight, kTile, kStep, -static_cast<int>(state.range(0)), grid);
  image_template<float> input;
  input.allocate(kTile, kTile, kChannels);
  for (auto _ : state) {
    state.PauseTiming();
    ReducedPhoto lattice;
    lattice.allocate(photo().data(), kWidth, kHeight, kChannels, grid);
    for (int n = 0; n < grid.columns + 1; ++n)
      lattice.prepareRows(lattice.claim(n / grid.columns, n % grid.columns), 0, kTile, input.data);
    const ReducedPhoto::Claim claim = lattice.claim(std::min(1, grid.rows - 1), std::min(1, grid.columns - 1));
    state.ResumeTiming();
    lattice.prepareRows(claim, 0, kTile, input.data);
    benchmark::ClobberMemory();
  }
  input.release();
}
BENCHMARK(BM_ReduceLatticeTile)->Arg(2)->Arg(4)->Unit(benchmark::kMillisecond);

// The reduced path: the kept block of tile (1, 1) enlarged with its detail
// restored, straight into the output.
void BM_RestoreKeptBlock(benchmark::State& state) {
  OneTile one(static_cast<int>(state.range(0)));
  image_template<float> low, residue, output;
  imageNonDestructiveDownscale(one.tile, one.grid.factor, low, residue);
  output.allocate(kWidth, kHeight, kChannels);
  KeptBlockRestorer restorer;
  restorer.allocate(one.grid, kChannels);
  TileRestore tile;
  tile.row = tile.column = 1;
  tile.low = tile.result = low.data;
  tile.photo = photo().data();
  tile.photoChannels = kChannels;
  tile.output = output;
  for (auto _ : state) {
    restorer.restore(tile, 0, one.grid.fullStep);
    benchmark::ClobberMemory();
  }
  low.release();
  residue.release();
  output.release();
}
BENCHMARK(BM_RestoreKeptBlock)->Arg(2)->Arg(4)->Unit(benchmark::kMillisecond);

}  // namespace

int main(int argc, char** argv) {
  // A completed run writes to the settings: keep them away from the user's.
  const std::filesystem::path settings = std::filesystem::temp_directory_path() / "tiled_prediction_bench.plist";
  setenv(kSettingsFileEnv, settings.c_str(), 0);
  benchmark::Initialize(&argc, argv);
  benchmark::RunSpecifiedBenchmarks();
  benchmark::Shutdown();
  return 0;
}

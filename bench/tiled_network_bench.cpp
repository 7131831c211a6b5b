// Tiled prediction of a 24-megapixel photo (6000 x 4000 x 3, tile 832, step
// 512, detail restored) through a real network on the first OpenCL device:
// the runner, the OpenCL back-end and the engine, as the application runs
// them. Two networks: one 1x1 convolution 3 -> 3 (the cheapest network
// there is, so the work around it shows most) and the shipped SkinRedness.
//
// The back-end times its own runs (upload, layers, read-back), so the
// counters split the wall-clock time into the network's share and the
// share outside it (tile filling, reduction, enlargement, copies), in
// wall-clock time: the device works on threads of its own, and the runner
// prepares and restores tiles on a second thread while the network runs.
// On a busy machine the wall clock mostly measures the other processes, so
// the same split is also made in CPU time: cpu_ms_per_MP is the process's
// (every thread), the network's is the device threads' plus the calling
// thread's inside runModel, and outside_cpu_share is the rest's share of the
// work. The program is built and the plan made before timing, as after the
// first tile of a session.
//
// SkinRedness comes from $PELARIN_RESOURCES, else ./resources: run from the
// repository root.
#include <benchmark/benchmark.h>

#include <chrono>
#include <cstdint>
#include <cstdlib>
#include <ctime>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <map>
#include <memory>
#include <random>
#include <string>
#include <vector>

#include <sys/syscall.h>
#include <unistd.h>

#include "NNInference/ModelLogicFactory.h"
#include "NNInference/ModelLogicOpenCL.h"
#include "ailayers/AILayersClass.h"
#include "services/platform_paths.h"
#include "tools/model_writer/ModelWriter.h"

namespace {

constexpr int32_t kWidth = 6000;
constexpr int32_t kHeight = 4000;
constexpr int32_t kChannels = 3;
constexpr int32_t kTile = 832;
constexpr int32_t kStep = 512;
constexpr double kMegapixels = kWidth * kHeight / 1e6;

double secondsSince(std::chrono::steady_clock::time_point start) {
  return std::chrono::duration<double>(std::chrono::steady_clock::now() - start).count();
}

double cpuSeconds(clockid_t clock) {
  timespec now{};
  if (clock_gettime(clock, &now) != 0) return 0.0;
  return static_cast<double>(now.tv_sec) + 1e-9 * static_cast<double>(now.tv_nsec);
}

double processCpuSeconds() { return cpuSeconds(CLOCK_PROCESS_CPUTIME_ID); }

// The CPU clock of a thread of this process by its kernel id (Linux: the
// clock id pthread_getcpuclockid makes, for threads this program did not start).
clockid_t threadClock(long id) { return static_cast<clockid_t>((~static_cast<unsigned long>(id) << 3) | 6u); }

// CPU time of every other thread alive now: between runs those are the
// OpenCL device's workers.
std::map<long, double> otherThreadsCpuSeconds() {
  std::map<long, double> threads;
  const long self = static_cast<long>(syscall(SYS_gettid));
  for (const auto& entry : std::filesystem::directory_iterator("/proc/self/task")) {
    const long id = std::stol(entry.path().filename().string());
    if (id != self) threads[id] = cpuSeconds(threadClock(id));
  }
  return threads;
}

// CPU seconds the threads of `before` spent since then.
double cpuSecondsSince(const std::map<long, double>& before) {
  double spent = 0.0;
  for (const auto& [id, seconds] : before) spent += cpuSeconds(threadClock(id)) - seconds;
  return spent;
}

const std::vector<float>& photo() {
  static const std::vector<float> pixels = [] {
    std::vector<float> values(size_t(kWidth) * kHeight * kChannels);
    std::mt19937 generator(1);
    std::uniform_real_distribution<float> value(0.0f, 1.0f);
    for (float& v : values) v = value(generator);
    return values;
  }();
  return pixels;
}

// ---------------------------------------------------------------------------
// Networks
// ---------------------------------------------------------------------------

std::vector<uint8_t> oneConvolution() {
  model_writer::ModelFile model;
  model.layers = {model_writer::makeInput(3), model_writer::makeConv2D(0, 3, 3, 1, 1, "line", 1, 3)};
  return model_writer::writeModel(model);
}

std::vector<uint8_t> skinRedness() {
  const char* folder = std::getenv("PELARIN_RESOURCES");
  std::ifstream in(std::string(folder ? folder : "resources") + "/SkinRedness.cnn", std::ios::binary);
  return {std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>()};
}

// ---------------------------------------------------------------------------
// The OpenCL back-end, timing its runs
// ---------------------------------------------------------------------------

class TimedBackEnd : public ModelLogicOpenCL {
 public:
  using ModelLogicOpenCL::ModelLogicOpenCL;
  static double seconds;     // inside runModel since the last reset
  static double cpuSeconds;  // the calling thread's CPU time inside runModel

  float* runModel(const float* input, int32_t width, int32_t height, int32_t channels,
                  int32_t& outChannels) override {
    const auto start = std::chrono::steady_clock::now();
    const double cpuStart = ::cpuSeconds(CLOCK_THREAD_CPUTIME_ID);
    float* result = ModelLogicOpenCL::runModel(input, width, height, channels, outChannels);
    seconds += secondsSince(start);
    cpuSeconds += ::cpuSeconds(CLOCK_THREAD_CPUTIME_ID) - cpuStart;
    return result;
  }
};

double TimedBackEnd::seconds = 0.0;
double TimedBackEnd::cpuSeconds = 0.0;

std::unique_ptr<ModelLogic> makeTimedBackEnd(int32_t deviceIndex, const std::string& name) {
  return std::make_unique<TimedBackEnd>(deviceIndex, name);
}

// ---------------------------------------------------------------------------
// Whole photo
// ---------------------------------------------------------------------------

void runPhoto(benchmark::State& state, const std::vector<uint8_t>& model) {
  const int32_t factor = static_cast<int32_t>(state.range(0));
  if (model.empty()) return state.SkipWithError("cannot read the model; run from the repository root");
  const ModelLogicMaker previous = setModelLogicMaker(&makeTimedBackEnd);
  AILayers runner(0, "bench", ModelSystemOpenCL);
  setModelLogicMaker(previous);
  if (!runner.loadModel(model.data(), uint32_t(model.size()), "", ""))
    return state.SkipWithError(("the model does not load: " + runner.getErrorText(2048)).c_str());

  // Build the program and plan for the tile before timing.
  const std::vector<float> warmUp(size_t(kTile) * kTile * kChannels, 0.5f);
  if (!runner.predictFloat(warmUp.data(), kTile, kTile, kChannels, false, true))
    return state.SkipWithError(("no OpenCL run: " + runner.getErrorText(2048)).c_str());

  const float* pixels = photo().data();  // made before timing
  double totalSeconds = 0.0;
  double networkSeconds = 0.0;
  double totalCpu = 0.0;
  double networkCpu = 0.0;
  for (auto _ : state) {
    TimedBackEnd::seconds = 0.0;
    TimedBackEnd::cpuSeconds = 0.0;
    const std::map<long, double> device = otherThreadsCpuSeconds();
    const auto start = std::chrono::steady_clock::now();
    const double cpuStart = processCpuSeconds();
    const float* result =
        runner.predictByTilesFloat(pixels, kWidth, kHeight, kChannels, kTile, kStep, -factor, nullptr, nullptr);
    totalSeconds += secondsSince(start);
    totalCpu += processCpuSeconds() - cpuStart;
    networkSeconds += TimedBackEnd::seconds;
    networkCpu += cpuSecondsSince(device) + TimedBackEnd::cpuSeconds;
    if (!result) state.SkipWithError(("tiled prediction failed: " + runner.getErrorText(2048)).c_str());
    benchmark::DoNotOptimize(result);
  }
  const double runs = double(state.iterations());
  state.counters["ms_per_MP"] = 1e3 * totalSeconds / runs / kMegapixels;
  state.counters["network_ms_per_MP"] = 1e3 * networkSeconds / runs / kMegapixels;
  state.counters["outside_share"] = (totalSeconds - networkSeconds) / totalSeconds;
  state.counters["cpu_ms_per_MP"] = 1e3 * totalCpu / runs / kMegapixels;
  state.counters["outside_cpu_share"] = (totalCpu - networkCpu) / totalCpu;
  runner.deallocateImage();
}

void BM_OneConvolution(benchmark::State& state) { runPhoto(state, oneConvolution()); }
void BM_SkinRedness(benchmark::State& state) { runPhoto(state, skinRedness()); }

BENCHMARK(BM_OneConvolution)->Arg(1)->Arg(2)->Arg(4)->Arg(8)->Unit(benchmark::kMillisecond)->Iterations(2)->UseRealTime();
// One tile of SkinRedness takes seconds on a CPU device: one run per factor.
BENCHMARK(BM_SkinRedness)->Arg(1)->Arg(2)->Arg(4)->Arg(8)->Unit(benchmark::kMillisecond)->Iterations(1)->UseRealTime();

}  // namespace

int main(int argc, char** argv) {
  // A completed run writes to the settings: keep them away from the user's.
  const std::filesystem::path settings = std::filesystem::temp_directory_path() / "tiled_network_bench.plist";
  setenv(kSettingsFileEnv, settings.c_str(), 0);
  benchmark::Initialize(&argc, argv);
  benchmark::RunSpecifiedBenchmarks();
  benchmark::Shutdown();
  return 0;
}

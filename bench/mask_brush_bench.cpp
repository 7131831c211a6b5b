// One brush dab with its recomposite on a 24-megapixel photo, beside the
// whole recomposite it replaces: in the difference view the painting tools
// show, and in the blended view (the pan tool's right button erases).
// Goal: a dab well under 16 ms, so painting follows the pointer at 60
// frames per second. Texture uploads are the window's and not counted here
// (editor_frame_bench measures a replaced result texture).
#include <benchmark/benchmark.h>

#include <cstdint>
#include <random>
#include <vector>

#include "engine/photo_creator.h"

namespace {

constexpr int32_t kWidth = 6000, kHeight = 4000;  // 24 megapixels

// The editor with a photo and a finished network result (random values:
// the blends cost the same whatever the pixels), idle.
struct LoadedEngine {
  RazizIveduve engine{true};
  std::vector<float> result;
  bool ready = false;

  explicit LoadedEngine(int32_t tool) {
    std::mt19937 random(3);
    std::uniform_real_distribution<float> unit(0.0f, 1.0f);
    std::vector<float> photo(std::size_t(kWidth) * kHeight * 3);
    for (float& v : photo) v = unit(random);
    result.resize(photo.size());
    for (float& v : result) v = unit(random);
    engine.scaleFeature = false;  // no estimator network here
    if (!engine.LoadTexture(photo.data(), kWidth, kHeight, 3)) return;
    engine.progressShown = false;
    engine.netOutput = result.data();
    engine.netOutputChannels = 3;
    engine.netOutputValid = true;
    engine.brushMode = tool;
    engine.UpdateImage(true, nullptr, false);
    ready = true;
  }
  ~LoadedEngine() { engine.netOutput = nullptr; }  // ours, not a runner's
};

// Dabs along a line across the middle of the photo, each a new point; the
// eraser (tool 2) and the pan tool (0) both remove without a mouse button.
void BM_BrushDab(benchmark::State& state) {
  LoadedEngine loaded(int32_t(state.range(0)));
  if (!loaded.ready) {
    state.SkipWithError("not enough memory for the photo");
    return;
  }
  loaded.engine.brushSize = int32_t(state.range(1));
  int32_t x = 1000;
  for (auto _ : state) {
    loaded.engine.UpdateBrush(x, kHeight / 2, false);
    x = x < kWidth - 1000 ? x + 3 : 1000;
  }
  state.SetLabel(state.range(0) == 0 ? "blended view" : "difference view");
}
BENCHMARK(BM_BrushDab)->ArgsProduct({{2, 0}, {10, 100}})->ArgNames({"tool", "radius"})->Unit(benchmark::kMillisecond)->UseRealTime();

// A stroke segment as a fast pointer leaves it between two frames: 200
// pixels with the default radius.
void BM_BrushSegment(benchmark::State& state) {
  LoadedEngine loaded(int32_t(state.range(0)));
  if (!loaded.ready) {
    state.SkipWithError("not enough memory for the photo");
    return;
  }
  int32_t x = 1000;
  loaded.engine.UpdateBrush(x, kHeight / 2, false);
  for (auto _ : state) {
    x = x < kWidth - 1200 ? x + 200 : 1000;
    loaded.engine.UpdateBrush(x, kHeight / 2 + (x / 200) % 2 * 50, true);
  }
  state.SetLabel(state.range(0) == 0 ? "blended view" : "difference view");
}
BENCHMARK(BM_BrushSegment)->Arg(2)->Arg(0)->ArgName("tool")->Unit(benchmark::kMillisecond)->UseRealTime();

// What every dab cost before: the whole recomposite.
void BM_WholeRecomposite(benchmark::State& state) {
  LoadedEngine loaded(int32_t(state.range(0)));
  if (!loaded.ready) {
    state.SkipWithError("not enough memory for the photo");
    return;
  }
  for (auto _ : state) loaded.engine.UpdateImage(true, nullptr, false);
  state.SetLabel(state.range(0) == 0 ? "blended view" : "difference view");
}
BENCHMARK(BM_WholeRecomposite)->Arg(2)->Arg(0)->ArgName("tool")->Unit(benchmark::kMillisecond)->UseRealTime();

}  // namespace

BENCHMARK_MAIN();

// Compositing of a 24-megapixel photo (6000 x 4000): the linear blend on its
// ten workers beside a plain copy of the same bytes, so one run shows how
// close the blend comes to memory speed. Bytes per second count the
// destination: W x H x 3 floats. Also the display reduction and the
// difference view that follow a blend.
#include <benchmark/benchmark.h>

#include <cstring>
#include <random>
#include <vector>

#include "engine/difference_view.h"
#include "engine/display_reduction.h"
#include "engine/linear_blend.h"

namespace {

// kImageBytes works out to 6000 x 4000 x 3 floats x 4 bytes = 288,000,000 bytes, the destination
// size the blend and the copy report per iteration.
constexpr int32_t kWidth = 6000;
constexpr int32_t kHeight = 4000;
constexpr std::size_t kPixels = std::size_t(kWidth) * kHeight;
constexpr std::size_t kImageBytes = kPixels * 3 * sizeof(float);

struct Photo {
  std::vector<float> photo, result, output;
  std::vector<unsigned char> mask;

  // Each float buffer holds three values past the image; the mask holds one byte per pixel.
  Photo() : photo(kPixels * 3 + 3), result(kPixels * 3 + 3), output(kPixels * 3 + 3), mask(kPixels) {
    // The fixed seed gives the same photo, result and mask on every run, so runs can be compared.
    std::mt19937 generator(1);
    std::uniform_real_distribution<float> value(0.0f, 1.0f);
    for (std::size_t i = 0; i < photo.size(); ++i) {
      photo[i] = value(generator);
      result[i] = value(generator);
    }
    // Keeping the low eight bits of each draw spreads the mask over 0 to 255.
    for (std::size_t i = 0; i < kPixels; ++i) mask[i] = static_cast<unsigned char>(generator() & 0xff);
  }

  // Points at the vector's storage without copying, so the vector must outlive the image.
  static image_template<float> view(std::vector<float>& values, int32_t width, int32_t height, int32_t channels) {
    image_template<float> image;
    image.width = width;
    image.height = height;
    image.numChannels = channels;
    image.data = values.data();
    return image;
  }
};

Photo& photo24() {
  // Built once on first use and shared by all four benchmarks, so the costly fill happens before
  // any timed loop.
  static Photo photo;
  return photo;
}

void BM_LinearBlend(benchmark::State& state) {
  Photo& p = photo24();
  const image_template<float> result = Photo::view(p.result, kWidth, kHeight, 3);
  const image_template<float> photo = Photo::view(p.photo, kWidth, kHeight, 3);
  image_template<float> output = Photo::view(p.output, kWidth, kHeight, 3);
  for (auto _ : state) {
    ElementThreadLinearBlendRun(result, photo, output, p.mask.data(), 0.8f);
    // These calls keep the compiler from treating the writes to output as unused and dropping
    // them.
    benchmark::DoNotOptimize(p.output.data());
    benchmark::ClobberMemory();
  }
  state.SetBytesProcessed(int64_t(state.iterations()) * int64_t(kImageBytes));
}
// Wall-clock time is measured because the blend runs on worker threads, and the two-second minimum
// steadies the figure.
BENCHMARK(BM_LinearBlend)->Unit(benchmark::kMillisecond)->UseRealTime()->MinTime(2.0);

// The same destination bytes, copied from the photo.
void BM_CopySameBytes(benchmark::State& state) {
  Photo& p = photo24();
  for (auto _ : state) {
    // Copies exactly kImageBytes, leaving the spare values past the image untouched.
    std::memcpy(p.output.data(), p.photo.data(), kImageBytes);
    benchmark::DoNotOptimize(p.output.data());
    benchmark::ClobberMemory();
  }
  state.SetBytesProcessed(int64_t(state.iterations()) * int64_t(kImageBytes));
}
BENCHMARK(BM_CopySameBytes)->Unit(benchmark::kMillisecond)->UseRealTime()->MinTime(2.0);

void BM_DisplayReduction(benchmark::State& state) {
  Photo& p = photo24();
  // The target is a 3000 x 2000 four-channel display. The reported bytes still count the full-size
  // source, kImageBytes.
  std::vector<float> display(3000 * 2000 * 4 + 4);
  image_template<float> displayImage = Photo::view(display, 3000, 2000, 4);
  for (auto _ : state) {
    // p.output holds whatever the blend or the copy left in it last, or zeros when neither has
    // run.
    ResizeImageForDisplay34(Photo::view(p.output, kWidth, kHeight, 3), displayImage);
    benchmark::DoNotOptimize(display.data());
  }
  state.SetBytesProcessed(int64_t(state.iterations()) * int64_t(kImageBytes));
}
BENCHMARK(BM_DisplayReduction)->Unit(benchmark::kMillisecond)->UseRealTime();

void BM_DifferenceView(benchmark::State& state) {
  Photo& p = photo24();
  std::vector<float> display(3000 * 2000 * 4);
  for (auto _ : state) {
    // Reads the full-size photo, result and mask and writes the 3000 x 2000 display.
    ElementThreadBrushBlendResizeRun(display.data(), 3000, 2000, p.photo.data(), kWidth, kHeight, p.result.data(),
                                     3, p.mask.data(), 1.0f);
    benchmark::DoNotOptimize(display.data());
  }
  state.SetBytesProcessed(int64_t(state.iterations()) * int64_t(kImageBytes));
}
BENCHMARK(BM_DifferenceView)->Unit(benchmark::kMillisecond)->UseRealTime();

}  // namespace

// Supplies main, which runs every registered benchmark.
BENCHMARK_MAIN();

// Throughput of box reduction and bilinear enlargement on a 24-megapixel,
// three-channel photo, beside a plain memcpy of the photo (the memory limit).
//
// Bytes per iteration = source bytes read + destination bytes written, each
// counted once; the memcpy counts its source and its destination the same way.
// Rates are per CPU second (every case is single-threaded), which keeps them
// comparable on a shared machine.
#include <benchmark/benchmark.h>

#include <cstring>
#include <random>
#include <vector>

#include "ailayers/utils_image.h"
#include "ailayers/utils_image_resize.h"

namespace {

constexpr int kPhotoWidth = 6000;
constexpr int kPhotoHeight = 4000;
constexpr int kChannels = 3;

std::size_t floatCount(int width, int height) { return static_cast<std::size_t>(width) * height * kChannels; }

// One random photo for all cases, built on first use.
const image_template<float>& photo() {
  static image_template<float> image = [] {
    image_template<float> made;
    if (!made.allocate(kPhotoWidth, kPhotoHeight, kChannels)) return made;
    std::mt19937 generator(7);
    std::uniform_real_distribution<float> value(0.0f, 1.0f);
    for (std::size_t i = 0; i < made.capacity(); ++i) made.data[i] = value(generator);
    return made;
  }();
  return image;
}

void setBytes(benchmark::State& state, std::size_t floatsRead, std::size_t floatsWritten) {
  state.SetBytesProcessed(static_cast<int64_t>(state.iterations()) *
                          static_cast<int64_t>((floatsRead + floatsWritten) * sizeof(float)));
}

void BM_Memcpy(benchmark::State& state) {
  const image_template<float>& source = photo();
  std::vector<float> copy(source.elementCount());
  for (auto _ : state) {
    std::memcpy(copy.data(), source.data, copy.size() * sizeof(float));
    benchmark::ClobberMemory();
  }
  setBytes(state, copy.size(), copy.size());
}

// imageDownscale as the tiled prediction calls it: it allocates its destination.
void BM_Downscale(benchmark::State& state) {
  const int factor = static_cast<int>(state.range(0));
  const image_template<float>& source = photo();
  image_template<float> reduced;
  for (auto _ : state) {
    imageDownscale(source, factor, reduced);
    benchmark::DoNotOptimize(reduced.data);
  }
  setBytes(state, floatCount(reduced.width * factor, reduced.height * factor), reduced.elementCount());
  reduced.release();
}

// The box filter alone, into a destination allocated once.
void BM_DownscaleIntegral(benchmark::State& state) {
  const int factor = static_cast<int>(state.range(0));
  const image_template<float>& source = photo();
  image_template<float> reduced;
  reduced.allocate(kPhotoWidth / factor, kPhotoHeight / factor, kChannels);
  for (auto _ : state) {
    imageDownscaleIntegral(source, reduced, factor);
    benchmark::ClobberMemory();
  }
  setBytes(state, floatCount(reduced.width * factor, reduced.height * factor), reduced.elementCount());
  reduced.release();
}

// Enlarges a photo of 1/factor the size up to the full 24 megapixels.
void BM_UpscaleBilinear(benchmark::State& state) {
  const int factor = static_cast<int>(state.range(0));
  const int width = kPhotoWidth / factor, height = kPhotoHeight / factor;
  const float* source = photo().data;  // its first width * height pixels
  std::vector<float> enlarged(floatCount(kPhotoWidth, kPhotoHeight));
  for (auto _ : state) {
    imageUpscaleBilinear(source, enlarged.data(), width, height, kPhotoWidth, kPhotoHeight, kChannels);
    benchmark::ClobberMemory();
  }
  setBytes(state, floatCount(width, height), enlarged.size());
}

}  // namespace

BENCHMARK(BM_Memcpy)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_Downscale)->Arg(2)->Arg(4)->Arg(8)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_DownscaleIntegral)->Arg(2)->Arg(4)->Arg(8)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_UpscaleBilinear)->Arg(2)->Arg(4)->Unit(benchmark::kMillisecond);

BENCHMARK_MAIN();

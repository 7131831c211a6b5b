// The editor's frame on the main thread with a 24-megapixel photo loaded:
// an idle frame (nothing changes: the goal is under 16 ms, 60 frames per
// second) and a frame that also replaces the result texture, as every frame
// of a strength-slider drag does (photo without a profile, and with an Adobe
// RGB profile, whose display copy is converted on upload).
//
// Needs an X display with OpenGL 3 (run under xvfb-run on a machine without
// one). Each iteration is one frame: events, the editor's LoadWindow, the
// uploads, rendering and the buffer swap; the loop's wait for the next
// display refresh is left out.
#include <benchmark/benchmark.h>

#include <cstdlib>
#include <fstream>
#include <iterator>
#include <random>
#include <string>
#include <vector>

#include "app/display_colour.h"
#include "app/editor_window.h"
#include "app/glfw_window_host.h"
#include "app/texture_pixels.h"
#include "engine/photo_creator.h"

namespace {

constexpr int32_t kWidth = 6000, kHeight = 4000;  // 24 megapixels
constexpr const char* kAdobeProfile = "/usr/share/color/icc/colord/AdobeRGB1998.icc";

// A smooth colourful photo (random pixels would not look like one to the
// texture filtering, but cost the same to upload).
std::vector<float> syntheticPhoto() {
  std::vector<float> pixels(std::size_t(kWidth) * kHeight * 3);
  for (int32_t y = 0; y < kHeight; ++y)
    for (int32_t x = 0; x < kWidth; ++x) {
      float* p = &pixels[(std::size_t(y) * kWidth + std::size_t(x)) * 3];
      p[0] = float(x) / kWidth;
      p[1] = float(y) / kHeight;
      p[2] = 0.5f + 0.4f * float((x / 200 + y / 200) % 2);
    }
  return pixels;
}

// The engine with the photo loaded and shown, without starting the network
// run: the editor stays idle.
struct LoadedEditor {
  GlfwWindowHost host;
  RazizIveduve engine{true};
  EditorWindow window{engine, host};
  bool ready = false;

  explicit LoadedEditor(bool adobeProfile, bool withPhoto = true) {
    engine.setWindowHost(host);
    if (std::getenv("DISPLAY") == nullptr || !window.open()) return;
    if (!withPhoto) {
      for (int i = 0; i < 10; ++i) window.frame();
      ready = true;
      return;
    }
    std::vector<float> photo = syntheticPhoto();
    engine.scaleFeature = false;  // no estimator network here
    if (!engine.LoadTexture(photo.data(), kWidth, kHeight, 3)) return;
    if (adobeProfile) {
      std::ifstream file(kAdobeProfile, std::ios::binary);
      const std::vector<unsigned char> icc((std::istreambuf_iterator<char>(file)), std::istreambuf_iterator<char>());
      engine.imageHandler.SaveICC(icc.data(), uint32_t(icc.size()));
    }
    engine.imagePath = "synthetic.tif";
    engine.LoadTextureFromBytes(engine.displayImage.data, engine.resultTexture, engine.displayWidth,
                                engine.displayHeight);
    engine.LoadTextureFromBytes(engine.displayImage.data, engine.originalTexture, engine.displayWidth,
                                engine.displayHeight);
    engine.progressShown = false;
    // A few frames to upload the textures and settle the layout.
    for (int i = 0; i < 10; ++i) window.frame();
    ready = true;
  }
};

void BM_IdleEditorFrame(benchmark::State& state) {
  LoadedEditor editor(false);
  if (!editor.ready) {
    state.SkipWithError("needs an X display with OpenGL 3 (try xvfb-run)");
    return;
  }
  for (auto _ : state) editor.window.frame();
  state.counters["display_pixels"] = double(editor.engine.displayWidth) * editor.engine.displayHeight;
}
BENCHMARK(BM_IdleEditorFrame)->Unit(benchmark::kMillisecond)->UseRealTime()->MinTime(3.0);

// The same frame on the start screen, without a photo: what the window and
// the interface cost by themselves.
void BM_EmptyEditorFrame(benchmark::State& state) {
  LoadedEditor editor(false, false);
  if (!editor.ready) {
    state.SkipWithError("needs an X display with OpenGL 3 (try xvfb-run)");
    return;
  }
  for (auto _ : state) editor.window.frame();
}
BENCHMARK(BM_EmptyEditorFrame)->Unit(benchmark::kMillisecond)->UseRealTime()->MinTime(3.0);

void BM_FrameReplacingTheResultTexture(benchmark::State& state) {
  LoadedEditor editor(state.range(0) != 0);
  if (!editor.ready) {
    state.SkipWithError("needs an X display with OpenGL 3 (try xvfb-run)");
    return;
  }
  for (auto _ : state) {
    editor.engine.LoadTextureFromBytesLocal(editor.engine.displayImage.data, editor.engine.resultTexture,
                                            editor.engine.displayWidth, editor.engine.displayHeight);
    editor.window.frame();
  }
  state.SetLabel(state.range(0) != 0 ? "Adobe RGB photo" : "photo without profile");
}
BENCHMARK(BM_FrameReplacingTheResultTexture)->Arg(0)->Arg(1)->Unit(benchmark::kMillisecond)->UseRealTime();

// A frame in which the eraser dabs once where the pointer moved: the
// stroke's recomposite and its pixels sent to the result texture. The
// network's result is a copy of the photo (the blends cost the same
// whatever the values).
void BM_FrameWithABrushDab(benchmark::State& state) {
  LoadedEditor editor(false);
  if (!editor.ready) {
    state.SkipWithError("needs an X display with OpenGL 3 (try xvfb-run)");
    return;
  }
  RazizIveduve& engine = editor.engine;
  const image_template<float>& photo = engine.imageHandler.mainImage;
  std::vector<float> result(photo.data, photo.data + photo.elementCount());
  engine.netOutput = result.data();
  engine.netOutputValid = true;
  engine.brushMode = 2;
  engine.brushSize = int32_t(state.range(0));
  engine.UpdateImage(true, nullptr, false);
  for (int i = 0; i < 3; ++i) editor.window.frame();
  int32_t x = 1000;
  for (auto _ : state) {
    engine.UpdateBrush(x, kHeight / 2, false);
    editor.window.frame();
    x = x < kWidth - 1000 ? x + 3 : 1000;
  }
  engine.netOutput = nullptr;
  state.SetLabel("radius " + std::to_string(state.range(0)));
}
BENCHMARK(BM_FrameWithABrushDab)->Arg(10)->Arg(100)->Unit(benchmark::kMillisecond)->UseRealTime()->MinTime(3.0);

// The two pixel passes of a refresh on their own, for a display copy of six
// million pixels: floats to bytes, and the Adobe RGB -> sRGB conversion.
void BM_DisplayCopyToBytes(benchmark::State& state) {
  const std::size_t pixels = 3000 * 2000;
  std::vector<float> rgba(pixels * 4);
  std::mt19937 random(1);
  std::uniform_real_distribution<float> unit(0.0f, 1.0f);
  for (float& value : rgba) value = unit(random);
  for (auto _ : state) benchmark::DoNotOptimize(convertToRgba8(rgba.data(), pixels));
  state.SetItemsProcessed(int64_t(state.iterations()) * int64_t(pixels));
}
BENCHMARK(BM_DisplayCopyToBytes)->Unit(benchmark::kMillisecond)->UseRealTime();

void BM_DisplayCopyAdobeToSrgb(benchmark::State& state) {
  std::ifstream file(kAdobeProfile, std::ios::binary);
  const std::vector<unsigned char> icc((std::istreambuf_iterator<char>(file)), std::istreambuf_iterator<char>());
  DisplayColour colour;
  colour.followPhotoProfile(icc.data(), icc.size());
  if (!colour.converts()) {
    state.SkipWithError("AdobeRGB1998.icc not installed (colord-data)");
    return;
  }
  const std::size_t pixels = 3000 * 2000;
  std::vector<uint8_t> rgba(pixels * 4);
  std::mt19937 random(1);
  for (uint8_t& value : rgba) value = uint8_t(random());
  for (auto _ : state) colour.convert(rgba.data(), pixels);
  state.SetItemsProcessed(int64_t(state.iterations()) * int64_t(pixels));
}
BENCHMARK(BM_DisplayCopyAdobeToSrgb)->Unit(benchmark::kMillisecond)->UseRealTime();

}  // namespace

BENCHMARK_MAIN();

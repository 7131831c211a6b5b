// The mask in the editor: the tool column (keys, icons, Ctrl-fill and
// clear, invert, brush size, the batch list's single icon), painting with
// both buttons through the image view, the recomposite after each change
// (only the stroke's pixels, with the values a whole recomposite gives),
// painting while the processing thread runs, and " Save " through the
// editor's frames.
//
// The engine runs over fake networks (the skin network inverts the photo);
// frames are Dear ImGui frames without a display.
#include <gtest/gtest.h>
#include <imgui.h>
#include <imgui_internal.h>

#include <algorithm>
#include <atomic>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <future>
#include <iterator>
#include <map>
#include <optional>
#include <vector>

#include "engine/derived_output_name.h"
#include "engine/photo_creator.h"
#include "tests/support/engine_fixture.h"
#include "tests/support/headless_imgui.h"
#include "tests/support/photo_fixtures.h"
#include "ui/keys.h"
#include "ui/notifications.h"

using namespace photo_fixtures;

namespace {

constexpr int kWidth = 1280, kHeight = 800;
constexpr float kOverImageX = 640, kOverImageY = 400;

// Stand-in icons: the draw data tells where each was drawn.
const TextureHandle kZoomIcon = reinterpret_cast<TextureHandle>(uintptr_t(0x2001));
const TextureHandle kBrushIcon = reinterpret_cast<TextureHandle>(uintptr_t(0x2002));
const TextureHandle kEraserIcon = reinterpret_cast<TextureHandle>(uintptr_t(0x2003));
const TextureHandle kSwapIcon = reinterpret_cast<TextureHandle>(uintptr_t(0x2004));

// The product's engine with its window recomposites counted.
class ProbeEngine : public RazizIveduve {
 public:
  using RazizIveduve::RazizIveduve;
  void UpdateImage(bool display, ProgressCallback callback, bool force) override {
    if (!force) ++recomposites;  // the processing thread forces; the window does not
    RazizIveduve::UpdateImage(display, callback, force);
  }
  bool recompositeWaiting() const { return recompositePending; }
  uint8_t saveFrameCounter() const { return frameCounter; }
  std::atomic<int> recomposites{0};
};

// A window that updates parts of textures: it keeps what each texture
// shows, as made and then changed region by region.
class RegionHost : public RecordingWindowHost {
 public:
  bool updateTextureRegion(TextureHandle texture, const float* rgbaPixels, int32_t width, int32_t, int32_t x,
                           int32_t y, int32_t regionWidth, int32_t regionHeight) override {
    ++regionUpdates;
    if (shown.count(texture) == 0)
      for (const Texture& made : created())
        if (made.handle == texture) shown[texture] = made.pixels;
    std::vector<float>& pixels = shown[texture];
    for (int32_t row = y; row < y + regionHeight; ++row) {
      const std::size_t first = (std::size_t(row) * std::size_t(width) + std::size_t(x)) * 4;
      std::copy(rgbaPixels + first, rgbaPixels + first + std::size_t(regionWidth) * 4, pixels.begin() + first);
    }
    return true;
  }
  std::map<TextureHandle, std::vector<float>> shown;
  int regionUpdates = 0;
};

// Where the last frame drew `texture` (its vertices' bounding box centre).
std::optional<ImVec2> drawnAt(ImTextureID texture) {
  const ImDrawData* data = ImGui::GetDrawData();
  if (data == nullptr) return std::nullopt;
  ImVec2 low(1e9f, 1e9f), high(-1e9f, -1e9f);
  for (int l = 0; l < data->CmdListsCount; ++l) {
    const ImDrawList* list = data->CmdLists[l];
    for (const ImDrawCmd& command : list->CmdBuffer) {
      if (command.TextureId != texture) continue;
      for (unsigned i = 0; i < command.ElemCount; ++i) {
        const ImVec2 p = list->VtxBuffer[list->IdxBuffer[int(command.IdxOffset + i)]].pos;
        low = ImVec2(std::min(low.x, p.x), std::min(low.y, p.y));
        high = ImVec2(std::max(high.x, p.x), std::max(high.y, p.y));
      }
    }
  }
  if (low.x > high.x) return std::nullopt;
  return ImVec2((low.x + high.x) / 2, (low.y + high.y) / 2);
}

bool allBytesAre(const PhotoEngine& engine, unsigned char value) {
  const std::size_t count = std::size_t(engine.imageHandler.mainImage.width) * engine.imageHandler.mainImage.height;
  return std::all_of(engine.mask.get(), engine.mask.get() + count, [value](unsigned char b) { return b == value; });
}

std::vector<char> fileBytes(const std::string& path) {
  std::ifstream file(path, std::ios::binary);
  return std::vector<char>((std::istreambuf_iterator<char>(file)), std::istreambuf_iterator<char>());
}

class MaskTools : public ::testing::Test {
 protected:
  void SetUp() override {
    ImGui::notifications.clear();
    useEngineSandbox();
    engine.setWindowHost(host);
    startEngine(engine);
    skin = NamedFakeBackEnds::get("SkinRedness");
    ASSERT_NE(skin, nullptr);
    skin->network = FakeModelLogic::inverse;
    engine.zoomIcon = kZoomIcon;
    engine.brushIcon = kBrushIcon;
    engine.eraserIcon = kEraserIcon;
    engine.swapIcon = kSwapIcon;
  }
  void TearDown() override {
    engine.StopNetProcessing();
    ImGui::notifications.clear();
  }

  // A processed random photo in the editor, its run finished.
  void loadPhoto(int32_t width = 600, int32_t height = 400) {
    engine.ClearImageData();
    const std::vector<float> photo = randomValues(width, height, 3, 5);
    ASSERT_TRUE(engine.LoadTexture(const_cast<float*>(photo.data()), width, height, 3));
    engine.PrepareImage();
    engine.StopNetProcessing();
    ASSERT_TRUE(engine.netOutputValid);
    frame();
    engine.recomposites = 0;
  }

  void frame() {
    ui.frame([&] { engine.LoadWindow(kWidth, kHeight); });
  }
  // Clicks an icon of the tool column where the current frame draws it.
  void clickIcon(TextureHandle icon) {
    frame();
    const std::optional<ImVec2> at = drawnAt(icon);
    ASSERT_TRUE(at.has_value());
    ui.click(at->x, at->y, [&] { engine.LoadWindow(kWidth, kHeight); });
  }
  // One frame with `key` held, then one with it released.
  void tapKey(int key) {
    ui.setKey(key, true);
    frame();
    ui.setKey(key, false);
    frame();
  }

  unsigned char maskAt(int32_t x, int32_t y) const {
    return engine.mask[std::size_t(y) * std::size_t(engine.imageHandler.mainImage.width) + std::size_t(x)];
  }
  std::pair<int32_t, int32_t> pixelUnderPointer() {
    return photoPixelAt(engine, ui.io().MousePos.x, ui.io().MousePos.y);
  }

  NamedFakeBackEnds fakes;
  RegionHost host;
  ProbeEngine engine{true};
  RefusingModelLogic* skin = nullptr;
  HeadlessImGui ui{float(kWidth), float(kHeight)};
};

//-----------------------------------------------------------------------------
// Tool column
//-----------------------------------------------------------------------------

TEST_F(MaskTools, KeysChooseTheToolAndRecompositeOnlyOnAChange) {
  loadPhoto();
  const struct {
    int key;
    int32_t tool;
  } steps[] = {{keys::kB, 1}, {keys::kE, 2}, {keys::kZ, 0}};
  for (const auto& step : steps) {
    const int before = engine.recomposites;
    ui.setKey(step.key, true);
    frame();
    frame();  // held: the same choice again
    ui.setKey(step.key, false);
    frame();
    EXPECT_EQ(engine.brushMode, step.tool);
    EXPECT_EQ(engine.recomposites - before, 1) << "key for tool " << step.tool;
  }
}

TEST_F(MaskTools, CtrlClickFillsAndClearsInvertRestores) {
  loadPhoto();
  frame();
  const auto brush = drawnAt(kBrushIcon), eraser = drawnAt(kEraserIcon), swap = drawnAt(kSwapIcon);
  ASSERT_TRUE(brush && eraser && swap);
  EXPECT_LT(brush->y, eraser->y);
  EXPECT_LT(eraser->y, swap->y);
  EXPECT_LT(swap->x, engine.viewOriginX);  // left of the image view

  ui.setCtrl(true);
  clickIcon(kEraserIcon);
  EXPECT_EQ(engine.brushMode, 2);
  EXPECT_TRUE(allBytesAre(engine, 0));
  clickIcon(kBrushIcon);
  EXPECT_EQ(engine.brushMode, 1);
  EXPECT_TRUE(allBytesAre(engine, 255));
  clickIcon(kEraserIcon);
  ui.setCtrl(false);
  const int before = engine.recomposites;
  clickIcon(kSwapIcon);  // below the size slider now
  EXPECT_TRUE(allBytesAre(engine, 255));
  EXPECT_EQ(engine.recomposites - before, 1);

  // Ctrl with the key held does the same as Ctrl with a click.
  ui.setCtrl(true);
  tapKey(keys::kE);
  EXPECT_TRUE(allBytesAre(engine, 0));
  tapKey(keys::kB);
  EXPECT_TRUE(allBytesAre(engine, 255));
  ui.setCtrl(false);

  // A plain click only chooses the tool.
  engine.mask[0] = 17;
  clickIcon(kEraserIcon);
  EXPECT_EQ(engine.brushMode, 2);
  EXPECT_EQ(engine.mask[0], 17);
}

TEST_F(MaskTools, BracketKeysStepTheBrushSizeWithinItsRange) {
  loadPhoto();
  engine.brushMode = 1;
  const struct {
    int32_t start;
    bool grow, shrink;
    std::vector<int32_t> sizes;  // after each of three frames
  } cases[] = {
      {99, true, false, {100, 100, 100}}, {1, false, true, {1, 1, 1}},   {10, true, false, {11, 12, 13}},
      {10, false, true, {9, 8, 7}},       {10, true, true, {11, 12, 13}},  // "]" wins
      {0, true, false, {1, 2, 3}},
  };
  for (const auto& c : cases) {
    engine.brushSize = c.start;
    ui.setKey(keys::kRightBracket, c.grow);
    ui.setKey(keys::kLeftBracket, c.shrink);
    std::vector<int32_t> sizes;
    for (int i = 0; i < 3; ++i) {
      frame();
      sizes.push_back(engine.brushSize);
    }
    EXPECT_EQ(sizes, c.sizes) << "from " << c.start;
  }
  ui.setKey(keys::kRightBracket, false);
  ui.setKey(keys::kLeftBracket, false);

  // The pan tool has no size: the keys do nothing.
  engine.brushMode = 0;
  engine.brushSize = 10;
  ui.setKey(keys::kRightBracket, true);
  frame();
  ui.setKey(keys::kRightBracket, false);
  EXPECT_EQ(engine.brushSize, 10);
}

TEST_F(MaskTools, WithABatchListOnlyPanAndZoomIsOffered) {
  loadPhoto();
  frame();
  EXPECT_TRUE(drawnAt(kZoomIcon) && drawnAt(kBrushIcon) && drawnAt(kEraserIcon) && drawnAt(kSwapIcon));

  {
    std::lock_guard<std::mutex> lock(engine.batchMutex);
    BatchImage entry;
    entry.path = "/nowhere/second.png";
    entry.displayName = "second.png";
    engine.batchImages.push_back(entry);
  }
  engine.batchState = 2;
  frame();
  ASSERT_EQ(engine.batchState, 2);
  EXPECT_TRUE(drawnAt(kZoomIcon).has_value());
  EXPECT_FALSE(drawnAt(kBrushIcon) || drawnAt(kEraserIcon) || drawnAt(kSwapIcon));
  ui.setCtrl(true);
  tapKey(keys::kE);
  ui.setCtrl(false);
  EXPECT_EQ(engine.brushMode, 0);
  EXPECT_TRUE(allBytesAre(engine, 255));
}

//-----------------------------------------------------------------------------
// Painting
//-----------------------------------------------------------------------------

TEST_F(MaskTools, ButtonsPaintAndEraseThroughTheImageView) {
  loadPhoto();
  ui.movePointer(kOverImageX, kOverImageY);
  frame();
  const auto [x, y] = pixelUnderPointer();

  const struct {
    int32_t tool;
    int button;
    unsigned char start, expected;
  } cases[] = {{1, 0, 0, 255}, {1, 1, 255, 0}, {2, 0, 255, 0}, {2, 1, 0, 255}, {0, 1, 255, 0}};
  for (const auto& c : cases) {
    engine.brushMode = c.tool;
    // A dab off to the side first, so that this mode's last point is not
    // the pixel under the pointer.
    ui.setButton(c.button, true);
    engine.UpdateBrush(5, 5, false);
    ui.setButton(c.button, false);
    std::memset(engine.mask.get(), c.start, std::size_t(600) * 400);
    const int before = engine.recomposites;
    ui.setButton(c.button, true);
    frame();
    ui.setButton(c.button, false);
    frame();
    EXPECT_EQ(maskAt(x, y), c.expected) << "tool " << c.tool << " button " << c.button;
    EXPECT_EQ(engine.recomposites - before, 1);
  }
}

TEST_F(MaskTools, ARepeatedClickPaintsOnceAndAMovedOneAgain) {
  loadPhoto();
  engine.brushMode = 2;
  engine.brushSize = 10;
  engine.UpdateBrush(100, 100, false);
  EXPECT_EQ(maskAt(100 + 6, 100), 255 - 204);
  const int before = engine.recomposites;
  engine.UpdateBrush(100, 100, false);
  EXPECT_EQ(maskAt(100 + 6, 100), 255 - 204);
  EXPECT_EQ(engine.recomposites, before);
  engine.UpdateBrush(101, 100, false);
  EXPECT_EQ(maskAt(100 + 6, 100), 0);
  EXPECT_EQ(engine.recomposites, before + 1);
}

TEST_F(MaskTools, AButtonPressedMidStrokeStartsWithADabNotALine) {
  loadPhoto();
  engine.brushMode = 1;
  std::memset(engine.mask.get(), 128, std::size_t(600) * 400);
  engine.UpdateBrush(300, 200, false);  // adding stroke
  engine.UpdateBrush(310, 200, true);
  // The right button joins in: removing, continuing, but never painted by
  // this mode before. Nothing is drawn from (-1, -1) to here.
  ui.setButton(1, true);
  engine.UpdateBrush(320, 200, true);
  ui.setButton(1, false);
  EXPECT_EQ(maskAt(320, 200), 0);
  EXPECT_EQ(maskAt(150, 100), 128);
  EXPECT_EQ(maskAt(2, 2), 128);
}

TEST_F(MaskTools, StrokeRecompositeEqualsAWholeRecomposite) {
  const struct {
    int32_t width, height;  // 3300 wide: the display copy is reduced
    int32_t tool;
    bool rightButton;
    const char* view;
  } cases[] = {{600, 400, 0, true, "blend"},
               {600, 400, 1, true, "difference"},
               {3300, 500, 0, true, "reduced blend"},
               {3300, 500, 2, false, "reduced difference"}};
  for (const auto& c : cases) {
    SCOPED_TRACE(c.view);
    loadPhoto(c.width, c.height);
    *engine.blendStrength = 1.4f;
    engine.brushMode = c.tool;
    engine.UpdateImage(true, nullptr, false);
    // A display pixel far from every stroke: a stroke's recomposite must
    // leave it alone.
    float* display = engine.displayImage.data;
    const float sentinel = -7.0f;
    display[0] = sentinel;

    const std::size_t texturesMade = host.created().size();
    const int regionUpdates = host.regionUpdates;
    ui.setButton(1, c.rightButton);
    engine.brushSize = 25;
    engine.UpdateBrush(c.width / 2, c.height / 2, false);
    engine.UpdateBrush(c.width / 2 + 60, c.height / 2 + 17, true);
    engine.UpdateBrush(c.width / 2 + 90, c.height / 2 - 40, true);
    engine.brushSize = 3;
    engine.UpdateBrush(c.width - 2, c.height - 2, false);  // at the corner
    engine.UpdateBrush(c.width + 40, c.height - 1, true);   // off the photo
    ui.setButton(1, false);
    EXPECT_EQ(display[0], sentinel);

    const std::size_t count = engine.displayImage.elementCount();
    const std::vector<float> strokes(display, display + count);
    // Only the strokes' pixels went to the window, into the texture it has.
    EXPECT_EQ(host.created().size(), texturesMade);
    EXPECT_EQ(host.regionUpdates - regionUpdates, 5);
    std::vector<float> onScreen = host.shown[engine.resultTexture.load()];
    ASSERT_EQ(onScreen.size(), count);
    onScreen[0] = sentinel;
    EXPECT_EQ(std::memcmp(strokes.data(), onScreen.data(), count * sizeof(float)), 0);

    engine.UpdateImage(true, nullptr, false);
    EXPECT_NE(display[0], sentinel);
    display[0] = sentinel;
    EXPECT_EQ(std::memcmp(strokes.data(), display, count * sizeof(float)), 0);
  }
}

TEST_F(MaskTools, PaintingWhileProcessingRunsIsShownOnceTheRunEnds) {
  std::promise<void> release;
  std::shared_future<void> released = release.get_future().share();
  skin->network = [released](const float* input, int32_t width, int32_t height, int32_t channels,
                             std::vector<float>& output, int32_t& outChannels) {
    released.wait();
    output.assign(input, input + std::size_t(width) * height * channels);
    outChannels = channels;
  };
  const std::vector<float> photo = randomValues(600, 400, 3, 9);
  ASSERT_TRUE(engine.LoadTexture(const_cast<float*>(photo.data()), 600, 400, 3));
  engine.PrepareImage();
  ASSERT_GT(engine.processingCount, 0);

  engine.brushMode = 2;
  engine.UpdateBrush(300, 200, false);
  EXPECT_EQ(maskAt(300, 200), 0);
  EXPECT_TRUE(engine.recompositeWaiting());
  EXPECT_EQ(engine.recomposites, 0);

  release.set_value();
  engine.StopNetProcessing();
  frame();
  EXPECT_FALSE(engine.recompositeWaiting());
  EXPECT_EQ(engine.recomposites, 1);
}

TEST_F(MaskTools, StrokesDuringTheRunsBlendAreSeenWholeAndShownAfterwards) {
  // The run's blend and the strokes meet in time; under ThreadSanitizer
  // this shows the mask is never read and written unordered.
  const std::vector<float> photo = randomValues(900, 700, 3, 13);
  ASSERT_TRUE(engine.LoadTexture(const_cast<float*>(photo.data()), 900, 700, 3));
  engine.brushMode = 2;
  engine.PrepareImage();
  for (int i = 0; i < 40; ++i) engine.UpdateBrush(100 + 15 * i, 350, i > 0);
  engine.StopNetProcessing();
  frame();  // the change waiting for the run's end is shown now
  EXPECT_FALSE(engine.recompositeWaiting());

  const std::size_t count = engine.displayImage.elementCount();
  const std::vector<float> shown(engine.displayImage.data, engine.displayImage.data + count);
  engine.UpdateImage(true, nullptr, false);
  EXPECT_EQ(std::memcmp(shown.data(), engine.displayImage.data, count * sizeof(float)), 0);
  EXPECT_EQ(maskAt(400, 350), 0);
}

//-----------------------------------------------------------------------------
// Saving from the editor
//-----------------------------------------------------------------------------

TEST_F(MaskTools, SaveBesidePhotoStepsFrameByFrameAndKeepsTheErasedAreaAsThePhoto) {
  TemporaryFolder folder;
  const Rgb8 photo = blockPattern(96, 64, 8);
  const std::string photoPath = folder.path("portrait.png");
  ASSERT_TRUE(writeRgb8(photoPath, photo));
  const std::vector<char> photoBytes = fileBytes(photoPath);
  ASSERT_TRUE(engine.LoadMainTextureFromFile(photoPath));
  engine.PrepareImage();
  engine.StopNetProcessing();
  frame();

  engine.brushMode = 2;
  engine.brushSize = 12;
  engine.UpdateBrush(20, 30, false);
  engine.UpdateBrush(60, 30, true);
  const std::string expected = derivedOutputName(photoPath);
  EXPECT_EQ(std::filesystem::path(expected).filename(), "portrait_evenia.png");

  for (int i = 0; i < 3; ++i) frame();  // the counter leaves 0
  const int counterAtStart = engine.saveFrameCounter();
  ASSERT_GT(counterAtStart, 0);
  ASSERT_TRUE(engine.SaveBesidePhoto());
  EXPECT_FALSE(engine.SaveBesidePhoto()) << "a second save while one is under way";
  std::vector<int32_t> stepsSeen;
  int waited = 0;
  while (engine.savePending && waited < 300) {
    const bool stepFrame = engine.saveFrameCounter() % 60 == 0;
    frame();
    if (stepFrame)
      stepsSeen.push_back(engine.saveStep);
    else
      ++waited;
  }
  EXPECT_EQ(waited, 60 - counterAtStart);  // the first step waits for the counter's 60
  // Steps 0..3 leave 1..4 to do; the fifth frame writes and ends the save.
  EXPECT_EQ(stepsSeen, (std::vector<int32_t>{1, 2, 3, 4, -1}));
  ASSERT_TRUE(engine.saveWritten) << engine.saveMessage;
  EXPECT_EQ(engine.saveMessage, "Image saved: " + expected);

  EXPECT_EQ(fileBytes(photoPath), photoBytes) << "the photo is never written";
  const Rgb8 saved = readStoredRgb8(expected);
  ASSERT_EQ(saved.width, 96);
  int erased = 0, retouched = 0;
  for (int y = 0; y < 64; ++y)
    for (int x = 0; x < 96; ++x) {
      const unsigned char m = maskAt(x, y);
      for (int c = 0; c < 3; ++c) {
        if (m == 0) {
          EXPECT_EQ(saved.at(x, y)[c], photo.at(x, y)[c]) << x << "," << y;
        } else if (m == 255) {
          EXPECT_NEAR(saved.at(x, y)[c], 255 - photo.at(x, y)[c], 1) << x << "," << y;
        }
      }
      erased += m == 0;
      retouched += m == 255;
    }
  EXPECT_GT(erased, 40 * 8);
  EXPECT_GT(retouched, 96 * 30);

  // A second " Save " never replaces the first file.
  ASSERT_TRUE(engine.SaveBesidePhoto());
  EXPECT_EQ(std::filesystem::path(engine.savePath).filename(), "portrait_evenia_2.png");
  for (int i = 0; i < 200 && engine.savePending; ++i) frame();
  EXPECT_TRUE(engine.saveWritten);
  EXPECT_EQ(fileBytes(photoPath), photoBytes);
}

TEST_F(MaskTools, SaveButtonsNeedAPhoto) {
  EXPECT_FALSE(engine.SaveBesidePhoto());
  EXPECT_FALSE(engine.SaveAs());
  EXPECT_FALSE(engine.savePending);
}

}  // namespace

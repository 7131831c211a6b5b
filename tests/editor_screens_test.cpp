// The editor's frame without a window: the start screen, the pending error,
// "Original" and "Preview", the blend slider's recomposites, zoom limits and
// zoom toward the pointer, panning, cursors and brush calls by tool and
// button, " Cancel ", "  About  " and the deferred save's frame counter.
//
// The engine runs over fake networks (the skin network inverts the photo);
// frames are Dear ImGui frames without a display, driven with the pointer,
// buttons and keys a user would use.
#include <gtest/gtest.h>
#include <imgui.h>
#include <imgui_internal.h>

#include <atomic>
#include <cmath>
#include <cstdlib>
#include <functional>
#include <optional>
#include <string>
#include <vector>

#include "engine/image_view.h"
#include "engine/photo_creator.h"
#include "tests/support/engine_fixture.h"
#include "tests/support/headless_imgui.h"
#include "ui/keys.h"
#include "ui/notifications.h"

namespace {

constexpr int kWidth = 1280, kHeight = 800;
constexpr int32_t kPhotoWidth = 600, kPhotoHeight = 400;
// Over the image view whatever the zoom.
constexpr float kOverImageX = 640, kOverImageY = 400;

class CursorHost : public RecordingWindowHost {
 public:
  void setCursor(int32_t kind, float size) override {
    cursorKind = kind;
    cursorSize = size;
  }
  int32_t cursorKind = -1;
  float cursorSize = 0.0f;
};

// The product's engine with the brush, the save step and the recomposites
// recorded (the brush and the save are other parts of the editor).
class ProbeEngine : public RazizIveduve {
 public:
  using RazizIveduve::RazizIveduve;
  struct BrushCall {
    int32_t x, y;
    bool continuing;
  };
  void UpdateBrush(int32_t x, int32_t y, bool continuing) override { brushCalls.push_back({x, y, continuing}); }
  void UpdateSave(bool) override { ++saveSteps; }
  void UpdateImage(bool display, ProgressCallback callback, bool force) override {
    if (!force) ++recomposites;  // the processing thread forces; the window does not
    RazizIveduve::UpdateImage(display, callback, force);
  }
  float scrollX() const { return viewScrollX; }
  float scrollY() const { return viewScrollY; }
  std::vector<BrushCall> brushCalls;
  int saveSteps = 0;
  std::atomic<int> recomposites{0};
};

class EditorScreens : public ::testing::Test {
 protected:
  void SetUp() override {
    ImGui::notifications.clear();
    useEngineSandbox();
    engine.setWindowHost(host);
    startEngine(engine);
    RefusingModelLogic* skin = NamedFakeBackEnds::get("SkinRedness");
    ASSERT_NE(skin, nullptr);
    skin->network = FakeModelLogic::inverse;
  }
  void TearDown() override {
    engine.StopNetProcessing();
    ImGui::notifications.clear();
  }

  // A processed photo in the editor, its run finished.
  void loadPhoto() {
    const std::vector<float> photo = randomValues(kPhotoWidth, kPhotoHeight, 3, 3);
    ASSERT_TRUE(engine.LoadTexture(const_cast<float*>(photo.data()), kPhotoWidth, kPhotoHeight, 3));
    engine.PrepareImage();
    engine.StopNetProcessing();
    ASSERT_TRUE(engine.netOutputValid);
    engine.recomposites = 0;
    frame();
  }

  void frame(float seconds = 1.0f / 60.0f) {
    ui.frame([&] { goesOn = engine.LoadWindow(kWidth, kHeight); }, seconds);
  }
  std::function<void()> body() {
    return [&] { goesOn = engine.LoadWindow(kWidth, kHeight); };
  }
  // Centre of a control of the editor's window, searched in a rectangle.
  std::optional<ImVec2> find(const std::string& label, ImVec2 topLeft, ImVec2 bottomRight, float step = 4.0f) {
    return ui.findItem("##", label, body(), topLeft, bottomRight, step);
  }
  void click(ImVec2 at, int button = 0) { ui.click(at.x, at.y, body(), button); }

  // Lets the zoom animation finish and the last scroll take effect.
  void settleZoom() {
    for (int i = 0; i < 200 && engine.zoom != engine.zoomTarget; ++i) frame();
    frame();
    frame();
  }
  // Photo pixel under the pointer.
  std::pair<int32_t, int32_t> pixelUnderPointer() {
    return photoPixelAt(engine, ui.io().MousePos.x, ui.io().MousePos.y);
  }

  NamedFakeBackEnds fakes;
  CursorHost host;
  ProbeEngine engine{true};
  HeadlessImGui ui{float(kWidth), float(kHeight)};
  bool goesOn = false;
};

//-----------------------------------------------------------------------------
// Start screen, frame loop, pending error
//-----------------------------------------------------------------------------

TEST_F(EditorScreens, StartScreenOffersSelectImageInTheMiddle) {
  frame();
  EXPECT_TRUE(goesOn);
  const auto select = find("  Select Image  ", ImVec2(560, 395), ImVec2(720, 430));
  ASSERT_TRUE(select.has_value());
  EXPECT_GT(select->x, (kWidth - 135) / 2);
  EXPECT_GT(select->y, kHeight / 2);
  EXPECT_TRUE(find("  About  ", ImVec2(0, 0), ImVec2(100, 40)).has_value());

  // Without a display the dialog cannot open: nothing is chosen, nothing
  // is reported, the start screen stays.
  unsetenv("DISPLAY");
  unsetenv("WAYLAND_DISPLAY");
  click(*select);
  EXPECT_FALSE(engine.hasPhoto());
  EXPECT_TRUE(ImGui::notifications.empty());
}

TEST_F(EditorScreens, StartScreenWithABatchListOffersItsRun) {
  struct Case {
    int32_t batchState;
    const char* accent;  // null: none
    bool selectImage;
  };
  const Case cases[] = {{2, " Start Processing ", false}, {4, " Resume Batching ", false}, {6, nullptr, false}};
  // The strip ends batch mode when the list is empty.
  engine.AddImageToListFiles("/nowhere/listed.png");
  for (const Case& c : cases) {
    SCOPED_TRACE(c.batchState);
    engine.batchState = c.batchState;
    frame();
    if (c.accent != nullptr) {
      EXPECT_TRUE(find(c.accent, ImVec2(380, 245), ImVec2(900, 275), 6).has_value());
    }
    EXPECT_EQ(find("  Select Image  ", ImVec2(500, 395), ImVec2(720, 430), 6).has_value(), c.selectImage);
    // The batch row above the strip.
    EXPECT_TRUE(find(" Clear List ", ImVec2(kWidth - 240, kHeight - 340), ImVec2(kWidth - 20, kHeight - 310), 6)
                    .has_value());
  }
}

TEST_F(EditorScreens, NonZeroExitCodeEndsTheEditor) {
  frame();
  EXPECT_TRUE(goesOn);
  engine.progressShown = true;
  engine.exitCode = 3;
  frame();
  EXPECT_FALSE(goesOn);
  EXPECT_FALSE(engine.progressShown);
}

TEST_F(EditorScreens, PendingErrorBecomesOneLastingNotificationButNotDuringABatchRun) {
  engine.batchState = 3;
  engine.pendingError.setCaption("Pelarin Evenia Error");
  engine.pendingError.post("Failed to process image: 50% broken");
  frame();
  EXPECT_TRUE(ImGui::notifications.empty());
  EXPECT_TRUE(engine.pendingError.isPending());

  engine.batchState = 4;  // the run paused
  frame();
  ASSERT_EQ(ImGui::notifications.size(), 1u);
  EXPECT_EQ(ImGui::notifications[0].content, "Failed to process image: 50% broken");
  EXPECT_EQ(ImGui::notifications[0].title, "Pelarin Evenia Error");
  EXPECT_EQ(ImGui::notifications[0].dismissTime, 36000000);
  EXPECT_FALSE(engine.pendingError.isPending());
  EXPECT_EQ(engine.pendingError.caption(), "");
  EXPECT_TRUE(HeadlessImGui::windowDrawn("##TOAST0"));

  frame();
  EXPECT_EQ(ImGui::notifications.size(), 1u);  // shown once
}

TEST_F(EditorScreens, DeferredSaveStepsFromTheNextMultipleOfSixtyFramesOn) {
  // A fresh counter stands at 0: the first pending frame steps at once.
  engine.savePending = true;
  for (int i = 0; i < 3; ++i) frame();
  EXPECT_EQ(engine.saveSteps, 3);

  // Three idle frames move the counter to 3; the save then waits 57 frames.
  ProbeEngine other{true};
  other.setWindowHost(host);
  const auto otherFrame = [&] { ui.frame([&] { other.LoadWindow(kWidth, kHeight); }); };
  for (int i = 0; i < 3; ++i) otherFrame();
  other.savePending = true;
  for (int i = 0; i < 57; ++i) otherFrame();
  EXPECT_EQ(other.saveSteps, 0);
  for (int i = 0; i < 4; ++i) otherFrame();
  EXPECT_EQ(other.saveSteps, 4);
  other.savePending = false;
  otherFrame();
  EXPECT_EQ(other.saveSteps, 4);
}

//-----------------------------------------------------------------------------
// Header: Original, Preview, blend slider
//-----------------------------------------------------------------------------

TEST_F(EditorScreens, SpaceShowsTheOriginalOnlyWhileHeld) {
  loadPhoto();
  const TextureHandle result = engine.resultTexture.load(), original = engine.originalTexture.load();
  ASSERT_NE(result, original);
  EXPECT_TRUE(HeadlessImGui::drew(result));
  EXPECT_FALSE(HeadlessImGui::drew(original));

  ui.setKey(keys::kSpace, true);
  frame();
  EXPECT_TRUE(engine.showOriginal);
  EXPECT_TRUE(HeadlessImGui::drew(original));
  EXPECT_FALSE(HeadlessImGui::drew(result));

  ui.setKey(keys::kSpace, false);
  frame();
  EXPECT_FALSE(engine.showOriginal);
  EXPECT_TRUE(HeadlessImGui::drew(result));
}

TEST_F(EditorScreens, OriginalButtonShowsThePhotoWhileHeld) {
  loadPhoto();
  const auto button = find("Original", ImVec2(0, 0), ImVec2(120, 50));
  ASSERT_TRUE(button.has_value());
  ui.movePointer(button->x, button->y);
  ui.setButton(0, true);
  frame();
  frame();
  EXPECT_TRUE(engine.showOriginal);
  EXPECT_TRUE(HeadlessImGui::drew(engine.originalTexture.load()));
  ui.setButton(0, false);
  frame();  // the release frame still counts as a click
  frame();
  EXPECT_FALSE(engine.showOriginal);
}

TEST_F(EditorScreens, PreviewFollowsThePKeyAndRecompositesOnEachChange) {
  loadPhoto();
  ui.setKey(keys::kP, true);
  frame();
  EXPECT_TRUE(engine.previewActive);
  EXPECT_EQ(engine.recomposites, 1);
  frame();
  frame();
  EXPECT_EQ(engine.recomposites, 1);  // held: no change, no recomposite
  ui.setKey(keys::kP, false);
  frame();
  EXPECT_FALSE(engine.previewActive);
  EXPECT_EQ(engine.recomposites, 2);
}

TEST_F(EditorScreens, BlendSliderRecompositesWhileDraggingAndOnceMoreOnRelease) {
  loadPhoto();
  const auto slider = find("##alpha", ImVec2(200, 0), ImVec2(1000, 50), 8);
  ASSERT_TRUE(slider.has_value());
  engine.recomposites = 0;

  ui.movePointer(slider->x, slider->y);
  ui.setButton(0, true);
  frame();  // pressed: the value jumps under the pointer
  EXPECT_EQ(engine.recomposites, 1);
  EXPECT_NEAR(*engine.blendStrength, 1.0f, 0.05f);  // the middle of 0..200
  frame();
  frame();
  EXPECT_EQ(engine.recomposites, 1);  // held still

  ui.movePointer(0, slider->y);  // far left of the slider
  frame();
  EXPECT_EQ(engine.recomposites, 2);
  EXPECT_EQ(*engine.blendStrength, 0.0f);
  EXPECT_TRUE(engine.blendDragging);

  ui.setButton(0, false);
  frame();
  EXPECT_EQ(engine.recomposites, 3);  // the final recomposite
  EXPECT_FALSE(engine.blendDragging);
  frame();
  frame();
  EXPECT_EQ(engine.recomposites, 3);
  EXPECT_EQ(engine.blendPercent, 0.0f);
  // With strength 0 the shown result is the photo.
  for (std::size_t i = 0; i < std::size_t(kPhotoWidth) * kPhotoHeight * 3; ++i)
    ASSERT_EQ(engine.output_image.data[i], engine.imageHandler.mainImage.data[i]);
}

//-----------------------------------------------------------------------------
// Zoom
//-----------------------------------------------------------------------------

TEST_F(EditorScreens, ZoomTargetStaysWithinOneToThreeWhateverTheInput) {
  loadPhoto();
  struct Case {
    const char* name;
    float start;
    std::function<void()> input;
    int frames;
    float expected;
  };
  const auto wheel = [this](float units) { return [this, units] { ui.io().MouseWheel = units; }; };
  const auto ctrlKey = [this](int key) {
    return [this, key] {
      ui.setCtrl(true);
      ui.setKey(key, true);
    };
  };
  const Case cases[] = {
      {"wheel up", 1.0f, wheel(3), 1, 1.1f},
      {"wheel down at 1", 1.0f, wheel(-6), 1, 1.0f},
      {"wheel past 3", 2.9f, wheel(30), 1, 3.0f},
      {"target above 3", 5.0f, [] {}, 1, 3.0f},
      {"target below 1", 0.5f, [] {}, 1, 1.0f},
      {"ctrl + keypad * per frame", 1.0f, ctrlKey(keys::kKeypadMultiply), 3, 1.05f},
      {"ctrl + keypad - per frame", 2.0f, ctrlKey(keys::kKeypadSubtract), 6, 1.9f},
      {"keypad * without ctrl", 1.0f, [this] { ui.setKey(keys::kKeypadMultiply, true); }, 3, 1.0f},
      {"ctrl + C resets", 2.5f, ctrlKey(keys::kC), 1, 1.0f},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    engine.zoomTarget = c.start;
    engine.zoom = image_view::clampZoomTarget(c.start);
    ui.movePointer(kOverImageX, kOverImageY);
    frame();
    engine.zoomTarget = c.start;  // as the buttons or a setting would leave it
    for (int i = 0; i < c.frames; ++i) {
      c.input();
      frame();
    }
    EXPECT_NEAR(engine.zoomTarget, c.expected, 1e-5f);
    ui.setCtrl(false);
    for (int key : {keys::kKeypadMultiply, keys::kKeypadSubtract, keys::kC}) ui.setKey(key, false);
  }

  // The wheel only counts over the view.
  engine.zoomTarget = engine.zoom = 1.0f;
  ui.movePointer(10, kOverImageY);
  ui.io().MouseWheel = 5;
  frame();
  EXPECT_EQ(engine.zoomTarget, 1.0f);
}

TEST_F(EditorScreens, ZoomButtonsStepByHalfAndTheViewClampsInTheNextFrame) {
  loadPhoto();
  const auto minus = find("  -  ", ImVec2(kWidth / 2 - 50, kHeight - 60), ImVec2(kWidth / 2 + 40, kHeight));
  const auto plus = find("  +  ", ImVec2(kWidth / 2, kHeight - 60), ImVec2(kWidth / 2 + 150, kHeight));
  ASSERT_TRUE(minus.has_value() && plus.has_value());
  EXPECT_GT(minus->x, kWidth / 2 - 45);

  click(*minus);  // at 1: the label of this frame still reads 100
  EXPECT_EQ(engine.zoomTarget, 0.5f);
  frame();
  EXPECT_EQ(engine.zoomTarget, 1.0f);
  EXPECT_EQ(image_view::zoomLabel(engine.zoomTarget), "100%");

  click(*plus);
  click(*plus);
  EXPECT_EQ(engine.zoomTarget, 2.0f);
  click(*plus);
  click(*plus);
  frame();
  EXPECT_EQ(engine.zoomTarget, 3.0f);
}

TEST_F(EditorScreens, WithABatchListTheViewIsLowerAndTheZoomControlsMoveLeft) {
  loadPhoto();
  const float fullHeightFit = engine.fitScale;
  engine.AddImageToListFiles("/nowhere/listed.png");
  engine.batchState = 2;
  frame();
  EXPECT_LT(engine.fitScale, fullHeightFit);
  EXPECT_NEAR(engine.viewHeight, fullHeightFit * kPhotoHeight - 300, 2);
  const auto minus = find("  -  ", ImVec2(kWidth / 2 - 240, kHeight - 360), ImVec2(kWidth / 2 - 140, kHeight), 6);
  ASSERT_TRUE(minus.has_value());
  EXPECT_LT(minus->x, kWidth / 2 - 45 - 150);
}

TEST_F(EditorScreens, ZoomKeepsThePhotoPixelUnderThePointer) {
  loadPhoto();
  // From 1.5 on the view fills its width, so only the zoom moves the photo.
  ui.movePointer(kOverImageX, kOverImageY);
  ui.io().MouseWheel = 15;
  frame();
  settleZoom();
  ASSERT_EQ(engine.zoom, 1.5f);

  for (const ImVec2 pointer : {ImVec2(800, 300), ImVec2(500, 600)}) {
    SCOPED_TRACE(pointer.x);
    ui.movePointer(pointer.x, pointer.y);
    frame();
    const auto before = pixelUnderPointer();
    ui.io().MouseWheel = 6;  // 1.5 -> 1.7, or 1.7 -> 1.9
    frame();
    settleZoom();
    const auto after = pixelUnderPointer();
    EXPECT_LE(std::abs(after.first - before.first), 1);
    EXPECT_LE(std::abs(after.second - before.second), 1);
  }
  EXPECT_NEAR(engine.zoom, 1.9f, 1e-5f);
  // One photo pixel now covers fitScale x zoom x zoom points.
  EXPECT_NEAR(engine.viewWidth, kPhotoWidth * engine.fitScale * 1.9f * 1.9f, 2);
}

//-----------------------------------------------------------------------------
// Pointer: pan, brush, cursors
//-----------------------------------------------------------------------------

TEST_F(EditorScreens, ButtonsAndToolChooseBetweenPanBrushAndEraser) {
  loadPhoto();
  enum Outcome { Pan, Paint, Erase, Hover };
  struct Case {
    int32_t mode;
    bool left, right, middle;
    Outcome outcome;
    int32_t cursor;
  };
  const Case cases[] = {
      {0, true, false, false, Pan, 4},     {0, false, true, false, Erase, 6},  {0, false, false, true, Pan, 4},
      {1, true, false, false, Paint, 5},   {1, false, true, false, Erase, 6},  {1, false, false, true, Pan, 4},
      {2, true, false, false, Erase, 6},   {2, false, true, false, Paint, 5},  {2, false, false, true, Pan, 4},
      {0, false, false, false, Hover, 3},  {1, false, false, false, Hover, 5}, {2, false, false, false, Hover, 6},
  };
  const float circle = float(engine.brushSize) * engine.fitScale * engine.displayScale;  // zoom 1
  for (const Case& c : cases) {
    SCOPED_TRACE(::testing::Message() << "mode " << c.mode << " left " << c.left << " right " << c.right
                                      << " middle " << c.middle);
    engine.brushMode = c.mode;
    engine.brushCalls.clear();
    ui.movePointer(kOverImageX, kOverImageY);
    frame();
    ui.setButton(0, c.left);
    ui.setButton(1, c.right);
    ui.setButton(2, c.middle);
    frame();
    ui.movePointer(kOverImageX + 7, kOverImageY);
    frame();
    EXPECT_EQ(host.cursorKind, c.cursor);
    if (c.cursor >= 5) {
      EXPECT_NEAR(host.cursorSize, circle, 1e-3f);
    }
    if (c.outcome == Paint || c.outcome == Erase) {
      ASSERT_EQ(engine.brushCalls.size(), 2u);
      EXPECT_FALSE(engine.brushCalls[0].continuing);  // a new stroke starts with a dab
      EXPECT_TRUE(engine.brushCalls[1].continuing);
      EXPECT_NEAR(engine.brushCalls[1].x - engine.brushCalls[0].x, 7 / engine.fitScale, 1.0f);
    } else {
      EXPECT_TRUE(engine.brushCalls.empty());
    }
    for (int button = 0; button < 3; ++button) ui.setButton(button, false);
    frame();
  }

  // Outside the image: the arrow.
  ui.movePointer(5, kOverImageY);
  frame();
  EXPECT_EQ(host.cursorKind, 2);
}

TEST_F(EditorScreens, DraggingPansTheZoomedPhoto) {
  loadPhoto();
  ui.movePointer(kOverImageX, kOverImageY);
  ui.io().MouseWheel = 30;  // zoom 2: the photo is larger than the view
  frame();
  settleZoom();
  const float scrollX = engine.scrollX(), scrollY = engine.scrollY();

  ui.setButton(2, true);  // the middle button pans with any tool
  engine.brushMode = 1;
  frame();
  ui.movePointer(kOverImageX - 40, kOverImageY - 20);
  frame();
  ui.setButton(2, false);
  frame();
  frame();
  EXPECT_FLOAT_EQ(engine.scrollX(), scrollX + 40);
  EXPECT_FLOAT_EQ(engine.scrollY(), scrollY + 20);
  EXPECT_TRUE(engine.brushCalls.empty());
}

TEST_F(EditorScreens, ViewWithoutTexturesStillZoomsAndSetsCursors) {
  loadPhoto();
  engine.resultTexture = nullptr;
  engine.originalTexture = nullptr;
  ui.movePointer(kOverImageX, kOverImageY);
  ui.io().MouseWheel = 3;
  frame();
  EXPECT_NEAR(engine.zoomTarget, 1.1f, 1e-5f);
  EXPECT_EQ(host.cursorKind, 3);
}

//-----------------------------------------------------------------------------
// Bottom row: Cancel and About
//-----------------------------------------------------------------------------

TEST_F(EditorScreens, CancelClosesThePhotoAndRemovesEveryNotification) {
  loadPhoto();
  postNotification(60000, "one", "");
  postNotification(60000, "two", "");
  const auto cancel = find(" Cancel ", ImVec2(kWidth - 90, kHeight - 60), ImVec2(kWidth - 1, kHeight - 1));
  ASSERT_TRUE(cancel.has_value());
  click(*cancel);
  EXPECT_FALSE(engine.hasPhoto());
  EXPECT_TRUE(ImGui::notifications.empty());
  frame();
  EXPECT_TRUE(find("  Select Image  ", ImVec2(560, 395), ImVec2(720, 430)).has_value());
}

TEST_F(EditorScreens, AboutReplacesTheNotificationsWithTheAboutMessage) {
  frame();
  postNotification(60000, "earlier", "");
  const auto about = find("  About  ", ImVec2(0, 0), ImVec2(100, 40));
  ASSERT_TRUE(about.has_value());
  click(*about);
  ASSERT_EQ(ImGui::notifications.size(), 1u);
  EXPECT_EQ(ImGui::notifications[0].title, "About this software");
  EXPECT_EQ(ImGui::notifications[0].content.rfind("Pelarin Evenia v.1.019\nDevice used:\n", 0), 0u);
  EXPECT_EQ(ImGui::notifications[0].dismissTime, 60000);
  frame();
  EXPECT_TRUE(HeadlessImGui::windowDrawn("##TOAST0"));
}

}  // namespace

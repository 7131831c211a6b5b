// The editor's panels without a display: the portrait-scale selector (its
// icon, its answers, the "scaleFactor" setting), the progress window's
// Cancel inside and outside a batch run, the question after a scale change
// during a run, the batch strip, the "Not happy?" dialog, the about message
// and the window title.
//
// Frames are Dear ImGui frames without a display (tests/support/
// headless_imgui.h); the networks are fakes, the skin network inverting the
// photo after a delay the test sets, so that a run can be watched and
// cancelled.
#include <gtest/gtest.h>
#include <imgui.h>
#include <imgui_internal.h>

#include <atomic>
#include <chrono>
#include <functional>
#include <optional>
#include <thread>
#include <vector>

#include "engine/panels.h"
#include "engine/photo_creator.h"
#include "services/settings.h"
#include "tests/support/engine_fixture.h"
#include "tests/support/headless_imgui.h"
#include "tests/support/photo_fixtures.h"
#include "ui/notifications.h"

using namespace photo_fixtures;
using namespace std::chrono_literals;

namespace {

constexpr int kWidth = 1280, kHeight = 800;
constexpr const char* kProgressWindow = "Progress###progress";

TextureHandle fakeTexture(uintptr_t value) { return reinterpret_cast<TextureHandle>(value); }

// Where the last frame drew `texture`: the bounds of its vertices, one
// rectangle per draw command (a texture drawn twice gives two).
std::vector<ImRect> drawnRects(ImTextureID texture) {
  std::vector<ImRect> rects;
  const ImDrawData* data = ImGui::GetDrawData();
  for (int i = 0; data != nullptr && i < data->CmdListsCount; ++i) {
    const ImDrawList* list = data->CmdLists[i];
    for (const ImDrawCmd& command : list->CmdBuffer) {
      if (command.TextureId != texture || command.ElemCount == 0) continue;
      ImRect rect(ImVec2(1e9f, 1e9f), ImVec2(-1e9f, -1e9f));
      for (unsigned e = 0; e < command.ElemCount; ++e) {
        const ImVec2 p = list->VtxBuffer[list->IdxBuffer[int(command.IdxOffset + e)] + command.VtxOffset].pos;
        rect.Add(p);
      }
      rects.push_back(rect);
    }
  }
  return rects;
}

class PanelsTest : public ::testing::Test {
 protected:
  void SetUp() override {
    ImGui::notifications.clear();
    useEngineSandbox();
    folder = std::make_unique<TemporaryFolder>();
    engine.setWindowHost(host);
    startEngine(engine);
    RefusingModelLogic* skin = NamedFakeBackEnds::get("SkinRedness");
    ASSERT_NE(skin, nullptr);
    skin->network = [this](const float* input, int32_t width, int32_t height, int32_t channels,
                           std::vector<float>& output, int32_t& outChannels) {
      std::this_thread::sleep_for(std::chrono::milliseconds(networkDelayMs.load()));
      FakeModelLogic::inverse(input, width, height, channels, output, outChannels);
    };
    engine.face1Icon = fakeTexture(0x101);
    engine.face2Icon = fakeTexture(0x102);
    engine.face3Icon = fakeTexture(0x103);
    engine.nofaceIcon = fakeTexture(0x104);
    engine.deleteIcon = fakeTexture(0x105);
  }
  void TearDown() override {
    engine.ClearBatching();
    engine.StopNetProcessing();
    ImGui::notifications.clear();
  }

  // A frame of the whole editor.
  void frame() {
    ui.frame([&] { engine.LoadWindow(kWidth, kHeight); });
  }
  std::function<void()> body() {
    return [&] { engine.LoadWindow(kWidth, kHeight); };
  }
  std::optional<ImVec2> find(const std::string& window, const std::string& label, ImVec2 topLeft,
                             ImVec2 bottomRight, float step = 4.0f) {
    return ui.findItem(window, label, body(), topLeft, bottomRight, step);
  }
  void click(ImVec2 at) { ui.click(at.x, at.y, body()); }
  // " Cancel " of the progress window: the right part of the window.
  std::optional<ImVec2> findProgressCancel() {
    ImGuiWindow* window = HeadlessImGui::window(kProgressWindow);
    if (window == nullptr) return std::nullopt;
    return find(kProgressWindow, " Cancel ", ImVec2(window->Pos.x + window->Size.x * 0.6f, window->Pos.y),
                ImVec2(window->Pos.x + window->Size.x, window->Pos.y + window->Size.y), 3);
  }
  // A window that just appeared sizes and places itself over a few frames.
  void settle() {
    for (int i = 0; i < 4; ++i) frame();
  }
  bool framesUntil(const std::function<bool()>& done, std::chrono::seconds limit = 30s) {
    const auto end = std::chrono::steady_clock::now() + limit;
    while (std::chrono::steady_clock::now() < end) {
      frame();
      if (done()) return true;
      std::this_thread::sleep_for(5ms);
    }
    return done();
  }

  std::string photo(const std::string& name, int width, int height) {
    const std::string path = folder->path(name);
    EXPECT_TRUE(writeRgb8(path, blockPattern(width, height, 8)));
    return path;
  }
  // A list of photos with their thumbnails, ready (batchState 2).
  void readyList(const std::vector<std::string>& photos) {
    for (const std::string& path : photos) engine.AddImageToListFiles(path);
    engine.LoadBatching();
    ASSERT_TRUE(framesUntil([&] {
      for (const BatchImage& entry : engine.batchSnapshot())
        if (entry.thumbnail == nullptr) return false;
      return engine.batchState == 2;
    }));
  }

  NamedFakeBackEnds fakes;
  RecordingWindowHost host;
  RazizIveduve engine{true};
  HeadlessImGui ui{float(kWidth), float(kHeight)};
  std::atomic<int> networkDelayMs{0};
  std::unique_ptr<TemporaryFolder> folder;
};

//-----------------------------------------------------------------------------
// Portrait-scale selector
//-----------------------------------------------------------------------------

// The selector alone in a window, with the answers of every frame.
class SelectorTest : public PanelsTest {
 protected:
  void selectorFrame() {
    ui.frame([&] {
      ImGui::SetNextWindowPos(ImVec2(100, 100));
      ImGui::Begin("selector", nullptr, ImGuiWindowFlags_AlwaysAutoResize);
      answers.push_back(engine.RadioFaceSize());
      ImGui::End();
    });
  }
  // Clicks the button showing `icon` (its last drawing: the Auto button
  // comes first) and answers whether any frame of the click answered true.
  bool clickButtonOf(TextureHandle icon) {
    selectorFrame();
    const std::vector<ImRect> rects = drawnRects(icon);
    EXPECT_FALSE(rects.empty());
    if (rects.empty()) return false;
    const ImVec2 centre = rects.back().GetCenter();
    answers.clear();
    ui.click(centre.x, centre.y, [&] {
      ImGui::SetNextWindowPos(ImVec2(100, 100));
      ImGui::Begin("selector", nullptr, ImGuiWindowFlags_AlwaysAutoResize);
      answers.push_back(engine.RadioFaceSize());
      ImGui::End();
    });
    for (bool answer : answers)
      if (answer) return true;
    return false;
  }
  std::vector<bool> answers;
};

TEST_F(SelectorTest, AutoIconFollowsTheEstimate) {
  const struct {
    float estimate;
    const char* icon;
  } cases[] = {{0.3f, "face1"},  {0.2f, "face2"},   {0.05f, "face3"}, {-1.0f, "noface"},
               {0.25f, "face2"}, {0.14f, "face3"}, {0.001f, "noface"}, {0.0f, "noface"}};
  for (const auto& c : cases) EXPECT_STREQ(autoScaleIconName(c.estimate), c.icon) << c.estimate;

  // Drawn: "noface" only on the Auto button, and only without an estimate.
  engine.faceSizeEstimate = -1.0f;
  selectorFrame();
  selectorFrame();  // a new window is drawn from its second frame on
  EXPECT_EQ(drawnRects(engine.nofaceIcon).size(), 1u);
  engine.faceSizeEstimate = 0.3f;
  selectorFrame();
  EXPECT_TRUE(drawnRects(engine.nofaceIcon).empty());
  EXPECT_EQ(drawnRects(engine.face1Icon).size(), 2u) << "Auto and Close-up";
}

TEST_F(SelectorTest, AnswersForModelRevisionUnchangedFactorAndScaleFactor) {
  int32_t choice = 1;
  engine.SetResolution(choice);
  selectorFrame();  // settles the stored factor

  // No stored "modelrevision": every click answers true, even on the choice
  // already made.
  engine.modelPending = 0;
  engine.modelRevision = -1;
  EXPECT_TRUE(clickButtonOf(engine.face1Icon));
  EXPECT_EQ(choice, 1);

  // Revision 0 and the same factor: the selected button changes nothing.
  engine.modelRevision = 0;
  engine.netDownscaleK = engine.CalcNetDownscaleK(engine.netScaleBase);
  EXPECT_FALSE(clickButtonOf(engine.face1Icon));

  // A digit held while clicking selects that model revision.
  host.heldDigits = {2};
  EXPECT_TRUE(clickButtonOf(engine.face3Icon));
  host.heldDigits.clear();
  EXPECT_EQ(choice, 3);
  EXPECT_EQ(engine.modelRevision, 2);
  EXPECT_EQ(getFromReg(engine.settingsGroup, "modelrevision", ""), "2");

  // "scaleFactor" edited while the editor runs: true once, in the next frame.
  const struct {
    const char* stored;
    float used;
  } factors[] = {{"150", 150.0f}, {"1000", 400.0f}, {"1", 5.0f}, {"", 100.0f}};
  for (const auto& f : factors) {
    setToReg(engine.settingsGroup, "scaleFactor", f.stored);
    answers.clear();
    selectorFrame();
    selectorFrame();
    EXPECT_EQ(answers, (std::vector<bool>{true, false})) << f.stored;
    EXPECT_EQ(engine.scaleFactorPercent, f.used) << f.stored;
  }
}

//-----------------------------------------------------------------------------
// Progress window
//-----------------------------------------------------------------------------

TEST_F(PanelsTest, CancelOutsideABatchClosesThePhoto) {
  networkDelayMs = 2000;
  ASSERT_TRUE(engine.LoadMainTextureFromFile(photo("portrait.png", 120, 90)));
  engine.PrepareImage();
  ASSERT_TRUE(framesUntil([&] { return HeadlessImGui::windowDrawn(kProgressWindow); }));
  settle();
  const auto cancel = findProgressCancel();
  ASSERT_TRUE(cancel.has_value());
  testing::internal::CaptureStdout();
  click(*cancel);
  EXPECT_EQ(testing::internal::GetCapturedStdout(), "Cancel\n");
  EXPECT_FALSE(engine.hasPhoto());
  EXPECT_EQ(engine.exitCode, 0);
  EXPECT_FALSE(engine.progressShown);
  EXPECT_FALSE(engine.pendingError.isPending()) << "a cancel is no failure";
  frame();
  EXPECT_TRUE(find("##", "  Select Image  ", ImVec2(500, 390), ImVec2(720, 430), 6).has_value());
}

TEST_F(PanelsTest, CancelDuringABatchPausesItAndResumeFinishesIt) {
  readyList({photo("a.png", 120, 90), photo("b.png", 120, 90)});
  networkDelayMs = 2000;
  ASSERT_TRUE(engine.StartBatchRun(""));
  ASSERT_TRUE(framesUntil([&] { return HeadlessImGui::windowDrawn(kProgressWindow) && engine.hasPhoto(); }));
  settle();
  const auto cancel = findProgressCancel();
  ASSERT_TRUE(cancel.has_value());
  testing::internal::CaptureStdout();
  click(*cancel);
  testing::internal::GetCapturedStdout();
  EXPECT_EQ(engine.batchState, 4);
  EXPECT_EQ(engine.exitCode, 0);
  ASSERT_TRUE(framesUntil([&] { return !engine.batchRunning && !engine.progressShown; }));
  EXPECT_EQ(engine.batchState, 4);
  EXPECT_TRUE(engine.hasPhoto()) << "the run's photo stays in the editor";

  // On the bottom row, which stands above the strip.
  const auto resume =
      find("##", " Resume Batching ", ImVec2(kWidth - 250, kHeight / 2), ImVec2(kWidth - 100, kHeight - 300), 5);
  ASSERT_TRUE(resume.has_value());
  networkDelayMs = 0;
  click(*resume);
  ASSERT_TRUE(framesUntil([&] { return engine.batchState == 6; }));
  EXPECT_TRUE(std::filesystem::exists(folder->path("a_evenia.png")));
  EXPECT_TRUE(std::filesystem::exists(folder->path("b_evenia.png")));
  EXPECT_FALSE(std::filesystem::exists(folder->path("a_evenia_2.png"))) << "each photo saved once";
}

TEST_F(PanelsTest, ScaleChangedDuringABatchAsksAndCancellingTheChangeRevertsIt) {
  int32_t choice = 2;
  engine.SetResolution(choice);
  readyList({photo("a.png", 120, 90), photo("b.png", 120, 90)});
  networkDelayMs = 600;
  ASSERT_TRUE(engine.StartBatchRun(""));
  ASSERT_TRUE(framesUntil([&] { return HeadlessImGui::windowDrawn(kProgressWindow) && engine.hasPhoto(); }));
  settle();
  // The selector inside the progress window: the drawing of face3 nearest
  // the window's middle (the editor's bottom row has one too).
  const std::vector<ImRect> rects = drawnRects(engine.face3Icon);
  ASSERT_FALSE(rects.empty());
  ImVec2 inPopup = rects.front().GetCenter();
  for (const ImRect& rect : rects)
    if (std::abs(rect.GetCenter().y - kHeight / 2) < std::abs(inPopup.y - kHeight / 2)) inPopup = rect.GetCenter();
  click(inPopup);
  EXPECT_EQ(choice, 3);
  EXPECT_EQ(engine.batchState, 4);
  ASSERT_TRUE(framesUntil([&] { return HeadlessImGui::windowDrawn("Resolution Was Changed"); }));
  settle();  // the selector of the bottom row is drawn meanwhile
  const auto revert = find("Resolution Was Changed", " Cancel the change ", ImVec2(300, 300), ImVec2(1000, 500));
  ASSERT_TRUE(revert.has_value());
  click(*revert);
  EXPECT_EQ(choice, 2) << "back to the choice before the change";
  frame();
  EXPECT_FALSE(HeadlessImGui::windowDrawn("Resolution Was Changed"));
  ASSERT_TRUE(framesUntil([&] { return !engine.batchRunning; }));
  EXPECT_EQ(engine.batchState, 4);
}

//-----------------------------------------------------------------------------
// Batch strip
//-----------------------------------------------------------------------------

TEST_F(PanelsTest, StripDrawsThumbnailsAndTheirDeleteIcons) {
  const std::string first = photo("first.png", 300, 200), second = photo("second.png", 600, 400);
  readyList({first, second});
  frame();
  const std::vector<BatchImage> list = engine.batchSnapshot();
  ASSERT_EQ(list.size(), 2u);

  // 200 high: at y = 50 in the strip, which starts 298 above the bottom.
  const std::vector<ImRect> thumbnail = drawnRects(list[0].thumbnail);
  ASSERT_EQ(thumbnail.size(), 1u);
  EXPECT_FLOAT_EQ(thumbnail[0].Min.y, kHeight - 298 + 50);
  EXPECT_FLOAT_EQ(thumbnail[0].Min.x, 10);
  EXPECT_FLOAT_EQ(thumbnail[0].GetHeight(), 200);
  EXPECT_FLOAT_EQ(thumbnail[0].GetWidth(), 300);
  // 250 high (scaled from 400): at 15 + 10 / 2.
  const std::vector<ImRect> large = drawnRects(list[1].thumbnail);
  ASSERT_EQ(large.size(), 1u);
  EXPECT_FLOAT_EQ(large[0].Min.y, kHeight - 298 + 25);
  EXPECT_EQ(drawnRects(engine.deleteIcon).size(), 2u);

  // Deleting both: the strip is gone from the next frame on.
  for (int i = 0; i < 2; ++i) {
    frame();
    const std::vector<ImRect> icons = drawnRects(engine.deleteIcon);
    ASSERT_FALSE(icons.empty());
    click(icons.front().GetCenter());
  }
  EXPECT_TRUE(engine.batchSnapshot().empty());
  frame();
  frame();
  EXPECT_EQ(engine.batchState, 0);
  EXPECT_TRUE(drawnRects(list[1].thumbnail).empty());
  EXPECT_EQ(host.released().size() >= 2, true);
}

TEST_F(PanelsTest, ClickOnAThumbnailOpensThePhotoAndTheListStays) {
  const std::string first = photo("first.png", 300, 200);
  readyList({first, photo("second.png", 300, 200)});
  frame();
  const std::vector<ImRect> thumbnail = drawnRects(engine.batchSnapshot()[0].thumbnail);
  ASSERT_EQ(thumbnail.size(), 1u);
  click(thumbnail[0].GetCenter());
  EXPECT_TRUE(engine.hasPhoto());
  EXPECT_EQ(engine.imagePath, first);
  EXPECT_EQ(engine.batchSnapshot().size(), 2u);
  EXPECT_EQ(engine.batchState, 2);
  engine.StopNetProcessing();
}

//-----------------------------------------------------------------------------
// Bottom row, dialogs and texts
//-----------------------------------------------------------------------------

TEST_F(PanelsTest, NotHappyOpensItsDialogAndCloseClosesIt) {
  ASSERT_TRUE(engine.LoadMainTextureFromFile(photo("portrait.png", 120, 90)));
  engine.PrepareImage();
  engine.StopNetProcessing();
  ASSERT_TRUE(framesUntil([&] { return !HeadlessImGui::windowDrawn(kProgressWindow); }));
  for (const char* label : {" Save ", " Save As "})
    EXPECT_TRUE(find("##", label, ImVec2(kWidth - 245, kHeight - 40), ImVec2(kWidth - 90, kHeight), 3).has_value())
        << label;
  const auto notHappy = find("##", " Not happy? ", ImVec2(kWidth - 420, kHeight - 40), ImVec2(kWidth - 240, kHeight));
  ASSERT_TRUE(notHappy.has_value());
  click(*notHappy);
  settle();
  ASSERT_TRUE(HeadlessImGui::windowDrawn("Not happy?"));
  const auto close = find("Not happy?", "  Close  ", ImVec2(200, 200), ImVec2(1100, 600));
  ASSERT_TRUE(close.has_value());
  click(*close);
  frame();
  EXPECT_FALSE(HeadlessImGui::windowDrawn("Not happy?"));
}

TEST_F(PanelsTest, AboutMessageAndTitle) {
  setToReg(engine.settingsGroup, "DISABLE_GPU", "1");
  setToReg(engine.settingsGroup, "ailayersFlags", "0");
  const std::string message = engine.GetAboutMessage();
  std::vector<std::string> lines;
  for (std::size_t start = 0, end; (end = message.find('\n', start)) != std::string::npos; start = end + 1)
    lines.push_back(message.substr(start, end - start));
  ASSERT_EQ(lines.size(), 5u) << message;
  EXPECT_EQ(message.back(), '\n');
  EXPECT_FALSE(lines[0].empty());
  EXPECT_EQ(lines[1], "");
  EXPECT_EQ(lines[2].rfind("Model memory: <2000> (", 0), 0u) << lines[2];
  EXPECT_EQ(lines[2].back(), ')');
  EXPECT_EQ(lines[3], "GUI GPU disable <1>");
  EXPECT_EQ(lines[4], "GPU device index <0>");

  RazizIveduve bare(true);
  EXPECT_EQ(bare.GetAboutMessage().substr(0, 9), "No data\n\n");
  EXPECT_NE(bare.GetAboutMessage().find("Model memory: <0> (No data)\n"), std::string::npos);

  EXPECT_EQ(engine.GetTitle(), "Pelarin Evenia v.1.019 ");
  const std::string portrait = photo("portrait.png", 40, 30);
  ASSERT_TRUE(engine.LoadMainTextureFromFile(portrait));
  EXPECT_EQ(engine.GetTitle(), "Pelarin Evenia v.1.019 " + portrait);
  engine.PrepareImage();
  engine.StopNetProcessing();
  settle();
  const auto about = find("##", "  About  ", ImVec2(0, 0), ImVec2(200, kHeight), 6);
  ASSERT_TRUE(about.has_value());
  ImGui::notifications.clear();
  engine.SetToast(1000, "older", "");
  click(*about);
  ASSERT_EQ(ImGui::notifications.size(), 1u) << "the about message replaces every notification";
  EXPECT_EQ(ImGui::notifications[0].title, "About this software");
  EXPECT_EQ(ImGui::notifications[0].content, "Pelarin Evenia v.1.019\nDevice used:\n" + engine.GetAboutMessage());
  EXPECT_EQ(ImGui::notifications[0].dismissTime, 60000);
  engine.StopNetProcessing();
}

}  // namespace

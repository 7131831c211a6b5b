// The editor's shared widgets without a window: the notification timeline,
// stacking and dismissal, the labelled image button's layout, the theme,
// the button styles, the editor font and the file dialog filters.
#include <gtest/gtest.h>
#include <imgui.h>
#include <imgui_internal.h>

#include <chrono>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <string>
#include <vector>

#include "tests/support/headless_imgui.h"
#include "ui/button_styles.h"
#include "ui/editor_font.h"
#include "ui/file_dialogs.h"
#include "ui/image_button_with_text.h"
#include "ui/notifications.h"
#include "ui/theme.h"

namespace {

using Clock = std::chrono::steady_clock;
using std::chrono::milliseconds;

// The display size every notification test renders into; kBottom and the expected horizontal
// centre of the windows are both measured against it.
constexpr int kWidth = 1280, kHeight = 800;
// Bottom edge of the oldest notification: 29 + 20 points above the window's.
constexpr float kBottom = kHeight - 49;

// Builds a notification directly instead of going through postNotification, so each test fixes
// creationTime exactly rather than reading the clock; duration becomes the dismiss time in
// milliseconds, to which the timeline adds its fades.
ImGuiToast toastAt(Clock::time_point created, int32_t duration, const std::string& content,
                   const std::string& title = "") {
  ImGuiToast toast;
  toast.dismissTime = duration;
  toast.creationTime = created;
  toast.set_content(content);
  toast.set_title(title);
  return toast;
}

//-----------------------------------------------------------------------------
// Notifications
//-----------------------------------------------------------------------------

TEST(NotificationTimeline, FadesInHoldsFadesOutAndExpires) {
  // One point on the timeline: milliseconds since creation, the opacity expected there and whether
  // the notification already counts as expired.
  struct Case {
    int64_t elapsed;
    float opacity;
    bool expired;
  };
  // Duration 1000: in over 150 ms, 0.8 until 1150 ms, out until 1300 ms.
  const Case cases[] = {
      {0, 0.0f, false},     {75, 0.4f, false},    {150, 0.8f, false},   {151, 0.8f, false},
      {1000, 0.8f, false},  {1150, 0.8f, false},  {1225, 0.4f, false},  {1300, 0.0f, false},
      {1301, 0.0f, true},   {-20, 0.0f, false},
  };
  // Each case checks both functions with a 1000 ms duration; for example 75 ms is halfway through
  // the 150 ms fade-in, so 0.8 × 75 / 150 = 0.4, and 1225 ms is halfway through the fade-out from
  // 1150 to 1300, again 0.4; a negative elapsed time reads as opacity 0 and not expired.
  for (const Case& c : cases) {
    // Tags every failure with the elapsed value, since the loop alone would not show which case
    // failed.
    SCOPED_TRACE(c.elapsed);
    EXPECT_NEAR(notificationOpacity(c.elapsed, 1000), c.opacity, 1e-6f);
    EXPECT_EQ(notificationExpired(c.elapsed, 1000), c.expired);
  }
  // The longest notifications of the program do not overflow.
  EXPECT_FLOAT_EQ(notificationOpacity(36000000, 36000000), 0.8f);
  // Expiry starts only once elapsed exceeds duration plus 300 ms, here 36000300, the same rule
  // that makes 1301 the first expired value for a 1000 ms duration.
  EXPECT_FALSE(notificationExpired(36000300, 36000000));
  EXPECT_TRUE(notificationExpired(36000301, 36000000));
}

// Arguments run duration, content, title; the 5000-byte content and the 4099-byte title must both
// come back as exactly their first 4095 bytes, and "50% done" must come back unchanged rather than
// being read as a format.
TEST(NotificationPosting, CutsTextsTo4095BytesAndKeepsPercentSigns) {
  // The notification list is global and shared by every test, so it is emptied before and after to
  // keep counts independent of test order.
  ImGui::notifications.clear();
  postNotification(1000, "50% done", "");
  postNotification(2000, std::string(5000, 'c'), std::string(4095, 't') + "tail");
  ASSERT_EQ(ImGui::notifications.size(), 2u);
  EXPECT_EQ(ImGui::notifications[0].content, "50% done");
  EXPECT_EQ(ImGui::notifications[0].title, "");
  EXPECT_EQ(ImGui::notifications[0].dismissTime, 1000);
  EXPECT_EQ(ImGui::notifications[0].type, 0);
  EXPECT_EQ(ImGui::notifications[1].content, std::string(4095, 'c'));
  EXPECT_EQ(ImGui::notifications[1].title, std::string(4095, 't'));
  ImGui::notifications.clear();
}

// Renders notifications through a headless ImGui context; SetUp and TearDown empty the global list
// because the tests push entries straight into it and drawing removes expired ones from it.
class NotificationWindows : public ::testing::Test {
 protected:
  void SetUp() override { ImGui::notifications.clear(); }
  void TearDown() override { ImGui::notifications.clear(); }

  // Frames at `now`: the windows size themselves to their text over the
  // first two frames.
  void drawAt(Clock::time_point now, int frames = 1) {
    // Every frame gets the same `now`, so extra frames only let the windows settle their size and
    // never move the timeline forward.
    for (int i = 0; i < frames; ++i) ui.frame([&] { ImGui::RenderNotificationsAt(kWidth, kHeight, now); });
  }
  // Gives -1 when no window of that name exists, so the comparison fails instead of dereferencing
  // null.
  static float bottomOf(const std::string& name) {
    const ImGuiWindow* window = HeadlessImGui::window(name);
    return window == nullptr ? -1.0f : window->Pos.y + window->Size.y;
  }
  // Like bottomOf, but the horizontal centre, used to check that the windows sit in the middle of
  // the display.
  static float centreXOf(const std::string& name) {
    const ImGuiWindow* window = HeadlessImGui::window(name);
    return window == nullptr ? -1.0f : window->Pos.x + window->Size.x / 2;
  }

  // The headless context has the same size as the one passed to RenderNotificationsAt, so window
  // positions compare directly with kBottom.
  HeadlessImGui ui{float(kWidth), float(kHeight)};
  // Taken once per test; every time handed to drawing is an offset from it, so results do not
  // depend on how long the test runs.
  const Clock::time_point start = Clock::now();
};

// Windows are named ##TOAST plus their index in the list: index 0, the oldest, takes the bottom
// slot and each later one stacks above it with a 10-point gap.
TEST_F(NotificationWindows, OlderSitsAtTheBottomAndNewerTakesItsPlaceInTheSameFrame) {
  ImGui::notifications.push_back(toastAt(start, 1000, "older"));
  ImGui::notifications.push_back(toastAt(start + milliseconds(100), 5000, "newer\nsecond line"));
  // At 500 ms both are visible: the older is inside its 1300 ms life and the newer was created at
  // 100 ms.
  drawAt(start + milliseconds(500), 3);

  EXPECT_FLOAT_EQ(bottomOf("##TOAST0"), kBottom);
  // Half of 1280 plus 20 gives an expected centre of 660.
  EXPECT_NEAR(centreXOf("##TOAST0"), kWidth / 2 + 20, 1.0f);  // positions are whole points
  const float olderHeight = HeadlessImGui::window("##TOAST0")->Size.y;
  // The second window's bottom sits one window height of the first plus the 10-point gap above
  // kBottom.
  EXPECT_FLOAT_EQ(bottomOf("##TOAST1"), kBottom - (olderHeight + 10));
  EXPECT_GT(HeadlessImGui::window("##TOAST1")->Size.y, olderHeight);  // two lines

  // The older expires: the newer is drawn at the bottom in that very frame.
  drawAt(start + milliseconds(1301));
  // 1301 ms is past 1000 + 300 for the older one, so the same draw call removes it; the survivor
  // becomes index 0 and takes the bottom slot in that frame.
  ASSERT_EQ(ImGui::notifications.size(), 1u);
  EXPECT_EQ(ImGui::notifications[0].content, "newer\nsecond line");
  EXPECT_FLOAT_EQ(bottomOf("##TOAST0"), kBottom);
  EXPECT_FALSE(HeadlessImGui::windowDrawn("##TOAST1"));
}

TEST_F(NotificationWindows, StaysUntilFadedOutThenGoes) {
  ImGui::notifications.push_back(toastAt(start, 1000, "short"));
  // Start, end of fade-in, start of fade-out and the last moment of fade-out: at each the entry
  // stays in the list and its window is drawn, even at opacity 0.
  for (int64_t ms : {0, 150, 1150, 1300}) {
    drawAt(start + milliseconds(ms));
    EXPECT_EQ(ImGui::notifications.size(), 1u) << ms;
    EXPECT_TRUE(HeadlessImGui::windowDrawn("##TOAST0")) << ms;
  }
  // The first millisecond past 1300 both removes the entry and stops its window being drawn.
  drawAt(start + milliseconds(1301));
  EXPECT_TRUE(ImGui::notifications.empty());
  EXPECT_FALSE(HeadlessImGui::windowDrawn("##TOAST0"));
}

// Three notifications that last 60 s, the middle one with a title, so the click has to land on its
// content below the title to count.
TEST_F(NotificationWindows, ClickOnTheTextDismissesOnlyThatOne) {
  ImGui::notifications.push_back(toastAt(start, 60000, "first"));
  ImGui::notifications.push_back(toastAt(start, 60000, "second", "Title"));
  ImGui::notifications.push_back(toastAt(start, 60000, "third"));
  drawAt(start + milliseconds(500), 3);

  // The content line of the middle one, below its title and separator.
  const ImGuiWindow* middle = HeadlessImGui::window("##TOAST1");
  // The lowest text line of a window holds its content, so 12 points in from its left edge and up
  // from its bottom edge lands on "second" rather than on "Title".
  const ImVec2 onContent(middle->Pos.x + 12, middle->Pos.y + middle->Size.y - 12);
  // The click comes in a frame at 600 ms, long before the 60 s run out, so only the click can
  // remove an entry.
  ui.click(onContent.x, onContent.y, [&] { ImGui::RenderNotificationsAt(kWidth, kHeight, start + milliseconds(600)); });

  // Only the clicked entry goes and the other two keep their order.
  ASSERT_EQ(ImGui::notifications.size(), 2u);
  EXPECT_EQ(ImGui::notifications[0].content, "first");
  EXPECT_EQ(ImGui::notifications[1].content, "third");
}

TEST_F(NotificationWindows, TitleAndContentAreSeparatedOnlyWhenBothExist) {
  ImGui::notifications.push_back(toastAt(start, 60000, "", "Only a title"));
  ImGui::notifications.push_back(toastAt(start, 60000, "Only content"));
  ImGui::notifications.push_back(toastAt(start, 60000, "Content", "Title"));
  drawAt(start + milliseconds(500), 3);
  const float titleOnly = HeadlessImGui::window("##TOAST0")->Size.y;
  const float contentOnly = HeadlessImGui::window("##TOAST1")->Size.y;
  const float both = HeadlessImGui::window("##TOAST2")->Size.y;
  // A title alone and content alone give windows of equal height, so no separator or gap is added
  // when either text is empty.
  EXPECT_FLOAT_EQ(titleOnly, contentOnly);
  // A second line, 5 points and the separator's spacing more.
  EXPECT_GT(both, titleOnly + ImGui::GetTextLineHeight() + 5);
}

TEST_F(NotificationWindows, TextIsShownAsWrittenAndWrapsAt600Points) {
  // As a format these would read arguments that do not exist.
  const std::string percents = "%s%s%n 100%";
  // Drawn unchanged, this string must measure exactly as wide as the literal characters; expanded
  // as a format it would not.
  ImGui::notifications.push_back(toastAt(start, 60000, percents));
  ImGui::notifications.push_back(toastAt(start, 60000, std::string(400, 'w')));
  drawAt(start + milliseconds(500), 3);

  const ImGuiWindow* short_ = HeadlessImGui::window("##TOAST0");
  // ContentSize.x equal to the measured width of the raw string shows the characters were drawn as
  // written.
  EXPECT_FLOAT_EQ(short_->ContentSize.x, ImGui::CalcTextSize(percents.c_str()).x);
  const ImGuiWindow* long_ = HeadlessImGui::window("##TOAST1");
  // 400 'w' characters are far wider than 600 points, so wrapping caps the width and spreads the
  // text over more than three lines.
  EXPECT_LE(long_->ContentSize.x, 600.0f);
  EXPECT_GT(long_->ContentSize.y, 3 * ImGui::GetTextLineHeight());  // wrapped onto several lines
}

//-----------------------------------------------------------------------------
// Labelled image button
//-----------------------------------------------------------------------------

class ImageButtonLayout : public ::testing::Test {
 protected:
  // Text metrics need the font a frame sets up.
  void SetUp() override {
    // The first frame builds the font atlas; CalcTextSize and GetTextLineHeight in the tests give
    // nothing useful before it.
    ui.frame([] {});
  }
  // Size of the button drawn by `draw` in a plain window.
  ImVec2 sizeOf(const std::function<void()>& draw) {
    // GetItemRectSize reads the last item submitted, so `draw` must end with the button being
    // measured.
    ImVec2 size;
    ui.frame([&] {
      ImGui::Begin("buttons");
      draw();
      size = ImGui::GetItemRectSize();
      ImGui::End();
    });
    return size;
  }
  HeadlessImGui ui;
  // An arbitrary non-null id that is never sampled; the click test looks for it among the images
  // that were drawn.
  const ImTextureID texture = reinterpret_cast<ImTextureID>(uintptr_t(7));
};

TEST_F(ImageButtonLayout, SizesFollowImageLabelAndPadding) {
  // The label keeps its spaces, so expected widths use exactly the text the button measures.
  const float autoWidth = ImGui::CalcTextSize(" Auto ").x;
  // The expected heights below assume the 24-point image, not the text line, sets the height.
  ASSERT_LT(ImGui::GetTextLineHeight(), 24.0f);  // the text is lower than the image
  const ImVec2 style = ImGui::GetStyle().FramePadding;
  const float inner = ImGui::GetStyle().ItemInnerSpacing.x;
  const float line = ImGui::GetTextLineHeightWithSpacing();

  struct Case {
    const char* name;
    std::function<bool()> draw;
    ImVec2 expected;
  };
  // With padding 2 the gap between image and label also equals the padding: 24 + 2 + label + 2 +
  // 2, height 24 + 2 × 2 = 28; a ## label drops label and gap; one given side makes a square; no
  // size makes a square one text line high; omitted padding uses FramePadding and
  // ItemInnerSpacing; a 200×30 size replaces the label's extent: 2 + 24 + 2 + 200 + 2 by 30 + 4.
  const Case cases[] = {
      {"icon with label, padding 2",
       [&] { return ImGui::ImageButtonWithText(texture, " Auto ", ImVec2(24, 24), ImVec2(0, 0), ImVec2(0, 0),
                                               ImVec2(1, 1), 2); },
       ImVec2(24 + 2 + autoWidth + 4, 28)},
      {"hidden label: no gap",
       [&] { return ImGui::ImageButtonWithText(texture, "##face", ImVec2(24, 24), ImVec2(0, 0), ImVec2(0, 0),
                                               ImVec2(1, 1), 2); },
       ImVec2(2 + 24 + 2, 28)},
      {"one side given: square",
       [&] { return ImGui::ImageButtonWithText(texture, "##square", ImVec2(20, 0), ImVec2(0, 0), ImVec2(0, 0),
                                               ImVec2(1, 1), 0); },
       ImVec2(20, 20)},
      {"no size: one text line",
       [&] { return ImGui::ImageButtonWithText(texture, "##line", ImVec2(0, 0), ImVec2(0, 0), ImVec2(0, 0),
                                               ImVec2(1, 1), 0); },
       ImVec2(line, line)},
      {"negative padding: the style's",
       [&] { return ImGui::ImageButtonWithText(texture, " Auto ", ImVec2(24, 24)); },
       ImVec2(style.x + 24 + inner + autoWidth + style.x, 24 + 2 * style.y)},
      {"button wider than the label",
       [&] { return ImGui::ImageButtonWithText(texture, " Auto ", ImVec2(24, 24), ImVec2(200, 30), ImVec2(0, 0),
                                               ImVec2(1, 1), 2); },
       ImVec2(2 + 24 + 2 + 200 + 2, 30 + 4)},
  };
  // Each case is drawn in a fresh frame and named by SCOPED_TRACE, so failures say which layout
  // broke.
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    const ImVec2 size = sizeOf([&] { c.draw(); });
    EXPECT_FLOAT_EQ(size.x, c.expected.x);
    EXPECT_FLOAT_EQ(size.y, c.expected.y);
  }
}

// With the window's font scale at 2 and no padding, the 24-point image becomes 48 points in each
// direction.
TEST_F(ImageButtonLayout, FollowsTheWindowFontScale) {
  const ImVec2 size = sizeOf([&] {
    ImGui::SetWindowFontScale(2.0f);
    ImGui::ImageButtonWithText(texture, "##big", ImVec2(24, 24), ImVec2(0, 0), ImVec2(0, 0), ImVec2(1, 1), 0);
  });
  EXPECT_FLOAT_EQ(size.x, 48.0f);
  EXPECT_FLOAT_EQ(size.y, 48.0f);
}

TEST_F(ImageButtonLayout, ClickIsReportedAndNullTextureDrawsNoImage) {
  int presses = 0;
  const auto draw = [&] {
    // Pinned at the origin without a title bar, so the first button starts at WindowPadding and a
    // click 10 points further in lands on it.
    ImGui::SetNextWindowPos(ImVec2(0, 0));
    ImGui::Begin("buttons", nullptr, ImGuiWindowFlags_NoTitleBar | ImGuiWindowFlags_AlwaysAutoResize);
    if (ImGui::ImageButtonWithText(texture, " Go ", ImVec2(24, 24), ImVec2(0, 0), ImVec2(0, 0), ImVec2(1, 1), 2))
      ++presses;
    ImGui::ImageButtonWithText(nullptr, " Empty ", ImVec2(24, 24), ImVec2(0, 0), ImVec2(0, 0), ImVec2(1, 1), 2);
    ImGui::End();
  };
  const ImVec2 corner = ImGui::GetStyle().WindowPadding;
  ui.click(corner.x + 10, corner.y + 10, draw);
  // Exactly one press comes from the single click.
  EXPECT_EQ(presses, 1);
  EXPECT_TRUE(HeadlessImGui::drew(texture));
  // The null-texture button still counts as drawn but no image with a null id is recorded.
  EXPECT_FALSE(HeadlessImGui::drew(nullptr));
}

//-----------------------------------------------------------------------------
// Theme and button styles
//-----------------------------------------------------------------------------

TEST(Theme, DerivesColoursFromTheFiveThemeColours) {
  // Creates a current context; StyleColorsDark resets the colours first, so `untouched` holds the
  // library's dark value for Tab.
  HeadlessImGui ui;
  ImGui::StyleColorsDark();
  const ImVec4 untouched = ImGui::GetStyle().Colors[ImGuiCol_Tab];
  // Every rounding radius of the style is set to 4.
  SetupThemes();
  const ImGuiStyle& style = ImGui::GetStyle();
  for (float rounding : {style.WindowRounding, style.ChildRounding, style.PopupRounding, style.FrameRounding,
                         style.ScrollbarRounding, style.GrabRounding})
    EXPECT_EQ(rounding, 4.0f);

  struct Case {
    ImGuiCol colour;
    ImVec4 expected;
  };
  // Each derived colour reuses one of a few base greys with its own alpha; TextDisabled, for
  // instance, is the 0.9 text grey at alpha 0.5.
  const Case cases[] = {
      {ImGuiCol_Text, {0.9f, 0.9f, 0.9f, 1.0f}},          {ImGuiCol_TextDisabled, {0.9f, 0.9f, 0.9f, 0.5f}},
      {ImGuiCol_WindowBg, {0.1f, 0.1f, 0.1f, 1.0f}},      {ImGuiCol_PopupBg, {0.1f, 0.1f, 0.1f, 0.95f}},
      {ImGuiCol_FrameBg, {0.2f, 0.2f, 0.2f, 0.7f}},       {ImGuiCol_FrameBgActive, {0.25f, 0.25f, 0.25f, 0.5f}},
      {ImGuiCol_MenuBarBg, {0.2f, 0.2f, 0.2f, 0.1f}},     {ImGuiCol_ScrollbarGrab, {0.25f, 0.25f, 0.25f, 0.9f}},
      {ImGuiCol_SliderGrab, {0.9f, 0.9f, 0.9f, 0.7f}},    {ImGuiCol_Button, {0.25f, 0.25f, 0.25f, 0.8f}},
      {ImGuiCol_ButtonActive, {0.25f, 0.25f, 0.25f, 0.1f}}, {ImGuiCol_HeaderHovered, {0.25f, 0.25f, 0.25f, 1.0f}},
      {ImGuiCol_PlotHistogramHovered, {0.25f, 0.25f, 0.25f, 1.0f}},
      {ImGuiCol_TextSelectedBg, {0.9f, 0.9f, 0.9f, 0.3f}},
  };
  // Channels are compared one at a time so a failure names the channel, and the trace names the
  // colour.
  for (const Case& c : cases) {
    SCOPED_TRACE(ImGui::GetStyleColorName(c.colour));
    const ImVec4 actual = style.Colors[c.colour];
    EXPECT_FLOAT_EQ(actual.x, c.expected.x);
    EXPECT_FLOAT_EQ(actual.y, c.expected.y);
    EXPECT_FLOAT_EQ(actual.z, c.expected.z);
    EXPECT_FLOAT_EQ(actual.w, c.expected.w);
  }
  const ImVec4 tab = style.Colors[ImGuiCol_Tab];
  // Only red and alpha of Tab are compared with the dark style's value.
  EXPECT_TRUE(tab.x == untouched.x && tab.w == untouched.w);  // not part of the theme
}

TEST(ButtonStyles, ApplyToOneButtonOnly) {
  HeadlessImGui ui;
  ImVec4 accentButton, heldText, afterwards;
  ui.frame([&] {
    ImGui::Begin("styles");
    // The colour stack size is recorded before any push, to show that every push, including those
    // inside AccentButton, is matched by a pop.
    const int stackBefore = GImGui->ColorStack.Size;
    PushAccentButtonStyle();
    // Colours read between a push and its pop show the pushed values.
    accentButton = ImGui::GetStyle().Colors[ImGuiCol_Button];
    PopAccentButtonStyle();
    PushHeldButtonStyle();
    heldText = ImGui::GetStyle().Colors[ImGuiCol_Text];
    PopHeldButtonStyle();
    AccentButton(" Start Processing ");
    EXPECT_EQ(GImGui->ColorStack.Size, stackBefore);
    afterwards = ImGui::GetStyle().Colors[ImGuiCol_Button];
    ImGui::End();
  });
  EXPECT_FLOAT_EQ(accentButton.z, 0.858f);
  EXPECT_FLOAT_EQ(accentButton.w, 0.97f);
  EXPECT_FLOAT_EQ(heldText.w, 0.65f);
  // After every pop the Button colour no longer has the accent's 0.858 blue channel.
  EXPECT_NE(afterwards.z, 0.858f);
}

//-----------------------------------------------------------------------------
// Editor font
//-----------------------------------------------------------------------------

std::vector<unsigned char> fileBytes(const std::filesystem::path& path) {
  // Reads the whole file as bytes; a file that cannot be opened gives an empty vector.
  std::ifstream in(path, std::ios::binary);
  return std::vector<unsigned char>(std::istreambuf_iterator<char>(in), {});
}

TEST(EditorFont, BecomesTheDefaultFontAt22PointsWithTheChosenRanges) {
  const std::filesystem::path file = "/usr/share/fonts/truetype/quicksand/Quicksand-Regular.ttf";
  // The font comes from a fixed system path; without it the test is skipped instead of failing.
  if (!std::filesystem::exists(file)) GTEST_SKIP() << "fonts-quicksand is not installed";
  // A bare context rather than HeadlessImGui, so the atlas starts with no fonts and its count can
  // be checked.
  ImGuiContext* context = ImGui::CreateContext();
  {
    std::vector<unsigned char> ttf = fileBytes(file);
    // Scale 2 rasterises the 22-point font at 44 pixels and sets Scale to 0.5, so the displayed
    // size stays 22.
    ASSERT_TRUE(AddEditorFont(ttf, 2.0f));
    ttf.assign(ttf.size(), 0);  // the atlas keeps nothing of the bytes
  }
  ImFontAtlas* atlas = ImGui::GetIO().Fonts;
  ASSERT_EQ(atlas->Fonts.Size, 1);
  EXPECT_TRUE(atlas->IsBuilt());
  // The atlas is built and its input configurations are already cleared.
  EXPECT_TRUE(atlas->ConfigData.empty());
  const ImFont* font = atlas->Fonts[0];
  EXPECT_FLOAT_EQ(font->FontSize, 44.0f);  // rasterised for two pixels per point
  EXPECT_FLOAT_EQ(font->FontSize * font->Scale, 22.0f);
  EXPECT_NE(font->FindGlyphNoFallback(L'A'), nullptr);
  EXPECT_NE(font->FindGlyphNoFallback(0x00E9), nullptr);   // é, Latin-1
  EXPECT_EQ(font->FindGlyphNoFallback(0x0100), nullptr);   // Ā lies outside the ranges
  unsigned char* pixels = nullptr;
  int width = 0, height = 0;
  // Texture data with real pixels shows the built atlas holds a texture.
  atlas->GetTexDataAsAlpha8(&pixels, &width, &height);
  EXPECT_NE(pixels, nullptr);
  ImGui::DestroyContext(context);
}

TEST(EditorFont, MissingOrDamagedFileLeavesTheLibraryFont) {
  ImGuiContext* context = ImGui::CreateContext();
  // Empty data is refused and adds no font.
  EXPECT_FALSE(AddEditorFont({}, 1.0f));
  EXPECT_EQ(ImGui::GetIO().Fonts->Fonts.Size, 0);
  // 4000 bytes of one repeated value are not a font and are refused as well.
  EXPECT_FALSE(AddEditorFont(std::vector<unsigned char>(4000, 0x5a), 1.0f));
  // The next build falls back to the built-in font.
  unsigned char* pixels = nullptr;
  int width = 0, height = 0;
  // Asking for texture data builds the atlas; with no fonts added, ImGui adds its default font,
  // hence exactly one.
  ImGui::GetIO().Fonts->GetTexDataAsAlpha8(&pixels, &width, &height);
  EXPECT_EQ(ImGui::GetIO().Fonts->Fonts.Size, 1);
  EXPECT_NE(pixels, nullptr);
  ImGui::DestroyContext(context);
}

//-----------------------------------------------------------------------------
// File dialogs
//-----------------------------------------------------------------------------

TEST(FileDialogFilters, ExtensionsMatchInAnyCase) {
  // Splits on commas, trims spaces and drops empty entries, so the double comma and the trailing
  // space leave six extensions.
  const std::vector<std::string> extensions = splitExtensions("bmp,png, tif,jpg,,jpeg,tiff ");
  EXPECT_EQ(extensions, (std::vector<std::string>{"bmp", "png", "tif", "jpg", "jpeg", "tiff"}));
  EXPECT_TRUE(splitExtensions("").empty());
  // Each letter becomes a bracket with its lower and upper case, while digits stay as they are.
  EXPECT_EQ(extensionPattern("jpg"), "*.[jJ][pP][gG]");
  EXPECT_EQ(extensionPattern("mp4"), "*.[mM][pP]4");
}

TEST(FileDialogs, WithoutADisplayReportAnErrorAndNoPaths) {
  // Without either display variable there is nothing to show a dialog on; the change holds for the
  // rest of the process.
  unsetenv("DISPLAY");
  unsetenv("WAYLAND_DISPLAY");
  // With no display the call comes back with Error, a message and no paths instead of waiting.
  const DialogResult opened = openDialogMultiple(FileFilter{"All images", "bmp,png"});
  EXPECT_EQ(opened.status, DialogStatus::Error);
  EXPECT_TRUE(opened.paths.empty());
  EXPECT_FALSE(opened.error.empty());
  EXPECT_EQ(pickFolder().status, DialogStatus::Error);
}

}  // namespace

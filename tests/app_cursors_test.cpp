// Cursors of the editor window: which cursor each kind selects, that they
// act only while the pointer is inside the window, and the brush and eraser
// circles drawn for the requested size.
#include <gtest/gtest.h>

#include <cmath>
#include <limits>

#include "app/cursor_images.h"
#include "app/cursor_selection.h"

namespace {

uint8_t alphaAt(const CursorImage& image, int32_t x, int32_t y) {
  return image.rgba[(std::size_t(y) * std::size_t(image.width) + std::size_t(x)) * 4 + 3];
}

}  // namespace

TEST(CircleCursor, SizeGivesImageAndHotSpotAtTheCircleCentre) {
  const struct {
    float size;
    int32_t side, hotX, hotY;
  } cases[] = {
      {20.0f, 23, 10, 13},   // d = 18
      {10.0f, 14, 6, 9},     // d = 9: 14 x 14, centre (5.5, 8.5) rounded away from zero
      {100.0f, 95, 46, 49},  // d = 90
      {1.0f, 6, 1, 4},       // d = 0.9
  };
  for (const auto& c : cases) {
    const CursorImage image = drawCircleCursor(c.size);
    ASSERT_FALSE(image.empty()) << c.size;
    EXPECT_EQ(image.width, c.side) << c.size;
    EXPECT_EQ(image.height, c.side) << c.size;
    EXPECT_EQ(image.hotX, c.hotX) << c.size;
    EXPECT_EQ(image.hotY, c.hotY) << c.size;
  }
}

TEST(CircleCursor, DrawsAWhiteRingAroundTheHotSpot) {
  const CursorImage image = drawCircleCursor(20.0f);  // d = 18, radius 9, centre (10, 13)
  // The pixel containing the centre and the corners are clear; pixels on the
  // ring (radius 9 from the centre, along both axes) are drawn in white.
  EXPECT_EQ(alphaAt(image, 10, 13), 0);
  EXPECT_EQ(alphaAt(image, 0, 0), 0);
  EXPECT_EQ(alphaAt(image, 22, 22), 0);
  for (const auto& [x, y] : {std::pair{10 + 9, 13}, {10 - 9, 13}, {10, 13 + 9}, {10, 13 - 9}}) {
    EXPECT_GE(alphaAt(image, x - 1, y - 1) + alphaAt(image, x, y - 1) + alphaAt(image, x - 1, y) + alphaAt(image, x, y),
              255)
        << x << "," << y;
  }
  for (std::size_t p = 0; p < image.rgba.size(); p += 4) {
    ASSERT_EQ(image.rgba[p], 255);
    ASSERT_EQ(image.rgba[p + 1], 255);
    ASSERT_EQ(image.rgba[p + 2], 255);
  }
  // Nothing above the circle's box: it starts 4 points from the top.
  for (int32_t x = 0; x < image.width; ++x) EXPECT_EQ(alphaAt(image, x, 2), 0) << x;
}

TEST(CircleCursor, NoImageForSizesThatMakeNone) {
  for (float size : {0.0f, -5.0f, std::numeric_limits<float>::quiet_NaN(), 5000.0f,
                     std::numeric_limits<float>::infinity()})
    EXPECT_TRUE(drawCircleCursor(size).empty()) << size;
}

TEST(HandCursor, ScaledToTheCursorSideWithHotSpotAtTheCentre) {
  // 144 x 144: left half opaque red, right half transparent.
  std::vector<uint8_t> rgba(144 * 144 * 4, 0);
  for (int y = 0; y < 144; ++y)
    for (int x = 0; x < 72; ++x) {
      uint8_t* p = &rgba[(std::size_t(y) * 144 + std::size_t(x)) * 4];
      p[0] = 255;
      p[3] = 255;
    }
  const CursorImage image = scaleCursorImage(rgba, 144, 144, 32);
  EXPECT_EQ(image.width, 32);
  EXPECT_EQ(image.height, 32);
  EXPECT_EQ(image.hotX, 16);
  EXPECT_EQ(image.hotY, 16);
  EXPECT_EQ(alphaAt(image, 0, 0), 255);
  EXPECT_EQ(image.rgba[0], 255);
  EXPECT_EQ(alphaAt(image, 31, 31), 0);
  EXPECT_TRUE(scaleCursorImage({}, 0, 0, 32).empty());
}

TEST(CursorSelection, KindsSelectTheirCursorOnlyWhileThePointerIsInside) {
  const struct {
    int32_t kind;
    EditorCursor shape;
  } cases[] = {
      {2, EditorCursor::Arrow},  {3, EditorCursor::HandOpen}, {4, EditorCursor::HandClosed},
      {5, EditorCursor::Brush},  {6, EditorCursor::Eraser},   {7, EditorCursor::Library},
      {-1, EditorCursor::Library},
  };
  for (const auto& c : cases) {
    CursorSelection outside;
    outside.select(c.kind, 20.0f);
    EXPECT_EQ(outside.takeFrameShape(), EditorCursor::Library) << "outside, kind " << c.kind;

    CursorSelection inside;
    inside.setMouseInWindow(true);
    inside.select(c.kind, 20.0f);
    EXPECT_EQ(inside.takeFrameShape(), c.shape) << "kind " << c.kind;
    // A frame without a request falls back to the library's cursor.
    EXPECT_EQ(inside.takeFrameShape(), EditorCursor::Library) << "kind " << c.kind;
  }
}

TEST(CursorSelection, HidingLastsUntilShownAndIgnoresRequestsFromOutside) {
  CursorSelection selection;
  selection.select(0, 0.0f);
  EXPECT_FALSE(selection.hidden()) << "pointer outside";
  selection.setMouseInWindow(true);
  selection.select(0, 0.0f);
  EXPECT_TRUE(selection.hidden());
  selection.takeFrameShape();
  EXPECT_TRUE(selection.hidden()) << "a state, not a per-frame choice";
  selection.setMouseInWindow(false);
  selection.select(1, 0.0f);
  EXPECT_TRUE(selection.hidden());
  selection.setMouseInWindow(true);
  selection.select(1, 0.0f);
  EXPECT_FALSE(selection.hidden());
}

TEST(CursorSelection, CirclesAreRedrawnWhenTheSizeChanges) {
  CursorSelection selection;
  selection.setMouseInWindow(true);
  selection.select(5, 20.0f);
  const uint32_t first = selection.circleVersion(EditorCursor::Brush);
  EXPECT_EQ(selection.circle(EditorCursor::Brush).width, 23);
  selection.select(5, 20.0f);
  EXPECT_EQ(selection.circleVersion(EditorCursor::Brush), first) << "same size, same image";
  selection.select(5, 40.0f);
  EXPECT_NE(selection.circleVersion(EditorCursor::Brush), first);
  EXPECT_EQ(selection.circle(EditorCursor::Brush).width, 41);
  // The eraser has its own circle.
  EXPECT_TRUE(selection.circle(EditorCursor::Eraser).empty());
  selection.select(6, 10.0f);
  EXPECT_EQ(selection.circle(EditorCursor::Eraser).width, 14);
  EXPECT_EQ(selection.circle(EditorCursor::Brush).width, 41);
}

// The image view's arithmetic: view points to photo pixels, the scroll that
// keeps a photo pixel under the pointer, zoom limits, animation and label.
#include <gtest/gtest.h>

#include <cmath>
#include <random>

#include "engine/image_view.h"

namespace {

using namespace image_view;

TEST(WindowToImage, MapsViewPointsToPhotoPixels) {
  struct Case {
    const char* name;
    int32_t x, y;
    float scrollX, scrollY, displayScale, fitScale, zoom;
    int32_t imageX, imageY;
  };
  // A 6000 x 4000 photo is shown from a 3000 x 2000 display copy (scale 0.5).
  const Case cases[] = {
      {"view corner", 0, 0, 0, 0, 0.5f, 0.25f, 1.0f, 0, 0},
      {"100 points right", 100, 0, 0, 0, 0.5f, 0.25f, 1.0f, 800, 0},
      {"scrolled", 100, 50, 300, 20, 0.5f, 0.25f, 1.0f, 3200, 560},
      {"zoom counts twice", 100, 100, 0, 0, 0.5f, 0.25f, 2.0f, 200, 200},
      {"truncates toward zero", 3, 0, 0, 0, 1.0f, 0.5f, 1.5f, 2, 0},
      {"left of the view", -3, -1, 0, 0, 1.0f, 0.5f, 1.0f, -6, -2},
      {"small photo at full size", 640, 400, 0, 0, 1.0f, 1.0f, 1.0f, 640, 400},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    int32_t x = -99, y = -99;
    windowToImage(c.x, c.y, c.scrollX, c.scrollY, c.displayScale, c.fitScale, c.zoom, x, y);
    EXPECT_EQ(x, c.imageX);
    EXPECT_EQ(y, c.imageY);
  }
}

TEST(ScrollFor, PutsThePhotoPixelBackUnderTheViewPoint) {
  // Whatever the zoom, the scroll made for (point, pixel) maps the point
  // back to that pixel; only single-precision rounding before the
  // truncation may land on the neighbour.
  std::mt19937 random(5);
  std::uniform_int_distribution<int32_t> point(0, 1200), pixel(0, 5999);
  std::uniform_real_distribution<float> zoom(kMinimumZoom, kMaximumZoom);
  for (int i = 0; i < 2000; ++i) {
    const int32_t viewX = point(random), viewY = point(random), imageX = pixel(random), imageY = pixel(random) % 4000;
    const float z = zoom(random), displayScale = 0.5f, fit = 0.4f;
    const float scrollX = scrollFor(viewX, imageX, displayScale, fit, z);
    const float scrollY = scrollFor(viewY, imageY, displayScale, fit, z);
    int32_t backX = 0, backY = 0;
    windowToImage(viewX, viewY, scrollX, scrollY, displayScale, fit, z, backX, backY);
    ASSERT_LE(std::abs(backX - imageX), 1) << "zoom " << z;
    ASSERT_LE(std::abs(backY - imageY), 1) << "zoom " << z;
  }
  EXPECT_FLOAT_EQ(scrollFor(100, 800, 0.5f, 0.25f, 1.0f), 0.0f);
  EXPECT_FLOAT_EQ(scrollFor(100, 800, 0.5f, 0.25f, 2.0f), 300.0f);
}

TEST(FitScale, TheTighterSideDecides) {
  EXPECT_FLOAT_EQ(fitScale(1190, 600, 3000, 2000), 0.3f);
  EXPECT_FLOAT_EQ(fitScale(600, 1000, 3000, 2000), 0.2f);
  EXPECT_FLOAT_EQ(fitScale(1000, 1000, 500, 250), 2.0f);  // small photos grow to fit
}

TEST(ZoomTarget, StaysWithinOneToThree) {
  const struct {
    float in, out;
  } cases[] = {{0.5f, 1.0f}, {1.0f, 1.0f}, {2.2f, 2.2f}, {3.0f, 3.0f}, {3.5f, 3.0f}, {-40.0f, 1.0f}, {1e9f, 3.0f}};
  for (const auto& c : cases) EXPECT_EQ(clampZoomTarget(c.in), c.out) << c.in;
}

TEST(ZoomAnimation, MovesOnePointFiveUnitsPerSecondAndLandsOnTheTarget) {
  struct Case {
    const char* name;
    float from, to, frameSeconds;
    int frames;  // frames until the target is reached
  };
  const Case cases[] = {
      {"60 fps in", 1.0f, 1.5f, 1.0f / 60, 20},    // 0.025 a frame
      {"120 fps takes the 60 fps step", 1.0f, 1.5f, 1.0f / 120, 20},
      {"10 fps in", 1.0f, 2.5f, 0.1f, 10},         // 0.15 a frame
      {"60 fps out", 3.0f, 1.0f, 1.0f / 60, 80},
      {"already there", 2.0f, 2.0f, 1.0f / 60, 0},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    float zoom = c.from;
    int frames = 0;
    while (zoom != c.to && frames < 1000) {
      const float next = stepZoom(zoom, c.to, c.frameSeconds);
      // Never past the target.
      ASSERT_LE(std::fabs(next - c.to), std::fabs(zoom - c.to));
      zoom = next;
      ++frames;
    }
    EXPECT_EQ(zoom, c.to);
    EXPECT_NEAR(frames, c.frames, 1);
  }
  EXPECT_NEAR(stepZoom(1.0f, 2.0f, 1.0f / 60), 1.025f, 1e-6f);
  EXPECT_NEAR(stepZoom(1.0f, 2.0f, 0.5f), 1.75f, 1e-6f);
}

TEST(ZoomLabel, ShowsWholePercent) {
  const struct {
    float target;
    const char* label;
  } cases[] = {{1.0f, "100%"}, {2.5f, "250%"}, {3.0f, "300%"}, {1.5f, "150%"}, {2.0f, "200%"}};
  for (const auto& c : cases) EXPECT_EQ(zoomLabel(c.target), c.label) << c.target;
}

}  // namespace

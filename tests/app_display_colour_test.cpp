// Display colour: textures of a photo with a profile are converted to the
// display's profile (sRGB, or the monitor's); without a usable profile they
// are left alone. The Adobe RGB case is checked against the colour science
// written out in plain C++ (primaries, white point, tone curves).
#include <gtest/gtest.h>

#include <array>
#include <cmath>
#include <fstream>
#include <iterator>
#include <random>
#include <vector>

#include "app/display_colour.h"
#include "app/renderer.h"
#include "engine/photo_engine.h"

namespace {

constexpr const char* kAdobeProfile = "/usr/share/color/icc/colord/AdobeRGB1998.icc";
constexpr const char* kGreyProfile = "/usr/share/color/icc/Gray.icc";

std::vector<uint8_t> readFile(const char* path) {
  std::ifstream file(path, std::ios::binary);
  return std::vector<uint8_t>((std::istreambuf_iterator<char>(file)), std::istreambuf_iterator<char>());
}

using Matrix = std::array<std::array<double, 3>, 3>;

Matrix multiply(const Matrix& a, const Matrix& b) {
  Matrix m{};
  for (int i = 0; i < 3; ++i)
    for (int j = 0; j < 3; ++j)
      for (int k = 0; k < 3; ++k) m[i][j] += a[i][k] * b[k][j];
  return m;
}

Matrix inverse(const Matrix& m) {
  const double det = m[0][0] * (m[1][1] * m[2][2] - m[1][2] * m[2][1]) -
                     m[0][1] * (m[1][0] * m[2][2] - m[1][2] * m[2][0]) +
                     m[0][2] * (m[1][0] * m[2][1] - m[1][1] * m[2][0]);
  Matrix r{};
  for (int i = 0; i < 3; ++i)
    for (int j = 0; j < 3; ++j) {
      const int a = (j + 1) % 3, b = (j + 2) % 3, c = (i + 1) % 3, d = (i + 2) % 3;
      r[i][j] = (m[a][c] * m[b][d] - m[a][d] * m[b][c]) / det;
    }
  return r;
}

// RGB -> XYZ of a colour space given by its primaries' chromaticities and a
// D65 white (both spaces here share it, so no adaptation is needed).
Matrix rgbToXyz(double rx, double ry, double gx, double gy, double bx, double by) {
  const double wx = 0.3127, wy = 0.3290;
  const Matrix primaries = {{{rx / ry, gx / gy, bx / by}, {1.0, 1.0, 1.0},
                             {(1 - rx - ry) / ry, (1 - gx - gy) / gy, (1 - bx - by) / by}}};
  const Matrix inv = inverse(primaries);
  const double white[3] = {wx / wy, 1.0, (1 - wx - wy) / wy};
  double scale[3];
  for (int i = 0; i < 3; ++i) scale[i] = inv[i][0] * white[0] + inv[i][1] * white[1] + inv[i][2] * white[2];
  Matrix m = primaries;
  for (int i = 0; i < 3; ++i)
    for (int j = 0; j < 3; ++j) m[i][j] *= scale[j];
  return m;
}

double srgbEncode(double linear) {
  linear = std::min(1.0, std::max(0.0, linear));
  return linear <= 0.0031308 ? 12.92 * linear : 1.055 * std::pow(linear, 1.0 / 2.4) - 0.055;
}

// Adobe RGB (1998) 8-bit -> sRGB 8-bit, independently of any colour library.
std::array<uint8_t, 3> adobeToSrgb(const uint8_t* rgb) {
  static const Matrix toSrgb = multiply(inverse(rgbToXyz(0.64, 0.33, 0.30, 0.60, 0.15, 0.06)),
                                        rgbToXyz(0.64, 0.33, 0.21, 0.71, 0.15, 0.06));
  double linear[3];
  for (int c = 0; c < 3; ++c) linear[c] = std::pow(rgb[c] / 255.0, 563.0 / 256.0);
  std::array<uint8_t, 3> out{};
  for (int i = 0; i < 3; ++i) {
    const double value = toSrgb[i][0] * linear[0] + toSrgb[i][1] * linear[1] + toSrgb[i][2] * linear[2];
    out[i] = uint8_t(std::lround(srgbEncode(value) * 255.0));
  }
  return out;
}

std::vector<uint8_t> randomPixels(std::size_t count, unsigned seed) {
  std::mt19937 random(seed);
  std::uniform_int_distribution<int> byte(0, 255);
  std::vector<uint8_t> pixels(count * 4);
  for (uint8_t& value : pixels) value = uint8_t(byte(random));
  return pixels;
}

}  // namespace

TEST(DisplayColour, AdobeRgbPhotoIsConvertedToSrgb) {
  const std::vector<uint8_t> adobe = readFile(kAdobeProfile);
  if (adobe.empty()) GTEST_SKIP() << kAdobeProfile << " is not installed (colord-data)";
  DisplayColour colour;
  colour.followPhotoProfile(adobe.data(), adobe.size());
  ASSERT_TRUE(colour.converts());

  const std::vector<uint8_t> source = randomPixels(4000, 7);
  std::vector<uint8_t> converted = source;
  colour.convert(converted.data(), converted.size() / 4);
  int worst = 0;
  for (std::size_t p = 0; p < source.size(); p += 4) {
    const std::array<uint8_t, 3> expected = adobeToSrgb(&source[p]);
    for (int c = 0; c < 3; ++c) worst = std::max(worst, std::abs(int(converted[p + c]) - int(expected[c])));
    ASSERT_EQ(converted[p + 3], source[p + 3]) << "alpha is kept";
  }
  EXPECT_LE(worst, 2) << "largest difference in levels from the plain computation";
}

TEST(DisplayColour, WithoutAUsableProfilePixelsStayAsTheyAre) {
  std::vector<uint8_t> garbage(600, 0x5a);
  const std::vector<uint8_t> grey = readFile(kGreyProfile);
  const struct {
    const char* what;
    const uint8_t* bytes;
    std::size_t length;
  } cases[] = {
      {"no profile", nullptr, 0},
      {"bytes Little CMS cannot open", garbage.data(), garbage.size()},
      {"a grey profile with RGB pixels", grey.data(), grey.size()},
  };
  const std::vector<uint8_t> source = randomPixels(500, 3);
  for (const auto& c : cases) {
    if (c.length == 0 && c.bytes != nullptr) continue;  // profile file missing
    DisplayColour colour;
    colour.followPhotoProfile(c.bytes, c.length);
    EXPECT_FALSE(colour.converts()) << c.what;
    std::vector<uint8_t> pixels = source;
    colour.convert(pixels.data(), pixels.size() / 4);
    EXPECT_EQ(pixels, source) << c.what;
  }
}

TEST(DisplayColour, FollowsEachNewPhotoAndTheMonitorsProfile) {
  const std::vector<uint8_t> adobe = readFile(kAdobeProfile);
  if (adobe.empty()) GTEST_SKIP() << kAdobeProfile << " is not installed (colord-data)";
  const std::vector<uint8_t> source = randomPixels(1000, 11);

  // A photo with a profile, then one without: the second is not converted.
  DisplayColour colour;
  colour.followPhotoProfile(adobe.data(), adobe.size());
  colour.followPhotoProfile(nullptr, 0);
  std::vector<uint8_t> pixels = source;
  colour.convert(pixels.data(), pixels.size() / 4);
  EXPECT_EQ(pixels, source);

  // A monitor whose profile is the photo's shows the photo's numbers.
  DisplayColour wideMonitor;
  wideMonitor.setDisplayProfile(adobe);
  wideMonitor.followPhotoProfile(adobe.data(), adobe.size());
  pixels = source;
  wideMonitor.convert(pixels.data(), pixels.size() / 4);
  for (std::size_t i = 0; i < pixels.size(); ++i) ASSERT_NEAR(pixels[i], source[i], 1) << i;
}

TEST(DisplayColour, LargeImagesConvertInBandsLikeSmallOnes) {
  const std::vector<uint8_t> adobe = readFile(kAdobeProfile);
  if (adobe.empty()) GTEST_SKIP() << kAdobeProfile << " is not installed (colord-data)";
  DisplayColour colour;
  colour.followPhotoProfile(adobe.data(), adobe.size());
  // Not a multiple of the band size, so the last band is short.
  const std::vector<uint8_t> source = randomPixels(3 * 1024 * 1024 + 17, 5);
  std::vector<uint8_t> whole = source, pieces = source;
  colour.convert(whole.data(), whole.size() / 4);
  for (std::size_t first = 0; first < pieces.size() / 4; first += 1000)
    colour.convert(pieces.data() + first * 4, std::min<std::size_t>(1000, pieces.size() / 4 - first));
  EXPECT_EQ(whole, pieces);
}

// Frame by frame: a photo with a profile switches the conversion on, the next
// photo without one switches it off, frames in between change nothing, and a
// batch run leaves the display alone.
TEST(DisplayColour, FramesFollowThePhotosProfile) {
  const std::vector<uint8_t> adobe = readFile(kAdobeProfile);
  if (adobe.empty()) GTEST_SKIP() << kAdobeProfile << " is not installed (colord-data)";
  PhotoEngine engine(true);
  DisplayColour colour;

  engine.imageHandler.SaveICC(adobe.data(), uint32_t(adobe.size()));  // a photo with a profile arrives
  followDisplayProfile(engine, colour);
  EXPECT_TRUE(colour.converts());
  EXPECT_FALSE(engine.IsICCChanged()) << "the display took its copy";
  followDisplayProfile(engine, colour);
  EXPECT_TRUE(colour.converts()) << "a frame without a change";

  engine.imageHandler.SaveICC(nullptr, 0);  // the next photo has none
  followDisplayProfile(engine, colour);
  EXPECT_FALSE(colour.converts());

  engine.batchState = 3;
  engine.imageHandler.SaveICC(adobe.data(), uint32_t(adobe.size()));
  followDisplayProfile(engine, colour);
  EXPECT_FALSE(colour.converts()) << "not during a batch run";
  engine.batchState = 0;
  followDisplayProfile(engine, colour);
  EXPECT_TRUE(colour.converts()) << "taken up once the batch is over";
}

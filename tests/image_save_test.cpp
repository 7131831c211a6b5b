// Preparing the result bitmap for the destination format, carrying the
// source's metadata, orientation and profile, and writing it safely.
#include <gtest/gtest.h>

#include <FreeImage.h>
#include <sys/stat.h>

#include <cmath>
#include <filesystem>
#include <limits>

#include "engine/console_progress.h"
#include "engine/icc_profile_reader.h"
#include "engine/image_handler.h"
#include "tests/support/photo_fixtures.h"

namespace fs = std::filesystem;
using namespace photo_fixtures;

namespace {

const std::string kProfile = "/usr/share/color/icc/colord/AdobeRGB1998.icc";  // colord-data

// The profile a saved file carries, read without FreeImage's gaps.
std::vector<unsigned char> savedProfile(const std::string& path) {
  if (FreeImage_GetFileType(path.c_str()) != FIF_TIFF) return readEmbeddedICCProfile(path);
  std::vector<unsigned char> profile;
  FIBITMAP* header = FreeImage_Load(FIF_TIFF, path.c_str(), FIF_LOAD_NOPIXELS);
  if (header == nullptr) return profile;
  const FIICCPROFILE* icc = FreeImage_GetICCProfile(header);
  if (icc != nullptr && icc->size > 0) {
    profile.assign(static_cast<unsigned char*>(icc->data), static_cast<unsigned char*>(icc->data) + icc->size);
  }
  FreeImage_Unload(header);
  return profile;
}

class SaveTest : public ::testing::Test {
 protected:
  void requireTools() {
    if (!toolAvailable("exiftool") || !toolAvailable("convert")) GTEST_SKIP() << "exiftool and ImageMagick needed";
  }

  // A photo written by FreeImage, then tagged and given a profile by exiftool.
  std::string sourcePhoto(const std::string& name, const Rgb8& stored, const std::string& exiftoolArguments) {
    const std::string path = folder.path(name);
    EXPECT_TRUE(writeRgb8(path, stored));
    if (!exiftoolArguments.empty()) {
      EXPECT_TRUE(runQuietly("exiftool -overwrite_original " + exiftoolArguments + " " + quoted(path)));
    }
    return path;
  }

  void loadSource(const std::string& path) {
    bool errorFlag = false;
    std::string errorText;
    ASSERT_TRUE(handler.loadMainImage(path, errorFlag, errorText));
  }

  // The result the engine would hand over: the photo itself, alpha `alpha`.
  void resultFromPhoto(float alpha = 1.0f) {
    const image_template<float>& photo = handler.mainImage;
    const size_t pixels = size_t(photo.width) * photo.height;
    handler.outputPixels = new float[pixels * 4];
    for (size_t i = 0; i < pixels; ++i) {
      for (int c = 0; c < 3; ++c) handler.outputPixels[i * 4 + c] = photo.data[i * 3 + c];
      handler.outputPixels[i * 4 + 3] = alpha;
    }
  }

  // A result of the given size whose pixels are all (r, g, b, a) = values[i % n]
  // along each row; the photo it belongs to is only a size here.
  void syntheticResult(int width, int height, const std::vector<float>& values) {
    ASSERT_TRUE(handler.mainImage.allocate(width, height, 3));
    handler.outputPixels = new float[size_t(width) * height * 4];
    for (size_t i = 0; i < size_t(width) * height * 4; ++i) handler.outputPixels[i] = values[i % values.size()];
  }

  bool save(const std::string& destination, bool withAlpha = false) {
    if (!handler.PrepareDataForSaving(destination, withAlpha)) return false;
    handler.SaveImageICC();
    return handler.writeOutputBitmap(destination, message);
  }

  TemporaryFolder folder;
  ImageHandler handler;
  std::string message;
};

//-----------------------------------------------------------------------------
// Bitmap layout per destination
//-----------------------------------------------------------------------------

TEST_F(SaveTest, DestinationExtensionChoosesLayoutAndOptions) {
  struct Case {
    const char* name;
    bool withAlpha;
    int format;
    FREE_IMAGE_TYPE type;
    unsigned bitsPerPixel;
    int flags;
  };
  const Case cases[] = {
      {"out.png", false, FIF_PNG, FIT_BITMAP, 32, 0},      {"out.png", true, FIF_PNG, FIT_BITMAP, 32, 0},
      {"out.tif", false, FIF_TIFF, FIT_RGB16, 48, 16384},  {"out.tiff", true, FIF_TIFF, FIT_RGBA16, 64, 16384},
      {"out.jpg", false, FIF_JPEG, FIT_BITMAP, 24, 128},   {"out.jpeg", true, FIF_JPEG, FIT_BITMAP, 24, 128},
      {"out.bmp", true, FIF_BMP, FIT_BITMAP, 24, 0},       {"out.unknownext", false, FIF_UNKNOWN, FIT_BITMAP, 24, 0},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(std::string(c.name) + (c.withAlpha ? " with alpha" : ""));
    syntheticResult(5, 3, {0.25f});
    ASSERT_TRUE(handler.PrepareDataForSaving(folder.path(c.name), c.withAlpha));
    handler.SaveImageICC();
    EXPECT_EQ(handler.outputPixels, nullptr);
    EXPECT_EQ(handler.saveFormat, c.format);
    EXPECT_EQ(handler.saveFlags, c.flags);
    ASSERT_NE(handler.outputBitmap, nullptr);
    EXPECT_EQ(FreeImage_GetImageType(handler.outputBitmap), c.type);
    EXPECT_EQ(FreeImage_GetBPP(handler.outputBitmap), c.bitsPerPixel);
    EXPECT_EQ(FreeImage_GetWidth(handler.outputBitmap), 5u);
    EXPECT_EQ(FreeImage_GetHeight(handler.outputBitmap), 3u);
  }
}

TEST_F(SaveTest, NothingToPrepareWithoutAResult) {
  ASSERT_TRUE(handler.mainImage.allocate(4, 4, 3));
  EXPECT_FALSE(handler.PrepareDataForSaving(folder.path("out.png"), false));
  EXPECT_EQ(handler.outputBitmap, nullptr);
}

// Values are truncated, not rounded, and clamped; rows and channels keep
// their places. ImageMagick reads the files back independently.
TEST_F(SaveTest, SamplesAreTruncatedClampedAndInPlace) {
  requireTools();
  const float nan = std::numeric_limits<float>::quiet_NaN();
  const std::vector<float> values = {1.0f, 0.5f, 1.2f, -0.1f, 0.0f, 0.999f, nan, 0.25f};
  const std::vector<int> as8 = {255, 127, 255, 0, 0, 254, 0, 63};
  const std::vector<int> as16 = {65535, 32767, 65535, 0, 0, 65469, 0, 16383};
  struct Case {
    const char* name;
    bool withAlpha;
    int depth;
    const char* readAs;
  };
  const Case cases[] = {{"values.png", false, 8, "rgba"}, {"values-alpha.png", true, 8, "rgba"},
                        {"values.tif", false, 16, "rgb"}, {"values-alpha.tif", true, 16, "rgba"}};
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    // 2 pixels a row, 4 rows; the values run on across rows, so a flipped
    // or transposed image reads back differently.
    syntheticResult(2, 4, values);
    ASSERT_TRUE(save(folder.path(c.name), c.withAlpha)) << message;
    const std::string raw = folder.path("readback.raw");
    ASSERT_TRUE(runQuietly("convert " + quoted(folder.path(c.name)) + " -set colorspace sRGB -depth " +
                           std::to_string(c.depth) + " -endian MSB " + c.readAs + ":" + quoted(raw)));
    const std::vector<unsigned char> bytes = readBytes(raw);
    const size_t channels = std::string(c.readAs).size();
    ASSERT_EQ(bytes.size(), 2 * 4 * channels * (c.depth / 8));
    for (size_t pixel = 0; pixel < 8; ++pixel) {
      for (size_t channel = 0; channel < channels; ++channel) {
        const size_t i = pixel * channels + channel;
        const int got = c.depth == 8 ? bytes[i] : (bytes[2 * i] << 8) | bytes[2 * i + 1];
        const size_t valueIndex = (pixel * 4 + channel) % values.size();
        const bool opaque = channel == 3 && !c.withAlpha;
        const int expected = opaque ? 255 : (c.depth == 8 ? as8 : as16)[valueIndex];
        EXPECT_EQ(got, expected) << "pixel " << pixel << " channel " << channel;
      }
    }
  }
}

//-----------------------------------------------------------------------------
// Orientation and metadata
//-----------------------------------------------------------------------------

// A JPEG turned upright while loading goes back to its stored pixels, keeps
// its tag and the rest of its EXIF.
TEST_F(SaveTest, JpegOrientationRoundTripsWithItsMetadata) {
  requireTools();
  const Rgb8 stored = blockPattern(48, 32, 16);
  for (int orientation = 1; orientation <= 8; ++orientation) {
    SCOPED_TRACE("orientation " + std::to_string(orientation));
    const std::string tag = std::to_string(orientation);
    const std::string source = sourcePhoto("source" + tag + ".jpg", stored,
                                           "-Orientation#=" + tag + " -Artist=Tester -Make=PelarinTest");
    loadSource(source);
    resultFromPhoto();
    const std::string saved = folder.path("saved" + tag + ".jpg");
    ASSERT_TRUE(save(saved)) << message;

    EXPECT_LE(maxDifference(readStoredRgb8(saved), readStoredRgb8(source)), 6);
    EXPECT_EQ(exifValue(saved, "Orientation#"), tag);
    EXPECT_EQ(exifValue(saved, "Artist"), "Tester");
    EXPECT_EQ(exifValue(saved, "Make"), "PelarinTest");
  }
}

// PNG, TIFF and BMP writers drop the EXIF orientation (FreeImage's TIFF
// writer even stores "normal"), so turning the pixels back would leave the
// saved photo on its side: it stays upright instead.
TEST_F(SaveTest, TurnedJpegStaysUprightWhereTheTagCannotFollow) {
  requireTools();
  const Rgb8 stored = blockPattern(48, 32, 16);
  const std::string source = sourcePhoto("turned.jpg", stored, "-Orientation#=6");
  for (const char* name : {"upright.png", "upright.tif", "upright.bmp"}) {
    SCOPED_TRACE(name);
    loadSource(source);
    Rgb8 upright{handler.mainImage.width, handler.mainImage.height, {}};
    for (size_t i = 0; i < handler.mainImage.elementCount(); ++i) {
      upright.pixels.push_back(uint8_t(std::lround(handler.mainImage.data[i] * 255.0f)));
    }
    resultFromPhoto();
    ASSERT_TRUE(save(folder.path(name))) << message;
    EXPECT_EQ(maxDifference(readStoredRgb8(folder.path(name)), upright), 0);
    const std::string savedTag = exifValue(folder.path(name), "Orientation#");
    EXPECT_TRUE(savedTag.empty() || savedTag == "1") << savedTag;
  }
}

// Only JPEG is turned while loading: another format's tag must not make the
// save turn pixels that were never turned.
TEST_F(SaveTest, TaggedWebpIsSavedAsStored) {
  requireTools();
  const Rgb8 stored = blockPattern(48, 32, 16);
  const std::string jpeg = sourcePhoto("tagged.jpg", stored, "-Orientation#=6");
  FIBITMAP* asStored = FreeImage_Load(FIF_JPEG, jpeg.c_str(), 0);  // pixels as stored, EXIF with tag 6
  const std::string webp = folder.path("tagged.webp");
  ASSERT_TRUE(FreeImage_Save(FIF_WEBP, asStored, webp.c_str(), WEBP_LOSSLESS));
  FreeImage_Unload(asStored);

  loadSource(webp);
  EXPECT_EQ(handler.mainImage.width, stored.width);
  resultFromPhoto();
  const std::string saved = folder.path("saved.webp");
  ASSERT_TRUE(save(saved)) << message;
  EXPECT_LT(meanDifference(readStoredRgb8(saved), readStoredRgb8(webp)), 6.0);  // lossy WebP
  EXPECT_EQ(exifValue(saved, "Orientation#"), "6");
}

//-----------------------------------------------------------------------------
// Colour profile
//-----------------------------------------------------------------------------

TEST_F(SaveTest, SourceProfileTravelsByteForByte) {
  requireTools();
  if (!fs::exists(kProfile)) GTEST_SKIP() << "colord-data not installed";
  const std::vector<unsigned char> profile = readBytes(kProfile);
  const Rgb8 stored = blockPattern(32, 16, 8);
  struct Case {
    const char* source;
    std::string exiftoolArguments;
    bool hasProfile;
  };
  const Case sources[] = {{"profiled.jpg", "\"-ICC_Profile<=" + kProfile + "\"", true},
                          {"profiled-turned.jpg", "\"-ICC_Profile<=" + kProfile + "\" -Orientation#=6", true},
                          {"profiled.png", "\"-ICC_Profile<=" + kProfile + "\"", true},
                          {"bare.jpg", "", false},
                          {"bare.png", "", false}};
  for (const Case& source : sources) {
    const std::string sourcePath = sourcePhoto(source.source, stored, source.exiftoolArguments);
    for (const char* destination : {"out.jpg", "out.png", "out.tif"}) {
      SCOPED_TRACE(std::string(source.source) + " -> " + destination);
      loadSource(sourcePath);
      resultFromPhoto();
      ASSERT_TRUE(save(folder.path(destination))) << message;
      EXPECT_TRUE(savedProfile(folder.path(destination)) ==
                  (source.hasProfile ? profile : std::vector<unsigned char>()));
    }
  }
}

// The JPEG writer stores any bytes; libpng refuses a profile that is not RGB
// and with it the file, so the PNG is written without the profile.
TEST_F(SaveTest, ProfileThatPngRefusesIsLeftOutNotTheWholeFile) {
  const std::vector<unsigned char> junk(300, 0x5A);
  FIBITMAP* bitmap = FreeImage_Allocate(16, 16, 24);
  FreeImage_CreateICCProfile(bitmap, const_cast<unsigned char*>(junk.data()), long(junk.size()));
  const std::string source = folder.path("junk-profile.jpg");
  ASSERT_TRUE(FreeImage_Save(FIF_JPEG, bitmap, source.c_str(), 0));
  FreeImage_Unload(bitmap);

  loadSource(source);
  resultFromPhoto();
  ASSERT_TRUE(save(folder.path("out.jpg"))) << message;
  EXPECT_TRUE(savedProfile(folder.path("out.jpg")) == junk);

  loadSource(source);
  resultFromPhoto();
  ASSERT_TRUE(save(folder.path("out.png"))) << message;
  EXPECT_NE(message.find("without its colour profile"), std::string::npos) << message;
  EXPECT_TRUE(savedProfile(folder.path("out.png")).empty());
  EXPECT_EQ(readStoredRgb8(folder.path("out.png")).width, 16);
}

//-----------------------------------------------------------------------------
// Writing the file
//-----------------------------------------------------------------------------

// FreeImage empties the destination before it finds it cannot write the
// format (a 24-bit GIF here); the old file must survive that.
TEST_F(SaveTest, FailedWriteLeavesTheOldFileAndNoTemporaryFile) {
  const std::vector<unsigned char> old = {'o', 'l', 'd'};
  struct Case {
    const char* name;
    bool existsBefore;
  };
  const Case cases[] = {{"result.gif", true}, {"result.gif", false}, {"result.unknownext", true}};
  for (const Case& c : cases) {
    SCOPED_TRACE(std::string(c.name) + (c.existsBefore ? " over an old file" : ""));
    fs::remove(folder.path(c.name));
    if (c.existsBefore) {
      ASSERT_TRUE(writeBytes(folder.path(c.name), old));
    }
    const std::vector<std::string> before = folder.fileNames();

    syntheticResult(4, 4, {0.5f});
    EXPECT_FALSE(save(folder.path(c.name)));
    EXPECT_EQ(message.rfind("Image not saved", 0), 0u) << message;
    EXPECT_EQ(handler.outputBitmap, nullptr);
    EXPECT_EQ(folder.fileNames(), before);
    if (c.existsBefore) {
      EXPECT_EQ(readBytes(folder.path(c.name)), old);
    }
  }
}

TEST_F(SaveTest, NeverWritesOverTheSourcePhoto) {
  const std::string source = folder.path("photo.png");
  ASSERT_TRUE(writeRgb8(source, blockPattern(16, 16, 8)));
  const std::vector<unsigned char> original = readBytes(source);
  fs::create_symlink(source, folder.path("link.png"));
  for (const std::string& spelling :
       {source, (folder.folder() / "." / "photo.png").string(), folder.path("link.png")}) {
    SCOPED_TRACE(spelling);
    loadSource(source);
    resultFromPhoto(0.5f);
    EXPECT_FALSE(save(spelling, true));
    EXPECT_NE(message.find("original photo"), std::string::npos) << message;
    EXPECT_EQ(readBytes(source), original);
  }
}

TEST_F(SaveTest, ReplacesAFileAtomicallyKeepingItsPermissions) {
  const std::string destination = folder.path("result.png");
  ASSERT_TRUE(writeBytes(destination, {'o', 'l', 'd'}));
  ASSERT_EQ(::chmod(destination.c_str(), 0640), 0);
  syntheticResult(4, 4, {0.5f});
  ASSERT_TRUE(save(destination)) << message;
  EXPECT_EQ(message, "Image saved: " + destination);
  EXPECT_EQ(readStoredRgb8(destination).width, 4);
  EXPECT_EQ(fs::status(destination).permissions(), fs::perms(0640));
  EXPECT_EQ(folder.fileNames(), std::vector<std::string>{"result.png"});

  syntheticResult(4, 4, {0.5f});
  ASSERT_TRUE(save(folder.path("new.png"))) << message;
  EXPECT_EQ(fs::status(folder.path("new.png")).permissions(), fs::perms(0644));
}

TEST_F(SaveTest, MissingFolderOrNothingPreparedIsReported) {
  syntheticResult(4, 4, {0.5f});
  EXPECT_FALSE(save(folder.path("missing/result.png")));
  EXPECT_EQ(message.rfind("Image not saved", 0), 0u) << message;
  EXPECT_FALSE(fs::exists(folder.path("missing")));

  EXPECT_FALSE(handler.writeOutputBitmap(folder.path("result.png"), message));
  EXPECT_EQ(message.rfind("Image not saved", 0), 0u) << message;
  EXPECT_FALSE(fs::exists(folder.path("result.png")));
}

//-----------------------------------------------------------------------------
// Console progress
//-----------------------------------------------------------------------------

TEST(ConsoleProgressTest, DrawsABarOfSeventyCells) {
  struct Case {
    float value;
    std::string expected;
  };
  const Case cases[] = {
      {50.0f, "[" + std::string(35, '=') + ">" + std::string(34, ' ') + "] 50 %\r"},
      {0.0f, "[>" + std::string(69, ' ') + "] 0 %\r"},
      {99.9f, "[" + std::string(69, '=') + ">] 99 %\r"},
      {100.0f, "[" + std::string(70, '=') + "] 100 %\r"},
  };
  for (const Case& c : cases) {
    testing::internal::CaptureStdout();
    ConsoleCallback(nullptr, c.value);
    EXPECT_EQ(testing::internal::GetCapturedStdout(), c.expected) << c.value;
  }
}

}  // namespace

// Preparing the result bitmap for the destination format, carrying the
// source's metadata, orientation and profile, and writing it safely.
#include <gtest/gtest.h>

#include <FreeImage.h>
#include <sys/stat.h>

#include <cmath>
#include <filesystem>
#include <limits>

#include "engine/console_progress.h"
#include "engine/image_handler.h"
#include "tests/support/photo_fixtures.h"

namespace fs = std::filesystem;
using namespace photo_fixtures;

namespace {

const std::string kOrientationSamples = "/usr/share/gocode/src/github.com/rwcarlsen/goexif/exif/samples/";

// A colour profile the tests embed, and whether it is for grey pixels.
struct ProfileCase {
  const char* name;
  std::string path;  // empty: no profile
  bool grey;
};
const ProfileCase kProfiles[] = {
    {"sRGB", "/usr/share/color/icc/sRGB.icc", false},                                 // icc-profiles-free
    {"Adobe RGB compatible", "/usr/share/color/icc/compatibleWithAdobeRGB1998.icc", false},
    {"ProPhoto", "/usr/share/color/icc/colord/ProPhotoRGB.icc", false},               // colord-data
    {"grey", "/usr/share/color/icc/Gray.icc", true},
    {"none", "", false},
};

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

  // The loaded photo in 8 bits.
  Rgb8 loadedRgb8() const {
    Rgb8 image{handler.mainImage.width, handler.mainImage.height, {}};
    for (size_t i = 0; i < handler.mainImage.elementCount(); ++i) {
      image.pixels.push_back(uint8_t(std::lround(handler.mainImage.data[i] * 255.0f)));
    }
    return image;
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

// ImageMagick estimates the quality from the file's quantisation tables.
TEST_F(SaveTest, JpegIsWrittenAtTheHighestQuality) {
  requireTools();
  syntheticResult(64, 48, {0.2f, 0.5f, 0.9f, 1.0f, 0.7f});
  ASSERT_TRUE(save(folder.path("best.jpg"))) << message;
  EXPECT_EQ(outputOf("identify -format %Q " + quoted(folder.path("best.jpg"))), "100");
}

//-----------------------------------------------------------------------------
// Orientation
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

// The classic "F" samples in all eight orientations: every destination
// that holds EXIF gets the sample's stored pixels back with its tag; BMP
// holds no tag, so its pixels stay upright.
TEST_F(SaveTest, OrientationSamplesComeBackAsStoredWithTheirTag) {
  requireTools();
  if (!fs::exists(kOrientationSamples + "f1-exif.jpg")) {
    GTEST_SKIP() << "golang-github-rwcarlsen-goexif-dev not installed";
  }
  for (int orientation = 1; orientation <= 8; ++orientation) {
    const std::string tag = std::to_string(orientation);
    const std::string sample = kOrientationSamples + "f" + tag + "-exif.jpg";
    const Rgb8 stored = readStoredRgb8(sample);
    for (const char* extension : {".jpg", ".png", ".tif", ".bmp"}) {
      SCOPED_TRACE("orientation " + tag + " to " + extension);
      loadSource(sample);
      const Rgb8 upright = loadedRgb8();
      resultFromPhoto();
      const std::string saved = folder.path("f" + tag + extension);
      ASSERT_TRUE(save(saved)) << message;

      const bool keepsTag = std::string(extension) != ".bmp";
      EXPECT_LT(meanDifference(readStoredRgb8(saved), keepsTag ? stored : upright), 1.5);
      EXPECT_EQ(exifValue(saved, "Orientation#"), keepsTag ? tag : "");
    }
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

// Every source format and profile kind into every destination that holds a
// profile; exiftool reads the saved files back. Grey profiles come with grey
// photos, and the saved RGB file still carries the very same bytes.
TEST_F(SaveTest, SourceProfileTravelsByteForByte) {
  requireTools();
  const Rgb8 stored = blockPattern(32, 16, 8);
  for (const ProfileCase& profile : kProfiles) {
    if (!profile.path.empty() && !fs::exists(profile.path)) GTEST_SKIP() << profile.path << " missing";
    const std::vector<unsigned char> bytes =
        profile.path.empty() ? std::vector<unsigned char>() : readBytes(profile.path);
    for (const char* source : {"source.jpg", "source.png", "source.tif"}) {
      const std::string sourcePath = folder.path(source);
      ASSERT_TRUE(writeRgb8(sourcePath, stored));
      if (profile.grey) {
        ASSERT_TRUE(runQuietly("convert " + quoted(sourcePath) + " -colorspace Gray " + quoted(sourcePath)));
      }
      if (!bytes.empty()) {
        ASSERT_TRUE(runQuietly("exiftool -overwrite_original \"-ICC_Profile<=" + profile.path + "\" " +
                               quoted(sourcePath)));
      }
      for (const char* destination : {"out.jpg", "out.png", "out.tif"}) {
        SCOPED_TRACE(std::string(profile.name) + ": " + source + " -> " + destination);
        loadSource(sourcePath);
        resultFromPhoto();
        ASSERT_TRUE(save(folder.path(destination))) << message;
        EXPECT_TRUE(exiftoolProfile(folder.path(destination)) == bytes);
        EXPECT_EQ(readStoredRgb8(folder.path(destination)).width, stored.width);  // still a readable photo
      }
    }
  }
}

// A JPEG turned upright while loading loses its profile in FreeImage's hands;
// the saved file must have it all the same.
TEST_F(SaveTest, TurnedJpegKeepsItsProfile) {
  requireTools();
  const ProfileCase& profile = kProfiles[1];
  if (!fs::exists(profile.path)) GTEST_SKIP() << profile.path << " missing";
  const std::string source = sourcePhoto("turned.jpg", blockPattern(32, 16, 8),
                                         "\"-ICC_Profile<=" + profile.path + "\" -Orientation#=6");
  for (const char* destination : {"out.jpg", "out.png", "out.tif"}) {
    SCOPED_TRACE(destination);
    loadSource(source);
    resultFromPhoto();
    ASSERT_TRUE(save(folder.path(destination))) << message;
    EXPECT_TRUE(exiftoolProfile(folder.path(destination)) == readBytes(profile.path));
  }
}

// Little CMS cannot open these bytes, and libpng would refuse the whole file
// with them; they are the photo's all the same, so they travel unchanged.
TEST_F(SaveTest, ProfileNoLibraryCanReadStillTravels) {
  requireTools();
  const std::vector<unsigned char> junk(300, 0x5A);
  FIBITMAP* bitmap = FreeImage_Allocate(16, 16, 24);
  FreeImage_CreateICCProfile(bitmap, const_cast<unsigned char*>(junk.data()), long(junk.size()));
  const std::string source = folder.path("junk-profile.jpg");
  ASSERT_TRUE(FreeImage_Save(FIF_JPEG, bitmap, source.c_str(), 0));
  FreeImage_Unload(bitmap);

  for (const char* destination : {"out.jpg", "out.png", "out.tif"}) {
    SCOPED_TRACE(destination);
    loadSource(source);
    resultFromPhoto();
    ASSERT_TRUE(save(folder.path(destination))) << message;
    EXPECT_TRUE(exiftoolProfile(folder.path(destination)) == junk);
    EXPECT_EQ(readStoredRgb8(folder.path(destination)).width, 16);
  }
}

//-----------------------------------------------------------------------------
// EXIF
//-----------------------------------------------------------------------------

// FreeImage writes EXIF only into JPEG and WebP, and only a JPEG source's;
// every other pair is filled in. BMP cannot hold EXIF.
TEST_F(SaveTest, ExifTravelsWhereverTheFormatHoldsIt) {
  requireTools();
  const std::vector<std::string> tags = {"Artist", "Make", "DateTimeOriginal", "GPSLatitude#", "ExposureTime"};
  const std::vector<std::string> values = {"Tester", "PelarinTest", "2021:06:05 04:03:02", "12.5", "1/125"};
  const std::string arguments =
      "-Artist=Tester -Make=PelarinTest \"-DateTimeOriginal=2021:06:05 04:03:02\" -GPSLatitude=12.5 "
      "-GPSLatitudeRef=N -ExposureTime=0.008";
  for (const char* source : {"source.jpg", "source.png", "source.tif"}) {
    const std::string sourcePath = sourcePhoto(source, blockPattern(32, 16, 8), arguments);
    ASSERT_EQ(exifValues(sourcePath, tags), values);
    for (const char* destination : {"out.jpg", "out.png", "out.tif", "out.webp", "out.bmp"}) {
      SCOPED_TRACE(std::string(source) + " -> " + destination);
      loadSource(sourcePath);
      resultFromPhoto();
      const std::string saved = folder.path(destination);
      ASSERT_TRUE(save(saved)) << message;
      const bool holdsExif = std::string(destination) != "out.bmp";
      EXPECT_EQ(exifValues(saved, tags), holdsExif ? values : std::vector<std::string>(tags.size(), "-"));
      EXPECT_EQ(exifValue(saved, "Warning"), "");  // nothing exiftool finds malformed
      EXPECT_EQ(readStoredRgb8(saved).width, 32);
    }
  }
}

// libtiff reports every EXIF tag it does not know, on reading and writing.
TEST_F(SaveTest, ImageLibrariesSayNothingOnTheTerminal) {
  requireTools();
  const std::string source = sourcePhoto("tagged.tif", blockPattern(32, 16, 8),
                                         "-Artist=Tester -ExposureTime=0.008 -FNumber=2.8 -ISO=100 -LensModel=Lens");
  testing::internal::CaptureStderr();
  loadSource(source);
  resultFromPhoto();
  const bool saved = save(folder.path("out.tif"));
  const std::string printed = testing::internal::GetCapturedStderr();
  EXPECT_TRUE(saved) << message;
  EXPECT_EQ(printed, "");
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

// Loading photo files into the float working image, and keeping their
// colour profiles byte for byte.
#include <gtest/gtest.h>

#include <FreeImage.h>
#include <lcms2.h>

#include <algorithm>
#include <array>
#include <cmath>
#include <cstring>
#include <filesystem>

#include "engine/icc_profile_reader.h"
#include "engine/image_handler.h"
#include "tests/support/photo_fixtures.h"

namespace fs = std::filesystem;
using namespace photo_fixtures;

namespace {

// Both profiles are read from system paths so the test needs no profile bytes of its own; the
// small one fits a single JPEG segment, while the large one makes an embedded profile span several
// segments that the loader must join.
const std::string kSmallProfile = "/usr/share/color/icc/sRGB.icc";     // icc-profiles-free, 6922 bytes
const std::string kLargeProfile = "/usr/share/color/icc/ITULab.icc";   // 431756 bytes: 7 JPEG segments
// The goexif "F" samples, f1-exif.jpg to f8-exif.jpg, each carry a different orientation tag; a
// sibling corrupt folder is also scanned by the crash test.
const std::string kOrientationSamples = "/usr/share/gocode/src/github.com/rwcarlsen/goexif/exif/samples/";
const std::string kGoImageData = "/usr/share/go-1.19/src/image/";

// mainImage back in 8 bits, for comparisons with 8-bit references.
Rgb8 loadedRgb8(const ImageHandler& handler) {
  // Reads the handler's float buffer directly, so this only makes sense after a successful load.
  const image_template<float>& image = handler.mainImage;
  // One byte per float element, so pixels keep mainImage's interleaved channel order and compare
  // element by element with 8-bit references.
  Rgb8 result{image.width, image.height, std::vector<uint8_t>(image.elementCount())};
  for (size_t i = 0; i < result.pixels.size(); ++i) {
    // Clamps to 0..1 before scaling, so out-of-range floats cannot wrap; for example 0.5 becomes
    // 127.5 and lround rounds it up to 128.
    result.pixels[i] = uint8_t(std::lround(std::fmin(std::fmax(image.data[i], 0.0f), 1.0f) * 255.0f));
  }
  return result;
}

// Checks every field a loaded photo sets, so a failed load is shown to have released the pixels,
// the FreeImage bitmap and the profile, not only to have returned false.
void expectEmpty(const ImageHandler& handler) {
  EXPECT_EQ(handler.mainImage.data, nullptr);
  EXPECT_EQ(handler.mainImage.width, 0);
  EXPECT_EQ(handler.mainImage.height, 0);
  EXPECT_EQ(handler.sourceBitmap, nullptr);
  EXPECT_EQ(handler.iccProfile, nullptr);
  EXPECT_EQ(handler.iccLength, 0u);
}

std::vector<unsigned char> keptProfile(const ImageHandler& handler) {
  // With no profile kept, iccProfile is null and iccLength is 0, so this yields an empty vector
  // rather than reading anything.
  return std::vector<unsigned char>(handler.iccProfile, handler.iccProfile + handler.iccLength);
}

// Standard CRC-32 of PNG chunks, for hand-made headers.
uint32_t crc32(const unsigned char* bytes, size_t length) {
  // Starts from all ones and inverts at the end, as the PNG CRC requires.
  uint32_t crc = 0xFFFFFFFFu;
  for (size_t i = 0; i < length; ++i) {
    crc ^= bytes[i];
    // 0u - (crc & 1u) is all ones when the low bit is set and zero otherwise, so the polynomial is
    // XORed in only when a 1 bit is shifted out, without a branch.
    for (int bit = 0; bit < 8; ++bit) crc = (crc >> 1) ^ (0xEDB88320u & (0u - (crc & 1u)));
  }
  return ~crc;
}

void putBig32(std::vector<unsigned char>& out, uint32_t v) {
  // PNG stores lengths, sizes and CRCs most significant byte first.
  for (int shift = 24; shift >= 0; shift -= 8) out.push_back(uint8_t(v >> shift));
}
void putLittle(std::vector<unsigned char>& out, uint32_t v, int bytes) {
  // BMP fields are least significant byte first; `bytes` picks a 2- or 4-byte field.
  for (int i = 0; i < bytes; ++i) out.push_back(uint8_t(v >> (8 * i)));
}

void putPngChunk(std::vector<unsigned char>& png, const char* type, const std::vector<unsigned char>& data) {
  // The length counts only the data, not the type or the CRC.
  putBig32(png, uint32_t(data.size()));
  const size_t typeStart = png.size();
  png.insert(png.end(), type, type + 4);
  png.insert(png.end(), data.begin(), data.end());
  // The CRC covers the type and the data but not the length, which is why typeStart is recorded
  // before the type is appended.
  putBig32(png, crc32(&png[typeStart], png.size() - typeStart));
}

// A PNG whose header claims `width` x `height` RGB pixels; the pixel data is a stub.
std::vector<unsigned char> pngHeaderOnly(uint32_t width, uint32_t height) {
  // The fixed 8-byte PNG signature, which decoders use to recognise the format.
  std::vector<unsigned char> png = {0x89, 'P', 'N', 'G', '\r', '\n', 0x1A, '\n'};
  std::vector<unsigned char> header;
  putBig32(header, width);
  putBig32(header, height);
  // Bit depth 8, colour type 2, then default compression, filter and no interlace; together with
  // the two sizes this makes the 13-byte IHDR body.
  header.insert(header.end(), {8, 2, 0, 0, 0});  // 8-bit RGB
  putPngChunk(png, "IHDR", header);
  // The IDAT holds far fewer bytes than the header's size needs, so any decoder that allocates by
  // the header alone meets the full claimed size.
  putPngChunk(png, "IDAT", {0x78, 0x9C, 0x63, 0x00, 0x00, 0x00, 0x01, 0x00, 0x01});  // zlib of one zero byte
  putPngChunk(png, "IEND", {});
  return png;
}

// A 24-bit BMP whose header claims `width` x `height`; no pixel data follows.
std::vector<unsigned char> bmpHeaderOnly(uint32_t width, uint32_t height) {
  std::vector<unsigned char> bmp = {'B', 'M'};
  // 54 is the 14-byte file header plus the 40-byte info header, so the file ends where pixels
  // would start.
  putLittle(bmp, 54, 4);                                  // file size
  putLittle(bmp, 0, 4);                                   // reserved
  putLittle(bmp, 54, 4);                                  // pixel data offset
  putLittle(bmp, 40, 4);                                  // info header size
  putLittle(bmp, width, 4);
  // A positive height means bottom-up rows in BMP; the test needs only the size, not the row
  // order.
  putLittle(bmp, height, 4);
  putLittle(bmp, 1, 2);                                   // planes
  putLittle(bmp, 24, 2);                                  // bits per pixel
  // Fields after the header size: 4 + 4 + 4 + 2 + 2 = 16 bytes, plus 6 four-byte zeros = 24 bytes,
  // giving the 40 bytes the info header declares.
  for (int i = 0; i < 6; ++i) putLittle(bmp, 0, 4);       // no compression, sizes, palette
  return bmp;
}

class ImageLoadTest : public ::testing::Test {
 protected:
  // errorFlag and errorText belong to the fixture and persist across loads, so tests that check
  // each case reset them first.
  bool load(const std::string& path) { return handler.loadMainImage(path, errorFlag, errorText); }

  void requireTools() {
    // Both exiftool and ImageMagick's convert are needed; without either the test is skipped
    // instead of failing.
    if (!toolAvailable("exiftool") || !toolAvailable("convert")) GTEST_SKIP() << "exiftool and ImageMagick needed";
  }
  // A FreeImage-written photo with exiftool's orientation tag.
  std::string orientedPhoto(const std::string& name, const Rgb8& stored, int orientation) {
    const std::string path = folder.path(name);
    // Writes the pixels untouched first, so the only thing that differs between orientations is
    // the tag exiftool adds.
    EXPECT_TRUE(writeRgb8(path, stored));
    EXPECT_TRUE(runQuietly("exiftool -overwrite_original -Orientation#=" + std::to_string(orientation) + " " +
                           quoted(path)));
    // The trailing # asks exiftool for the numeric value, confirming the tag was really written
    // before the loader is judged.
    EXPECT_EQ(exifValue(path, "Orientation#"), std::to_string(orientation));
    return path;
  }

  TemporaryFolder folder;
  ImageHandler handler;
  bool errorFlag = false;
  std::string errorText;
};

//-----------------------------------------------------------------------------
// Orientation
//-----------------------------------------------------------------------------

// ImageMagick's -auto-orient is the independent reference for all eight cases.
TEST_F(ImageLoadTest, JpegIsTurnedUprightByItsExifOrientation) {
  requireTools();
  const Rgb8 stored = blockPattern(48, 32, 16);
  // All eight EXIF orientations: 1 is upright, 2 to 4 mirror or turn by 180 degrees, 5 to 8
  // include a quarter turn.
  for (int orientation = 1; orientation <= 8; ++orientation) {
    SCOPED_TRACE("orientation " + std::to_string(orientation));
    const std::string source = orientedPhoto("turned" + std::to_string(orientation) + ".jpg", stored, orientation);
    const std::string upright = folder.path("upright" + std::to_string(orientation) + ".png");
    ASSERT_TRUE(runQuietly("convert " + quoted(source) + " -auto-orient " + quoted(upright)));

    ASSERT_TRUE(load(source));
    EXPECT_EQ(handler.mainImage.numChannels, 3);
    // Orientations 5 to 8 swap the axes, so the 48 x 32 stored block pattern must load 32 wide.
    EXPECT_EQ(handler.mainImage.width, orientation >= 5 ? stored.height : stored.width);
    // The reference and the loaded image come from the same JPEG, so a difference of at most 3
    // leaves room only for small decoder differences, not a wrong rotation or mirror.
    EXPECT_LE(maxDifference(loadedRgb8(handler), readStoredRgb8(upright)), 3);
  }
  EXPECT_FALSE(errorFlag);
}

// The classic "F" samples: every orientation must come out as the upright F of sample 1.
TEST_F(ImageLoadTest, OrientationSamplesAllLoadAsTheSameUprightImage) {
  if (!fs::exists(kOrientationSamples + "f1-exif.jpg")) {
    GTEST_SKIP() << "golang-github-rwcarlsen-goexif-dev not installed";
  }
  // Sample 1 carries no turn and serves as the reference for the other seven.
  ASSERT_TRUE(load(kOrientationSamples + "f1-exif.jpg"));
  const Rgb8 upright = loadedRgb8(handler);
  for (int orientation = 2; orientation <= 8; ++orientation) {
    SCOPED_TRACE("sample " + std::to_string(orientation));
    ASSERT_TRUE(load(kOrientationSamples + "f" + std::to_string(orientation) + "-exif.jpg"));
    EXPECT_LT(meanDifference(loadedRgb8(handler), upright), 6.0);  // compressed separately: on average
  }
}

TEST_F(ImageLoadTest, PngAndTiffKeepTheirStoredOrientation) {
  requireTools();
  const Rgb8 stored = blockPattern(48, 32, 16);
  for (const char* name : {"tagged.png", "tagged.tif"}) {
    SCOPED_TRACE(name);
    const std::string path = orientedPhoto(name, stored, 6);
    ASSERT_TRUE(load(path));
    // PNG and TIFF are lossless and the orientation tag must be ignored for them, so the pixels
    // must match exactly.
    EXPECT_EQ(maxDifference(loadedRgb8(handler), stored), 0);
  }
}

//-----------------------------------------------------------------------------
// Sample formats
//-----------------------------------------------------------------------------

TEST_F(ImageLoadTest, SixteenBitSamplesAreScaledBy65535) {
  // 32768 / 65535 is about 0.500008, not 0.5, so this value tells a divisor of 65535 from one of
  // 65536; 0, 1, 65534 and 65535 check both ends of the range.
  const std::array<WORD, 6> samples = {0, 1, 32768, 65534, 65535, 12345};
  FIBITMAP* bitmap = FreeImage_AllocateT(FIT_RGB16, 2, 1);
  // With a height of 1 the bottom-up scanline order of FreeImage does not matter; scanline 0 is
  // the only row.
  auto* pixels = reinterpret_cast<FIRGB16*>(FreeImage_GetScanLine(bitmap, 0));
  pixels[0] = {samples[0], samples[1], samples[2]};
  pixels[1] = {samples[3], samples[4], samples[5]};
  // Both formats store 16 bits per sample, so the same bitmap checks two decoders.
  const std::pair<const char*, FREE_IMAGE_FORMAT> files[] = {{"deep.tif", FIF_TIFF}, {"deep.png", FIF_PNG}};
  for (const auto& [name, format] : files) {
    SCOPED_TRACE(name);
    const std::string path = folder.path(name);
    ASSERT_TRUE(FreeImage_Save(format, bitmap, path.c_str(), 0));
    ASSERT_TRUE(load(path));
    for (size_t i = 0; i < samples.size(); ++i) {
      EXPECT_NEAR(handler.mainImage.data[i], samples[i] / 65535.0, 1e-7) << "sample " << i;
    }
    // The sample at index 4 is 65535, which must give exactly 1.0 and not a value just below it.
    EXPECT_EQ(handler.mainImage.data[4], 1.0f);
  }
  FreeImage_Unload(bitmap);
}

// Progressive and CMYK JPEGs from ImageMagick, compared with its own decode.
TEST_F(ImageLoadTest, ProgressiveAndCmykJpegsLoad) {
  requireTools();
  const std::string source = folder.path("source.png");
  ASSERT_TRUE(writeRgb8(source, blockPattern(48, 32, 16)));
  struct Case {
    const char* name;
    const char* encode;
  };
  const Case cases[] = {{"progressive.jpg", "-interlace Plane -quality 95"},
                        {"cmyk.jpg", "-colorspace CMYK -quality 95"}};
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    const std::string path = folder.path(c.name);
    const std::string reference = folder.path(std::string(c.name) + ".png");
    ASSERT_TRUE(runQuietly("convert " + quoted(source) + " " + c.encode + " " + quoted(path)));
    // ImageMagick's own decode, converted back to sRGB, is the reference, so a CMYK file is judged
    // by what another decoder makes of it.
    ASSERT_TRUE(runQuietly("convert " + quoted(path) + " -colorspace sRGB " + quoted(reference)));
    ASSERT_TRUE(load(path));
    // The mean difference allows for lossy encoding and for differing CMYK conversions while still
    // catching swapped or inverted channels.
    EXPECT_LT(meanDifference(loadedRgb8(handler), readStoredRgb8(reference)), 2.0);
  }
}

// FreeImage hands a CMYK photo over as RGB: a CMYK profile kept with those
// pixels would make colour-managed viewers misread the saved file.
TEST_F(ImageLoadTest, CmykProfileIsNotKeptForTheRgbPhoto) {
  requireTools();
  // An ink-limiting device link is built here only because its data colour space is CMYK, so the
  // embedded profile is a CMYK one.
  cmsHPROFILE cmyk = cmsCreateInkLimitingDeviceLink(cmsSigCmykData, 300);
  ASSERT_NE(cmyk, nullptr);
  cmsUInt32Number size = 0;
  // The first call with a null buffer only reports the size; the second fills the buffer.
  ASSERT_TRUE(cmsSaveProfileToMem(cmyk, nullptr, &size));
  std::vector<unsigned char> profile(size);
  ASSERT_TRUE(cmsSaveProfileToMem(cmyk, profile.data(), &size));
  cmsCloseProfile(cmyk);
  ASSERT_TRUE(writeBytes(folder.path("cmyk.icc"), profile));

  const std::string path = folder.path("cmyk.jpg");
  ASSERT_TRUE(writeRgb8(folder.path("source.png"), blockPattern(32, 16, 8)));
  ASSERT_TRUE(runQuietly("convert " + quoted(folder.path("source.png")) + " -colorspace CMYK " + quoted(path)));
  ASSERT_TRUE(runQuietly("exiftool -overwrite_original \"-ICC_Profile<=" + folder.path("cmyk.icc") + "\" " +
                         quoted(path)));
  // Confirms exiftool embedded exactly these bytes, so a missing profile after loading can only
  // come from the loader.
  ASSERT_TRUE(readEmbeddedICCProfile(path) == profile);

  ASSERT_TRUE(load(path));
  EXPECT_EQ(handler.mainImage.width, 32);
  // The pixels arrive as RGB, so the loader must drop the CMYK profile rather than keep it.
  EXPECT_EQ(handler.iccProfile, nullptr);
  EXPECT_EQ(handler.iccLength, 0u);
}

TEST_F(ImageLoadTest, AlphaIsDroppedWithoutTouchingTheColour) {
  // Alpha 0 and 128 check that colour is not premultiplied or cleared, even for a fully
  // transparent pixel.
  const std::array<std::array<BYTE, 4>, 2> rgba = {{{10, 20, 30, 0}, {200, 100, 50, 128}}};
  FIBITMAP* bitmap = FreeImage_Allocate(2, 1, 32);
  BYTE* row = FreeImage_GetScanLine(bitmap, 0);
  for (int x = 0; x < 2; ++x) {
    row[x * 4 + FI_RGBA_RED] = rgba[x][0];
    row[x * 4 + FI_RGBA_GREEN] = rgba[x][1];
    row[x * 4 + FI_RGBA_BLUE] = rgba[x][2];
    row[x * 4 + FI_RGBA_ALPHA] = rgba[x][3];
  }
  const std::string path = folder.path("alpha.png");
  ASSERT_TRUE(FreeImage_Save(FIF_PNG, bitmap, path.c_str(), 0));
  FreeImage_Unload(bitmap);

  ASSERT_TRUE(load(path));
  ASSERT_EQ(handler.mainImage.numChannels, 3);
  for (int x = 0; x < 2; ++x) {
    // Each channel must be exactly its 8-bit value over 255, with the alpha byte gone from the
    // interleaved layout.
    for (int c = 0; c < 3; ++c) EXPECT_FLOAT_EQ(handler.mainImage.data[x * 3 + c], rgba[x][c] / 255.0f);
  }
}

// PngSuite covers every colour type and depth: grey, palette (with and
// without transparency), 16-bit, alpha. All become 3-channel float in 0..1.
TEST_F(ImageLoadTest, EveryPngColourTypeBecomesFloatRgb) {
  const fs::path suite = kGoImageData + "png/testdata/pngsuite";
  if (!fs::exists(suite)) GTEST_SKIP() << "golang-1.19-src not installed";
  int checked = 0;
  for (const auto& entry : fs::directory_iterator(suite)) {
    if (entry.path().extension() != ".png") continue;
    SCOPED_TRACE(entry.path().filename().string());
    ASSERT_TRUE(load(entry.path().string()));
    EXPECT_GT(handler.mainImage.width, 0);
    EXPECT_GT(handler.mainImage.height, 0);
    EXPECT_EQ(handler.mainImage.numChannels, 3);
    // Starting lowest at 1 and highest at 0 means any real data moves both, so the range checks
    // below see actual values.
    float lowest = 1, highest = 0;
    for (size_t i = 0; i < handler.mainImage.elementCount(); ++i) {
      lowest = std::min(lowest, handler.mainImage.data[i]);
      highest = std::max(highest, handler.mainImage.data[i]);
    }
    EXPECT_GE(lowest, 0.0f);
    EXPECT_LE(highest, 1.0f);
    EXPECT_LT(lowest, highest);  // a real picture, not a blank
    ++checked;
  }
  // Requiring more than 20 checked files guards against an almost empty or renamed suite passing
  // silently.
  EXPECT_GT(checked, 20);
}

//-----------------------------------------------------------------------------
// Choosing the format, and files that cannot be loaded
//-----------------------------------------------------------------------------

TEST_F(ImageLoadTest, ContentDecidesTheFormatBeforeTheName) {
  const Rgb8 stored = blockPattern(24, 16, 8);
  const std::string png = folder.path("real.png");
  ASSERT_TRUE(writeRgb8(png, stored));
  // A wrong extension, an unknown one and none at all must all give the same exact pixels as the
  // real PNG.
  for (const char* name : {"photo.xyz", "photo.jpg", "photo"}) {
    SCOPED_TRACE(name);
    fs::copy_file(png, folder.path(name));
    ASSERT_TRUE(load(folder.path(name)));
    EXPECT_EQ(maxDifference(loadedRgb8(handler), stored), 0);
  }
}

TEST_F(ImageLoadTest, UnreadableFilesFailQuietlyAndLeaveNothing) {
  const Rgb8 stored = blockPattern(24, 16, 8);
  ASSERT_TRUE(writeRgb8(folder.path("good.png"), stored));
  std::vector<unsigned char> png = readBytes(folder.path("good.png"));
  // 60 bytes keep the 8-byte signature and the 25-byte IHDR chunk, so the header reads fine and
  // the file breaks after it.
  std::vector<unsigned char> truncated(png.begin(), png.begin() + 60);
  std::vector<unsigned char> scrambled = png;
  // From byte 40 on the bytes follow i * 7 truncated to 8 bits, leaving the signature and IHDR
  // intact but breaking every later chunk and its CRC.
  for (size_t i = 40; i < scrambled.size(); ++i) scrambled[i] = uint8_t(i * 7);
  const std::string text = "this is not a photo\n";

  ASSERT_TRUE(writeBytes(folder.path("empty.jpg"), {}));
  ASSERT_TRUE(writeBytes(folder.path("text.jpg"), std::vector<unsigned char>(text.begin(), text.end())));
  ASSERT_TRUE(writeBytes(folder.path("text.xyz"), std::vector<unsigned char>(text.begin(), text.end())));
  ASSERT_TRUE(writeBytes(folder.path("truncated.png"), truncated));
  ASSERT_TRUE(writeBytes(folder.path("scrambled.png"), scrambled));
  // A directory named like a photo must fail as any unreadable file does.
  fs::create_directory(folder.path("folder.jpg"));

  for (const char* name : {"missing.jpg", "empty.jpg", "text.jpg", "text.xyz", "truncated.png", "scrambled.png",
                           "folder.jpg"}) {
    SCOPED_TRACE(name);
    ASSERT_TRUE(load(folder.path("good.png")));  // a failure must also drop the earlier photo
    EXPECT_FALSE(load(folder.path(name)));
    // These failures are quiet: no error flag and no message, unlike the memory refusal below.
    EXPECT_FALSE(errorFlag);
    EXPECT_EQ(errorText, "");
    expectEmpty(handler);
  }
}

// Damaged files from real software: whatever the decoder makes of them, the
// load must not crash and must end either loaded or empty.
TEST_F(ImageLoadTest, DamagedRealFilesNeverCrash) {
  std::vector<std::string> paths;
  for (const std::string& folderName :
       {kGoImageData + "png/testdata", kGoImageData + "testdata", kOrientationSamples + "../corrupt"}) {
    if (!fs::exists(folderName)) continue;
    for (const auto& entry : fs::directory_iterator(folderName)) {
      if (entry.is_regular_file()) paths.push_back(entry.path().string());
    }
  }
  if (paths.empty()) GTEST_SKIP() << "golang-1.19-src and golang-github-rwcarlsen-goexif-dev not installed";
  for (const std::string& path : paths) {
    SCOPED_TRACE(path);
    // Reset for each file because a previous file must not hide or cause a flagged error.
    errorFlag = false;
    if (load(path)) {
      EXPECT_GT(handler.mainImage.width, 0);
      EXPECT_NE(handler.mainImage.data, nullptr);
    } else {
      expectEmpty(handler);
    }
    EXPECT_FALSE(errorFlag);
  }
}

// Cut short as an interrupted copy leaves them: a decoder may fill in the
// rest or give up, but the load ends loaded or empty, quietly.
TEST_F(ImageLoadTest, TruncatedFilesNeverCrash) {
  const Rgb8 stored = blockPattern(64, 48, 16);
  for (const char* name : {"cut.jpg", "cut.tif", "cut.png", "cut.bmp", "cut.webp"}) {
    const std::string whole = folder.path(std::string("whole-") + name);
    ASSERT_TRUE(writeRgb8(whole, stored));
    const std::vector<unsigned char> bytes = readBytes(whole);
    // Cuts at half, at one byte short, and at 200 bytes, where most of the header may still be
    // present.
    for (size_t keep : {bytes.size() / 2, bytes.size() - 1, size_t(200)}) {
      SCOPED_TRACE(std::string(name) + " cut to " + std::to_string(keep) + " bytes");
      ASSERT_TRUE(writeBytes(folder.path(name), std::vector<unsigned char>(bytes.begin(), bytes.begin() + keep)));
      errorFlag = false;
      // Captures stderr so that any decoder message printed to the console fails the test.
      testing::internal::CaptureStderr();
      const bool loaded = load(folder.path(name));
      EXPECT_EQ(testing::internal::GetCapturedStderr(), "");
      if (loaded) {
        // A decoder that fills in the missing part must still give the full stored width.
        EXPECT_EQ(handler.mainImage.width, stored.width);
      } else {
        expectEmpty(handler);
      }
      EXPECT_FALSE(errorFlag);
    }
  }
}

TEST_F(ImageLoadTest, AbsurdSizesAreRefusedBeforeDecoding) {
  struct Case {
    const char* name;
    std::vector<unsigned char> bytes;
  };
  const Case cases[] = {
      {"million.bmp", bmpHeaderOnly(1000000, 1000000)},
      {"int32.bmp", bmpHeaderOnly(0x7FFFFFFF, 0x7FFFFFFF)},
      {"million.png", pngHeaderOnly(999999, 999999)},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    ASSERT_TRUE(writeBytes(folder.path(c.name), c.bytes));
    errorFlag = false;
    errorText.clear();
    EXPECT_FALSE(load(folder.path(c.name)));
    // Unlike unreadable files, a refused size sets the error flag with this exact message.
    EXPECT_TRUE(errorFlag);
    EXPECT_EQ(errorText, "Not enough memory RAM!");
    expectEmpty(handler);
  }
}

//-----------------------------------------------------------------------------
// Colour profiles
//-----------------------------------------------------------------------------

// exiftool embeds the profile, so neither FreeImage's writer nor ours is trusted.
TEST_F(ImageLoadTest, EmbeddedProfileIsKeptByteForByte) {
  requireTools();
  if (!fs::exists(kSmallProfile) || !fs::exists(kLargeProfile)) GTEST_SKIP() << "icc-profiles-free not installed";
  struct Case {
    const char* name;
    int orientation;  // 0: no tag
    // readEmbeddedICCProfile is expected to return nothing for TIFF, while the handler must still
    // keep the profile from it.
    bool readerKnowsFormat;
  };
  const Case cases[] = {{"plain.jpg", 0, true}, {"turned.jpg", 6, true}, {"plain.png", 0, true},
                        {"plain.tif", 0, false}};
  const Rgb8 stored = blockPattern(32, 16, 8);
  for (const std::string& profilePath : {kSmallProfile, kLargeProfile}) {
    const std::vector<unsigned char> profile = readBytes(profilePath);
    for (const Case& c : cases) {
      SCOPED_TRACE(std::string(c.name) + " with " + profilePath);
      const std::string path = folder.path(c.name);
      ASSERT_TRUE(writeRgb8(path, stored));
      std::string tags = "\"-ICC_Profile<=" + profilePath + "\"";
      // The turned JPEG checks that rotating the pixels does not lose the profile.
      if (c.orientation != 0) tags += " -Orientation#=" + std::to_string(c.orientation);
      ASSERT_TRUE(runQuietly("exiftool -overwrite_original " + tags + " " + quoted(path)));

      // Cleared first so the check below shows this load set it.
      handler.iccChanged = false;
      ASSERT_TRUE(load(path));
      EXPECT_TRUE(keptProfile(handler) == profile);
      EXPECT_TRUE(handler.iccChanged);
      EXPECT_TRUE(readEmbeddedICCProfile(path) == (c.readerKnowsFormat ? profile : std::vector<unsigned char>()));
    }
  }
  EXPECT_FALSE(errorFlag);
}

TEST_F(ImageLoadTest, ProfileLittleCmsRejectsIsStillKept) {
  const std::string junkText = "no colour profile here, just bytes ";
  std::vector<unsigned char> junk;
  for (int i = 0; i < 10; ++i) junk.insert(junk.end(), junkText.begin(), junkText.end());
  // 350 bytes of text, 35 bytes repeated ten times, that Little CMS refuses to open as a profile.
  EXPECT_FALSE(handler.LoadICCProfile(junk.data(), uint32_t(junk.size()), errorFlag, errorText));

  // FreeImage's writer embeds any bytes it is given.
  FIBITMAP* bitmap = FreeImage_Allocate(16, 16, 24);
  FreeImage_CreateICCProfile(bitmap, junk.data(), long(junk.size()));
  const std::string path = folder.path("junk-profile.jpg");
  ASSERT_TRUE(FreeImage_Save(FIF_JPEG, bitmap, path.c_str(), 0));
  FreeImage_Unload(bitmap);

  // The load keeps the junk bytes even though LoadICCProfile rejects them, with no error.
  ASSERT_TRUE(load(path));
  EXPECT_TRUE(keptProfile(handler) == junk);
  EXPECT_FALSE(errorFlag);
  EXPECT_EQ(errorText, "");
}

TEST_F(ImageLoadTest, PhotoWithoutProfileAfterOneWithIt) {
  if (!fs::exists(kSmallProfile)) GTEST_SKIP() << "icc-profiles-free not installed";
  const std::vector<unsigned char> profile = readBytes(kSmallProfile);
  FIBITMAP* bitmap = FreeImage_Allocate(8, 8, 24);
  // plain.tif is saved before the profile is attached, so one bitmap gives one file without it and
  // one with it.
  ASSERT_TRUE(FreeImage_Save(FIF_TIFF, bitmap, folder.path("plain.tif").c_str(), 0));
  FreeImage_CreateICCProfile(bitmap, const_cast<unsigned char*>(profile.data()), long(profile.size()));
  ASSERT_TRUE(FreeImage_Save(FIF_TIFF, bitmap, folder.path("profiled.tif").c_str(), 0));
  FreeImage_Unload(bitmap);

  ASSERT_TRUE(load(folder.path("profiled.tif")));
  unsigned char* display = nullptr;
  uint32_t displayLength = 0;
  // GetICC hands the display its copy of the profile and clears iccChanged, as the next check
  // shows.
  handler.GetICC(display, displayLength);
  EXPECT_FALSE(handler.iccChanged);
  EXPECT_TRUE(std::vector<unsigned char>(display, display + displayLength) == profile);

  ASSERT_TRUE(load(folder.path("plain.tif")));
  EXPECT_TRUE(handler.iccChanged);  // the display must go back to sRGB
  handler.GetICC(display, displayLength);
  // With no profile kept, the display gets a null pointer and length 0.
  EXPECT_EQ(display, nullptr);
  EXPECT_EQ(displayLength, 0u);
}

TEST(ImageHandlerProfileTest, BookkeepingFollowsTheKeptBytes) {
  ImageHandler handler;
  const std::array<unsigned char, 4> bytes = {1, 2, 3, 4};

  // SaveICC copies the bytes and sets iccChanged whenever the kept profile differs.
  handler.SaveICC(bytes.data(), 4);
  ASSERT_NE(handler.iccProfile, nullptr);
  EXPECT_NE(handler.iccProfile, bytes.data());  // a copy
  EXPECT_EQ(std::memcmp(handler.iccProfile, bytes.data(), 4), 0);
  EXPECT_EQ(handler.iccLength, 4u);
  EXPECT_TRUE(handler.iccChanged);

  unsigned char* display = new unsigned char[2];  // the display's previous copy: freed by GetICC
  uint32_t displayLength = 2;
  handler.GetICC(display, displayLength);
  ASSERT_EQ(displayLength, 4u);
  // The display gets its own copy, so the handler may free or replace its bytes without touching
  // the display's.
  EXPECT_NE(display, handler.iccProfile);
  EXPECT_EQ(std::memcmp(display, bytes.data(), 4), 0);
  EXPECT_FALSE(handler.iccChanged);

  handler.SaveICC(handler.iccProfile, handler.iccLength);  // its own bytes: nothing happens
  EXPECT_FALSE(handler.iccChanged);

  // Clearing drops the kept profile and, since one was kept, sets iccChanged.
  handler.ClearImageData();
  EXPECT_EQ(handler.iccProfile, nullptr);
  EXPECT_EQ(handler.iccLength, 0u);
  EXPECT_TRUE(handler.iccChanged);

  // GetICC frees the display's previous copy and hands back null and 0.
  handler.GetICC(display, displayLength);
  EXPECT_EQ(display, nullptr);
  EXPECT_EQ(displayLength, 0u);
  handler.ClearImageData();  // nothing was kept: nothing changed
  EXPECT_FALSE(handler.iccChanged);
}

TEST(ImageHandlerProfileTest, LittleCmsTestDecidesWhatIsKept) {
  if (!fs::exists(kSmallProfile)) GTEST_SKIP() << "icc-profiles-free not installed";
  const std::vector<unsigned char> profile = readBytes(kSmallProfile);
  const std::vector<unsigned char> junk(200, 0x5A);
  struct Case {
    const char* name;
    const std::vector<unsigned char>* bytes;  // null: no profile (built-in sRGB)
    bool opens;
  };
  const Case cases[] = {{"none", nullptr, true}, {"sRGB file", &profile, true}, {"junk", &junk, false}};
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    ImageHandler handler;
    // A profile is stored first, so each case shows whether LoadICCProfile replaces it or clears
    // it.
    handler.SaveICC(profile.data(), uint32_t(profile.size()));  // something to replace
    bool errorFlag = false;
    std::string errorText;
    const unsigned char* bytes = c.bytes ? c.bytes->data() : nullptr;
    const uint32_t length = c.bytes ? uint32_t(c.bytes->size()) : 0;
    EXPECT_EQ(handler.LoadICCProfile(bytes, length, errorFlag, errorText), c.opens);
    // The bytes are kept only when they exist and open; no bytes and junk both end with nothing
    // kept.
    EXPECT_EQ(keptProfile(handler), (c.opens && c.bytes) ? *c.bytes : std::vector<unsigned char>());
    // The test expects no Little CMS handle to be left in cmsProfile after each call.
    EXPECT_EQ(handler.cmsProfile, nullptr);
    // A refused profile returns false without raising the error flag.
    EXPECT_FALSE(errorFlag);
  }
}

}  // namespace

// Hostile and edge-case photo files, made at test time from Debian packages'
// own test data by tests/support/make_hostile_photos.py: damaged and unusual
// PNG, JPEG and GIF files, files cut short, headers claiming enormous or
// empty sizes, broken EXIF directories and broken colour profiles.
//
// - The editor's loader never crashes on them, says nothing on the terminal,
//   and ends either with a sane photo or empty.
// - A header claiming more than the machine's memory is refused before any
//   decoding, with "Not enough memory RAM!", and the editor and evenia-cli
//   show that to the user.
// - What loads can be saved again (the metadata and profile paths run over
//   the broken EXIF and profiles), and makes a thumbnail for the batch list.
#include <gtest/gtest.h>

#include <sys/wait.h>

#include <cstdio>
#include <filesystem>
#include <string>
#include <vector>

#include "engine/available_memory.h"
#include "engine/image_handler.h"
#include "engine/photo_creator.h"
#include "tests/support/engine_fixture.h"
#include "tests/support/hostile_photos.h"
#include "tests/support/photo_fixtures.h"
#include "ui/notifications.h"

namespace fs = std::filesystem;
using namespace photo_fixtures;

namespace {

constexpr const char* kNotEnoughMemory = "Not enough memory RAM!";
// What the loader holds per pixel (image_handler.cpp): claims beyond the
// machine's memory by this much are refused whatever else runs meanwhile.
constexpr double kLoadBytesPerPixel = 24.0;
constexpr double kSafetyFactor = 4.0;

// Headers this test patches that the decoders read back as claimed: each
// must be refused with the message on any machine with less than ~100 GB.
// (Other claims end earlier: a decoder that rejects its own header, or a
// format the editor does not read.)
const char* const kRefusedWithTheMessage[] = {
    "size-1e10-pixels.png", "size-65500-square.png", "size-1e10-pixels.tif",
    "size-65500-square.tif", "size-65500-square.jpg",
};

// Made once per test program run, in the test's temporary folder.
struct HostileCorpus {
  HostileCorpus() : files(makeHostilePhotos(folder.folder())) {}
  const HostileFile* find(const std::string& name) const {
    for (const HostileFile& file : files)
      if (file.name == name) return &file;
    return nullptr;
  }

  TemporaryFolder folder;
  std::vector<HostileFile> files;
};

class HostilePhotosTest : public ::testing::Test {
 protected:
  static void SetUpTestSuite() { corpus = new HostileCorpus(); }
  static void TearDownTestSuite() {
    delete corpus;
    corpus = nullptr;
  }
  void SetUp() override {
    if (corpus->files.empty()) GTEST_SKIP() << "python3 or the packages' test data missing";
  }

  static HostileCorpus* corpus;
};
HostileCorpus* HostilePhotosTest::corpus = nullptr;

bool claimsFarMoreThanMemory(const HostileFile& file) {
  return file.claimedPixels * kLoadBytesPerPixel > kSafetyFactor * double(availableMemoryBytes());
}

}  // namespace

//-----------------------------------------------------------------------------
// Loading
//-----------------------------------------------------------------------------

TEST_F(HostilePhotosTest, EveryFileLoadsSanelyOrIsRefusedQuietly) {
  ImageHandler handler;
  int loaded = 0, refused = 0;
  for (const HostileFile& file : corpus->files) {
    SCOPED_TRACE(file.name);
    bool errorFlag = false;
    std::string errorText;
    testing::internal::CaptureStderr();
    testing::internal::CaptureStdout();
    const bool ok = handler.loadMainImage(file.path, errorFlag, errorText);
    EXPECT_EQ(testing::internal::GetCapturedStdout(), "");
    EXPECT_EQ(testing::internal::GetCapturedStderr(), "");

    if (ok) {
      ++loaded;
      const image_template<float>& photo = handler.mainImage;
      ASSERT_GT(photo.width, 0);
      ASSERT_GT(photo.height, 0);
      ASSERT_EQ(photo.numChannels, 3);
      ASSERT_NE(photo.data, nullptr);
      EXPECT_EQ(handler.iccLength == 0, handler.iccProfile == nullptr);
      EXPECT_FALSE(errorFlag) << errorText;
      EXPECT_FALSE(claimsFarMoreThanMemory(file)) << "decoded a photo larger than the memory";
    } else {
      ++refused;
      EXPECT_EQ(handler.mainImage.data, nullptr);
      EXPECT_EQ(handler.sourceBitmap, nullptr);
      EXPECT_EQ(handler.iccProfile, nullptr);
      // Only a size refusal speaks, and with the one message.
      if (errorFlag) {
        EXPECT_EQ(errorText, kNotEnoughMemory);
        EXPECT_EQ(file.kind, "size");
      }
    }
  }
  RecordProperty("loaded", loaded);
  RecordProperty("refused", refused);
  EXPECT_GT(loaded, 50) << "the packaged files should mostly load";
}

TEST_F(HostilePhotosTest, EnormousClaimsAreRefusedBeforeDecodingWithTheMessage) {
  ImageHandler handler;
  for (const char* name : kRefusedWithTheMessage) {
    SCOPED_TRACE(name);
    const HostileFile* file = corpus->find(name);
    if (file == nullptr) continue;  // its seed needs ImageMagick
    ASSERT_TRUE(claimsFarMoreThanMemory(*file)) << "this machine has room for the claim";
    bool errorFlag = false;
    std::string errorText;
    EXPECT_FALSE(handler.loadMainImage(file->path, errorFlag, errorText));
    EXPECT_TRUE(errorFlag);
    EXPECT_EQ(errorText, kNotEnoughMemory);
  }
}

// The editor opens the photo as the "Select Image" button does: the load
// fails with its notification and the reason is shown at the next frame.
TEST_F(HostilePhotosTest, TheEditorTellsTheUserThePhotoIsTooLarge) {
  const HostileFile* file = corpus->find("size-1e10-pixels.png");
  ASSERT_NE(file, nullptr);
  useEngineSandbox();
  NamedFakeBackEnds fakes;
  RecordingWindowHost host;
  RazizIveduve engine(true);
  engine.setWindowHost(host);
  startEngine(engine);
  ImGui::notifications.clear();

  engine.LoadMainImage({file->path});
  EXPECT_TRUE(engine.imagePath.empty());
  EXPECT_TRUE(engine.pendingError.isPending());
  EXPECT_EQ(engine.pendingError.message(), kNotEnoughMemory);
  bool failedToLoad = false;
  for (const ImGuiToast& toast : ImGui::notifications)
    failedToLoad |= toast.content == "Failed to load image " + file->path && toast.title == "Pelarin Evenia Error";
  EXPECT_TRUE(failedToLoad);
  ImGui::notifications.clear();
}

TEST_F(HostilePhotosTest, EveniaCliSaysThePhotoIsTooLarge) {
  const fs::path cli = fs::read_symlink("/proc/self/exe").parent_path().parent_path() / "tools" / "evenia-cli";
  if (!fs::exists(cli)) GTEST_SKIP() << "evenia-cli is not built";
  const HostileFile* file = corpus->find("size-1e10-pixels.png");
  ASSERT_NE(file, nullptr);
  const std::string output = outputOf(photo_fixtures::quoted(cli.string()) + " -o " + photo_fixtures::quoted(corpus->folder.path("never.png")) + " " +
                                      photo_fixtures::quoted(file->path) + " 2>&1 </dev/null; echo \"status $?\"");
  EXPECT_NE(output.find("evenia-cli: " + file->path + ": "), std::string::npos) << output;
  EXPECT_NE(output.find(kNotEnoughMemory), std::string::npos) << output;
  EXPECT_NE(output.find("status 1"), std::string::npos) << output;
}

//-----------------------------------------------------------------------------
// Saving and thumbnails of what loads
//-----------------------------------------------------------------------------

// The result is the photo itself; every destination format runs its own
// metadata and profile path over the source's broken EXIF and profiles.
TEST_F(HostilePhotosTest, DamagedMetadataTravelsOrIsDroppedButTheSaveNeverBreaks) {
  ImageHandler handler;
  int saved = 0;
  for (const HostileFile& file : corpus->files) {
    if (file.kind != "exif" && file.kind != "profile" && file.name.rfind("pkg-goexif", 0) != 0) continue;
    bool errorFlag = false;
    std::string errorText;
    if (!handler.loadMainImage(file.path, errorFlag, errorText)) continue;
    for (const char* extension : {".jpg", ".tif", ".png", ".webp"}) {
      SCOPED_TRACE(file.name + " as " + extension);
      const image_template<float>& photo = handler.mainImage;
      const size_t pixels = size_t(photo.width) * size_t(photo.height);
      handler.outputPixels = new float[pixels * 4];
      for (size_t i = 0; i < pixels; ++i) {
        for (int c = 0; c < 3; ++c) handler.outputPixels[i * 4 + c] = photo.data[i * 3 + c];
        handler.outputPixels[i * 4 + 3] = 1.0f;
      }
      const std::string destination = corpus->folder.path("saved" + std::string(extension));
      ASSERT_TRUE(handler.PrepareDataForSaving(destination, false));
      handler.SaveImageICC();
      std::string message;
      testing::internal::CaptureStderr();
      const bool written = handler.writeOutputBitmap(destination, message);
      EXPECT_EQ(testing::internal::GetCapturedStderr(), "");
      if (!written) {
        EXPECT_NE(message.find("Image not saved - "), std::string::npos) << message;
        continue;
      }
      ++saved;
      // The saved file is a photo again, of the same size (or turned).
      ImageHandler reader;
      ASSERT_TRUE(reader.loadMainImage(destination, errorFlag, errorText)) << message;
      EXPECT_EQ(int64_t(reader.mainImage.width) * reader.mainImage.height, int64_t(pixels));
      fs::remove(destination);
    }
  }
  EXPECT_GT(saved, 20);
}

TEST_F(HostilePhotosTest, ThumbnailsAreMadeOrTheEntryIsRefused) {
  useEngineSandbox();
  NamedFakeBackEnds fakes;
  RecordingWindowHost host;
  RazizIveduve engine(true);
  engine.setWindowHost(host);
  int made = 0;
  for (const HostileFile& file : corpus->files) {
    SCOPED_TRACE(file.name);
    engine.pendingError.clear();
    BatchImage entry;
    entry.path = file.path;
    testing::internal::CaptureStderr();
    const bool ok = engine.LoadBatchTextureFromFile(&entry);
    EXPECT_EQ(testing::internal::GetCapturedStderr(), "");
    if (ok) {
      ++made;
      EXPECT_GT(entry.thumbWidth, 0);
      EXPECT_GT(entry.thumbHeight, 0);
      EXPECT_LE(entry.thumbHeight, 250);
      EXPECT_FALSE(claimsFarMoreThanMemory(file));
    } else if (claimsFarMoreThanMemory(file) && engine.pendingError.isPending()) {
      EXPECT_EQ(engine.pendingError.message(), kNotEnoughMemory);
    }
  }
  EXPECT_GT(made, 50);
  for (const char* name : kRefusedWithTheMessage) {
    SCOPED_TRACE(name);
    const HostileFile* file = corpus->find(name);
    if (file == nullptr) continue;
    engine.pendingError.clear();
    BatchImage entry;
    entry.path = file->path;
    EXPECT_FALSE(engine.LoadBatchTextureFromFile(&entry));
    EXPECT_EQ(engine.pendingError.message(), kNotEnoughMemory);
  }
}

// The batch list without a window: photos queued in order, duplicates and
// files that are no photos, thumbnails and their names, additions while
// the loader runs, and the batch run over real photos (saved with their
// profiles and metadata, paused, resumed, finished, cleared).
//
// The skin network is a fake that inverts the photo, so every saved result
// is known; the window host records the textures the loader makes.
#include <gtest/gtest.h>

#include <FreeImage.h>

#include <algorithm>
#include <atomic>
#include <chrono>
#include <filesystem>
#include <functional>
#include <memory>
#include <thread>

#include "engine/batch_image.h"
#include "engine/derived_output_name.h"
#include "engine/notifications.h"
#include "engine/photo_creator.h"
#include "tests/support/engine_fixture.h"
#include "tests/support/photo_fixtures.h"

namespace fs = std::filesystem;
using namespace photo_fixtures;
using namespace std::chrono_literals;

namespace {

// Photos from Debian packages (python-matplotlib-data, python3-skimage,
// opencv-doc); a test needing them is skipped when one is missing.
const char* const kRealPhotos[] = {
    "/usr/share/matplotlib/mpl-data/sample_data/grace_hopper.jpg",
    "/usr/lib/python3/dist-packages/skimage/data/astronaut.png",
    "/usr/share/doc/opencv-doc/examples/data/messi5.jpg",
};
constexpr const char* kProfile = "/usr/share/color/icc/compatibleWithAdobeRGB1998.icc";  // icc-profiles-free

bool waitUntil(const std::function<bool()>& done, std::chrono::seconds limit = 60s) {
  const auto end = std::chrono::steady_clock::now() + limit;
  while (std::chrono::steady_clock::now() < end) {
    if (done()) return true;
    std::this_thread::sleep_for(5ms);
  }
  return done();
}

// A photo whose top half is red and bottom half blue.
bool writeTwoColourPhoto(const std::string& path, int width, int height) {
  Rgb8 image{width, height, std::vector<uint8_t>(std::size_t(width) * height * 3)};
  for (int y = 0; y < height; ++y)
    for (int x = 0; x < width; ++x) {
      uint8_t* p = &image.pixels[(std::size_t(y) * width + x) * 3];
      p[0] = y < height / 2 ? 220 : 10;
      p[2] = y < height / 2 ? 10 : 220;
    }
  return writeRgb8(path, image);
}

class BatchTest : public ::testing::Test {
 protected:
  void SetUp() override {
    useEngineSandbox();
    ImGui::notifications.clear();
    folder = std::make_unique<TemporaryFolder>();
    engine.setWindowHost(host);
    startEngine(engine);
    skin = NamedFakeBackEnds::get("SkinRedness");
    ASSERT_NE(skin, nullptr);
    skin->network = [this](const float* input, int32_t width, int32_t height, int32_t channels,
                           std::vector<float>& output, int32_t& outChannels) {
      std::this_thread::sleep_for(std::chrono::milliseconds(networkDelayMs.load()));
      FakeModelLogic::inverse(input, width, height, channels, output, outChannels);
    };
  }
  void TearDown() override {
    engine.ClearBatching();
    engine.StopNetProcessing();
    ImGui::notifications.clear();
  }

  std::vector<std::string> paths() const {
    std::vector<std::string> listed;
    for (const BatchImage& entry : engine.batchSnapshot()) listed.push_back(entry.path);
    return listed;
  }
  std::vector<uint32_t> statuses() const {
    std::vector<uint32_t> listed;
    for (const BatchImage& entry : engine.batchSnapshot()) listed.push_back(entry.status);
    return listed;
  }
  bool allThumbnailsLoaded() const {
    for (const BatchImage& entry : engine.batchSnapshot())
      if (!entry.thumbnailLoaded()) return false;
    return true;
  }
  void queue(const std::vector<std::string>& photos) {
    for (const std::string& photo : photos) engine.AddImageToListFiles(photo);
    engine.LoadBatching();
  }
  // Copies of the packaged photos in the test's folder, each with the
  // Artist tag and, where it has none, an embedded profile.
  std::vector<std::string> realPhotoCopies() {
    std::vector<std::string> copies;
    for (const char* photo : kRealPhotos) {
      if (!fs::exists(photo)) return {};
      const std::string copy = folder->path(fs::path(photo).filename().string());
      fs::copy_file(photo, copy);
      std::string arguments = "-Artist=\"Batch Test\"";
      if (exiftoolProfile(copy).empty()) arguments += " \"-ICC_Profile<=" + std::string(kProfile) + "\"";
      EXPECT_TRUE(runQuietly("exiftool -overwrite_original " + arguments + " " + quoted(copy))) << copy;
      copies.push_back(copy);
    }
    return copies;
  }
  bool waitForRunEnd() { return waitUntil([&] { return !engine.batchRunning; }); }

  NamedFakeBackEnds fakes;
  RecordingWindowHost host;
  RazizIveduve engine{true};
  RefusingModelLogic* skin = nullptr;
  std::atomic<int> networkDelayMs{0};
  std::unique_ptr<TemporaryFolder> folder;
};

//-----------------------------------------------------------------------------
// The list and its loader
//-----------------------------------------------------------------------------

TEST_F(BatchTest, QueuedPhotosKeepTheirOrderDuplicatesAndNonPhotosDoNot) {
  const std::vector<std::string> photos = {folder->path("c.png"), folder->path("a.jpg"), folder->path("b.png")};
  // 150 wide: names up to 10 characters stay whole.
  for (const std::string& photo : photos) ASSERT_TRUE(writeTwoColourPhoto(photo, 150, 100));
  const std::string text = folder->path("notes.jpg");
  ASSERT_TRUE(writeBytes(text, {'n', 'o', 't', ' ', 'a', ' ', 'p', 'h', 'o', 't', 'o'}));

  queue({photos[0], text, photos[1], photos[0], photos[2]});
  // The thumbnail loader may have dropped the text file already.
  std::vector<std::string> queued = paths();
  queued.erase(std::remove(queued.begin(), queued.end(), text), queued.end());
  EXPECT_EQ(queued, photos) << "the duplicate is ignored";
  ASSERT_TRUE(waitUntil([&] { return allThumbnailsLoaded() && paths().size() == 3; }));
  EXPECT_EQ(engine.batchState, 2);
  EXPECT_EQ(paths(), photos) << "the text file left silently, the order stays";
  EXPECT_FALSE(engine.pendingError.isPending());
  EXPECT_TRUE(ImGui::notifications.empty());

  const std::vector<BatchImage> list = engine.batchSnapshot();
  EXPECT_EQ(list[0].displayName, "c.png");
  EXPECT_EQ(statuses(), (std::vector<uint32_t>(3, kBatchPending)));
  // One texture each, made from the photo's pixels as they stand: red on top.
  const std::vector<RecordingWindowHost::Texture> textures = host.created();
  ASSERT_EQ(textures.size(), 3u);
  for (std::size_t i = 0; i < 3; ++i) {
    EXPECT_EQ(list[i].thumbnail, textures[i].handle);
    EXPECT_EQ(textures[i].width, 150);
    EXPECT_EQ(textures[i].height, 100);
    const float* top = textures[i].pixels.data();
    const float* bottom = textures[i].pixels.data() + std::size_t(99) * 150 * 4;
    EXPECT_NEAR(top[0], 220 / 255.0f, 0.01f);
    EXPECT_NEAR(top[2], 10 / 255.0f, 0.01f);
    EXPECT_NEAR(bottom[2], 220 / 255.0f, 0.01f);
    EXPECT_EQ(top[3], 1.0f);
  }

  // Removing the last entries lets the loader end batch mode.
  for (const std::string& photo : photos) engine.RemoveBatchEntry(photo);
  engine.LoadBatching();
  EXPECT_TRUE(waitUntil([&] { return engine.batchState == 0; }));
  EXPECT_EQ(host.released().size(), 3u);
}

TEST_F(BatchTest, ThumbnailSizesAndNames) {
  struct SizeCase {
    int32_t width, height, thumbWidth, thumbHeight;
  };
  const SizeCase sizes[] = {{4000, 3000, 333, 250}, {200, 100, 200, 100}, {3000, 4000, 187, 250},
                            {251, 251, 250, 250},   {1000, 250, 1000, 250}, {30000, 20, 30000, 20}};
  for (const SizeCase& c : sizes) {
    int32_t width = 0, height = 0;
    batchThumbnailSize(c.width, c.height, width, height);
    EXPECT_EQ(width, c.thumbWidth) << c.width << " x " << c.height;
    EXPECT_EQ(height, c.thumbHeight) << c.width << " x " << c.height;
  }

  struct NameCase {
    std::string name;
    int32_t thumbWidth;
    std::string shown;
  };
  const std::string forty = "a_very_long_name_of_a_photo_0123456.jpeg";
  ASSERT_EQ(forty.size(), 40u);
  const NameCase names[] = {
      {forty, 333, forty.substr(18)},          // 22 characters fit
      {"short.jpg", 333, "short.jpg"},
      {"äöü_photo.png", 45, "png"},            // 3 characters, none split
      {"ééééé", 60, "éééé"},
      {"x.png", 10, ""},
  };
  for (const NameCase& c : names) EXPECT_EQ(shortenedDisplayName(c.name, c.thumbWidth), c.shown) << c.name;
  EXPECT_EQ(batchDisplayName("/photos/2024/beach.jpg"), "beach.jpg");
  EXPECT_EQ(batchDisplayName("C:\\photos\\beach.jpg"), "beach.jpg");
  EXPECT_EQ(batchDisplayName("beach.jpg"), "beach.jpg");

  // A real decode: a 4000 x 3000 photo with a 40-character name.
  const std::string large = folder->path(forty);
  ASSERT_TRUE(writeTwoColourPhoto(large, 4000, 3000));
  queue({large});
  ASSERT_TRUE(waitUntil([&] { return allThumbnailsLoaded(); }));
  const BatchImage entry = engine.batchSnapshot().at(0);
  EXPECT_EQ(entry.thumbWidth, 333);
  EXPECT_EQ(entry.thumbHeight, 250);
  EXPECT_EQ(entry.displayName, forty.substr(18));
}

TEST_F(BatchTest, PhotosAddedWhileTheLoaderRunsAllGetThumbnails) {
  std::vector<std::string> photos;
  for (int i = 0; i < 12; ++i) {
    photos.push_back(folder->path("photo" + std::to_string(i) + ".png"));
    ASSERT_TRUE(writeTwoColourPhoto(photos.back(), 900, 600));
  }
  // One at a time, each followed by LoadBatching, as drops arrive.
  for (const std::string& photo : photos) queue({photo});
  EXPECT_TRUE(waitUntil([&] { return allThumbnailsLoaded(); }));
  EXPECT_EQ(paths(), photos);
  EXPECT_EQ(host.created().size(), photos.size()) << "each thumbnail made once";
}

//-----------------------------------------------------------------------------
// The run
//-----------------------------------------------------------------------------

TEST_F(BatchTest, RunOverRealPhotosSavesPausesResumesAndFinishes) {
  if (!toolAvailable("exiftool")) GTEST_SKIP() << "exiftool is needed";
  const std::vector<std::string> photos = realPhotoCopies();
  if (photos.empty()) GTEST_SKIP() << "the packaged sample photos are not installed";
  const std::string results = folder->path("results");
  fs::create_directory(results);

  queue(photos);
  ASSERT_TRUE(waitUntil([&] { return allThumbnailsLoaded() && engine.batchState == 2; }));
  networkDelayMs = 300;
  ASSERT_TRUE(engine.StartBatchRun(results));
  EXPECT_EQ(engine.batchState, 3);

  // Paused as the progress window's Cancel does, while the second photo is
  // processed: that one is neither saved nor counted.
  ASSERT_TRUE(waitUntil([&] { return statuses()[0] == kBatchCompleted; }));
  engine.batchState = 4;
  ASSERT_TRUE(waitForRunEnd());
  EXPECT_EQ(engine.batchState, 4);
  EXPECT_EQ(statuses(), (std::vector<uint32_t>{kBatchCompleted, kBatchPending, kBatchPending}));
  EXPECT_EQ(std::distance(fs::directory_iterator(results), fs::directory_iterator()), 1);

  networkDelayMs = 0;
  engine.ResumeBatchProcessing();
  ASSERT_TRUE(waitForRunEnd());
  EXPECT_EQ(engine.batchState, 6);
  EXPECT_EQ(statuses(), (std::vector<uint32_t>(3, kBatchCompleted)));
  ASSERT_FALSE(ImGui::notifications.empty());
  EXPECT_EQ(ImGui::notifications.back().content, "Batch processing finished: 2 photos saved in " + results + ".");
  EXPECT_FALSE(engine.pendingError.isPending()) << engine.pendingError.message();

  // Each result: the inverted photo (the fake network at full strength),
  // with the source's profile and metadata, under the name " Save " gives.
  for (const std::string& photo : photos) {
    SCOPED_TRACE(photo);
    const fs::path saved = fs::path(results) / (fs::path(photo).stem().string() + "_evenia" +
                                                fs::path(photo).extension().string());
    ASSERT_TRUE(fs::exists(saved));
    Rgb8 expected = readStoredRgb8(photo);
    for (uint8_t& v : expected.pixels) v = uint8_t(255 - v);
    // JPEG compresses the result again; PNG keeps it within the truncation.
    if (saved.extension() == ".png")
      EXPECT_LE(maxDifference(readStoredRgb8(saved.string()), expected), 1);
    else
      EXPECT_LT(meanDifference(readStoredRgb8(saved.string()), expected), 4.0);
    EXPECT_FALSE(exiftoolProfile(saved.string()).empty());
    EXPECT_TRUE(exiftoolProfile(saved.string()) == exiftoolProfile(photo));
    EXPECT_EQ(exifValue(saved.string(), "Artist"), "Batch Test");
  }
  EXPECT_EQ(std::distance(fs::directory_iterator(results), fs::directory_iterator()), 3);

  // A photo added after the run starts a new list: everything pending again.
  const std::string another = folder->path("another.png");
  ASSERT_TRUE(writeTwoColourPhoto(another, 32, 32));
  queue({another});
  ASSERT_TRUE(waitUntil([&] { return engine.batchState == 2 && allThumbnailsLoaded(); }));
  EXPECT_EQ(statuses(), (std::vector<uint32_t>(4, kBatchPending)));
}

TEST_F(BatchTest, ResultsBesideThePhotosAndAPhotoThatVanishedIsReported) {
  const std::vector<std::string> photos = {folder->path("one.png"), folder->path("gone.png"),
                                           folder->path("three.tif")};
  for (const std::string& photo : photos) ASSERT_TRUE(writeTwoColourPhoto(photo, 40, 30));
  queue(photos);
  ASSERT_TRUE(waitUntil([&] { return allThumbnailsLoaded() && engine.batchState == 2; }));
  fs::remove(photos[1]);

  ASSERT_TRUE(engine.StartBatchRun(""));
  ASSERT_TRUE(waitForRunEnd());
  EXPECT_EQ(engine.batchState, 6);
  EXPECT_EQ(statuses(), (std::vector<uint32_t>{kBatchCompleted, kBatchPending, kBatchCompleted}));
  EXPECT_TRUE(fs::exists(folder->path("one_evenia.png")));
  EXPECT_TRUE(fs::exists(folder->path("three_evenia.tif")));
  EXPECT_EQ(engine.pendingError.message(), "Some photos were not saved:\nFailed to load image " + photos[1] + "\n");
  EXPECT_TRUE(engine.pendingError.isPending());
}

TEST_F(BatchTest, ClearingDuringARunStopsIt) {
  std::vector<std::string> photos;
  for (int i = 0; i < 3; ++i) {
    photos.push_back(folder->path("p" + std::to_string(i) + ".png"));
    ASSERT_TRUE(writeTwoColourPhoto(photos.back(), 40, 30));
  }
  queue(photos);
  ASSERT_TRUE(waitUntil([&] { return allThumbnailsLoaded() && engine.batchState == 2; }));
  networkDelayMs = 200;
  ASSERT_TRUE(engine.StartBatchRun(""));
  ASSERT_TRUE(waitUntil([&] { return engine.processingCount > 0; }));
  engine.ClearBatching();
  EXPECT_FALSE(engine.batchRunning);
  EXPECT_EQ(engine.batchState, 0);
  EXPECT_TRUE(engine.batchSnapshot().empty());
  EXPECT_FALSE(fs::exists(folder->path("p0_evenia.png")));
  EXPECT_FALSE(engine.StartBatchRun("")) << "nothing to run";
}

}  // namespace

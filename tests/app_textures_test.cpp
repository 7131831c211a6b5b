// Display textures of the editor window: the byte conversion, the live list,
// the release one frame after replacement, uploads handed to the main thread
// (also from other threads), and photo colours converted on upload.
#include <gtest/gtest.h>

#include <atomic>
#include <cmath>
#include <fstream>
#include <iterator>
#include <limits>
#include <map>
#include <mutex>
#include <random>
#include <thread>
#include <vector>

#include "app/display_colour.h"
#include "app/gl_textures.h"
#include "app/glfw_window_host.h"
#include "app/texture_pixels.h"
#include "engine/photo_engine.h"

namespace {

// Stands in for OpenGL: hands out names, records uploads and destructions,
// and fails the test on any call from a thread other than its owner's.
class RecordingTextureDevice : public TextureDevice {
 public:
  std::vector<uint32_t> reserveNames(int32_t count) override {
    checkThread();
    std::vector<uint32_t> names;
    for (int32_t i = 0; i < count; ++i) names.push_back(nextName++);
    return names;
  }
  void upload(uint32_t name, const uint8_t* rgba, int32_t width, int32_t height) override {
    checkThread();
    EXPECT_EQ(destroyed.count(name), 0u) << "upload of a destroyed texture " << name;
    uploaded[name].assign(rgba, rgba + std::size_t(width) * std::size_t(height) * 4);
    widths[name] = width;
  }
  void uploadRegion(uint32_t name, const uint8_t* rgba, int32_t x, int32_t y, int32_t width,
                    int32_t height) override {
    checkThread();
    ASSERT_EQ(uploaded.count(name), 1u) << "region of a texture never uploaded " << name;
    for (int32_t row = 0; row < height; ++row) {
      const uint8_t* from = rgba + std::size_t(row) * std::size_t(width) * 4;
      std::copy(from, from + std::size_t(width) * 4,
                uploaded[name].begin() + (std::size_t(y + row) * std::size_t(widths[name]) + std::size_t(x)) * 4);
    }
    ++regionUploads;
  }
  void destroy(uint32_t name) override {
    checkThread();
    ++destroyed[name];
  }

  std::thread::id owner = std::this_thread::get_id();
  uint32_t nextName = 1;
  std::map<uint32_t, std::vector<uint8_t>> uploaded;
  std::map<uint32_t, int32_t> widths;
  std::map<uint32_t, int> destroyed;
  int regionUploads = 0;

 private:
  void checkThread() const { EXPECT_EQ(std::this_thread::get_id(), owner) << "graphics call off the main thread"; }
};

std::vector<float> flatPixels(int32_t width, int32_t height, float r, float g, float b, float a = 1.0f) {
  std::vector<float> pixels;
  for (int32_t i = 0; i < width * height; ++i) pixels.insert(pixels.end(), {r, g, b, a});
  return pixels;
}

std::vector<uint8_t> readFile(const char* path) {
  std::ifstream file(path, std::ios::binary);
  return std::vector<uint8_t>((std::istreambuf_iterator<char>(file)), std::istreambuf_iterator<char>());
}

}  // namespace

TEST(TextureBytes, TruncateTimes255AndHoldStrayValuesInRange) {
  const struct {
    float component;
    uint8_t expected;
  } cases[] = {
      {1.0f, 255},   {0.999f, 254}, {0.5f, 127}, {0.0f, 0},   {1.0f / 255.0f, 1}, {0.99999994f, 254},
      {-0.25f, 0},   {1.5f, 255},   {std::numeric_limits<float>::infinity(), 255},
      {-std::numeric_limits<float>::infinity(), 0}, {std::numeric_limits<float>::quiet_NaN(), 0},
  };
  for (const auto& c : cases) EXPECT_EQ(textureByte(c.component), c.expected) << c.component;

  const float pixels[] = {1.0f, 0.5f, 0.0f, 0.999f, 0.25f, 0.75f, 1.0f, 0.0f};
  EXPECT_EQ(convertToRgba8(pixels, 2), (std::vector<uint8_t>{255, 127, 0, 254, 63, 191, 255, 0}));
}

// Whole images go through a vector path; every value must come out as the
// rule says, wherever it stands (odd pixel counts leave a tail).
TEST(TextureBytes, WholeImagesFollowTheRuleForEveryValue) {
  std::mt19937 random(17);
  std::uniform_real_distribution<float> range(-0.5f, 1.5f);
  const float specials[] = {std::numeric_limits<float>::quiet_NaN(), std::numeric_limits<float>::infinity(),
                            -std::numeric_limits<float>::infinity(), 1.0f, 0.999f, 0.0f, -0.0f, 1.0f / 255.0f};
  for (std::size_t pixelCount : {std::size_t(1), std::size_t(3), std::size_t(4), std::size_t(1001)}) {
    std::vector<float> values(pixelCount * 4);
    for (std::size_t i = 0; i < values.size(); ++i)
      values[i] = i % 5 == 0 ? specials[(i / 5) % std::size(specials)] : range(random);
    const std::vector<uint8_t> bytes = convertToRgba8(values.data(), pixelCount);
    ASSERT_EQ(bytes.size(), values.size());
    for (std::size_t i = 0; i < values.size(); ++i) {
      const float c = values[i];
      const int expected = std::isnan(c) || c <= 0.0f ? 0 : c >= 1.0f ? 255 : int(c * 255.0f);
      ASSERT_EQ(int(bytes[i]), expected) << "value " << c << " at " << i << " of " << values.size();
    }
  }
}

TEST(TextureList, CreationQueuesAnUploadAndReleaseRemovesFromAnywhereInTheList) {
  RecordingTextureDevice device;
  OpenGLTextures textures;
  DisplayColour unconverted;
  textures.open(device);

  const std::vector<float> pixels = flatPixels(3, 2, 1.0f, 0.5f, 0.0f);
  TextureHandle first = textures.OpenGL_CreateTextureFromBytes(pixels.data(), 3, 2);
  TextureHandle second = textures.OpenGL_CreateTextureFromBytes(pixels.data(), 3, 2);
  TextureHandle third = textures.OpenGL_CreateTextureFromBytes(pixels.data(), 3, 2);
  ASSERT_NE(first, nullptr);
  EXPECT_EQ(textures.liveTextures(), (std::vector<TextureHandle>{first, second, third}));
  EXPECT_EQ(textures.queuedUploads(), 3u);
  EXPECT_TRUE(device.uploaded.empty()) << "uploads wait for the frame";

  textures.uploadPending(unconverted);
  EXPECT_EQ(textures.queuedUploads(), 0u);
  ASSERT_EQ(device.uploaded.count(textureNameOf(first)), 1u);
  EXPECT_EQ(device.uploaded[textureNameOf(first)].size(), 3u * 2u * 4u);
  EXPECT_EQ(std::vector<uint8_t>(device.uploaded[textureNameOf(first)].begin(),
                                 device.uploaded[textureNameOf(first)].begin() + 4),
            (std::vector<uint8_t>{255, 127, 0, 255}));

  // The first-made texture, then one that is no longer (or never was) there.
  textures.OpenGL_ReleaseTexture(first);
  EXPECT_EQ(textures.liveTextures(), (std::vector<TextureHandle>{second, third}));
  EXPECT_EQ(device.destroyed[textureNameOf(first)], 1);
  textures.OpenGL_ReleaseTexture(first);
  textures.OpenGL_ReleaseTexture(textureHandleOf(9999));
  EXPECT_EQ(device.destroyed[textureNameOf(first)], 1);
  EXPECT_EQ(device.destroyed.count(9999), 0u);
  EXPECT_EQ(textures.liveTextures().size(), 2u);

  // Releasing a texture whose upload is still queued drops the upload.
  TextureHandle queued = textures.OpenGL_CreateTextureFromBytes(pixels.data(), 3, 2);
  textures.OpenGL_ReleaseTexture(queued);
  textures.uploadPending(unconverted);
  EXPECT_EQ(device.uploaded.count(textureNameOf(queued)), 0u);

  textures.close();
  EXPECT_EQ(device.destroyed[textureNameOf(second)], 1);
  EXPECT_EQ(device.destroyed[textureNameOf(third)], 1);
  EXPECT_TRUE(textures.liveTextures().empty());
}

TEST(TextureList, RegionUpdatesReplaceOnlyTheirPixelsAfterWhatWasQueuedBefore) {
  RecordingTextureDevice device;
  OpenGLTextures textures;
  DisplayColour unconverted;
  textures.open(device);

  // Made and updated in one frame: the whole upload goes first.
  const std::vector<float> before = flatPixels(5, 4, 1.0f, 0.0f, 0.0f), after = flatPixels(5, 4, 0.0f, 0.0f, 1.0f);
  TextureHandle texture = textures.OpenGL_CreateTextureFromBytes(before.data(), 5, 4);
  ASSERT_TRUE(textures.OpenGL_UpdateTextureRegion(texture, after.data(), 5, 4, 1, 2, 3, 2));
  textures.uploadPending(unconverted);
  EXPECT_EQ(device.regionUploads, 1);
  const std::vector<uint8_t>& shown = device.uploaded[textureNameOf(texture)];
  for (int32_t y = 0; y < 4; ++y)
    for (int32_t x = 0; x < 5; ++x) {
      const bool inside = x >= 1 && x < 4 && y >= 2 && y < 4;
      const uint8_t* pixel = &shown[(std::size_t(y) * 5 + std::size_t(x)) * 4];
      EXPECT_EQ(pixel[0], inside ? 0 : 255) << x << "," << y;
      EXPECT_EQ(pixel[2], inside ? 255 : 0) << x << "," << y;
    }

  // Regions outside the image, textures not in the list: nothing queued.
  const struct {
    int32_t x, y, width, height;
  } outside[] = {{-1, 0, 2, 2}, {4, 0, 2, 1}, {0, 3, 1, 2}, {0, 0, 0, 1}};
  for (const auto& region : outside)
    EXPECT_FALSE(textures.OpenGL_UpdateTextureRegion(texture, after.data(), 5, 4, region.x, region.y, region.width,
                                                     region.height));
  EXPECT_FALSE(textures.OpenGL_UpdateTextureRegion(textureHandleOf(9999), after.data(), 5, 4, 0, 0, 1, 1));
  EXPECT_EQ(textures.queuedUploads(), 0u);

  // Released with an update still queued: the update is dropped, and a
  // released texture takes none.
  ASSERT_TRUE(textures.OpenGL_UpdateTextureRegion(texture, before.data(), 5, 4, 0, 0, 5, 4));
  textures.OpenGL_ReleaseTexture(texture);
  EXPECT_FALSE(textures.OpenGL_UpdateTextureRegion(texture, before.data(), 5, 4, 0, 0, 1, 1));
  textures.uploadPending(unconverted);
  EXPECT_EQ(device.regionUploads, 1);
  textures.close();
}

TEST(TextureList, NothingIsMadeWithoutAWindowOrForAnEmptyImage) {
  RecordingTextureDevice device;
  OpenGLTextures textures;
  const std::vector<float> pixels = flatPixels(2, 2, 0.2f, 0.2f, 0.2f);
  EXPECT_EQ(textures.OpenGL_CreateTextureFromBytes(pixels.data(), 2, 2), nullptr) << "before open";

  textures.open(device);
  EXPECT_EQ(textures.OpenGL_CreateTextureFromBytes(nullptr, 2, 2), nullptr);
  EXPECT_EQ(textures.OpenGL_CreateTextureFromBytes(pixels.data(), 0, 2), nullptr);
  EXPECT_EQ(textures.OpenGL_CreateTextureFromBytes(pixels.data(), 2, -1), nullptr);

  // The reserve of names runs out between two frames and is refilled by the
  // next upload.
  std::vector<TextureHandle> made;
  for (int32_t i = 0; i < OpenGLTextures::kReservedNames; ++i)
    made.push_back(textures.OpenGL_CreateTextureFromBytes(pixels.data(), 2, 2));
  EXPECT_EQ(std::count(made.begin(), made.end(), nullptr), 0);
  EXPECT_EQ(textures.OpenGL_CreateTextureFromBytes(pixels.data(), 2, 2), nullptr);
  DisplayColour unconverted;
  textures.uploadPending(unconverted);
  EXPECT_NE(textures.OpenGL_CreateTextureFromBytes(pixels.data(), 2, 2), nullptr);

  textures.close();
  EXPECT_EQ(textures.OpenGL_CreateTextureFromBytes(pixels.data(), 2, 2), nullptr) << "after close";
  textures.releaseAtNextFrame(made.front());
  textures.releasePending();  // a closed list ignores releases
}

// The engine replaces its result texture while a frame is built: the old one
// stays drawable for the rest of that frame and goes at the start of the
// next; a refresh made on the processing thread reaches the main thread.
TEST(TextureList, ReplacedTextureLivesUntilTheNextFrameStarts) {
  RecordingTextureDevice device;
  GlfwWindowHost host;
  PhotoEngine engine(true);
  engine.setWindowHost(host);
  DisplayColour unconverted;
  host.textures.open(device);

  const std::vector<float> grey = flatPixels(4, 4, 0.5f, 0.5f, 0.5f);
  const std::vector<float> white = flatPixels(4, 4, 1.0f, 1.0f, 1.0f);

  // Frame 1: the photo is shown.
  host.textures.releasePending();
  EXPECT_EQ(engine.LoadTextureFromBytes(grey.data(), engine.resultTexture, 4, 4), nullptr) << "slot was empty";
  TextureHandle shown = engine.resultTexture;
  host.textures.uploadPending(unconverted);

  // Frame 2: while it is built, the processing thread publishes a result.
  host.textures.releasePending();
  host.textures.uploadPending(unconverted);
  std::thread processing(
      [&] { engine.LoadTextureFromBytesLocal(white.data(), engine.resultTexture, 4, 4); });
  processing.join();
  TextureHandle refreshed = engine.resultTexture;
  ASSERT_NE(refreshed, shown);
  // Before rendering frame 2: both live, the new one uploaded for drawing.
  host.textures.uploadPending(unconverted);
  EXPECT_EQ(host.textures.liveTextures(), (std::vector<TextureHandle>{shown, refreshed}));
  EXPECT_EQ(device.destroyed.count(textureNameOf(shown)), 0u);
  EXPECT_EQ(device.uploaded[textureNameOf(refreshed)][0], 255);

  // Frame 3 starts: the replaced texture goes, once.
  host.textures.releasePending();
  EXPECT_EQ(host.textures.liveTextures(), (std::vector<TextureHandle>{refreshed}));
  EXPECT_EQ(device.destroyed[textureNameOf(shown)], 1);
  host.textures.releasePending();
  EXPECT_EQ(device.destroyed[textureNameOf(shown)], 1);

  // Without a window the slot keeps its texture and nothing is released.
  host.textures.close();
  engine.LoadTextureFromBytesLocal(grey.data(), engine.resultTexture, 4, 4);
  EXPECT_EQ(engine.resultTexture.load(), refreshed);
  engine.resultTexture = nullptr;
}

// Several threads make and replace textures while the main thread runs
// frames: every texture is uploaded at most once, only on the main thread,
// never after it is destroyed, and each is destroyed exactly once.
TEST(TextureList, ThreadsMakingTexturesDuringFrames) {
  RecordingTextureDevice device;
  OpenGLTextures textures;
  DisplayColour unconverted;
  textures.open(device);

  constexpr int kThreads = 3, kTexturesPerThread = 200;
  std::atomic<int> finished{0};
  std::vector<std::thread> makers;
  std::mutex madeMutex;
  std::vector<TextureHandle> made;
  for (int t = 0; t < kThreads; ++t) {
    makers.emplace_back([&, t] {
      const std::vector<float> pixels = flatPixels(8, 8, 0.1f * float(t), 0.5f, 0.5f);
      TextureHandle previous = nullptr;
      for (int i = 0; i < kTexturesPerThread; ++i) {
        TextureHandle texture = textures.OpenGL_CreateTextureFromBytes(pixels.data(), 8, 8);
        if (texture == nullptr) {  // reserve used up: wait for a frame
          std::this_thread::yield();
          --i;
          continue;
        }
        {
          std::lock_guard<std::mutex> lock(madeMutex);
          made.push_back(texture);
        }
        textures.releaseAtNextFrame(previous);
        previous = texture;
      }
      ++finished;
    });
  }
  while (finished < kThreads) {
    textures.releasePending();
    textures.uploadPending(unconverted);
    textures.uploadPending(unconverted);
    std::this_thread::yield();
  }
  for (std::thread& maker : makers) maker.join();
  textures.releasePending();
  textures.uploadPending(unconverted);
  EXPECT_EQ(textures.liveTextures().size(), std::size_t(kThreads)) << "each thread's last texture";
  textures.close();

  ASSERT_EQ(made.size(), std::size_t(kThreads * kTexturesPerThread));
  for (TextureHandle texture : made) EXPECT_EQ(device.destroyed[textureNameOf(texture)], 1);
}

// Photo textures are converted from the photo's profile on upload; the
// interface's pictures are not; a photo without a profile is not.
TEST(TextureList, PhotoColoursFollowTheDisplayProfileInterfacePicturesDoNot) {
  const std::vector<uint8_t> adobe = readFile("/usr/share/color/icc/colord/AdobeRGB1998.icc");
  if (adobe.empty()) GTEST_SKIP() << "colord-data's AdobeRGB1998.icc is not installed";
  RecordingTextureDevice device;
  OpenGLTextures textures;
  DisplayColour colour;
  colour.followPhotoProfile(adobe.data(), adobe.size());
  textures.open(device);

  const std::vector<float> orange = flatPixels(2, 2, 0.8f, 0.4f, 0.2f);
  textures.setPhotoColours(false);
  TextureHandle icon = textures.OpenGL_CreateTextureFromBytes(orange.data(), 2, 2);
  textures.setPhotoColours(true);
  TextureHandle photo = textures.OpenGL_CreateTextureFromBytes(orange.data(), 2, 2);
  textures.uploadPending(colour);
  EXPECT_EQ(device.uploaded[textureNameOf(icon)], (std::vector<uint8_t>{204, 102, 51, 255, 204, 102, 51, 255,
                                                                        204, 102, 51, 255, 204, 102, 51, 255}));
  // The same orange in Adobe RGB is more saturated in sRGB terms.
  EXPECT_GT(device.uploaded[textureNameOf(photo)][0], 204 + 10);
  EXPECT_EQ(device.uploaded[textureNameOf(photo)][3], 255) << "alpha kept";

  colour.followPhotoProfile(nullptr, 0);
  TextureHandle plain = textures.OpenGL_CreateTextureFromBytes(orange.data(), 2, 2);
  textures.uploadPending(colour);
  EXPECT_EQ(device.uploaded[textureNameOf(plain)], device.uploaded[textureNameOf(icon)]);
  textures.close();
}

// Processing pipeline: the network run on the processing thread, its progress,
// Cancel and restart through exitCode, re-blending without a new run, the
// failures a run reports, and the full-resolution output handed to saving.
//
// The skin network is a fake that inverts the photo, so the result is known
// exactly: with K = 1 every tile sees the photo's own pixels.
#include <gtest/gtest.h>

#include <algorithm>
#include <atomic>
#include <chrono>
#include <cmath>
#include <condition_variable>
#include <mutex>
#include <thread>

#include "engine/photo_creator.h"
#include "tests/support/engine_fixture.h"

namespace {

// 2 x 2 tiles of 512 pixels.
constexpr int32_t kWidth = 600;
constexpr int32_t kHeight = 550;
constexpr int32_t kTiles = 4;

float clampUnit(float v) { return std::min(std::max(v, 0.0f), 1.0f); }

// Holds the first tile until the test lets it go.
class TileGate {
 public:
  void holdHere() {
    std::unique_lock<std::mutex> lock(mutex);
    held = true;
    changed.notify_all();
    changed.wait(lock, [this] { return open; });
  }
  void waitUntilHeld() {
    std::unique_lock<std::mutex> lock(mutex);
    changed.wait(lock, [this] { return held; });
  }
  void open_() {
    std::lock_guard<std::mutex> lock(mutex);
    open = true;
    changed.notify_all();
  }

 private:
  std::mutex mutex;
  std::condition_variable changed;
  bool held = false;
  bool open = false;
};

class ProcessingPipelineTest : public ::testing::Test {
 protected:
  void SetUp() override {
    useEngineSandbox();
    engine.setWindowHost(host);
    startEngine(engine);
    skin = NamedFakeBackEnds::get("SkinRedness");
    ASSERT_NE(skin, nullptr);
    skin->network = [this](const float* input, int32_t width, int32_t height, int32_t channels,
                           std::vector<float>& output, int32_t& outChannels) {
      onTile();
      FakeModelLogic::inverse(input, width, height, channels, output, outChannels);
    };
    photo = randomValues(kWidth, kHeight, 3, 11, -0.1f, 1.1f);
    ASSERT_TRUE(engine.LoadTexture(photo.data(), kWidth, kHeight, 3));
  }

  void TearDown() override { engine.StopNetProcessing(); }

  // Runs on the processing thread before each tile's network.
  void onTile() {
    ++tilesEntered;
    progressSeen.push_back(engine.progress.load());
    shownSeen.push_back(engine.progressShown.load());
    if (gate && skin->runs == 1) gate->holdHere();
    if (holdFirstTileUntilStopped && skin->runs == 1)
      while (engine.exitCode == 0) std::this_thread::sleep_for(std::chrono::milliseconds(1));
  }

  float result(std::size_t i) const { return clampUnit(1.0f - photo[i]); }

  // output_image against strength and mask, pixel by pixel.
  void expectBlend(float strength) const {
    const unsigned char* mask = engine.mask.get();
    for (std::size_t i = 0; i < photo.size(); ++i) {
      const double e = strength * mask[i / 3] / 255.0;
      const double expected = std::clamp(result(i) * e + photo[i] * (1.0 - e), 0.0, 1.0);
      ASSERT_NEAR(engine.output_image.data[i], expected, 1e-6) << "at " << i;
    }
  }

  NamedFakeBackEnds fakes;
  RecordingWindowHost host;
  RazizIveduve engine{true};
  RefusingModelLogic* skin = nullptr;
  std::vector<float> photo;

  // Written by the processing thread, read after it is joined.
  std::vector<float> progressSeen;
  std::vector<bool> shownSeen;
  TileGate* gate = nullptr;
  bool holdFirstTileUntilStopped = false;
  std::atomic<int32_t> tilesEntered{0};
};

//-----------------------------------------------------------------------------
// A run on the processing thread
//-----------------------------------------------------------------------------

TEST_F(ProcessingPipelineTest, ThreadRunReportsProgressFromZeroToOneAndShowsTheResult) {
  engine.PrepareImage();
  EXPECT_EQ(host.created().size(), 2u);  // result and original textures of the photo

  engine.StopNetProcessing();
  EXPECT_EQ(skin->runs, kTiles);
  ASSERT_EQ(progressSeen.size(), std::size_t(kTiles));
  EXPECT_EQ(progressSeen.front(), 0.0f);
  for (std::size_t i = 1; i < progressSeen.size(); ++i) EXPECT_GT(progressSeen[i], progressSeen[i - 1]);
  EXPECT_LT(progressSeen.back(), 1.0f);
  EXPECT_EQ(engine.progress, 1.0f);
  for (bool shown : shownSeen) EXPECT_TRUE(shown);
  EXPECT_FALSE(engine.progressShown);
  EXPECT_EQ(engine.processingCount, 0);
  EXPECT_TRUE(engine.netOutputValid);
  EXPECT_FALSE(engine.pendingError.isPending());
  EXPECT_EQ(engine.exitCode, 0);

  // The network's result is clamped in place and blended at full strength.
  for (std::size_t i = 0; i < photo.size(); ++i) ASSERT_FLOAT_EQ(engine.netOutput[i], result(i)) << "at " << i;
  expectBlend(1.0f);

  // The display copy (unreduced at this size) became the result texture; the
  // photo's result texture waits for release.
  const auto textures = host.created();
  ASSERT_EQ(textures.size(), 3u);
  EXPECT_EQ(engine.resultTexture.load(), textures[2].handle);
  EXPECT_EQ(engine.originalTexture.load(), textures[1].handle);
  EXPECT_EQ(host.released(), std::vector<TextureHandle>{textures[0].handle});
  ASSERT_EQ(textures[2].width, kWidth);
  ASSERT_EQ(textures[2].height, kHeight);
  for (std::size_t p = 0; p < std::size_t(kWidth) * kHeight; ++p) {
    for (int c = 0; c < 3; ++c) ASSERT_EQ(textures[2].pixels[p * 4 + c], engine.output_image.data[p * 3 + c]);
    ASSERT_EQ(textures[2].pixels[p * 4 + 3], 1.0f);
  }
}

TEST_F(ProcessingPipelineTest, UpdateWithoutForceLeavesARunningThreadAlone) {
  TileGate held;
  gate = &held;
  engine.StartNetProcessingInThread();
  held.waitUntilHeld();
  EXPECT_TRUE(engine.progressShown);
  EXPECT_EQ(engine.processingCount, 1);

  const std::size_t texturesBefore = host.created().size();
  engine.UpdateImage(true, nullptr, false);
  engine.StartNetProcessingInThread();  // a second thread is refused too
  EXPECT_EQ(host.created().size(), texturesBefore);

  held.open_();
  engine.StopNetProcessing();
  EXPECT_EQ(skin->runs, kTiles);
  EXPECT_TRUE(engine.netOutputValid);
}

TEST_F(ProcessingPipelineTest, CancelStopsTheRunAtTheNextTileWithoutAnErrorMessage) {
  TileGate held;
  gate = &held;
  engine.StartNetProcessingInThread();
  held.waitUntilHeld();
  engine.exitCode = 3;  // the Cancel button
  held.open_();
  engine.StopNetProcessing();

  EXPECT_EQ(skin->runs, 1);
  EXPECT_FALSE(engine.netOutputValid);
  EXPECT_FALSE(engine.pendingError.isPending());
  EXPECT_FALSE(engine.progressShown);
  EXPECT_EQ(engine.processingCount, 0);
  EXPECT_LT(engine.progress, 1.0f);

  // Back in the editor, the next update runs the network on the calling
  // thread and reports to its callback.
  engine.exitCode = 0;
  static std::vector<float> reported;
  static void* reportedContext = nullptr;
  reported.clear();
  engine.UpdateImage(true, [](void* context, float percent) {
    reportedContext = context;
    reported.push_back(percent);
  }, false);
  EXPECT_EQ(skin->runs, 1 + kTiles);
  EXPECT_TRUE(engine.netOutputValid);
  EXPECT_EQ(reportedContext, &engine);
  ASSERT_EQ(reported.size(), std::size_t(kTiles) + 1);
  EXPECT_EQ(reported.front(), 0.0f);
  EXPECT_EQ(reported.back(), 100.0f);
  expectBlend(1.0f);
}

TEST_F(ProcessingPipelineTest, ReUpdateImageStopsARunAndRunsTheNetworkAgain) {
  holdFirstTileUntilStopped = true;
  engine.StartNetProcessingInThread();
  while (tilesEntered == 0) std::this_thread::sleep_for(std::chrono::milliseconds(1));

  engine.ReUpdateImage(false);  // stops the held run with exitCode 5, then starts again
  engine.StopNetProcessing();
  EXPECT_EQ(engine.exitCode, 0);
  EXPECT_EQ(skin->runs, 1 + kTiles);
  EXPECT_TRUE(engine.netOutputValid);
  EXPECT_FALSE(engine.pendingError.isPending());
  expectBlend(1.0f);

  // With a result shown it still runs again: starting the thread clears it.
  engine.ReUpdateImage(false);
  engine.StopNetProcessing();
  EXPECT_EQ(skin->runs, 1 + 2 * kTiles);
  EXPECT_TRUE(engine.netOutputValid);
}

//-----------------------------------------------------------------------------
// Re-blending
//-----------------------------------------------------------------------------

TEST_F(ProcessingPipelineTest, StrengthMaskAndPreviewChangesReblendWithoutTheNetwork) {
  float strength = 1.0f;
  engine.SetAlpha(strength);
  engine.StartNetProcessingInThread();
  engine.StopNetProcessing();
  ASSERT_TRUE(engine.netOutputValid);
  const int32_t runs = skin->runs;

  strength = 0.5f;
  const std::size_t texturesBefore = host.created().size();
  engine.UpdateImage(true, nullptr, false);
  EXPECT_EQ(skin->runs, runs);
  EXPECT_EQ(host.created().size(), texturesBefore + 1);
  expectBlend(0.5f);

  for (std::size_t p = 0; p < std::size_t(kWidth) * kHeight; p += 3) engine.mask[p] = 0;
  strength = 1.7f;
  engine.UpdateImage(true, nullptr, false);
  EXPECT_EQ(skin->runs, runs);
  expectBlend(1.7f);

  // Preview draws the difference view into the display copy only.
  const std::vector<float> blended(engine.output_image.data, engine.output_image.data + photo.size());
  engine.previewActive = true;
  engine.UpdateImage(true, nullptr, false);
  EXPECT_EQ(skin->runs, runs);
  EXPECT_TRUE(std::equal(blended.begin(), blended.end(), engine.output_image.data));
  const float* firstDisplay = engine.displayImage.data;  // pixel 0 is unmasked
  const float expectedGreen =
      clampUnit((std::fabs(result(0) - photo[0]) + std::fabs(result(1) - photo[1])) * 10.0f * 1.7f * 0.0f + photo[1]);
  EXPECT_FLOAT_EQ(firstDisplay[1], expectedGreen);
}

//-----------------------------------------------------------------------------
// Failed runs
//-----------------------------------------------------------------------------

TEST_F(ProcessingPipelineTest, FailedRunsLeaveNoResult) {
  struct Case {
    const char* label;
    void (*prepare)(RefusingModelLogic& skin);
    int32_t exitCode;
    bool pending;
    const char* message;  // the message starts with it
  };
  const Case cases[] = {
      {"network fails", [](RefusingModelLogic& s) { s.returnNull = true; s.pendingError = "device lost"; }, 0, true,
       "Failed to process image: device lost"},
      {"one-channel result",
       [](RefusingModelLogic& s) {
         s.network = [](const float*, int32_t w, int32_t h, int32_t, std::vector<float>& out, int32_t& channels) {
           out.assign(std::size_t(w) * h, 0.5f);
           channels = 1;
         };
       },
       0, true, "Failed to process image: The network's result has 1 channels; it needs 3."},
      // Another tiled prediction seems to be running: the runner throws.
      {"overlapping run", [](RefusingModelLogic&) { AILayers::enterCount = 1; }, 1, false, ""},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.label);
    engine.pendingError.clear();
    engine.exitCode = 0;
    c.prepare(*skin);
    engine.StartNetProcessingInThread();
    engine.StopNetProcessing();
    AILayers::enterCount = 0;

    EXPECT_EQ(engine.exitCode, c.exitCode);
    EXPECT_EQ(engine.pendingError.isPending(), c.pending);
    EXPECT_EQ(engine.pendingError.message().substr(0, std::string(c.message).size()), c.message);
    EXPECT_FALSE(engine.netOutputValid);
    EXPECT_FALSE(engine.progressShown);
    EXPECT_EQ(engine.processingCount, 0);
    float* saved = nullptr;
    engine.exitCode = 0;
    skin->returnNull = true;  // keep the save from running the network again
    EXPECT_FALSE(engine.GetOutputImage(saved, nullptr, true));
    delete[] saved;
    skin->returnNull = false;
  }
}

TEST_F(ProcessingPipelineTest, ClearingThePhotoWaitsForTheRun) {
  skin->network = [](const float* input, int32_t w, int32_t h, int32_t channels, std::vector<float>& out,
                     int32_t& outChannels) {
    std::this_thread::sleep_for(std::chrono::milliseconds(20));
    out.assign(input, input + std::size_t(w) * h * channels);
    outChannels = channels;
  };
  engine.StartNetProcessingInThread();
  engine.ClearImageData();
  EXPECT_FALSE(engine.hasPhoto());
  EXPECT_EQ(engine.processingCount, 0);
  EXPECT_EQ(engine.netOutput, nullptr);
  EXPECT_FALSE(engine.netOutputValid);
  EXPECT_EQ(engine.resultTexture.load(), nullptr);
}

//-----------------------------------------------------------------------------
// Output for saving
//-----------------------------------------------------------------------------

TEST_F(ProcessingPipelineTest, SavingRunsTheNetworkWhenThereIsNoResultYet) {
  static std::vector<float> reported;
  reported.clear();
  float* saved = new float[4];  // a previous array is replaced
  ASSERT_TRUE(engine.GetOutputImage(saved, [](void*, float percent) { reported.push_back(percent); }, true));
  EXPECT_EQ(skin->runs, kTiles);
  EXPECT_EQ(reported.back(), 100.0f);
  for (std::size_t p = 0; p < std::size_t(kWidth) * kHeight; ++p) {
    for (int c = 0; c < 3; ++c) ASSERT_EQ(saved[p * 4 + c], result(p * 3 + c)) << "at " << p;
    ASSERT_EQ(saved[p * 4 + 3], 1.0f);
  }

  // Preview held while saving: the saved output is still the blend.
  float strength = 0.5f;
  engine.SetAlpha(strength);
  engine.previewActive = true;
  ASSERT_TRUE(engine.GetOutputImage(saved, nullptr, true));
  EXPECT_EQ(skin->runs, kTiles);
  expectBlend(0.5f);
  EXPECT_FLOAT_EQ(saved[0], engine.output_image.data[0]);

  // With the layer option the soft-light layer is saved.
  bool layer = true;
  engine.SetMask(layer);
  ASSERT_TRUE(engine.GetOutputImage(saved, nullptr, true));
  std::vector<float> expectedLayer(std::size_t(kWidth) * kHeight * 4);
  ASSERT_TRUE(engine.GetOutputImageMasked(expectedLayer.data(), false));
  EXPECT_TRUE(std::equal(expectedLayer.begin(), expectedLayer.end(), saved));
  delete[] saved;
}

TEST_F(ProcessingPipelineTest, NothingIsSavedWhileTheThreadRuns) {
  TileGate held;
  gate = &held;
  engine.StartNetProcessingInThread();
  held.waitUntilHeld();
  float* saved = nullptr;
  EXPECT_FALSE(engine.GetOutputImage(saved, nullptr, true));
  EXPECT_EQ(saved, nullptr);
  held.open_();
  engine.StopNetProcessing();
  EXPECT_TRUE(engine.GetOutputImage(saved, nullptr, true));
  delete[] saved;
}

}  // namespace

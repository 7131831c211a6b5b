// A retouch engine over fake back-ends, with model files, settings and a
// temporary folder of the test's own.
//
// NamedFakeBackEnds puts fakes behind every runner and keeps them by model
// name, so a test reaches the skin network and the estimator separately.
// useEngineSandbox() gives each test case (each runs as its own process,
// possibly beside others) a private settings file and a resource folder
// holding stand-in model files.
#pragma once

#include <cstdint>
#include <filesystem>
#include <mutex>
#include <set>
#include <string>
#include <utility>
#include <vector>

#include "engine/photo_engine.h"
#include "engine/window_host.h"
#include "tests/support/fake_model_logic.h"

// A fake that can also refuse the model it is given.
class RefusingModelLogic : public FakeModelLogic {
 public:
  using FakeModelLogic::FakeModelLogic;
  bool refuseModels = false;
  bool initModel(const unsigned char* bytes, uint32_t length, const std::string& text1,
                 const std::string& text2) override;
};

// Installs a maker of RefusingModelLogic for its lifetime.
class NamedFakeBackEnds {
 public:
  NamedFakeBackEnds();
  ~NamedFakeBackEnds();
  NamedFakeBackEnds(const NamedFakeBackEnds&) = delete;
  NamedFakeBackEnds& operator=(const NamedFakeBackEnds&) = delete;

  // The latest back-end made for model `name` (owned by its runner), or null.
  static RefusingModelLogic* get(const std::string& name);

 private:
  ModelLogicMaker previous;
};

// Private settings and temporary folder for the running test case, and
// PELARIN_RESOURCES pointing at its "resources" folder, which holds
// SkinRedness.cnn and regression_facesize.cnn of 2000 bytes each.
// Returns the resource folder.
std::filesystem::path useEngineSandbox();

// Writes a resource file of `size` bytes into `folder`.
void writeResource(const std::filesystem::path& folder, const std::string& fileName, std::size_t size);

// The start-up sequence: InitAILayers, LoadModelSystem, LoadModel.
void startEngine(PhotoEngine& engine);

// The photo pixel (x, y) shown at window point (windowX, windowY).
std::pair<int32_t, int32_t> photoPixelAt(PhotoEngine& engine, float windowX, float windowY);

// width x height x channels values, uniform in [low, high).
std::vector<float> randomValues(int32_t width, int32_t height, int32_t channels, unsigned seed, float low = 0.0f,
                                float high = 1.0f);

// A window host that records what the engine asks of it. Thread-safe: the
// processing thread makes textures too.
class RecordingWindowHost : public WindowHost {
 public:
  TextureHandle createTexture(const float* rgbaPixels, int32_t width, int32_t height) override;
  void releaseTextureLater(TextureHandle texture) override;
  bool isDigitKeyHeld(int32_t digit) override { return heldDigits.count(digit) > 0; }
  bool drawsNotifications() const override { return true; }

  struct Texture {
    TextureHandle handle;
    int32_t width, height;
    std::vector<float> pixels;
  };
  std::vector<Texture> created() const;
  std::vector<TextureHandle> released() const;

  std::set<int32_t> heldDigits;  // set by the test while no thread runs

 private:
  mutable std::mutex mutex;
  std::vector<Texture> textures;
  std::vector<TextureHandle> releases;
  uintptr_t nextHandle = 1;
};

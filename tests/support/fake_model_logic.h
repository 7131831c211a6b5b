// A ModelLogic for tests: runs a network given as a C++ function and records
// how the runner drives it.
//
// Runners get their back-end from createModelLogic(); while a
// FakeModelLogicScope lives, that is a FakeModelLogic, reachable through
// FakeModelLogicScope::last() so a test can configure and inspect it.
#pragma once

#include <cstdint>
#include <functional>
#include <string>
#include <vector>

#include "NNInference/ModelLogic.h"
#include "NNInference/ModelLogicFactory.h"

class FakeModelLogic : public ModelLogic {
 public:
  // Computes the output of one run: fills `output` (width x height x
  // outChannels) and sets outChannels. May throw.
  using Network = std::function<void(const float* input, int32_t width, int32_t height, int32_t channels,
                                     std::vector<float>& output, int32_t& outChannels)>;

  FakeModelLogic(int32_t deviceIndex, std::string name) : deviceIndex(deviceIndex), name(std::move(name)) {}

  // The network returning its input unchanged.
  static void identity(const float* input, int32_t width, int32_t height, int32_t channels,
                       std::vector<float>& output, int32_t& outChannels);
  // The network returning 1 - input: a result that differs from the photo
  // everywhere it is not mid-grey.
  static void inverse(const float* input, int32_t width, int32_t height, int32_t channels,
                      std::vector<float>& output, int32_t& outChannels);

  bool initModel(const unsigned char* bytes, uint32_t length, const std::string& text1,
                 const std::string& text2) override;
  void deallocate() override { ++deallocations; }
  float* runModel(const float* input, int32_t width, int32_t height, int32_t channels,
                  int32_t& outChannels) override;
  float* runModel2Inputs(const float* input1, const float* input2, int32_t width, int32_t height, int32_t channels,
                         int32_t& outChannels) override;
  float* runModelAsync(const float* input, int32_t width, int32_t height, int32_t channels, int32_t& outChannels,
                       bool& done) override;
  unsigned char* runModel(const float* input, int32_t width, int32_t height, int32_t channels,
                          int32_t& outChannels, bool flag, float value) override;
  std::string getNNEngineInformation(const std::string& product, int32_t* count) override;
  std::string getErrorText() override;
  bool isLoaded() override { return loaded; }
  int32_t getModelTimestamp() override { return timestamp; }
  uint64_t getModelRAM() override { return ramBytes; }
  void invalidateCache() override { ++invalidations; }

  // ---- Construction arguments ----
  int32_t deviceIndex;
  std::string name;

  // ---- Behaviour ----
  Network network = identity;
  bool returnNull = false;      // a run returns null (after computing its channels)
  bool recordInputs = false;    // keep a copy of every run's input in `inputs`
  bool loaded = true;
  std::string pendingError;     // handed out (once) by getErrorText
  std::string engineInformation = "Fake device";
  int32_t deviceCount = 2;
  int32_t timestamp = 0;
  uint64_t ramBytes = 0;

  // ---- Record ----
  int32_t runs = 0;
  int32_t invalidations = 0;
  int32_t deallocations = 0;
  std::vector<std::vector<float>> inputs;
  std::vector<std::string> informationProducts;  // product names given to getNNEngineInformation
  const unsigned char* modelBytes = nullptr;
  uint32_t modelLength = 0;
  std::string modelText1, modelText2;
  bool byteFlag = false;
  float byteValue = 0.0f;

  std::vector<float> output;  // the array runs return
};

// Installs the fake maker for its lifetime and restores the previous one.
class FakeModelLogicScope {
 public:
  FakeModelLogicScope();
  ~FakeModelLogicScope();
  FakeModelLogicScope(const FakeModelLogicScope&) = delete;
  FakeModelLogicScope& operator=(const FakeModelLogicScope&) = delete;

  // The most recently created fake (owned by its runner), or null.
  static FakeModelLogic* last();
  static int32_t created();

 private:
  ModelLogicMaker previous;
};

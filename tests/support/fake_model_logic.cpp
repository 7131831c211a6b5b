// A ModelLogic for tests.
#include "tests/support/fake_model_logic.h"

#include <cstring>
#include <memory>

namespace {

// File-scope state shared by makeFake and FakeModelLogicScope. lastFake points at a fake its
// runner owns.
FakeModelLogic* lastFake = nullptr;
int32_t fakesCreated = 0;

// This maker is installed by FakeModelLogicScope. It records the fake before handing ownership to
// the caller.
std::unique_ptr<ModelLogic> makeFake(int32_t deviceIndex, const std::string& name) {
  auto fake = std::make_unique<FakeModelLogic>(deviceIndex, name);
  lastFake = fake.get();
  ++fakesCreated;
  return fake;
}

}  // namespace

void FakeModelLogic::identity(const float* input, int32_t width, int32_t height, int32_t channels,
                              std::vector<float>& output, int32_t& outChannels) {
  output.assign(input, input + static_cast<std::size_t>(width) * height * channels);
  outChannels = channels;
}

void FakeModelLogic::inverse(const float* input, int32_t width, int32_t height, int32_t channels,
                             std::vector<float>& output, int32_t& outChannels) {
  output.resize(static_cast<std::size_t>(width) * height * channels);
  // Each value is mirrored about 0.5, for example 0.25 becomes 0.75 while 0.5 stays 0.5.
  for (std::size_t i = 0; i < output.size(); ++i) output[i] = 1.0f - input[i];
  outChannels = channels;
}

bool FakeModelLogic::initModel(const unsigned char* bytes, uint32_t length, const std::string& text1,
                               const std::string& text2) {
  // Only the pointer is kept, so modelBytes is valid only while the caller's buffer lives.
  modelBytes = bytes;
  modelLength = length;
  modelText1 = text1;
  modelText2 = text2;
  // A null buffer or a zero length leaves the fake unloaded and reports failure.
  loaded = bytes != nullptr && length > 0;
  return loaded;
}

float* FakeModelLogic::runModel(const float* input, int32_t width, int32_t height, int32_t channels,
                                int32_t& outChannels) {
  ++runs;
  // outChannels is reset first, so a network that never sets it reports 0 channels.
  outChannels = 0;
  // The copy is made before the network runs, so it holds the input as given.
  if (recordInputs) inputs.emplace_back(input, input + static_cast<std::size_t>(width) * height * channels);
  network(input, width, height, channels, output, outChannels);
  // With returnNull the network still runs, so runs, the recorded input and outChannels are all as
  // for a successful run.
  return returnNull ? nullptr : output.data();
}

float* FakeModelLogic::runModel2Inputs(const float* input1, const float* input2, int32_t width, int32_t height,
                                       int32_t channels, int32_t& outChannels) {
  (void)input2;
  return runModel(input1, width, height, channels, outChannels);
}

float* FakeModelLogic::runModelAsync(const float* input, int32_t width, int32_t height, int32_t channels,
                                     int32_t& outChannels, bool& done) {
  done = false;
  float* result = runModel(input, width, height, channels, outChannels);
  // The run is synchronous, so done is true exactly when a result is returned.
  done = result != nullptr;
  return result;
}

unsigned char* FakeModelLogic::runModel(const float* input, int32_t width, int32_t height, int32_t channels,
                                        int32_t& outChannels, bool flag, float value) {
  byteFlag = flag;
  byteValue = value;
  float* result = runModel(input, width, height, channels, outChannels);
  if (result == nullptr) return nullptr;
  // The byte array is sized from the channels the network reported. Values are converted by
  // truncation, for example 200.7 becomes 200. The array comes from new[], so the caller must use
  // delete[].
  const std::size_t count = static_cast<std::size_t>(width) * height * outChannels;
  auto* bytes = new unsigned char[count];
  for (std::size_t i = 0; i < count; ++i) bytes[i] = static_cast<unsigned char>(result[i]);
  return bytes;
}

std::string FakeModelLogic::getNNEngineInformation(const std::string& product, int32_t* count) {
  informationProducts.push_back(product);
  // count is optional. When it is given, it receives the configured deviceCount.
  if (count != nullptr) *count = deviceCount;
  return engineInformation;
}

std::string FakeModelLogic::getErrorText() {
  // The message is cleared as it is handed out, so a second call returns an empty string.
  std::string text = pendingError;
  pendingError.clear();
  return text;
}

FakeModelLogicScope::FakeModelLogicScope() : previous(setModelLogicMaker(&makeFake)) {
  // Counters are reset, so last() and created() describe only fakes made in this scope.
  lastFake = nullptr;
  fakesCreated = 0;
}

FakeModelLogicScope::~FakeModelLogicScope() {
  setModelLogicMaker(previous);
  // fakesCreated is kept, so created() can still be read after the scope ends.
  lastFake = nullptr;
}

FakeModelLogic* FakeModelLogicScope::last() { return lastFake; }
int32_t FakeModelLogicScope::created() { return fakesCreated; }

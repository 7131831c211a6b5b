// AILayers: construction, set-up, single predictions and queries.
// The tiled predictions are in tiled_prediction.cpp.
#include "ailayers/AILayersClass.h"

#include <algorithm>
#include <cstdio>
#include <cstring>

#include "NNInference/ModelLogicFactory.h"
#include "NNInference/TempLog.h"
#include "services/settings.h"

std::atomic<int32_t> AILayers::enterCount{0};

namespace {

constexpr const char* kBuildDate = "May 10 2023";
constexpr const char* kBuildNumber = "0Mac000000";
constexpr int32_t kBuildDateCode = -12;
constexpr int32_t kBuildNumberCode = -11;

// Text buffers handed in by callers hold 1000 bytes.
constexpr std::size_t kOutputBufferSize = 1000;

// Keeps at most 999 bytes plus the terminator: a 1500-character text keeps its first 999
// characters, and a null buffer is skipped.
void copyToOutputBuffer(const std::string& text, char* output) {
  if (output == nullptr) return;
  const std::size_t length = std::min(text.size(), kOutputBufferSize - 1);
  std::memcpy(output, text.data(), length);
  output[length] = '\0';
}

}  // namespace

// ---------------------------------------------------------------------------
// Construction and set-up
// ---------------------------------------------------------------------------

AILayers::AILayers(int32_t deviceIndex, const std::string& modelName, ModelSystem system)
    : modelLogic(createModelLogic(system, deviceIndex, modelName)) {
  // A null back end is only recorded here; each later method that needs the back end checks
  // modelLogic and returns false, null or empty text instead of calling it.
  if (!modelLogic) errorText += "AILayersClass: modelLogic is null!";
}

AILayers::~AILayers() {
  byteOutput.release();
  floatOutput.release();
}

void AILayers::initializeAILayers(const std::string& product, char* outputText) {
  // completedRuns starts from the stored "tilessplit" value, 0 when it is absent; logging is on
  // for any nonzero value.
  completedRuns = getFromRegInt(kSettingsGroupRunner, "tilessplit", 0);
  logging = getFromRegInt(kSettingsGroupRunner, "logging", 0) != 0;
  productName = product;
  if (modelLogic)
    modelLogic->productName = product;
  else
    std::fputs("AILayers::initializeAILayers - modelLogicNotInitialized!\n", stdout);
  // The build text is written even when there is no back end.
  copyToOutputBuffer(kAILayersBuild, outputText);
}

bool AILayers::loadModel(const unsigned char* bytes, uint32_t byteCount, const std::string& text1,
                         const std::string& text2) {
  // False without a back end, otherwise whatever initModel reports.
  return modelLogic && modelLogic->initModel(bytes, byteCount, text1, text2);
}

bool AILayers::modelLoaded() { return modelLogic && modelLogic->isLoaded(); }

void AILayers::deallocate() {
  if (modelLogic) modelLogic->deallocate();
}

void AILayers::deallocateModel() { deallocate(); }

void AILayers::invalidateCache() {
  if (modelLogic) modelLogic->invalidateCache();
}

// ---------------------------------------------------------------------------
// Single predictions: drop the back-end's cached state, then forward.
// ---------------------------------------------------------------------------

unsigned char* AILayers::predict(const float* data, int32_t width, int32_t height, int32_t channels, bool flag) {
  if (!modelLogic) return nullptr;
  // The cache is always dropped first, so each call computes from the new data; the channel count
  // the back end reports is discarded and its pointer returned unchanged.
  modelLogic->invalidateCache();
  int32_t outChannels = 0;
  return modelLogic->runModel(data, width, height, channels, outChannels, flag, 1.0f);
}

float* AILayers::predictFloat(const float* data, int32_t width, int32_t height, int32_t channels, bool flag,
                              bool invalidate) {
  (void)flag;  // kept for callers; the float run has no such option
  if (!modelLogic) return nullptr;
  // Unlike predict, this leaves invalidation to the caller.
  if (invalidate) modelLogic->invalidateCache();
  int32_t outChannels = 0;
  float* result = modelLogic->runModel(data, width, height, channels, outChannels);
  // A result with no output channels becomes nullptr, so callers only need to check the pointer.
  return outChannels > 0 ? result : nullptr;
}

float* AILayers::predict2InputsFloat(const float* data1, const float* data2, int32_t width, int32_t height,
                                     int32_t channels) {
  if (!modelLogic) return nullptr;
  modelLogic->invalidateCache();
  int32_t outChannels = 0;
  float* result = modelLogic->runModel2Inputs(data1, data2, width, height, channels, outChannels);
  return outChannels > 0 ? result : nullptr;
}

float* AILayers::predictFloatAsync(const float* data, int32_t width, int32_t height, int32_t channels, bool& done) {
  if (!modelLogic) return nullptr;
  modelLogic->invalidateCache();
  int32_t outChannels = 0;
  // There is no channel check here: the pointer is returned even when outChannels stays 0, and
  // completion is reported through done.
  return modelLogic->runModelAsync(data, width, height, channels, outChannels, done);
}

// ---------------------------------------------------------------------------
// Queries
// ---------------------------------------------------------------------------

std::string AILayers::getErrorText(int32_t code) {
  // The two reserved codes return the build constants without touching the pending error text.
  if (code == kBuildDateCode) return kBuildDate;
  if (code == kBuildNumberCode) return kBuildNumber;
  std::string text = modelLogic ? modelLogic->getErrorText() : std::string();
  if (!errorText.empty()) text += "\n" + errorText;
  // The local text is cleared once read, so each local error is reported once; the back end's text
  // is fetched on every call.
  errorText.clear();
  return text;
}

std::string AILayers::getNNEngineInformation(const std::string& product, char* output, int32_t* deviceCount) {
  // Stored so that getDeviceName can repeat the query with the same product.
  productName = product;
  const std::string information = modelLogic ? modelLogic->getNNEngineInformation(product, deviceCount) : "";
  copyToOutputBuffer(information, output);
  return information;
}

std::string AILayers::getDeviceName(int32_t* deviceCount) {
  // Uses the product from the last initializeAILayers or getNNEngineInformation call, and an empty
  // name before either.
  return modelLogic ? modelLogic->getNNEngineInformation(productName, deviceCount) : "";
}

void AILayers::getModelInformation(const std::string& name, int32_t number, char* output) {
  (void)name;
  (void)number;
  const int32_t timestamp = modelLogic ? modelLogic->getModelTimestamp() : 0;
  copyToOutputBuffer(std::to_string(timestamp), output);
}

std::string AILayers::getModelInformation(const std::string& name, int32_t number) {
  (void)name;
  (void)number;
  const int32_t timestamp = modelLogic ? modelLogic->getModelTimestamp() : 0;
  // Shifting the byte count right by 20 gives whole mebibytes, rounded down: 3,145,728 bytes give
  // 3.
  const uint64_t megabytes = modelLogic ? modelLogic->getModelRAM() >> 20 : 0;
  return "Model version: " + std::to_string(timestamp) + "   GPURAM: " + std::to_string(megabytes) + " Mb";
}

// Only the float output is released; byteOutput is kept until destruction.
void AILayers::deallocateImage() { floatOutput.release(); }

void AILayers::getOutputImage(float** destination, float* source) {
  // No copy is made: the caller receives the source pointer itself.
  if (destination != nullptr) *destination = source;
}

// ---------------------------------------------------------------------------
// Error text and log
// ---------------------------------------------------------------------------

void AILayers::logLine(const std::string& text) {
  // Entries reach the log only when the "logging" setting was nonzero at initializeAILayers.
  if (logging) addLineToTempLog(kTempLogFileName, text);
}

void AILayers::appendError(const std::string& text, const std::string& line) {
  // The text waits in errorText for getErrorText, while the line goes to the log when logging is
  // on.
  errorText += text;
  logLine(line);
}

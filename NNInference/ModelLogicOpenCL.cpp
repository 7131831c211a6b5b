// ModelLogicOpenCL: construction, model loading, runs with device failover,
// and the queries of the runner.
#include "NNInference/ModelLogicOpenCL.h"

#include <algorithm>
#include <cmath>
#include <memory>
#include <new>

#include "NNInference/ModelLogicFactory.h"
#include "NNInference/NNErrorLog.h"
#include "NNInference/TempLog.h"
#include "services/settings.h"

namespace {

// Back-end lines follow the process-wide log flag.
void logLine(const std::string& text) {
  if (globalLogging) addLineToTempLog(kTempLogFileName, text);
}

// The engine's error texts at one moment, to take back reports that turned
// out not to apply.
struct ErrorLogState {
  std::string log = oclErrorLog;
  std::string heading = oclErrorPrefix;
  std::string written = prefix;
  void restore() const {
    oclErrorLog = log;
    oclErrorPrefix = heading;
    prefix = written;
  }
};

// value x 255, rounded, clamped to 0..255 (NaN gives 0).
unsigned char toByte(float value) {
  const float scaled = value * 255.0f + 0.5f;
  if (!(scaled >= 0.0f)) return 0;
  if (scaled >= 255.0f) return 255;
  return static_cast<unsigned char>(scaled);
}

std::unique_ptr<ModelLogic> makeModelLogicOpenCL(int32_t deviceIndex, const std::string& name) {
  return std::make_unique<ModelLogicOpenCL>(deviceIndex, name);
}

}  // namespace

void registerModelLogicOpenCL() {
  const ModelLogicMaker installed = setModelLogicMaker(makeModelLogicOpenCL);
  if (installed != nullptr) setModelLogicMaker(installed);
}

// ---------------------------------------------------------------------------
// Construction and loading
// ---------------------------------------------------------------------------

ModelLogicOpenCL::ModelLogicOpenCL(int32_t requestedDevice, const std::string& modelName)
    : deviceIndex(requestedDevice), name(modelName) {
  switchDevices = true;
  errorCallback = collectErrorMessage;
  const bool logging = getFromReg(kSettingsGroupBackend, "logging", "0") == "1";
  const int32_t platformSkip = getFromRegInt(kSettingsGroupBackend, "OpenCLPlatformSkip", 0);

  const ErrorLogState before;
  if (inference.initialize(deviceIndex, logging, name, platformSkip)) return;
  const bool noDeviceAtIndex = deviceIndex < 0 || deviceIndex >= inference.deviceCount;
  if (!noDeviceAtIndex || deviceIndex == 0) return;  // device 0 itself failed: the first run moves on
  // Device 0 serves instead. Its enumeration reports again whatever the
  // first one reported; the missing index itself is no failure.
  before.restore();
  deviceIndex = 0;
  inference.initialize(deviceIndex, logging, name, platformSkip);
}

bool ModelLogicOpenCL::initModel(const unsigned char* bytes, uint32_t length, const std::string& text1,
                                 const std::string& text2) {
  modelData = bytes;
  modelSize = length;
  modelText1 = text1;
  modelText2 = text2;
  return loadKeptModel();
}

bool ModelLogicOpenCL::initModelNextDevice() {
  logLine(" initModelNextDevice " + std::to_string(deviceIndex));
  return loadKeptModel();
}

bool ModelLogicOpenCL::loadKeptModel() {
  if (!inference.loadModelFromMemory(modelData, modelSize)) return false;
  loaded = true;
  inference.model.modelName = title;
  return true;
}

void ModelLogicOpenCL::deallocate() {
  if (!loaded) return;
  logLine(" ModelLogicOpenCL deallocating");
  inference.model.unload();
  inference.model.imagesAllocated = false;
  logLine(" ModelLogicOpenCL Model Unloaded");
}

// ---------------------------------------------------------------------------
// Runs with failover
// ---------------------------------------------------------------------------

float* ModelLogicOpenCL::runModel(const float* input, int32_t width, int32_t height, int32_t channels,
                                  int32_t& outChannels) {
  logLine(" ModelLogicOpenCL RunModel " + std::to_string(width));
  return runWithFailover(width, height, channels, outChannels,
                         [&] { return inference.predict(input, width, height, channels, false); });
}

float* ModelLogicOpenCL::runModel2Inputs(const float* input1, const float* input2, int32_t width, int32_t height,
                                         int32_t channels, int32_t& outChannels) {
  logLine(" ModelLogicOpenCL RunModel2Inputs " + std::to_string(width));
  return runWithFailover(width, height, channels, outChannels,
                         [&] { return inference.predict2Inputs(input1, input2, width, height, channels, false); });
}

float* ModelLogicOpenCL::runModelAsync(const float* input, int32_t width, int32_t height, int32_t channels,
                                       int32_t& outChannels, bool& done) {
  done = false;
  float* result = runModel(input, width, height, channels, outChannels);
  if (result) done = true;
  return result;
}

// Each turn either returns or moves deviceIndex one further; opening fails
// once the index passes the last usable device, so the loop ends.
float* ModelLogicOpenCL::runWithFailover(int32_t width, int32_t height, int32_t channels, int32_t& outChannels,
                                         const std::function<float*()>& predict) {
  outChannels = 0;
  std::string headedDevice;  // device the error heading names
  for (;;) {
    const bool deviceOpen = inference.initialized;
    if (deviceOpen) {
      if (inference.deviceDescription != headedDevice) {
        oclErrorPrefix = name + " " + inference.deviceDescription;
        headedDevice = inference.deviceDescription;
      }
      if (inference.allocate(width, height, channels)) {
        outChannels = lastLayerChannels();
        float* result = predict();
        logLine(std::string(" inference predict returned ") + (result ? "1" : "0"));
        if (result) return result;
      }
    }

    deallocate();
    inference.freeOpenCL();
    outChannels = 0;
    if (!switchDevices) {
      logLine(" ModelLogicOpenCL RunModel failed because switching disabled");
      return nullptr;
    }
    logLine(" ModelLogicOpenCL RunModel Switching to next device");
    // Only a device that was open has failed; after every device failed (or
    // none opened at construction) there is nothing to name.
    if (!switchToNextDevice(deviceOpen ? inference.deviceDescription : std::string())) return nullptr;
    // The same model on a device of the same description: the heading
    // written for it still stands.
    if (inference.deviceDescription == headedDevice) oclErrorPrefix.clear();
    logLine(" Going to try again");
  }
}

bool ModelLogicOpenCL::switchToNextDevice(const std::string& failedDescription) {
  deviceIndex += 1;
  if (!failedDescription.empty()) oclErrorLog += "\n" + failedDescription + " - Failed.\n";
  // The runner's group, not the one read at construction: two settings.
  const int32_t platformSkip = getFromRegInt(kSettingsGroupRunner, "OpenCLPlatformSkip", 0);
  if (!inference.initialize(deviceIndex, inference.logging, inference.name, platformSkip)) {
    deviceIndex = -1;  // the next run starts again from device 0
    return false;
  }
  oclErrorLog += "Switched to : ";
  initModelNextDevice();
  return true;
}

// One run on the current device, without failover.
unsigned char* ModelLogicOpenCL::runModel(const float* input, int32_t width, int32_t height, int32_t channels,
                                          int32_t& outChannels, bool flag, float value) {
  (void)flag;
  (void)value;
  outChannels = 0;
  if (!loaded || width <= 0 || height <= 0) return nullptr;
  // Planned for three channels whatever `channels` says; the run itself is
  // given the true count, so a mismatch is refused instead of misread.
  const bool planned = inference.allocate(width, height, 3);
  const int32_t resultChannels = lastLayerChannels();
  const size_t count = size_t(width) * size_t(height) * size_t(std::max(resultChannels, 0));
  unsigned char* bytes = new (std::nothrow) unsigned char[count]();
  if (!bytes) return nullptr;
  const float* result = planned ? inference.predict(input, width, height, channels, false) : nullptr;
  if (!result) return bytes;

  outChannels = resultChannels;
  // The last map may be smaller than the input (strided networks).
  const size_t available = size_t(std::max<int64_t>(inference.model.images.back()->size(), 0));
  std::transform(result, result + std::min(count, available), bytes, toByte);
  return bytes;
}

// ---------------------------------------------------------------------------
// Queries
// ---------------------------------------------------------------------------

std::string ModelLogicOpenCL::getNNEngineInformation(const std::string& productName, int32_t* deviceCount) {
  (void)productName;
  return inference.getNNEngineInformation(deviceCount);
}

std::string ModelLogicOpenCL::getErrorText() {
  std::string text = modelLogicErrorMessage;
  if (!oclErrorLog.empty()) text += "\n" + oclErrorLog;
  modelLogicErrorMessage.clear();
  oclErrorLog.clear();
  return text;
}

int32_t ModelLogicOpenCL::getModelTimestamp() {
  return inference.model.layerCount != 0 ? inference.model.timestamp : 0;
}

int32_t ModelLogicOpenCL::getInputChannelCount() {
  const NNModel& model = inference.model;
  if (!model.layers.empty() && model.layers.front()->outputChannels > 0) return model.layers.front()->outputChannels;
  return 3;
}

uint64_t ModelLogicOpenCL::getModelRAM() {
  const NNModel& model = inference.model;
  return model.imagesAllocated ? static_cast<uint64_t>(std::max<int64_t>(model.getImagesMemorySize(), 0)) : 0;
}

void ModelLogicOpenCL::invalidateCache() {
  for (auto& layer : inference.model.layers) layer->computed = false;
}

bool ModelLogicOpenCL::getModelOutput(image_template<float>& image, int32_t index) {
  image = image_template<float>{};
  NNModel& model = inference.model;
  // Without a plan there are no maps to read.
  if (index < 0 || size_t(index) >= model.outputLayers.size() || !model.imagesAllocated) return false;
  const int32_t layer = model.outputLayers[size_t(index)];
  if (layer < 0 || size_t(layer) >= model.images.size() || !inference.queue) return false;
  NNImage& map = *model.images[size_t(layer)];
  if (!map.readFromGPU(inference.queue) || map.hostData.empty()) return false;
  image.width = map.width;
  image.height = map.height;
  image.numChannels = map.channels;
  image.data = map.hostData.data();
  return true;
}

int32_t ModelLogicOpenCL::lastLayerChannels() const {
  const NNModel& model = inference.model;
  return model.layers.empty() ? 0 : model.layers.back()->outputChannels;
}

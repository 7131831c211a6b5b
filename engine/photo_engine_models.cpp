// PhotoEngine: the model runners and the model resources.
//
// Start-up creates one runner per model name (InitAILayers), loads every
// model but the skin model (LoadModelSystem) and then the skin model
// (LoadModel). The models stay loaded until the engine ends; the OpenCL
// device is fixed for the process and a new choice waits for the next start.
#include "engine/photo_engine.h"
#include "NNInference/ModelLogicOpenCL.h"
#include "engine/resource_files.h"
#include "services/settings.h"

namespace {

constexpr int32_t kErrorDurationMs = 36000000;   // stays until dismissed
constexpr int32_t kNoticeDurationMs = 10000;
constexpr int32_t kErrorTextCode = 2048;          // getErrorText: the error text itself
// A model file this small cannot hold a network.
constexpr std::size_t kSmallestModelBytes = 1000;

const char* extensionFor(ModelSystem system) { return system == ModelSystemOpenCL ? "cnn" : "pb"; }

}  // namespace

void PhotoEngine::InitAILayers(ModelSystem system) {
  // The back-end lives in a static library and does not register itself; a
  // maker installed before (a test's fake) is kept.
  registerModelLogicOpenCL();
  const int32_t deviceIndex = getFromRegInt(settingsGroup, "ailayersFlags", 0);
  for (const std::string& name : modelNames) runners.push_back(std::make_unique<AILayers>(deviceIndex, name, system));
}

std::vector<unsigned char> PhotoEngine::LoadResourceToVector(const std::string& name, ModelSystem system) {
  std::vector<unsigned char> bytes = loadResource(name, extensionFor(system));
  if (bytes.size() < kSmallestModelBytes)
    SetToast(kErrorDurationMs, "Failed to load model " + name + "!Can't continue.", productName + " Error");
  return bytes;
}

bool PhotoEngine::LoadModelSystem(ModelSystem system) {
  if (runners.empty()) return false;

  // Slot 0 is the skin model's, filled by LoadModel (and kept if it was).
  modelResources.resize(1);

  int32_t deviceCount = 0;
  runners[0]->getNNEngineInformation(productName, nullptr, &deviceCount);
  if (getFromRegInt(settingsGroup, "ailayersFlags", 0) >= deviceCount) {
    SetToast(kNoticeDurationMs,
             "Selected OpenCL device number higher than number of available devices. Reseting to the first device.",
             "");
    setToReg(settingsGroup, "ailayersFlags", "0");
  }

  // An unnamed model keeps an empty slot, so buffer i stays runner i's.
  for (std::size_t i = 1; i < modelNames.size(); ++i)
    modelResources.push_back(modelNames[i].empty() ? std::vector<unsigned char>()
                                                   : LoadResourceToVector(modelNames[i], system));

  try {
    for (std::size_t i = 0; i < runners.size(); ++i) {
      runners[i]->initializeAILayers(settingsGroup, buildText);
      if (i == 0 || i >= modelResources.size() || modelResources[i].empty()) continue;
      const std::vector<unsigned char>& bytes = modelResources[i];
      if (!runners[i]->loadModel(bytes.data(), static_cast<uint32_t>(bytes.size()), "", "")) {
        SetToast(kErrorDurationMs,
                 "Failed to parse model " + modelNames[i] + "!Can't continue.\n" +
                     runners[i]->getErrorText(kErrorTextCode),
                 productName + " Error");
        return false;
      }
    }
    // Reports the product version once the models are parsed. The service
    // only needs to tell products apart, so the product name identifies us.
    runners[0]->getAILayersVersion(productName);
  } catch (...) {
    SetToast(kErrorDurationMs, "Tessaro error: Exception in loading net.", productName + " Error");
    return false;
  }
  return true;
}

bool PhotoEngine::LoadModel(ModelSystem system, bool reload) {
  modelRevision = getFromRegInt(settingsGroup, "modelrevision", 1);
  if (modelRevision < 1) {
    setToReg(settingsGroup, "modelrevision", "1");
    modelRevision = 1;
  }
  if (modelPending == 0) return false;
  if (runners.empty() || modelNames.empty()) return false;
  if (modelResources.empty()) modelResources.resize(1);

  std::vector<unsigned char>& bytes = modelResources[0];
  const std::string& name = modelNames[0];
  if (reload && !bytes.empty()) {
    std::vector<unsigned char>().swap(bytes);
    try {
      runners[0]->deallocateModel();
    } catch (...) {
      // A failed unload leaves nothing to keep: the model is loaded anew below.
    }
  }
  if (bytes.empty()) bytes = LoadResourceToVector(name, system);
  if (bytes.empty()) {
    SetToast(kErrorDurationMs, "Failed to load model " + name + " from resources", productName + " Error");
    return false;
  }

  if (!runners[0]->loadModel(bytes.data(), static_cast<uint32_t>(bytes.size()), "", "")) {
    SetToast(kErrorDurationMs,
             "Failed to parse model " + name + "!Can't continue.\n" + runners[0]->getErrorText(kErrorTextCode),
             productName + " Error");
    return false;
  }
  netOutputValid = false;
  modelPending = 0;
  return true;
}

void PhotoEngine::SwitchModelRevision() {
  int32_t revision = modelRevision;
  for (int32_t digit = 0; digit <= 4; ++digit)
    if (windowHost->isDigitKeyHeld(digit)) revision = digit;
  if (revision == modelRevision) return;
  modelRevision = revision;
  SetToast(kNoticeDurationMs, "Switch model to " + std::to_string(revision), "");
  setToReg(settingsGroup, "modelrevision", std::to_string(revision));
}

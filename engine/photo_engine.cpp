// PhotoEngine: construction and destruction, the option setters, device
// choices, notifications and the hooks that do nothing in this engine.
#include "engine/photo_engine.h"

#include <cstdio>

#include "engine/notifications.h"
#include "services/settings.h"

PhotoEngine::PhotoEngine(bool standalone) : standalone(standalone) {}

PhotoEngine::~PhotoEngine() {
  StopNetProcessing();
  ClearBatching();
  ClearImageData();
  for (std::unique_ptr<AILayers>& runner : runners) {
    try {
      runner->deallocateModel();
    } catch (...) {
      // The engine is going away; a back-end that fails to unload is freed anyway.
    }
  }
  runners.clear();
  modelResources.clear();
  ClearHandles();
}

//-----------------------------------------------------------------------------
// Options
//-----------------------------------------------------------------------------

void PhotoEngine::SetAlpha(float& strength) { blendStrength = &strength; }
void PhotoEngine::SetSecondAlpha(float& strength) { secondStrength = &strength; }
void PhotoEngine::SetSkinType(int32_t& type) { skinTypeOption = &type; }
void PhotoEngine::SetResolution(int32_t& choice) { scaleChoice = &choice; }
void PhotoEngine::SetMask(bool& option) { useMask = &option; }
void PhotoEngine::SetAutoMask(bool& option) { autoMaskOption = &option; }

//-----------------------------------------------------------------------------
// Device choices: stored only, they take effect at the next start.
//-----------------------------------------------------------------------------

void PhotoEngine::switchGPU(int32_t index) { setToReg(settingsGroup, "ailayersFlags", std::to_string(index)); }

void PhotoEngine::disableGPU(int32_t value) {
  if (value < 0) value = getFromRegInt(settingsGroup, "DISABLE_GPU", 0) ^ 1;
  setToReg(settingsGroup, "DISABLE_GPU", std::to_string(value));
}

//-----------------------------------------------------------------------------
// Notifications
//-----------------------------------------------------------------------------

void PhotoEngine::SetToast(int32_t durationMs, const std::string& content, const std::string& title) {
  postNotification(durationMs, content, title);
  if (windowHost->drawsNotifications()) return;
  if (title.empty())
    std::fprintf(stderr, "%s\n", content.c_str());
  else
    std::fprintf(stderr, "%s: %s\n", title.c_str(), content.c_str());
}

//-----------------------------------------------------------------------------
// Hooks for the products; nothing to do in this engine.
//-----------------------------------------------------------------------------

void PhotoEngine::ClearHandles() {}
void PhotoEngine::PostClearImage() {}
void PhotoEngine::RightButtons() {}
bool PhotoEngine::LiveIcons() { return false; }
bool PhotoEngine::PutToProgress() { return false; }
bool PhotoEngine::PutSecondSlider() { return false; }
bool PhotoEngine::PutToHeader() { return false; }

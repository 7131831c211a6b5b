// PhotoEngine: the operations the application shell calls around the editor
// window: showing it, closing it, and the questions the window asks every
// frame (profile changed, drops allowed).
#include <charconv>
#include <string>

#include "engine/photo_engine.h"
#include "services/settings.h"

namespace {

constexpr const char* kResolutionKey = "resolution";

// The stored portrait-scale choice: "" means no choice (-1); otherwise the
// decimal integer the text starts with. Only a hand-edited file holds
// anything else, which falls back to the setting's default, 0 (automatic).
int32_t parseScaleChoice(const std::string& text) {
  if (text.empty()) return -1;
  std::size_t start = text.find_first_not_of(" \t");
  if (start == std::string::npos) return 0;
  if (text[start] == '+') ++start;
  int32_t value = 0;
  const std::from_chars_result parsed = std::from_chars(text.data() + start, text.data() + text.size(), value);
  return parsed.ec == std::errc() ? value : 0;
}

}  // namespace

void PhotoEngine::Show(bool, bool) {
  if (standalone) *scaleChoice = parseScaleChoice(getFromReg(settingsGroup, kResolutionKey, "0"));
  windowHost->runEditorWindow(*this);
}

void PhotoEngine::Close() {
  ClearBatching();
  // A network run on the processor can take minutes; closing asks it to stop
  // at its next tile instead of waiting for the whole photo. Any reason
  // already recorded (a failure) is kept.
  int32_t running = 0;
  exitCode.compare_exchange_strong(running, 2);
  StopNetProcessing();
  if (standalone) setToReg(settingsGroup, kResolutionKey, std::to_string(*scaleChoice));
}

bool PhotoEngine::IsICCChanged() const { return batchState == 0 && imageHandler.iccChanged; }

bool PhotoEngine::IsDragDropEnabled() const { return !hasPhoto() || batchState == 2 || batchState == 4; }

void PhotoEngine::CheckVersion(bool) {}

void PhotoEngine::Prepare() {
  PrepareResources();
  PrepareImage();
}

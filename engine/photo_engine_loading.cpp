// PhotoEngine: where photos chosen in the open dialog go.
#include "engine/photo_engine.h"

namespace {

constexpr int32_t kErrorDurationMs = 36000000;  // stays until dismissed

}  // namespace

// One photo opens in the editor; several, or any while a batch list is
// shown (batchState is not 0 exactly while there is one), join the list.
void PhotoEngine::LoadMainImage(const std::vector<std::string>& paths) {
  if (batchState != 0 || paths.size() >= 2) {
    for (const std::string& path : paths) AddImageToListFiles(path);
    LoadBatching();
    return;
  }
  if (paths.size() != 1) return;  // the dialog was cancelled
  if (LoadMainTextureFromFile(paths[0])) {
    PrepareImage();
    return;
  }
  SetToast(kErrorDurationMs, "Failed to load image " + paths[0], productName + " Error");
}

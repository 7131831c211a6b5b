// PhotoEngine: where photos chosen in the open dialog go.
#include <mutex>

#include "engine/photo_engine.h"

namespace {

constexpr int32_t kErrorDurationMs = 36000000;  // stays until dismissed

}  // namespace

// One photo opens in the editor; several, or any while the batch list has
// entries, join the list.
void PhotoEngine::LoadMainImage(const std::vector<std::string>& paths) {
  bool listed = false;
  {
    std::lock_guard<std::mutex> lock(batchMutex);  // the thumbnail loader works on the list
    listed = !batchImages.empty();
  }
  if (listed || paths.size() >= 2) {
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

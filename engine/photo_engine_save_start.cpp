// PhotoEngine: starting a save from the editor's " Save " and " Save As "
// buttons. The save itself (steps, write, notifications) is in
// photo_engine_saving.cpp.
#include <exception>
#include <filesystem>

#include "engine/derived_output_name.h"
#include "engine/photo_engine.h"
#include "ui/file_dialogs.h"

namespace {

constexpr int32_t kRefusalDurationMs = 30000;
constexpr const char* kSavingFailed = "Saving failed!";

// What the save dialog offers: the formats the saving code writes.
constexpr const char* kSaveFilterName = "Images";
constexpr const char* kSaveExtensions = "jpg,jpeg,png,tif,tiff,bmp,webp";

}  // namespace

bool PhotoEngine::SaveBesidePhoto() {
  // A second start would restart the steps under the first one's feet.
  if (!hasPhoto() || imagePath.empty() || savePending) return false;
  const std::string destination = derivedOutputName(imagePath);
  if (destination.empty()) {
    SetToast(kRefusalDurationMs, "Image not saved - no free file name beside " + imagePath, kSavingFailed);
    return false;
  }
  StartSave(destination);
  return true;
}

bool PhotoEngine::SaveAs() {
  if (!hasPhoto() || savePending) return false;
  // The dialog opens where " Save " would write, with that name proposed.
  const std::filesystem::path proposed(imagePath.empty() ? std::string() : derivedOutputName(imagePath));
  DialogResult result;
  try {
    result = saveDialog(FileFilter{kSaveFilterName, kSaveExtensions}, proposed.parent_path().string(),
                        proposed.filename().string());
  } catch (const std::exception&) {
    SetToast(kRefusalDurationMs, "Exception in SaveDialog", "");
    return false;
  }
  if (result.status == DialogStatus::Error) SetToast(kRefusalDurationMs, result.error, kSavingFailed);
  if (result.status != DialogStatus::Okay || result.paths.empty()) return false;
  // The dialog adds no extension; without one the file takes the format
  // " Save " would have chosen, as the format follows the extension.
  std::filesystem::path destination(result.paths.front());
  if (!destination.has_extension()) destination += proposed.extension();
  StartSave(destination.string());
  return true;
}

// PhotoEngine: choosing photo files in the open dialog.
#include <exception>

#include "engine/photo_engine.h"
#include "ui/file_dialogs.h"

namespace {

constexpr int32_t kDialogFailureMs = 30000;

}  // namespace

std::vector<std::string> PhotoEngine::SelectImageFile(const std::string& filterName, const std::string& filterSpec) {
  try {
    // Cancel and a dialog that cannot open both give no files.
    DialogResult result = openDialogMultiple(FileFilter{filterName, filterSpec});
    if (result.status != DialogStatus::Okay) return {};
    return std::move(result.paths);
  } catch (const std::exception&) {
    SetToast(kDialogFailureMs, "Exception in OpenDialog", "");
    return {};
  }
}

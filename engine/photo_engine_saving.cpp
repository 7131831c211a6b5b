// PhotoEngine: saving the retouched photo.
//
// A save is a small state machine that the editor's frame loop advances by
// one step per frame (UpdateSave), so the window keeps drawing and the
// progress bar moves in quarters: full-resolution output, conversion to the
// destination's bitmap, a frame for the display, metadata and profile, and
// finally the write. A command-line run drives the same steps in a loop.
#include <iostream>

#include "engine/console_progress.h"
#include "engine/photo_engine.h"

namespace {

constexpr int32_t kFailureDurationMs = 30000;
constexpr int32_t kErrorDurationMs = 36000000;  // stays until dismissed
constexpr int32_t kSavedDurationMs = 10000;
constexpr const char* kSavingFailed = "Saving failed!";

constexpr const char* kImageDataMissing =
    "Can't save the image - image data missing. Please check that you have enough RAM available";
constexpr const char* kPreparationFailed = "Can't save the image - Failed to prepare image for saving.";
constexpr const char* kAllocationFailed = "Image not saved - Allocation failed";

}  // namespace

void PhotoEngine::StartSave(const std::string& destination, ProgressCallback callback) {
  savePath = destination;
  saveStep = 0;
  savePending = true;
  progressShown = true;
  SaveImage(destination, false, false, callback, false);
}

void PhotoEngine::SaveImage(const std::string& /*path*/, bool, bool, ProgressCallback callback, bool) {
  outputCallback = callback != nullptr ? callback : ConsoleCallback;
}

void PhotoEngine::UpdateSave(bool) {
  switch (saveStep) {
    case 0: computeSaveOutput(); break;
    case 1:
      if (imageHandler.PrepareDataForSaving(savePath, *useMask && standalone))
        saveStep = 2;
      else
        endSave(false, kAllocationFailed, kErrorDurationMs, "");
      break;
    case 2: saveStep = 3; break;  // a frame for the display between the heavy steps
    case 3:
      imageHandler.SaveImageICC();
      saveStep = 4;
      break;
    case 4: writeSavedFile(); return;  // the bar already shows the whole
    default: return;                   // no save under way
  }
  progress = float(saveStep) * 0.25f;  // -0.25 after a failure
}

void PhotoEngine::computeSaveOutput() {
  progressCaption = "Saving.. " + progressCaption;
  const image_template<float>& photo = imageHandler.mainImage;
  std::cout << "File: " << imagePath << std::endl;
  std::cout << "Size: " << photo.width << "x" << photo.height << std::endl;
  if (output_image.empty()) {
    endSave(false, kImageDataMissing, kFailureDurationMs, kSavingFailed);
    return;
  }
  if (GetOutputImage(imageHandler.outputPixels, outputCallback, true))
    saveStep = 1;
  else
    endSave(false, kPreparationFailed, kFailureDurationMs, kSavingFailed);
}

void PhotoEngine::writeSavedFile() {
  std::string message;
  const bool written = imageHandler.writeOutputBitmap(savePath, message);
  endSave(written, message, written ? kSavedDurationMs : kFailureDurationMs, written ? "" : kSavingFailed);
}

void PhotoEngine::endSave(bool written, const std::string& message, int32_t durationMs, const std::string& title) {
  // The full-resolution result is large: a failed save must not keep it.
  delete[] imageHandler.outputPixels;
  imageHandler.outputPixels = nullptr;
  progressShown = false;
  saveStep = -1;
  savePending = false;
  progressCaption.clear();
  saveWritten = written;
  saveMessage = message;
  SetToast(durationMs, message, title);
}

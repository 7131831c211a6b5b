// PhotoEngine: the batch run.
//
// " Start Processing " asks once for the folder of the results, then the run
// takes the pending entries in list order on its own thread (batchRunner):
// it loads each photo into the editor, lets the processing thread retouch it
// with the current settings (choice of scale, strength, mask option) while
// the window shows the progress, saves the full-resolution result under the
// name " Save " would give it, and marks the entry completed.
//
// The progress window pauses the run (batchState 4): the tile in progress
// is the last one of that photo, which stays pending. Clearing the list
// (batchState 0) stops it the same way. Otherwise the run ends in 6.
//
// Whenever the run replaces or saves the photo it holds editorMutex, which
// every frame holds too, so a frame never sees half a photo; it waits for
// the processing thread only by watching processingCount (joining it is
// left to the user-interface thread, which does so under the same mutex).
// The lock is never waited for once the run has been asked to stop: the
// user-interface thread may hold it while it waits for the run to end.
#include <chrono>
#include <iostream>
#include <set>
#include <system_error>
#include <thread>

#include "engine/derived_output_name.h"
#include "engine/photo_engine.h"
#include "ui/browse_folder.h"

namespace {

constexpr auto kLockRetry = std::chrono::milliseconds(2);
constexpr auto kProcessingPoll = std::chrono::milliseconds(10);
constexpr int32_t kFinishedDurationMs = 10000;

std::string finishedText(int32_t saved, const std::string& folder) {
  std::string text = "Batch processing finished: " + std::to_string(saved) + (saved == 1 ? " photo" : " photos") +
                     " saved";
  return folder.empty() ? text + " beside the originals." : text + " in " + folder + ".";
}

std::string failuresText(const std::vector<std::string>& failures) {
  std::string text;
  for (const std::string& failure : failures) text += failure + "\n";
  return text;
}

}  // namespace

//-----------------------------------------------------------------------------
// Starting and waiting (user-interface thread)
//-----------------------------------------------------------------------------

void PhotoEngine::StartBatchProcessing() {
  const std::vector<BatchImage> list = batchSnapshot();
  if (list.empty() || savePending) return;
  // Asked once per run; a cancelled dialog leaves each result beside its photo.
  StartBatchRun(BrowseFolder(list.front().path));
}

void PhotoEngine::ResumeBatchProcessing() { StartBatchRun(batchOutputFolder); }

bool PhotoEngine::StartBatchRun(const std::string& outputFolder) {
  const int32_t state = batchState;
  // A save under way would go on with the run's photos under its feet.
  if ((state != 2 && state != 4) || savePending || batchSnapshot().empty()) return false;
  // A paused run's thread ends at its next tile.
  waitForBatchRun();
  // The photo being processed now is dropped by the run: stop it at its
  // next tile, as a restart would (no error message).
  if (processingCount > 0) {
    exitCode = 5;
    StopNetProcessing();
    exitCode = 0;
  }
  batchOutputFolder = outputFolder;
  batchState = 3;
  batchRunning = true;
  progressShown = true;
  try {
    batchRunner = std::thread(&PhotoEngine::runBatch, this);
  } catch (const std::system_error& error) {
    batchRunning = false;
    progressShown = false;
    batchState = state;
    throw std::system_error(error.code(), "thread constructor failed");
  }
  return true;
}

void PhotoEngine::waitForBatchRun() {
  if (batchRunner.joinable() && batchRunner.get_id() != std::this_thread::get_id()) batchRunner.join();
}

//-----------------------------------------------------------------------------
// The run (batchRunner)
//-----------------------------------------------------------------------------

bool PhotoEngine::lockEditorForBatch() {
  while (!editorMutex.try_lock()) {
    if (batchState != 3) return false;
    std::this_thread::sleep_for(kLockRetry);
  }
  if (batchState == 3) return true;
  editorMutex.unlock();
  return false;
}

void PhotoEngine::runBatch() {
  int32_t saved = 0;
  std::vector<std::string> failures;
  std::set<std::string> failed;  // not tried again in this run
  while (batchState == 3) {
    std::string path;
    {
      std::lock_guard<std::mutex> lock(batchMutex);
      for (const BatchImage& entry : batchImages)
        if (entry.status != kBatchCompleted && failed.count(entry.path) == 0) {
          path = entry.path;
          break;
        }
    }
    if (path.empty()) break;  // every entry is done

    // Each step answers false with an empty failure when the run was asked
    // to stop, and false with the reason when the photo failed.
    std::string failure;
    const bool done = processBatchPhoto(path, failure) && saveBatchResult(path, failure);
    if (!done && failure.empty()) break;
    if (!done) {
      failed.insert(path);
      failures.push_back(failure);
      std::cout << failure << std::endl;
      continue;
    }
    ++saved;
    std::lock_guard<std::mutex> lock(batchMutex);
    for (BatchImage& entry : batchImages)
      if (entry.path == path) entry.status = kBatchCompleted;
  }
  finishBatchRun(saved, failures);
}

// Loads the photo into the editor and waits for its processing. False with
// an empty `failure` when the run was asked to stop.
bool PhotoEngine::processBatchPhoto(const std::string& path, std::string& failure) {
  if (!lockEditorForBatch()) return false;
  std::cout << "Batch: " << path << std::endl;
  const bool loaded = LoadMainTextureFromFile(path);
  if (loaded) PrepareImage();  // textures, then the processing thread starts
  progressShown = true;       // the progress window stays open between photos
  editorMutex.unlock();
  if (!loaded) {
    failure = "Failed to load image " + path;
    return false;
  }

  // A pause or a clear stops the processing at its next tile.
  while (processingCount > 0) std::this_thread::sleep_for(kProcessingPoll);
  if (batchState != 3) return false;
  if (!netOutputValid) {
    failure = "Failed to process image " + path;
    return false;
  }
  return true;
}

// Writes the full-resolution result under the derived name. False with an
// empty `failure` when the run was asked to stop.
bool PhotoEngine::saveBatchResult(const std::string& path, std::string& failure) {
  if (!lockEditorForBatch()) return false;
  std::unique_lock<std::mutex> lock(editorMutex, std::adopt_lock);
  // Someone else's photo now (a click on a thumbnail while pausing): not ours to save.
  if (imagePath != path || !netOutputValid) return false;

  const std::string destination = derivedOutputName(path, batchOutputFolder);
  bool written = false;
  if (destination.empty()) {
    failure = "Image not saved - no free file name for " + path;
  } else if (!GetOutputImage(imageHandler.outputPixels, nullptr, true)) {
    failure = "Can't save the image - Failed to prepare image for saving. (" + path + ")";
  } else if (!imageHandler.PrepareDataForSaving(destination, *useMask && standalone)) {
    failure = "Image not saved - Allocation failed (" + path + ")";
  } else {
    imageHandler.SaveImageICC();
    written = imageHandler.writeOutputBitmap(destination, failure);
    if (written) std::cout << "Saved: " << destination << std::endl;
  }
  // The full-resolution result is large: nothing of it stays.
  delete[] imageHandler.outputPixels;
  imageHandler.outputPixels = nullptr;
  progressShown = true;
  return written;
}

void PhotoEngine::finishBatchRun(int32_t saved, const std::vector<std::string>& failures) {
  // Failures wait for the pause or the end: nothing is shown during a run.
  if (!failures.empty()) {
    pendingError.setCaption(productName + " Error");
    pendingError.post("Some photos were not saved:\n" + failuresText(failures));
  }
  if (lockEditorForBatch()) {
    int32_t running = 3;
    if (batchState.compare_exchange_strong(running, 6))
      SetToast(kFinishedDurationMs, finishedText(saved, batchOutputFolder), productName);
    progressShown = false;
    editorMutex.unlock();
  } else {
    progressShown = false;
  }
  batchRunning = false;
}

// PhotoEngine: from a loaded photo to the network's result.
//
// When a photo arrives, the estimator network guesses the size of the person
// in the frame; that guess or the user's portrait class picks the reduction
// factor K. The skin network then runs over the photo in tiles on the
// processing thread, the result is clamped and blended with the photo
// (output_compositing.cpp), and the display is refreshed.
//
// The user interface follows a run through progress, progressShown and
// netOutputValid, and stops it by setting exitCode (3 cancel, 5 restart),
// which the tile callback checks before every tile.
#include <algorithm>
#include <system_error>

#include "engine/area_reduction.h"
#include "engine/photo_engine.h"
#include "engine/portrait_scale.h"
#include "services/settings.h"

namespace {

constexpr int32_t kErrorTextCode = 2048;  // getErrorText: the error text itself
constexpr int32_t kNetworkTile = 832;     // network input side
constexpr int32_t kTileStep = 512;        // kept centre of every tile

// A cancel or a restart stops a run on purpose: not worth a message.
bool stoppedOnPurpose(int32_t exitCode) { return exitCode == 3 || exitCode == 5; }

// image_template has no destructor; this frees a local buffer on every path.
struct ReleaseOnExit {
  image_template<float>& image;
  ~ReleaseOnExit() { image.release(); }
};

void clampToUnit(float* values, std::size_t count) {
  for (std::size_t i = 0; i < count; ++i) values[i] = std::min(std::max(values[i], 0.0f), 1.0f);
}

}  // namespace

//-----------------------------------------------------------------------------
// Portrait scale
//-----------------------------------------------------------------------------

float PhotoEngine::FaceSizePredict() {
  if (modelNames.size() < 2 || modelNames[1].empty() || runners.size() < 2) return 0.0f;
  const std::string setting = getFromReg(settingsGroup, "faceSize", "1");
  const bool estimateUsed = setting.empty() || setting[0] == '1';
  if (faceSizeDone) return estimateUsed ? -1.0f : 0.0f;
  if (!hasPhoto()) return -1.0f;

  try {
    image_template<float> input;
    ReleaseOnExit releaseInput{input};
    if (!input.allocate(kFaceSizeInputSide, kFaceSizeInputSide, 3)) return -1.0f;
    areaReduceRGB(imageHandler.mainImage, input);
    const float* estimate = runners[1]->predictFloat(input.data, kFaceSizeInputSide, kFaceSizeInputSide, 3, false, true);

    // Emptied either way. With a result, any text only tells of a device
    // that failed before the back-end moved to the next one: not a failure.
    const std::string failure = runners[1]->getErrorText(kErrorTextCode);
    if (estimate == nullptr) {
      pendingError.post("Failed to process image for face size\n" + failure + "\n",
                        !stoppedOnPurpose(exitCode) && !batchStopRequested());
      return -1.0f;
    }
    faceSizeDone = true;
    return estimateUsed ? estimate[0] : 0.0f;
  } catch (...) {
    exitCode = 1;
    return -1.0f;
  }
}

int32_t PhotoEngine::CalcNetDownscaleK(int32_t base) {
  int32_t level = portraitLevel(faceSizeEstimate);
  if (*scaleChoice != 0) level = *scaleChoice;
  const image_template<float>& photo = imageHandler.mainImage;
  return downscaleFactor(photo.width, photo.height, level, base, scaleFactorPercent);
}

//-----------------------------------------------------------------------------
// UpdateImage and its pieces
//-----------------------------------------------------------------------------

void PhotoEngine::UpdateImage(bool display, ProgressCallback callback, bool force) {
  if (!readyToUpdate(force)) return;
  if (!ensureNetworkOutput(callback)) return;
  composeLinearBlend(display);
  publishResult();
}

bool PhotoEngine::readyToUpdate(bool force) const {
  // Without force a running processing thread owns the working images.
  if (processingCount > 0 && !force) return false;
  return hasPhoto() && !output_image.empty() && !displayImage.empty();
}

bool PhotoEngine::ensureNetworkOutput(ProgressCallback callback) {
  if (netOutputValid) return true;
  try {
    const image_template<float>& photo = imageHandler.mainImage;
    const int32_t factor = CalcNetDownscaleK(netScaleBase);
    progressCallback = callback;
    AILayers* runner = runners.empty() ? nullptr : runners[0].get();
    netOutput = runner == nullptr ? nullptr
                                  : runner->predictByTilesFloat(photo.data, photo.width, photo.height, 3, kNetworkTile,
                                                                kTileStep, -factor, &PhotoEngine::pluginProgressCallback,
                                                                this);
    const int32_t channels = runner == nullptr ? 0 : runner->floatOutputChannels();
    if (exitCode == 0 && netOutput != nullptr && (channels == 3 || channels == 4)) {
      netOutputChannels = channels;
      clampToUnit(netOutput, photo.elementCount() / 3 * std::size_t(channels));
      return true;
    }
    std::string failure = runner == nullptr ? std::string() : runner->getErrorText(kErrorTextCode);
    if (netOutput != nullptr && exitCode == 0)
      failure += "The network's result has " + std::to_string(channels) + " channels; it needs 3.";
    netOutput = nullptr;
    pendingError.post("Failed to process image: " + failure,
                      !stoppedOnPurpose(exitCode) && !batchStopRequested());
    return false;
  } catch (...) {
    netOutput = nullptr;
    exitCode = 1;
    return false;
  }
}

void PhotoEngine::publishResult() {
  // After a brush stroke only the display pixels it reached go to the texture.
  if (composeOnly == nullptr || !updateResultTextureRegion(*composeOnly))
    LoadTextureFromBytesLocal(displayImage.data, resultTexture, displayWidth, displayHeight);
  netOutputValid = true;
}

//-----------------------------------------------------------------------------
// The processing thread
//-----------------------------------------------------------------------------

void PhotoEngine::StartNetProcessingInThread() {
  if (processingCount > 0) return;
  StopNetProcessing();
  progressShown = true;
  netOutputValid = false;
  ++processingCount;
  try {
    processingThread = std::thread(&PhotoEngine::runProcessingThread, this);
  } catch (const std::system_error& error) {
    --processingCount;
    progressShown = false;
    throw std::system_error(error.code(), "thread constructor failed");
  }
}

void PhotoEngine::runProcessingThread() {
  try {
    UpdateImage(true, nullptr, true);
  } catch (...) {
    // Nothing above this thread could catch it: report it like a failed run.
    exitCode = 1;
  }
  --processingCount;
  progressShown = false;
}

void PhotoEngine::StopNetProcessing() {
  if (processingThread.joinable() && processingThread.get_id() != std::this_thread::get_id())
    processingThread.join();
}

void PhotoEngine::ReUpdateImage(bool clear) {
  exitCode = 5;
  StopNetProcessing();
  LoadModel(ModelSystemOpenCL, true);
  exitCode = 0;
  if (!hasPhoto()) return;
  if (clear) netOutputValid = false;
  StartNetProcessingInThread();
}

bool PhotoEngine::pluginProgressCallback(void* context, float percent) {
  if (context == nullptr) return false;
  PhotoEngine& engine = *static_cast<PhotoEngine*>(context);
  engine.progress = percent / 100.0f;
  if (engine.progressCallback != nullptr) engine.progressCallback(context, percent);
  const int32_t code = engine.exitCode;
  // A batch run that was paused or cleared stops at this tile too.
  return (code != 0 && code != 6) || engine.batchStopRequested();
}

// PhotoEngine: the network's result mixed with the photo.
//
// The result is never shown or saved as it is: the linear blend mixes it
// into the photo by strength and mask (output_image), the display reduction
// makes the display copy from that, and the difference view shows what the
// network changes. Saving takes output_image as RGBA floats.
#include <mutex>
#include <new>

#include "engine/difference_view.h"
#include "engine/display_reduction.h"
#include "engine/linear_blend.h"
#include "engine/output_bitmap.h"
#include "engine/photo_engine.h"

image_template<float> PhotoEngine::networkResult() const {
  image_template<float> result;
  result.width = imageHandler.mainImage.width;
  result.height = imageHandler.mainImage.height;
  result.numChannels = netOutputChannels;
  result.data = netOutput;
  return result;
}

void PhotoEngine::composeLinearBlend(bool display) {
  const image_template<float>& photo = imageHandler.mainImage;
  // The brush paints on the main thread while this may run on the
  // processing thread: the mask is read whole under its lock.
  std::lock_guard<std::mutex> maskLock(maskMutex);
  if (composeOnly != nullptr && display) {
    composeLinearBlendRegion(*composeOnly);
    return;
  }
  // Blending from the photo straight into output_image gives the pixels of
  // a copy followed by an in-place blend, in one pass instead of two.
  ElementThreadLinearBlendRun(networkResult(), photo, output_image, mask.get(), *blendStrength);
  for (std::size_t i = output_image.elementCount(); i < output_image.capacity(); ++i)
    output_image.data[i] = photo.data[i];  // the spare pixel, as a whole-image copy has it
  if (!display) return;
  ResizeImageForDisplay34(output_image, displayImage);
  imageHandler.ApplyCmsTransform44(displayImage, displayImage);
}

void PhotoEngine::composeDifferenceView() {
  const image_template<float>& photo = imageHandler.mainImage;
  std::lock_guard<std::mutex> maskLock(maskMutex);
  if (composeOnly != nullptr) {
    composeDifferenceViewRegion(*composeOnly);
    return;
  }
  ElementThreadBrushBlendResizeRun(displayImage.data, displayWidth, displayHeight, photo.data, photo.width,
                                   photo.height, netOutput, netOutputChannels, mask.get(), *blendStrength);
}

//-----------------------------------------------------------------------------
// Outputs for saving
//-----------------------------------------------------------------------------

bool PhotoEngine::GetOutputImage(float*& destination, ProgressCallback callback, bool /*flag*/) {
  UpdateImage(false, callback, false);
  if (output_image.empty()) return false;
  // Without a finished blend output_image holds nothing worth saving (a run
  // that failed or is still going, on another thread).
  if (processingCount > 0 || !netOutputValid) return false;

  delete[] destination;
  destination = new (std::nothrow) float[std::size_t(output_image.width) * output_image.height * 4];
  if (destination == nullptr) return false;
  return *useMask ? GetOutputImageMasked(destination, false) : GetOutputImageNonMasked(destination, false);
}

bool PhotoEngine::GetOutputImageNonMasked(float* destination, bool redAsOne) {
  if (output_image.empty() || output_image.numChannels < 3 || destination == nullptr) return false;
  rgbaForSaving(output_image, destination, redAsOne);
  return true;
}

bool PhotoEngine::GetOutputImageMasked(float* destination, bool /*neutral*/) {
  return GetOutputImageNonMasked(destination, false);
}

// PhotoEngine: painting the mask, and the recomposite that follows every
// change.
//
// The brush runs on the main thread inside the frame. A stroke changes a
// small box of the mask, so its recomposite redraws only the display pixels
// that box reaches (and blends only the photo pixels those average): the
// same values a whole recomposite gives there, at a small part of the cost.
// The mask is written under maskMutex, which every blend holds while it
// reads the mask, so a blend on the processing thread sees each stroke whole
// or not at all.
#include <imgui.h>

#include <algorithm>
#include <cstring>

#include "engine/difference_view.h"
#include "engine/display_reduction.h"
#include "engine/linear_blend.h"
#include "engine/photo_engine.h"

namespace {

constexpr int32_t kAdding = 0, kRemoving = 1;
constexpr int32_t kSmallestBrush = 1, kLargestBrush = 100;

// A box larger than this share of the photo (a long, fast stroke) is
// blended by the whole-image blend's ten workers instead.
constexpr int64_t kLargestRegionShare = 8;

bool rightButtonDown() { return ImGui::GetCurrentContext() != nullptr && ImGui::IsMouseDown(ImGuiMouseButton_Right); }

// The photo pixels the display pixels of `columns` x `rows` average.
AreaSpan sourceSpanOf(AreaSpan destination, int32_t sourceSize, int32_t destinationSize) {
  return {areaSpan(destination.first, sourceSize, destinationSize).first,
          areaSpan(destination.end - 1, sourceSize, destinationSize).end};
}

}  // namespace

bool PhotoEngine::displayRegionOf(const PixelBox& changed, AreaSpan& columns, AreaSpan& rows) const {
  const image_template<float>& photo = imageHandler.mainImage;
  columns = destinationsCovering(changed.x0, changed.x1, photo.width, displayWidth);
  rows = destinationsCovering(changed.y0, changed.y1, photo.height, displayHeight);
  return columns.first < columns.end && rows.first < rows.end;
}

//-----------------------------------------------------------------------------
// The brush
//-----------------------------------------------------------------------------

void PhotoEngine::UpdateBrush(int32_t x, int32_t y, bool continuing) {
  const image_template<float>& photo = imageHandler.mainImage;
  if (!mask || photo.empty()) return;
  const int32_t mode = brushRemoves(brushMode, rightButtonDown()) ? kRemoving : kAdding;

  BrushPoint& last = brushLastPoints[mode];
  // A pointer at rest adds nothing more.
  if (float(x) == last.x && float(y) == last.y) return;

  // A stroke goes on only from a point of its own mode: a button pressed or
  // released mid-stroke starts the other mode with a dab, not with a line
  // from wherever that mode last painted (or from (-1, -1)).
  const bool joins = continuing && brushLastMode == mode;
  const float startX = joins ? last.x : float(x);
  const float startY = joins ? last.y : float(y);
  const float radius = float(std::clamp(brushSize, kSmallestBrush, kLargestBrush));
  PixelBox changed;
  {
    std::lock_guard<std::mutex> lock(maskMutex);
    changed = paintStroke(mask.get(), photo.width, photo.height, x, y, startX, startY, radius, mode == kAdding);
  }
  last = BrushPoint{float(x), float(y)};
  brushLastMode = mode;
  recomposite(&changed);
}

// A new photo starts without brush history: a point kept from the last
// photo would swallow a first click at the same pixel.
void PhotoEngine::PostLoadTexture() {
  brushLastPoints[kAdding] = brushLastPoints[kRemoving] = BrushPoint{};
  brushLastMode = -1;
}

//-----------------------------------------------------------------------------
// Whole-mask edits
//-----------------------------------------------------------------------------

bool PhotoEngine::setWholeMask(unsigned char value) {
  const image_template<float>& photo = imageHandler.mainImage;
  if (!mask || photo.empty()) return false;
  const std::size_t count = std::size_t(photo.width) * std::size_t(photo.height);
  unsigned char* bytes = mask.get();
  // Held keys repeat the edit every frame; only a real change recomposites.
  if (std::all_of(bytes, bytes + count, [value](unsigned char b) { return b == value; })) return false;
  std::lock_guard<std::mutex> lock(maskMutex);
  fillMask(bytes, photo.width, photo.height, value);
  return true;
}

void PhotoEngine::invertWholeMask() {
  const image_template<float>& photo = imageHandler.mainImage;
  if (!mask || photo.empty()) return;
  std::lock_guard<std::mutex> lock(maskMutex);
  invertMask(mask.get(), photo.width, photo.height);
}

//-----------------------------------------------------------------------------
// Recomposite
//-----------------------------------------------------------------------------

void PhotoEngine::recomposite(const PixelBox* changed) {
  // A running processing thread owns the working images; without force
  // UpdateImage would do nothing, so the change is shown once it ends.
  if (processingCount > 0) {
    recompositePending = true;
    return;
  }
  recompositePending = false;
  const image_template<float>& photo = imageHandler.mainImage;
  const int64_t boxPixels =
      changed == nullptr ? 0 : int64_t(changed->x1 - changed->x0 + 1) * int64_t(changed->y1 - changed->y0 + 1);
  // Only over a finished result: without one UpdateImage runs the network
  // and must blend everything.
  const bool onlyTheBox = changed != nullptr && !changed->empty() && netOutputValid &&
                          boxPixels * kLargestRegionShare <= int64_t(photo.width) * int64_t(photo.height);
  struct ClearOnExit {
    const PixelBox*& region;
    ~ClearOnExit() { region = nullptr; }
  } clear{composeOnly};
  composeOnly = onlyTheBox ? changed : nullptr;
  UpdateImage(true, nullptr, false);
}

void PhotoEngine::composeLinearBlendRegion(const PixelBox& changed) {
  const image_template<float>& photo = imageHandler.mainImage;
  // Each display pixel averages a box of output_image: every output pixel
  // those boxes hold is blended again, not only the changed ones, so the
  // display never mixes in output pixels of an older blend.
  AreaSpan columns, rows;
  if (!displayRegionOf(changed, columns, rows)) return;
  LinearBlendRegion(networkResult(), photo, output_image, mask.get(), *blendStrength,
                    sourceSpanOf(columns, photo.width, displayWidth), sourceSpanOf(rows, photo.height, displayHeight));
  ResizeImageForDisplay34Region(output_image, displayImage, columns, rows);
  // The display colour is applied when the texture is uploaded
  // (ApplyCmsTransform44 leaves displayImage as it is), so the redrawn
  // pixels need no further step.
}

void PhotoEngine::composeDifferenceViewRegion(const PixelBox& changed) {
  const image_template<float>& photo = imageHandler.mainImage;
  // A display pixel of the view reads the mask at its box's first pixel
  // only; redrawing every pixel whose box meets the change covers those.
  AreaSpan columns, rows;
  if (!displayRegionOf(changed, columns, rows)) return;
  DrawDifferenceViewRegion(displayImage.data, displayWidth, displayHeight, photo.data, photo.width, photo.height,
                           netOutput, netOutputChannels, mask.get(), *blendStrength, columns, rows);
}

bool PhotoEngine::updateResultTextureRegion(const PixelBox& changed) {
  const TextureHandle texture = resultTexture.load();
  AreaSpan columns, rows;
  if (texture == nullptr) return false;
  // Nothing on the display changed: the texture already shows it all.
  if (!displayRegionOf(changed, columns, rows)) return true;
  return windowHost->updateTextureRegion(texture, displayImage.data, displayWidth, displayHeight, columns.first,
                                         rows.first, columns.end - columns.first, rows.end - rows.first);
}

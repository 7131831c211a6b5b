// PhotoEngine: adopting a photo, its working arrays and display textures,
// and clearing it again.
#include <algorithm>
#include <cstring>
#include <new>

#include "engine/display_reduction.h"
#include "engine/photo_engine.h"

namespace {

// The display copy is limited to this many pixels on its longer side, so
// that very large photos stay cheap to draw.
constexpr int32_t kLargestDisplaySide = 3000;

constexpr const char* kNotEnoughMemory = "Not enough memory RAM!";
constexpr const char* kAllocationFailed = "Pelarin RAM allocation failed";

}  // namespace

//-----------------------------------------------------------------------------
// Loading
//-----------------------------------------------------------------------------

bool PhotoEngine::LoadMainTextureFromFile(const std::string& path) {
  if (!standalone) return false;
  if (!imagePath.empty() || hasPhoto()) ClearImageData();

  bool failed = false;
  std::string failure;
  const bool loaded = imageHandler.loadMainImage(path, failed, failure);
  if (failed) pendingError.post(failure);
  if (!loaded) return false;

  image_template<float>& photo = imageHandler.mainImage;
  if (!LoadTexture(photo.data, photo.width, photo.height, photo.numChannels)) return false;
  imagePath = path;
  return true;
}

bool PhotoEngine::LoadTexture(float* data, int32_t width, int32_t height, int32_t channels) {
  // Everything downstream works on interleaved RGB.
  if (data == nullptr || width <= 0 || height <= 0 || channels != 3) return false;
  netOutputValid = false;
  faceSizeDone = false;
  progressShown = true;

  // The photo becomes mainImage; pixels from elsewhere are copied so that the
  // image handler owns what it frees.
  image_template<float>& photo = imageHandler.mainImage;
  if (data != photo.data) {
    if (!photo.allocate(width, height, channels)) {
      pendingError.post(kNotEnoughMemory);
      progressShown = false;
      return false;
    }
    std::memcpy(photo.data, data, photo.elementCount() * sizeof(float));
    std::fill(photo.data + photo.elementCount(), photo.data + photo.capacity(), 0.0f);
  }
  photo.width = width;
  photo.height = height;
  photo.numChannels = channels;

  if (width > kLargestDisplaySide || height > kLargestDisplaySide) {
    displayScale = float(kLargestDisplaySide) / float(std::max(width, height));
    // At least one pixel: a panorama's short side must not vanish.
    displayWidth = std::max(1, int32_t(float(width) * displayScale));
    displayHeight = std::max(1, int32_t(float(height) * displayScale));
  } else {
    displayScale = 1.0f;
    displayWidth = width;
    displayHeight = height;
  }

  if (!AllocateArrays()) {
    if (pendingError.message().empty())
      pendingError.post(kAllocationFailed);
    else
      pendingError.raise();
    progressShown = false;
    ClearImageData();
    return false;
  }

  if (scaleFeature) {
    faceSizeEstimate = FaceSizePredict();
    netDownscaleK = CalcNetDownscaleK(netScaleBase);
  }
  ResizeImageForDisplay34(photo, displayImage);
  PostLoadTexture();
  return true;
}

bool PhotoEngine::AllocateArrays() {
  const image_template<float>& photo = imageHandler.mainImage;
  const bool allocated = output_image.allocate(photo.width, photo.height, 3) &&
                         displayImage.allocate(displayWidth, displayHeight, 4);
  if (!allocated) pendingError.post(kNotEnoughMemory);
  return allocated;
}

void PhotoEngine::PrepareImage() {
  if (!hasPhoto()) return;
  windowHost->releaseTextureLater(LoadTextureFromBytes(displayImage.data, resultTexture, displayWidth, displayHeight));
  windowHost->releaseTextureLater(
      LoadTextureFromBytes(displayImage.data, originalTexture, displayWidth, displayHeight));
  StopNetProcessing();
  StartNetProcessingInThread();
}

void PhotoEngine::LoadImageFromFile(const std::string& path) {
  ClearImageData();
  LoadMainTextureFromFile(path);
  PrepareImage();
}

//-----------------------------------------------------------------------------
// Clearing
//-----------------------------------------------------------------------------

void PhotoEngine::ClearImageData() {
  try {
    // The arrays below are the processing thread's input and output.
    StopNetProcessing();
    windowHost->releaseTextureLater(resultTexture.exchange(nullptr));
    windowHost->releaseTextureLater(originalTexture.exchange(nullptr));
    for (std::unique_ptr<AILayers>& runner : runners) runner->deallocateImage();
    netOutput = nullptr;
    netOutputValid = false;
    faceSizeDone = false;
    imageHandler.ClearImageData();
    releaseWorkingImages();
    imagePath.clear();
    PostClearImage();
  } catch (...) {
    // Clearing runs on every way out of a photo; it must not throw.
  }
}

void PhotoEngine::releaseWorkingImages() {
  displayImage.release();
  output_image.release();
  mask.reset();
}

//-----------------------------------------------------------------------------
// Textures
//-----------------------------------------------------------------------------

TextureHandle PhotoEngine::LoadTextureFromBytes(const float* rgbaPixels, std::atomic<TextureHandle>& slot,
                                                int32_t width, int32_t height) {
  if (rgbaPixels == nullptr || width <= 0 || height <= 0) return nullptr;
  TextureHandle texture = windowHost->createTexture(rgbaPixels, width, height);
  // No texture made (no window yet): the slot keeps its texture and nothing
  // is handed back for release.
  if (texture == nullptr) return nullptr;
  return slot.exchange(texture);
}

void PhotoEngine::LoadTextureFromBytesLocal(const float* rgbaPixels, std::atomic<TextureHandle>& slot,
                                            int32_t width, int32_t height) {
  windowHost->releaseTextureLater(LoadTextureFromBytes(rgbaPixels, slot, width, height));
}

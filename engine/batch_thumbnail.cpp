// PhotoEngine: the thumbnail of one batch entry, made on the loader thread.
//
// The photo is decoded, scaled to at most 250 pixels high while still in its
// own pixel format (cheap), converted to float RGBA and handed to the window
// as a texture; the window uploads it on the main thread. Thumbnails are
// shown as their numbers come, without colour management.
#include <FreeImage.h>

#include <algorithm>
#include <chrono>
#include <cstring>
#include <memory>
#include <new>
#include <stdexcept>
#include <thread>

#include "engine/image_libraries.h"
#include "engine/photo_decoding.h"
#include "engine/photo_engine.h"
#include "engine/photo_size_check.h"

namespace {

constexpr int32_t kThumbnailHeight = 250;
// JPEG decoded accurately and turned upright by its EXIF orientation, as the
// editor loads it; every other format as stored, as the editor loads it.
constexpr int kJpegLoadOptions = JPEG_ACCURATE | JPEG_EXIFROTATE;
// The decoded photo in its own pixel type, up to float RGBA, before scaling.
constexpr uint64_t kDecodeBytesPerPixel = 4 * sizeof(float);
// A window hands out texture names from a reserve it refills every frame;
// a loader that used it up waits a few frames for more.
constexpr int kTextureAttempts = 10;
constexpr std::chrono::milliseconds kTextureRetryDelay(20);

struct BitmapOwner {
  FIBITMAP* bitmap = nullptr;
  ~BitmapOwner() {
    if (bitmap != nullptr) FreeImage_Unload(bitmap);
  }
};

}  // namespace

void batchThumbnailSize(int32_t width, int32_t height, int32_t& thumbWidth, int32_t& thumbHeight) {
  const float scale = float(kThumbnailHeight) / float(height);
  if (scale < 1.0f) {
    // The height is the limit itself: the float product may fall just short.
    thumbWidth = std::max(1, int32_t(float(width) * scale));
    thumbHeight = kThumbnailHeight;
  } else {
    thumbWidth = width;
    thumbHeight = height;
  }
}

bool PhotoEngine::LoadBatchTextureFromFile(BatchImage* entry) {
  if (entry == nullptr) return false;
  initialiseImageLibraries();
  const auto format = FREE_IMAGE_FORMAT(photoFileFormat(entry->path));
  if (format == FIF_UNKNOWN) return false;
  // The header's claim is checked before the decoder allocates it.
  switch (decodedSizeFromHeader(format, entry->path, kDecodeBytesPerPixel)) {
    case DecodedSize::Fits: break;
    case DecodedSize::Unreadable: return false;
    case DecodedSize::TooLarge: pendingError.post("Not enough memory RAM!"); return false;
  }

  BitmapOwner loaded{loadPhotoBitmap(format, entry->path, format == FIF_JPEG ? kJpegLoadOptions : 0)};
  if (loaded.bitmap == nullptr || FreeImage_GetWidth(loaded.bitmap) == 0 || FreeImage_GetHeight(loaded.bitmap) == 0)
    return false;

  int32_t width = 0, height = 0;
  batchThumbnailSize(int32_t(FreeImage_GetWidth(loaded.bitmap)), int32_t(FreeImage_GetHeight(loaded.bitmap)), width,
                     height);
  BitmapOwner resized;
  if (width != int32_t(FreeImage_GetWidth(loaded.bitmap)) || height != int32_t(FreeImage_GetHeight(loaded.bitmap))) {
    resized.bitmap = FreeImage_Rescale(loaded.bitmap, width, height, FILTER_CATMULLROM);
    if (resized.bitmap == nullptr) return false;
  }
  BitmapOwner converted{FreeImage_ConvertToRGBAF(resized.bitmap != nullptr ? resized.bitmap : loaded.bitmap)};
  FreeImage_Unload(loaded.bitmap);
  loaded.bitmap = nullptr;

  if (converted.bitmap == nullptr || !FreeImage_HasPixels(converted.bitmap) ||
      FreeImage_GetWidth(converted.bitmap) == 0 || FreeImage_GetHeight(converted.bitmap) == 0) {
    pendingError.post("Failed to load image");
    return false;
  }
  width = int32_t(FreeImage_GetWidth(converted.bitmap));
  height = int32_t(FreeImage_GetHeight(converted.bitmap));

  const std::size_t rowFloats = std::size_t(width) * 4;
  std::unique_ptr<float[]> pixels(new (std::nothrow) float[rowFloats * std::size_t(height) + 4]);
  if (!pixels) {
    pendingError.post("Not enough memory RAM!");
    return false;
  }
  std::memset(pixels.get(), 0, (rowFloats * std::size_t(height) + 4) * sizeof(float));
  // FreeImage keeps the bottom row first.
  for (int32_t row = 0; row < height; ++row)
    std::memcpy(pixels.get() + std::size_t(row) * rowFloats, FreeImage_GetScanLine(converted.bitmap, height - 1 - row),
                rowFloats * sizeof(float));

  // Without a window there is no texture to make; the size tells that the
  // thumbnail is done.
  TextureHandle texture = windowHost->createTexture(pixels.get(), width, height);
  const bool windowShown = windowHost->drawsNotifications();
  for (int attempt = 1; texture == nullptr && windowShown && attempt < kTextureAttempts && !stopLoader; ++attempt) {
    std::this_thread::sleep_for(kTextureRetryDelay);
    texture = windowHost->createTexture(pixels.get(), width, height);
  }
  if (texture == nullptr && windowShown) throw std::runtime_error("no texture for the thumbnail yet");

  entry->thumbnail = texture;
  entry->thumbWidth = width;
  entry->thumbHeight = height;
  return true;
}

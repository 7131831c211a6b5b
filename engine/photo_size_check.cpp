/*
 * Decides from the file alone whether a photo can be decoded. The format comes from the content,
 * then the name, and is kept only for the five formats accepted here. The header is then loaded
 * without pixels, and its width and height are weighed against available memory.
 */
#include "engine/photo_size_check.h"

#include <FreeImage.h>

#include <limits>

#include "engine/available_memory.h"
#include "engine/photo_decoding.h"

namespace {

// The formats the editor also writes. FreeImage's other decoders are not
// made for damaged files: a PSD cut short, for one, crashes its reader.
bool isPhotoFormat(FREE_IMAGE_FORMAT format) {
  switch (format) {
    case FIF_JPEG:
    case FIF_PNG:
    case FIF_TIFF:
    case FIF_BMP:
    case FIF_WEBP: return true;
    default: return false;
  }
}

}  // namespace

int photoFileFormat(const std::string& path) {
  FREE_IMAGE_FORMAT format = FreeImage_GetFileType(path.c_str());
  // Content wins; the file name is consulted only when no signature matches.
  if (format == FIF_UNKNOWN) format = FreeImage_GetFIFFromFilename(path.c_str());
  if (!isPhotoFormat(format) || !FreeImage_FIFSupportsReading(format)) return FIF_UNKNOWN;
  return format;
}

DecodedSize decodedSizeFromHeader(int format, const std::string& path, uint64_t bytesPerPixel) {
  const auto libraryFormat = FREE_IMAGE_FORMAT(format);
  // A format that cannot load a header alone gives no size before decoding, so it counts as
  // Unreadable rather than TooLarge.
  if (libraryFormat == FIF_UNKNOWN || !FreeImage_FIFSupportsNoPixels(libraryFormat)) return DecodedSize::Unreadable;
  FIBITMAP* header = loadPhotoBitmap(format, path, FIF_LOAD_NOPIXELS);
  if (header == nullptr) return DecodedSize::Unreadable;
  const bool fits = decodedSizeFits(FreeImage_GetWidth(header), FreeImage_GetHeight(header), bytesPerPixel);
  FreeImage_Unload(header);
  return fits ? DecodedSize::Fits : DecodedSize::TooLarge;
}

bool decodedSizeFits(uint64_t width, uint64_t height, uint64_t bytesPerPixel) {
  const uint64_t int32Max = uint64_t(std::numeric_limits<int32_t>::max());
  if (width > int32Max || height > int32Max) return false;  // image_template's sides are 32-bit
  const uint64_t pixels = width * height;                     // < 2^62
  // This rejects a product that would wrap past 2^64 before the multiplication below; a
  // bytesPerPixel of 0 skips the test and then always fits.
  if (bytesPerPixel != 0 && pixels > std::numeric_limits<uint64_t>::max() / bytesPerPixel) return false;
  return pixels * bytesPerPixel <= availableMemoryBytes();
}

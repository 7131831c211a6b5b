/*
 * Loads a mask image with FreeImage, reduces it to 8-bit grey and copies it, top row first, into
 * the caller's width x height byte buffer. greyCopy picks the conversion by pixel type.
 * readMaskFile frees each intermediate bitmap once the next one exists. It writes to the buffer
 * only when the sizes match.
 */
#include "tools/mask_file.h"

#include <FreeImage.h>

#include <cstring>

namespace {

// An 8-bit grey copy of `bitmap`, or null for pixel types with no grey
// reading (complex numbers, float).
FIBITMAP* greyCopy(FIBITMAP* bitmap) {
  switch (FreeImage_GetImageType(bitmap)) {
    case FIT_BITMAP: return FreeImage_ConvertToGreyscale(bitmap);
    case FIT_UINT16: return FreeImage_ConvertTo8Bits(bitmap);
    case FIT_RGB16:
    case FIT_RGBA16: {
      FIBITMAP* rgb = FreeImage_ConvertTo24Bits(bitmap);
      if (rgb == nullptr) return nullptr;
      FIBITMAP* grey = FreeImage_ConvertToGreyscale(rgb);
      FreeImage_Unload(rgb);
      return grey;
    }
    default: return nullptr;
  }
}

}  // namespace

bool readMaskFile(const std::string& path, int32_t width, int32_t height, unsigned char* mask, std::string& failure) {
  FREE_IMAGE_FORMAT format = FreeImage_GetFileType(path.c_str());
  // The file's signature decides first; the extension is used only when the content is not
  // recognised.
  if (format == FIF_UNKNOWN) format = FreeImage_GetFIFFromFilename(path.c_str());
  if (format == FIF_UNKNOWN || !FreeImage_FIFSupportsReading(format)) {
    failure = "the mask " + path + " is not an image file this program reads";
    return false;
  }
  FIBITMAP* loaded = FreeImage_Load(format, path.c_str(), format == FIF_JPEG ? JPEG_EXIFROTATE : 0);
  if (loaded == nullptr) {
    failure = "the mask " + path + " cannot be read";
    return false;
  }
  FIBITMAP* grey = greyCopy(loaded);
  FreeImage_Unload(loaded);
  if (grey == nullptr) {
    failure = "the mask " + path + " is not a grey image";
    return false;
  }

  const unsigned maskWidth = FreeImage_GetWidth(grey), maskHeight = FreeImage_GetHeight(grey);
  // Widening both sides to int64 compares unsigned sizes with signed ones exactly. On a mismatch
  // the buffer is left untouched.
  const bool fits = int64_t(maskWidth) == width && int64_t(maskHeight) == height;
  if (fits) {
    for (int32_t row = 0; row < height; ++row)  // FreeImage keeps the bottom row first
      std::memcpy(mask + size_t(row) * width, FreeImage_GetScanLine(grey, height - 1 - row), size_t(width));
  } else {
    failure = "the mask " + path + " is " + std::to_string(maskWidth) + "x" + std::to_string(maskHeight) +
              ", the photo " + std::to_string(width) + "x" + std::to_string(height);
  }
  FreeImage_Unload(grey);
  return fits;
}

#include "engine/image_handler.h"

#include <FreeImage.h>
#include <lcms2.h>

#include <algorithm>
#include <cstring>
#include <filesystem>
#include <limits>
#include <new>
#include <vector>

#include "engine/atomic_file_replace.h"
#include "engine/exif_metadata.h"
#include "engine/float_rgb_rows.h"
#include "engine/icc_profile_reader.h"
#include "engine/image_libraries.h"
#include "engine/output_bitmap.h"
#include "engine/photo_decoding.h"
#include "engine/photo_size_check.h"
#include "engine/png_metadata_chunks.h"

namespace fs = std::filesystem;

namespace {

constexpr const char* kNotEnoughMemory = "Not enough memory RAM!";
constexpr const char* kProfileCopyFailed = "Retouching error: load CMS Profile.";

// JPEG is decoded accurately and turned upright by its EXIF orientation;
// every other format keeps its stored orientation.
constexpr int kJpegLoadOptions = JPEG_ACCURATE | JPEG_EXIFROTATE;  // 10

// Loading holds mainImage (12 bytes a pixel) and about as much again: the
// decoded bitmap, and for unusual pixel types FreeImage's float copy of it.
constexpr uint64_t kWorkingBytesPerPixel = 2 * 3 * sizeof(float);

//-----------------------------------------------------------------------------
// Loading helpers
//-----------------------------------------------------------------------------

// FreeImage turns CMYK into RGB while loading; a CMYK profile kept with those
// pixels would make every colour-managed viewer misread the saved file. A
// profile Little CMS cannot open says nothing either way and is kept.
bool profileIsForOtherChannelCounts(const unsigned char* bytes, uint32_t length) {
  if (bytes == nullptr || length == 0) return false;
  cmsHPROFILE profile = cmsOpenProfileFromMem(bytes, length);
  if (profile == nullptr) return false;
  const cmsUInt32Number channels = cmsChannelsOf(cmsGetColorSpace(profile));
  cmsCloseProfile(profile);
  return channels != 1 && channels != 3;
}

//-----------------------------------------------------------------------------
// Saving helpers
//-----------------------------------------------------------------------------

// Rotates by `degrees` (FreeImage: positive is counter-clockwise), replacing
// the bitmap; false when the rotated copy cannot be allocated.
bool rotate(FIBITMAP*& bitmap, double degrees) {
  FIBITMAP* rotated = FreeImage_Rotate(bitmap, degrees);
  if (rotated == nullptr) return false;
  FreeImage_Unload(bitmap);
  bitmap = rotated;
  return true;
}

// Reverses what FreeImage's loader does for EXIF orientation `value`.
bool applyInverseOfLoadRotation(FIBITMAP*& bitmap, WORD value) {
  switch (value) {
    case 2: return FreeImage_FlipHorizontal(bitmap);
    case 3: return rotate(bitmap, 180);
    case 4: return FreeImage_FlipVertical(bitmap);
    case 5: return rotate(bitmap, 90) && FreeImage_FlipVertical(bitmap);
    case 6: return rotate(bitmap, 90);
    case 7: return rotate(bitmap, -90) && FreeImage_FlipVertical(bitmap);
    case 8: return rotate(bitmap, -90);
    default: return true;
  }
}

bool isTheSameFile(const std::string& a, const std::string& b) {
  if (a.empty() || b.empty()) return false;
  std::error_code error;
  if (fs::equivalent(a, b, error)) return true;  // links, "./" spellings, ...
  const fs::path canonicalA = fs::weakly_canonical(a, error);
  if (error) return false;
  const fs::path canonicalB = fs::weakly_canonical(b, error);
  return !error && canonicalA == canonicalB;
}

// Why `bitmap` must not be written to `destination`; empty when it may.
std::string refusalToWrite(FIBITMAP* bitmap, const std::string& destination, const std::string& sourcePath,
                           int format) {
  if (bitmap == nullptr) return "Image not saved - the image could not be prepared for saving.";
  if (isTheSameFile(destination, sourcePath)) {
    return "Image not saved - it would overwrite the original photo " + destination +
           ". Please choose another file name.";
  }
  if (format == FIF_UNKNOWN || !FreeImage_FIFSupportsWriting(FREE_IMAGE_FORMAT(format))) {
    return "Image not saved - unknown image file type: " + destination;
  }
  return "";
}

// FreeImage carries EXIF itself only from a JPEG source into a JPEG file
// (the raw segment its loader keeps). Its WebP writer stores that segment
// with the JPEG marker's "Exif" prefix, which WebP does not have, so WebP
// takes the block from exiv2 like TIFF.
bool freeImageWritesExif(FREE_IMAGE_FORMAT format, FIBITMAP* bitmap) {
  return format == FIF_JPEG && FreeImage_GetMetadataCount(FIMD_EXIF_RAW, bitmap) > 0;
}

// Where exiv2 adds the EXIF block to the written file; PNG takes it as a chunk.
bool exiv2WritesExif(FREE_IMAGE_FORMAT format, FIBITMAP* bitmap) {
  return (format == FIF_TIFF || format == FIF_JPEG || format == FIF_WEBP) && !freeImageWritesExif(format, bitmap);
}

// FreeImage writes the pixels (and text and XMP) into memory; the profile and
// the EXIF block go in as chunks of their own (png_metadata_chunks.h).
bool savePng(FIBITMAP* bitmap, int flags, const std::vector<unsigned char>& exif, const std::string& path) {
  std::vector<unsigned char> profile;
  const FIICCPROFILE* icc = FreeImage_GetICCProfile(bitmap);
  if (icc != nullptr && icc->data != nullptr && icc->size > 0) {
    const auto* bytes = static_cast<const unsigned char*>(icc->data);
    profile.assign(bytes, bytes + icc->size);
    FreeImage_DestroyICCProfile(bitmap);
  }
  const std::vector<unsigned char> chunks = pngMetadataChunks(profile.data(), uint32_t(profile.size()), exif);

  FIMEMORY* memory = FreeImage_OpenMemory();
  if (memory == nullptr) return false;
  BYTE* png = nullptr;
  DWORD size = 0;
  const bool written = FreeImage_SaveToMemory(FIF_PNG, bitmap, memory, flags) &&
                       FreeImage_AcquireMemory(memory, &png, &size) && writePngWithChunks(path, png, size, chunks);
  FreeImage_CloseMemory(memory);
  return written;
}

bool writeBitmap(FIBITMAP* bitmap, FREE_IMAGE_FORMAT format, int flags, const std::vector<unsigned char>& exif,
                 const std::string& destination, std::string& messageText) {
  std::string metadataFailure;
  auto save = [&](const std::string& temporaryPath) {
    try {
      if (format == FIF_PNG) return savePng(bitmap, flags, exif, temporaryPath);
      if (format == FIF_WEBP) FreeImage_SetMetadata(FIMD_EXIF_RAW, bitmap, nullptr, nullptr);  // see above
      if (!FreeImage_Save(format, bitmap, temporaryPath.c_str(), flags)) return false;
      if (exif.empty() || !exiv2WritesExif(format, bitmap)) return true;
      return writeExifBlock(temporaryPath, exif, metadataFailure);
    } catch (const std::bad_alloc&) {
      metadataFailure = "not enough memory";
      return false;
    }
  };
  std::string failure;
  if (!replaceFileAtomically(destination, save, failure)) {
    messageText = "Image not saved - " + (metadataFailure.empty() ? failure : "writing the photo's metadata into " +
                                                                                 destination + " failed: " +
                                                                                 metadataFailure);
    return false;
  }
  messageText = "Image saved: " + destination;
  return true;
}

}  // namespace

//-----------------------------------------------------------------------------
// Lifetime
//-----------------------------------------------------------------------------

ImageHandler::ImageHandler() { initialiseImageLibraries(); }

ImageHandler::~ImageHandler() {
  ClearImageData();
  releaseBitmap(outputBitmap);
  if (cmsProfile != nullptr) cmsCloseProfile(cmsProfile);
}

void ImageHandler::releaseBitmap(FIBITMAP*& bitmap) {
  if (bitmap != nullptr) FreeImage_Unload(bitmap);
  bitmap = nullptr;
}

void ImageHandler::ClearImageData() {
  if (iccProfile != nullptr) iccChanged = true;  // the display falls back to sRGB
  delete[] iccProfile;
  iccProfile = nullptr;
  iccLength = 0;
  releaseBitmap(sourceBitmap);
  delete[] outputPixels;
  outputPixels = nullptr;
  mainImage.release();
  sourcePath.clear();
  sourceFormat = -1;
  sourceExif.clear();
}

//-----------------------------------------------------------------------------
// Loading
//-----------------------------------------------------------------------------

bool ImageHandler::loadMainImage(const std::string& path, bool& errorFlag, std::string& errorText) {
  ClearImageData();  // at most one photo; a failure below leaves nothing behind
  // Content first, so a misnamed file still loads; the name only as a fallback.
  const auto format = FREE_IMAGE_FORMAT(photoFileFormat(path));
  if (format == FIF_UNKNOWN) return false;

  // The header's claim is checked before the decoder allocates it.
  switch (decodedSizeFromHeader(format, path, kWorkingBytesPerPixel)) {
    case DecodedSize::Fits: break;
    case DecodedSize::Unreadable: return false;
    case DecodedSize::TooLarge:
      errorFlag = true;
      errorText = kNotEnoughMemory;
      return false;
  }
  FIBITMAP* loaded = loadPhotoBitmap(format, path, format == FIF_JPEG ? kJpegLoadOptions : 0);
  if (loaded == nullptr) return false;
  // The decoder may differ from its header (a turned JPEG, a damaged one).
  if (!decodedSizeFits(FreeImage_GetWidth(loaded), FreeImage_GetHeight(loaded), kWorkingBytesPerPixel)) {
    FreeImage_Unload(loaded);
    errorFlag = true;
    errorText = kNotEnoughMemory;
    return false;
  }

  // The profile: FreeImage's copy when it has one, else read from the file
  // (it loses it for rotated JPEGs and never reads it from PNG).
  std::vector<unsigned char> fileProfile;
  const unsigned char* profile = nullptr;
  uint32_t profileLength = 0;
  const FIICCPROFILE* embedded = FreeImage_GetICCProfile(loaded);
  if (embedded != nullptr && embedded->data != nullptr && embedded->size > 0 &&
      uint64_t(embedded->size) <= std::numeric_limits<uint32_t>::max()) {
    profile = static_cast<const unsigned char*>(embedded->data);
    profileLength = uint32_t(embedded->size);
  } else if (format == FIF_JPEG || format == FIF_PNG) {
    fileProfile = readEmbeddedICCProfile(path);
    profile = fileProfile.empty() ? nullptr : fileProfile.data();
    profileLength = uint32_t(fileProfile.size());
  }
  if (profileIsForOtherChannelCounts(profile, profileLength)) {
    profile = nullptr;
    profileLength = 0;
  }
  LoadICCProfile(profile, profileLength, errorFlag, errorText);
  // Kept even when Little CMS rejects it: it goes back into the saved file.
  if (profileLength != 0) {
    try {
      SaveICC(profile, profileLength);
    } catch (const std::bad_alloc&) {
      errorFlag = true;
      errorText = kProfileCopyFailed;
    }
  }

  // Integers scale to 0..1, palettes and grey expand, alpha goes.
  const unsigned width = FreeImage_GetWidth(loaded);
  const unsigned height = FreeImage_GetHeight(loaded);
  if (!FreeImage_HasPixels(loaded) || width == 0 || height == 0) {
    FreeImage_Unload(loaded);
    ClearImageData();
    return false;
  }
  if (!mainImage.allocate(int32_t(width), int32_t(height), 3)) {
    FreeImage_Unload(loaded);
    ClearImageData();
    errorFlag = true;
    errorText = kNotEnoughMemory;
    return false;
  }
  std::fill(mainImage.data + mainImage.elementCount(), mainImage.data + mainImage.capacity(), 0.0f);  // spare pixel
  const bool converted = copyAsFloatRgb(loaded, mainImage);

  // The metadata stays on a one-pixel float RGB bitmap: a full-size one
  // would only repeat mainImage (12 bytes a pixel).
  sourceBitmap = converted ? FreeImage_AllocateT(FIT_RGBF, 1, 1) : nullptr;
  if (sourceBitmap != nullptr) FreeImage_CloneMetadata(sourceBitmap, loaded);
  FreeImage_Unload(loaded);
  if (sourceBitmap == nullptr) {
    ClearImageData();
    return false;
  }
  sourcePath = path;
  sourceFormat = format;
  sourceExif = readExifBlock(path);
  return true;
}

//-----------------------------------------------------------------------------
// Profile bookkeeping
//-----------------------------------------------------------------------------

bool ImageHandler::LoadICCProfile(const unsigned char* bytes, uint32_t length, bool& errorFlag,
                                  std::string& errorText) {
  try {
    // Opened once as a test only; pixels are never transformed.
    cmsProfile = (bytes != nullptr && length != 0) ? cmsOpenProfileFromMem(bytes, length) : cmsCreate_sRGBProfile();
    if (cmsProfile == nullptr) {
      SaveICC(nullptr, 0);
      return false;
    }
    SaveICC(bytes, length);
    cmsCloseProfile(cmsProfile);
    cmsProfile = nullptr;
    return true;
  } catch (const std::bad_alloc&) {
    if (cmsProfile != nullptr) cmsCloseProfile(cmsProfile);
    cmsProfile = nullptr;
    errorFlag = true;
    errorText = kProfileCopyFailed;
    return false;
  }
}

void ImageHandler::SaveICC(const unsigned char* bytes, uint32_t length) {
  if (bytes == iccProfile) return;
  if (iccProfile != nullptr) {
    delete[] iccProfile;
    iccProfile = nullptr;
    iccLength = 0;
    iccChanged = true;
  }
  if (length == 0 || bytes == nullptr) return;
  auto* copy = new unsigned char[length];  // may throw: the profile stays absent
  std::memcpy(copy, bytes, length);
  iccProfile = copy;
  iccLength = length;
  iccChanged = true;
}

void ImageHandler::GetICC(unsigned char*& buffer, uint32_t& length) {
  delete[] buffer;
  buffer = nullptr;
  length = 0;
  if (iccLength != 0) {
    buffer = new (std::nothrow) unsigned char[iccLength];
    if (buffer == nullptr) return;  // iccChanged stays set: the display asks again
    std::memcpy(buffer, iccProfile, iccLength);
    length = iccLength;
  }
  iccChanged = false;
}

void ImageHandler::ApplyCmsTransform44(image_template<float>& /*source*/, image_template<float>& /*destination*/) {}

//-----------------------------------------------------------------------------
// Saving
//-----------------------------------------------------------------------------

bool ImageHandler::PrepareDataForSaving(const std::string& destinationPath, bool withAlpha) {
  if (outputPixels == nullptr) return false;
  saveFormat = FreeImage_GetFIFFromFilename(destinationPath.c_str());
  releaseBitmap(outputBitmap);  // an earlier save that was never written

  const unsigned width = unsigned(mainImage.width), height = unsigned(mainImage.height);
  switch (saveFormat) {
    case FIF_PNG: outputBitmap = eightBitOutputBitmap(outputPixels, width, height, 32, withAlpha); break;
    case FIF_TIFF: outputBitmap = sixteenBitOutputBitmap(outputPixels, width, height, withAlpha); break;
    default: outputBitmap = eightBitOutputBitmap(outputPixels, width, height, 24, false); break;
  }
  return outputBitmap != nullptr;
}

void ImageHandler::SaveImageICC() {
  delete[] outputPixels;
  outputPixels = nullptr;
  if (sourceBitmap != nullptr && outputBitmap != nullptr) {
    FreeImage_CloneMetadata(outputBitmap, sourceBitmap);
    undoLoadOrientation();
    // After the rotation: FreeImage's rotated copies carry no profile.
    if (outputBitmap != nullptr && iccLength != 0) {
      FreeImage_CreateICCProfile(outputBitmap, iccProfile, long(iccLength));
    }
  }
  switch (saveFormat) {
    case FIF_TIFF: saveFlags = TIFF_LZW; break;            // 0x4000
    case FIF_JPEG: saveFlags = JPEG_QUALITYSUPERB; break;  // 0x80
    default: saveFlags = 0; break;
  }
}

// The saved pixels go back to the source's stored orientation while the
// copied tag stays, so viewers turn the file upright as they did the source.
// Only a JPEG source was turned while loading, and only a file that keeps
// the tag may be turned back: anywhere else the pixels stay upright.
void ImageHandler::undoLoadOrientation() {
  if (sourceFormat != FIF_JPEG) return;
  // The tag the loader turned the photo by (photo_decoding.h).
  const int orientation = exifOrientation(sourceExif);
  if (orientation == 0 || !savedFileKeepsOrientation(orientation)) return;
  if (!applyInverseOfLoadRotation(outputBitmap, WORD(orientation))) releaseBitmap(outputBitmap);  // reported by the write
}

bool ImageHandler::savedFileKeepsOrientation(int value) const {
  switch (saveFormat) {
    case FIF_JPEG:
      if (FreeImage_GetMetadataCount(FIMD_EXIF_RAW, outputBitmap) > 0) return true;  // FreeImage copies the segment
      return exifOrientation(sourceExif) == value;
    case FIF_WEBP:
    case FIF_TIFF:
    case FIF_PNG: return exifOrientation(sourceExif) == value;
    default: return false;  // BMP and the rest hold no EXIF
  }
}

bool ImageHandler::writeOutputBitmap(const std::string& destinationPath, std::string& messageText) {
  FIBITMAP* bitmap = outputBitmap;  // consumed whatever happens
  outputBitmap = nullptr;
  messageText = refusalToWrite(bitmap, destinationPath, sourcePath, saveFormat);
  const bool written = messageText.empty() && writeBitmap(bitmap, FREE_IMAGE_FORMAT(saveFormat), saveFlags,
                                                         sourceExif, destinationPath, messageText);
  releaseBitmap(bitmap);
  return written;
}

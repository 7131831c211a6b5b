// ImageHandler: the photo on disk <-> the engine's float working image.
//
// Loads a photo file through FreeImage into a float RGB image, keeps the
// file's colour profile byte for byte (pixel values are never converted
// between colour spaces), and turns a finished RGBA float result back into a
// bitmap of the destination's format carrying the source's metadata, profile
// and stored orientation, written to disk atomically.
//
// FreeImage carries most of this; where Debian's FreeImage 3.18 falls short
// the gaps are filled from the file itself: the profile of a PNG or of a
// JPEG turned upright (icc_profile_reader.h), EXIF in TIFF, PNG and files
// made from other formats (exif_metadata.h), a PNG's profile and EXIF
// chunks (png_metadata_chunks.h).
//
// All operations run on the user-interface thread; nothing here locks.
#pragma once

#include <cstdint>
#include <string>
#include <vector>

#include "ailayers/utils_image.h"

struct FIBITMAP;  // FreeImage's bitmap; FreeImage.h stays out of this header

class ImageHandler {
 public:
  ImageHandler();
  ImageHandler(const ImageHandler&) = delete;
  ImageHandler& operator=(const ImageHandler&) = delete;
  virtual ~ImageHandler();

  //---------------------------------------------------------------------------
  // Loading and profile bookkeeping
  //---------------------------------------------------------------------------

  // Reads `path` into mainImage, sourceBitmap, the profile and sourceExif.
  // Unreadable or unknown files, and formats whose size cannot be read
  // before decoding (photo_size_check.h), give false with no message; a
  // photo too large for memory gives false with errorFlag set and "Not
  // enough memory RAM!", before anything is decoded. Any earlier photo is
  // dropped first, and a failure leaves the handler empty. A profile for other than one or three channels (CMYK)
  // does not describe the RGB photo loaded and is not kept.
  bool loadMainImage(const std::string& path, bool& errorFlag, std::string& errorText);

  // Opens the profile once with Little CMS as a test (null/0 tests the
  // built-in sRGB) and keeps a copy of the bytes when it opens.
  bool LoadICCProfile(const unsigned char* bytes, uint32_t length, bool& errorFlag, std::string& errorText);

  // Replaces the kept profile by a copy of `bytes` (length 0: none).
  void SaveICC(const unsigned char* bytes, uint32_t length);

  // Hands the display a copy of the profile: delete[]s *buffer (its previous
  // copy, or null), stores a new[] copy (null when there is no profile) and
  // its length, and clears iccChanged.
  void GetICC(unsigned char*& buffer, uint32_t& length);

  // Drops the photo, its bitmap, its profile and any pending save result.
  void ClearImageData();

  // Display colour step: the drawing surface does the colour management, so
  // the pixels are left exactly as they are.
  void ApplyCmsTransform44(image_template<float>& source, image_template<float>& destination);

  //---------------------------------------------------------------------------
  // Saving
  //---------------------------------------------------------------------------

  // Converts outputPixels (mainImage's size, RGBA floats, row 0 on top) into
  // outputBitmap for the format `destinationPath`'s extension names.
  bool PrepareDataForSaving(const std::string& destinationPath, bool withAlpha);

  // Frees outputPixels, gives outputBitmap the source's metadata, stored
  // orientation and profile, and picks saveFlags.
  void SaveImageICC();

  // Writes outputBitmap to `destinationPath` through a temporary file in the
  // same folder and a rename, so a failed write never damages an existing
  // file. Refuses to overwrite the loaded photo itself. EXIF the format's
  // FreeImage writer drops is added with sourceExif; a write that cannot
  // add it fails. Consumes outputBitmap either way; `messageText` says what
  // happened.
  bool writeOutputBitmap(const std::string& destinationPath, std::string& messageText);

  //---------------------------------------------------------------------------
  // State
  //---------------------------------------------------------------------------

  image_template<float> mainImage;      // W x H x 3, row 0 on top; owned
  FIBITMAP* sourceBitmap = nullptr;     // the file's metadata, on a 1 x 1 float RGB bitmap
  unsigned char* iccProfile = nullptr;  // new[] copy of the embedded profile
  uint32_t iccLength = 0;               // 0 exactly when iccProfile is null
  bool iccChanged = false;              // the display has not taken the kept profile yet
  void* cmsProfile = nullptr;           // Little CMS handle, open only during the test

  int32_t saveFormat = -1;              // FREE_IMAGE_FORMAT of the destination
  FIBITMAP* outputBitmap = nullptr;     // bitmap prepared for writing
  float* outputPixels = nullptr;        // new[] W x H x 4 result floats
  int32_t saveFlags = 0;                // FreeImage save options for saveFormat

  // Where the photo came from: its path (never overwritten by a save) and
  // its FREE_IMAGE_FORMAT (decides whether loading turned it upright).
  std::string sourcePath;
  int32_t sourceFormat = -1;
  // The source's EXIF block (exif_metadata.h); empty when it had none.
  std::vector<unsigned char> sourceExif;

 private:
  void releaseBitmap(FIBITMAP*& bitmap);
  void undoLoadOrientation();
  // Whether the file written for saveFormat will carry orientation tag
  // `value`, so that its pixels may go back to the source's stored order.
  bool savedFileKeepsOrientation(int value) const;
};

// Whether a photo can be decoded within the memory the machine has, judged
// before a single pixel is decoded.
//
// A file header can claim any size: a few hundred bytes may announce a
// photo of a million pixels square. The decoders allocate what the header
// says, so the claim is checked first, by reading the header alone.
//
// Photos are read in the formats the editor also writes: JPEG, PNG, TIFF,
// BMP and WebP. The image library's other decoders are not made for damaged
// files (a PSD cut short crashes its reader), and for some of them (GIF,
// JPEG 2000, SGI, ...) the size is known only once the decoder has
// allocated it.
#pragma once

#include <cstdint>
#include <string>

// The image library's format for a photo file: from its content first, then
// from its name. -1 (FIF_UNKNOWN) when unknown or not a photo format above.
int photoFileFormat(const std::string& path);

enum class DecodedSize {
  Fits,       // the claimed size fits in the available memory
  TooLarge,   // it would not
  Unreadable  // no size before decoding: the header is damaged or the format cannot tell
};

// Reads the header of `path` (a file of library format `format`) and judges
// width x height x `bytesPerPixel` against the available memory.
DecodedSize decodedSizeFromHeader(int format, const std::string& path, uint64_t bytesPerPixel);

// Whether width x height pixels of `bytesPerPixel` bytes fit in the available
// memory (and in the 32-bit sides of image_template).
bool decodedSizeFits(uint64_t width, uint64_t height, uint64_t bytesPerPixel);

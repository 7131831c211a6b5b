// A colour profile and EXIF data written into a PNG file as chunks.
//
// FreeImage's PNG writer (libpng) refuses a profile that does not describe
// RGB pixels, such as a grey photo's, and fails the whole file with it; it
// writes no EXIF at all. Saving therefore lets it write the pixels alone and
// adds an iCCP chunk (the profile byte for byte, compressed) and an eXIf
// chunk (the EXIF block) right after the header chunk, where readers look
// for them before the image data.
#pragma once

#include <cstddef>
#include <cstdint>
#include <string>
#include <vector>

// The iCCP chunk for `profile` (none when the length is 0) followed by the
// eXIf chunk for `exif` (none when empty). Throws std::bad_alloc when memory
// runs out.
std::vector<unsigned char> pngMetadataChunks(const unsigned char* profile, uint32_t profileLength,
                                             const std::vector<unsigned char>& exif);

// Writes the PNG file `png` (signature, header chunk, the rest) to `path`
// with `chunks` inserted after the header chunk. False when `png` does not
// start like a PNG file or the file cannot be written.
bool writePngWithChunks(const std::string& path, const unsigned char* png, std::size_t size,
                        const std::vector<unsigned char>& chunks);

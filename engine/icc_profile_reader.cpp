#include "engine/icc_profile_reader.h"

#include <FreeImage.h>
#include <lodepng.h>

#include <array>
#include <cstdint>
#include <cstring>
#include <fstream>

#include "engine/photo_decoding.h"

namespace {

//-----------------------------------------------------------------------------
// JPEG
//-----------------------------------------------------------------------------

// A header-only load reads every marker, the profile's APP2 segments included,
// without decoding (or rotating) the pixels: FreeImage joins the segments.
std::vector<unsigned char> readJpegProfile(const std::string& path) {
  std::vector<unsigned char> profile;
  FIBITMAP* header = loadPhotoBitmap(FIF_JPEG, path, FIF_LOAD_NOPIXELS);
  if (header == nullptr) return profile;
  const FIICCPROFILE* icc = FreeImage_GetICCProfile(header);
  if (icc != nullptr && icc->data != nullptr && icc->size > 0) {
    const auto* bytes = static_cast<const unsigned char*>(icc->data);
    profile.assign(bytes, bytes + icc->size);
  }
  FreeImage_Unload(header);
  return profile;
}

//-----------------------------------------------------------------------------
// PNG
//-----------------------------------------------------------------------------

constexpr std::size_t kSignatureAndHeaderSize = 8 + 12 + 13;  // signature, IHDR chunk
constexpr uint32_t kLargestProfileChunk = 64u << 20;         // far beyond any real profile

uint32_t bigEndian32(const unsigned char* bytes) {
  return (uint32_t(bytes[0]) << 24) | (uint32_t(bytes[1]) << 16) | (uint32_t(bytes[2]) << 8) | bytes[3];
}

// Walks the chunks up to the first image data (iCCP must come before it),
// reading only the chunk headers, so a large photo is not read twice. lodepng
// then checks and decompresses the iCCP chunk found.
std::vector<unsigned char> readPngProfile(const std::string& path) {
  std::vector<unsigned char> profile;
  std::ifstream file(path, std::ios::binary);
  std::vector<unsigned char> png(kSignatureAndHeaderSize);
  if (!file.read(reinterpret_cast<char*>(png.data()), std::streamsize(png.size()))) return profile;

  std::array<unsigned char, 8> chunkHeader{};
  while (file.read(reinterpret_cast<char*>(chunkHeader.data()), chunkHeader.size())) {
    const uint32_t length = bigEndian32(chunkHeader.data());
    const char* type = reinterpret_cast<const char*>(chunkHeader.data() + 4);
    if (std::memcmp(type, "IDAT", 4) == 0 || std::memcmp(type, "IEND", 4) == 0) break;
    if (std::memcmp(type, "iCCP", 4) != 0) {
      if (!file.seekg(std::streamoff(length) + 4, std::ios::cur)) break;  // data and CRC
      continue;
    }
    if (length > kLargestProfileChunk) break;

    // lodepng reads chunks from one buffer holding the signature and IHDR.
    const std::size_t chunkStart = png.size();
    png.resize(chunkStart + chunkHeader.size() + length + 4);  // header, data, CRC
    std::memcpy(png.data() + chunkStart, chunkHeader.data(), chunkHeader.size());
    char* chunkData = reinterpret_cast<char*>(png.data() + chunkStart + chunkHeader.size());
    if (!file.read(chunkData, std::streamsize(length) + 4)) break;

    LodePNGState state;
    lodepng_state_init(&state);
    unsigned width = 0, height = 0;
    if (lodepng_inspect(&width, &height, &state, png.data(), png.size()) == 0 &&
        lodepng_inspect_chunk(&state, chunkStart, png.data(), png.size()) == 0 &&
        state.info_png.iccp_defined && state.info_png.iccp_profile != nullptr) {
      const unsigned char* bytes = state.info_png.iccp_profile;
      profile.assign(bytes, bytes + state.info_png.iccp_profile_size);
    }
    lodepng_state_cleanup(&state);
    break;
  }
  return profile;
}

}  // namespace

std::vector<unsigned char> readEmbeddedICCProfile(const std::string& path) {
  switch (FreeImage_GetFileType(path.c_str())) {
    case FIF_JPEG: return readJpegProfile(path);
    case FIF_PNG: return readPngProfile(path);
    default: return {};
  }
}

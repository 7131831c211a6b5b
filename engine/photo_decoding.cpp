#include "engine/photo_decoding.h"

#include <FreeImage.h>

#include <algorithm>
#include <cstdint>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <vector>

#include "engine/exif_metadata.h"

namespace {

using Bytes = std::vector<unsigned char>;

// Empty for anything but a readable regular file (a folder, a device).
Bytes readFile(const std::string& path) {
  std::error_code error;
  if (!std::filesystem::is_regular_file(path, error)) return {};
  try {
    std::ifstream file(path, std::ios::binary);
    return Bytes((std::istreambuf_iterator<char>(file)), std::istreambuf_iterator<char>());
  } catch (const std::exception&) {
    return {};
  }
}

uint32_t bigEndian16(const unsigned char* p) { return (uint32_t(p[0]) << 8) | p[1]; }
uint32_t littleEndian32(const unsigned char* p) {
  return uint32_t(p[0]) | (uint32_t(p[1]) << 8) | (uint32_t(p[2]) << 16) | (uint32_t(p[3]) << 24);
}
void putLittleEndian32(unsigned char* p, uint32_t value) {
  for (int i = 0; i < 4; ++i) p[i] = static_cast<unsigned char>(value >> (8 * i));
}

//-----------------------------------------------------------------------------
// JPEG: the APP1 "Exif" segments are left out; everything from the first
// scan on, and anything that is not a well-formed segment, is kept as it is
// for libjpeg to judge.
//-----------------------------------------------------------------------------

constexpr unsigned char kApp1 = 0xE1;
constexpr unsigned char kStartOfScan = 0xDA;
constexpr unsigned char kEndOfImage = 0xD9;
const unsigned char kExifSignature[] = {'E', 'x', 'i', 'f', 0, 0};

bool hasNoLength(unsigned char marker) { return marker == 0x01 || (marker >= 0xD0 && marker <= 0xD8); }

Bytes jpegWithoutExif(const Bytes& jpeg) {
  Bytes kept(jpeg.begin(), jpeg.begin() + std::min<size_t>(2, jpeg.size()));  // SOI
  size_t pos = 2;
  while (pos + 4 <= jpeg.size() && jpeg[pos] == 0xFF) {
    const unsigned char marker = jpeg[pos + 1];
    if (marker == 0xFF) {  // fill byte
      ++pos;
      continue;
    }
    if (marker == kStartOfScan || marker == kEndOfImage) break;
    if (hasNoLength(marker)) {
      kept.insert(kept.end(), jpeg.begin() + pos, jpeg.begin() + pos + 2);
      pos += 2;
      continue;
    }
    const size_t end = pos + 2 + bigEndian16(&jpeg[pos + 2]);
    if (end > jpeg.size()) break;
    const bool exif = marker == kApp1 && end - pos >= 4 + sizeof kExifSignature &&
                      std::memcmp(&jpeg[pos + 4], kExifSignature, sizeof kExifSignature) == 0;
    if (!exif) kept.insert(kept.end(), jpeg.begin() + pos, jpeg.begin() + end);
    pos = end;
  }
  kept.insert(kept.end(), jpeg.begin() + std::min(pos, jpeg.size()), jpeg.end());
  return kept;
}

//-----------------------------------------------------------------------------
// WebP: the "EXIF" chunks are left out and the extended header's EXIF flag
// cleared. A chunk that runs past the file ends the walk; the rest is kept
// for libwebp, which refuses such a file.
//-----------------------------------------------------------------------------

constexpr size_t kRiffHeader = 12;  // "RIFF", size, "WEBP"
constexpr unsigned char kVp8xExifFlag = 0x08;

Bytes webpWithoutExif(const Bytes& webp) {
  if (webp.size() < kRiffHeader || std::memcmp(webp.data(), "RIFF", 4) != 0 ||
      std::memcmp(webp.data() + 8, "WEBP", 4) != 0)
    return webp;
  Bytes kept(webp.begin(), webp.begin() + kRiffHeader);
  size_t pos = kRiffHeader;
  while (pos + 8 <= webp.size()) {
    const uint64_t size = littleEndian32(&webp[pos + 4]);
    const uint64_t end = pos + 8 + size + (size & 1);
    if (end > webp.size()) break;
    if (std::memcmp(&webp[pos], "EXIF", 4) != 0) {
      const size_t start = kept.size();
      kept.insert(kept.end(), webp.begin() + pos, webp.begin() + size_t(end));
      if (std::memcmp(&webp[pos], "VP8X", 4) == 0 && size > 0) kept[start + 8] &= ~kVp8xExifFlag;
    }
    pos = size_t(end);
  }
  kept.insert(kept.end(), webp.begin() + std::min(pos, webp.size()), webp.end());
  putLittleEndian32(&kept[4], uint32_t(kept.size() - 8));
  return kept;
}

FIBITMAP* loadFromBytes(FREE_IMAGE_FORMAT format, Bytes& bytes, int flags) {
  if (bytes.empty()) return nullptr;
  FIMEMORY* memory = FreeImage_OpenMemory(bytes.data(), DWORD(bytes.size()));
  if (memory == nullptr) return nullptr;
  FIBITMAP* bitmap = FreeImage_LoadFromMemory(format, memory, flags);
  FreeImage_CloseMemory(memory);
  return bitmap;
}

// FreeImage_Rotate makes a new bitmap; the old one goes.
bool rotate(FIBITMAP*& bitmap, double degrees) {
  FIBITMAP* rotated = FreeImage_Rotate(bitmap, degrees);
  FreeImage_Unload(bitmap);
  bitmap = rotated;
  return bitmap != nullptr;
}

}  // namespace

FIBITMAP* loadPhotoBitmap(int format, const std::string& path, int flags) {
  const auto libraryFormat = FREE_IMAGE_FORMAT(format);
  if (libraryFormat != FIF_JPEG && libraryFormat != FIF_WEBP) return FreeImage_Load(libraryFormat, path.c_str(), flags);

  const Bytes file = readFile(path);
  Bytes withoutExif = libraryFormat == FIF_JPEG ? jpegWithoutExif(file) : webpWithoutExif(file);
  FIBITMAP* bitmap = loadFromBytes(libraryFormat, withoutExif, flags);
  if (bitmap != nullptr && libraryFormat == FIF_JPEG && (flags & JPEG_EXIFROTATE) != 0 && FreeImage_HasPixels(bitmap))
    turnUpright(bitmap, exifOrientation(readExifBlock(path)));  // null when it cannot
  return bitmap;
}

bool turnUpright(FIBITMAP*& bitmap, int orientation) {
  switch (orientation) {
    case 2: return FreeImage_FlipHorizontal(bitmap);
    case 3: return rotate(bitmap, 180);
    case 4: return FreeImage_FlipVertical(bitmap);
    case 5: return rotate(bitmap, 90) && FreeImage_FlipVertical(bitmap);
    case 6: return rotate(bitmap, -90);
    case 7: return rotate(bitmap, -90) && FreeImage_FlipVertical(bitmap);
    case 8: return rotate(bitmap, 90);
    default: return true;
  }
}

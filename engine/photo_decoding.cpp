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
// JPEG: the APP1 "Exif" segments are left out, wherever libjpeg would find
// them. Everything else is kept for libjpeg and FreeImage to judge.
//-----------------------------------------------------------------------------

constexpr unsigned char kApp1 = 0xE1;
constexpr unsigned char kStartOfScan = 0xDA;
constexpr unsigned char kEndOfImage = 0xD9;

// `data` holds the first `size` bytes of the segment after its length.
bool isExifSegment(unsigned char marker, const unsigned char* data, size_t size) {
  return marker == kApp1 && size >= 4 && std::memcmp(data, "Exif", 4) == 0;
}

bool isRestart(unsigned char marker) { return marker >= 0xD0 && marker <= 0xD7; }

// Markers libjpeg reads a length after: frames, tables, restart interval,
// line count, application segments, comments. FreeImage lets libjpeg go on
// after any other marker as if it were two bytes long (it ignores libjpeg's
// "unknown marker" error), and so does this walk.
bool hasLength(unsigned char marker) {
  return (marker >= 0xC0 && marker <= 0xCF) || (marker >= 0xDA && marker <= 0xDD) ||
         (marker >= 0xE0 && marker <= 0xEF) || marker == 0xFE;
}

// Walks the file as libjpeg reads it: markers, the bytes it skips between
// them, and the entropy-coded data after each scan header, whose stuffed
// 0xFF 0x00 and restart markers are data; a marker inside it ends it.
// EXIF segments are dropped wherever they stand, since libjpeg hands every
// segment it meets (between scans too) to FreeImage.
Bytes jpegForFreeImage(const Bytes& jpeg) {
  const size_t size = jpeg.size();
  if (size < 2) return jpeg;
  Bytes kept(jpeg.begin(), jpeg.begin() + 2);  // SOI
  size_t pos = 2;
  bool inScan = false;
  while (pos < size) {
    if (inScan) {
      size_t next = pos;
      while (next < size && jpeg[next] != 0xFF) ++next;
      size_t after = next;
      while (after < size && jpeg[after] == 0xFF) ++after;  // fill bytes
      if (after >= size) {
        kept.insert(kept.end(), jpeg.begin() + pos, jpeg.end());
        break;
      }
      if (jpeg[after] == 0x00 || isRestart(jpeg[after])) {  // still data
        kept.insert(kept.end(), jpeg.begin() + pos, jpeg.begin() + after + 1);
        pos = after + 1;
        continue;
      }
      kept.insert(kept.end(), jpeg.begin() + pos, jpeg.begin() + next);
      pos = after - 1;  // the marker's own 0xFF
      inScan = false;
      continue;
    }
    // Between segments libjpeg skips anything up to the next 0xFF and any
    // fill bytes after it; 0xFF 0x00 is no marker either.
    if (jpeg[pos] != 0xFF || pos + 1 >= size || jpeg[pos + 1] == 0xFF) {
      ++pos;
      continue;
    }
    const unsigned char marker = jpeg[pos + 1];
    if (marker == 0x00) {
      pos += 2;
      continue;
    }
    if (marker == kEndOfImage) {
      kept.insert(kept.end(), jpeg.begin() + pos, jpeg.begin() + pos + 2);
      break;  // libjpeg reads nothing after it
    }
    if (!hasLength(marker)) {
      kept.insert(kept.end(), jpeg.begin() + pos, jpeg.begin() + pos + 2);
      pos += 2;
      continue;
    }
    if (pos + 4 > size) break;
    const size_t length = bigEndian16(&jpeg[pos + 2]);
    const size_t end = pos + 2 + length;
    // A segment running past the end: libjpeg fails on it or pads it with
    // an end marker. Kept for it to judge, unless it is EXIF.
    if (length < 2 || end > size) {
      if (!isExifSegment(marker, &jpeg[pos + 4], size - pos - 4)) kept.insert(kept.end(), jpeg.begin() + pos, jpeg.end());
      break;
    }
    if (!isExifSegment(marker, &jpeg[pos + 4], length - 2))
      kept.insert(kept.end(), jpeg.begin() + pos, jpeg.begin() + end);
    pos = end;
    inScan = marker == kStartOfScan;
  }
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
  Bytes forFreeImage = libraryFormat == FIF_JPEG ? jpegForFreeImage(file) : webpWithoutExif(file);
  FIBITMAP* bitmap = loadFromBytes(libraryFormat, forFreeImage, flags);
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

/*
 * Builds iCCP and eXIf chunks with lodepng and splices them into an encoded PNG right after its
 * IHDR chunk. pngMetadataChunks compresses the profile into iCCP data and appends each chunk to
 * one malloc'd buffer held by LodepngBuffer. writePngWithChunks checks the signature and header
 * chunk, then writes the header, the chunks and the rest of the file in that order.
 */
#include "engine/png_metadata_chunks.h"

#include <lodepng.h>

#include <cstdlib>
#include <cstring>
#include <fstream>
#include <new>

namespace {

constexpr unsigned char kSignature[8] = {0x89, 'P', 'N', 'G', '\r', '\n', 0x1A, '\n'};
// 8 + 4 + 4 + 13 + 4 = 33, the offset of the first byte after IHDR, where the new chunks go.
constexpr std::size_t kHeaderChunkEnd = 8 + 4 + 4 + 13 + 4;  // signature, IHDR: length, type, data, CRC

// The name stored with the profile: 1 to 79 Latin-1 characters.
constexpr char kProfileName[] = "ICC profile";

// lodepng allocates with malloc; this hands its buffers back to free().
struct LodepngBuffer {
  unsigned char* data = nullptr;
  std::size_t size = 0;
  ~LodepngBuffer() { std::free(data); }
};

void appendChunk(LodepngBuffer& chunks, const char* type, const std::vector<unsigned char>& data) {
  // lodepng_chunk_create grows the buffer and appends a whole chunk with its length and CRC; any
  // nonzero code is reported as out of memory.
  if (lodepng_chunk_create(&chunks.data, &chunks.size, unsigned(data.size()), type, data.data()) != 0)
    throw std::bad_alloc();
}

// iCCP data: name, terminator, compression method 0 (zlib), zlib stream.
std::vector<unsigned char> profileChunkData(const unsigned char* profile, uint32_t length) {
  LodePNGCompressSettings settings;
  lodepng_compress_settings_init(&settings);
  LodepngBuffer compressed;
  if (lodepng_zlib_compress(&compressed.data, &compressed.size, profile, length, &settings) != 0)
    throw std::bad_alloc();
  // sizeof counts the NUL, so this copies the 11 name characters plus the terminator; the zero
  // pushed next is the compression method byte.
  std::vector<unsigned char> data(kProfileName, kProfileName + sizeof kProfileName);  // with the terminator
  data.push_back(0);
  data.insert(data.end(), compressed.data, compressed.data + compressed.size);
  return data;
}

}  // namespace

std::vector<unsigned char> pngMetadataChunks(const unsigned char* profile, uint32_t profileLength,
                                             const std::vector<unsigned char>& exif) {
  LodepngBuffer chunks;
  if (profile != nullptr && profileLength != 0) appendChunk(chunks, "iCCP", profileChunkData(profile, profileLength));
  if (!exif.empty()) appendChunk(chunks, "eXIf", exif);
  return std::vector<unsigned char>(chunks.data, chunks.data + chunks.size);
}

bool writePngWithChunks(const std::string& path, const unsigned char* png, std::size_t size,
                        const std::vector<unsigned char>& chunks) {
  // Requiring a length of 13 makes kHeaderChunkEnd the real end of IHDR.
  if (png == nullptr || size < kHeaderChunkEnd || std::memcmp(png, kSignature, sizeof kSignature) != 0 ||
      !lodepng_chunk_type_equals(png + 8, "IHDR") || lodepng_chunk_length(png + 8) != 13) {
    return false;
  }
  std::ofstream file(path, std::ios::binary | std::ios::trunc);
  file.write(reinterpret_cast<const char*>(png), std::streamsize(kHeaderChunkEnd));
  file.write(reinterpret_cast<const char*>(chunks.data()), std::streamsize(chunks.size()));
  file.write(reinterpret_cast<const char*>(png + kHeaderChunkEnd), std::streamsize(size - kHeaderChunkEnd));
  file.close();
  return !file.fail();
}

#include "engine/exif_metadata.h"

#include <exiv2/exiv2.hpp>

#include <algorithm>
#include <array>
#include <cstdint>
#include <exception>

#include "engine/image_libraries.h"

namespace {

// First-directory tags that belong to the source file's pixel storage, or
// to data the saving code carries separately. Copied into another file they
// would describe pixels that are not there.
constexpr std::array<uint16_t, 31> kSourceOnlyTags = {
    0x00fe, 0x00ff,                          // NewSubfileType, SubfileType
    0x0100, 0x0101, 0x0102, 0x0103, 0x0106,  // size, BitsPerSample, Compression, Photometric
    0x010a, 0x0111, 0x0115, 0x0116, 0x0117,  // FillOrder, strips, SamplesPerPixel
    0x011c, 0x0129, 0x013d, 0x0140,          // PlanarConfiguration, PageNumber, Predictor, ColorMap
    0x0142, 0x0143, 0x0144, 0x0145, 0x014a,  // tiles, SubIFDs
    0x0152, 0x0153,                          // ExtraSamples, SampleFormat
    0x0200, 0x0201, 0x0202,                  // old-style JPEG data
    0x02bc, 0x83bb, 0x8649, 0x8773,          // XMP, IPTC, Photoshop resources, ICC profile
    0x935c,                                  // Photoshop layer data
};

bool isSourceOnly(const Exiv2::Exifdatum& datum) {
  return datum.groupName() == "Image" &&
         std::find(kSourceOnlyTags.begin(), kSourceOnlyTags.end(), datum.tag()) != kSourceOnlyTags.end();
}

Exiv2::ExifData decoded(const std::vector<unsigned char>& block) {
  Exiv2::ExifData exif;
  if (!block.empty()) Exiv2::ExifParser::decode(exif, block.data(), uint32_t(block.size()));
  return exif;
}

}  // namespace

std::vector<unsigned char> readExifBlock(const std::string& path) {
  initialiseImageLibraries();
  try {
    Exiv2::Image::AutoPtr image = Exiv2::ImageFactory::open(path);
    image->readMetadata();
    Exiv2::ExifData exif = image->exifData();
    for (auto datum = exif.begin(); datum != exif.end();) datum = isSourceOnly(*datum) ? exif.erase(datum) : ++datum;
    if (exif.empty()) return {};
    Exiv2::Blob block;
    Exiv2::ExifParser::encode(block, image->byteOrder() == Exiv2::bigEndian ? Exiv2::bigEndian : Exiv2::littleEndian,
                              exif);
    return block;
  } catch (const std::exception&) {
    return {};  // unreadable metadata must not stop the photo from loading
  }
}

int exifOrientation(const std::vector<unsigned char>& block) {
  try {
    const Exiv2::ExifData exif = decoded(block);
    const auto tag = exif.findKey(Exiv2::ExifKey("Exif.Image.Orientation"));
    if (tag == exif.end() || tag->count() == 0) return 0;
    const long value = tag->toLong();
    return (value >= 1 && value <= 8) ? int(value) : 0;
  } catch (const std::exception&) {
    return 0;
  }
}

bool writeExifBlock(const std::string& path, const std::vector<unsigned char>& block, std::string& failureText) {
  initialiseImageLibraries();
  try {
    Exiv2::Image::AutoPtr image = Exiv2::ImageFactory::open(path);
    image->readMetadata();
    const bool tiff = image->imageType() == Exiv2::ImageType::tiff;
    Exiv2::ExifData& target = image->exifData();
    for (const Exiv2::Exifdatum& datum : decoded(block)) {
      if (tiff && datum.groupName() == "Thumbnail") continue;
      const auto existing = target.findKey(Exiv2::ExifKey(datum.key()));
      if (existing != target.end()) target.erase(existing);
      target.add(datum);
    }
    image->writeMetadata();
    return true;
  } catch (const std::exception& error) {
    failureText = error.what();
    return false;
  }
}

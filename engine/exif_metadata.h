// The source photo's EXIF data, carried into saved files through exiv2.
//
// FreeImage keeps a JPEG's EXIF segment and writes it back into JPEG and
// WebP files, but its TIFF writer drops EXIF (libtiff refuses the tags) and
// its PNG writer has no EXIF at all. The block read here fills those gaps.
#pragma once

#include <string>
#include <vector>

// The EXIF data of the photo file at `path` as one block laid out like a
// JPEG's EXIF segment (a TIFF header and its directories), without the tags
// that describe the source file's own storage (size, samples, strips,
// compression) or that travel another way (colour profile, XMP, IPTC).
// Empty when the file has none or exiv2 cannot read it.
std::vector<unsigned char> readExifBlock(const std::string& path);

// The orientation tag (1..8) in `block`; 0 when it has none.
int exifOrientation(const std::vector<unsigned char>& block);

// Writes `block` into the JPEG, TIFF or WebP file at `path`: its tags take
// the place of tags of the same name, everything else in the file (pixels,
// profile, XMP, a TIFF's own storage tags) stays. A TIFF gets no thumbnail,
// which would become a second page. False with the reason in `failureText`.
bool writeExifBlock(const std::string& path, const std::vector<unsigned char>& block, std::string& failureText);

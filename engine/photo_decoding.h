// FreeImage's decoders with the EXIF block kept away from FreeImage.
//
// FreeImage 3.18 reads the EXIF block of JPEG and WebP files with a parser
// of its own, which trusts the sizes the file states: a directory claiming
// more entries than its segment holds makes it read past its buffer and
// crash the program (found by fuzzing the loader). Those files reach
// FreeImage without their EXIF block; exiv2, which checks every size, reads
// it instead (exif_metadata.h), and the turn that a JPEG's EXIF orientation
// asks for is made here, as FreeImage's own loader would have made it.
#pragma once

#include <string>

struct FIBITMAP;

// FreeImage_Load of `path` in library format `format` with load `flags`;
// JPEG_EXIFROTATE takes the orientation from exiv2. Null when it fails.
FIBITMAP* loadPhotoBitmap(int format, const std::string& path, int flags);

// Turns `bitmap` upright for EXIF orientation 2..8 as FreeImage's JPEG loader
// does (other values change nothing). False when a turned copy cannot be
// made; the bitmap is then null.
bool turnUpright(FIBITMAP*& bitmap, int orientation);

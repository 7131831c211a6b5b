// Embedded ICC profiles that FreeImage 3.18 (Debian's build) does not hand
// out: it drops the profile of a JPEG it turns upright by the EXIF
// orientation, and returns none at all for PNG. This reads the profile bytes
// straight from the file so that a saved photo carries exactly the source's.
#pragma once

#include <string>
#include <vector>

// The profile embedded in a JPEG (its APP2 "ICC_PROFILE" segments, joined in
// sequence order) or a PNG (its iCCP chunk, decompressed), byte for byte.
// Empty when the file has none, cannot be read, or is of another format.
std::vector<unsigned char> readEmbeddedICCProfile(const std::string& path);

// The file a retouched photo is saved to when the user names none: " Save "
// in the editor, the batch run and evenia-cli all use this one rule.
#pragma once

#include <string>

// "<stem>_evenia<ext>" beside the photo (or in `folder` when it is not
// empty); when that exists, "<stem>_evenia_2<ext>", "_3" and so on: the
// first that does not exist, so a save never replaces an earlier file, let
// alone the photo. The photo's extension is kept when it names a format the
// saving code writes (JPEG, PNG, TIFF, BMP, WebP, ...); otherwise, and for a
// photo without one, the result is a ".tif", which keeps 16 bits per
// sample, the profile and the EXIF data. Empty only when every candidate
// up to "_99999" exists.
std::string derivedOutputName(const std::string& photoPath, const std::string& folder = "");

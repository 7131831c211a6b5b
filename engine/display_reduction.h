// The display copy: a photo-sized RGB image made into the RGBA texture
// source the window shows, at most 3000 pixels on its longer side.
#pragma once

#include "ailayers/utils_image.h"
#include "engine/area_reduction.h"

// Same-size copy: R, G, B from a 3-channel source, alpha 1. Needs a
// 3-channel source and a 4-channel destination of its size (else false).
bool ConvertImageFloatRGBtoRGBA(const image_template<float>& source, image_template<float>& destination);

// Fills the 4-channel destination from the 3-channel source: a copy when the
// sizes match, otherwise the area reduction (area_reduction.h). A value
// that is not finite would poison the texture, so NaN is shown as 0 and an
// infinity as 0 or 1 by its sign. False (nothing written) for unusable shapes.
bool ResizeImageForDisplay34(const image_template<float>& source, image_template<float>& destination);

// The same for the destination pixels of columns [columnRange.first,
// columnRange.end) and rows [rowRange.first, rowRange.end) only: after a
// change to part of the source, these are all that need drawing again.
bool ResizeImageForDisplay34Region(const image_template<float>& source, image_template<float>& destination,
                                   AreaSpan columnRange, AreaSpan rowRange);

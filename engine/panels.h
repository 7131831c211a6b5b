// Small rules of the editor's panels, kept apart from the drawing so that
// they can be checked on their own.
#pragma once

#include <cstdint>

// The icon of the selector's " Auto " button for a portrait-scale estimate:
// "face1" above 0.25, "face2" above 0.14, "face3" above 0.001, otherwise
// (no estimate yet, or no person) "noface".
const char* autoScaleIconName(float faceSizeEstimate);

// The modal popup of the feedback upload, opened by " Not happy? ".
inline constexpr const char* kNotHappyPopup = "Not happy?";

// Where a thumbnail of `thumbHeight` pixels stands in the batch strip: its
// top, centring it in the 270 points below the name line (unsigned
// arithmetic; thumbnails are at most 250 high).
inline uint32_t batchThumbnailTop(int32_t thumbHeight) { return 15u + (270u - uint32_t(thumbHeight)) / 2u; }

// Pixels of a display texture: float RGBA as the engine makes them, turned
// into the 8-bit RGBA the graphics card stores.
#pragma once

#include <cstddef>
#include <cstdint>
#include <vector>

// One byte per component: c x 255 truncated toward zero (1.0 -> 255,
// 0.999 -> 254, 0.5 -> 127). Components are expected in [0, 1]; anything
// outside is held at the nearer end and NaN becomes 0, so a stray value can
// never wrap around.
uint8_t textureByte(float component);

// `pixelCount` pixels of four floats -> 4 x pixelCount bytes.
std::vector<uint8_t> convertToRgba8(const float* rgbaPixels, std::size_t pixelCount);

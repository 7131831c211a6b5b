// 8-bit RGB copies of float photos and their PNG encoding.
#pragma once

#include <cstdint>
#include <vector>

// Interleaved float RGB (nominally 0..1) to 8-bit RGB: trunc(v * 255 + 0.5)
// clamped to 0..255; NaN becomes 0.
std::vector<unsigned char> toRgb8(const float* rgb, uint32_t width, uint32_t height);

// Encodes 8-bit RGB as a PNG (colour type RGB, 8 bits per channel) into
// `png`. Returns 0, or lodepng's error code.
unsigned encodePngRgb8(std::vector<unsigned char>& png, const std::vector<unsigned char>& rgb, uint32_t width,
                       uint32_t height);

// A mask for evenia-cli, read from an image file.
#pragma once

#include <cstdint>
#include <string>

// Reads the grey image at `path` (8-bit grey as a rule; colour and 16-bit
// files are turned grey) into `mask`: width x height bytes, row 0 on top,
// 255 the full effect and 0 none. A JPEG is turned upright by its EXIF
// orientation, as photos are. False with the reason in `failure` when the
// file cannot be read or is not width x height.
bool readMaskFile(const std::string& path, int32_t width, int32_t height, unsigned char* mask, std::string& failure);

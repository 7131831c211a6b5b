// Four-character tags of the model format.
//
// Layer types, activations and section markers are four ASCII characters
// stored as one little-endian 32-bit word: the first character is the lowest
// byte. nnTag("co2d") gives the word a file holds, so tags can be switch cases.
#pragma once

#include <cstdint>
#include <string>

constexpr int32_t nnTag(const char (&text)[5]) {
  return static_cast<int32_t>(static_cast<uint32_t>(static_cast<unsigned char>(text[0])) |
                              static_cast<uint32_t>(static_cast<unsigned char>(text[1])) << 8 |
                              static_cast<uint32_t>(static_cast<unsigned char>(text[2])) << 16 |
                              static_cast<uint32_t>(static_cast<unsigned char>(text[3])) << 24);
}

// The tag's four characters in file order, for messages ("kernel not found co2d").
inline std::string tagText(int32_t tag) {
  const auto word = static_cast<uint32_t>(tag);
  return std::string{static_cast<char>(word & 0xFF), static_cast<char>(word >> 8 & 0xFF),
                     static_cast<char>(word >> 16 & 0xFF), static_cast<char>(word >> 24 & 0xFF)};
}

inline constexpr int32_t kTagModelMagic = nnTag("NNin");  // starts a file with a header
inline constexpr int32_t kTagLayerSection = nnTag("LAYS");  // precedes the layer records (version >= 5)

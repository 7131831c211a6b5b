// DisplayColour: shows the photo's colours right on a screen without a
// per-window colour space.
//
// The X window system has no colour space for a window, so the display
// textures themselves are converted, with Little CMS, from the photo's
// embedded profile to the display's profile: the monitor's profile when the
// X server publishes one, else sRGB. Only what is shown is converted; the
// working pixels and saved files never are. A photo without a profile, or
// with one Little CMS cannot open, is shown unconverted.
//
// Main thread only.
#pragma once

#include <cstddef>
#include <cstdint>
#include <vector>

class DisplayColour {
 public:
  DisplayColour() = default;
  DisplayColour(const DisplayColour&) = delete;
  DisplayColour& operator=(const DisplayColour&) = delete;
  ~DisplayColour();

  // The monitor's profile; empty (or unreadable) means sRGB.
  void setDisplayProfile(const std::vector<uint8_t>& iccBytes);

  // Converts from now on from the photo profile in `iccBytes` (null or
  // length 0: no profile, shown unconverted).
  void followPhotoProfile(const uint8_t* iccBytes, std::size_t length);

  // Whether textures are converted at all.
  bool converts() const { return transform != nullptr; }

  // Converts `pixelCount` RGBA bytes in place; alpha is kept.
  void convert(uint8_t* rgba, std::size_t pixelCount) const;

 private:
  void dropTransform();

  std::vector<uint8_t> displayProfile;  // empty: sRGB
  void* transform = nullptr;            // Little CMS transform, or null
};

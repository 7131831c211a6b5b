#include "app/display_colour.h"

#include <lcms2.h>

#include <algorithm>
#include <thread>
#include <vector>

namespace {

// The display profile as Little CMS sees it: the monitor's, or sRGB when it
// has none or its bytes do not open.
cmsHPROFILE openDisplayProfile(const std::vector<uint8_t>& bytes) {
  if (!bytes.empty()) {
    cmsHPROFILE monitor = cmsOpenProfileFromMem(bytes.data(), cmsUInt32Number(bytes.size()));
    if (monitor != nullptr && cmsGetColorSpace(monitor) == cmsSigRgbData) return monitor;
    if (monitor != nullptr) cmsCloseProfile(monitor);
  }
  return cmsCreate_sRGBProfile();
}

// Large images are converted in bands on a few threads: a photo's display
// copy holds up to nine million pixels and the main thread waits for it.
constexpr std::size_t kPixelsPerBand = 1 << 20;

}  // namespace

DisplayColour::~DisplayColour() { dropTransform(); }

void DisplayColour::setDisplayProfile(const std::vector<uint8_t>& iccBytes) { displayProfile = iccBytes; }

void DisplayColour::followPhotoProfile(const uint8_t* iccBytes, std::size_t length) {
  dropTransform();
  if (iccBytes == nullptr || length == 0) return;
  cmsHPROFILE photo = cmsOpenProfileFromMem(iccBytes, cmsUInt32Number(length));
  if (photo == nullptr) return;  // shown unconverted
  cmsHPROFILE display = openDisplayProfile(displayProfile);
  // Null when the profile does not describe RGB (a grey or CMYK profile
  // travelling with pixels the engine has made RGB): shown unconverted.
  transform = cmsCreateTransform(photo, TYPE_RGBA_8, display, TYPE_RGBA_8, INTENT_PERCEPTUAL,
                                 cmsFLAGS_COPY_ALPHA | cmsFLAGS_NOCACHE);
  cmsCloseProfile(photo);
  cmsCloseProfile(display);
}

void DisplayColour::convert(uint8_t* rgba, std::size_t pixelCount) const {
  if (transform == nullptr || pixelCount == 0) return;
  // Without the cache one transform may run on several threads at once.
  const std::size_t bands = std::min<std::size_t>((pixelCount + kPixelsPerBand - 1) / kPixelsPerBand,
                                                  std::max(1u, std::thread::hardware_concurrency()));
  const std::size_t perBand = (pixelCount + bands - 1) / bands;
  auto convertBand = [&](std::size_t band) {
    const std::size_t first = band * perBand;
    const std::size_t count = std::min(perBand, pixelCount - first);
    uint8_t* pixels = rgba + first * 4;
    cmsDoTransform(static_cast<cmsHTRANSFORM>(transform), pixels, pixels, cmsUInt32Number(count));
  };
  std::vector<std::thread> helpers;
  for (std::size_t band = 1; band < bands; ++band) helpers.emplace_back(convertBand, band);
  convertBand(0);
  for (std::thread& helper : helpers) helper.join();
}

void DisplayColour::dropTransform() {
  if (transform != nullptr) cmsDeleteTransform(static_cast<cmsHTRANSFORM>(transform));
  transform = nullptr;
}

#include "engine/photo_creator.h"

#include <algorithm>
#include <cmath>
#include <cstring>
#include <new>

namespace {

// The layer value b that soft-light blending needs to turn photo value p
// into result r. Soft light darkens with b below 0.5 and lightens above:
//   b <= 0.5: r = 2pb + p^2 (1 - 2b)          so b = (r - p^2) / (2p - 2p^2)
//   b >= 0.5: r = 2p (1 - b) + sqrt(p) (2b - 1) so b = (r - 2p + sqrt p) / (2 sqrt p - 2p)
// A darker result takes the first rule, a lighter one the second; within
// 0.005 of the photo the layer is neutral. Denominators stay at least 0.005.
float softLightLayerValue(float p, float r) {
  constexpr float kTolerance = 0.005f;
  float v = 0.5f;
  if (r > p + kTolerance) {
    const float s = std::sqrt(std::max(kTolerance, p));
    v = (r - 2.0f * p + s) / std::max(kTolerance, 2.0f * s - 2.0f * p);
  } else if (r < p - kTolerance) {
    v = (r - p * p) / std::max(kTolerance, 2.0f * p - 2.0f * p * p);
  }
  return v <= 0.0f ? 0.0f : std::min(v, 1.0f);
}

}  // namespace

RazizIveduve::RazizIveduve(bool standaloneEditor) : PhotoEngine(standaloneEditor) {
  productName = "Pelarin Evenia";
  settingsGroup = "Pelarin Evenia";
  modelNames = {"SkinRedness", "regression_facesize"};
  netScaleBase = 60;
  scaleFeature = true;
  sliderLabel = "Blend";
  sliderMaximum = 200.0f;
  layerLabel = "Soft Light Layer";
}

RazizIveduve::~RazizIveduve() { StopNetProcessing(); }

bool RazizIveduve::AllocateArrays() {
  const image_template<float>& photo = imageHandler.mainImage;
  const std::size_t pixels = std::size_t(photo.width) * std::size_t(photo.height);
  mask.reset(new (std::nothrow) unsigned char[pixels]);
  const bool engineArrays = PhotoEngine::AllocateArrays();
  if (!mask || !engineArrays) {
    pendingError.post("Not enough memory RAM!");
    return false;
  }
  std::memset(mask.get(), 255, pixels);
  return true;
}

void RazizIveduve::UpdateImage(bool display, ProgressCallback callback, bool force) {
  if (!readyToUpdate(force) || !mask) return;
  if (!ensureNetworkOutput(callback)) return;
  // Only a refreshed display shows the difference view: an update for saving
  // must leave the blended result in output_image.
  if (display && (previewActive || brushMode != 0))
    composeDifferenceView();
  else
    composeLinearBlend(display);
  publishResult();
}

bool RazizIveduve::GetOutputImageMasked(float* destination, bool neutral) {
  const image_template<float>& photo = imageHandler.mainImage;
  if (photo.empty() || output_image.empty() || destination == nullptr) return false;
  if (output_image.width <= 0 || output_image.height <= 0 || output_image.numChannels < 3) return false;
  if (output_image.width != photo.width || output_image.height != photo.height) return false;

  const std::size_t pixels = std::size_t(output_image.width) * output_image.height;
  const int32_t channels = output_image.numChannels;
  float* out = destination;
  for (std::size_t i = 0; i < pixels; ++i, out += 4) {
    if (neutral) {
      out[0] = 0.5f;
      out[1] = 0.5f;
      out[2] = 0.0f;
    } else {
      const float* p = photo.data + i * 3;
      const float* r = output_image.data + i * channels;
      for (int c = 0; c < 3; ++c) out[c] = softLightLayerValue(p[c], r[c]);
    }
    out[3] = 1.0f;
  }
  return true;
}

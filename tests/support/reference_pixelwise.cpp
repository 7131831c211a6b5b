// Reference element-wise layers: each output pixel depends on the same pixel
// of the input(s) only.
#include <cmath>
#include <stdexcept>

#include "tests/support/reference_layers.h"

namespace {

float pixelwise(const std::string& type, float v) {
  if (type == "inve") return 1.0f - v;
  if (type == "mre1") return 1.0f / (1.0f + std::exp(-v));
  return referenceActivation(type, v);  // "elu ", "relu", "lre1", "lre3"
}

// Weighted brightness of an RGB triple.
float luma(const float* p) { return (p[0] + 2.0f * p[1] + p[2]) * 0.25f; }

// Mixes a 3-channel pixel s with a detail pixel v (Mix2); params: mix1, mix2,
// bias, limit2, gate2, blackMask.
void mix2(const float* s, const float* detail, const std::vector<float>& p, float* out) {
  const float mix1 = p[0], mixDetail = p[1], bias = p[2], limit = p[3], gate = p[4], blackMask = p[5];
  float v[3] = {detail[0], detail[1], detail[2]};
  // Large details are limited in brightness.
  const float m = luma(v);
  if (m > limit || m < -limit) {
    for (float& c : v) c = c * limit / std::fabs(m);
  }
  // Small details are damped, medium ones eased in.
  const float size = std::fabs(v[0] + 2.0f * v[1] + v[2]) * 0.25f;
  if (size < gate) {
    for (float& c : v) c *= 0.5f;
  } else if (size < 2.0f * gate) {
    const float eased = (size - 2.0f * gate) * 1.5f + 2.0f * gate;
    for (float& c : v) c = c * eased / size;
  }
  float a[3];
  for (int c = 0; c < 3; ++c) {
    v[c] *= mixDetail;
    a[c] = s[c] * mix1 + bias;
  }
  // Dark pixels keep more of the original.
  if (blackMask > 0.000001f) {
    const float brightness = luma(s);
    if (brightness < blackMask) {
      const float t = brightness / blackMask;
      const float mask = 1.0f - (1.0f - t) * (1.0f - t);
      for (int c = 0; c < 3; ++c) a[c] = s[c] * (1.0f - mask) + a[c] * mask;
    }
  }
  for (int c = 0; c < 3; ++c) out[c] = a[c] + v[c];
}

}  // namespace

ReferenceMap referencePixelwise(const ReferenceLayerCall& call) {
  ReferenceMap out = call.input;
  for (float& v : out.values) v = pixelwise(call.record.type, v);
  return out;
}

ReferenceMap referenceTwoInputs(const ReferenceLayerCall& call) {
  const std::string& type = call.record.type;
  const ReferenceMap& a = call.input;
  if (!call.input2) throw std::invalid_argument("reference: " + type + " needs two inputs");
  const ReferenceMap& b = *call.input2;
  const int32_t channels = type == "conc" ? a.channels + b.channels : a.channels;
  ReferenceMap out(a.width, a.height, channels);
  for (int32_t y = 0; y < a.height; ++y) {
    for (int32_t x = 0; x < a.width; ++x) {
      if (type == "Mix2") {
        mix2(a.pixel(x, y), b.pixel(x, y), call.params, out.pixel(x, y));
        continue;
      }
      for (int32_t c = 0; c < channels; ++c) {
        float& o = out.at(x, y, c);
        if (type == "add ") o = a.at(x, y, c) + b.at(x, y, c);
        else if (type == "subt") o = a.at(x, y, c) - b.at(x, y, c);
        else if (type == "mult") o = a.at(x, y, c) * b.at(x, y, c % b.channels);  // b's channels repeat
        else o = c < a.channels ? a.at(x, y, c) : b.at(x, y, c - a.channels);      // conc
      }
    }
  }
  return out;
}

ReferenceMap referenceSplit(const ReferenceLayerCall& call) {
  const auto& r = call.record;
  ReferenceMap out(call.input.width, call.input.height, r.endChannel - r.startChannel);
  for (int32_t y = 0; y < out.height; ++y)
    for (int32_t x = 0; x < out.width; ++x)
      for (int32_t c = 0; c < out.channels; ++c) out.at(x, y, c) = call.input.at(x, y, r.startChannel + c);
  return out;
}

// Moves R, G, B away from (or towards) their grey by the factor; other channels stay.
ReferenceMap referenceSaturation(const ReferenceLayerCall& call) {
  ReferenceMap out = call.input;
  const float saturation = call.params.at(0);
  for (int32_t y = 0; y < out.height; ++y) {
    for (int32_t x = 0; x < out.width; ++x) {
      const float grey = (out.at(x, y, 0) + out.at(x, y, 1) + out.at(x, y, 2)) * 0.3333333333333333333f;
      for (int32_t c = 0; c < 3; ++c) out.at(x, y, c) = (out.at(x, y, c) - grey) * saturation + grey;
    }
  }
  return out;
}

ReferenceMap referenceLinear(const ReferenceLayerCall& call) {
  ReferenceMap out = call.input;
  for (float& v : out.values) v = call.params.at(0) * v + call.params.at(1);
  return out;
}

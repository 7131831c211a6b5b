// Reference blurs and edge-preserving filters: the recursive blur, the
// bilateral filter, the histogram median and the luma median.
#include <algorithm>
#include <cmath>
#include <stdexcept>

#include "tests/support/reference_layers.h"

namespace {

constexpr int32_t kMedianBins = 256;

// ---- Recursive blur ------------------------------------------------------------

// One line of values (stride apart): a forward and a backward pass of
// s := in * k + s * (1 - k), each step kept within threshold of its input.
void blurLine(float* line, int32_t length, int32_t stride, float k, float threshold) {
  auto step = [&](float& value, float& s) {
    const float b = std::clamp(value * k + s * (1.0f - k), value - threshold, value + threshold);
    s = b;
    value = b;
  };
  float s = line[0];
  for (int32_t i = 0; i < length; ++i) step(line[size_t(i) * stride], s);
  for (int32_t i = length - 1; i >= 0; --i) step(line[size_t(i) * stride], s);
}

void blurRows(ReferenceMap& map, float k, float threshold) {
  for (int32_t y = 0; y < map.height; ++y)
    for (int32_t c = 0; c < map.channels; ++c) blurLine(&map.at(0, y, c), map.width, map.channels, k, threshold);
}

void blurColumns(ReferenceMap& map, float k, float threshold) {
  for (int32_t x = 0; x < map.width; ++x)
    for (int32_t c = 0; c < map.channels; ++c)
      blurLine(&map.at(x, 0, c), map.height, map.width * map.channels, k, threshold);
}

// The blur coefficient for a radius-like parameter.
float blurCoefficient(float radius) {
  const float period = (radius * 0.7f + 0.5f) * 2.0f;
  return float(std::min(1.2, std::tan(M_PI / double(period))));
}

// ---- Bilateral -------------------------------------------------------------------

// Gaussian in space (sigma) times a Gaussian of the colour distance
// |dR| + |dG| + |dB|; coordinates limited to the map; first three channels.
ReferenceMap bilateral(const ReferenceMap& in, float sigma, float invEdgeThreshold) {
  ReferenceMap out = in;
  const int32_t halo = int32_t(std::min(50.0f, 2.0f * sigma));
  for (int32_t y = 0; y < in.height; ++y) {
    for (int32_t x = 0; x < in.width; ++x) {
      double sums[3] = {0, 0, 0}, weights = 0;
      for (int32_t dy = -halo; dy <= halo; ++dy) {
        for (int32_t dx = -halo; dx <= halo; ++dx) {
          float distance = 0.0f;
          for (int32_t c = 0; c < 3; ++c) distance += std::fabs(in.clampedAt(x + dx, y + dy, c) - in.at(x, y, c));
          const double weight = std::exp(-double(dx * dx + dy * dy) * 0.5 / (double(sigma) * sigma)) *
                                std::exp(-0.5 * double(distance) * distance * invEdgeThreshold);
          weights += weight;
          for (int32_t c = 0; c < 3; ++c) sums[c] += weight * in.clampedAt(x + dx, y + dy, c);
        }
      }
      for (int32_t c = 0; c < 3; ++c) out.at(x, y, c) = float(sums[c] / weights);
    }
  }
  return out;
}

// ---- Median ------------------------------------------------------------------------

int32_t quantise(float v) { return std::clamp(int32_t(v * float(kMedianBins - 1)), 0, kMedianBins - 1); }

// Median of the (2r + 1)^2 window (coordinates limited to the map) among the
// values whose bin lies within `threshold` bins of the centre's: the first bin
// of that range at which the running count reaches half the values in range.
float median(const ReferenceMap& in, int32_t x, int32_t y, int32_t c, int32_t radius, float threshold) {
  int32_t histogram[kMedianBins] = {};
  for (int32_t dy = -radius; dy <= radius; ++dy)
    for (int32_t dx = -radius; dx <= radius; ++dx) ++histogram[quantise(in.clampedAt(x + dx, y + dy, c))];
  const float centre = float(quantise(in.at(x, y, c)));
  const int32_t low = std::clamp(int32_t(centre - threshold), 0, kMedianBins - 1);
  const int32_t high = std::clamp(int32_t(centre + threshold), 0, kMedianBins - 1);
  int32_t inRange = 0;
  for (int32_t bin = low; bin <= high; ++bin) inRange += histogram[bin];
  int32_t bin = low, count = histogram[low];
  while (count < inRange / 2 && bin < high) count += histogram[++bin];
  return float(bin) / float(kMedianBins - 1);
}

ReferenceMap medianFilter(const ReferenceMap& in, int32_t channels, float radius, float threshold) {
  ReferenceMap out = in;
  const int32_t r = int32_t(radius);
  for (int32_t y = 0; y < in.height; ++y)
    for (int32_t x = 0; x < in.width; ++x)
      for (int32_t c = 0; c < channels; ++c) out.at(x, y, c) = median(in, x, y, c, r, threshold);
  return out;
}

void rgbToYuv(ReferenceMap& map) {
  for (int32_t y = 0; y < map.height; ++y) {
    for (int32_t x = 0; x < map.width; ++x) {
      float* p = map.pixel(x, y);
      const float r = p[0], g = p[1], b = p[2];
      p[0] = 0.299f * r + 0.587f * g + 0.114f * b;
      p[1] = -0.147108f * r - 0.28886f * g + 0.435912f * b + 0.5f;
      p[2] = 0.614777f * r - 0.51499f * g - 0.099978f * b + 0.5f;
    }
  }
}

void yuvToRgb(ReferenceMap& map) {
  for (int32_t y = 0; y < map.height; ++y) {
    for (int32_t x = 0; x < map.width; ++x) {
      float* p = map.pixel(x, y);
      const float luma = p[0], u = p[1] - 0.5f, v = p[2] - 0.5f;
      p[0] = luma + 1.13983f * v;
      p[1] = luma - 0.39465f * u - 0.58060f * v;
      p[2] = luma + 2.03211f * u;
    }
  }
}

}  // namespace

// IIRB: both passes with a coefficient from the radius p0 and threshold p1.
// IIRH / IIRV: one direction with p0 as the coefficient itself.
ReferenceMap referenceRecursiveBlur(const ReferenceLayerCall& call) {
  ReferenceMap out = call.input;
  const std::string& type = call.record.type;
  if (type == "IIRB") {
    const float k = blurCoefficient(call.params.at(0));
    blurRows(out, k, call.params.at(1));
    blurColumns(out, k, call.params.at(1));
  } else if (type == "IIRH") {
    blurRows(out, call.params.at(0), call.params.at(1));
  } else {
    blurColumns(out, call.params.at(0), call.params.at(1));
  }
  return out;
}

ReferenceMap referenceBilateral(const ReferenceLayerCall& call) {
  return bilateral(call.input, call.params.at(0), call.params.at(1));
}

// Mode 0: recursive blur; 1: bilateral (sigma p0 / 2, edge 0.01 / p1^2);
// 2: median of every channel; 3: median of the luma only. The median radius
// is at least 1 and its threshold 256 * p1 bins.
ReferenceMap referenceSmartBlur(const ReferenceLayerCall& call) {
  const float p0 = call.params.at(0), p1 = call.params.at(1);
  const float medianThreshold = float(kMedianBins) * p1;
  switch (call.intArgument) {
    case 1:
      return bilateral(call.input, p0 * 0.5f, 0.01f / (p1 * p1));
    case 2:
      return medianFilter(call.input, call.input.channels, std::max(1.0f, p0), medianThreshold);
    case 3: {
      ReferenceMap yuv = call.input;
      rgbToYuv(yuv);
      ReferenceMap out = medianFilter(yuv, 1, std::max(1.0f, p0), medianThreshold);
      yuvToRgb(out);
      return out;
    }
    default: {
      ReferenceMap out = call.input;
      const float k = blurCoefficient(p0);
      blurRows(out, k, p1);
      blurColumns(out, k, p1);
      return out;
    }
  }
}

// The median of every channel, as "SBlu" mode 2.
ReferenceMap referenceMedian(const ReferenceLayerCall& call) {
  return medianFilter(call.input, call.input.channels, std::max(1.0f, call.params.at(0)),
                      float(kMedianBins) * call.params.at(1));
}

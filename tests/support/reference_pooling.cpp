// Reference pooling and upsampling.
#include <algorithm>
#include <limits>

#include "tests/support/reference_layers.h"

// maxp and avg2 with stride 2: the 2 x 2 block at (2x, 2y). avg2 with stride
// 1: the mean of the 3 x 3 neighbourhood (pool size 3) or of the 2 x 2 block
// to the right and below (any other pool size), coordinates limited to the map.
ReferenceMap referencePooling(const ReferenceLayerCall& call) {
  const auto& r = call.record;
  const ReferenceMap& in = call.input;
  const int32_t strides = r.strides.second;
  const bool maximum = r.type == "maxp";
  ReferenceMap out(in.width / strides, in.height / strides, in.channels);
  for (int32_t y = 0; y < out.height; ++y) {
    for (int32_t x = 0; x < out.width; ++x) {
      for (int32_t c = 0; c < in.channels; ++c) {
        float result = 0.0f;
        if (strides == 2) {
          const float block[4] = {in.at(2 * x, 2 * y, c), in.at(2 * x + 1, 2 * y, c), in.at(2 * x, 2 * y + 1, c),
                                  in.at(2 * x + 1, 2 * y + 1, c)};
          result = maximum ? *std::max_element(block, block + 4) : (block[0] + block[1] + block[2] + block[3]) * 0.25f;
        } else if (r.poolSize.second == 3) {
          for (int32_t dy = -1; dy <= 1; ++dy)
            for (int32_t dx = -1; dx <= 1; ++dx) result += in.clampedAt(x + dx, y + dy, c);
          result *= 0.11111111f;
        } else {
          result = (in.clampedAt(x, y, c) + in.clampedAt(x + 1, y, c) + in.clampedAt(x, y + 1, c) +
                    in.clampedAt(x + 1, y + 1, c)) *
                   0.25f;
        }
        out.at(x, y, c) = result;
      }
    }
  }
  return out;
}

// Doubles the size: nearest neighbour (ups2) or 9-3-3-1 weights of the two
// nearest source pixels in each direction (upsb).
ReferenceMap referenceUpsampling(const ReferenceLayerCall& call) {
  const ReferenceMap& in = call.input;
  ReferenceMap out(in.width * 2, in.height * 2, in.channels);
  const bool bilinear = call.record.type == "upsb";
  // The other source pixel: the left (upper) neighbour for even outputs, the
  // right (lower) one for odd outputs; truncating division keeps -1 / 2 at 0.
  auto neighbour = [](int32_t v, int32_t limit) { return std::clamp((v - 1) / 2 + v % 2, 0, limit - 1); };
  for (int32_t y = 0; y < out.height; ++y) {
    for (int32_t x = 0; x < out.width; ++x) {
      for (int32_t c = 0; c < in.channels; ++c) {
        if (!bilinear) {
          out.at(x, y, c) = in.at(x / 2, y / 2, c);
          continue;
        }
        const int32_t x1 = std::min(x / 2, in.width - 1), y1 = std::min(y / 2, in.height - 1);
        const int32_t x2 = neighbour(x, in.width), y2 = neighbour(y, in.height);
        out.at(x, y, c) =
            (9.0f * in.at(x1, y1, c) + 3.0f * in.at(x1, y2, c) + 3.0f * in.at(x2, y1, c) + in.at(x2, y2, c)) * 0.0625f;
      }
    }
  }
  return out;
}

ReferenceMap referenceGlobalPooling(const ReferenceLayerCall& call) {
  const ReferenceMap& in = call.input;
  const bool maximum = call.record.type == "gmax";
  ReferenceMap out(1, 1, in.channels);
  for (int32_t c = 0; c < in.channels; ++c) {
    double sum = 0.0;
    float largest = -std::numeric_limits<float>::infinity();
    for (int32_t y = 0; y < in.height; ++y) {
      for (int32_t x = 0; x < in.width; ++x) {
        sum += in.at(x, y, c);
        largest = std::max(largest, in.at(x, y, c));
      }
    }
    out.values[c] = maximum ? largest : float(sum / (double(in.width) * in.height));
  }
  return out;
}

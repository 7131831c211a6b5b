// Reference convolutions, dense layers and group normalisation.
#include <cmath>
#include <vector>

#include "tests/support/reference_layers.h"

namespace {

// The output is the input reduced by the stride (integer division).
ReferenceMap stridedOutput(const ReferenceLayerCall& call, int32_t channels) {
  // Only the second element of the strides pair is read, and it divides both axes, rounding down.
  // Example: a 7 x 5 input with stride 2 gives a 3 x 2 output, so the last source column and row
  // are never centres.
  const int32_t strides = call.record.strides.second;
  return ReferenceMap(call.input.width / strides, call.input.height / strides, channels);
}

// Convolutions skip samples for which this is false, so pixels beyond the edge act as zero.
// ReferenceMap::clampedAt instead repeats the edge pixel.
bool inside(const ReferenceMap& map, int32_t x, int32_t y) {
  return x >= 0 && y >= 0 && x < map.width && y < map.height;
}

}  // namespace

// Weights [output][filter row][filter column][input]. The filter is centred
// on source pixel x * stride + stride / 2 and samples outside count as zero.
// A 1 x 1 filter reads source pixel x * stride itself (no centre offset).
ReferenceMap referenceConvolution(const ReferenceLayerCall& call) {
  const auto& r = call.record;
  const ReferenceMap& in = call.input;
  const int32_t strides = r.strides.second;
  const int32_t dilation = r.dilationRate.second;
  const int32_t fw = r.filterWidth, fh = r.filterHeight, inputs = in.channels, outputs = r.outputChannels;
  const bool pointwise = fw == 1 && fh == 1;
  ReferenceMap out = stridedOutput(call, outputs);
  for (int32_t y = 0; y < out.height; ++y) {
    for (int32_t x = 0; x < out.width; ++x) {
      // Example: stride 2 with a 3 x 3 filter at output x = 1 gives cx = 3, so the filter covers
      // source columns 2 to 4. A 1 x 1 filter at the same x reads column 2.
      const int32_t cx = pointwise ? x * strides : x * strides + strides / 2;
      const int32_t cy = pointwise ? y * strides : y * strides + strides / 2;
      for (int32_t o = 0; o < outputs; ++o) {
        // The sum builds up in double and becomes float once, after the bias is added.
        double sum = 0.0;
        for (int32_t row = 0; row < fh; ++row) {
          for (int32_t column = 0; column < fw; ++column) {
            // Dilation spreads the taps around the centre. Example: fw = 3 with dilation 2 gives
            // column offsets -2, 0 and 2.
            const int32_t sx = cx + (column - fw / 2) * dilation;
            const int32_t sy = cy + (row - fh / 2) * dilation;
            if (!inside(in, sx, sy)) continue;
            for (int32_t c = 0; c < inputs; ++c) {
              // Example index: o = 1, fh = fw = 3, row = 0, column = 2, inputs = 4, c = 1 gives
              // ((1 * 3 + 0) * 3 + 2) * 4 + 1 = 45.
              sum += double(in.at(sx, sy, c)) * r.weights[((size_t(o) * fh + row) * fw + column) * inputs + c];
            }
          }
        }
        // The bias is added before the activation. referenceActivation throws for an activation
        // tag it does not know.
        out.at(x, y, o) = referenceActivation(r.activation, float(sum + r.biases[o]));
      }
    }
  }
  return out;
}

// One filter per channel, weights [filter row][filter column][channel].
ReferenceMap referenceDepthwise(const ReferenceLayerCall& call) {
  const auto& r = call.record;
  const ReferenceMap& in = call.input;
  const int32_t fw = r.filterWidth, fh = r.filterHeight, channels = in.channels;
  ReferenceMap out = stridedOutput(call, channels);
  for (int32_t y = 0; y < out.height; ++y) {
    for (int32_t x = 0; x < out.width; ++x) {
      for (int32_t c = 0; c < channels; ++c) {
        double sum = 0.0;
        for (int32_t row = 0; row < fh; ++row) {
          for (int32_t column = 0; column < fw; ++column) {
            const int32_t sx = x + column - fw / 2, sy = y + row - fh / 2;
            // Example index: a 3 x 3 filter over 8 channels, at row 1, column 0, channel 5, reads
            // weight (1 * 3 + 0) * 8 + 5 = 29.
            if (inside(in, sx, sy)) sum += double(in.at(sx, sy, c)) * r.weights[(size_t(row) * fw + column) * channels + c];
          }
        }
        out.at(x, y, c) = referenceActivation(r.activation, float(sum + r.biases[c]));
      }
    }
  }
  return out;
}

// Depthwise filter per input channel, then pointwise weights [output][input].
ReferenceMap referenceSeparable(const ReferenceLayerCall& call) {
  const auto& r = call.record;
  const ReferenceMap& in = call.input;
  const int32_t strides = r.strides.second;
  const int32_t fw = r.filterWidth, fh = r.filterHeight, inputs = in.channels, outputs = r.outputChannels;
  ReferenceMap out = stridedOutput(call, outputs);
  // One buffer is reused for every pixel. Each channel's entry is reset to zero before its filter
  // sum, so no value leaks from the previous pixel.
  std::vector<double> depthwise(inputs);
  for (int32_t y = 0; y < out.height; ++y) {
    for (int32_t x = 0; x < out.width; ++x) {
      // The centre is the same as the convolution's, but there is no 1 x 1 case and no dilation.
      const int32_t cx = x * strides + strides / 2, cy = y * strides + strides / 2;
      for (int32_t c = 0; c < inputs; ++c) {
        depthwise[c] = 0.0;
        for (int32_t row = 0; row < fh; ++row) {
          for (int32_t column = 0; column < fw; ++column) {
            const int32_t sx = cx + column - fw / 2, sy = cy + row - fh / 2;
            if (inside(in, sx, sy)) {
              depthwise[c] += double(in.at(sx, sy, c)) * r.weights[(size_t(row) * fw + column) * inputs + c];
            }
          }
        }
      }
      for (int32_t o = 0; o < outputs; ++o) {
        double sum = 0.0;
        // Pointwise stage: each output mixes all of the depthwise results, using weight o * inputs
        // + c.
        for (int32_t c = 0; c < inputs; ++c) sum += depthwise[c] * r.pointwiseWeights[size_t(o) * inputs + c];
        out.at(x, y, o) = referenceActivation(r.activation, float(sum + r.biases[o]));
      }
    }
  }
  return out;
}

// Reads the first `channels` values of the input (a 1 x 1 map), weights [input][output].
ReferenceMap referenceDense(const ReferenceLayerCall& call) {
  const auto& r = call.record;
  const int32_t inputs = call.input.channels, outputs = r.outputChannels;
  ReferenceMap out(1, 1, outputs);
  for (int32_t o = 0; o < outputs; ++o) {
    double sum = 0.0;
    // values[i] is channel i only while the input is a 1 x 1 map. Example weight index: i = 2,
    // outputs = 10, o = 3 reads weight 23.
    for (int32_t i = 0; i < inputs; ++i) sum += double(call.input.values[i]) * r.weights[size_t(i) * outputs + o];
    out.values[o] = referenceActivation(r.activation, float(sum + r.biases[o]));
  }
  return out;
}

// Channels form groupNum groups; each value becomes
// (value - group mean) * gamma / sqrt(group variance + 0.01) + beta.
ReferenceMap referenceGroupNorm(const ReferenceLayerCall& call) {
  const auto& r = call.record;
  const ReferenceMap& in = call.input;
  const int32_t channels = in.channels;
  // Integer division. Example: 8 channels with groupNum 4 give groups of 2, and group 3 covers
  // channels 6 and 7. A groupNum of zero would divide by zero.
  const int32_t groupSize = channels / r.groupNum;
  const double pixels = double(in.width) * in.height;
  ReferenceMap out(in.width, in.height, channels);
  for (int32_t group = 0; group < r.groupNum; ++group) {
    const int32_t first = group * groupSize;
    double sum = 0.0;
    for (int32_t y = 0; y < in.height; ++y)
      for (int32_t x = 0; x < in.width; ++x)
        for (int32_t c = first; c < first + groupSize; ++c) sum += in.at(x, y, c);
    // The mean and the variance each take one full pass over the group's pixels and channels, in
    // that order, because the variance needs the finished mean.
    const double mean = sum / (pixels * groupSize);
    double squares = 0.0;
    for (int32_t y = 0; y < in.height; ++y)
      for (int32_t x = 0; x < in.width; ++x)
        for (int32_t c = first; c < first + groupSize; ++c) squares += (in.at(x, y, c) - mean) * (in.at(x, y, c) - mean);
    // This is the population variance plus 0.01. A constant group therefore divides by sqrt(0.01)
    // = 0.1 rather than zero, and every output becomes that channel's beta.
    const double deviation = std::sqrt(squares / (pixels * groupSize) + 0.01);
    for (int32_t y = 0; y < in.height; ++y)
      for (int32_t x = 0; x < in.width; ++x)
        for (int32_t c = first; c < first + groupSize; ++c)
          out.at(x, y, c) = float((in.at(x, y, c) - mean) * r.weights[c] / deviation + r.biases[c]);
  }
  return out;
}

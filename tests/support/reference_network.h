// A plain C++ evaluator of whole models, to check the engine against.
//
// It reads the model as the writer describes it (model_writer::ModelFile)
// and computes every layer's feature map on the CPU, one straightforward loop
// per layer type, from the stated meaning of the layers. It shares no code
// with the engine or its kernels.
#pragma once

#include <cstdint>
#include <map>
#include <string>
#include <vector>

#include "tools/model_writer/ModelWriter.h"

// An interleaved float image: channel c of pixel (x, y) is at (x + y * width) * channels + c.
struct ReferenceMap {
  int32_t width = 0;
  int32_t height = 0;
  int32_t channels = 0;
  std::vector<float> values;

  ReferenceMap() = default;
  ReferenceMap(int32_t width, int32_t height, int32_t channels)
      : width(width), height(height), channels(channels), values(size_t(width) * height * channels, 0.0f) {}

  float& at(int32_t x, int32_t y, int32_t c) { return values[(size_t(y) * width + x) * channels + c]; }
  float at(int32_t x, int32_t y, int32_t c) const { return values[(size_t(y) * width + x) * channels + c]; }
  float* pixel(int32_t x, int32_t y) { return &at(x, y, 0); }
  const float* pixel(int32_t x, int32_t y) const { return &values[(size_t(y) * width + x) * channels]; }
  // Coordinates limited to the map (edge replication).
  float clampedAt(int32_t x, int32_t y, int32_t c) const;
};

// `count` values in low .. high, the same for the same seed.
ReferenceMap randomMap(int32_t width, int32_t height, int32_t channels, uint32_t seed, float low = -1.0f,
                       float high = 1.0f);

class ReferenceNetwork {
 public:
  explicit ReferenceNetwork(model_writer::ModelFile model) : model_(std::move(model)) {}

  // Run-time arguments as the session hands them to layers.
  void setIntArgument(int32_t layer, int32_t value) { intArguments_[layer] = value; }
  void setFloatArgument(int32_t layer, int32_t index, float value) { floatArguments_[layer][index] = value; }

  // Every layer's map, in layer order. The "inpu" layers take `inputs` in
  // order (a two-input network's layers 0 and 1).
  std::vector<ReferenceMap> run(const std::vector<ReferenceMap>& inputs) const;

 private:
  model_writer::ModelFile model_;
  std::map<int32_t, int32_t> intArguments_;
  std::map<int32_t, std::map<int32_t, float>> floatArguments_;
};

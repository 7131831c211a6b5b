// The reference evaluator's walk through a model: layers in file order, each
// reading the maps of the layers named in its first two input slots.
#include "tests/support/reference_network.h"

#include <algorithm>
#include <cmath>
#include <map>
#include <random>
#include <stdexcept>

#include "tests/support/reference_layers.h"

// Only x and y are clamped, each on its own; c must already be in range. Example: (-1, 5) on a 4 x
// 4 map reads pixel (0, 3).
float ReferenceMap::clampedAt(int32_t x, int32_t y, int32_t c) const {
  return at(std::clamp(x, 0, width - 1), std::clamp(y, 0, height - 1), c);
}

// std::mt19937 yields the same sequence for a seed, and values fill in storage order. The
// conversion by the distribution can vary between standard libraries.
ReferenceMap randomMap(int32_t width, int32_t height, int32_t channels, uint32_t seed, float low, float high) {
  ReferenceMap map(width, height, channels);
  std::mt19937 generator(seed);
  std::uniform_real_distribution<float> distribution(low, high);
  for (float& value : map.values) value = distribution(generator);
  return map;
}

// Tags are four characters, so ELU is "elu " with a trailing space. An unknown tag throws instead
// of passing x through.
float referenceActivation(const std::string& activation, float x) {
  if (activation == "relu") return x >= 0.0f ? x : 0.0f;
  if (activation == "elu ") return x >= 0.0f ? x : std::exp(x) - 1.0f;
  if (activation == "lre1") return x >= 0.0f ? x : x * 0.1f;
  if (activation == "lre3") return x >= 0.0f ? x : x * 0.3f;
  if (activation == "sigm") return 1.0f / (1.0f + std::exp(-x));
  if (activation == "line") return x;
  throw std::invalid_argument("reference: unknown activation " + activation);
}

// Several tags share one function, which branches on record.type itself. The static table is built
// on first call.
ReferenceLayerFunction referenceLayerFor(const std::string& type) {
  static const std::map<std::string, ReferenceLayerFunction> registry = {
      {"co2d", referenceConvolution},   {"depw", referenceDepthwise},     {"sepa", referenceSeparable},
      {"dens", referenceDense},         {"grpn", referenceGroupNorm},     {"add ", referenceTwoInputs},
      {"subt", referenceTwoInputs},     {"mult", referenceTwoInputs},     {"conc", referenceTwoInputs},
      {"Mix2", referenceTwoInputs},     {"inve", referencePixelwise},     {"elu ", referencePixelwise},
      {"relu", referencePixelwise},     {"lre1", referencePixelwise},     {"lre3", referencePixelwise},
      {"mre1", referencePixelwise},     {"spli", referenceSplit},         {"Satu", referenceSaturation},
      {"maxp", referencePooling},       {"avg2", referencePooling},       {"ups2", referenceUpsampling},
      {"upsb", referenceUpsampling},    {"gavg", referenceGlobalPooling}, {"gmax", referenceGlobalPooling},
      {"IIRB", referenceRecursiveBlur}, {"IIRH", referenceRecursiveBlur}, {"IIRV", referenceRecursiveBlur},
      {"Bila", referenceBilateral},     {"SBlu", referenceSmartBlur},     {"ideM", referenceMedian},
      {"AX+B", referenceLinear},
  };
  const auto found = registry.find(type);
  return found == registry.end() ? nullptr : found->second;
}

std::vector<ReferenceMap> ReferenceNetwork::run(const std::vector<ReferenceMap>& inputs) const {
  std::vector<ReferenceMap> maps;
  size_t nextInput = 0;
  // Each layer pushes exactly one map, so maps[i] always belongs to layer i and record.inputs can
  // index it directly.
  for (size_t i = 0; i < model_.layers.size(); ++i) {
    const model_writer::LayerRecord& record = model_.layers[i];
    // The empty map keeps the indices of later layers aligned.
    if (record.type == "none") {
      maps.emplace_back();
    } else if (record.type == "inpu") {
      // Input layers take inputs in file order. inputs.at throws if the model has more input
      // layers than maps supplied.
      maps.push_back(inputs.at(nextInput++));
    } else if (record.type == "zero") {
      // A zero layer takes the size of the first input, with the record's channel count, and all
      // its values are zero.
      maps.emplace_back(inputs.at(0).width, inputs.at(0).height, record.outputChannels);
    } else {
      const ReferenceLayerFunction function = referenceLayerFor(record.type);
      if (!function) throw std::invalid_argument("reference: no layer " + record.type);
      // These references point into maps. They stay valid because push_back runs only after the
      // function returns. An input index not yet filled throws out_of_range.
      ReferenceLayerCall call{record, maps.at(record.inputs[0]),
                              record.inputs[1] >= 0 ? &maps.at(record.inputs[1]) : nullptr, record.params, 0};
      // The file gives "AX+B" no parameters: a = 1, b = 0 until arguments set them.
      if (record.type == "AX+B" && call.params.empty()) call.params = {1.0f, 0.0f};
      // Layers without a set int argument run with mode 0.
      const auto intArgument = intArguments_.find(int32_t(i));
      if (intArgument != intArguments_.end()) call.intArgument = intArgument->second;
      const auto floats = floatArguments_.find(int32_t(i));
      if (floats != floatArguments_.end()) {
        // Each set float overrides one parameter. params.at throws if the index is past the
        // record's parameters, or past the AX+B default pair.
        for (const auto& [index, value] : floats->second) call.params.at(index) = value;
      }
      maps.push_back(function(call));
    }
  }
  return maps;
}

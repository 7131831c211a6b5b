/*
 * Serialises ModelFile and LayerRecord values into the engine's model byte format, and builds
 * records whose array sizes agree with their shapes. ByteWriter appends little-endian 32-bit
 * words, float bit patterns and four-character tags to one growing buffer. writeModel writes the
 * header through it, then each layer record in list order. Which fields appear depends on the
 * format version, passed from ModelFile down to every record, and on each record's type tag. The
 * make* helpers fill records through fedBy and take their weights from deterministicValues,
 * offsetting the seed for each array.
 */
#include "tools/model_writer/ModelWriter.h"

#include <cstring>
#include <random>
#include <stdexcept>

namespace model_writer {

// ---- Raw fields ---------------------------------------------------------------

ByteWriter& ByteWriter::int32(int32_t value) {
  const auto word = static_cast<uint32_t>(value);
  // Least significant byte first: 0x01020304 is written as 04 03 02 01, and a negative value goes
  // out as its two's-complement bits.
  for (int shift = 0; shift < 32; shift += 8) data_.push_back(static_cast<uint8_t>(word >> shift));
  return *this;
}

ByteWriter& ByteWriter::float32(float value) {
  uint32_t word = 0;
  // memcpy moves the float's bit pattern unchanged, so 1.0f is written as the word 0x3F800000.
  std::memcpy(&word, &value, sizeof(word));
  return int32(static_cast<int32_t>(word));
}

ByteWriter& ByteWriter::tag(const std::string& fourCharacters) {
  // Types, activations and section tags must be exactly four characters, which is why names like
  // "elu " carry a trailing space. No terminator is written.
  if (fourCharacters.size() != 4) throw std::invalid_argument("a tag has four characters: '" + fourCharacters + "'");
  data_.insert(data_.end(), fourCharacters.begin(), fourCharacters.end());
  return *this;
}

ByteWriter& ByteWriter::floats(const std::vector<float>& values) {
  // No count is written; callers that need one use writeCountedFloats.
  for (float value : values) float32(value);
  return *this;
}

ByteWriter& ByteWriter::bytes(const std::vector<uint8_t>& values) {
  data_.insert(data_.end(), values.begin(), values.end());
  return *this;
}

// ---- Records ------------------------------------------------------------------

namespace {

void writePair(ByteWriter& out, const IntPair& pair) { out.int32(pair.first).int32(pair.second); }

void writeCountedFloats(ByteWriter& out, const std::vector<float>& values) {
  out.int32(static_cast<int32_t>(values.size())).floats(values);
}

// co2d, depw and sepa share their start: strides, dilation, activation, sizes, weights.
void writeConvolution(ByteWriter& out, const LayerRecord& layer, int32_t version) {
  writePair(out, layer.strides);
  // Files of version 0 and 1 have no dilation field, so a record written for them is two words
  // shorter.
  if (version >= 2) writePair(out, layer.dilationRate);
  out.tag(layer.activation)
      .int32(layer.outputChannels)
      .int32(layer.filterWidth)
      .int32(layer.filterHeight)
      .int32(layer.inputChannels)
      .floats(layer.weights);
  if (layer.type == "sepa") {
    // The default words are 1, 1 and inputChannels, and the reader takes the input channel count
    // from the last of these. Overriding them lets a test write a record that disagrees with its
    // own weights.
    const std::array<int32_t, 3> words = layer.separableWords.value_or(std::array<int32_t, 3>{1, 1, layer.inputChannels});
    out.int32(layer.pointwiseOutputChannels.value_or(layer.outputChannels));
    for (int32_t word : words) out.int32(word);
    out.floats(layer.pointwiseWeights);
  }
  // Unlike the weights, the biases carry their count.
  writeCountedFloats(out, layer.biases);
}

}  // namespace

void writeHeader(ByteWriter& out, const ModelFile& model) {
  // An explicit layerCount may differ from the number of records actually written.
  const auto layerCount = model.layerCount.value_or(static_cast<int32_t>(model.layers.size()));
  // Version 0 has no tag or version word: the file is just the layer count followed by the
  // records.
  if (model.version == 0) {
    out.int32(layerCount);
    return;
  }
  out.tag("NNin").int32(model.version);
  // From version 3 on, the timestamp, reservedValue and the three reserved words come before the
  // layer count.
  if (model.version >= 3) {
    out.int32(model.timestamp).int32(model.reservedValue);
    for (int32_t word : model.reservedWords) out.int32(word);
  }
  out.int32(layerCount);
  if (model.version >= 5) {
    out.int32(static_cast<int32_t>(model.outputLayers.size()));
    for (int32_t output : model.outputLayers) out.int32(output);
    // The section tag closes the version 5 header; tag() throws if it is not four characters.
    out.tag(model.sectionTag);
  }
}

void writeLayerRecord(ByteWriter& out, const LayerRecord& layer, int32_t version) {
  // All ten input slots are written for every record, unused ones as -1.
  for (int32_t slot : layer.inputs) out.int32(slot);
  out.tag(layer.type);
  const std::string& type = layer.type;
  if (type == "inpu") {
    // Before version 4, an input record has no payload after its tag.
    if (version >= 4) out.int32(layer.outputChannels);
  } else if (type == "zero") {
    out.int32(layer.outputChannels);
  } else if (type == "grpn") {
    out.int32(layer.groupNum);
    writeCountedFloats(out, layer.weights);
    writeCountedFloats(out, layer.biases);
  } else if (type == "dens") {
    out.tag(layer.activation).int32(layer.inputChannels).int32(layer.outputChannels).floats(layer.weights);
    writeCountedFloats(out, layer.biases);
  } else if (type == "co2d" || type == "depw" || type == "sepa") {
    writeConvolution(out, layer, version);
  } else if (type == "maxp" || type == "avg2") {
    writePair(out, layer.strides);
    writePair(out, layer.poolSize);
  } else if (type == "spli") {
    out.int32(layer.startChannel).int32(layer.endChannel);
  } else {
    // Any other tag, including the parameterised types and unknown names, writes its params
    // uncounted.
    out.floats(layer.params);  // empty for the types without payload
  }
}

std::vector<uint8_t> writeModel(const ModelFile& model) {
  ByteWriter out;
  writeHeader(out, model);
  for (const LayerRecord& layer : model.layers) writeLayerRecord(out, layer, model.version);
  return out.data();
}

// ---- Consistent records ---------------------------------------------------------

std::vector<float> deterministicValues(size_t count, uint32_t seed) {
  // A fresh generator per call makes the output depend only on count and seed, not on earlier
  // calls.
  std::mt19937 generator(seed);
  std::uniform_real_distribution<float> distribution(-0.5f, 0.5f);
  std::vector<float> values(count);
  for (float& value : values) value = distribution(generator);
  return values;
}

namespace {

LayerRecord fedBy(const std::string& type, int32_t input, int32_t input2 = -1) {
  LayerRecord layer;
  layer.type = type;
  layer.inputs[0] = input;
  // Slots 2 to 9 keep their default of -1.
  layer.inputs[1] = input2;
  return layer;
}

LayerRecord convolution(const std::string& type, int32_t input, int32_t inputChannels, int32_t outputChannels,
                        int32_t filterWidth, int32_t filterHeight, const std::string& activation, int32_t strides) {
  LayerRecord layer = fedBy(type, input);
  layer.inputChannels = inputChannels;
  layer.outputChannels = outputChannels;
  layer.filterWidth = filterWidth;
  layer.filterHeight = filterHeight;
  layer.activation = activation;
  // A single int fills both halves of the strides pair; dilation stays at its default of 1.
  layer.strides = strides;
  return layer;
}

}  // namespace

// Built without fedBy, so all ten slots stay -1: the input layer reads from nothing.
LayerRecord makeInput(int32_t channels) {
  LayerRecord layer;
  layer.type = "inpu";
  layer.outputChannels = channels;
  return layer;
}

LayerRecord makeZero(int32_t channels) {
  LayerRecord layer;
  layer.type = "zero";
  layer.outputChannels = channels;
  return layer;
}

LayerRecord makeConv2D(int32_t input, int32_t inputChannels, int32_t outputChannels, int32_t filterWidth,
                       int32_t filterHeight, const std::string& activation, int32_t strides, uint32_t seed) {
  LayerRecord layer = convolution("co2d", input, inputChannels, outputChannels, filterWidth, filterHeight, activation,
                                  strides);
  // 3x3 filters from 4 to 4 channels need 3*3*4*4 = 144 weights. The bias seed is offset by one so
  // the biases do not repeat the first weights.
  layer.weights = deterministicValues(size_t(filterWidth) * filterHeight * inputChannels * outputChannels, seed);
  layer.biases = deterministicValues(size_t(outputChannels), seed + 1);
  return layer;
}

LayerRecord makeDepthwise(int32_t input, int32_t channels, int32_t filterWidth, int32_t filterHeight,
                          const std::string& activation, int32_t strides, uint32_t seed) {
  LayerRecord layer =
      convolution("depw", input, channels, channels, filterWidth, filterHeight, activation, strides);
  // One filter per channel: 3x3 over 4 channels gives 36 weights.
  layer.weights = deterministicValues(size_t(filterWidth) * filterHeight * channels, seed);
  layer.biases = deterministicValues(size_t(channels), seed + 1);
  return layer;
}

LayerRecord makeSeparable(int32_t input, int32_t inputChannels, int32_t outputChannels, int32_t filterWidth,
                          int32_t filterHeight, const std::string& activation, int32_t strides, uint32_t seed) {
  LayerRecord layer = convolution("sepa", input, inputChannels, outputChannels, filterWidth, filterHeight,
                                  activation, strides);
  // The depthwise part has fw*fh*in weights and the pointwise part in*out. From 4 to 4 channels
  // with 3x3 filters, that gives 36 and 16.
  layer.weights = deterministicValues(size_t(filterWidth) * filterHeight * inputChannels, seed);
  layer.pointwiseWeights = deterministicValues(size_t(inputChannels) * outputChannels, seed + 1);
  layer.biases = deterministicValues(size_t(outputChannels), seed + 2);
  return layer;
}

LayerRecord makeDense(int32_t input, int32_t inputChannels, int32_t outputChannels, const std::string& activation,
                      uint32_t seed) {
  LayerRecord layer = fedBy("dens", input);
  layer.activation = activation;
  layer.inputChannels = inputChannels;
  layer.outputChannels = outputChannels;
  // A dense layer with 4 inputs and 3 outputs gets 12 weights.
  layer.weights = deterministicValues(size_t(inputChannels) * outputChannels, seed);
  layer.biases = deterministicValues(size_t(outputChannels), seed + 1);
  return layer;
}

LayerRecord makeGroupNorm(int32_t input, int32_t channels, int32_t groupNum, uint32_t seed) {
  LayerRecord layer = fedBy("grpn", input);
  layer.groupNum = groupNum;
  // channels sets only the lengths of scale and offset; the record itself stores just groupNum.
  layer.weights = deterministicValues(size_t(channels), seed);
  layer.biases = deterministicValues(size_t(channels), seed + 1);
  return layer;
}

LayerRecord makePooling(const std::string& type, int32_t input, int32_t strides, int32_t poolSize) {
  LayerRecord layer = fedBy(type, input);
  layer.strides = strides;
  layer.poolSize = poolSize;
  return layer;
}

LayerRecord makeSplit(int32_t input, int32_t startChannel, int32_t endChannel) {
  LayerRecord layer = fedBy("spli", input);
  layer.startChannel = startChannel;
  layer.endChannel = endChannel;
  return layer;
}

LayerRecord makeSimple(const std::string& type, int32_t input, int32_t input2) { return fedBy(type, input, input2); }

LayerRecord makeWithParams(const std::string& type, int32_t input, std::vector<float> params, int32_t input2) {
  LayerRecord layer = fedBy(type, input, input2);
  layer.params = std::move(params);
  return layer;
}

}  // namespace model_writer

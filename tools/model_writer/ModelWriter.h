// Writes model files of the engine's format from values, for tests,
// benchmarks and the tools that build networks.
//
// ModelFile and LayerRecord describe a file field by field; writeModel turns
// them into bytes for any format version (0 = no header, up to 5). Arrays are
// written exactly as given and counts that the format stores are taken from
// the arrays, so a caller can also write inconsistent or corrupt records on
// purpose. ByteWriter appends raw fields for anything the records cannot say.
// The make* functions build consistent records with deterministic weights.
#pragma once

#include <array>
#include <cstdint>
#include <optional>
#include <string>
#include <vector>

namespace model_writer {

// ---- Raw fields ---------------------------------------------------------------

class ByteWriter {
 public:
  ByteWriter& int32(int32_t value);
  ByteWriter& float32(float value);
  // Four characters, first character first; throws std::invalid_argument
  // for any other length.
  ByteWriter& tag(const std::string& fourCharacters);
  ByteWriter& floats(const std::vector<float>& values);
  ByteWriter& bytes(const std::vector<uint8_t>& values);

  const std::vector<uint8_t>& data() const { return data_; }

 private:
  std::vector<uint8_t> data_;
};

// ---- Records ------------------------------------------------------------------

// Two int32 stored for one field; the reader keeps the second.
struct IntPair {
  int32_t first = 1;
  int32_t second = 1;
  IntPair() = default;
  IntPair(int32_t both) : first(both), second(both) {}  // NOLINT: a single value is the usual case
  IntPair(int32_t first, int32_t second) : first(first), second(second) {}
};

// One layer record. Only the fields of the record's type are written.
struct LayerRecord {
  std::array<int32_t, 10> inputs = {-1, -1, -1, -1, -1, -1, -1, -1, -1, -1};
  std::string type = "none";
  std::string activation = "line";  // co2d, depw, sepa, dens
  IntPair strides = 1;              // co2d, depw, sepa, maxp, avg2
  IntPair dilationRate = 1;         // co2d, depw, sepa; written from version 2 on
  IntPair poolSize = 2;             // maxp, avg2
  int32_t outputChannels = 0;       // inpu (version >= 4), zero, co2d, depw, sepa, dens
  int32_t filterWidth = 1;          // co2d, depw, sepa
  int32_t filterHeight = 1;
  int32_t inputChannels = 0;        // co2d, depw, sepa, dens
  std::vector<float> weights;       // co2d/depw/dens weights, sepa depthwise weights, grpn scale
  std::vector<float> pointwiseWeights;  // sepa
  std::vector<float> biases;            // co2d, depw, sepa, dens, grpn offset (count written first)
  // sepa: the channel count before the pointwise weights (default
  // outputChannels) and the three words after it (default 1, 1,
  // inputChannels); the reader takes its input channels from the third.
  std::optional<int32_t> pointwiseOutputChannels;
  std::optional<std::array<int32_t, 3>> separableWords;
  int32_t groupNum = 1;        // grpn
  int32_t startChannel = 0;    // spli
  int32_t endChannel = 0;      // spli
  std::vector<float> params;   // Bila, Mix2, Satu, SBlu, IIRB, IIRH, IIRV, ideM
};

struct ModelFile {
  int32_t version = 5;  // 0: no header, the file starts with the layer count
  int32_t timestamp = 0;               // version >= 3
  int32_t reservedValue = 1;           // version >= 3
  std::array<int32_t, 3> reservedWords = {0, 0, 0};  // version >= 3
  std::optional<int32_t> layerCount;   // default: layers.size()
  std::vector<int32_t> outputLayers;   // version >= 5
  std::string sectionTag = "LAYS";     // version >= 5
  std::vector<LayerRecord> layers;
};

void writeHeader(ByteWriter& out, const ModelFile& model);
void writeLayerRecord(ByteWriter& out, const LayerRecord& layer, int32_t version);
std::vector<uint8_t> writeModel(const ModelFile& model);

// ---- Consistent records ---------------------------------------------------------

// `count` values in -0.5 .. 0.5, the same for the same seed.
std::vector<float> deterministicValues(size_t count, uint32_t seed);

LayerRecord makeInput(int32_t channels);
LayerRecord makeZero(int32_t channels);
// co2d with weights [out][fh][fw][in] and one bias per output channel.
LayerRecord makeConv2D(int32_t input, int32_t inputChannels, int32_t outputChannels, int32_t filterWidth,
                       int32_t filterHeight, const std::string& activation = "line", int32_t strides = 1,
                       uint32_t seed = 1);
LayerRecord makeDepthwise(int32_t input, int32_t channels, int32_t filterWidth, int32_t filterHeight,
                          const std::string& activation = "line", int32_t strides = 1, uint32_t seed = 1);
LayerRecord makeSeparable(int32_t input, int32_t inputChannels, int32_t outputChannels, int32_t filterWidth,
                          int32_t filterHeight, const std::string& activation = "line", int32_t strides = 1,
                          uint32_t seed = 1);
LayerRecord makeDense(int32_t input, int32_t inputChannels, int32_t outputChannels,
                      const std::string& activation = "line", uint32_t seed = 1);
LayerRecord makeGroupNorm(int32_t input, int32_t channels, int32_t groupNum, uint32_t seed = 1);
LayerRecord makePooling(const std::string& type, int32_t input, int32_t strides, int32_t poolSize);
LayerRecord makeSplit(int32_t input, int32_t startChannel, int32_t endChannel);
// A type without payload ("add ", "relu", "ups2", ...); `input2` feeds slot 1.
LayerRecord makeSimple(const std::string& type, int32_t input, int32_t input2 = -1);
// A type carrying float parameters ("Bila", "Mix2", "Satu", "IIRB", ...).
LayerRecord makeWithParams(const std::string& type, int32_t input, std::vector<float> params, int32_t input2 = -1);

}  // namespace model_writer

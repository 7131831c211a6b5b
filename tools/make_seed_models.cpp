// pelarin-make-seed-models FOLDER: writes small model files of every format
// version and every layer type into FOLDER, as starting points for fuzzing
// the loader (and as examples of the format).
#include <cstdio>
#include <filesystem>
#include <fstream>
#include <string>

#include "tools/model_writer/ModelWriter.h"

using namespace model_writer;

namespace {

// Every layer type once, fed from the layer before (two-input types also
// from the input).
std::vector<LayerRecord> everyLayerType() {
  // Layer 0 is the network input. Every other layer is appended through add, which overrides the
  // input slots that the make* call set.
  std::vector<LayerRecord> layers = {makeInput(4)};
  auto add = [&layers](LayerRecord layer) {
    // A non-negative slot 0 is rewired to the layer just before, and a non-negative slot 1 to the
    // input layer; slots left at -1 stay unfed. With the input and one convolution already stored,
    // the next layer gets slot 0 = 1.
    const auto previous = static_cast<int32_t>(layers.size()) - 1;
    if (layer.inputs[0] >= 0) layer.inputs[0] = previous;
    if (layer.inputs[1] >= 0) layer.inputs[1] = 0;
    layers.push_back(std::move(layer));
  };
  add(makeConv2D(0, 4, 4, 3, 3, "relu"));
  add(makeConv2D(0, 4, 4, 1, 1, "sigm"));
  add(makeDepthwise(0, 4, 3, 3, "elu "));
  add(makeSeparable(0, 4, 4, 3, 3, "lre1"));
  add(makeGroupNorm(0, 4, 2));
  add(makePooling("maxp", 0, 2, 2));
  add(makeSimple("ups2", 0));
  add(makePooling("avg2", 0, 1, 3));
  add(makeSimple("upsb", 0));
  add(makeWithParams("Bila", 0, {2.0f, 0.5f}));
  add(makeWithParams("Mix2", 0, {1, 0.5f, 0, 1, 0.1f, 0}, 0));
  add(makeWithParams("Satu", 0, {1.2f}));
  add(makeWithParams("SBlu", 0, {2, 0.5f}));
  add(makeWithParams("IIRB", 0, {2, 0.5f}));
  add(makeWithParams("IIRH", 0, {2, 0.5f}));
  add(makeWithParams("IIRV", 0, {2, 0.5f}));
  add(makeWithParams("ideM", 0, {2, 0.5f}));
  for (const char* type : {"add ", "subt", "mult", "conc"}) add(makeSimple(type, 0, 0));
  for (const char* type : {"inve", "elu ", "relu", "lre1", "lre3", "mre1", "AX+B"}) add(makeSimple(type, 0));
  add(makeSplit(0, 1, 3));
  // makeZero leaves every slot at -1, so this layer reads nothing, while the layer after it is fed
  // from it.
  add(makeZero(2));
  add(makeSimple("gavg", 0));
  add(makeSimple("gmax", 0));
  add(makeDense(0, 4, 3, "lre3"));
  // Input -1 survives add, so this last record stays unfed. It becomes the first output below.
  add(makeSimple("none", -1));
  return layers;
}

bool writeFile(const std::filesystem::path& path, const std::vector<uint8_t>& bytes) {
  // trunc overwrites an older seed of the same name. The stream state after the write tells
  // whether all bytes were accepted.
  std::ofstream file(path, std::ios::binary | std::ios::trunc);
  file.write(reinterpret_cast<const char*>(bytes.data()), static_cast<std::streamsize>(bytes.size()));
  return static_cast<bool>(file);
}

}  // namespace

int main(int argc, char** argv) {
  if (argc != 2) {
    std::fprintf(stderr, "usage: %s FOLDER\n", argv[0]);
    return 2;
  }
  const std::filesystem::path folder = argv[1];
  std::filesystem::create_directories(folder);

  int written = 0;
  // Six files, one per format version from 0 to 5, each holding the same three layers. The only
  // differences between them are the fields that depend on the version.
  for (int32_t version = 0; version <= 5; ++version) {
    ModelFile small;
    small.version = version;
    small.timestamp = 20240101;
    small.reservedValue = 3;
    small.layers = {makeInput(3), makeConv2D(0, 3, 4, 3, 3, "relu"), makeSimple("relu", 1)};
    small.outputLayers = {2};
    // writeFile's bool adds 1 for each file written.
    written += writeFile(folder / ("small_v" + std::to_string(version) + ".model"), writeModel(small));
  }
  ModelFile every;
  every.layers = everyLayerType();
  // Two outputs: the last layer and the first convolution. This model keeps the default version 5,
  // the one that stores output layers.
  every.outputLayers = {static_cast<int32_t>(every.layers.size()) - 1, 1};
  written += writeFile(folder / "every_layer_type.model", writeModel(every));

  std::printf("%d seed models in %s\n", written, folder.c_str());
  // Seven is the six small versions plus the every-type model; any failed write gives status 1.
  return written == 7 ? 0 : 1;
}

// Reading a model file: the header, the output list and the layer records.
#include "NNInference/NNModel.h"

#include <string>

#include "NNInference/NNErrorLog.h"
#include "NNInference/NNModelStream.h"
#include "NNInference/NNTags.h"
#include "NNInference/TempLog.h"

int32_t modelFileVersion = 0;

NNModel::~NNModel() { unload(); }

void NNModel::unload() {
  layers.clear();
  freeImages();
  imagesAllocated = false;
  layerCount = 0;
  outputLayers.clear();
  releaseProgram();
}

void NNModel::freeImages() { images.clear(); }

bool NNModel::loadModelFromStream(cl_context context, cl_device_id device, std::istream& stream) {
  if (!context || !device) return false;
  unload();
  if (!readHeader(stream)) return false;
  // A negative layer count reads as an empty model; building it fails later.
  if (layerCount < 0) return true;
  return readLayers(context, stream);
}

bool NNModel::readHeader(std::istream& stream) {
  ModelStreamReader in(stream);
  timestamp = 0;
  const int32_t firstWord = in.readInt32();
  if (!in.ok()) return failLoad("Fatal NN error: Model has 0 size");

  modelFileVersion = 0;
  reservedValue = 1;
  if (firstWord == kTagModelMagic) {
    modelFileVersion = in.readInt32();
    if (modelFileVersion >= 3) {
      timestamp = in.readInt32();
      const int32_t reserved = in.readInt32();
      if (modelFileVersion >= 4) reservedValue = reserved;
      for (int word = 0; word < 3; ++word) in.readInt32();
    } else {
      timestamp = 19000;
    }
    layerCount = in.readInt32();
  } else {
    layerCount = firstWord;  // a file without header starts with its layer count
  }
  if (!in.ok()) return failLoad("Fatal NN error: Model truncated");
  if (layerCount == 0) return failLoad("Fatal NN error: No layers in model");

  if (modelFileVersion >= 5) {
    const int32_t outputCount = in.readInt32();
    if (outputCount < 0) return failLoad("Fatal NN error: File corrupt");
    // Entries are read one by one, so the data, not the count, bounds the list.
    for (int32_t n = 0; n < outputCount && in.ok(); ++n) outputLayers.push_back(in.readInt32());
    const int32_t sectionTag = in.readInt32();
    if (!in.ok()) return failLoad("Fatal NN error: Model truncated");
    if (sectionTag != kTagLayerSection) return failLoad("Fatal NN error: File corrupt");
    // The planner indexes layers with these entries.
    for (int32_t output : outputLayers) {
      if (output < 0 || output >= layerCount) {
        return failLoad("Fatal NN error: Output layer out of range:" + std::to_string(output));
      }
    }
  }
  return true;
}

bool NNModel::readLayers(cl_context context, std::istream& stream) {
  for (int32_t i = 0; i < layerCount; ++i) {
    const std::string index = std::to_string(i);
    if (stream.fail()) return failLoad("Fatal NN error: Model truncated");

    std::unique_ptr<NNLayer> layer;
    try {
      layer = std::make_unique<NNLayer>(stream, "kernel" + index, context, kernelDimsPixels);
    } catch (...) {
      return failLoad("Fatal NN error: load layer exception:" + index);
    }
    // A record cut short by the end of the data (also the last one).
    if (stream.fail()) return failLoad("Fatal NN error: Model truncated");
    layers.push_back(std::move(layer));

    for (int32_t slot : layers.back()->inputs) {
      if (slot < -1 || slot > i + 1) return failLoad("Fatal NN error: load layer error, model corrupt:" + index);
    }
    // Layers run in file order: an input from this layer or a later one has
    // no output yet when this layer runs.
    for (int32_t slot : layers.back()->inputs) {
      if (slot >= i) return failLoad("Fatal NN error: load layer error, input not from an earlier layer:" + index);
    }
  }
  return true;
}

bool NNModel::failLoad(const std::string& message) {
  unload();
  NNreportError(message);
  return false;
}

void NNModel::logLine(const std::string& text) const {
  if (!logFileName.empty()) addLineToTempLog(logFileName, text);
}

void NNModel::releaseProgram() {
  if (program) oclCheckError(clReleaseProgram(program));
  program = nullptr;
}

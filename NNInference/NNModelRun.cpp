// Running a planned model: the upload, the layer loop and the result cache.
//
// A layer's `computed` flag says its map holds its output for the current
// input, so a repeated run skips it. Buffers are shared, though: a map's
// content survives only until the next holder of its buffer runs. Whatever
// invalidates a layer therefore also invalidates the results its rerun needs
// or overwrites (invalidateLayer).
#include <cmath>
#include <cstdio>
#include <string>

#include "NNInference/NNErrorLog.h"
#include "NNInference/NNModel.h"
#include "NNInference/TempLog.h"

namespace {

void logRun(const NNModel& model, const std::string& text) {
  if (!model.logFileName.empty()) addLineToTempLog(model.logFileName, text);
}

// Reads the map back and waits for the queue, so a debug run stops at the
// first failing layer.
bool readBackAndFinish(NNImage& image, cl_command_queue queue) {
  bool ok = image.readFromGPU(queue);
  cl_int status = clFlush(queue);
  oclCheckError(status);
  ok = ok && status == CL_SUCCESS;
  status = clFinish(queue);
  oclCheckError(status);
  return ok && status == CL_SUCCESS;
}

// The layer that took over `layer`'s buffer after it (at most one).
int32_t successorOf(const NNModel& model, int32_t layer) {
  for (size_t k = size_t(layer) + 1; k < model.layers.size(); ++k) {
    if (model.layers[k]->imageIndex == layer) return static_cast<int32_t>(k);
  }
  return -1;
}

bool namesInput(const NNLayer& layer, int32_t input) {
  for (int32_t slot : layer.inputs) {
    if (slot == input) return true;
  }
  return false;
}

}  // namespace

// ---- The run -------------------------------------------------------------------

bool NNModel::processImage(cl_command_queue queue, const float* input, bool debug) {
  logRun(*this, "* Process image started");
  if (!queue) {
    logRun(*this, "processImage Error: no command_queue");
    return false;
  }
  if (layers.empty() || images.empty() || !imagesAllocated) return false;
  // A computed first layer means this input is already on the device.
  if (!layers[0]->computed && !images[0]->copyFrom(input, queue)) {
    logRun(*this, "processImage Error: copyFrom source data");
    return false;
  }
  return processLayers(queue, debug);
}

bool NNModel::process2Inputs(cl_command_queue queue, const float* input1, const float* input2, bool debug) {
  logRun(*this, "* Process image started");
  if (!queue) {
    logRun(*this, "processImage Error: no command_queue");
    return false;
  }
  if (layers.size() < 2 || images.size() < 2 || !imagesAllocated) return false;
  if (!images[0]->copyFrom(input1, queue)) {
    logRun(*this, "process2Inputs Error: copyFrom source data 1");
    return false;
  }
  if (!images[1]->copyFrom(input2, queue)) {
    logRun(*this, "process2Inputs Error: copyFrom source data 2");
    return false;
  }
  // Both uploads replaced the maps, so their readers must run again.
  invalidateLayer(0);
  invalidateLayer(1);
  return processLayers(queue, debug);
}

bool NNModel::processLayers(cl_command_queue queue, bool debug) {
  if (images.size() != layers.size()) return false;  // not planned
  if (debug && !images.empty() && !readBackAndFinish(*images[0], queue)) return false;

  for (size_t i = 0; i < layers.size(); ++i) {
    NNLayer& layer = *layers[i];
    if (layer.computed) continue;
    const std::string index = std::to_string(i);
    const std::string type = tagText(layer.type);
    logRun(*this, "Processing layer " + index + " " + type);
    if (debug) {
      std::printf("Processing layer %i. %s. \n", int(i), type.c_str());
      std::printf("Input channels: %i, %i, output channels %i, strides %i, dilation %i, kernel width %i. \n",
                  layer.inputChannels, layer.inputChannels2, layer.outputChannels, layer.strides, layer.dilationRate,
                  layer.filterWidth);
    }

    NNImage& output = *images[i];
    // The planner refuses layers without a first input except these, whose
    // kernels only write: they get their own map as the input argument.
    NNImage& input = layer.inputs[0] >= 0 ? *images[layer.inputs[0]] : output;
    bool ok = true;
    if (layer.type == nnTag("inpu") || layer.type == nnTag("none")) {
      ok = true;
    } else if (layer.readsTwoInputs()) {
      ok = layer.inputs[1] >= 0 && layer.processImages2Inputs(input, *images[layer.inputs[1]], output, queue);
    } else if (layer.type == nnTag("IIRB") || layer.type == nnTag("SBlu")) {
      ok = layer.processImagesIIRBlur(input, output, queue);
    } else if (layer.type == nnTag("grpn")) {
      ok = layer.processImagesGroupNorm(input, output, queue);
    } else {
      ok = layer.processImages(input, output, queue);
    }
    if (ok && debug) ok = readBackAndFinish(output, queue);

    if (!ok) {
      logRun(*this, "Error processing layer " + index + type);
      NNreportError(modelName + "\nError processing layer " + index + type);
      return false;
    }
    layer.computed = true;
  }
  logRun(*this, "* Process image finished:1");
  return true;
}

// ---- The result cache ------------------------------------------------------------

bool NNModel::setLayerArgumentsFloat(int32_t layer, int32_t argument, float value) {
  if (layer < 0 || size_t(layer) >= layers.size()) return false;
  std::vector<float>& params = layers[layer]->params;
  if (argument < 0 || size_t(argument) >= params.size()) return false;
  float& stored = params[argument];
  if (stored != value || std::isnan(stored) || std::isnan(value)) {
    stored = value;
    invalidateLayer(layer);
  }
  return true;
}

bool NNModel::setLayerArgumentInt(int32_t layer, int32_t value) {
  if (layer < 0 || size_t(layer) >= layers.size()) return false;
  if (layers[layer]->intArgument != value) {
    layers[layer]->intArgument = value;
    invalidateLayer(layer);
  }
  return true;
}

void NNModel::invalidateLayer(int32_t layer) {
  // Each step follows one way a rerun of `l` reaches other results: its
  // readers read what it writes; the map it overwrote (its own input when it
  // runs in place) must be made again first; the map that took over its
  // buffer later is destroyed by the rerun; and an input whose buffer a
  // later layer took no longer holds what the rerun reads.
  int32_t l = layer;
  while (l >= 0 && size_t(l) < layers.size() && layers[l]->computed) {
    layers[l]->computed = false;
    for (size_t reader = size_t(l) + 1; reader < layers.size(); ++reader) {
      if (namesInput(*layers[reader], l)) invalidateLayer(static_cast<int32_t>(reader));
    }
    invalidateLayer(successorOf(*this, l));
    for (int32_t slot : layers[l]->inputs) {
      if (slot >= 0 && successorOf(*this, slot) >= 0) invalidateLayer(slot);
    }
    const int32_t overwritten = layers[l]->imageIndex;
    if (overwritten == l) break;
    l = overwritten;
  }
}

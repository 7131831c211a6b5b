// Memory planning: the size of every feature map for one input size, which
// maps share a device buffer, and the buffers themselves.
//
// Device memory is the scarce resource. A map may take over the buffer of an
// earlier map once every reader of that map has been planned, and an
// element-wise layer writes over its own input when it is that input's last
// reader. Readers are counted per input slot in `consumers`; `consumed`
// counts the readers planned so far, so a buffer is free when the two agree.
// Taking a buffer over adds one to its holder's `consumers`, so it is handed
// out once, and the holders of one buffer form a chain through `imageIndex`.
#include <string>

#include "NNInference/NNErrorLog.h"
#include "NNInference/NNModel.h"
#include "NNInference/TempLog.h"

namespace {

void logPlan(const NNModel& model, const std::string& text) {
  if (!model.logFileName.empty()) addLineToTempLog(model.logFileName, text);
}

bool isFree(const NNLayer& layer) { return layer.consumers == layer.consumed; }

// Every connected slot counts, the first input as much as the ninth: a layer
// holds its inputs' buffers until it has been planned. The same rule feeds
// `consumers` and `consumed`, so the two can only agree once all are planned.
template <typename Visit>
void forEachInput(const NNLayer& layer, Visit visit) {
  for (int32_t slot : layer.inputs) {
    if (slot >= 0) visit(slot);
  }
}

void resetPlanningState(NNModel& model) {
  for (const std::unique_ptr<NNLayer>& layer : model.layers) {
    layer->consumers = 0;
    layer->consumed = 0;
    layer->imageIndex = -1;
    layer->isOutput = false;
    layer->computed = false;  // the maps are new: no cached result survives
  }
}

// ---- Pass 1: sizes -----------------------------------------------------------

// The group-norm kernels keep per-column sums and per-channel factors.
bool createGroupNormBuffers(NNLayer& layer, cl_context context) {
  for (cl_mem* buffer : {&layer.sumsBuffer, &layer.channelBuffer}) {
    if (*buffer) oclCheckError(clReleaseMemObject(*buffer));
    *buffer = nullptr;
  }
  const size_t sums = size_t(layer.outputChannels) * size_t(layer.outputWidth);
  const size_t factors = size_t(layer.outputChannels);
  cl_int status = CL_SUCCESS;
  layer.sumsBuffer = clCreateBuffer(context, CL_MEM_READ_WRITE, sums * sizeof(float), nullptr, &status);
  oclCheckError(status);
  if (status != CL_SUCCESS) return false;
  layer.channelBuffer = clCreateBuffer(context, CL_MEM_READ_WRITE, factors * sizeof(float), nullptr, &status);
  oclCheckError(status);
  return status == CL_SUCCESS;
}

// Sizes layer i's map and appends it to the model's images.
bool sizeLayer(NNModel& model, int32_t i, cl_context context, int32_t width, int32_t height, int32_t channels) {
  NNLayer& layer = *model.layers[i];
  const std::string at = std::to_string(i);
  // Maps are made in file order, so only earlier layers have one to read.
  for (int32_t slot : layer.inputs) {
    if (slot < -1 || slot >= i) {
      NNreportError("Input not from an earlier layer for layer " + at);
      return false;
    }
  }
  forEachInput(layer, [&](int32_t slot) { model.layers[slot]->consumers += 1; });

  if (layer.type == nnTag("none")) {
    layer.sourceWidth = layer.sourceHeight = layer.outputWidth = layer.outputHeight = 0;
    model.images.push_back(std::make_unique<NNImage>(0, 0, 0, false, model.allocatedImages));
    return true;
  }
  if (layer.type == nnTag("inpu") || layer.type == nnTag("zero")) {
    if (layer.outputChannels == 0) layer.outputChannels = channels;
    layer.sourceWidth = layer.outputWidth = width;
    layer.sourceHeight = layer.outputHeight = height;
  } else {
    if (layer.inputs[0] < 0) {
      NNreportError("Input not connected for layer " + at);
      return false;
    }
    const NNImage& first = *model.images[layer.inputs[0]];
    const NNImage* second = layer.inputs[1] >= 0 ? model.images[layer.inputs[1]].get() : nullptr;
    if (first.size() == 0 || (second && second->size() == 0)) {
      NNreportError("Input map is empty for layer " + at);
      return false;
    }
    if (!layer.sizeFromInputs(i, first, second)) return false;
  }

  const int64_t floats = int64_t(layer.outputWidth) * layer.outputHeight * layer.outputChannels;
  if (floats > INT32_MAX) {
    NNreportError("Feature map too large for layer " + at);
    return false;
  }
  if (layer.type == nnTag("grpn") && !createGroupNormBuffers(layer, context)) return false;
  model.images.push_back(std::make_unique<NNImage>(layer.outputWidth, layer.outputHeight, layer.outputChannels,
                                                   false, model.allocatedImages));
  return true;
}

// ---- Pass 2: sharing ---------------------------------------------------------

// The map whose buffer layer i may take: its own first input when it may
// write over it as the last reader, else the lowest-indexed free map.
int32_t sharingCandidate(const NNModel& model, int32_t i) {
  const NNLayer& layer = *model.layers[i];
  const int32_t first = layer.inputs[0];
  if (first >= 0 && layer.inPlace) {
    const NNLayer& input = *model.layers[first];
    if (input.consumers - 1 == input.consumed && model.images[first]->size() > 0) return first;
  }
  for (int32_t j = 0; j < i; ++j) {
    // An empty map has no buffer to hand on.
    if (isFree(*model.layers[j]) && model.images[j]->size() > 0) return j;
  }
  return -1;
}

void shareBuffer(NNModel& model, int32_t i) {
  NNImage& image = *model.images[i];
  const int64_t size = image.size();
  // An empty map ("none") needs no buffer; OpenCL has no empty buffers.
  if (size == 0) return;

  const int32_t candidate = sharingCandidate(model, i);
  if (candidate < 0) {
    image.bufferSize = static_cast<int32_t>(size);
    image.ownsBuffer = true;
    logPlan(model, "Alloc:layer " + std::to_string(i) + ", image index -1, current image size " + std::to_string(size));
    return;
  }

  model.layers[candidate]->consumers += 1;  // handed out once
  image.ownsBuffer = false;
  model.layers[i]->imageIndex = candidate;
  // The buffer belongs to the first map of the chain; every map on the way
  // must know it is large enough for this one.
  int32_t holder = candidate;
  int32_t owner = candidate;
  while (holder >= 0) {
    NNImage& held = *model.images[holder];
    if (held.bufferSize < size) held.bufferSize = static_cast<int32_t>(size);
    owner = holder;
    holder = model.layers[holder]->imageIndex;
  }
  logPlan(model, "Coloc:layer " + std::to_string(i) + ", image index " + std::to_string(candidate) + ", buffer size " +
                     std::to_string(model.images[candidate]->bufferSize) + ", current image size " +
                     std::to_string(size) + " steal from " + std::to_string(owner));
}

// ---- Pass 3: buffers ---------------------------------------------------------

bool allocateBuffers(NNModel& model, cl_context context) {
  bool allCreated = true;
  for (size_t j = 0; j < model.images.size(); ++j) {
    NNImage& image = *model.images[j];
    image.logFileName = model.logFileName;
    const int32_t shared = model.layers[j]->imageIndex;
    if (image.ownsBuffer && !image.buffer && context) {
      logPlan(model, "Allocating CL:layer " + std::to_string(j) + ", image index " + std::to_string(shared) +
                         ", allocated size " + std::to_string(image.bufferSize) + ", current image size " +
                         std::to_string(image.size()));
      if (!image.createBuffer(context, image.bufferSize)) allCreated = false;
    } else if (!image.ownsBuffer && shared >= 0) {
      image.buffer = model.images[shared]->buffer;  // planned before this one
    }
  }
  return allCreated;
}

}  // namespace

bool NNModel::calculateImageSizes(cl_context context, cl_device_id device, int32_t width, int32_t height,
                                  int32_t channels) {
  freeImages();
  imagesAllocated = false;
  resetPlanningState(*this);
  if (width < 1 || height < 1 || channels < 1) {
    NNreportError("Input size " + std::to_string(width) + "x" + std::to_string(height) + "x" +
                  std::to_string(channels) + " cannot be planned");
    return false;
  }

  const auto count = static_cast<int32_t>(layers.size());
  for (int32_t i = 0; i < count; ++i) {
    if (!sizeLayer(*this, i, context, width, height, channels)) return false;
  }

  if (!compileKernels(context, device)) {
    NNreportError("Error compiling kernels!");
    return false;
  }

  // A model output is read after the run, so its buffer is never reused.
  for (int32_t output : outputLayers) {
    if (output < 0 || output >= count) {
      NNreportError("Output layer out of range: " + std::to_string(output));
      return false;
    }
    layers[output]->consumers += 1;
    layers[output]->isOutput = true;
  }

  for (int32_t i = 0; i < count; ++i) {
    shareBuffer(*this, i);
    forEachInput(*layers[i], [&](int32_t slot) { layers[slot]->consumed += 1; });
  }

  imagesAllocated = allocateBuffers(*this, context);
  if (!imagesAllocated) return false;
  allocatedHeight = height;
  allocatedWidth = width;
  return true;
}

int64_t NNModel::getImagesMemorySize() const {
  int64_t bytes = 0;
  for (const std::unique_ptr<NNImage>& image : images) {
    if (image->ownsBuffer) bytes += image->size() * int64_t(sizeof(float));
  }
  return bytes;
}

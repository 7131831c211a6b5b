// A network: its layers read from a model file, the feature maps planned for
// an input size, and the OpenCL program built from all layers' kernels.
//
// NNModel.cpp reads the file format; NNModelProgram.cpp builds the program
// (with the compiled-program cache of NNProgramCache.h); NNModelPlanner.cpp
// sizes the feature maps and shares their buffers; NNModelRun.cpp runs the
// layers and keeps their results between runs.
#pragma once

#include <CL/cl.h>

#include <cstdint>
#include <filesystem>
#include <istream>
#include <memory>
#include <string>
#include <vector>

#include "NNInference/NNImage.h"
#include "NNInference/NNLayer.h"

// Version of the model file read last (0 for a file without header). The
// layer records of a file depend on it, so two models must not be read at the
// same time.
extern int32_t modelFileVersion;

class NNModel {
 public:
  NNModel() = default;
  ~NNModel();
  NNModel(const NNModel&) = delete;
  NNModel& operator=(const NNModel&) = delete;

  // ---- Reading (NNModel.cpp)
  // Reads a whole model file, uploading the weights to `context`. Replaces
  // any model loaded before. On failure reports why and leaves the model
  // empty.
  bool loadModelFromStream(cl_context context, cl_device_id device, std::istream& stream);
  // Releases layers, feature maps and program: the model is empty.
  void unload();
  // Deletes every feature map (owners release their buffers).
  void freeImages();

  // ---- Program building (NNModelProgram.cpp)
  // Specialises every layer with its current sizes, builds one program for
  // all of them and creates each layer's kernels.
  bool compileKernels(cl_context context, cl_device_id device);
  // Makes `program` from the text: from the cache file when it holds a
  // usable binary, else by compiling (and then writing the cache file).
  bool createProgram(const std::string& programText, cl_context context, cl_device_id device);
  // Builds `program` from source with the engine's fast-math options.
  bool buildProgram(cl_device_id device);
  // Creates and builds `program` from a cached binary; false when unusable.
  bool loadPrecompiledKernelFromFile(const std::filesystem::path& path, cl_context context, cl_device_id device);

  // ---- Memory planning (NNModelPlanner.cpp)
  // Sizes every feature map for a width x height x channels input, builds
  // the program for those sizes, lets maps share buffers that nobody reads
  // any more and creates the buffers. Replaces the previous plan.
  bool calculateImageSizes(cl_context context, cl_device_id device, int32_t width, int32_t height,
                           int32_t channels);
  // Bytes of the maps that own a buffer, counted at their own size.
  int64_t getImagesMemorySize() const;

  // ---- Running (NNModelRun.cpp)
  // Uploads the input into the first map (unless it is still there from the
  // last run) and runs every layer whose result is not cached.
  bool processImage(cl_command_queue queue, const float* input, bool debug);
  // The same for two-input networks: maps 0 and 1, always uploaded.
  bool process2Inputs(cl_command_queue queue, const float* input1, const float* input2, bool debug);
  // Runs, in file order, every layer that is not `computed`.
  bool processLayers(cl_command_queue queue, bool debug);
  // Change one float parameter / the int argument of a layer; a changed
  // value drops the cached results that depend on it. False (and nothing
  // touched) for an index outside the model or the layer's parameters.
  bool setLayerArgumentsFloat(int32_t layer, int32_t argument, float value);
  bool setLayerArgumentInt(int32_t layer, int32_t value);
  // Marks the layer and every result that its recomputation needs or
  // destroys as not computed.
  void invalidateLayer(int32_t layer);

  std::vector<std::unique_ptr<NNLayer>> layers;  // file order: position = layer index
  std::vector<std::unique_ptr<NNImage>> images;  // one per layer, made by planning
  int32_t layerCount = 0;
  int32_t timestamp = 0;
  int32_t reservedValue = 1;  // kept from the header, not used
  bool imagesAllocated = false;
  int32_t allocatedHeight = 0;
  int32_t allocatedWidth = 0;
  cl_program program = nullptr;
  std::string modelName = "AILayers";  // first line of layer failure messages
  std::string logFileName;             // "ailayers.log" when logging, else empty
  bool useProgramCache = true;
  std::vector<int32_t> outputLayers;   // layers whose maps are model outputs
  int32_t allocatedImages = 0;         // live device buffers owned by images

 private:
  bool readHeader(std::istream& stream);
  bool readLayers(cl_context context, std::istream& stream);
  bool failLoad(const std::string& message);
  void logLine(const std::string& text) const;
  void releaseProgram();
};

// One layer of a network: its record from the model file, its weights on the
// device, its kernel text and kernels, and the planning and run state that the
// planner and the layer loop keep per layer.
//
// A layer is read from the model stream when it is constructed (NNLayer.cpp);
// its kernel templates are chosen at the end of that read and specialised and
// turned into kernel objects when the model's program is built
// (NNLayerKernels.cpp).
#pragma once

#include <CL/cl.h>

#include <array>
#include <cstdint>
#include <istream>
#include <string>
#include <vector>

#include "NNInference/NNTags.h"

class ModelStreamReader;
class NNImage;

// Launch shape of a layer's kernels: what one work item computes.
enum kernelDimensionsEnum : int32_t {
  kernelDimsAllValues = -1,       // 1-D: width x height x channels
  kernelDimsSingle = 0,           // one work item
  kernelDimsColumns = 1,          // 1-D: one per column
  kernelDimsPixels = 2,           // 2-D: one per output pixel
  kernelDimsPixelsChannels = 3,   // 3-D: pixel and output channel
  kernelDimsOutputChannels = 4,   // 1-D: one per output channel
  kernelDimsRows = 5,             // 1-D: one per row
};

// Replaces every occurrence of `word`, left to right, continuing after each
// inserted replacement (so a replacement that contains the word is not
// replaced again).
void replaceAll(std::string& text, const std::string& word, const std::string& replacement);

class NNLayer {
 public:
  static constexpr int kInputSlots = 10;

  // Reads one record (loadLayerFromStream). Throws when the record is corrupt
  // or its weights cannot be uploaded; a record cut short by the end of the
  // data leaves the stream failed, which the model reports.
  NNLayer(std::istream& stream, const std::string& kernelName, cl_context context,
          kernelDimensionsEnum dimensions);
  ~NNLayer();
  NNLayer(const NNLayer&) = delete;
  NNLayer& operator=(const NNLayer&) = delete;

  // ---- Reading (NNLayer.cpp)
  // Reads the record; true when it was read whole and a kernel was chosen
  // (or the type needs none).
  bool loadLayerFromStream(std::istream& stream, const std::string& kernelName, cl_context context);

  // ---- Kernel text and kernels (NNLayerKernels.cpp)
  // Chooses the templates for the layer's type and names them after
  // `baseName`; false (and a report) for a type without templates.
  bool loadKernel(const std::string& baseName);
  // Appends one template and names it; positive local sizes replace
  // localWorkSize.
  bool loadKernelFromString(const std::string& templateText, const std::string& kernelName, int localX,
                            int localY);
  // Specialises the layer's text with its numbers into specialisedSource.
  bool applyMacros();
  // Creates the layer's kernel objects from the model's built program.
  bool createKernel(const std::string& baseName, cl_program program);
  // Name of the activation function the kernel text calls.
  std::string getActivationFunctionName() const;

  // ---- Shapes (NNLayerShapes.cpp)
  // True for the types whose kernel reads the maps of slots 0 and 1.
  bool readsTwoInputs() const;
  // Sizes the layer's output from the maps it reads (`second` is slot 1's
  // map or null) for the layer at `index`. False, with a report, when the
  // layer's kernels cannot run on these maps.
  bool sizeFromInputs(int32_t index, const NNImage& first, const NNImage* second);

  // ---- Running (NNLayerExecution.cpp)
  // Bind the layer's arguments and launch its kernels, writing `output`.
  bool processImages(NNImage& input, NNImage& output, cl_command_queue queue);
  bool processImages2Inputs(NNImage& input1, NNImage& input2, NNImage& output, cl_command_queue queue);
  bool processImagesIIRBlur(NNImage& input, NNImage& output, cl_command_queue queue);
  bool processImagesGroupNorm(NNImage& input, NNImage& output, cl_command_queue queue);
  // Launches one kernel shaped by `dimensions` over `map`. Local sizes of 0
  // take localWorkSize; they are shrunk to fit the device and the global
  // size, and a device that rejects them gets smaller ones.
  bool executeKernel(const NNImage& map, cl_command_queue queue, cl_kernel kernel, int localX,
                     kernelDimensionsEnum dimensions, int localY);

  // ---- The record
  int32_t type = nnTag("none");
  int32_t activation = nnTag("line");
  std::array<int32_t, kInputSlots> inputs;  // -1 unused, else the feeding layer's index
  int32_t filterWidth = 0;
  int32_t filterHeight = 0;
  int32_t inputChannels = 0;
  int32_t inputChannels2 = 0;
  int32_t outputChannels = 0;
  int32_t strides = 1;
  int32_t dilationRate = 1;
  int32_t poolSize = 0;
  int32_t groupNum = 0;
  int32_t weightsCount = 0;
  int32_t pointwiseCount = 0;
  int32_t biasesCount = 0;
  int32_t startChannel = 0;
  std::vector<float> params;            // float parameters, passed as trailing kernel arguments
  std::vector<float> weights;           // host copies, kept after upload
  std::vector<float> pointwiseWeights;
  std::vector<float> biases;

  // ---- Kernels
  kernelDimensionsEnum kernelDimensions = kernelDimsPixels;
  int32_t intArgument = 0;
  int32_t medianCoef = 256;
  bool inPlace = false;  // may write over its first input
  std::array<int32_t, 2> localWorkSize = {16, 1};
  int32_t kernelCount = 1;
  std::string source;             // templates with kernel names, never specialised in place
  std::string specialisedSource;  // source with this plan's numbers (applyMacros)
  std::vector<cl_kernel> kernels;

  // ---- Device copies of the weights (read-only, made while reading)
  cl_mem weightsBuffer = nullptr;
  cl_mem pointwiseBuffer = nullptr;
  cl_mem biasesBuffer = nullptr;

  // ---- Planning: sizes, buffer sharing, group-norm scratch buffers
  int32_t sourceWidth = 0;
  int32_t sourceHeight = 0;
  int32_t outputWidth = 0;
  int32_t outputHeight = 0;
  bool isOutput = false;
  int32_t consumers = 0;
  int32_t consumed = 0;
  int32_t imageIndex = -1;  // -1: owns its map's buffer, else the layer whose buffer it took
  cl_mem sumsBuffer = nullptr;
  cl_mem channelBuffer = nullptr;

  // ---- Run state: the output in the buffer is valid for the current input
  bool computed = false;

 private:
  void readPayload(ModelStreamReader& in);
  void readConvolution(ModelStreamReader& in);
  void uploadWeights(cl_context context);
  void releaseKernels();
  void releaseDeviceObjects();
};

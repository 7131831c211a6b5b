// One inference session: an OpenCL device, its context and queue, and one
// model planned for an input size and run on it.
//
// The session picks a device from the rated list (NNDevices.h), opens it,
// reads a model into it, plans the feature maps for an input size (the plan
// and the built program are reused while the size stays) and runs the model,
// handing back the host copy of its last feature map. The back-end that owns
// a session tears it down and initializes it again on the next device when a
// run fails. One thread at a time.
#pragma once

#include <CL/cl.h>

#include <cstddef>
#include <cstdint>
#include <map>
#include <string>
#include <vector>

#include "NNInference/NNDevices.h"
#include "NNInference/NNModel.h"

class NNInference {
 public:
  NNInference() = default;
  // Adopts a context made elsewhere (retained here, released with the
  // session), for loading models without a queue. Not `initialized`.
  NNInference(cl_context context, cl_device_id device);
  ~NNInference();  // runs freeOpenCL
  NNInference(const NNInference&) = delete;
  NNInference& operator=(const NNInference&) = delete;

  // ---- Devices --------------------------------------------------------------
  // Opens device `deviceIndex` of the rated list (platforms whose bit is set in
  // `platformSkip` are not visited). `name` names the model in messages.
  bool initialize(int32_t deviceIndex, bool logging, const std::string& name, int32_t platformSkip);
  // The enumeration alone: the usable devices, best first. True when at least
  // one platform exists. Sets deviceCount.
  bool getOpenCLDeviceList(std::vector<DEVICES>& devices, int32_t platformSkip);
  // Unloads the model and releases queue and context; may be initialized again.
  void freeOpenCL();

  // ---- Model ----------------------------------------------------------------
  // Reads a model file held in memory into `model`, uploading its weights.
  // The bytes are copied; the caller may release them afterwards.
  bool loadModelFromMemory(const void* bytes, size_t length);
  // Plans and allocates the feature maps for an input of this size; returns
  // at once when the size is the planned one.
  bool allocate(int32_t width, int32_t height, int32_t channels);
  // Runs the model on an interleaved float image of the planned size. Returns
  // the last feature map's host array (valid until the next run, plan or
  // unload) or null; the reason goes to the error sink.
  float* predict(const float* input, int32_t width, int32_t height, int32_t channels, bool debug);
  // The same for networks whose layers 0 and 1 take one input each.
  float* predict2Inputs(const float* input1, const float* input2, int32_t width, int32_t height,
                        int32_t channels, bool debug);
  // Hands floatArguments and intArguments to the layers they address.
  void setArgumentsToModel();

  // ---- Information ----------------------------------------------------------
  // deviceInfo and the device memory of the planned feature maps; stores
  // deviceCount in `outDeviceCount` when given.
  std::string getNNEngineInformation(int32_t* outDeviceCount);

  bool initialized = false;  // context and queue exist
  bool logging = false;      // write diagnostic log lines
  cl_context context = nullptr;
  cl_command_queue queue = nullptr;
  cl_platform_id platforms[kMaxPlatforms] = {};
  cl_device_id device = nullptr;
  std::string deviceInfo;         // engine information text
  std::string deviceDescription;  // vendor + " - " + device name
  std::string name;               // model name, used in messages
  NNModel model;
  int32_t deviceCount = 0;        // usable devices found by the last enumeration
  std::map<int32_t, float> floatArguments;  // key: layer index * 16 + argument index
  std::map<int32_t, int32_t> intArguments;  // key: layer index * 16 (+ anything below 16)

 private:
  // Channels the first map expects: the first layer's output channels when
  // positive, else 3.
  int32_t expectedInputChannels() const;
  bool isPlannedSize(int32_t width, int32_t height) const;
  bool inputFitsPlan(int32_t width, int32_t height, int32_t channels);
  float* readLastFeatureMap();
  float* resultOfRun(bool processed, bool tellSink);
  void describeDevice(const DEVICES& chosen);
  void logLine(const std::string& text) const;
};

// One inference session: an OpenCL context and device with one model.
//
// For now the session adopts a context and device made elsewhere and loads
// models into them. Device enumeration and rating, the command queue,
// planning and running arrive with the rest of the session.
#pragma once

#include <CL/cl.h>

#include <cstddef>
#include <cstdint>
#include <map>
#include <string>

#include "NNInference/NNModel.h"

class NNInference {
 public:
  NNInference() = default;
  // Uses an existing context (retained here, released with the session).
  NNInference(cl_context context, cl_device_id device);
  ~NNInference();
  NNInference(const NNInference&) = delete;
  NNInference& operator=(const NNInference&) = delete;

  // Reads a model file held in memory into `model`, uploading its weights.
  // The bytes are copied; the caller may release them afterwards.
  bool loadModelFromMemory(const void* bytes, size_t length);

  // ---- Still to come: initialize, getOpenCLDeviceList, sortByRating,
  // allocate, predict, predict2Inputs, setArgumentsToModel, freeOpenCL,
  // getNNEngineInformation.

  bool initialized = false;  // context and queue exist
  bool logging = false;      // write diagnostic log lines
  cl_context context = nullptr;
  cl_command_queue queue = nullptr;
  cl_platform_id platforms[5] = {};
  cl_device_id device = nullptr;
  std::string deviceInfo;         // engine information text
  std::string deviceDescription;  // vendor + " - " + device name
  std::string name;               // model name, used in messages
  NNModel model;
  int32_t deviceCount = 0;
  std::map<int32_t, float> floatArguments;  // key: layer index * 16 + argument index
  std::map<int32_t, int32_t> intArguments;
};

#include "NNInference/NNInference.h"

#include <sstream>

#include "NNInference/NNErrorLog.h"
#include "NNInference/TempLog.h"

NNInference::NNInference(cl_context context, cl_device_id device) : context(context), device(device) {
  if (context) oclCheckError(clRetainContext(context));
}

NNInference::~NNInference() {
  model.unload();  // layers release their buffers before the context goes
  if (queue) oclCheckError(clReleaseCommandQueue(queue));
  if (context) oclCheckError(clReleaseContext(context));
}

bool NNInference::loadModelFromMemory(const void* bytes, size_t length) {
  if (!bytes || !context) return false;
  // The reader works on its own copy, so it keeps no reference to the caller's bytes.
  std::istringstream stream(std::string(static_cast<const char*>(bytes), length), std::ios::binary);
  if (logging) model.logFileName = kTempLogFileName;
  const bool loaded = model.loadModelFromStream(context, device, stream);
  if (logging) {
    addLineToTempLog(kTempLogFileName,
                     "loadModel: " + std::to_string(loaded ? 1 : 0) + "  ModelSize:" + std::to_string(length));
  }
  return loaded;
}

// Construction of the inference back-end for a ModelSystem.
#include "NNInference/ModelLogicFactory.h"

namespace {

// The OpenCL back-end registers here (setModelLogicMaker at start-up).
ModelLogicMaker openCLMaker = nullptr;

}  // namespace

ModelLogicMaker setModelLogicMaker(ModelLogicMaker maker) {
  ModelLogicMaker previous = openCLMaker;
  openCLMaker = maker;
  return previous;
}

std::unique_ptr<ModelLogic> createModelLogic(ModelSystem system, int32_t deviceIndex, const std::string& name) {
  if (system != ModelSystemOpenCL || openCLMaker == nullptr) return nullptr;
  return openCLMaker(deviceIndex, name);
}

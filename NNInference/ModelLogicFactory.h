// Construction of the inference back-end for a ModelSystem.
//
// The runner asks createModelLogic() for its back-end instead of naming the
// implementation, so the runner builds and runs without the OpenCL back-end
// linked in, and tests put fakes in its place.
#pragma once

#include <cstdint>
#include <memory>
#include <string>

#include "NNInference/ModelLogic.h"

// Makes one back-end for a device index (position in the rated device list)
// and a model name.
using ModelLogicMaker = std::unique_ptr<ModelLogic> (*)(int32_t deviceIndex, const std::string& name);

// Installs the maker for ModelSystemOpenCL and returns the one it replaces,
// so a test can put the previous maker back. Call it before runners are
// created (start-up or test set-up); it is not guarded against a concurrent
// createModelLogic().
ModelLogicMaker setModelLogicMaker(ModelLogicMaker maker);

// A new back-end, or null when the system has none (any value but
// ModelSystemOpenCL) or no maker is installed.
std::unique_ptr<ModelLogic> createModelLogic(ModelSystem system, int32_t deviceIndex, const std::string& name);

// Running a written model through a real inference session on the first
// OpenCL device, and comparing its maps with the reference evaluator's.
#pragma once

#include <cstdint>
#include <string>
#include <vector>

#include "NNInference/NNInference.h"
#include "tests/support/reference_network.h"
#include "tools/model_writer/ModelWriter.h"

// Opens device 0 of the rated list for the session; false when there is none.
bool openFirstDevice(NNInference& session, const std::string& name);

// Loads and plans the model for the inputs' size and runs it (two inputs run
// the two-input path). Returns the last map; an empty map (0 x 0 x 0) when
// any step failed.
ReferenceMap runOnEngine(NNInference& session, const model_writer::ModelFile& model,
                         const std::vector<ReferenceMap>& inputs);

// The current contents of one planned map, read back from the device.
ReferenceMap readEngineMap(NNInference& session, int32_t layer);

// Empty when the maps agree: same size, and every value within
// 1e-4 * |expected| + 1e-5 * (largest |expected| in the map). Otherwise a
// description of the disagreement for the failure message.
std::string compareMaps(const ReferenceMap& actual, const ReferenceMap& expected);

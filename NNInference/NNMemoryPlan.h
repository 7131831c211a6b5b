// How much device memory a plan saves by sharing buffers, for reports.
#pragma once

#include <cstdint>

class NNModel;

struct NNMemoryPlanSummary {
  int64_t plannedBytes = 0;     // the device buffers the plan creates
  int64_t featureMapBytes = 0;  // every feature map in a buffer of its own
  int32_t buffers = 0;          // device buffers the plan creates
  int32_t featureMaps = 0;      // maps that need storage (not empty)
};

// Summary of the model's current plan (all zero before planning).
NNMemoryPlanSummary summarizeMemoryPlan(const NNModel& model);

/*
 * Adds up, over the model's non-empty feature maps, the bytes each map would take in a buffer of
 * its own and the bytes of the buffers the plan actually creates.
 */
#include "NNInference/NNMemoryPlan.h"

#include "NNInference/NNModel.h"

NNMemoryPlanSummary summarizeMemoryPlan(const NNModel& model) {
  NNMemoryPlanSummary summary;
  for (const std::unique_ptr<NNImage>& image : model.images) {
    const int64_t bytes = image->size() * int64_t(sizeof(float));
    if (bytes == 0) continue;
    summary.featureMapBytes += bytes;
    summary.featureMaps += 1;
    if (image->ownsBuffer) {
      // An owning map is counted at its bufferSize, which planning raised to fit every map sharing
      // it.
      summary.plannedBytes += int64_t(image->bufferSize) * int64_t(sizeof(float));
      summary.buffers += 1;
    }
  }
  return summary;
}

// The layer types of the reference evaluator, one plain function each.
//
// Every function computes one layer's output map from its input map(s) and
// record. The families live in their own files: reference_convolutions.cpp,
// reference_pixelwise.cpp, reference_pooling.cpp, reference_filters.cpp.
#pragma once

#include <cstdint>
#include <string>
#include <vector>

#include "tests/support/reference_network.h"

struct ReferenceLayerCall {
  const model_writer::LayerRecord& record;
  const ReferenceMap& input;    // slot 0
  const ReferenceMap* input2;   // slot 1, or null
  std::vector<float> params;    // the record's parameters after run-time changes
  int32_t intArgument = 0;      // run-time mode ("SBlu")
};

using ReferenceLayerFunction = ReferenceMap (*)(const ReferenceLayerCall& call);

// The function for a type tag ("co2d", "relu", ...); null for unknown tags.
ReferenceLayerFunction referenceLayerFor(const std::string& type);

// The activation a convolution or dense layer applies ("line", "relu", ...).
float referenceActivation(const std::string& activation, float x);

// ---- Families ----------------------------------------------------------------
// reference_convolutions.cpp
ReferenceMap referenceConvolution(const ReferenceLayerCall& call);
ReferenceMap referenceDepthwise(const ReferenceLayerCall& call);
ReferenceMap referenceSeparable(const ReferenceLayerCall& call);
ReferenceMap referenceDense(const ReferenceLayerCall& call);
ReferenceMap referenceGroupNorm(const ReferenceLayerCall& call);
// reference_pixelwise.cpp
ReferenceMap referencePixelwise(const ReferenceLayerCall& call);  // one-input element-wise types
ReferenceMap referenceTwoInputs(const ReferenceLayerCall& call);  // add, subt, mult, conc, Mix2
ReferenceMap referenceSplit(const ReferenceLayerCall& call);
ReferenceMap referenceSaturation(const ReferenceLayerCall& call);
ReferenceMap referenceLinear(const ReferenceLayerCall& call);      // AX+B
// reference_pooling.cpp
ReferenceMap referencePooling(const ReferenceLayerCall& call);    // maxp, avg2
ReferenceMap referenceUpsampling(const ReferenceLayerCall& call); // ups2, upsb
ReferenceMap referenceGlobalPooling(const ReferenceLayerCall& call);  // gavg, gmax
// reference_filters.cpp
ReferenceMap referenceRecursiveBlur(const ReferenceLayerCall& call);  // IIRB, IIRH, IIRV
ReferenceMap referenceBilateral(const ReferenceLayerCall& call);      // Bila
ReferenceMap referenceSmartBlur(const ReferenceLayerCall& call);      // SBlu in its four modes
ReferenceMap referenceMedian(const ReferenceLayerCall& call);         // ideM

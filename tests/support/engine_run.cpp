/*
 * Helpers that run a model built with model_writer through a real NNInference session and check
 * its maps against reference maps. runOnEngine serialises the model, loads it from memory,
 * allocates for the first input's size, predicts, and copies the values of the session's last
 * image. readEngineMap reads one planned image back from the device. compareMaps turns a
 * disagreement into failure text. A failing step yields a default ReferenceMap instead of an
 * exception.
 */
#include "tests/support/engine_run.h"

#include <algorithm>
#include <cmath>
#include <sstream>

bool openFirstDevice(NNInference& session, const std::string& name) {
  return session.initialize(0, false, name, 0);
}

ReferenceMap runOnEngine(NNInference& session, const model_writer::ModelFile& model,
                         const std::vector<ReferenceMap>& inputs) {
  const std::vector<uint8_t> bytes = model_writer::writeModel(model);
  // at(0) throws std::out_of_range when inputs is empty. Every input is taken to have the first
  // one's width, height and channels.
  const ReferenceMap& first = inputs.at(0);
  if (!session.loadModelFromMemory(bytes.data(), bytes.size())) return {};
  if (!session.allocate(first.width, first.height, first.channels)) return {};
  // Exactly two inputs take the two-input path. Any other count uses only the first input.
  const float* result =
      inputs.size() == 2
          ? session.predict2Inputs(first.values.data(), inputs[1].values.data(), first.width, first.height,
                                   first.channels, false)
          : session.predict(first.values.data(), first.width, first.height, first.channels, false);
  if (!result) return {};
  // The output size comes from the last planned image, and that many floats are copied from
  // result.
  const NNImage& last = *session.model.images.back();
  ReferenceMap map(last.width, last.height, last.channels);
  std::copy(result, result + map.values.size(), map.values.begin());
  return map;
}

ReferenceMap readEngineMap(NNInference& session, int32_t layer) {
  NNImage& image = *session.model.images.at(layer);
  // The image is read back through the session's queue, and a failed read gives an empty map.
  if (!image.readFromGPU(session.queue)) return {};
  ReferenceMap map(image.width, image.height, image.channels);
  std::copy(image.hostData.begin(), image.hostData.begin() + map.values.size(), map.values.begin());
  return map;
}

std::string compareMaps(const ReferenceMap& actual, const ReferenceMap& expected) {
  std::ostringstream report;
  // A size mismatch returns before any value comparison, so actual is never indexed past its end.
  if (actual.width != expected.width || actual.height != expected.height || actual.channels != expected.channels) {
    report << "size " << actual.width << "x" << actual.height << "x" << actual.channels << ", expected "
           << expected.width << "x" << expected.height << "x" << expected.channels;
    return report.str();
  }
  float largest = 0.0f;
  // The largest magnitude sets an absolute floor. For example, with largest 10 and want 2 the
  // tolerance is 0.0002 + 0.0001 = 0.0003, so values near zero are not held to a purely relative
  // bound.
  for (float v : expected.values) largest = std::max(largest, std::fabs(v));
  size_t wrong = 0;
  for (size_t i = 0; i < expected.values.size(); ++i) {
    const float want = expected.values[i], got = actual.values[i];
    const float tolerance = 1e-4f * std::fabs(want) + 1e-5f * largest;
    if (std::fabs(got - want) <= tolerance) continue;  // also false for NaN
    // Every mismatch is counted, but only the first five are described.
    if (++wrong <= 5) {
      // Flat index to position: with width 2 and 3 channels, i = 7 is pixel 2, which is (0, 1),
      // channel 1.
      const size_t pixel = i / expected.channels;
      report << "  (" << pixel % expected.width << ", " << pixel / expected.width << ") channel "
             << i % expected.channels << ": " << got << ", expected " << want << "\n";
    }
  }
  if (wrong == 0) return {};
  return std::to_string(wrong) + " of " + std::to_string(expected.values.size()) + " values differ:\n" + report.str();
}

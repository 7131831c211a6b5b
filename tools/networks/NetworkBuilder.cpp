/*
 * Implements the builder's layer calls. Each call checks that its source indices already exist and
 * that the weight and bias sizes fit the recorded channel counts, then fills a
 * model_writer::LayerRecord and appends it with its output channel count. layers_ and channels_
 * grow in lockstep, so an index returned by append names the same layer in both, and channels() of
 * that index is valid for later calls. model() wraps the records in a file whose output is the
 * last appended layer.
 */
#include "tools/networks/NetworkBuilder.h"

#include <stdexcept>

namespace networks {

namespace {

// Each double is narrowed to float by the range constructor, because the records store float
// weights and biases.
std::vector<float> toFloats(const std::vector<double>& values) { return {values.begin(), values.end()}; }

// Returns the row length that every row shares. It throws on an empty matrix or on rows of unequal
// length, such as {{1, 2}, {3}}, so the callers' size checks compare a single width.
size_t columnsOf(const Matrix& matrix) {
  if (matrix.empty()) throw std::logic_error("empty weight matrix");
  for (const auto& row : matrix) {
    if (row.size() != matrix.front().size()) throw std::logic_error("ragged weight matrix");
  }
  return matrix.front().size();
}

}  // namespace

// Valid indices are 0 .. layers_.size() - 1, which are only those append has already returned, so
// a layer can read only earlier layers.
void NetworkBuilder::requireLayer(int layer) const {
  if (layer < 0 || layer >= static_cast<int>(layers_.size())) {
    throw std::logic_error("layer " + std::to_string(layer) + " does not exist yet");
  }
}

// Both vectors grow together, so lastLayer() (size - 1) addresses the new record and its channel
// count.
int NetworkBuilder::append(model_writer::LayerRecord layer, int outputChannels) {
  layers_.push_back(std::move(layer));
  channels_.push_back(outputChannels);
  return lastLayer();
}

int NetworkBuilder::input(int channels) { return append(model_writer::makeInput(channels), channels); }

int NetworkBuilder::pointwise(int source, const Matrix& weights, const std::vector<double>& biases,
                              const std::string& activation) {
  requireLayer(source);
  const int inputs = channels(source);
  // Pointwise weights are [output][input]. For example, the two chroma rows over RGB form 2 rows
  // of 3 columns with 2 biases, which gives 2 output channels.
  if (columnsOf(weights) != static_cast<size_t>(inputs) || biases.size() != weights.size()) {
    throw std::logic_error("pointwise weights do not fit layer " + std::to_string(source));
  }
  model_writer::LayerRecord layer = model_writer::makeSimple("co2d", source);
  layer.activation = activation;
  layer.inputChannels = inputs;
  layer.outputChannels = static_cast<int32_t>(weights.size());
  // Rows are flattened in order, so the stored layout is output-major.
  for (const auto& row : weights) {
    for (double w : row) layer.weights.push_back(static_cast<float>(w));
  }
  layer.biases = toFloats(biases);
  const int outputs = layer.outputChannels;
  return append(std::move(layer), outputs);
}

int NetworkBuilder::convolution(int source, int outputChannels, int filterSize, int strides,
                                const std::vector<double>& weights, const std::vector<double>& biases,
                                const std::string& activation) {
  requireLayer(source);
  // Even filters would read taps past their rows: the kernel visits
  // -size/2 .. +size/2 around the centre.
  if (filterSize % 2 == 0) throw std::logic_error("filter sizes must be odd");
  const int inputs = channels(source);
  // The face-size filter gives an example: 1 output x 9 x 9 taps x 1 input channel needs 81
  // weights and 1 bias.
  if (weights.size() != static_cast<size_t>(outputChannels * filterSize * filterSize * inputs) ||
      biases.size() != static_cast<size_t>(outputChannels)) {
    throw std::logic_error("convolution weights do not fit layer " + std::to_string(source));
  }
  model_writer::LayerRecord layer = model_writer::makeSimple("co2d", source);
  layer.activation = activation;
  layer.inputChannels = inputs;
  layer.outputChannels = outputChannels;
  layer.filterWidth = filterSize;
  layer.filterHeight = filterSize;
  layer.strides = strides;
  layer.weights = toFloats(weights);
  layer.biases = toFloats(biases);
  return append(std::move(layer), outputChannels);
}

int NetworkBuilder::dense(int source, const Matrix& weights, const std::vector<double>& biases,
                          const std::string& activation) {
  requireLayer(source);
  // Dense weights are the transpose of pointwise ones: the rows must match the source's channels,
  // and the column count sets the outputs. For example, {{gain}} is 1 input to 1 output.
  const size_t outputs = columnsOf(weights);
  if (weights.size() != static_cast<size_t>(channels(source)) || biases.size() != outputs) {
    throw std::logic_error("dense weights do not fit layer " + std::to_string(source));
  }
  model_writer::LayerRecord layer = model_writer::makeSimple("dens", source);
  layer.activation = activation;
  layer.inputChannels = channels(source);
  layer.outputChannels = static_cast<int32_t>(outputs);
  for (const auto& row : weights) {
    for (double w : row) layer.weights.push_back(static_cast<float>(w));
  }
  layer.biases = toFloats(biases);
  return append(std::move(layer), static_cast<int>(outputs));
}

int NetworkBuilder::multiply(int source, int factor) {
  requireLayer(source);
  requireLayer(factor);
  // A source with 2 channels and a factor with 1 passes because 2 % 1 == 0. A source with 3
  // channels and a factor with 2 throws.
  if (channels(source) % channels(factor) != 0) {
    throw std::logic_error("multiply: the factor's channels must repeat evenly across the source's");
  }
  return append(model_writer::makeSimple("mult", source, factor), channels(source));
}

int NetworkBuilder::concatenate(int first, int second) {
  requireLayer(first);
  requireLayer(second);
  // No size check is made here; the output channel count is the sum of the two inputs' counts.
  return append(model_writer::makeSimple("conc", first, second), channels(first) + channels(second));
}

int NetworkBuilder::add(int first, int second) {
  requireLayer(first);
  requireLayer(second);
  if (channels(first) != channels(second)) throw std::logic_error("add: channel counts differ");
  return append(model_writer::makeSimple("add ", first, second), channels(first));
}

int NetworkBuilder::split(int source, int startChannel, int endChannel) {
  requireLayer(source);
  // The range is half-open [start, end), so split(blurred, 2, 3) takes the third channel alone.
  if (startChannel < 0 || endChannel <= startChannel || endChannel > channels(source)) {
    throw std::logic_error("split: channel range outside layer " + std::to_string(source));
  }
  return append(model_writer::makeSplit(source, startChannel, endChannel), endChannel - startChannel);
}

int NetworkBuilder::averagePool2(int source) {
  requireLayer(source);
  // The 2 x 2 window with stride 2 halves width and height and keeps the channel count.
  return append(model_writer::makePooling("avg2", source, 2, 2), channels(source));
}

int NetworkBuilder::recursiveBlur(int source, double radius, double threshold) {
  requireLayer(source);
  return append(model_writer::makeWithParams("IIRB", source, {static_cast<float>(radius), static_cast<float>(threshold)}),
                channels(source));
}

model_writer::ModelFile NetworkBuilder::model() const {
  model_writer::ModelFile file;
  file.version = 5;
  file.layers = layers_;
  file.outputLayers = {lastLayer()};
  return file;
}

}  // namespace networks

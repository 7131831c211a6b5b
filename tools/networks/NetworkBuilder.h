// Builds a model as a list of operations on feature maps.
//
// Every call appends one layer record and returns its index, which later
// calls name as their input, so a network reads like the data flow it
// computes. The builder tracks each map's channel count and refuses a layer
// whose inputs do not fit (std::logic_error): a design mistake shows when the
// network is built, not as a planner warning at run time.
#pragma once

#include <string>
#include <vector>

#include "tools/model_writer/ModelWriter.h"

namespace networks {

using Matrix = std::vector<std::vector<double>>;  // [row][column]

class NetworkBuilder {
 public:
  int input(int channels);

  // 1 x 1 convolution: out[o] = act(sum_i weights[o][i] * in[i] + biases[o]).
  int pointwise(int source, const Matrix& weights, const std::vector<double>& biases,
                const std::string& activation = "line");
  // Square filter, weights [output][row][column][input] flattened; zero outside the map.
  int convolution(int source, int outputChannels, int filterSize, int strides, const std::vector<double>& weights,
                  const std::vector<double>& biases, const std::string& activation = "line");
  // Reads the first pixel's channels: meant for 1 x 1 maps. weights[input][output].
  int dense(int source, const Matrix& weights, const std::vector<double>& biases,
            const std::string& activation = "line");

  int multiply(int source, int factor);  // factor's channels repeat across source's
  int concatenate(int first, int second);
  int add(int first, int second);
  int split(int source, int startChannel, int endChannel);
  int averagePool2(int source);  // 2 x 2 mean, half the size
  // Two-pass recursive blur along rows, then columns; `radius` is the layer's
  // first parameter (the engine derives the filter coefficient from it), each
  // step stays within `threshold` of the pixel's own value.
  int recursiveBlur(int source, double radius, double threshold);

  int channels(int layer) const { return channels_.at(layer); }
  int lastLayer() const { return static_cast<int>(layers_.size()) - 1; }

  // Version 5 file whose single output is the last layer.
  model_writer::ModelFile model() const;

 private:
  int append(model_writer::LayerRecord layer, int outputChannels);
  void requireLayer(int layer) const;

  std::vector<model_writer::LayerRecord> layers_;
  std::vector<int> channels_;
};

}  // namespace networks

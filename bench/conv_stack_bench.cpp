// A 3 x 3 convolution stack (3 -> 32 -> 32 -> 32 -> 3 channels, relu after
// each) on one 832 x 832 x 3 network tile: the engine on the OpenCL device
// beside OpenCV's DNN module on the CPU, with the same weights and input.
//
// Each iteration is one whole run: upload, four convolutions, read-back (the
// engine's result cache is dropped first, as for every new tile). GFLOP/s
// counts 2 x 9 x in x out multiply-adds per output pixel. After the cases the
// program prints the engine / OpenCV time ratio of this run.
#include <benchmark/benchmark.h>

#include <chrono>
#include <cmath>
#include <cstdio>
#include <map>
#include <random>
#include <string>
#include <vector>

#include "NNInference/NNErrorLog.h"
#include "NNInference/NNInference.h"
#include "tools/model_writer/ModelWriter.h"

#if __has_include(<opencv2/dnn.hpp>)
#include <opencv2/core.hpp>
#include <opencv2/dnn.hpp>
#define CONV_STACK_WITH_OPENCV 1
#endif

namespace {

constexpr int kSize = 832;
constexpr int kInputChannels = 3;
// Channels after each layer; the first layer reads kInputChannels.
const std::vector<int> kLayerChannels = {32, 32, 32, 3};

double flopsPerRun() {
  double flops = 0.0;
  int inputs = kInputChannels;
  for (int outputs : kLayerChannels) {
    flops += 2.0 * 9.0 * inputs * outputs * double(kSize) * kSize;
    inputs = outputs;
  }
  return flops;
}

model_writer::ModelFile convolutionStack() {
  model_writer::ModelFile model;
  model.layers.push_back(model_writer::makeInput(kInputChannels));
  int inputs = kInputChannels;
  for (size_t i = 0; i < kLayerChannels.size(); ++i) {
    model.layers.push_back(model_writer::makeConv2D(int32_t(i), inputs, kLayerChannels[i], 3, 3, "relu", 1,
                                                    uint32_t(100 + 10 * i)));
    inputs = kLayerChannels[i];
  }
  return model;
}

// Interleaved input, the same for both.
const std::vector<float>& inputImage() {
  static const std::vector<float> image = [] {
    std::vector<float> values(size_t(kSize) * kSize * kInputChannels);
    std::mt19937 generator(3);
    std::uniform_real_distribution<float> distribution(0.0f, 1.0f);
    for (float& v : values) v = distribution(generator);
    return values;
  }();
  return image;
}

// Seconds per run of each case, for the ratio printed at the end.
std::map<std::string, double> secondsPerRun;

void reportRun(benchmark::State& state, const std::string& name, double seconds) {
  secondsPerRun[name] = seconds / double(state.iterations());
  state.counters["GFLOP/s"] =
      benchmark::Counter(flopsPerRun() * double(state.iterations()) / 1e9, benchmark::Counter::kIsRate);
}

// ---- The engine --------------------------------------------------------------------

// Interleaved output of the engine, kept for the comparison with OpenCV.
std::vector<float> engineOutput;

void BM_Engine(benchmark::State& state) {
  errorCallback = errorCallbackConsole;
  NNInference session;
  const std::vector<uint8_t> bytes = model_writer::writeModel(convolutionStack());
  if (!session.initialize(0, false, "conv-stack", 0) || !session.loadModelFromMemory(bytes.data(), bytes.size()) ||
      !session.allocate(kSize, kSize, kInputChannels)) {
    state.SkipWithError(("engine not ready: " + oclErrorLog).c_str());
    return;
  }
  const float* result = session.predict(inputImage().data(), kSize, kSize, kInputChannels, false);  // warm-up
  if (!result) {
    state.SkipWithError(("engine run failed: " + oclErrorLog).c_str());
    return;
  }
  engineOutput.assign(result, result + size_t(kSize) * kSize * kLayerChannels.back());

  double seconds = 0.0;
  for (auto _ : state) {
    const auto start = std::chrono::steady_clock::now();
    for (auto& layer : session.model.layers) layer->computed = false;
    benchmark::DoNotOptimize(session.predict(inputImage().data(), kSize, kSize, kInputChannels, false));
    seconds += std::chrono::duration<double>(std::chrono::steady_clock::now() - start).count();
  }
  reportRun(state, "engine", seconds);
  state.SetLabel(session.deviceDescription);
}
BENCHMARK(BM_Engine)->Unit(benchmark::kMillisecond)->UseRealTime()->MinTime(3.0);

// ---- OpenCV DNN ---------------------------------------------------------------------

#ifdef CONV_STACK_WITH_OPENCV
// The same stack as an OpenCV net: weights turned from [out][row][column][in]
// into OpenCV's [out][in][row][column].
cv::dnn::Net openCVStack() {
  const model_writer::ModelFile model = convolutionStack();
  cv::dnn::Net net;
  for (size_t i = 1; i < model.layers.size(); ++i) {
    const model_writer::LayerRecord& layer = model.layers[i];
    const int outputs = layer.outputChannels, inputs = layer.inputChannels;
    cv::Mat weights(std::vector<int>{outputs, inputs, 3, 3}, CV_32F);
    for (int o = 0; o < outputs; ++o)
      for (int row = 0; row < 3; ++row)
        for (int column = 0; column < 3; ++column)
          for (int c = 0; c < inputs; ++c)
            weights.ptr<float>(o, c)[row * 3 + column] = layer.weights[((size_t(o) * 3 + row) * 3 + column) * inputs + c];
    cv::Mat biases(1, outputs, CV_32F);
    for (int o = 0; o < outputs; ++o) biases.at<float>(0, o) = layer.biases[o];

    cv::dnn::LayerParams convolution;
    convolution.set("kernel_size", 3);
    convolution.set("pad", 1);
    convolution.set("stride", 1);
    convolution.set("num_output", outputs);
    convolution.set("bias_term", true);
    convolution.blobs = {weights, biases};
    net.addLayerToPrev("conv" + std::to_string(i), "Convolution", convolution);
    cv::dnn::LayerParams relu;
    net.addLayerToPrev("relu" + std::to_string(i), "ReLU", relu);
  }
  net.setPreferableBackend(cv::dnn::DNN_BACKEND_OPENCV);
  net.setPreferableTarget(cv::dnn::DNN_TARGET_CPU);
  return net;
}

// The input as a planar 1 x C x H x W blob.
cv::Mat planarInput() {
  cv::Mat blob(std::vector<int>{1, kInputChannels, kSize, kSize}, CV_32F);
  const std::vector<float>& image = inputImage();
  for (int c = 0; c < kInputChannels; ++c) {
    float* plane = blob.ptr<float>(0, c);
    for (size_t p = 0; p < size_t(kSize) * kSize; ++p) plane[p] = image[p * kInputChannels + c];
  }
  return blob;
}

// Largest difference between OpenCV's planar output and the engine's interleaved one.
double largestDifference(const cv::Mat& planar) {
  const int channels = kLayerChannels.back();
  double largest = 0.0;
  for (int c = 0; c < channels; ++c) {
    const float* plane = planar.ptr<float>(0, c);
    for (size_t p = 0; p < size_t(kSize) * kSize; ++p) {
      largest = std::max(largest, double(std::fabs(plane[p] - engineOutput[p * channels + c])));
    }
  }
  return largest;
}

void BM_OpenCVDnn(benchmark::State& state) {
  cv::dnn::Net net = openCVStack();
  const cv::Mat input = planarInput();
  net.setInput(input);
  cv::Mat output = net.forward();  // warm-up
  if (!engineOutput.empty()) state.counters["max |difference|"] = largestDifference(output);

  double seconds = 0.0;
  for (auto _ : state) {
    const auto start = std::chrono::steady_clock::now();
    net.setInput(input);
    output = net.forward();
    benchmark::DoNotOptimize(output.data);
    seconds += std::chrono::duration<double>(std::chrono::steady_clock::now() - start).count();
  }
  reportRun(state, "opencv", seconds);
  state.SetLabel("OpenCV " CV_VERSION ", " + std::to_string(cv::getNumThreads()) + " threads");
}
BENCHMARK(BM_OpenCVDnn)->Unit(benchmark::kMillisecond)->UseRealTime()->MinTime(3.0);
#endif

}  // namespace

int main(int argc, char** argv) {
  benchmark::Initialize(&argc, argv);
  if (benchmark::ReportUnrecognizedArguments(argc, argv)) return 1;
  benchmark::RunSpecifiedBenchmarks();
  benchmark::Shutdown();
  if (secondsPerRun.count("engine") && secondsPerRun.count("opencv")) {
    std::printf("engine / OpenCV DNN time ratio: %.3f (%.1f ms / %.1f ms per run, %.2f GFLOP per run)\n",
                secondsPerRun["engine"] / secondsPerRun["opencv"], secondsPerRun["engine"] * 1e3,
                secondsPerRun["opencv"] * 1e3, flopsPerRun() / 1e9);
  }
  return 0;
}

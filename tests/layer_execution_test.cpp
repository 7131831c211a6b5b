// Running planned models: work-group sizes and the device's refusals, the
// arguments each kind of layer gets, and the result cache with its
// invalidation.
#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <functional>
#include <random>
#include <set>
#include <sstream>
#include <string>
#include <vector>

#include "NNInference/NNErrorLog.h"
#include "NNInference/NNKernelLaunch.h"
#include "NNInference/NNModel.h"
#include "tests/support/opencl_device_test.h"
#include "tools/model_writer/ModelWriter.h"

namespace {

using namespace model_writer;

// ---- A device that records launches and can refuse them ---------------------------------

struct Launch {
  // Each launch keeps its kernel handle so that launchedLayers can map the launch back to the
  // layer that owns that kernel.
  cl_kernel kernel;
  cl_uint dimensions;
  // Dimensions past `dimensions` keep the defaults set in recordingEnqueue: 1 for global and 0 for
  // local.
  WorkSize global;
  WorkSize local;
};

// This state is shared by the hook and the tests. Each RecordedLaunches constructor resets it, so
// a recorder only sees the launches made during its own lifetime.
std::vector<Launch> launches;
std::vector<cl_int> refusals;  // statuses returned, in order, before launches go through
bool launchForReal = true;     // false: accept every launch without running it

// The signature matches clEnqueueNDRangeKernel, so this function can stand in for it through the
// hook. Every call is recorded, including refused ones, so a retry shows up as another entry.
// Queued refusals are returned first, oldest first. Once they run out, the call either succeeds
// without running anything or is forwarded unchanged to the real enqueue.
cl_int recordingEnqueue(cl_command_queue queue, cl_kernel kernel, cl_uint dimensions, const size_t* offset,
                        const size_t* global, const size_t* local, cl_uint eventCount, const cl_event* events,
                        cl_event* event) {
  Launch launch{kernel, dimensions, {1, 1, 1}, {0, 0, 0}};
  for (cl_uint d = 0; d < dimensions; ++d) {
    launch.global[d] = global[d];
    // A null local size, which leaves the choice to the runtime, is recorded as 0.
    launch.local[d] = local ? local[d] : 0;
  }
  launches.push_back(launch);
  if (!refusals.empty()) {
    const cl_int status = refusals.front();
    // Taking refusals from the front makes {CL_OUT_OF_RESOURCES, CL_INVALID_WORK_GROUP_SIZE}
    // refuse the first launch and then the second.
    refusals.erase(refusals.begin());
    return status;
  }
  // With forReal false, maps far larger than any real buffer can be launched, because only the
  // sizes are checked.
  if (!launchForReal) return CL_SUCCESS;
  return clEnqueueNDRangeKernel(queue, kernel, dimensions, offset, global, local, eventCount, events, event);
}

// Routes the engine's launches through recordingEnqueue while it lives.
class RecordedLaunches {
 public:
  // The state is cleared before the hook is installed. A test that wants refusals must therefore
  // assign them after constructing the recorder.
  explicit RecordedLaunches(bool forReal = true) {
    launches.clear();
    refusals.clear();
    launchForReal = forReal;
    enqueueNDRangeKernelHook = recordingEnqueue;
  }
  // Restoring the real enqueue here ties recording to the recorder's scope, which is why the
  // recomputation test puts its recorder in its own block.
  ~RecordedLaunches() { enqueueNDRangeKernelHook = clEnqueueNDRangeKernel; }
};

// When no outputs are given, the last layer becomes the only output. For example, three layers
// give outputLayers {2}.
ModelFile modelOf(std::vector<LayerRecord> layers, std::vector<int32_t> outputs = {}) {
  ModelFile file;
  file.layers = std::move(layers);
  file.outputLayers = outputs.empty() ? std::vector<int32_t>{int32_t(file.layers.size()) - 1} : std::move(outputs);
  return file;
}

// The values are deterministic for a given seed and lie in [0, 1). prepare always uses seed 7, so
// reruns and cases see the same input.
std::vector<float> randomValues(size_t count, uint32_t seed) {
  std::mt19937 generator(seed);
  std::uniform_real_distribution<float> distribution(0.0f, 1.0f);
  std::vector<float> values(count);
  for (float& value : values) value = distribution(generator);
  return values;
}

float maxDifference(const std::vector<float>& a, const std::vector<float>& b) {
  // A length mismatch yields infinity, so every EXPECT_LT on the result fails instead of comparing
  // only a prefix.
  if (a.size() != b.size()) return INFINITY;
  float worst = 0.0f;
  for (size_t i = 0; i < a.size(); ++i) worst = std::max(worst, std::fabs(a[i] - b[i]));
  return worst;
}

class LayerExecutionTest : public OpenCLDeviceTest {
 protected:
  // Runs a test did not read back are finished here: PoCL compiles queued
  // kernels on a thread of its own, which must not still be busy when the
  // compiler's libraries are torn down at exit.
  void TearDown() override {
    // The device may be unavailable, and then there is no queue to finish.
    if (device_ != nullptr && device_->available()) clFinish(device_->queue);
  }

  // Loads and plans the model for a width x height input.
  void prepare(const ModelFile& file, int32_t width, int32_t height) {
    // Writing the model and loading it back through a stream means every test also exercises the
    // loader.
    const std::vector<uint8_t> bytes = writeModel(file);
    std::istringstream stream(std::string(bytes.begin(), bytes.end()));
    ASSERT_TRUE(model_.loadModelFromStream(device_->context, device_->device, stream)) << oclErrorLog;
    // The input size takes its channel count from layer 0, the input layer, so the data matches
    // what the model expects.
    const int32_t channels = model_.layers[0]->outputChannels;
    ASSERT_TRUE(model_.calculateImageSizes(device_->context, device_->device, width, height, channels))
        << oclErrorLog;
    // The input is interleaved per pixel: value c of pixel p sits at p * channels + c, the
    // indexing the expected computations below rely on.
    input_ = randomValues(size_t(width) * height * channels, 7);
  }

  bool run() { return model_.processImage(device_->queue, input_.data(), false); }

  // images.at throws for a layer index outside the model, instead of reading past the end. The
  // host copy is returned only after readFromGPU has filled it.
  std::vector<float> read(size_t layer) {
    NNImage& image = *model_.images.at(layer);
    EXPECT_TRUE(image.readFromGPU(device_->queue));
    return image.hostData;
  }
  std::vector<std::vector<float>> readOutputs() {
    std::vector<std::vector<float>> maps;
    for (int32_t output : model_.outputLayers) maps.push_back(read(size_t(output)));
    return maps;
  }

  // These are the layers whose computed flag is clear, which the next run has to execute.
  std::set<size_t> notComputed() const {
    std::set<size_t> layers;
    for (size_t i = 0; i < model_.layers.size(); ++i) {
      if (!model_.layers[i]->computed) layers.insert(i);
    }
    return layers;
  }
  // Layers whose kernels were launched since the recorder was installed.
  std::set<size_t> launchedLayers() const {
    std::set<size_t> layers;
    // Each launch is matched against every layer's kernels. A kernel listed by several layers
    // would mark all of them.
    for (const Launch& launch : launches) {
      for (size_t i = 0; i < model_.layers.size(); ++i) {
        const std::vector<cl_kernel>& kernels = model_.layers[i]->kernels;
        if (std::find(kernels.begin(), kernels.end(), launch.kernel) != kernels.end()) layers.insert(i);
      }
    }
    return layers;
  }

  NNModel model_;
  std::vector<float> input_;
};

// ---- Work-group sizes --------------------------------------------------------------------

TEST_F(LayerExecutionTest, FitsLocalSizesAndRetriesWhenTheDeviceRefuses) {
  // The relu layer only supplies a real kernel. executeKernel is then called directly on maps of
  // each case's size, whatever size the model was planned for.
  prepare(modelOf({makeInput(3), makeSimple("relu", 0)}), 8, 8);
  NNLayer& layer = *model_.layers[1];
  struct Case {
    const char* name;
    int32_t width, height;
    int localX, localY;
    kernelDimensionsEnum dimensions;
    std::vector<cl_int> refusals;
    std::vector<std::pair<size_t, size_t>> locals;  // (x, y) of every enqueue
    bool result;
  };
  // Traced expectations: 25 is a divisor of the width 100 that is no larger than 32. After an
  // out-of-resources refusal, a local x of 32 becomes 8 and 3 becomes 1. An invalid-work-group
  // refusal falls back to 1 x 1. A second out-of-resources refusal makes the call fail after two
  // launches. A 0 x 0 map launches nothing and still succeeds.
  const Case cases[] = {
      {"local x divides the width", 100, 4, 32, 0, kernelDimsPixels, {}, {{25, 1}}, true},
      {"out of resources at 32 retries with 8", 64, 4, 32, 0, kernelDimsPixels, {CL_OUT_OF_RESOURCES},
       {{32, 1}, {8, 1}}, true},
      {"out of resources at 3 retries with 1", 9, 4, 3, 0, kernelDimsPixels, {CL_OUT_OF_RESOURCES},
       {{3, 1}, {1, 1}}, true},
      {"invalid work group retries with 1 x 1", 64, 4, 16, 2, kernelDimsPixels, {CL_INVALID_WORK_GROUP_SIZE},
       {{16, 2}, {1, 1}}, true},
      {"both refusals end with 1 x 1", 64, 4, 32, 0, kernelDimsPixels,
       {CL_OUT_OF_RESOURCES, CL_INVALID_WORK_GROUP_SIZE}, {{32, 1}, {8, 1}, {1, 1}}, true},
      {"a second out of resources fails", 64, 4, 32, 0, kernelDimsPixels,
       {CL_OUT_OF_RESOURCES, CL_OUT_OF_RESOURCES}, {{32, 1}, {8, 1}}, false},
      {"one work item per row", 10, 30, 32, 0, kernelDimsRows, {}, {{30, 0}}, true},
      {"a single work item", 64, 64, 32, 0, kernelDimsSingle, {}, {{1, 0}}, true},
      {"an empty map launches nothing", 0, 0, 32, 0, kernelDimsPixels, {}, {}, true},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    // The recorder is rebuilt for each case, so the launches and refusals never carry over from
    // one case to the next.
    RecordedLaunches recorder(false);
    refusals = c.refusals;
    // The log is cleared so that the failure-message check only sees this case's text.
    oclErrorLog.clear();
    int32_t counter = 0;
    const NNImage map(c.width, c.height, 3, false, counter);
    EXPECT_EQ(layer.executeKernel(map, device_->queue, layer.kernels[0], c.localX, c.dimensions, c.localY), c.result);
    ASSERT_EQ(launches.size(), c.locals.size());
    for (size_t i = 0; i < launches.size(); ++i) {
      EXPECT_EQ(launches[i].local[0], c.locals[i].first) << "launch " << i;
      // Only multi-dimensional launches record a second local size, so y is checked only for
      // those.
      if (launches[i].dimensions > 1) {
        EXPECT_EQ(launches[i].local[1], c.locals[i].second) << "launch " << i;
      }
    }
    if (!c.result) {
      // On failure, the log has to name the last sizes tried: global 64 x 4 with local 8 x 1 in
      // the failing case.
      EXPECT_NE(oclErrorLog.find("GlobalWorkSize: 64 4 0, localWorkSize: 8 1 0"), std::string::npos) << oclErrorLog;
    }
  }
}

TEST_F(LayerExecutionTest, NeverLaunchesAWorkGroupBeyondTheDeviceLimits) {
  prepare(modelOf({makeInput(3), makeSimple("relu", 0)}), 8, 8);
  NNLayer& layer = *model_.layers[1];
  size_t deviceLimit = 0;
  size_t kernelLimit = 0;
  size_t items[3] = {};
  clGetDeviceInfo(device_->device, CL_DEVICE_MAX_WORK_GROUP_SIZE, sizeof(deviceLimit), &deviceLimit, nullptr);
  clGetDeviceInfo(device_->device, CL_DEVICE_MAX_WORK_ITEM_SIZES, sizeof(items), items, nullptr);
  clGetKernelWorkGroupInfo(layer.kernels[0], device_->device, CL_KERNEL_WORK_GROUP_SIZE, sizeof(kernelLimit),
                           &kernelLimit, nullptr);
  // A work group has to respect both the device's limit and the kernel's own limit, so the smaller
  // of the two applies.
  const size_t limit = std::min(deviceLimit, kernelLimit);

  RecordedLaunches recorder(false);
  int32_t counter = 0;
  const NNImage wide(1 << 20, 1, 1, false, counter);
  const NNImage tall(1, 1 << 20, 1, false, counter);
  const NNImage square(1 << 12, 1 << 12, 1, false, counter);
  // The requested local sizes equal the whole extent of each map. executeKernel therefore has to
  // reduce them to fit the queried limits.
  ASSERT_TRUE(layer.executeKernel(tall, device_->queue, layer.kernels[0], 1 << 20, kernelDimsRows, 0));
  ASSERT_TRUE(layer.executeKernel(wide, device_->queue, layer.kernels[0], 1 << 20, kernelDimsColumns, 0));
  ASSERT_TRUE(layer.executeKernel(square, device_->queue, layer.kernels[0], 1 << 12, kernelDimsPixels, 1 << 12));
  for (const Launch& launch : launches) {
    size_t groupSize = 1;
    for (cl_uint d = 0; d < launch.dimensions; ++d) {
      EXPECT_LE(launch.local[d], items[d]);
      // The global size has to be a multiple of the local size in every dimension, or OpenCL
      // rejects the launch.
      EXPECT_EQ(launch.global[d] % launch.local[d], 0u);
      groupSize *= launch.local[d];
    }
    EXPECT_LE(groupSize, limit);
    EXPECT_GT(groupSize, 1u);  // shrunk to the limit, not given up
  }
}

// ---- What each kind of layer computes ----------------------------------------------------

TEST_F(LayerExecutionTest, TwoInputLayerReadsTheMapOfItsSecondSlot) {
  // Layer 9 subtracts map 4 from map 8; maps 5 to 8 are written in place
  // after map 4, which must stay intact for layer 9.
  prepare(modelOf({makeInput(3), makeSimple("inve", 0), makeSimple("relu", 1), makeSimple("AX+B", 2),
                   makeSimple("mre1", 3), makeSimple("inve", 4), makeSimple("relu", 5), makeSimple("AX+B", 6),
                   makeSimple("lre1", 7), makeSimple("subt", 8, 4)}),
          12, 10);
  // The expected chain below uses argument 0 of "AX+B" as the factor and argument 1 as the offset:
  // 3 and -1 for layer 3, and -0.5 and 0.25 for layer 7.
  ASSERT_TRUE(model_.setLayerArgumentsFloat(3, 0, 3.0f));
  ASSERT_TRUE(model_.setLayerArgumentsFloat(3, 1, -1.0f));
  ASSERT_TRUE(model_.setLayerArgumentsFloat(7, 0, -0.5f));
  ASSERT_TRUE(model_.setLayerArgumentsFloat(7, 1, 0.25f));
  ASSERT_TRUE(run()) << oclErrorLog;

  std::vector<float> expected;
  // The chain mirrors each layer: "inve" as 1 - x, "relu" as max(0, x), "mre1" as the logistic
  // function and "lre1" as scaling negative values by 0.1. The last step subtracts map 4 from map
  // 8.
  for (float x : input_) {
    const float map4 = 1.0f / (1.0f + std::exp(-(3.0f * std::max(0.0f, 1.0f - x) - 1.0f)));
    const float map7 = -0.5f * std::max(0.0f, 1.0f - map4) + 0.25f;
    const float map8 = map7 >= 0.0f ? map7 : map7 * 0.1f;
    expected.push_back(map8 - map4);
  }
  // If an in-place write had overwritten map 4, the subtraction would differ from this chain by
  // far more than 1e-5.
  EXPECT_LT(maxDifference(read(9), expected), 1e-5f);
}

TEST_F(LayerExecutionTest, StandaloneMedianAndLinearLayers) {
  // A dark map with one bright pixel: a median admitting every value
  // removes it, one admitting only the centre's value keeps the quantised
  // map. "AX+B" starts as the identity and takes a and b as arguments.
  prepare(modelOf({makeInput(3), makeWithParams("ideM", 0, {2, 1}), makeWithParams("ideM", 0, {2, 0}),
                   makeSimple("AX+B", 0), makeSimple("AX+B", 0)},
                  {1, 2, 3, 4}),
          9, 7);
  // Scaling keeps every value below 0.1, so the single pixel of value 1 stands out clearly.
  for (size_t i = 0; i < input_.size(); ++i) input_[i] = 0.1f * input_[i];
  // In the 9 x 7 map, pixel (4, 3) is the centre: (4 + 3 * 9) * 3 = 93 is the index of its first
  // channel.
  const size_t bright = (4 + 3 * 9) * 3;
  input_[bright] = input_[bright + 1] = input_[bright + 2] = 1.0f;
  ASSERT_TRUE(model_.setLayerArgumentsFloat(4, 0, 2.0f));
  ASSERT_TRUE(model_.setLayerArgumentsFloat(4, 1, 0.5f));
  ASSERT_TRUE(run()) << oclErrorLog;

  const std::vector<float> wide = read(1);
  // Staying below 0.11 shows that the bright pixel was replaced by values from its dark
  // neighbours.
  for (size_t c = 0; c < 3; ++c) EXPECT_LT(wide[bright + c], 0.11f);
  std::vector<float> quantised;
  std::vector<float> linear;
  for (float x : input_) {
    // The expected quantisation is floor(clamp(x * 255, 0, 255)) / 255, the same result the median
    // gives when it keeps the centre's value.
    quantised.push_back(std::floor(std::clamp(x * 255.0f, 0.0f, 255.0f)) / 255.0f);
    linear.push_back(2.0f * x + 0.5f);
  }
  EXPECT_LT(maxDifference(read(2), quantised), 1e-6f);
  // Layer 3 gets no arguments, so it has to reproduce its input exactly.
  EXPECT_LT(maxDifference(read(3), input_), 1e-6f);
  EXPECT_LT(maxDifference(read(4), linear), 1e-6f);
}

TEST_F(LayerExecutionTest, GroupNormalisationMatchesAPlainComputation) {
  const int32_t width = 9, height = 6, channels = 4, groups = 2;
  prepare(modelOf({makeInput(channels), makeGroupNorm(0, channels, groups, 5)}), width, height);
  ASSERT_TRUE(run()) << oclErrorLog;

  const NNLayer& layer = *model_.layers[1];
  const size_t pixels = size_t(width) * height;
  // With 4 channels in 2 groups, channels 0 and 1 form group 0 and channels 2 and 3 form group 1.
  const int32_t groupSize = channels / groups;
  std::vector<float> expected(input_.size());
  for (int32_t g = 0; g < groups; ++g) {
    double sum = 0.0;
    double squares = 0.0;
    for (size_t p = 0; p < pixels; ++p) {
      for (int32_t c = g * groupSize; c < (g + 1) * groupSize; ++c) sum += input_[p * channels + c];
    }
    // The mean and the variance are taken over all pixels times groupSize values, in two passes
    // and in double precision, as a reference for the device's floats.
    const double mean = sum / double(pixels * groupSize);
    for (size_t p = 0; p < pixels; ++p) {
      for (int32_t c = g * groupSize; c < (g + 1) * groupSize; ++c) {
        squares += std::pow(input_[p * channels + c] - mean, 2.0);
      }
    }
    const double variance = squares / double(pixels * groupSize);
    for (size_t p = 0; p < pixels; ++p) {
      for (int32_t c = g * groupSize; c < (g + 1) * groupSize; ++c) {
        // Each channel then uses its own weight and bias from the layer, with 0.01 added to the
        // variance before the square root.
        expected[p * channels + c] = float((input_[p * channels + c] - mean) * layer.weights[c] /
                                               std::sqrt(variance + 0.01) +
                                           layer.biases[c]);
      }
    }
  }
  EXPECT_LT(maxDifference(read(1), expected), 1e-4f);
}

// Forward then backward recursive blur along a line of `count` values
// `stride` apart, each step kept within `threshold` of the value it visits.
void blurLine(std::vector<float>& values, size_t first, size_t count, size_t stride, float k, float threshold) {
  // Each step blends the input and the running state by k, then clamps the result to within
  // threshold of the input. For example, with k 0.5, threshold 0.2, state 0 and input 1, the blend
  // 0.5 is clamped to 0.8.
  auto step = [&](float s, float in) { return std::clamp(in * k + s * (1.0f - k), in - threshold, in + threshold); };
  // Starting the state at the first value leaves that value unchanged by the first step. The
  // backward pass then starts from the forward pass's last result.
  float s = values[first];
  for (size_t i = 0; i < count; ++i) values[first + i * stride] = s = step(s, values[first + i * stride]);
  for (size_t i = count; i-- > 0;) values[first + i * stride] = s = step(s, values[first + i * stride]);
}

TEST_F(LayerExecutionTest, RecursiveBlurRunsAlongRowsThenColumns) {
  const int32_t width = 11, height = 7, channels = 3;
  const float radius = 3.0f, threshold = 0.2f;
  prepare(modelOf({makeInput(channels), makeWithParams("IIRB", 0, {radius, threshold})}), width, height);
  ASSERT_TRUE(run()) << oclErrorLog;

  // For radius 3: 3 * 0.7 + 0.5 = 2.6, doubled to 5.2, and tan(pi / 5.2) is about 0.69. The cap of
  // 1.2 does not apply here.
  const float k = float(std::min(1.2, std::tan(M_PI / ((radius * 0.7 + 0.5) * 2.0))));
  std::vector<float> expected = input_;
  for (int32_t c = 0; c < channels; ++c) {
    // Rows are blurred first with stride channels, then columns with stride width * channels, each
    // channel on its own, the same order the kernel is expected to use.
    for (int32_t y = 0; y < height; ++y) blurLine(expected, size_t(y) * width * channels + c, width, channels, k, threshold);
    for (int32_t x = 0; x < width; ++x) blurLine(expected, size_t(x) * channels + c, height, size_t(width) * channels, k, threshold);
  }
  EXPECT_LT(maxDifference(read(1), expected), 1e-5f);
}

TEST_F(LayerExecutionTest, LumaMedianLeavesItsInputInRgb) {
  // Mode 3 turns the input map into YUV and back. With a threshold of 0 the
  // median keeps each pixel's luma, so the output is the input again, up to
  // the quantisation of the luma.
  prepare(modelOf({makeInput(3), makeWithParams("SBlu", 0, {2, 0})}), 10, 8);
  // The integer argument selects the filter mode, here 3.
  ASSERT_TRUE(model_.setLayerArgumentInt(1, 3));
  ASSERT_TRUE(run()) << oclErrorLog;
  // Map 0 is checked as well, because mode 3 converts the input map itself and has to restore it
  // within 1e-3.
  EXPECT_LT(maxDifference(read(0), input_), 1e-3f);
  EXPECT_LT(maxDifference(read(1), input_), 2.0f / 255.0f);
}

TEST_F(LayerExecutionTest, EveryLayerTypeRuns) {
  prepare(modelOf({
              /* 0 */ makeInput(3),
              /* 1 */ makeSimple("ups2", 0),
              /* 2 */ makeConv2D(1, 3, 8, 3, 3, "relu", 2),
              /* 3 */ makeConv2D(2, 8, 4, 1, 1, "elu "),
              /* 4 */ makeSimple("conc", 2, 3),
              /* 5 */ makePooling("maxp", 4, 2, 2),
              /* 6 */ makePooling("avg2", 4, 2, 2),
              /* 7 */ makePooling("avg2", 6, 1, 3),
              /* 8 */ makePooling("avg2", 7, 1, 2),
              /* 9 */ makeSplit(8, 2, 5),
              /* 10 */ makeSimple("upsb", 9),
              /* 11 */ makeDepthwise(4, 12, 3, 3, "lre3"),
              /* 12 */ makeSeparable(11, 12, 4, 3, 3, "sigm"),
              /* 13 */ makeSimple("gavg", 12),
              /* 14 */ makeSimple("gmax", 12),
              /* 15 */ makeDense(13, 4, 6, "lre1"),
              /* 16 */ makeWithParams("Bila", 10, {1.5f, 0.2f}),
              /* 17 */ makeWithParams("IIRH", 16, {0.5f, 0.1f}),
              /* 18 */ makeWithParams("IIRV", 17, {0.5f, 0.1f}),
              /* 19 */ makeWithParams("Mix2", 18, {1, 0.5f, 0, 1, 0.05f, 0.1f}, 10),
              /* 20 */ makeWithParams("Satu", 19, {1.2f}),
              /* 21 */ makeSimple("add ", 20, 10),
              /* 22 */ makeSimple("mult", 21, 10),
              /* 23 */ makeSimple("elu ", 22),
              /* 24 */ makeSimple("lre3", 23),
              /* 25 */ makeWithParams("SBlu", 24, {2, 0.1f}),
              /* 26 */ makeZero(3),
              /* 27 */ makeSimple("none", -1),
          },
                  {15, 14, 25, 26}),
          16, 12);
  // The filter modes of "SBlu" one after another.
  for (int32_t mode : {0, 1, 2, 3}) {
    // The same planned model is rerun for each mode. Only the mode argument of layer 25 changes
    // between runs.
    SCOPED_TRACE("SBlu mode " + std::to_string(mode));
    model_.setLayerArgumentInt(25, mode);
    ASSERT_TRUE(run()) << oclErrorLog;
    for (int32_t output : model_.outputLayers) {
      // This run checks only that every output value is finite, not any particular value.
      for (float value : read(size_t(output))) ASSERT_TRUE(std::isfinite(value)) << "layer " << output;
    }
  }
  // The zero layer must produce exact zeros at the full 16 x 12 x 3 size.
  EXPECT_EQ(read(26), std::vector<float>(16 * 12 * 3, 0.0f));
  // The outputs of layers 14 and 15 are checked only by element count: 4 values and 6 values.
  EXPECT_EQ(read(14).size(), 4u);
  EXPECT_EQ(read(15).size(), 6u);
}

TEST_F(LayerExecutionTest, FailingLayerStopsTheRunWithItsIndexAndType) {
  // "IIRB" has only the two blur kernels: the filter modes fail to bind.
  prepare(modelOf({makeInput(3), makeSimple("relu", 0), makeWithParams("IIRB", 1, {2, 0.1f}), makeSimple("relu", 2)}),
          8, 8);
  // Mode 2 selects a filter kernel that this layer type does not have, so binding its arguments
  // fails during the run.
  ASSERT_TRUE(model_.setLayerArgumentInt(2, 2));
  EXPECT_FALSE(run());
  EXPECT_NE(oclErrorLog.find("setKernelArg error"), std::string::npos) << oclErrorLog;
  // The log has to name the failing layer by its index followed directly by its type.
  EXPECT_NE(oclErrorLog.find("AILayers\nError processing layer 2IIRB"), std::string::npos) << oclErrorLog;
  // Layers 0 and 1 keep their results. The failing layer 2 and the layer after it, which the run
  // never reached, stay uncomputed.
  EXPECT_EQ(notComputed(), (std::set<size_t>{2, 3}));

  // A null queue is refused with false.
  EXPECT_FALSE(model_.processImage(nullptr, input_.data(), false));
}

// ---- The result cache ---------------------------------------------------------------------

TEST_F(LayerExecutionTest, SecondRunWithNothingChangedRunsNoLayer) {
  prepare(modelOf({makeInput(3), makeConv2D(0, 3, 4, 3, 3), makeSimple("relu", 1), makeWithParams("Satu", 0, {0.5f}),
                   makeConv2D(2, 4, 3, 1, 1), makeSimple("add ", 4, 3)}),
          8, 8);
  // This recorder runs the kernels for real, so the cached results are genuine.
  RecordedLaunches recorder;
  ASSERT_TRUE(run()) << oclErrorLog;
  // The input layer launches no kernel of its own, so layer 0 is absent.
  EXPECT_EQ(launchedLayers(), (std::set<size_t>{1, 2, 3, 4, 5}));
  const std::vector<float> first = read(5);

  // Only the launch log is cleared. The computed flags from the first run stay set, so the second
  // run must launch nothing and give the same result.
  launches.clear();
  ASSERT_TRUE(run());
  EXPECT_TRUE(launches.empty());
  EXPECT_EQ(read(5), first);

  // The same value again changes nothing; a new one reruns the layer.
  ASSERT_TRUE(model_.setLayerArgumentsFloat(3, 0, 0.5f));
  EXPECT_TRUE(notComputed().empty());
  // NaN compares unequal to 0.5 and to every other value, so setting it counts as a change and
  // clears flags.
  ASSERT_TRUE(model_.setLayerArgumentsFloat(3, 0, NAN));
  EXPECT_FALSE(notComputed().empty());
}

TEST_F(LayerExecutionTest, ChangedArgumentRecomputesWhatDependsOnIt) {
  struct Case {
    const char* name;
    ModelFile file;
    int32_t layer;                  // whose first float argument changes
    // As the cases' notes describe, a non-negative entry names the layer whose buffer this layer
    // writes into. -1 means the layer takes no other layer's buffer.
    std::vector<int32_t> sharing;   // imageIndex of every layer, as planned
    std::set<size_t> recomputed;
  };
  const Case cases[] = {
      // The readers of 3 and the map 5 wrote over (its input); 0 to 2 keep
      // their results.
      {"readers and in-place writers",
       modelOf({makeInput(3), makeConv2D(0, 3, 3, 1, 1), makeConv2D(1, 3, 3, 1, 1),
                makeWithParams("Bila", 2, {1.5f, 0.2f}), makeConv2D(3, 3, 3, 1, 1), makeSimple("relu", 4)},
               {1, 2, 5}),
       3, {-1, -1, 0, -1, -1, 4}, {3, 4, 5}},
      // The saturation wrote over A, its input: A must be made again first.
      {"the input a layer wrote over",
       modelOf({makeInput(3), makeConv2D(0, 3, 3, 1, 1), makeWithParams("Satu", 1, {0.5f})}), 2, {-1, -1, 1},
       {1, 2}},
      // Y took X's buffer after the filter read X: rerunning the filter needs
      // X again, which destroys Y's result, so Y runs again too.
      {"an input whose buffer a later layer took",
       modelOf({makeInput(3), makeConv2D(0, 3, 3, 1, 1), makeWithParams("Bila", 1, {1.5f, 0.2f}),
                makeConv2D(0, 3, 3, 1, 1, "line", 1, 9)},
               {2, 3}),
       2, {-1, -1, -1, 1}, {1, 2, 3}},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    prepare(c.file, 8, 8);
    std::vector<int32_t> sharing;
    for (const auto& layer : model_.layers) sharing.push_back(layer->imageIndex);
    // The planned sharing is asserted first, because each case's expected set of recomputed layers
    // depends on it.
    ASSERT_EQ(sharing, c.sharing);
    ASSERT_TRUE(run()) << oclErrorLog;

    ASSERT_TRUE(model_.setLayerArgumentsFloat(c.layer, 0, 0.9f));
    EXPECT_EQ(notComputed(), c.recomputed);
    {
      RecordedLaunches recorder;
      ASSERT_TRUE(run()) << oclErrorLog;
      std::set<size_t> withKernels;
      // Layers in the recomputed set that have no kernels launch nothing, so they are left out of
      // the expected launches.
      for (size_t layer : c.recomputed) {
        if (!model_.layers[layer]->kernels.empty()) withKernels.insert(layer);
      }
      EXPECT_EQ(launchedLayers(), withKernels);
    }
    const std::vector<std::vector<float>> cached = readOutputs();

    // The same outputs as a run without any cached result.
    for (const auto& layer : model_.layers) layer->computed = false;
    ASSERT_TRUE(run());
    EXPECT_EQ(readOutputs(), cached);
  }
}

TEST_F(LayerExecutionTest, ArgumentIndicesOutsideTheModelAreRefused) {
  prepare(modelOf({makeInput(3), makeWithParams("Satu", 0, {0.5f}), makeSimple("relu", 1)}), 4, 4);
  ASSERT_TRUE(run());
  // The refused cases are a negative layer, one layer past the end, a huge layer index, a negative
  // argument, argument 1 of "Satu" (which has a single parameter) and layer 2, which has no
  // parameters.
  const std::pair<int32_t, int32_t> floatCases[] = {{-1, 0}, {3, 0}, {1000000, 0}, {1, -1}, {1, 1}, {2, 0}};
  for (const auto& [layer, argument] : floatCases) {
    SCOPED_TRACE("layer " + std::to_string(layer) + ", argument " + std::to_string(argument));
    EXPECT_FALSE(model_.setLayerArgumentsFloat(layer, argument, 2.0f));
  }
  for (int32_t layer : {-1, 3, INT32_MAX}) EXPECT_FALSE(model_.setLayerArgumentInt(layer, 2));
  // Refused calls must leave the cached results and the stored parameter untouched.
  EXPECT_TRUE(notComputed().empty());
  EXPECT_EQ(model_.layers[1]->params, std::vector<float>{0.5f});
}

}  // namespace

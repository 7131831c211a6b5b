// Whole networks through the engine on the OpenCL device, checked against
// the plain C++ reference evaluator on random inputs.
#include <gtest/gtest.h>

#include <cstdio>
#include <string>
#include <vector>

#include "NNInference/NNErrorLog.h"
#include "NNInference/NNInference.h"
#include "tests/support/engine_run.h"
#include "tests/support/opencl_test_device.h"
#include "tests/support/reference_network.h"
#include "tools/model_writer/ModelWriter.h"

namespace {

using model_writer::LayerRecord;
using model_writer::makeConv2D;
using model_writer::makeDense;
using model_writer::makeDepthwise;
using model_writer::makeGroupNorm;
using model_writer::makeInput;
using model_writer::makePooling;
using model_writer::makeSeparable;
using model_writer::makeSimple;
using model_writer::makeSplit;
using model_writer::makeWithParams;
using model_writer::ModelFile;

ModelFile modelOf(std::vector<LayerRecord> layers, int32_t version = 5, std::vector<int32_t> outputs = {}) {
  ModelFile model;
  model.version = version;
  model.layers = std::move(layers);
  model.outputLayers = std::move(outputs);
  return model;
}

LayerRecord dilated(LayerRecord layer, int32_t rate) {
  layer.dilationRate = rate;
  return layer;
}

class EndToEndTest : public ::testing::Test {
 protected:
  void SetUp() override {
    errorCallback = [this](const std::string& text) { sinkMessages_ += text + "\n"; };
    if (!openFirstDevice(session_, "end-to-end")) GTEST_SKIP() << "no OpenCL device: " << oclErrorLog;
  }
  void TearDown() override {
    errorCallback = errorCallbackConsole;
    oclErrorLog.clear();
  }

  // Runs the model on the engine and the reference; the last maps must agree.
  std::vector<ReferenceMap> expectMatchesReference(const ModelFile& model, const std::vector<ReferenceMap>& inputs,
                                                   const ReferenceNetwork& reference) {
    // Runs the engine first and the reference second. Only the engine's final map is compared,
    // against expected.back(), and compareMaps gives an empty string when they agree. The whole
    // reference vector is returned so a caller can also check individual layers by their index.
    const ReferenceMap actual = runOnEngine(session_, model, inputs);
    const std::vector<ReferenceMap> expected = reference.run(inputs);
    EXPECT_EQ(compareMaps(actual, expected.back()), "") << "sink: " << sinkMessages_ << "log: " << oclErrorLog;
    return expected;
  }
  // Use this overload when no layer arguments need setting on the reference before it runs.
  std::vector<ReferenceMap> expectMatchesReference(const ModelFile& model, const std::vector<ReferenceMap>& inputs) {
    return expectMatchesReference(model, inputs, ReferenceNetwork(model));
  }

  // The session outlives the run inside expectMatchesReference, so a test can still read its model
  // images and per-layer maps afterwards.
  NNInference session_;
  std::string sinkMessages_;
};

TEST_F(EndToEndTest, ChainThroughEveryElementWiseType) {
  ModelFile model = modelOf({
      makeInput(3),                                                          // 0
      makeSimple("elu ", 0),                                                 // 1
      makeSimple("lre1", 0),                                                 // 2
      makeSimple("lre3", 1),                                                 // 3
      makeSimple("add ", 2, 3),                                              // 4
      makeSimple("subt", 4, 0),                                              // 5
      makeSimple("inve", 5),                                                 // 6
      makeSimple("relu", 6),                                                 // 7
      makeSplit(6, 1, 2),                                                    // 8: one channel
      makeSimple("mult", 7, 8),                                              // 9: repeats it over three
      makeWithParams("Satu", 9, {1.7f}),                                     // 10
      makeWithParams("Mix2", 10, {0.9f, 0.6f, 0.05f, 0.4f, 0.05f, 0.3f}, 4),  // 11
      makeSplit(5, 0, 2),                                                    // 12
      makeSimple("conc", 11, 12),                                            // 13: five channels
      makeSimple("mre1", 13),                                                // 14
      makeSimple("AX+B", 14),                                                // 15: a and b set below
      model_writer::makeZero(2),                                             // 16
      makeSimple("conc", 15, 16),                                            // 17: seven channels
  });
  // This has to be done before the ReferenceNetwork is built from the model, so that the reference
  // and the engine see the same wiring.
  model.layers[16].inputs[0] = 0;  // a zero layer reads nothing, but runs on a map
  ReferenceNetwork reference(model);
  // Each argument is set on both sides. The engine takes it in a flat array at layer * 16 +
  // argument, so b of layer 15 lands at 15 * 16 + 1 = 241. The reference takes it as a (layer,
  // argument) pair. If only one side were set, the maps would differ.
  for (const auto& [argument, value] : {std::pair{0, 1.5f}, std::pair{1, -0.25f}}) {
    session_.floatArguments[15 * 16 + argument] = value;
    reference.setFloatArgument(15, argument, value);
  }
  expectMatchesReference(model, {randomMap(20, 12, 3, 11)}, reference);
}

TEST_F(EndToEndTest, EncoderDecoderWithSkipConnections) {
  const ModelFile model = modelOf({
      makeInput(3),                                       // 0: 64 x 48
      makeConv2D(0, 3, 8, 3, 3, "relu", 1, 21),           // 1
      makeConv2D(1, 8, 16, 3, 3, "relu", 2, 22),          // 2: 32 x 24
      makeConv2D(2, 16, 16, 3, 3, "lre1", 2, 23),         // 3: 16 x 12
      makeSimple("ups2", 3),                              // 4: 32 x 24
      makeSimple("conc", 4, 2),                           // 5: 32 channels
      dilated(makeConv2D(5, 32, 16, 3, 3, "elu ", 1, 24), 2),  // 6
      makeSimple("upsb", 6),                              // 7: 64 x 48
      makeConv2D(7, 16, 8, 1, 1, "line", 1, 25),          // 8: pointwise
      makeSimple("add ", 8, 1),                           // 9
      makeConv2D(9, 8, 3, 3, 3, "sigm", 1, 26),           // 10
  });
  expectMatchesReference(model, {randomMap(64, 48, 3, 12)});

  // How much the buffer sharing saves on this network.
  int64_t planned = 0, allMaps = 0;
  for (const auto& image : session_.model.images) {
    if (image->ownsBuffer) planned += int64_t(image->bufferSize) * 4;
    allMaps += image->size() * 4;
  }
  std::printf("encoder-decoder 64x48: planned device memory %lld bytes, all feature maps %lld bytes\n",
              static_cast<long long>(planned), static_cast<long long>(allMaps));
  RecordProperty("planned_bytes", std::to_string(planned));
  RecordProperty("all_maps_bytes", std::to_string(allMaps));
  // Sharing has to save memory on this network: the planned total must be strictly below the sum
  // of all map sizes.
  EXPECT_LT(planned, allMaps);
}

TEST_F(EndToEndTest, GroupNormalisation) {
  const ModelFile model = modelOf({
      makeInput(3),
      makeConv2D(0, 3, 8, 3, 3, "line", 1, 31),
      makeGroupNorm(1, 8, 2, 32),  // groups of four channels
      makeSimple("relu", 2),
      makeConv2D(3, 8, 4, 1, 1, "line", 1, 33),
      makeGroupNorm(4, 4, 4, 34),  // one channel per group
  });
  expectMatchesReference(model, {randomMap(24, 20, 3, 13)});
}

TEST_F(EndToEndTest, PoolingIntoDense) {
  // Sizes through the net: 32 x 32 is halved by the stride-2 max pooling to 16. The stride-1
  // average poolings and the depthwise layer keep 16 x 16. The stride-2 average pooling gives 8.
  // Global average and global max each reduce the separable layer's 12 channels to 1 x 1. Together
  // they give 24 inputs for the dense layer's 5 outputs.
  const ModelFile model = modelOf({
      makeInput(3),                                   // 0: 32 x 32
      makeConv2D(0, 3, 8, 3, 3, "lre3", 1, 41),       // 1
      makePooling("maxp", 1, 2, 2),                   // 2: 16 x 16
      makePooling("avg2", 2, 1, 3),                   // 3
      makePooling("avg2", 3, 1, 2),                   // 4
      makeDepthwise(4, 8, 3, 3, "relu", 1, 42),       // 5
      makePooling("avg2", 5, 2, 2),                   // 6: 8 x 8
      makeSeparable(6, 8, 12, 3, 3, "elu ", 1, 43),   // 7
      makeSimple("gavg", 7),                          // 8: 1 x 1
      makeSimple("gmax", 7),                          // 9
      makeSimple("conc", 8, 9),                       // 10: 24 channels
      makeDense(10, 24, 5, "sigm", 44),               // 11
  });
  expectMatchesReference(model, {randomMap(32, 32, 3, 14)});
}

TEST_F(EndToEndTest, BlurMedianAndBilateralFamily) {
  // Every filter's map is a model output, so none is overwritten and all are read.
  const ModelFile model = modelOf(
      {
          makeInput(3),                                 // 0
          makeWithParams("IIRB", 0, {3.0f, 0.15f}),     // 1: radius, threshold
          makeWithParams("Bila", 0, {1.5f, 20.0f}),     // 2: sigma, edge
          makeWithParams("IIRH", 0, {0.4f, 0.3f}),      // 3: coefficient, threshold
          makeWithParams("IIRV", 3, {0.6f, 0.25f}),     // 4
          makeWithParams("SBlu", 0, {2.0f, 0.2f}),      // 5: recursive blur
          makeWithParams("SBlu", 0, {3.0f, 0.5f}),      // 6: bilateral
          makeWithParams("SBlu", 0, {2.0f, 0.1f}),      // 7: median
          makeWithParams("ideM", 0, {3.0f, 0.2f}),      // 8: median on its own
          makeWithParams("SBlu", 0, {1.0f, 0.05f}),     // 9: luma median (turns its input around and back)
      },
      5, {1, 2, 3, 4, 5, 6, 7, 8});
  // The reference has to get the same integer modes as the engine, so it is built here rather than
  // inside expectMatchesReference.
  ReferenceNetwork reference(model);
  // The mode goes into the first integer slot of a layer, at layer * 16: layer 9 uses slot 144.
  // Layer 5 gets no mode here.
  const std::pair<int32_t, int32_t> modes[] = {{6, 1}, {7, 2}, {9, 3}};  // layer, mode
  for (const auto& [layer, mode] : modes) {
    session_.intArguments[layer * 16] = mode;
    reference.setIntArgument(layer, mode);
  }
  const std::vector<ReferenceMap> expected = expectMatchesReference(model, {randomMap(40, 24, 3, 15, 0.0f, 1.0f)}, reference);
  // Layers 1 to 8 are checked one by one. They can be read back because they are in the output
  // list. Layer 9 is the final map, which expectMatchesReference has already compared.
  for (int32_t layer = 1; layer <= 8; ++layer) {
    EXPECT_EQ(compareMaps(readEngineMap(session_, layer), expected[layer]), "") << "layer " << layer;
  }
}

// This runs the same comparison on the version-0 file layout, which the model writer emits when
// modelOf gets version 0.
TEST_F(EndToEndTest, HeaderlessModel) {
  // Version 0: the file starts with the layer count, "inpu" carries no
  // channel count (three) and convolutions no dilation.
  const ModelFile model = modelOf(
      {
          makeInput(3),
          makeConv2D(0, 3, 4, 3, 3, "relu", 1, 51),
          makeConv2D(1, 4, 6, 5, 3, "line", 1, 52),   // wider than high
          makeConv2D(2, 6, 3, 1, 1, "lre1", 2, 53),   // pointwise with stride: reads (2x, 2y)
      },
      0);
  expectMatchesReference(model, {randomMap(18, 14, 3, 16)});
}

// Layers 1 and 2 are model outputs, so their maps must survive the later layers, which are free to
// reuse other buffers.
TEST_F(EndToEndTest, OutputListKeepsIntermediateMaps) {
  const ModelFile model = modelOf(
      {
          makeInput(4),                                            // 0: four channels, the vector paths
          dilated(makeConv2D(0, 4, 8, 3, 3, "relu", 1, 61), 2),    // 1: output
          makeConv2D(1, 8, 8, 3, 3, "elu ", 1, 62),                // 2: output
          makeConv2D(2, 8, 4, 3, 3, "line", 1, 63),                // 3
          makeSimple("add ", 3, 0),                                // 4
          makeConv2D(4, 4, 4, 3, 3, "line", 1, 64),                // 5: may reuse any free buffer
      },
      5, {1, 2});
  const std::vector<ReferenceMap> expected = expectMatchesReference(model, {randomMap(26, 22, 4, 17)});
  // These reads come after the whole network has run. Had layer 5 reused an output's buffer, this
  // check would show it.
  for (int32_t layer : {1, 2}) {
    EXPECT_EQ(compareMaps(readEngineMap(session_, layer), expected[layer]), "") << "layer " << layer;
  }
}

TEST_F(EndToEndTest, TwoInputNetwork) {
  const ModelFile model = modelOf({
      makeInput(3),
      makeInput(3),
      makeSimple("subt", 0, 1),
      makeConv2D(2, 3, 4, 3, 3, "relu", 1, 71),
      makeSimple("mult", 3, 1),  // the second input's channels repeat: 3 over 4
  });
  // Both inputs have the same 16 x 10 size, because the subtraction combines them element by
  // element.
  expectMatchesReference(model, {randomMap(16, 10, 3, 18), randomMap(16, 10, 3, 19)});
}

}  // namespace

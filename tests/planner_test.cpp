// Memory planning: feature-map sizes per layer type, which maps share a
// device buffer, and the models the planner refuses.
#include <gtest/gtest.h>

#include <sstream>
#include <string>
#include <vector>

#include "NNInference/NNErrorLog.h"
#include "NNInference/NNMemoryPlan.h"
#include "NNInference/NNModel.h"
#include "tests/support/opencl_device_test.h"
#include "tools/model_writer/ModelWriter.h"

namespace {

using namespace model_writer;

ModelFile modelOf(std::vector<LayerRecord> layers, std::vector<int32_t> outputs = {}) {
  ModelFile file;
  file.layers = std::move(layers);
  file.outputLayers = outputs.empty() ? std::vector<int32_t>{int32_t(file.layers.size()) - 1} : std::move(outputs);
  return file;
}

// input -> conv A -> relu B -> conv C -> conv D, each map read once; D is
// the largest map.
ModelFile chainModel(std::vector<int32_t> outputs = {}) {
  return modelOf({makeInput(3), makeConv2D(0, 3, 4, 1, 1), makeSimple("relu", 1), makeConv2D(2, 4, 4, 1, 1),
                  makeConv2D(3, 4, 8, 1, 1)},
                 std::move(outputs));
}

// How one map is stored after planning.
struct Sharing {
  int32_t imageIndex;
  bool ownsBuffer;
  int32_t bufferSize;
  bool operator==(const Sharing& other) const {
    return imageIndex == other.imageIndex && ownsBuffer == other.ownsBuffer && bufferSize == other.bufferSize;
  }
};

class PlannerTest : public OpenCLDeviceTest {
 protected:

  void load(const ModelFile& file) {
    const std::vector<uint8_t> bytes = writeModel(file);
    std::istringstream stream(std::string(bytes.begin(), bytes.end()));
    ASSERT_TRUE(model_.loadModelFromStream(device_->context, device_->device, stream)) << oclErrorLog;
  }
  bool plan(int32_t width, int32_t height, int32_t channels = 3) {
    oclErrorLog.clear();
    return model_.calculateImageSizes(device_->context, device_->device, width, height, channels);
  }

  std::vector<int32_t> imageIndices() const {
    std::vector<int32_t> indices;
    for (const auto& layer : model_.layers) indices.push_back(layer->imageIndex);
    return indices;
  }
  std::vector<Sharing> sharing() const {
    std::vector<Sharing> result;
    for (size_t i = 0; i < model_.layers.size(); ++i) {
      result.push_back({model_.layers[i]->imageIndex, model_.images[i]->ownsBuffer, model_.images[i]->bufferSize});
    }
    return result;
  }
  int32_t ownerCount() const {
    int32_t owners = 0;
    for (const auto& image : model_.images) owners += image->ownsBuffer && image->buffer ? 1 : 0;
    return owners;
  }
  cl_mem buffer(size_t layer) const { return model_.images.at(layer)->buffer; }

  NNModel model_;
};

// ---- Sharing -------------------------------------------------------------------------

TEST_F(PlannerTest, ChainWritesInPlaceAndReusesFreedBuffers) {
  load(chainModel());
  ASSERT_TRUE(plan(8, 8)) << oclErrorLog;
  const int32_t pixels = 8 * 8;

  // B writes over A; C takes the input's buffer; D takes A's again through
  // B's link, growing it to D's size.
  EXPECT_EQ(imageIndices(), (std::vector<int32_t>{-1, -1, 1, 0, 2}));
  EXPECT_EQ(buffer(2), buffer(1));
  EXPECT_EQ(buffer(3), buffer(0));
  EXPECT_EQ(buffer(4), buffer(1));
  EXPECT_NE(buffer(0), buffer(1));
  EXPECT_EQ(model_.images[1]->bufferSize, pixels * 8);
  EXPECT_EQ(model_.images[0]->bufferSize, pixels * 4);  // grown from 3 to C's 4 channels
  EXPECT_EQ(model_.allocatedImages, 2);
  EXPECT_TRUE(model_.imagesAllocated);
  EXPECT_EQ(model_.allocatedWidth, 8);
  EXPECT_EQ(model_.allocatedHeight, 8);

  // Owners are counted at their own size; the summary at the buffers' size.
  EXPECT_EQ(model_.getImagesMemorySize(), int64_t(pixels) * (3 + 4) * 4);
  const NNMemoryPlanSummary summary = summarizeMemoryPlan(model_);
  EXPECT_EQ(summary.plannedBytes, int64_t(pixels) * (4 + 8) * 4);
  EXPECT_EQ(summary.featureMapBytes, int64_t(pixels) * (3 + 4 + 4 + 4 + 8) * 4);
  EXPECT_EQ(summary.buffers, 2);
  EXPECT_EQ(summary.featureMaps, 5);
}

TEST_F(PlannerTest, MapReadByTwoLayersKeepsItsBufferUntilBothArePlanned) {
  // A (1) is read by B (2) and by the add (5); B, X (3) and Y (4) in between
  // take other buffers, and the layer after the add gets A's.
  load(modelOf({makeInput(3), makeConv2D(0, 3, 4, 1, 1), makeConv2D(1, 4, 4, 1, 1), makeConv2D(2, 4, 4, 1, 1),
                makeConv2D(3, 4, 4, 1, 1), makeSimple("add ", 4, 1), makeConv2D(5, 4, 4, 1, 1)}));
  ASSERT_TRUE(plan(8, 8)) << oclErrorLog;
  EXPECT_EQ(imageIndices(), (std::vector<int32_t>{-1, -1, 0, -1, 2, 4, 1}));
  for (size_t layer : {2, 3, 4, 5}) EXPECT_NE(buffer(layer), buffer(1)) << "layer " << layer;
  EXPECT_EQ(buffer(6), buffer(1));
}

TEST_F(PlannerTest, ModelOutputsAreNeverReused) {
  load(chainModel({1, 4}));
  ASSERT_TRUE(plan(8, 8)) << oclErrorLog;
  // B may no longer write over A, and nothing takes A's buffer later.
  EXPECT_EQ(imageIndices(), (std::vector<int32_t>{-1, -1, 0, -1, 2}));
  for (size_t layer : {0, 2, 3, 4}) EXPECT_NE(buffer(layer), buffer(1)) << "layer " << layer;
  EXPECT_TRUE(model_.layers[1]->isOutput);
  EXPECT_TRUE(model_.layers[4]->isOutput);
  EXPECT_FALSE(model_.layers[2]->isOutput);
}

TEST_F(PlannerTest, PlanningAgainGivesTheSameSharingAndReleasesTheOldBuffers) {
  load(chainModel());
  ASSERT_TRUE(plan(8, 8));
  const std::vector<Sharing> first = sharing();
  ASSERT_TRUE(plan(8, 8));
  EXPECT_EQ(sharing(), first);
  EXPECT_EQ(model_.allocatedImages, ownerCount());

  ASSERT_TRUE(plan(16, 12));
  EXPECT_EQ(model_.images[4]->width, 16);
  EXPECT_EQ(model_.allocatedImages, ownerCount());
  ASSERT_TRUE(plan(8, 8));
  EXPECT_EQ(sharing(), first);
  EXPECT_EQ(model_.allocatedImages, 2);

  model_.freeImages();
  EXPECT_EQ(model_.allocatedImages, 0);
}

TEST_F(PlannerTest, EmptyMapsNeedNoBuffer) {
  // A "none" layer has a 0 x 0 map: it neither owns nor takes a buffer.
  load(modelOf({makeInput(3), makeConv2D(0, 3, 4, 1, 1), makeSimple("none", -1), makeConv2D(1, 4, 2, 1, 1)}, {3}));
  ASSERT_TRUE(plan(8, 8)) << oclErrorLog;
  EXPECT_EQ(model_.images[2]->size(), 0);
  EXPECT_EQ(buffer(2), nullptr);
  EXPECT_FALSE(model_.images[2]->ownsBuffer);
  EXPECT_EQ(imageIndices(), (std::vector<int32_t>{-1, -1, -1, 0}));
}

// ---- Sizes ---------------------------------------------------------------------------

TEST_F(PlannerTest, SizesEveryLayerTypeFromItsInputs) {
  struct Expected {
    int32_t width, height, channels;
  };
  const std::vector<std::pair<LayerRecord, Expected>> layers = {
      /* 0 */ {makeInput(3), {416, 416, 3}},
      /* 1 */ {makeSimple("ups2", 0), {832, 832, 3}},
      /* 2 */ {makeConv2D(1, 3, 16, 3, 3, "relu", 2), {416, 416, 16}},
      /* 3 */ {makeConv2D(2, 16, 8, 1, 1), {416, 416, 8}},
      /* 4 */ {makeSimple("conc", 2, 3), {416, 416, 24}},
      /* 5 */ {makePooling("maxp", 4, 2, 2), {208, 208, 24}},
      /* 6 */ {makePooling("avg2", 5, 1, 3), {208, 208, 24}},
      /* 7 */ {makeSplit(6, 2, 5), {208, 208, 3}},
      /* 8 */ {makeSimple("mre1", 7), {208, 208, 3}},
      /* 9 */ {makeWithParams("ideM", 8, {2, 0.1f}), {208, 208, 3}},
      /* 10 */ {makeSimple("AX+B", 9), {208, 208, 3}},
      /* 11 */ {makeSimple("upsb", 10), {416, 416, 3}},
      /* 12 */ {makeSimple("gavg", 6), {1, 1, 24}},
      /* 13 */ {makeDense(12, 24, 5), {1, 1, 5}},
      /* 14 */ {makeSimple("gmax", 6), {1, 1, 24}},
      /* 15 */ {makeDepthwise(6, 24, 3, 3), {208, 208, 24}},
      /* 16 */ {makeSeparable(15, 24, 8, 3, 3, "line", 2), {104, 104, 8}},
      /* 17 */ {makeGroupNorm(16, 8, 2), {104, 104, 8}},
      /* 18 */ {makeWithParams("Satu", 7, {0.5f}), {208, 208, 3}},
      /* 19 */ {makeWithParams("Mix2", 18, {1, 1, 0, 1, 0.1f, 0}, 7), {208, 208, 3}},
      /* 20 */ {makeWithParams("SBlu", 19, {2, 0.1f}), {208, 208, 3}},
      /* 21 */ {makeSimple("subt", 20, 19), {208, 208, 3}},
      /* 22 */ {makeSimple("mult", 6, 21), {208, 208, 24}},
      /* 23 */ {makeZero(2), {416, 416, 2}},
  };
  std::vector<LayerRecord> records;
  for (const auto& layer : layers) records.push_back(layer.first);
  load(modelOf(records));
  ASSERT_TRUE(plan(416, 416)) << oclErrorLog;

  for (size_t i = 0; i < layers.size(); ++i) {
    SCOPED_TRACE("layer " + std::to_string(i) + " " + records[i].type);
    const NNImage& image = *model_.images[i];
    const Expected& expected = layers[i].second;
    EXPECT_EQ(image.width, expected.width);
    EXPECT_EQ(image.height, expected.height);
    EXPECT_EQ(image.channels, expected.channels);
    EXPECT_EQ(model_.layers[i]->outputChannels, expected.channels);
  }
  EXPECT_EQ(model_.layers[4]->inputChannels2, 8);
  EXPECT_EQ(model_.layers[2]->sourceWidth, 832);
  // An "AX+B" record carries no a and b: it starts as the identity.
  EXPECT_EQ(model_.layers[10]->params, (std::vector<float>{1.0f, 0.0f}));
  EXPECT_NE(model_.layers[17]->sumsBuffer, nullptr);
  EXPECT_NE(model_.layers[17]->channelBuffer, nullptr);
  EXPECT_EQ(oclErrorLog, "");
}

TEST_F(PlannerTest, ChannelMismatchIsReported) {
  // A convolution's weights are laid out for the file's channel count, so a
  // 4-channel map cannot feed weights written for 3.
  load(modelOf({makeInput(4), makeConv2D(0, 3, 2, 3, 3)}));
  EXPECT_FALSE(plan(8, 8, 4));
  EXPECT_NE(oclErrorLog.find("1: co2d Convolution channels mismatch!!!\n"), std::string::npos) << oclErrorLog;
  EXPECT_NE(oclErrorLog.find("weights are laid out for 3 input channels, the map has 4"), std::string::npos);

  // A dense layer reads the first inputChannels values of its map: weights
  // for more inputs still cover them, and it plans with the map's count.
  load(modelOf({makeInput(8), makeSimple("gavg", 0), makeDense(1, 32, 5)}));
  EXPECT_TRUE(plan(8, 8, 8)) << oclErrorLog;
  EXPECT_NE(oclErrorLog.find("2: dens Convolution channels mismatch!!!\n"), std::string::npos) << oclErrorLog;
  EXPECT_EQ(model_.layers[2]->inputChannels, 8);
}

// ---- Refused models --------------------------------------------------------------------

TEST_F(PlannerTest, RefusesLayersWhoseKernelsWouldLeaveTheirMaps) {
  struct Case {
    const char* name;
    ModelFile file;
    std::string message;
  };
  LayerRecord unconnected = makeConv2D(0, 3, 3, 1, 1);
  unconnected.inputs[0] = -1;
  const Case cases[] = {
      {"first input missing", modelOf({makeInput(3), unconnected}), "Input not connected for layer 1"},
      {"second input missing", modelOf({makeInput(3), makeSimple("relu", 0), makeSimple("add ", 1)}),
       "Second input not connected for layer 2"},
      {"maps of different sizes",
       modelOf({makeInput(3), makePooling("maxp", 0, 2, 2), makeSimple("relu", 0), makeSimple("add ", 2, 1)}),
       "Image sizes mismatch 3"},
      {"channel counts of an add differ", modelOf({makeInput(3), makeConv2D(0, 3, 4, 1, 1), makeSimple("add ", 1, 0)}),
       "Layer 2 add : the two maps have different channel counts"},
      {"max pooling with strides 1", modelOf({makeInput(3), makePooling("maxp", 0, 1, 2)}),
       "Layer 1 maxp: max pooling needs strides 2"},
      {"split past the channels", modelOf({makeInput(4), makeSplit(0, 2, 5)}),
       "Layer 1 spli: channels 2 to 5 of a map with 4"},
      {"saturation of one channel", modelOf({makeInput(1), makeWithParams("Satu", 0, {0.5f})}),
       "Layer 1 Satu: needs at least 3 channels"},
      {"empty input map", modelOf({makeInput(3), makeSimple("none", -1), makeSimple("relu", 1)}),
       "Input map is empty for layer 2"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    load(c.file);
    const int32_t channels = model_.layers[0]->outputChannels;
    EXPECT_FALSE(plan(8, 8, channels));
    EXPECT_NE(oclErrorLog.find(c.message), std::string::npos) << oclErrorLog;
    EXPECT_FALSE(model_.imagesAllocated);
  }
}

TEST_F(PlannerTest, RefusesIndicesOutsideTheModelBeforeUsingThem) {
  // The loader refuses such files; a model changed after loading must not
  // make the planner index past its layers either.
  load(chainModel());
  model_.outputLayers = {4, 5};
  EXPECT_FALSE(plan(8, 8));
  EXPECT_NE(oclErrorLog.find("Output layer out of range: 5"), std::string::npos) << oclErrorLog;
  EXPECT_FALSE(model_.imagesAllocated);
  EXPECT_EQ(model_.allocatedImages, 0);

  load(chainModel());
  model_.layers[1]->inputs[2] = 3;
  EXPECT_FALSE(plan(8, 8));
  EXPECT_NE(oclErrorLog.find("Input not from an earlier layer for layer 1"), std::string::npos) << oclErrorLog;

  load(chainModel());
  EXPECT_FALSE(plan(0, 8));
  EXPECT_FALSE(plan(8, 8, 0));
}

}  // namespace

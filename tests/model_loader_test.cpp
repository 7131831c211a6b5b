// Reading model files: header versions, every layer record, weights on the
// device, and clean failures on truncated, corrupt and hostile data.
#include <gtest/gtest.h>

#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <sstream>
#include <tuple>

#include "NNInference/NNErrorLog.h"
#include "NNInference/NNInference.h"
#include "NNInference/NNModel.h"
#include "NNInference/TempLog.h"
#include "services/platform_paths.h"
#include "tests/support/opencl_device_test.h"
#include "tools/model_writer/ModelWriter.h"

namespace {

using namespace model_writer;

// Fixture that opens a fresh NNInference session on the device prepared by OpenCLDeviceTest, so
// each test loads into a model with no state left over from another test.
class ModelLoaderTest : public OpenCLDeviceTest {
 protected:
  void SetUp() override {
    OpenCLDeviceTest::SetUp();  // messages without a device heading
    // When the base class skipped the test there is no device, so no session is created and the
    // test body does not run.
    if (IsSkipped()) return;
    session_ = std::make_unique<NNInference>(device_->context, device_->device);
  }

  bool load(const std::vector<uint8_t>& bytes) { return loadPrefix(bytes, bytes.size()); }
  // Clears the global error log first, so each check sees only the messages of this one load.
  bool loadPrefix(const std::vector<uint8_t>& bytes, size_t length) {
    oclErrorLog.clear();
    static const uint8_t kNothing = 0;  // a valid pointer for an empty block
    // An empty vector's data() may be null, and a null pointer is the case that fails with no
    // message at all. Passing the address of kNothing with length 0 instead reaches the "Model has
    // 0 size" report.
    return session_->loadModelFromMemory(bytes.empty() ? &kNothing : bytes.data(), length);
  }
  NNModel& model() { return session_->model; }
  // at() throws on an index past the loaded layers, so a short model fails the test rather than
  // reading out of bounds.
  const NNLayer& layer(size_t index) { return *model().layers.at(index); }

  // Reads `count` floats back from a device buffer to host memory, so tests can compare what the
  // loader uploaded.
  std::vector<float> deviceCopy(cl_mem buffer, size_t count) { return device_->download(buffer, count); }

  std::unique_ptr<NNInference> session_;
};

// Builds a file description at the given format version, 5 by default. Only version 5 and later
// carry an output list, which is set to the last layer's index: three layers give {2}, and an
// empty layer list gives {-1}.
ModelFile modelOf(std::vector<LayerRecord> layers, int32_t version = 5) {
  ModelFile file;
  file.version = version;
  file.layers = std::move(layers);
  if (version >= 5) file.outputLayers = {static_cast<int32_t>(file.layers.size()) - 1};
  return file;
}

// A network using every kind of payload: the prefix sweep cuts it everywhere.
ModelFile mixedModel() {
  // Every record in the chain reads the layer just before it, so the network is valid and a cut
  // anywhere can only fail for lack of bytes.
  LayerRecord separable = makeSeparable(1, 4, 4, 3, 3, "relu", 1, 11);
  return modelOf({makeInput(3), makeConv2D(0, 3, 4, 3, 3, "relu", 1, 3), separable, makeDepthwise(2, 4, 3, 3),
                  makeGroupNorm(3, 4, 2), makeWithParams("Mix2", 4, {1, 2, 3, 4, 5, 6}, 1),
                  makePooling("maxp", 5, 2, 2), makeSplit(6, 1, 3), makeSimple("gavg", 7), makeDense(8, 2, 3, "sigm")});
}

// ---- Header ---------------------------------------------------------------------

TEST_F(ModelLoaderTest, ReadsTheHeaderOfEveryVersion) {
  struct Case {
    int32_t version;
    int32_t timestamp;
    int32_t reservedValue;
    int32_t inputChannels;  // "inpu" carries its channel count from version 4 on
    int32_t dilationRate;   // convolutions carry a dilation pair from version 2 on
  };
  // Each file below is written with timestamp 4321 and reserved value 77. Versions that do not
  // carry a field expect the value the reader supplies instead: the timestamp is read from version
  // 3 on, the reserved value from version 4 on. The dilation pair {5, 2} reads back as 2 from
  // version 2 on, and as 1 before that.
  const Case cases[] = {{0, 0, 1, 3, 1},     {1, 19000, 1, 3, 1}, {2, 19000, 1, 3, 2},
                        {3, 4321, 1, 3, 2},  {4, 4321, 77, 4, 2}, {5, 4321, 77, 4, 2}};
  for (const Case& c : cases) {
    SCOPED_TRACE("version " + std::to_string(c.version));
    // A 3x3 convolution from 4 to 2 channels, so 3*3*4*2 = 72 weights whatever the version.
    LayerRecord conv = makeConv2D(0, 4, 2, 3, 3);
    conv.dilationRate = {5, 2};
    ModelFile file = modelOf({makeInput(4), conv}, c.version);
    file.timestamp = 4321;
    file.reservedValue = 77;
    ASSERT_TRUE(load(writeModel(file))) << oclErrorLog;
    // modelFileVersion is a global that the loader sets from the file it read.
    EXPECT_EQ(modelFileVersion, c.version);
    EXPECT_EQ(model().timestamp, c.timestamp);
    EXPECT_EQ(model().reservedValue, c.reservedValue);
    EXPECT_EQ(model().layerCount, 2);
    // Only version 5 files have an output list; older versions leave it empty.
    EXPECT_EQ(model().outputLayers, c.version >= 5 ? std::vector<int32_t>{1} : std::vector<int32_t>{});
    EXPECT_EQ(layer(0).outputChannels, c.inputChannels);
    EXPECT_EQ(layer(0).inputChannels, c.inputChannels);
    EXPECT_EQ(layer(1).dilationRate, c.dilationRate);
    // The weight count comes from filter size and channels alone, so it is the same for every
    // version.
    EXPECT_EQ(layer(1).weightsCount, 3 * 3 * 4 * 2);
    EXPECT_EQ(oclErrorLog, "");
  }
}

// A version 0 file has no header; its first int32 is the layer count, and the check of byte 0
// relies on little-endian order, where the low byte of 5 comes first.
TEST_F(ModelLoaderTest, FileWithoutHeaderStartsWithItsLayerCount) {
  ModelFile file = modelOf({makeInput(4), makeConv2D(0, 3, 2, 1, 1), makeSimple("relu", 1), makeSimple("inve", 2),
                            makeSimple("add ", 3, 2)},
                           0);
  std::vector<uint8_t> bytes = writeModel(file);
  ASSERT_EQ(bytes[0], 5);
  ASSERT_TRUE(load(bytes)) << oclErrorLog;
  EXPECT_EQ(modelFileVersion, 0);
  EXPECT_EQ(model().layers.size(), 5u);
  // makeInput(4) reads back as 3 channels, because before version 4 the input record carries no
  // channel count.
  EXPECT_EQ(layer(0).outputChannels, 3);
  EXPECT_EQ(layer(1).dilationRate, 1);
  // The "add " record's second input slot names layer 2.
  EXPECT_EQ(layer(4).inputs[1], 2);
}

// Even with zero output entries the reader expects the section tag after the list. Changing the
// tag to "LAYZ" makes the same file fail as corrupt.
TEST_F(ModelLoaderTest, OutputListWithoutEntriesStillNeedsTheSectionTag) {
  ModelFile file = modelOf({makeInput(3), makeSimple("relu", 0)});
  file.outputLayers.clear();
  EXPECT_TRUE(load(writeModel(file))) << oclErrorLog;
  EXPECT_TRUE(model().outputLayers.empty());

  file.sectionTag = "LAYZ";
  EXPECT_FALSE(load(writeModel(file)));
  EXPECT_EQ(oclErrorLog, "Fatal NN error: File corrupt\n");
}

// A negative layer count loads as an empty model without any message, unlike a count of 0, which
// fails with "No layers in model".
TEST_F(ModelLoaderTest, NegativeLayerCountLoadsAnEmptyModel) {
  for (int32_t version : {0, 2, 5}) {
    ModelFile file = modelOf({}, version);
    file.layerCount = -4;
    file.outputLayers.clear();
    EXPECT_TRUE(load(writeModel(file))) << version;
    EXPECT_TRUE(model().layers.empty());
    EXPECT_EQ(oclErrorLog, "");
  }
}

// ---- Layer records ----------------------------------------------------------------

// The fields a record sets, for comparing whole layers at once.
using Fields = std::tuple<int32_t /*in*/, int32_t /*out*/, int32_t /*strides*/, int32_t /*pool*/,
                          int32_t /*groupNum*/, int32_t /*weights*/, int32_t /*pointwise*/, int32_t /*biases*/,
                          int32_t /*startChannel*/, std::vector<float> /*params*/>;

// Collects the fields in the order of the Fields tuple, so tuple equality compares a whole layer
// at once and gtest prints both tuples on a mismatch.
Fields fieldsOf(const NNLayer& l) {
  return {l.inputChannels, l.outputChannels, l.strides,       l.poolSize,     l.groupNum,
          l.weightsCount,  l.pointwiseCount, l.biasesCount, l.startChannel, l.params};
}

TEST_F(ModelLoaderTest, EveryLayerTypeReadsItsPayload) {
  LayerRecord depthwise = makeDepthwise(0, 6, 3, 3);
  depthwise.outputChannels = 9;  // the reader takes the input count
  LayerRecord separable = makeSeparable(0, 3, 8, 3, 3);
  separable.separableWords = std::array<int32_t, 3>{7, 9, 5};  // only the last word counts
  // 5 * 8 = 40 pointwise floats: the input count taken from the last separable word (5) times the
  // 8 outputs, read back as pointwiseCount 40.
  separable.pointwiseWeights = deterministicValues(5 * 8, 4);
  LayerRecord conv = makeConv2D(0, 3, 4, 3, 3, "elu ");
  conv.strides = {7, 2};  // pairs: the second value wins
  LayerRecord maxPool = makePooling("maxp", 0, 2, 2);
  // With strides {5, 2} and pool size {9, 3}, the second value of each pair wins, giving strides 2
  // and pool size 3 in the expected fields.
  maxPool.strides = {5, 2};
  maxPool.poolSize = {9, 3};

  struct Case {
    LayerRecord record;
    Fields expected;
  };
  const std::vector<float> none;
  // Worked expectations: dense 12 to 5 gives 12*5 = 60 weights and 5 biases. The conv gives
  // 3*3*3*4 = 108 weights. The depthwise gives 3*3*6 = 54 weights with 6 outputs, ignoring the
  // record's 9. The separable gives 3*3*3 = 27 weights. Group norm over 8 channels stores 8
  // weights and 8 biases. Split 2..5 gives 5-2 = 3 outputs starting at channel 2.
  const std::vector<Case> cases = {
      {makeInput(4), {4, 4, 1, 0, 0, 0, 0, 0, 0, none}},
      {makeZero(6), {6, 6, 1, 0, 0, 0, 0, 0, 0, none}},
      {makeGroupNorm(0, 8, 2), {8, 8, 1, 0, 2, 8, 0, 8, 0, none}},
      {makeDense(0, 12, 5, "relu"), {12, 5, 1, 0, 0, 60, 0, 5, 0, none}},
      {conv, {3, 4, 2, 0, 0, 108, 0, 4, 0, none}},
      {depthwise, {6, 6, 1, 0, 0, 54, 0, 6, 0, none}},
      {separable, {5, 8, 1, 0, 0, 27, 40, 8, 0, none}},
      {maxPool, {0, 0, 2, 3, 0, 0, 0, 0, 0, none}},
      {makePooling("avg2", 0, 1, 3), {0, 0, 1, 3, 0, 0, 0, 0, 0, none}},
      {makeWithParams("Bila", 0, {0.5f, 2}), {0, 0, 1, 0, 0, 0, 0, 0, 0, {0.5f, 2}}},
      {makeWithParams("Mix2", 0, {1, 2, 3, 4, 5, 6}, 0), {0, 0, 1, 0, 0, 0, 0, 0, 0, {1, 2, 3, 4, 5, 6}}},
      {makeWithParams("Satu", 0, {1.5f}), {0, 0, 1, 0, 0, 0, 0, 0, 0, {1.5f}}},
      {makeWithParams("SBlu", 0, {3, 4}), {0, 0, 1, 0, 0, 0, 0, 0, 0, {3, 4}}},
      {makeWithParams("IIRB", 0, {5, 6}), {0, 0, 1, 0, 0, 0, 0, 0, 0, {5, 6}}},
      {makeWithParams("IIRH", 0, {7, 8}), {0, 0, 1, 0, 0, 0, 0, 0, 0, {7, 8}}},
      {makeWithParams("IIRV", 0, {9, 10}), {0, 0, 1, 0, 0, 0, 0, 0, 0, {9, 10}}},
      {makeWithParams("ideM", 0, {11, 12}), {0, 0, 1, 0, 0, 0, 0, 0, 0, {11, 12}}},
      {makeSplit(0, 2, 5), {0, 3, 1, 0, 0, 0, 0, 0, 2, none}},
  };
  // Types without payload sit between the others: a wrong payload length
  // would shift every following record.
  const char* const bareTypes[] = {"add ", "subt", "mult", "conc", "inve", "ups2", "upsb", "gavg",
                                   "gmax", "elu ", "relu", "lre1", "lre3", "mre1", "AX+B", "none"};
  // The file starts with an input layer so that every record's input slot 0 names an existing
  // earlier layer.
  ModelFile file = modelOf({makeInput(3)});
  std::vector<std::pair<size_t, const Case*>> checks;
  size_t bare = 0;
  for (const Case& c : cases) {
    // The index is taken before the push, so it is the position the case's record will have in the
    // loaded model.
    checks.emplace_back(file.layers.size(), &c);
    file.layers.push_back(c.record);
    // A payload-free record follows every case. There are 18 cases and 16 bare types, so the
    // modulo wraps and the last two cases reuse "add " and "subt".
    file.layers.push_back(makeSimple(bareTypes[bare++ % std::size(bareTypes)], 0, 0));
  }
  ASSERT_TRUE(load(writeModel(file))) << oclErrorLog;
  ASSERT_EQ(model().layers.size(), file.layers.size());
  for (size_t i = 0; i < file.layers.size(); ++i) {
    // Every record, bare ones included, must come back with its own type and first input, which
    // only holds if no payload was read short or long.
    EXPECT_EQ(tagText(layer(i).type), file.layers[i].type) << i;
    EXPECT_EQ(layer(i).inputs[0], file.layers[i].inputs[0]) << i;
  }
  for (const auto& [index, c] : checks) {
    EXPECT_EQ(fieldsOf(layer(index)), c->expected) << c->record.type;
  }
  // checks[3] is the dense case and checks[4] the conv. checks[5] is the depthwise, written
  // without an activation, which reads back as "line".
  EXPECT_EQ(tagText(layer(checks[3].first).activation), "relu");
  EXPECT_EQ(tagText(layer(checks[4].first).activation), "elu ");
  EXPECT_EQ(tagText(layer(checks[5].first).activation), "line");
}

TEST_F(ModelLoaderTest, WeightsGoToReadOnlyDeviceBuffersAndStayOnTheHost) {
  LayerRecord separable = makeSeparable(0, 4, 2, 3, 3, "line", 1, 21);
  // Every weighted layer reads layer 0, so the input slots stay valid whatever the order of the
  // records.
  ModelFile file = modelOf({makeInput(4), makeConv2D(0, 4, 3, 3, 3, "line", 1, 7), separable,
                            makeDense(0, 4, 2, "line", 9), makeGroupNorm(0, 4, 2, 13)});
  ASSERT_TRUE(load(writeModel(file))) << oclErrorLog;

  // Checks three things for one array: the device buffer exists, it was created with
  // CL_MEM_READ_ONLY, and its downloaded contents equal the written values.
  auto expectOnDevice = [&](cl_mem buffer, const std::vector<float>& values, const char* what) {
    ASSERT_NE(buffer, nullptr) << what;
    cl_mem_flags flags = 0;
    clGetMemObjectInfo(buffer, CL_MEM_FLAGS, sizeof(flags), &flags, nullptr);
    EXPECT_TRUE(flags & CL_MEM_READ_ONLY) << what;
    EXPECT_EQ(deviceCopy(buffer, values.size()), values) << what;
  };
  // Starts at 1 because the input layer has no weights or biases.
  for (size_t i = 1; i < file.layers.size(); ++i) {
    SCOPED_TRACE(file.layers[i].type);
    const NNLayer& l = layer(i);
    // The loader keeps host copies of weights and biases besides the device buffers.
    EXPECT_EQ(l.weights, file.layers[i].weights);
    EXPECT_EQ(l.biases, file.layers[i].biases);
    expectOnDevice(l.weightsBuffer, file.layers[i].weights, "weights");
    expectOnDevice(l.biasesBuffer, file.layers[i].biases, "biases");
  }
  expectOnDevice(layer(2).pointwiseBuffer, separable.pointwiseWeights, "pointwise");
  // Only the separable layer has pointwise weights, so the conv layer's pointwise buffer stays
  // null.
  EXPECT_EQ(layer(1).pointwiseBuffer, nullptr);
}

TEST_F(ModelLoaderTest, ReaderKeepsNoReferenceToTheCallersBytes) {
  ModelFile file = modelOf({makeInput(3), makeConv2D(0, 3, 2, 1, 1, "line", 1, 5)});
  std::vector<uint8_t> bytes = writeModel(file);
  ASSERT_TRUE(load(bytes));
  // The source bytes are overwritten and then released after loading. Weights that still match on
  // host and device show the loader took copies.
  std::fill(bytes.begin(), bytes.end(), 0xEE);
  bytes.clear();
  // shrink_to_fit is only a request, but after the fill the old contents are gone either way.
  bytes.shrink_to_fit();
  EXPECT_EQ(layer(1).weights, file.layers[1].weights);
  // 6 = 1*1*3*2 weights of the 1x1 convolution from 3 to 2 channels.
  EXPECT_EQ(deviceCopy(layer(1).weightsBuffer, 6), file.layers[1].weights);
}

TEST_F(ModelLoaderTest, LoadingAgainReplacesTheModel) {
  ASSERT_TRUE(load(writeModel(mixedModel())));
  // After a second load the model holds only the new two layers; nothing of the ten-layer mixed
  // model remains.
  ASSERT_TRUE(load(writeModel(modelOf({makeInput(3), makeSimple("relu", 0)}))));
  EXPECT_EQ(model().layers.size(), 2u);
  EXPECT_EQ(model().layerCount, 2);
}

TEST_F(ModelLoaderTest, LoggingWritesTheLoadResultAndSize) {
  // A log of this test's own: other test programs empty the shared one.
  const char* sharedTmpDir = std::getenv("TMPDIR");
  const std::string restore = sharedTmpDir ? sharedTmpDir : "";
  // A folder of its own, emptied first, so the log read below holds only this test's lines.
  const std::filesystem::path folder = tempFolderPath() / "model_loader_logging";
  std::filesystem::remove_all(folder);
  std::filesystem::create_directories(folder);
  // Points TMPDIR at that folder so the session's temp log is written there.
  setenv("TMPDIR", folder.c_str(), 1);

  session_->logging = true;
  std::vector<uint8_t> bytes = writeModel(modelOf({makeInput(3), makeSimple("relu", 0)}));
  EXPECT_TRUE(load(bytes));
  // A 9-byte prefix cannot hold the model, so this load fails and is logged with result 0.
  EXPECT_FALSE(loadPrefix(bytes, 9));
  EXPECT_EQ(model().logFileName, "ailayers.log");
  std::ifstream log(folder / kTempLogFileName);
  std::stringstream text;
  text << log.rdbuf();
  // TMPDIR is restored before the checks so later code in this process does not keep writing into
  // the test folder.
  setenv("TMPDIR", restore.c_str(), 1);
  // Each load writes its result (1 or 0), the size it was given, and then an empty line.
  EXPECT_NE(text.str().find(" loadModel: 1  ModelSize:" + std::to_string(bytes.size()) + "\n\n"), std::string::npos)
      << text.str();
  EXPECT_NE(text.str().find(" loadModel: 0  ModelSize:9\n\n"), std::string::npos) << text.str();
}

// ---- Failures -----------------------------------------------------------------------

TEST_F(ModelLoaderTest, NoBytesOrNoContextFailsWithoutAMessage) {
  // None of these four calls reaches the parser: a null byte pointer with a nonzero length, a
  // session with no device, and a stream read with a null context or a null device. All of them
  // fail and leave the error log empty.
  const std::vector<uint8_t> bytes = writeModel(mixedModel());
  EXPECT_FALSE(session_->loadModelFromMemory(nullptr, 100));
  NNInference withoutDevice;
  EXPECT_FALSE(withoutDevice.loadModelFromMemory(bytes.data(), bytes.size()));
  std::istringstream stream(std::string(bytes.begin(), bytes.end()));
  EXPECT_FALSE(model().loadModelFromStream(nullptr, device_->device, stream));
  EXPECT_FALSE(model().loadModelFromStream(device_->context, nullptr, stream));
  EXPECT_EQ(oclErrorLog, "");
}

// Replaces the int32 at `offset` of a written file.
std::vector<uint8_t> patched(std::vector<uint8_t> bytes, size_t offset, int32_t value) {
  // Writes the value in host byte order. `offset` must leave at least 4 bytes before the end of
  // the vector.
  std::memcpy(bytes.data() + offset, &value, 4);
  return bytes;
}

// Offset of record `index`'s first byte in a version-5 file without output list entries.
size_t recordOffset(const ModelFile& file, size_t index) {
  // Cutting the copy to `index` layers keeps its header and output list the same size, so the
  // length of its file is the offset where record `index` begins in the full file.
  ModelFile head = file;
  head.layers.resize(index);
  return writeModel(head).size();
}

TEST_F(ModelLoaderTest, EveryFailureEndsWithItsMessageAndAnEmptyModel) {
  ModelFile valid = modelOf({makeInput(3), makeConv2D(0, 3, 4, 3, 3), makeSimple("relu", 1)});
  const std::vector<uint8_t> validBytes = writeModel(valid);
  const size_t record1 = recordOffset(valid, 1);
  // record1 is the conv record and record2 the "relu" record, whose input slots are patched below.
  const size_t record2 = recordOffset(valid, 2);
  const size_t kSlot1 = 4;            // second input slot within a record
  // In a co2d record: slots and tag, two pairs, five int32 fields, weights.
  const size_t kConvBiasCount = 44 + 4 * 4 + 4 * 5 + 3 * 3 * 3 * 4 * 4;
  const size_t kOutputCount = 32;  // after magic, version, timestamp, four reserved words, layer count

  auto withLayers = [](std::vector<LayerRecord> layers, int32_t version = 5) {
    return writeModel(modelOf(std::move(layers), version));
  };
  // With no layers, modelOf sets the output list to {-1}. The expected report is still "No layers
  // in model", so the empty count is reported before the output range.
  ModelFile noLayers = modelOf({}, 5);
  ModelFile badOutput = valid;
  badOutput.outputLayers = {0, 3};
  ModelFile negativeOutput = valid;
  negativeOutput.outputLayers = {-1};
  ModelFile tooManyLayers = valid;
  // The count says 4, but only three records follow.
  tooManyLayers.layerCount = 4;
  ModelFile hugeCount = valid;
  hugeCount.layerCount = 0x7FFFFFFF;
  LayerRecord hugeConv = makeConv2D(0, 3, 4, 3, 3);
  hugeConv.weights.clear();
  hugeConv.biases.clear();
  // The arrays are emptied and the dimensions made huge, so the weight count the reader derives
  // far exceeds the bytes left in the file.
  hugeConv.filterWidth = hugeConv.filterHeight = 65535;
  hugeConv.inputChannels = hugeConv.outputChannels = 0x7FFFFFFF;
  LayerRecord hugeDense = makeDense(0, 1, 1);
  // 65536 * 65536 = 4294967296 weights, one more than the largest 32-bit unsigned value, with a
  // file far too short to hold them.
  hugeDense.inputChannels = hugeDense.outputChannels = 0x10000;
  LayerRecord negativeChannels = makeZero(-2);
  LayerRecord reversedSplit = makeSplit(0, 5, 2);
  LayerRecord noGroups = makeGroupNorm(0, 4, 0);
  LayerRecord zeroDilation = makeConv2D(0, 3, 4, 3, 3);
  zeroDilation.dilationRate = 0;
  LayerRecord selfInput = makeSimple("relu", 1);
  LayerRecord nextInput = makeSimple("relu", 0);
  // Input slot 5 names layer 2, which comes after layer 1, so it is not an earlier layer.
  nextInput.inputs[5] = 2;

  struct Case {
    const char* name;
    std::vector<uint8_t> bytes;
    const char* report;
  };
  // Inputs shorter than 4 bytes report a size of 0. Slots outside 0 .. layer count - 1 (-2, or 3
  // among three layers) report "model corrupt". Slots inside that range that do not name an
  // earlier layer report "input not from an earlier layer". Each report ends with the failing
  // layer's index.
  const Case cases[] = {
      {"empty block", {}, "Fatal NN error: Model has 0 size"},
      {"three bytes", {'N', 'N', 'i'}, "Fatal NN error: Model has 0 size"},
      {"layer count 0", writeModel(noLayers), "Fatal NN error: No layers in model"},
      {"layer count 0 without header", writeModel(modelOf({}, 0)), "Fatal NN error: No layers in model"},
      {"negative output count", patched(validBytes, kOutputCount, -1), "Fatal NN error: File corrupt"},
      {"output beyond the layers", writeModel(badOutput), "Fatal NN error: Output layer out of range:3"},
      {"negative output", writeModel(negativeOutput), "Fatal NN error: Output layer out of range:-1"},
      {"header cut in the output list", std::vector<uint8_t>(validBytes.begin(), validBytes.begin() + 40),
       "Fatal NN error: Model truncated"},
      {"fewer records than counted", writeModel(tooManyLayers), "Fatal NN error: Model truncated"},
      {"count far beyond the data", writeModel(hugeCount), "Fatal NN error: Model truncated"},
      {"short last record", std::vector<uint8_t>(validBytes.begin(), validBytes.end() - 1),
       "Fatal NN error: Model truncated"},
      {"weights beyond the data", withLayers({makeInput(3), hugeConv}), "Fatal NN error: Model truncated"},
      {"dense weights beyond the data", withLayers({makeInput(3), hugeDense}), "Fatal NN error: Model truncated"},
      {"negative bias count", patched(validBytes, record1 + kConvBiasCount, -1),
       "Fatal NN error: load layer exception:1"},
      {"negative filter width", patched(validBytes, record1 + 44 + 4 * 4 + 4 * 2, -3),
       "Fatal NN error: load layer exception:1"},
      {"negative channel count", withLayers({makeInput(3), negativeChannels}), "Fatal NN error: load layer exception:1"},
      {"split end before start", withLayers({makeInput(3), reversedSplit}), "Fatal NN error: load layer exception:1"},
      {"group norm without groups", withLayers({makeInput(4), noGroups}), "Fatal NN error: load layer exception:1"},
      {"dilation rate 0", withLayers({makeInput(3), zeroDilation}), "Fatal NN error: load layer exception:1"},
      {"second slot -2", patched(validBytes, record2 + kSlot1, -2),
       "Fatal NN error: load layer error, model corrupt:2"},
      {"slot two past the layer", patched(validBytes, record1, 3), "Fatal NN error: load layer error, model corrupt:1"},
      {"slot naming the layer itself", withLayers({makeInput(3), selfInput}),
       "Fatal NN error: load layer error, input not from an earlier layer:1"},
      {"slot naming the next layer", withLayers({makeInput(3), nextInput, makeSimple("relu", 1)}),
       "Fatal NN error: load layer error, input not from an earlier layer:1"},
  };
  ASSERT_TRUE(load(validBytes)) << oclErrorLog;
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    // Loading the valid file first shows that a failing load also empties a model that was loaded
    // before it.
    ASSERT_TRUE(load(validBytes));  // something to unload
    EXPECT_FALSE(load(c.bytes));
    // Exactly one line: each failure reports its own message once and nothing else.
    EXPECT_EQ(oclErrorLog, std::string(c.report) + "\n");
    EXPECT_TRUE(model().layers.empty());
    EXPECT_EQ(model().layerCount, 0);
    EXPECT_TRUE(model().outputLayers.empty());
  }
}

TEST_F(ModelLoaderTest, EveryPrefixOfAValidModelFailsCleanly) {
  const std::vector<uint8_t> bytes = writeModel(mixedModel());
  ASSERT_TRUE(load(bytes)) << oclErrorLog;
  for (size_t length = 0; length < bytes.size(); ++length) {
    ASSERT_FALSE(loadPrefix(bytes, length)) << length;
    // Cuts shorter than 4 bytes are reported as size 0; every longer cut of the valid file is
    // reported as truncated.
    const char* expected = length < 4 ? "Fatal NN error: Model has 0 size\n" : "Fatal NN error: Model truncated\n";
    ASSERT_EQ(oclErrorLog, expected) << length;
    ASSERT_TRUE(model().layers.empty()) << length;
  }
}

// A stream that cannot tell its length (a pipe, say): arrays are read in
// chunks as the data arrives, so a hostile count still allocates no more
// than the data holds.
class ForwardOnlyBuffer : public std::streambuf {
 public:
  // Sets only the get area over the vector, which must outlive the stream. The default seekoff of
  // std::streambuf returns -1, so tellg cannot report a position.
  explicit ForwardOnlyBuffer(std::vector<uint8_t>& bytes) {
    char* begin = reinterpret_cast<char*>(bytes.data());
    setg(begin, begin, begin + bytes.size());
  }
};

TEST_F(ModelLoaderTest, StreamsThatCannotSeekAreReadToo) {
  LayerRecord wide = makeConv2D(0, 64, 64, 3, 3, "line", 1, 8);  // more floats than one chunk
  // 3*3*64*64 = 36864 weights in the conv record.
  std::vector<uint8_t> bytes = writeModel(modelOf({makeInput(64), wide}));
  ForwardOnlyBuffer buffer(bytes);
  std::istream stream(&buffer);
  // Confirms the stream really cannot report its position, so the loader has to read it forward
  // only.
  ASSERT_EQ(stream.tellg(), std::streampos(-1));
  ASSERT_TRUE(model().loadModelFromStream(device_->context, device_->device, stream)) << oclErrorLog;
  EXPECT_EQ(layer(1).weights, wide.weights);

  LayerRecord hostile = makeConv2D(0, 3, 4, 3, 3);
  // 4096 * 4096 * 3 * 4 = 201326592 floats are announced, far more than the file holds.
  hostile.filterWidth = hostile.filterHeight = 4096;  // 4096 x 4096 x 3 x 4 floats, file holds a few
  std::vector<uint8_t> hostileBytes = writeModel(modelOf({makeInput(3), hostile}));
  ForwardOnlyBuffer hostileBuffer(hostileBytes);
  std::istream hostileStream(&hostileBuffer);
  EXPECT_FALSE(model().loadModelFromStream(device_->context, device_->device, hostileStream));
  EXPECT_EQ(oclErrorLog, "Fatal NN error: Model truncated\n");
}

TEST_F(ModelLoaderTest, UnknownTypesAndActivationsStillLoad) {
  LayerRecord oddActivation = makeConv2D(0, 3, 2, 1, 1, "tanh");
  LayerRecord unknown = makeSimple("wxyz", 0);
  LayerRecord oddStrides = makePooling("avg2", 0, 3, 2);
  ASSERT_TRUE(load(writeModel(modelOf({makeInput(3), oddActivation, unknown, oddStrides, makeSimple("relu", 3)}))));
  EXPECT_EQ(model().layers.size(), 5u);
  EXPECT_EQ(tagText(layer(1).activation), "tanh");
  // The unknown type "wxyz" still loads as a layer, but it gets no kernel source.
  EXPECT_TRUE(layer(2).source.empty());
  // "avg2" pooling with strides 3 likewise finds no kernel and loads with empty source.
  EXPECT_TRUE(layer(3).source.empty());
  // Each missing kernel adds one message followed by an empty line; the load itself still
  // succeeds.
  EXPECT_EQ(oclErrorLog, "kernel not found wxyz\n\nkernel not found avg2\n\n");
}

}  // namespace

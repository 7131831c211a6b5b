// The inference session on the real OpenCL device: opening a device, the
// engine information text, planning, running, run-time arguments, tear-down,
// and two devices in one process (in a child that sees two PoCL devices).
#include <gtest/gtest.h>

#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <functional>
#include <regex>
#include <string>
#include <vector>

#include "NNInference/NNErrorLog.h"
#include "NNInference/NNInference.h"
#include "NNInference/TempLog.h"
#include "services/platform_paths.h"
#include "tests/support/private_sandbox.h"
#include "tests/support/engine_run.h"
#include "tests/support/reference_network.h"
#include "tests/support/command_run.h"
#include "tools/model_writer/ModelWriter.h"

namespace {

using model_writer::makeConv2D;
using model_writer::makeInput;
using model_writer::makeSimple;
using model_writer::makeWithParams;
using model_writer::ModelFile;

// Tests the inference session on a real OpenCL device, following the order the session requires:
// open a device, load a model from memory, plan with allocate, then predict. Each SessionTest
// opens the first device in SetUp and routes the global errorCallback into sink_, so tests can
// compare exactly which messages a call sent. Outputs are checked against ReferenceNetwork with
// compareMaps, where an empty string means the maps agree. Process-wide state (oclErrorLog,
// errorCallback, globalLogging) is reset by the fixture or by the test that changes it. The
// two-device test runs this binary again as a child and only reads the child's exit status and
// output. smallNetwork is a 3-channel input followed by two chained convolutions.
ModelFile smallNetwork() {
  ModelFile model;
  model.layers = {makeInput(3), makeConv2D(0, 3, 4, 3, 3, "relu", 1, 5), makeConv2D(1, 4, 2, 3, 3, "line", 1, 6)};
  return model;
}

// Sink messages are collected; the error log starts empty.
class SessionTest : public ::testing::Test {
 protected:
  // The log is cleared before opening, so a skip message shows only this attempt's errors.
  void SetUp() override {
    oclErrorLog.clear();
    // The lambda captures this fixture, which is why TearDown must put the console callback back
    // before the fixture is destroyed.
    errorCallback = [this](const std::string& text) { sink_.push_back(text); };
    // A machine without a usable device skips the test instead of failing it.
    if (!openFirstDevice(session_, "skin")) GTEST_SKIP() << "no OpenCL device: " << oclErrorLog;
  }
  void TearDown() override {
    // errorCallback is process-wide; leaving the lambda installed would let later code call into a
    // destroyed fixture.
    errorCallback = errorCallbackConsole;
    oclErrorLog.clear();
  }

  // Serialises the model with writeModel and hands the bytes to loadModelFromMemory, returning its
  // success flag.
  bool load(const ModelFile& model) {
    const std::vector<uint8_t> bytes = model_writer::writeModel(model);
    return session_.loadModelFromMemory(bytes.data(), bytes.size());
  }

  NNInference session_;
  std::vector<std::string> sink_;
};

TEST_F(SessionTest, OpensTheBestRatedDeviceAndDescribesIt) {
  EXPECT_TRUE(session_.initialized);
  EXPECT_NE(session_.context, nullptr);
  EXPECT_NE(session_.queue, nullptr);
  EXPECT_GE(session_.deviceCount, 1);
  // The prefix is the name given to openFirstDevice, a space, then the device description.
  EXPECT_EQ(oclErrorPrefix, "skin " + session_.deviceDescription);

  int32_t count = -1;
  const std::string information = session_.getNNEngineInformation(&count);
  EXPECT_EQ(count, session_.deviceCount);
  // With nothing planned yet the information text must end with a zero memory figure; the device
  // count line repeats deviceCount.
  const std::regex layout(
      "(.+) - (.+)\n"
      "Memory size: [0-9]+ MB\n"
      "Max work group size: [1-9][0-9]*\n"
      "Max work item size: [0-9]+/[0-9]+/[0-9]+\n"
      "Number of devices: " +
      std::to_string(session_.deviceCount) + "\nMemory needed: 0 Mb");
  EXPECT_TRUE(std::regex_match(information, layout)) << information;
  // The first line is the device description itself, not merely text of the same shape.
  EXPECT_EQ(information.substr(0, session_.deviceDescription.size() + 1), session_.deviceDescription + "\n");
}

TEST_F(SessionTest, EngineInformationCountsPlannedMemory) {
  ModelFile model;
  model.layers = {makeInput(3), makeConv2D(0, 3, 16, 3, 3)};
  ASSERT_TRUE(load(model));
  ASSERT_TRUE(session_.allocate(256, 256, 3));
  const int64_t bytes = session_.model.getImagesMemorySize();
  // A 256 x 256 image with 16 channels of 4-byte floats needs 4,194,304 bytes, so the plan needs
  // at least that much.
  EXPECT_GE(bytes, int64_t(256) * 256 * 16 * 4);
  const std::string information = session_.getNNEngineInformation(nullptr);
  // The figure is whole MiB, taken by shifting right 20 bits: 4,194,304 >> 20 gives "Memory
  // needed: 4 Mb".
  const std::string expectedEnd = "\nMemory needed: " + std::to_string(bytes >> 20) + " Mb";
  EXPECT_EQ(information.substr(information.size() - expectedEnd.size()), expectedEnd);
}

TEST_F(SessionTest, DeviceIndexBeyondTheListIsReported) {
  NNInference other;
  const int32_t index = session_.deviceCount + 2;
  // deviceCount + 2 lies past the end of the device list, so opening must fail.
  EXPECT_FALSE(other.initialize(index, false, "skin", 0));
  EXPECT_FALSE(other.initialized);
  // Only the text from "All devices" onwards is compared; earlier log lines depend on the machine.
  EXPECT_EQ(oclErrorLog.substr(oclErrorLog.find("All devices")),
            "All devices failed for skin: " + std::to_string(index) +
                "\nPlease install or update OpenCL drivers for your hardware\n\n");
}

TEST_F(SessionTest, AllocatePlansOncePerSize) {
  ASSERT_TRUE(load(smallNetwork()));
  ASSERT_TRUE(session_.allocate(16, 12, 3));
  // The address of the last planned image is kept to tell a reused plan from a new one.
  const NNImage* firstPlan = session_.model.images.back().get();
  const ReferenceMap input = randomMap(16, 12, 3, 1);
  ASSERT_NE(session_.predict(input.values.data(), 16, 12, 3, false), nullptr);
  for (const auto& layer : session_.model.layers) EXPECT_TRUE(layer->computed);

  // The same size keeps the plan and the results; the channel count is not
  // looked at on this path (runs check it).
  EXPECT_TRUE(session_.allocate(16, 12, 3));
  // Same width and height with another channel count still succeeds, because the size alone
  // decides whether to plan again.
  EXPECT_TRUE(session_.allocate(16, 12, 4));
  // The same image object proves that nothing was planned again.
  EXPECT_EQ(session_.model.images.back().get(), firstPlan);
  for (const auto& layer : session_.model.layers) EXPECT_TRUE(layer->computed);

  // A new size plans again and forgets every result.
  ASSERT_TRUE(session_.allocate(20, 12, 3));
  EXPECT_EQ(session_.model.images.back()->width, 20);
  EXPECT_EQ(session_.model.allocatedWidth, 20);
  // New images mean old results no longer apply, so every layer is marked uncomputed.
  for (const auto& layer : session_.model.layers) EXPECT_FALSE(layer->computed);
  EXPECT_TRUE(sink_.empty());
}

TEST_F(SessionTest, RunsAreRepeatableAndMatchTheReference) {
  const ModelFile model = smallNetwork();
  const ReferenceMap input = randomMap(16, 12, 3, 2);
  const ReferenceMap first = runOnEngine(session_, model, {input});
  EXPECT_EQ(compareMaps(first, ReferenceNetwork(model).run({input}).back()), "");
  // Cached results: the second run computes nothing and returns the same values.
  const float* again = session_.predict(input.values.data(), 16, 12, 3, false);
  ASSERT_NE(again, nullptr);
  // The pointer returned by the cached run is read for exactly as many values as the first run
  // produced.
  EXPECT_EQ(std::vector<float>(again, again + first.values.size()), first.values);
}

TEST_F(SessionTest, RefusedRunsAndPlans) {
  ASSERT_TRUE(load(smallNetwork()));
  // A 4-channel buffer is large enough for both the 3- and the 4-channel calls in the table.
  const ReferenceMap input = randomMap(16, 12, 4, 3);
  const float* data = input.values.data();
  struct Case {
    bool afterPlanning;          // the 16 x 12 x 3 plan exists
    const char* what;
    std::function<bool()> call;  // true when the call succeeded
    const char* message;         // sent to the sink; "" for none
  } cases[] = {
      {false, "run before planning", [&] { return session_.predict(data, 16, 12, 3, false) != nullptr; },
       "predict before calculateImagesSizes"},
      {false, "plan with 4 channels", [&] { return session_.allocate(16, 12, 4); },
       "NNInference error in allocate: input channels mismatch"},
      {true, "run with 4 channels", [&] { return session_.predict(data, 16, 12, 4, false) != nullptr; },
       "NNInference predict error - input channel count mismatch"},
      {true, "run without input", [&] { return session_.predict(nullptr, 16, 12, 3, false) != nullptr; }, ""},
      {true, "run of another size than planned", [&] { return session_.predict(data, 8, 12, 3, false) != nullptr; },
       "NNInference predict error - input size differs from the planned size"},
      {true, "two-input run without second input",
       [&] { return session_.predict2Inputs(data, nullptr, 16, 12, 3, false) != nullptr; }, ""},
  };
  // The order of the table matters: the first two cases run before any plan exists, and the failed
  // 4-channel plan must not leave one behind.
  for (const Case& c : cases) {
    if (c.afterPlanning) {
      ASSERT_TRUE(session_.allocate(16, 12, 3));
    }
    // Emptied before each call, so only that call's messages are compared.
    sink_.clear();
    EXPECT_FALSE(c.call()) << c.what;
    const std::vector<std::string> expected =
        *c.message ? std::vector<std::string>{c.message} : std::vector<std::string>{};
    EXPECT_EQ(sink_, expected) << c.what;
  }
}

TEST_F(SessionTest, ModelWithoutLayersExpectsThreeChannels) {
  // A negative layer count reads as a model without layers.
  ModelFile model = smallNetwork();
  // The layer count is written as -1 and no layers follow.
  model.layerCount = -1;
  model.layers.clear();
  ASSERT_TRUE(load(model));
  ASSERT_TRUE(session_.model.layers.empty());

  EXPECT_FALSE(session_.allocate(8, 8, 4));
  ASSERT_EQ(sink_.size(), 1u);
  EXPECT_EQ(sink_[0], "NNInference error in allocate: input channels mismatch");

  // Three channels pass the check; planning then fails and hands over the
  // whole error text, which is emptied.
  sink_.clear();
  // Planning then fails in the model, and the whole collected error text arrives as one sink
  // message.
  EXPECT_FALSE(session_.allocate(8, 8, 3));
  ASSERT_EQ(sink_.size(), 1u);
  EXPECT_NE(sink_[0].find("NNInference: No layers found!"), std::string::npos) << sink_[0];
  // Handing the text to the sink leaves the global log empty.
  EXPECT_EQ(oclErrorLog, "");
}

TEST_F(SessionTest, FailedLayerReportsProcessingFailed) {
  // A two-kernel blur layer has no edge-preserving mode: its arguments cannot be bound.
  ModelFile model;
  model.layers = {makeInput(3), makeWithParams("IIRB", 0, {2.0f, 0.2f})};
  ASSERT_TRUE(load(model));
  ASSERT_TRUE(session_.allocate(8, 8, 3));
  // Run-time keys are layer index times 16 plus slot, so 16 is layer 1, slot 0; setting it to 1
  // makes the run fail.
  session_.intArguments[1 * 16] = 1;
  const ReferenceMap input = randomMap(8, 8, 3, 4);
  EXPECT_EQ(session_.predict(input.values.data(), 8, 8, 3, false), nullptr);
  ASSERT_EQ(sink_.size(), 1u);
  // rfind at position 0 returns 0 only when the message starts with the prefix.
  EXPECT_EQ(sink_[0].rfind("Processing failed: ", 0), 0u) << sink_[0];
  // The failing layer is named by its index followed by its type tag.
  EXPECT_NE(sink_[0].find("Error processing layer 1IIRB"), std::string::npos) << sink_[0];
}

TEST_F(SessionTest, RunTimeArgumentsReachTheirLayers) {
  ModelFile model;
  model.layers = {makeInput(3), makeConv2D(0, 3, 3, 3, 3, "line", 1, 7), makeWithParams("Satu", 1, {1.0f})};
  const ReferenceMap input = randomMap(12, 10, 3, 5);
  ReferenceNetwork reference(model);
  // The reference receives the same argument, so both sides apply 2.5 to layer 2, slot 0.
  reference.setFloatArgument(2, 0, 2.5f);

  // Key 2 * 16 + 0 = 32 addresses layer 2, slot 0.
  session_.floatArguments[2 * 16 + 0] = 2.5f;
  // Keys that address nothing are passed over: a parameter the layer lacks,
  // a layer beyond the model, keys below -15.
  session_.floatArguments[2 * 16 + 5] = 9.0f;
  // Key 640 names layer 40, far past the three layers of this model.
  session_.floatArguments[40 * 16] = 9.0f;
  session_.floatArguments[-15] = 9.0f;
  session_.floatArguments[-400] = 9.0f;
  session_.intArguments[40 * 16] = 3;
  EXPECT_EQ(compareMaps(runOnEngine(session_, model, {input}), reference.run({input}).back()), "");
}

TEST_F(SessionTest, FreeOpenCLReleasesAndMayOpenAgain) {
  ASSERT_TRUE(load(smallNetwork()));
  ASSERT_TRUE(session_.allocate(8, 8, 3));
  session_.freeOpenCL();
  EXPECT_FALSE(session_.initialized);
  EXPECT_EQ(session_.context, nullptr);
  EXPECT_EQ(session_.queue, nullptr);
  EXPECT_TRUE(session_.model.layers.empty());
  EXPECT_FALSE(session_.model.imagesAllocated);
  EXPECT_EQ(session_.model.allocatedImages, 0);
  // After freeing, the session has no device and no model, so planning fails.
  EXPECT_FALSE(session_.allocate(8, 8, 3));

  ASSERT_TRUE(openFirstDevice(session_, "skin"));
  // Opening again without freeing first replaces context, queue and model.
  ASSERT_TRUE(load(smallNetwork()));
  // Opening a second time without freeOpenCL must succeed and drop the loaded model.
  ASSERT_TRUE(openFirstDevice(session_, "skin"));
  EXPECT_TRUE(session_.model.layers.empty());
  EXPECT_EQ(session_.model.allocatedImages, 0);

  const ReferenceMap input = randomMap(8, 8, 3, 6);
  // The reopened session still produces results that match the reference.
  EXPECT_EQ(compareMaps(runOnEngine(session_, smallNetwork(), {input}),
                        ReferenceNetwork(smallNetwork()).run({input}).back()),
            "");
}

TEST_F(SessionTest, LogsItsStepsWhenLogging) {
  // A folder of this test's own: other programs write the same log file.
  usePrivateSandbox("session_log");
  const std::filesystem::path logPath = tempFolderPath() / kTempLogFileName;
  NNInference logged;
  // The second argument turns logging on; it stays on for the whole process until globalLogging is
  // reset below.
  ASSERT_TRUE(logged.initialize(0, true, "skin", 0));
  const std::vector<uint8_t> bytes = model_writer::writeModel(smallNetwork());
  ASSERT_TRUE(logged.loadModelFromMemory(bytes.data(), bytes.size()));
  ASSERT_TRUE(logged.allocate(8, 8, 3));
  const ReferenceMap input = randomMap(8, 8, 3, 8);
  ASSERT_NE(logged.predict(input.values.data(), 8, 8, 3, false), nullptr);
  globalLogging = false;  // process-wide; keep the other tests quiet

  std::ifstream file(logPath);
  const std::string log((std::istreambuf_iterator<char>(file)), std::istreambuf_iterator<char>());
  const std::string expectedInOrder[] = {
      " ***************Initializing NNInference ******************\n",
      " Using device 0\n",
      " Created Context: 0\n",
      " Created queue: 0\n",
      " loadModel: 1  ModelSize:" + std::to_string(bytes.size()) + "\n",
      " Going to read from gpu\n",
      " predict finished: 1\n",
  };
  size_t at = 0;
  for (const std::string& line : expectedInOrder) {
    // Each search starts at the previous match, so the lines must appear in this order.
    const size_t found = log.find(line, at);
    ASSERT_NE(found, std::string::npos) << "missing or out of order: " << line << "\nlog:\n" << log;
    at = found;
  }
}

// ---- Two devices ------------------------------------------------------------------

constexpr const char* kTwoDeviceChild = "PELARIN_TWO_DEVICE_CHILD";

// Runs this test binary again, filtered to `filter`, with two PoCL devices.
CommandRun runInTwoDeviceChild(const std::string& filter) {
  // /proc/self/exe gives the path of this running binary on Linux.
  const std::string self = std::filesystem::read_symlink("/proc/self/exe").string();
  // The variable marks the child, POCL_DEVICES asks PoCL for two devices, and 2>&1 folds error
  // output into what the parent reads.
  return runCommand(std::string(kTwoDeviceChild) + "=1 POCL_DEVICES='pthread basic' '" + self +
                    "' --gtest_filter='" + filter + "' 2>&1");
}

TEST(SessionTwoDevices, SecondRatedDeviceRunsTheSameNetwork) {
  if (!std::getenv(kTwoDeviceChild)) {
    const CommandRun child = runInTwoDeviceChild("SessionTwoDevices.*");
    // When the child skipped, the parent skips as well and shows why.
    if (child.output.find("[  SKIPPED ]") != std::string::npos) GTEST_SKIP() << child.output;
    EXPECT_EQ(child.status, 0) << child.output;
    return;
  }

  std::vector<DEVICES> devices;
  NNInference probe;
  probe.getOpenCLDeviceList(devices, 0);
  // Without exactly two devices the device comparisons below have no meaning.
  if (devices.size() != 2) GTEST_SKIP() << "the OpenCL platform does not offer two devices here";
  EXPECT_EQ(devices[0].rating, 1);
  EXPECT_EQ(devices[1].rating, 1);

  const ModelFile model = smallNetwork();
  const ReferenceMap input = randomMap(16, 12, 3, 7);
  const ReferenceMap expected = ReferenceNetwork(model).run({input}).back();
  // No fixture here, so messages go to the console.
  errorCallback = errorCallbackConsole;
  for (int32_t index : {0, 1}) {
    NNInference session;
    ASSERT_TRUE(session.initialize(index, false, "skin", 0)) << oclErrorLog;
    EXPECT_EQ(session.deviceCount, 2);
    // Index 0 and 1 must open the devices in the order getOpenCLDeviceList returned them.
    EXPECT_EQ(session.device, devices[index].deviceId);
    EXPECT_NE(session.deviceDescription.find(devices[index].deviceName), std::string::npos);
    EXPECT_EQ(compareMaps(runOnEngine(session, model, {input}), expected), "") << "device " << index;
  }

  oclErrorLog.clear();
  NNInference beyond;
  // With two devices, index 2 is the first one past the end.
  EXPECT_FALSE(beyond.initialize(2, false, "skin", 0));
  EXPECT_NE(oclErrorLog.find("All devices failed for skin: 2\n"), std::string::npos) << oclErrorLog;
  // Leaves the global log empty for whatever runs next in the child.
  oclErrorLog.clear();
}

}  // namespace

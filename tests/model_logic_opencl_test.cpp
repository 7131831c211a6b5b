// The OpenCL back-end on real devices: opening a device, failover when a run
// fails on one device or on all, the settings it reads, its queries, and the
// tiled prediction of a runner on top of it.
//
// PoCL offers two devices with POCL_DEVICES="pthread basic", which this
// program sets before its first OpenCL call unless the caller chose devices;
// cases that need two skip when there are fewer.
#include <gtest/gtest.h>

#include <CL/cl.h>

#include <algorithm>
#include <cmath>
#include <cstdlib>
#include <fstream>
#include <iterator>
#include <list>
#include <memory>
#include <string>
#include <vector>

#include "NNInference/ModelLogicFactory.h"
#include "NNInference/ModelLogicOpenCL.h"
#include "NNInference/NNErrorLog.h"
#include "NNInference/NNKernelLaunch.h"
#include "NNInference/TempLog.h"
#include "ailayers/AILayersClass.h"
#include "services/platform_paths.h"
#include "services/settings.h"
#include "tests/support/private_sandbox.h"
#include "tests/support/reference_network.h"
#include "tools/model_writer/ModelWriter.h"

namespace {

// Static initialisation runs before main, so before the OpenCL platform loads.
const bool kTwoPoclDevices = setenv("POCL_DEVICES", "pthread basic", 0) == 0;

using model_writer::LayerRecord;
using model_writer::makeConv2D;
using model_writer::makeInput;
using model_writer::ModelFile;

// ---- Models -------------------------------------------------------------------------

ModelFile pointwiseNetwork() {
  // A per-pixel network of two 1x1 convolutions, 3 to 4 channels with relu and then 4 to 2. The
  // timestamp is read back by getModelTimestamp below.
  ModelFile model;
  model.timestamp = 23051;
  model.layers = {makeInput(3), makeConv2D(0, 3, 4, 1, 1, "relu", 1, 5), makeConv2D(1, 4, 2, 1, 1, "line", 1, 6)};
  return model;
}

// A 1x1 convolution that copies its three channels.
ModelFile identityNetwork() {
  LayerRecord copy = makeConv2D(0, 3, 3, 1, 1, "line");
  // A 3x3 identity matrix: each output channel takes weight 1 from its own input channel and 0
  // from the others.
  copy.weights = {1, 0, 0, 0, 1, 0, 0, 0, 1};
  copy.biases = {0, 0, 0};
  ModelFile model;
  model.layers = {makeInput(3), copy};
  return model;
}

// ---- Devices ------------------------------------------------------------------------

// Description (vendor + " - " + name) of every usable device, in rating order.
std::vector<std::string> deviceDescriptions() {
  std::vector<DEVICES> devices;
  NNInference probe;
  // Fills `devices` with the device list; only its length is used here.
  probe.getOpenCLDeviceList(devices, 0);
  std::vector<std::string> descriptions;
  for (size_t i = 0; i < devices.size(); ++i) {
    NNInference session;
    // Opens each index in its own session. An index that fails to open keeps its slot with an
    // empty description, so positions still match device indexes.
    descriptions.push_back(session.initialize(int32_t(i), false, "probe", 0) ? session.deviceDescription : "");
  }
  // Opening devices can leave messages in the global log; clearing it keeps them out of each
  // test's checks.
  oclErrorLog.clear();
  return descriptions;
}

// Kernel launches fail with CL_INVALID_COMMAND_QUEUE on the device whose
// description is `failing` ("*": on every device) while the scope lives.
class FailingLaunches {
 public:
  // Stores the target description in static state and resets the failure counter, because the hook
  // is a plain function pointer that cannot carry state of its own.
  explicit FailingLaunches(const std::string& failing) {
    failingDescription() = failing;
    launchFailures() = 0;
    // From here on, every kernel launch goes through failOnChosenDevice.
    enqueueNDRangeKernelHook = failOnChosenDevice;
  }
  // Restores the real clEnqueueNDRangeKernel when the scope ends.
  ~FailingLaunches() { enqueueNDRangeKernelHook = clEnqueueNDRangeKernel; }
  // Copying is deleted because a copy's destructor would restore the real launch function while
  // the original scope still lives.
  FailingLaunches(const FailingLaunches&) = delete;
  FailingLaunches& operator=(const FailingLaunches&) = delete;

  static int failures() { return launchFailures(); }

 private:
  // The function-local static is reachable from the captureless hook and lasts until the process
  // ends.
  static std::string& failingDescription() {
    static std::string description;
    return description;
  }
  static int& launchFailures() {
    static int count = 0;
    return count;
  }
  static std::string describe(cl_device_id device) {
    // The size passed is one less than each buffer, so the zero-filled last byte always ends the
    // string.
    char vendor[256] = {}, name[256] = {};
    clGetDeviceInfo(device, CL_DEVICE_VENDOR, sizeof(vendor) - 1, vendor, nullptr);
    clGetDeviceInfo(device, CL_DEVICE_NAME, sizeof(name) - 1, name, nullptr);
    // Uses the same "vendor - name" form as deviceDescription, so the two can be compared.
    return std::string(vendor) + " - " + name;
  }
  static cl_int failOnChosenDevice(cl_command_queue queue, cl_kernel kernel, cl_uint dimensions,
                                   const size_t* offset, const size_t* global, const size_t* local,
                                   cl_uint eventCount, const cl_event* events, cl_event* event) {
    cl_device_id device = nullptr;
    // Finds the device that owns the queue, so the hook can tell which device a launch targets.
    clGetCommandQueueInfo(queue, CL_QUEUE_DEVICE, sizeof(device), &device, nullptr);
    if (failingDescription() == "*" || describe(device) == failingDescription()) {
      ++launchFailures();
      // Counts the refused launch so tests can check that the failure really happened.
      return CL_INVALID_COMMAND_QUEUE;
    }
    // Launches on any other device go to the real function unchanged.
    return clEnqueueNDRangeKernel(queue, kernel, dimensions, offset, global, local, eventCount, events, event);
  }
};

constexpr const char* kNeedsTwoDevices = "needs two OpenCL devices (POCL_DEVICES=\"pthread basic\")";

// ---- Fixture ------------------------------------------------------------------------

// Each case has its own settings and log (ctest runs cases side by side) and
// starts with empty error texts.
class ModelLogicOpenCLTest : public ::testing::Test {
 protected:
  // A private sandbox per test name keeps settings and logs apart while ctest runs cases at the
  // same time.
  void SetUp() override {
    usePrivateSandbox("model_logic_opencl_" +
                      std::string(::testing::UnitTest::GetInstance()->current_test_info()->name()));
    clearErrors();
    devices_ = deviceDescriptions();
    // With no usable device at all, every case here is skipped.
    if (devices_.empty()) GTEST_SKIP() << "no OpenCL device";
  }
  void TearDown() override {
    clearErrors();
    globalLogging = false;  // process-wide; keep the other cases quiet
    // Puts back the console callback in case a back-end replaced the process-wide errorCallback.
    errorCallback = errorCallbackConsole;
  }
  static void clearErrors() {
    oclErrorLog.clear();
    modelLogicErrorMessage.clear();
    prefix.clear();
    // Resets the global message prefix to "GPU ", alongside emptying the three error texts.
    oclErrorPrefix = "GPU ";
  }
  bool twoDevices() const { return devices_.size() >= 2; }

  // Model bytes that outlive every back-end of the case (a back-end reads
  // them again when it changes device).
  const std::vector<uint8_t>& keptBytes(const ModelFile& model) {
    // std::list keeps the address of every stored vector valid as more are added, which a vector
    // of vectors would not.
    return bytes_.emplace_back(model_writer::writeModel(model));
  }

  // A back-end on device 0 with `model` loaded.
  std::unique_ptr<ModelLogicOpenCL> makeBackEnd(const ModelFile& model) {
    const std::vector<uint8_t>& bytes = keptBytes(model);
    auto backEnd = std::make_unique<ModelLogicOpenCL>(0, "skin");
    // EXPECT rather than ASSERT, because ASSERT cannot be used in a function that returns a value;
    // the back-end is returned even when the load failed.
    EXPECT_TRUE(backEnd->initModel(bytes.data(), uint32_t(bytes.size()), "", "")) << backEnd->getErrorText();
    return backEnd;
  }

  // Runs the back-end on `input` and compares with the reference evaluator.
  static std::string runAndCompare(ModelLogicOpenCL& backEnd, const ModelFile& model, const ReferenceMap& input) {
    // -1 shows whether runModel wrote a channel count at all.
    int32_t channels = -1;
    const float* result = backEnd.runModel(input.values.data(), input.width, input.height, input.channels, channels);
    if (!result) return "no result: " + backEnd.getErrorText();
    // The reference evaluator returns every layer's map; the last one is the model's output.
    const ReferenceMap expected = ReferenceNetwork(model).run({input}).back();
    if (channels != expected.channels) return "channels " + std::to_string(channels);
    for (size_t i = 0; i < expected.values.size(); ++i) {
      // The tolerance is absolute plus relative: for an expected 2.0 it allows 1e-4 + 2e-4 = 3e-4.
      // Returning the first difference as text lets EXPECT_EQ(..., "") print it.
      if (std::fabs(result[i] - expected.values[i]) > 1e-4f + 1e-4f * std::fabs(expected.values[i]))
        return "value " + std::to_string(i) + ": " + std::to_string(result[i]) + " expected " +
               std::to_string(expected.values[i]);
    }
    return "";
  }

  std::vector<std::string> devices_;
  std::list<std::vector<uint8_t>> bytes_;
};

// ---------------------------------------------------------------------------
// Construction
// ---------------------------------------------------------------------------

TEST_F(ModelLogicOpenCLTest, OpensTheRequestedDeviceOrFallsBackToTheFirst) {
  if (!twoDevices()) GTEST_SKIP() << kNeedsTwoDevices;
  struct Case {
    int32_t requested, opened;
  } cases[] = {{0, 0}, {1, 1}, {2, 0}, {5, 0}, {-1, 0}};
  for (const Case& c : cases) {
    ModelLogicOpenCL backEnd(c.requested, "skin");
    EXPECT_TRUE(backEnd.inference.initialized) << c.requested;
    EXPECT_EQ(backEnd.deviceIndex, c.opened) << c.requested;
    EXPECT_EQ(backEnd.inference.deviceDescription, devices_[c.opened]) << c.requested;
    // Device switching is on unless the caller turns it off.
    EXPECT_TRUE(backEnd.switchDevices);
    // A missing index is no failure when device 0 serves.
    EXPECT_EQ(oclErrorLog, "") << c.requested;
    EXPECT_EQ(backEnd.getErrorText(), "") << c.requested;
  }
}

TEST_F(ModelLogicOpenCLTest, CollectsTheSessionMessagesIntoItsErrorText) {
  ModelLogicOpenCL backEnd(0, "skin");
  // Constructing the back-end installs a callback that collects messages into its error text.
  ASSERT_TRUE(errorCallback);
  errorCallback("first\n");
  errorCallback("second");
  oclErrorLog = "engine text\n";
  // Each callback message gets a newline appended, so "first\n" becomes "first\n\n" and "second"
  // becomes "second\n"; the global log's text is added after them.
  EXPECT_EQ(backEnd.getErrorText(), "first\n\nsecond\nengine text\n");
  // Reading the error text empties it, together with the global log.
  EXPECT_EQ(backEnd.getErrorText(), "");
  EXPECT_EQ(oclErrorLog, "");
}

// ---------------------------------------------------------------------------
// Failover
// ---------------------------------------------------------------------------

TEST_F(ModelLogicOpenCLTest, RunFailingOnTheFirstDeviceSucceedsOnTheSecond) {
  if (!twoDevices()) GTEST_SKIP() << kNeedsTwoDevices;
  const ModelFile model = pointwiseNetwork();
  auto backEnd = makeBackEnd(model);
  // Launches fail only on device 0, so the run must move to device 1 to succeed.
  FailingLaunches failing(devices_[0]);

  const ReferenceMap input = randomMap(24, 16, 3, 11);
  EXPECT_EQ(runAndCompare(*backEnd, model, input), "");
  EXPECT_GT(FailingLaunches::failures(), 0);
  EXPECT_EQ(backEnd->deviceIndex, 1);
  EXPECT_EQ(backEnd->inference.deviceDescription, devices_[1]);
  // The failed device is reported as "<description> - Failed." followed by "Switched to : ".
  const std::string switched = "\n" + devices_[0] + " - Failed.\nSwitched to : ";
  EXPECT_NE(oclErrorLog.find(switched), std::string::npos) << oclErrorLog;
  EXPECT_NE(oclErrorLog.find("CL_INVALID_COMMAND_QUEUE"), std::string::npos) << oclErrorLog;
  const std::string text = backEnd->getErrorText();
  EXPECT_NE(text.find("Processing failed: "), std::string::npos) << text;
  EXPECT_NE(text.find(switched), std::string::npos) << text;

  // The back-end stays on the device that works.
  backEnd->invalidateCache();
  EXPECT_EQ(runAndCompare(*backEnd, model, randomMap(24, 16, 3, 12)), "");
  EXPECT_EQ(backEnd->deviceIndex, 1);
  // A run with no failure and no device change leaves the error text empty.
  EXPECT_EQ(backEnd->getErrorText(), "");
}

// A plan that fails (wrong channel count) and launches that fail end the same
// way once no device is left; the next good run starts from device 0 again.
TEST_F(ModelLogicOpenCLTest, FailingOnEveryDeviceReturnsNullAndTheNextRunStartsOver) {
  const ModelFile model = pointwiseNetwork();
  const ReferenceMap input = randomMap(16, 8, 3, 3);
  const ReferenceMap fourChannels = randomMap(16, 8, 4, 3);
  struct Case {
    const char* name;
    bool failLaunches;
    // Held by reference, so each case points at one of the maps defined above.
    const ReferenceMap& input;
    const char* reason;
  } cases[] = {
      {"plan", false, fourChannels, "NNInference error in allocate: input channels mismatch"},
      {"launch", true, input, "CL_INVALID_COMMAND_QUEUE"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    auto backEnd = makeBackEnd(model);
    {
      // Null for the plan case; for the launch case the hook is removed when this block ends,
      // before the good run below.
      std::unique_ptr<FailingLaunches> failing(c.failLaunches ? new FailingLaunches("*") : nullptr);
      int32_t channels = -1;
      bool done = true;
      // Starts as true so the test can see runModelAsync set it to false.
      EXPECT_EQ(backEnd->runModelAsync(c.input.values.data(), 16, 8, c.input.channels, channels, done), nullptr);
      EXPECT_FALSE(done);
      EXPECT_EQ(channels, 0);
      // After every device fails, the back-end is left with no device: index -1 and the session
      // not initialized.
      EXPECT_EQ(backEnd->deviceIndex, -1);
      EXPECT_FALSE(backEnd->inference.initialized);
    }
    const std::string text = backEnd->getErrorText();
    EXPECT_NE(text.find(c.reason), std::string::npos) << text;
    // Each device is searched for from the previous match onwards, so the failures must appear in
    // device order.
    size_t at = 0;
    for (const std::string& device : devices_) {
      at = text.find("\n" + device + " - Failed.\n", at);
      ASSERT_NE(at, std::string::npos) << device << " in\n" << text;
    }
    // The final line follows the last device's failure and gives the number of devices tried.
    EXPECT_NE(text.find("All devices failed for skin: " + std::to_string(devices_.size()), at), std::string::npos)
        << text;

    // The next run starts over from device 0.
    EXPECT_EQ(runAndCompare(*backEnd, model, input), "");
    EXPECT_EQ(backEnd->deviceIndex, 0);
    EXPECT_EQ(backEnd->inference.deviceDescription, devices_[0]);
    // Nothing failed on this run; the new device is announced.
    EXPECT_EQ(backEnd->getErrorText(), "\nSwitched to : ");
  }
}

TEST_F(ModelLogicOpenCLTest, SwitchingOffStopsAtTheFirstFailure) {
  const ModelFile model = pointwiseNetwork();
  auto backEnd = makeBackEnd(model);
  // With switching off, a failed run stays on device 0 and adds no failover text.
  backEnd->switchDevices = false;
  const ReferenceMap input = randomMap(16, 8, 3, 4);
  FailingLaunches failing("*");
  int32_t channels = -1;
  EXPECT_EQ(backEnd->runModel(input.values.data(), 16, 8, 3, channels), nullptr);
  EXPECT_EQ(channels, 0);
  EXPECT_EQ(backEnd->deviceIndex, 0);
  EXPECT_EQ(backEnd->getErrorText().find(" - Failed."), std::string::npos);
}

// Construction reads "OpenCLPlatformSkip" of "AIlayers", a device change the
// one of "AILayers": two settings.
TEST_F(ModelLogicOpenCLTest, PlatformSkipOfConstructionAndOfFailoverAreTwoSettings) {
  if (!twoDevices()) GTEST_SKIP() << kNeedsTwoDevices;
  const ModelFile model = pointwiseNetwork();
  const ReferenceMap input = randomMap(16, 8, 3, 5);

  setToReg(kSettingsGroupBackend, "OpenCLPlatformSkip", "1");  // PoCL is platform 0
  // Platform 0 is skipped, so construction finds no device and loading fails.
  ModelLogicOpenCL skipped(0, "skin");
  EXPECT_FALSE(skipped.inference.initialized);
  EXPECT_NE(skipped.getErrorText().find("No suitable devices found."), std::string::npos);
  const std::vector<uint8_t>& bytes = keptBytes(model);
  EXPECT_FALSE(skipped.initModel(bytes.data(), uint32_t(bytes.size()), "", ""));
  // The first run opens the next index with the runner group's mask (0).
  EXPECT_EQ(runAndCompare(skipped, model, input), "");
  // The first run opens device 1 using the runner group's skip setting, 0 here.
  EXPECT_EQ(skipped.deviceIndex, 1);
  EXPECT_TRUE(skipped.isLoaded());

  setToReg(kSettingsGroupBackend, "OpenCLPlatformSkip", "0");
  // Construction reads backend-group setting 0 and opens device 0. Failover reads runner-group
  // setting 1, which leaves no device, so the run fails with index -1.
  setToReg(kSettingsGroupRunner, "OpenCLPlatformSkip", "1");
  auto backEnd = makeBackEnd(model);
  FailingLaunches failing(devices_[0]);
  int32_t channels = -1;
  EXPECT_EQ(backEnd->runModel(input.values.data(), 16, 8, 3, channels), nullptr);
  EXPECT_EQ(backEnd->deviceIndex, -1);
}

TEST_F(ModelLogicOpenCLTest, LoggingSettingWritesTheFailoverToTheLog) {
  if (!twoDevices()) GTEST_SKIP() << kNeedsTwoDevices;
  setToReg(kSettingsGroupBackend, "logging", "1");
  const ModelFile model = pointwiseNetwork();
  auto backEnd = makeBackEnd(model);
  // The logging setting is read when the back-end is constructed.
  EXPECT_TRUE(backEnd->inference.logging);
  FailingLaunches failing(devices_[0]);
  const ReferenceMap input = randomMap(16, 8, 3, 6);
  EXPECT_EQ(runAndCompare(*backEnd, model, input), "");
  // Deallocating writes the last expected line to the log.
  backEnd->deallocate();

  std::ifstream file(tempFolderPath() / kTempLogFileName);
  const std::string log((std::istreambuf_iterator<char>(file)), std::istreambuf_iterator<char>());
  const char* expectedInOrder[] = {
      "  ModelLogicOpenCL RunModel 16\n",
      "  inference predict returned 0\n",
      "  ModelLogicOpenCL deallocating\n",
      "  ModelLogicOpenCL Model Unloaded\n",
      "  ModelLogicOpenCL RunModel Switching to next device\n",
      "  initModelNextDevice 1\n",
      "  Going to try again\n",
      "  inference predict returned 1\n",
      "  ModelLogicOpenCL deallocating\n",
  };
  size_t at = 0;
  for (const char* line : expectedInOrder) {
    const size_t found = log.find(line, at);
    ASSERT_NE(found, std::string::npos) << "missing or out of order: " << line << "\nlog:\n" << log;
    // Searching on from just past each match keeps the order, and lets the second "deallocating"
    // line match a later occurrence than the first.
    at = found + 1;
  }
}

// ---------------------------------------------------------------------------
// Queries and the other run forms
// ---------------------------------------------------------------------------

TEST_F(ModelLogicOpenCLTest, QueriesBeforeAndAfterTheFirstRun) {
  ModelLogicOpenCL empty(0, "skin");
  EXPECT_FALSE(empty.isLoaded());
  // With nothing loaded the back-end reports 3 input channels, timestamp 0 and no memory.
  EXPECT_EQ(empty.getInputChannelCount(), 3);
  EXPECT_EQ(empty.getModelTimestamp(), 0);
  EXPECT_EQ(empty.getModelRAM(), 0u);

  ModelFile fourInputs;
  fourInputs.layers = {makeInput(4), makeConv2D(0, 4, 2, 1, 1)};
  EXPECT_EQ(makeBackEnd(fourInputs)->getInputChannelCount(), 4);

  const ModelFile model = pointwiseNetwork();
  auto backEnd = makeBackEnd(model);
  EXPECT_TRUE(backEnd->isLoaded());
  EXPECT_EQ(backEnd->getInputChannelCount(), 3);
  EXPECT_EQ(backEnd->getModelTimestamp(), 23051);
  // Maps are allocated at the first run, so a loaded model uses no map memory before it.
  EXPECT_EQ(backEnd->getModelRAM(), 0u);

  EXPECT_EQ(runAndCompare(*backEnd, model, randomMap(32, 32, 3, 8)), "");
  EXPECT_EQ(backEnd->getModelRAM(), uint64_t(backEnd->inference.model.getImagesMemorySize()));
  // At least one 32x32 map of 4 floats per pixel: 32*32*4*4 = 16384 bytes.
  EXPECT_GE(backEnd->getModelRAM(), uint64_t(32 * 32 * 4 * sizeof(float)));
  int32_t count = -1;
  const std::string information = backEnd->getNNEngineInformation("product", &count);
  EXPECT_EQ(count, int32_t(devices_.size()));
  // rfind(x, 0) == 0 means the text starts with the current device's description and a newline.
  EXPECT_EQ(information.rfind(devices_[0] + "\n", 0), 0u) << information;

  // Unloading keeps "was loaded" but frees the maps.
  backEnd->deallocate();
  // Deallocating frees the maps but isLoaded stays true.
  EXPECT_TRUE(backEnd->isLoaded());
  EXPECT_EQ(backEnd->getModelRAM(), 0u);
}

TEST_F(ModelLogicOpenCLTest, ModelOutputIsAViewOfAnOutputMap) {
  ModelFile model = pointwiseNetwork();
  // Index 0 of the output list refers to layer 1, the first conv with 4 channels.
  model.outputLayers = {1};
  auto backEnd = makeBackEnd(model);
  const ReferenceMap input = randomMap(20, 10, 3, 9);

  image_template<float> image;
  EXPECT_FALSE(backEnd->getModelOutput(image, 0));  // nothing planned yet
  EXPECT_EQ(runAndCompare(*backEnd, model, input), "");

  ASSERT_TRUE(backEnd->getModelOutput(image, 0));
  const ReferenceMap expected = ReferenceNetwork(model).run({input})[1];
  ASSERT_EQ(image.width, 20);
  ASSERT_EQ(image.height, 10);
  ASSERT_EQ(image.numChannels, 4);
  // The image points into the layer's host data rather than a copy, so it is only valid while
  // those maps live.
  EXPECT_EQ(image.data, backEnd->inference.model.images[1]->hostData.data());  // no copy
  for (size_t i = 0; i < expected.values.size(); ++i) EXPECT_NEAR(image.data[i], expected.values[i], 1e-4) << i;

  for (int32_t index : {1, 7, -1}) {
    // Every field is set to 5 first, so the check shows that a refused index resets the image to
    // empty.
    image.width = image.height = image.numChannels = 5;
    EXPECT_FALSE(backEnd->getModelOutput(image, index)) << index;
    EXPECT_EQ(image.width, 0);
    EXPECT_EQ(image.height, 0);
    EXPECT_EQ(image.numChannels, 0);
    EXPECT_EQ(image.data, nullptr);
  }
}

TEST_F(ModelLogicOpenCLTest, ByteRunReturnsTheResultAsCallerOwnedBytes) {
  ModelLogicOpenCL unloaded(0, "skin");
  int32_t channels = -1;
  // An unloaded back-end returns null for the byte form.
  EXPECT_EQ(unloaded.runModel(nullptr, 8, 8, 3, channels, false, 1.0f), nullptr);

  auto backEnd = makeBackEnd(identityNetwork());
  // Values from -0.2 to 1.2 exercise clamping at both ends: 1.1 gives round(280.5) = 281, clamped
  // to 255; -0.1 gives -26, clamped to 0.
  ReferenceMap input = randomMap(12, 6, 3, 10, -0.2f, 1.2f);
  // The returned array belongs to the caller, who frees it here through unique_ptr<unsigned
  // char[]>.
  std::unique_ptr<unsigned char[]> bytes(backEnd->runModel(input.values.data(), 12, 6, 3, channels, true, 0.5f));
  ASSERT_NE(bytes, nullptr);
  EXPECT_EQ(channels, 3);
  for (size_t i = 0; i < input.values.size(); ++i) {
    const float expected = std::clamp(std::round(input.values[i] * 255.0f), 0.0f, 255.0f);
    EXPECT_NEAR(bytes[i], expected, 1.0f) << i << ": " << input.values[i];
  }

  // A refused run still hands over a (zeroed) array, with no channels.
  backEnd->invalidateCache();
  std::unique_ptr<unsigned char[]> refused(backEnd->runModel(input.values.data(), 12, 6, 4, channels, false, 1.0f));
  ASSERT_NE(refused, nullptr);
  EXPECT_EQ(channels, 0);
  // The refused run still returns an array, filled with zeros.
  EXPECT_TRUE(std::all_of(refused.get(), refused.get() + input.values.size(), [](unsigned char b) { return b == 0; }));
  EXPECT_NE(backEnd->getErrorText().find("channel count mismatch"), std::string::npos);
}

TEST_F(ModelLogicOpenCLTest, TwoInputRunsAndCacheInvalidation) {
  ModelFile model;
  // Two input layers feeding "add ": the result should be their sum, element by element.
  model.layers = {makeInput(3), makeInput(3), model_writer::makeSimple("add ", 0, 1)};
  auto backEnd = makeBackEnd(model);
  const ReferenceMap first = randomMap(10, 10, 3, 1), second = randomMap(10, 10, 3, 2);
  int32_t channels = -1;
  const float* sum = backEnd->runModel2Inputs(first.values.data(), second.values.data(), 10, 10, 3, channels);
  ASSERT_NE(sum, nullptr) << backEnd->getErrorText();
  EXPECT_EQ(channels, 3);
  for (size_t i = 0; i < first.values.size(); ++i) EXPECT_NEAR(sum[i], first.values[i] + second.values[i], 1e-5);

  // A single-input run uploads its input only when the cache was dropped.
  const ModelFile pointwise = pointwiseNetwork();
  auto single = makeBackEnd(pointwise);
  EXPECT_EQ(runAndCompare(*single, pointwise, randomMap(8, 8, 3, 1)), "");
  const ReferenceMap next = randomMap(8, 8, 3, 2);
  // Without invalidation the back-end returns the result of the previous input, so the comparison
  // with the new input fails.
  EXPECT_NE(runAndCompare(*single, pointwise, next), "");  // the old result, cached
  single->invalidateCache();
  EXPECT_EQ(runAndCompare(*single, pointwise, next), "");
}

// ---------------------------------------------------------------------------
// Tiled prediction through the back-end
// ---------------------------------------------------------------------------

// Makes runners get this back-end for the scope's lifetime.
class OpenCLBackEndScope {
 public:
  // Installs a null maker to fetch the previous one, registers the OpenCL maker, and puts the
  // previous maker back when the scope ends.
  OpenCLBackEndScope() : previous(setModelLogicMaker(nullptr)) { registerModelLogicOpenCL(); }
  ~OpenCLBackEndScope() { setModelLogicMaker(previous); }
  OpenCLBackEndScope(const OpenCLBackEndScope&) = delete;
  OpenCLBackEndScope& operator=(const OpenCLBackEndScope&) = delete;

 private:
  ModelLogicMaker previous;
};

TEST_F(ModelLogicOpenCLTest, TiledPredictionThroughTheBackEnd) {
  OpenCLBackEndScope scope;
  const int32_t width = 150, height = 100;
  // A noisy photo with values from 0 to 1.
  const ReferenceMap photo = randomMap(width, height, 3, 21, 0.0f, 1.0f);

  struct Case {
    const char* name;
    ModelFile model;
    int32_t factor;
    float tolerance;  // largest difference to the reference allowed
  } cases[] = {
      // Reduced by 2, detail put back: the photo again.
      {"identity -2", identityNetwork(), -2, 1e-4f},
      // Per-pixel network, no reduction: exactly the whole-image result.
      {"pointwise 1", pointwiseNetwork(), 1, 1e-4f},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    const std::vector<uint8_t> bytes = model_writer::writeModel(c.model);
    AILayers runner(0, "skin", ModelSystemOpenCL);
    ASSERT_TRUE(runner.loadModel(bytes.data(), uint32_t(bytes.size()), "", "")) << runner.getErrorText(2048);
    // The last argument is the case's factor: -2 and 1 here, and 2 in the check below.
    const float* result = runner.predictByTilesFloat(photo.values.data(), width, height, 3, 48, 24, c.factor,
                                                     nullptr, nullptr);
    ASSERT_NE(result, nullptr) << runner.getErrorText(2048);
    const ReferenceMap expected = ReferenceNetwork(c.model).run({photo}).back();
    ASSERT_EQ(runner.floatOutputChannels(), expected.channels);
    float worst = 0.0f;
    // Tracks the largest absolute difference from the reference output.
    for (size_t i = 0; i < expected.values.size(); ++i) worst = std::max(worst, std::fabs(result[i] - expected.values[i]));
    EXPECT_LE(worst, c.tolerance);
    // Frees the runner's result image before the next case.
    runner.deallocateImage();
  }

  // Plain reduction loses the detail of a noisy photo: the check above is
  // not met by accident.
  const std::vector<uint8_t> bytes = model_writer::writeModel(identityNetwork());
  AILayers runner(0, "skin", ModelSystemOpenCL);
  ASSERT_TRUE(runner.loadModel(bytes.data(), uint32_t(bytes.size()), "", ""));
  // Factor 2, in contrast to -2 above.
  const float* blurred = runner.predictByTilesFloat(photo.values.data(), width, height, 3, 48, 24, 2, nullptr, nullptr);
  ASSERT_NE(blurred, nullptr);
  float worst = 0.0f;
  for (size_t i = 0; i < photo.values.size(); ++i) worst = std::max(worst, std::fabs(blurred[i] - photo.values[i]));
  // A largest difference above 0.2 shows that plain reduction differs clearly from the photo, so
  // the 1e-4 match of the -2 case does not come from the factor being ignored.
  EXPECT_GT(worst, 0.2f);
  runner.deallocateImage();
}

TEST_F(ModelLogicOpenCLTest, TiledPredictionFailsOverMidRun) {
  if (!twoDevices()) GTEST_SKIP() << kNeedsTwoDevices;
  OpenCLBackEndScope scope;
  const ModelFile model = identityNetwork();
  const std::vector<uint8_t> bytes = model_writer::writeModel(model);
  const ReferenceMap photo = randomMap(90, 60, 3, 22, 0.0f, 1.0f);
  AILayers runner(0, "skin", ModelSystemOpenCL);
  ASSERT_TRUE(runner.loadModel(bytes.data(), uint32_t(bytes.size()), "", ""));
  // Launches fail on device 0 only, so the tiled run must change device partway through.
  FailingLaunches failing(devices_[0]);
  const float* result = runner.predictByTilesFloat(photo.values.data(), 90, 60, 3, 32, 16, -2, nullptr, nullptr);
  ASSERT_NE(result, nullptr) << runner.getErrorText(2048);
  for (size_t i = 0; i < photo.values.size(); ++i) ASSERT_NEAR(result[i], photo.values[i], 1e-4) << i;
  int32_t count = 0;
  // The device name text starts with device 1's description, the device the run finished on.
  EXPECT_EQ(runner.getDeviceName(&count).rfind(devices_[1] + "\n", 0), 0u);
  // The runner's error text still reports the failure on device 0.
  EXPECT_NE(runner.getErrorText(2048).find(devices_[0] + " - Failed."), std::string::npos);
  runner.deallocateImage();
}

}  // namespace

// A device that fails while a photo is processed, in the editor and in
// evenia-cli: the engine's test seam PELARIN_FAIL_KERNEL_LAUNCH makes the Nth
// kernel launch of the process fail as on a lost device ("N+": that one and
// every later one). PoCL gives two devices with POCL_DEVICES="pthread basic".
//
// - A launch failing once moves the network that was running to the next
//   device; the photo is finished there, with the same result and no error.
// - Launches failing on every device end the run with the failure shown to
//   the user (a notification in the editor, a line on standard error from
//   evenia-cli) and nothing crashes.
//
// Failure points are placed by counting the launches of each network first
// (in a child process, so that this process has launched nothing when a
// test arms the seam, which is read once per process): the portrait-scale
// estimator runs before the skin network, once per photo.
#include <gtest/gtest.h>

#include <sys/wait.h>
#include <unistd.h>

#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <string>
#include <vector>

#include "NNInference/NNInference.h"
#include "NNInference/NNKernelLaunch.h"
#include "NNInference/TempLog.h"
#include "engine/photo_creator.h"
#include "services/platform_paths.h"
#include "services/settings.h"
#include "tests/support/engine_fixture.h"
#include "tests/support/headless_imgui.h"
#include "tests/support/photo_fixtures.h"
#include "tests/support/private_sandbox.h"
#include "tests/support/command_run.h"
#include "ui/notifications.h"

namespace fs = std::filesystem;
using namespace photo_fixtures;

namespace {

constexpr const char* kPortrait = "/usr/share/matplotlib/mpl-data/sample_data/grace_hopper.jpg";
constexpr const char* kTwoDevices = "pthread basic";

//-----------------------------------------------------------------------------
// Launch counts of the two networks
//-----------------------------------------------------------------------------

struct LaunchCounts {
  long estimator = 0;  // one portrait-scale estimate (256 x 256)
  long skinTile = 0;   // one tile of the skin network (832 x 832)
};

long launchesSoFar = 0;
cl_int countingEnqueue(cl_command_queue queue, cl_kernel kernel, cl_uint dimensions, const size_t* offset,
                       const size_t* global, const size_t* local, cl_uint eventCount, const cl_event* events,
                       cl_event* event) {
  ++launchesSoFar;
  return clEnqueueNDRangeKernel(queue, kernel, dimensions, offset, global, local, eventCount, events, event);
}

// Launches of one run of the resource model `name` on a zero input; -1 on failure.
long launchesOfOneRun(const std::string& name, int32_t side) {
  std::ifstream file(resourceFolderPath() / (name + ".cnn"), std::ios::binary);
  const std::vector<char> bytes((std::istreambuf_iterator<char>(file)), std::istreambuf_iterator<char>());
  NNInference session;
  if (bytes.empty() || !session.initialize(0, false, name, 0) || !session.loadModelFromMemory(bytes.data(), bytes.size()) ||
      !session.allocate(side, side, 3))
    return -1;
  const std::vector<float> input(std::size_t(side) * side * 3, 0.5f);
  launchesSoFar = 0;
  return session.predict(input.data(), side, side, 3, false) != nullptr ? launchesSoFar : -1;
}

// Counted in a child process: this process must not have launched a kernel
// before a test sets the seam for itself.
LaunchCounts countLaunches() {
  static LaunchCounts counts;
  static bool counted = false;
  if (counted) return counts;
  int channel[2];
  if (::pipe(channel) != 0) return counts;
  const pid_t child = ::fork();
  if (child == 0) {
    enqueueNDRangeKernelHook = countingEnqueue;
    const long found[2] = {launchesOfOneRun("regression_facesize", 256), launchesOfOneRun("SkinRedness", 832)};
    ::_exit(::write(channel[1], found, sizeof found) == sizeof found ? 0 : 1);
  }
  ::close(channel[1]);
  long found[2] = {-1, -1};
  const bool read = ::read(channel[0], found, sizeof found) == sizeof found;
  ::close(channel[0]);
  ::waitpid(child, nullptr, 0);
  if (read) counts = {found[0], found[1]};
  counted = true;
  return counts;
}

std::string diagnosticLog() {
  std::ifstream file(tempFolderPath() / kTempLogFileName);
  return std::string((std::istreambuf_iterator<char>(file)), std::istreambuf_iterator<char>());
}

// The sandbox's settings with the engine's diagnostic log switched on, so the
// moves between devices can be read from it.
void useLoggingSandbox(const std::string& name) {
  usePrivateSandbox(name);
  setToReg(kSettingsGroupBackend, "logging", "1");
}

std::string failureAt(long launch, bool fromThenOn) {
  return std::to_string(launch) + (fromThenOn ? "+" : "");
}

//-----------------------------------------------------------------------------
// evenia-cli
//-----------------------------------------------------------------------------

fs::path cliPath() { return fs::read_symlink("/proc/self/exe").parent_path().parent_path() / "tools" / "evenia-cli"; }

// Output: standard output and standard error.
CommandRun runCli(const std::string& arguments, const std::string& environment) {
  return runCommand(environment + " " + photo_fixtures::quoted(cliPath().string()) + " " + arguments +
                    " 2>&1 </dev/null");
}

class CliDeviceFailureTest : public ::testing::Test {
 protected:
  void SetUp() override {
    if (!fs::exists(cliPath())) GTEST_SKIP() << "evenia-cli is not built: " << cliPath();
    if (!fs::exists(kPortrait)) GTEST_SKIP() << kPortrait << " is not installed (python-matplotlib-data)";
    counts = countLaunches();
    ASSERT_GT(counts.estimator, 0);
    ASSERT_GT(counts.skinTile, 1);
    useLoggingSandbox("device-failure-cli");
    photo = folder.path("portrait.jpg");
    fs::copy_file(kPortrait, photo);
  }

  CommandRun retouch(const std::string& output, const std::string& devices, const std::string& failure) {
    fs::remove(tempFolderPath() / kTempLogFileName);
    std::string environment = "POCL_DEVICES=" + photo_fixtures::quoted(devices);
    if (!failure.empty()) environment += " PELARIN_FAIL_KERNEL_LAUNCH=" + failure;
    return runCli("-o " + photo_fixtures::quoted(output) + " " + photo_fixtures::quoted(photo), environment);
  }

  LaunchCounts counts;
  TemporaryFolder folder;
  std::string photo;
};

TEST_F(CliDeviceFailureTest, ALaunchFailingOnceMovesToTheNextDeviceAndTheSameResultIsSaved) {
  const CommandRun clean = retouch(folder.path("clean.png"), kTwoDevices, "");
  ASSERT_EQ(clean.status, 0) << clean.output;
  const Rgb8 expected = readStoredRgb8(folder.path("clean.png"));
  ASSERT_GT(expected.width, 0);

  const struct {
    const char* where;
    long launch;
  } cases[] = {
      {"estimator's first launch", 1},
      {"skin network's first launch", counts.estimator + 1},
      {"middle of the skin network's first tile", counts.estimator + counts.skinTile / 2},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.where);
    const std::string output = folder.path("failed-over-" + std::to_string(c.launch) + ".png");
    const CommandRun result = retouch(output, kTwoDevices, failureAt(c.launch, false));
    EXPECT_EQ(result.status, 0) << result.output;
    EXPECT_EQ(result.output.find("evenia-cli: "), std::string::npos) << "no failure reported\n" << result.output;
    const std::string log = diagnosticLog();
    EXPECT_NE(log.find("Switching to next device"), std::string::npos) << log;
    EXPECT_NE(log.find("initModelNextDevice 1"), std::string::npos) << log;
    // Both devices run the same kernels; only rounding may differ.
    const Rgb8 saved = readStoredRgb8(output);
    EXPECT_LE(maxDifference(saved, expected), 2);
    EXPECT_LT(meanDifference(saved, expected), 0.05);
  }
}

TEST_F(CliDeviceFailureTest, FailureOnEveryDeviceIsReportedWithoutACrash) {
  const struct {
    const char* name;
    std::string devices, failure;
  } cases[] = {
      {"one device fails once", "pthread", failureAt(counts.estimator + 1, false)},
      {"both devices fail for good", kTwoDevices, failureAt(counts.estimator + 1, true)},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    const std::string output = folder.path("never.png");
    const CommandRun result = retouch(output, c.devices, c.failure);
    EXPECT_EQ(result.status, 1) << "exit status 1 is a photo not saved; -1 a crash\n" << result.output;
    EXPECT_NE(result.output.find("evenia-cli: " + photo + ": "), std::string::npos) << result.output;
    EXPECT_NE(result.output.find("Failed to process image"), std::string::npos) << result.output;
    EXPECT_NE(result.output.find("All devices failed for"), std::string::npos) << result.output;
    EXPECT_FALSE(fs::exists(output));
  }
}

//-----------------------------------------------------------------------------
// The editor: the product's engine, its frames drawn without a display
//-----------------------------------------------------------------------------

class EditorDeviceFailureTest : public ::testing::Test {
 protected:
  void SetUp() override {
    if (!fs::exists(kPortrait)) GTEST_SKIP() << kPortrait << " is not installed (python-matplotlib-data)";
    // The seam and the device list are read once per process.
    static bool processUsed = false;
    if (processUsed) GTEST_SKIP() << "needs a process of its own (ctest runs each case alone)";
    processUsed = true;
    counts = countLaunches();
    ASSERT_GT(counts.estimator, 0);
    ASSERT_GT(counts.skinTile, 1);
    useLoggingSandbox("device-failure-editor");
    ImGui::notifications.clear();
  }
  void TearDown() override {
    if (engine) engine->Close();
    engine.reset();
    ImGui::notifications.clear();
  }

  // Starts the editor with the seam armed, opens the portrait as the "Select
  // Image" button does and draws frames until its processing has ended.
  void openPortrait(const std::string& devices, const std::string& failure) {
    ::setenv("POCL_DEVICES", devices.c_str(), 1);
    ::setenv(kFailKernelLaunchEnv, failure.c_str(), 1);
    engine = std::make_unique<RazizIveduve>(true);
    engine->setWindowHost(host);
    startEngine(*engine);
    ASSERT_EQ(engine->runners.size(), 2u);
    engine->LoadMainImage({kPortrait});
    ASSERT_FALSE(engine->imagePath.empty()) << "the portrait did not load";

    const auto end = std::chrono::steady_clock::now() + std::chrono::minutes(5);
    do {
      ui.frame([&] { engine->LoadWindow(1280, 800); });
    } while ((engine->progressShown || engine->processingCount > 0) && std::chrono::steady_clock::now() < end);
    ASSERT_FALSE(engine->progressShown) << "processing did not end";
    ui.frame([&] { engine->LoadWindow(1280, 800); });  // shows a pending error
  }

  std::vector<std::string> notificationTexts() const {
    std::vector<std::string> texts;
    for (const ImGuiToast& toast : ImGui::notifications) texts.push_back(toast.title + ": " + toast.content);
    return texts;
  }

  bool notified(const std::string& text) const {
    for (const std::string& shown : notificationTexts())
      if (shown.find(text) != std::string::npos) return true;
    return false;
  }

  LaunchCounts counts;
  RecordingWindowHost host;
  HeadlessImGui ui{1280.0f, 800.0f};
  std::unique_ptr<RazizIveduve> engine;
};

TEST_F(EditorDeviceFailureTest, EstimatorMovesToTheNextDeviceAndThePhotoIsFinished) {
  openPortrait(kTwoDevices, failureAt(1, false));
  EXPECT_TRUE(engine->netOutputValid) << "the result was not finished";
  EXPECT_GT(engine->faceSizeEstimate, 0.0f) << "the estimate of the second device was not used";
  EXPECT_FALSE(notified("Failed")) << testing::PrintToString(notificationTexts());
  EXPECT_NE(diagnosticLog().find("initModelNextDevice 1"), std::string::npos);
}

TEST_F(EditorDeviceFailureTest, SkinNetworkMovesToTheNextDeviceInATileAndThePhotoIsFinished) {
  openPortrait(kTwoDevices, failureAt(counts.estimator + counts.skinTile / 2, false));
  EXPECT_TRUE(engine->netOutputValid) << "the result was not finished";
  EXPECT_FALSE(notified("Failed")) << testing::PrintToString(notificationTexts());
  EXPECT_NE(diagnosticLog().find("initModelNextDevice 1"), std::string::npos);
}

TEST_F(EditorDeviceFailureTest, FailureOnEveryDeviceEndsWithANotification) {
  openPortrait(kTwoDevices, failureAt(counts.estimator + 1, true));
  EXPECT_FALSE(engine->netOutputValid);
  EXPECT_EQ(engine->exitCode, 0) << "the editor goes on";
  EXPECT_TRUE(notified("Failed to process image: ")) << testing::PrintToString(notificationTexts());
  EXPECT_TRUE(notified("All devices failed for")) << testing::PrintToString(notificationTexts());
  // The editor still works: another photo can be opened (and fails the same way).
  engine->LoadMainImage({kPortrait});
  EXPECT_FALSE(engine->imagePath.empty());
}

}  // namespace

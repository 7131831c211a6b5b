// The nn-run tool as a user calls it: files in, files and one line out,
// non-zero exit status on every failure.
#include <gtest/gtest.h>

#include <cstdio>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <string>
#include <vector>

#include "services/platform_paths.h"
#include "tests/support/reference_network.h"
#include "tests/support/command_run.h"
#include "tools/model_writer/ModelWriter.h"

namespace {

namespace fs = std::filesystem;

// The tool is built next to the tests: <build>/tools/nn-run.
fs::path toolPath() { return fs::read_symlink("/proc/self/exe").parent_path().parent_path() / "tools" / "nn-run"; }

// `environment`: shell assignments put before the command ("A=1 B='x y'").
// Output: standard output and standard error.
CommandRun runTool(const std::string& arguments, const std::string& environment = "") {
  // The environment assignments apply only to the tool's process. The tool path is single-quoted
  // so a build folder with spaces stays one word. Standard error is merged into the captured
  // output, and standard input is /dev/null so the tool can never wait for typing.
  return runCommand(environment + " '" + toolPath().string() + "' " + arguments + " 2>&1 </dev/null");
}

void writeBytes(const fs::path& path, const void* data, size_t size) {
  std::ofstream file(path, std::ios::binary);
  file.write(static_cast<const char*>(data), static_cast<std::streamsize>(size));
}

std::vector<float> readFloats(const fs::path& path) {
  std::ifstream file(path, std::ios::binary);
  std::vector<char> bytes((std::istreambuf_iterator<char>(file)), std::istreambuf_iterator<char>());
  // Only whole floats are kept: a 3361-byte file gives 840 values and its last byte is ignored.
  std::vector<float> values(bytes.size() / 4);
  std::memcpy(values.data(), bytes.data(), values.size() * 4);  // the test host is little-endian
  return values;
}

class NnRunTest : public ::testing::Test {
 protected:
  void SetUp() override {
    // Skipping in SetUp also skips the test body, so a build without the tool reports the test as
    // skipped rather than failed.
    if (!fs::exists(toolPath())) GTEST_SKIP() << "nn-run is not built: " << toolPath();
    // One folder per test: ctest runs tests of this program side by side.
    folder_ = tempFolderPath() / ("nn_run_" + std::string(::testing::UnitTest::GetInstance()->current_test_info()->name()));
    fs::create_directories(folder_);
    // An input layer of three channels, then one convolution from 3 to 5 channels; the tests below
    // expect it to turn 20 by 14 into 10 by 7 with 5 channels.
    model_.layers = {model_writer::makeInput(3), model_writer::makeConv2D(0, 3, 5, 3, 3, "relu", 2, 9)};
    const std::vector<uint8_t> bytes = model_writer::writeModel(model_);
    writeBytes(path("model.nn"), bytes.data(), bytes.size());
    input_ = randomMap(20, 14, 3, 3);
    // Raw float32 in host byte order: 20 × 14 × 3 values × 4 bytes = 3360 bytes, the size the
    // failure cases below count on.
    writeBytes(path("input.raw"), input_.values.data(), input_.values.size() * 4);
  }
  // Removes the model, the input and every output the test wrote.
  void TearDown() override { fs::remove_all(folder_); }

  std::string path(const std::string& name) const { return (folder_ / name).string(); }

  fs::path folder_;
  model_writer::ModelFile model_;
  ReferenceMap input_;
};

TEST_F(NnRunTest, WritesTheLastMapAndPrintsItsSize) {
  // Model, input, width, height, channels, output: the six arguments the usage errors below count.
  const CommandRun result = runTool(path("model.nn") + " " + path("input.raw") + " 20 14 3 " + path("out.raw"));
  ASSERT_EQ(result.status, 0) << result.output;
  EXPECT_EQ(result.output, "10 7 5\n");
  // The reference network's last map is what the tool must write; 1e-4 allows small float
  // differences between the engine and the plain reference.
  const ReferenceMap expected = ReferenceNetwork(model_).run({input_}).back();
  const std::vector<float> written = readFloats(path("out.raw"));
  ASSERT_EQ(written.size(), expected.values.size());
  for (size_t i = 0; i < written.size(); ++i) EXPECT_NEAR(written[i], expected.values[i], 1e-4) << i;
}

TEST_F(NnRunTest, InfoAddsEngineInformationAndLayerTimes) {
  const CommandRun result =
      runTool("--info " + path("model.nn") + " " + path("input.raw") + " 20 14 3 " + path("out.raw"));
  ASSERT_EQ(result.status, 0) << result.output;
  // rfind from position 0 matches only at the start, so the size line must come before any
  // information text.
  EXPECT_EQ(result.output.rfind("10 7 5\n", 0), 0u) << result.output;
  for (const char* expected : {"Number of devices: ", "\nMemory needed: ", "layer 0 inpu: ", "layer 1 co2d: "}) {
    EXPECT_NE(result.output.find(expected), std::string::npos) << expected << "\n" << result.output;
  }
  // The timed layer-by-layer run leaves the result as it was.
  EXPECT_EQ(readFloats(path("out.raw")).size(), 10u * 7 * 5);
}

// The 3360-byte input fits 20 14 3 and, for contrast, 28 10 3 (840 floats either way), but not 20
// 15 3, which needs 3600 bytes. 56 5 3 also matches the input's size, so that case fails on
// reading floats as a model. The last case gives the model as a 1 by 1 input with file-size / 4
// channels, which fits its size but not the model's three input channels.
TEST_F(NnRunTest, FailuresExitNonZeroWithAReason) {
  const std::string model = path("model.nn"), input = path("input.raw"), output = path("out.raw");
  struct Case {
    std::string arguments;
    const char* says;
  } cases[] = {
      {"", "expected 6 arguments"},
      {model + " " + input + " 20 14 3", "expected 6 arguments"},
      {"--bogus " + model + " " + input + " 20 14 3 " + output, "unknown option --bogus"},
      {"--device x " + model + " " + input + " 20 14 3 " + output, "--device: not a number: x"},
      {"--tile 832 " + model + " " + input + " 20 14 3 " + output, "--tile"},
      {model + " " + input + " 20 0 3 " + output, "must be positive"},
      {path("missing.nn") + " " + input + " 20 14 3 " + output, "cannot read"},
      {model + " " + input + " 20 15 3 " + output, "holds 3360 bytes"},
      {input + " " + input + " 56 5 3 " + output, "nn-run: "},  // floats are no model
      {model + " " + input + " 28 10 3 " + output, ""},                   // a good run for contrast
      {"--device 9 " + model + " " + input + " 20 14 3 " + output, "All devices failed for"},
      {model + " " + path("model.nn") + " 1 1 " + std::to_string(fs::file_size(model) / 4) + " " + output,
       "input channels mismatch"},
  };
  // Each case runs its own tool process against the same files.
  for (const Case& c : cases) {
    const CommandRun result = runTool(c.arguments);
    // An empty reason marks the good-run contrast case, which must exit with zero.
    if (*c.says == '\0') {
      EXPECT_EQ(result.status, 0) << c.arguments << "\n" << result.output;
      continue;
    }
    // Any non-zero status passes here; the reason is searched for anywhere in the merged output.
    EXPECT_NE(result.status, 0) << c.arguments;
    EXPECT_NE(result.output.find(c.says), std::string::npos) << c.arguments << "\n" << result.output;
  }
}

// ---- Tiled prediction (--tile SIZE STEP FACTOR) ------------------------------------

// A 1x1 convolution that copies its three channels.
model_writer::ModelFile identityNetwork() {
  model_writer::LayerRecord copy = model_writer::makeConv2D(0, 3, 3, 1, 1);
  // The weights form the 3 by 3 identity, so each channel is copied whichever order the weights
  // are read in.
  copy.weights = {1, 0, 0, 0, 1, 0, 0, 0, 1};
  copy.biases = {0, 0, 0};
  model_writer::ModelFile model;
  model.layers = {model_writer::makeInput(3), copy};
  return model;
}

// What the tool printed on standard output from the result line on
// (standard error, flushed as it goes, comes first).
std::string fromLine(const std::string& output, const std::string& line) {
  const size_t at = output.find(line);
  // Gives an empty string when the line is missing, which never equals the expected line, so the
  // check fails and shows the whole output.
  return at == std::string::npos ? std::string() : output.substr(at);
}

TEST_F(NnRunTest, TileRunsTheWholeInputThroughTheTiledPrediction) {
  struct Case {
    const char* name;
    model_writer::ModelFile model;
    const char* tile;
    const char* resultLine;
  } cases[] = {
      // Reduced by 2 with the detail put back: the input again.
      {"identity", identityNetwork(), "16 8 -2", "20 14 3\n"},
      // A per-pixel network without reduction: the whole-image result.
      {"pointwise", {}, "8 4 1", "20 14 5\n"},
  };
  // Set after the array, where the aggregate held an empty model; a 1 by 1 convolution from 3 to 5
  // channels keeps 20 × 14.
  cases[1].model.layers = {model_writer::makeInput(3), model_writer::makeConv2D(0, 3, 5, 1, 1, "relu", 1, 4)};

  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    const std::vector<uint8_t> bytes = model_writer::writeModel(c.model);
    writeBytes(path("tiled.nn"), bytes.data(), bytes.size());
    // Each case overwrites tiled.nn and out.raw in the same folder, so the cases must run one
    // after another.
    const CommandRun result = runTool(std::string("--tile ") + c.tile + " " + path("tiled.nn") + " " +
                                      path("input.raw") + " 20 14 3 " + path("out.raw"));
    ASSERT_EQ(result.status, 0) << result.output;
    EXPECT_EQ(fromLine(result.output, c.resultLine), c.resultLine) << result.output;
    // Progress is redrawn after a carriage return, so both the 0 % text and the final 100 % with
    // its newline must appear.
    EXPECT_NE(result.output.find("\rnn-run: tiled prediction   0 %"), std::string::npos) << result.output;
    EXPECT_NE(result.output.find("\rnn-run: tiled prediction 100 %\n"), std::string::npos) << result.output;

    const ReferenceMap expected = ReferenceNetwork(c.model).run({input_}).back();
    const std::vector<float> written = readFloats(path("out.raw"));
    ASSERT_EQ(written.size(), expected.values.size());
    // ASSERT stops at the first differing value, so a wrong tiling does not print thousands of
    // failures.
    for (size_t i = 0; i < written.size(); ++i) ASSERT_NEAR(written[i], expected.values[i], 1e-4) << i;
  }
}

// PELARIN_FAIL_KERNEL_LAUNCH=1 fails the first kernel launch of the process:
// the tiled run moves to the second device, a whole run (a bare session) fails.
TEST_F(NnRunTest, TileRunMovesToTheNextDeviceWhenALaunchFails) {
  const std::vector<uint8_t> bytes = model_writer::writeModel(identityNetwork());
  writeBytes(path("tiled.nn"), bytes.data(), bytes.size());
  const std::string files = path("tiled.nn") + " " + path("input.raw") + " 20 14 3 ";
  const std::string twoDevices = "POCL_DEVICES='pthread basic'";
  const std::string failFirstLaunch = " PELARIN_FAIL_KERNEL_LAUNCH=1";

  // With --device 1 and --info, this run gives the second device's information text to compare
  // against; a host without two devices skips the test.
  const CommandRun second = runTool("--info --device 1 --tile 16 8 -2 " + files + path("second.raw"), twoDevices);
  if (second.output.find("Number of devices: 2") == std::string::npos) GTEST_SKIP() << "needs two PoCL devices";
  ASSERT_EQ(second.status, 0) << second.output;
  // The default run uses the first device. The two runs' text from the result line on must differ,
  // or the comparisons below could not tell which device ran.
  const CommandRun first = runTool("--info --tile 16 8 -2 " + files + path("first.raw"), twoDevices);
  ASSERT_EQ(first.status, 0) << first.output;
  ASSERT_NE(fromLine(first.output, "20 14 3\n"), fromLine(second.output, "20 14 3\n"));

  const CommandRun failedOver =
      runTool("--info --tile 16 8 -2 " + files + path("out.raw"), twoDevices + failFirstLaunch);
  ASSERT_EQ(failedOver.status, 0) << failedOver.output;
  // The failed-over run's information matches the second device's, showing the work moved after
  // the failed launch.
  EXPECT_EQ(fromLine(failedOver.output, "20 14 3\n"), fromLine(second.output, "20 14 3\n"));
  // The identity network copies values, so the failed-over result must equal the first device's
  // result exactly.
  EXPECT_EQ(readFloats(path("out.raw")), readFloats(path("first.raw")));

  struct Failing {
    const char* name;
    std::string arguments, environment;
    std::vector<std::string> says;
  } failing[] = {
      {"one device", "--tile 16 8 -2 " + files + path("out.raw"), "POCL_DEVICES=pthread" + failFirstLaunch,
       {"CL_INVALID_COMMAND_QUEUE", " - Failed.\n", "All devices failed for", "tiled run failed"}},
      {"whole run", files + path("out.raw"), twoDevices + failFirstLaunch, {"CL_INVALID_COMMAND_QUEUE", "run failed"}},
  };
  // With one device the tiled run has nowhere to move; a whole run stops at the failed launch even
  // with two devices.
  for (const Failing& f : failing) {
    const CommandRun result = runTool(f.arguments, f.environment);
    // The status must be exactly 1, not just non-zero.
    EXPECT_EQ(result.status, 1) << f.name << "\n" << result.output;
    for (const std::string& text : f.says)
      EXPECT_NE(result.output.find(text), std::string::npos) << f.name << ": " << text << "\n" << result.output;
  }
}

}  // namespace

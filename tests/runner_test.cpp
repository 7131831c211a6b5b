// AILayers runner: construction, set-up, single predictions, error text and
// queries, over a fake back-end.
#include <gtest/gtest.h>

#include <cstring>
#include <filesystem>
#include <fstream>
#include <memory>
#include <sstream>
#include <string>
#include <vector>

#include "ailayers/AILayersClass.h"
#include "services/settings.h"
#include "tests/support/fake_model_logic.h"
#include "tests/support/private_sandbox.h"

namespace {

// A settings sandbox is chosen once per suite and emptied before each test. `fake` points at the
// back-end the last runner built, or stays null.
class RunnerTest : public ::testing::Test {
 protected:
  static void SetUpTestSuite() { usePrivateSandbox("runner_test"); }
  void SetUp() override { clearPrivateSandbox(); }

  // A runner on a fake back-end.
  std::unique_ptr<AILayers> makeRunner(int32_t deviceIndex = 0, const std::string& name = "skin") {
    auto runner = std::make_unique<AILayers>(deviceIndex, name, ModelSystemOpenCL);
    // Read right after construction, so it is the back-end of this runner.
    fake = FakeModelLogicScope::last();
    return runner;
  }

  FakeModelLogicScope scope;
  FakeModelLogic* fake = nullptr;
};

// A network reporting `channels` output channels while still returning data.
FakeModelLogic::Network reportingChannels(int32_t channels) {
  // Keeps the identity data but overrides the reported channel count, so callers can be tested on
  // the count alone.
  return [channels](const float* input, int32_t width, int32_t height, int32_t inChannels,
                    std::vector<float>& output, int32_t& outChannels) {
    FakeModelLogic::identity(input, width, height, inChannels, output, outChannels);
    outChannels = channels;
  };
}

// ---------------------------------------------------------------------------
// Construction
// ---------------------------------------------------------------------------

TEST_F(RunnerTest, OpenCLSystemGetsBackEndWithDeviceIndexAndName) {
  auto runner = makeRunner(1, "portrait");
  ASSERT_NE(fake, nullptr);
  EXPECT_EQ(fake->deviceIndex, 1);
  EXPECT_EQ(fake->name, "portrait");
  EXPECT_EQ(runner->getErrorText(2048), "");
}

TEST_F(RunnerTest, OtherSystemsHaveNoBackEnd) {
  // Negative and out-of-range values fall back like the other non-OpenCL systems. The tiled call
  // returns null before counting an entry.
  for (int32_t system : {0, 1, 2, 4, -3}) {
    AILayers runner(0, "skin", static_cast<ModelSystem>(system));
    EXPECT_EQ(runner.getErrorText(2048), "\nAILayersClass: modelLogic is null!") << system;
    EXPECT_EQ(runner.predictByTilesFloat(nullptr, 10, 10, 3, 832, 512, -1, nullptr, nullptr), nullptr);
    EXPECT_EQ(AILayers::enterCount.load(), 0);
    EXPECT_FALSE(runner.modelLoaded());
  }
  EXPECT_EQ(FakeModelLogicScope::created(), 0);
}

TEST(RunnerWithoutMakerTest, OpenCLSystemWithoutRegisteredBackEndHasNone) {
  // Restored straight after construction, yet the runner still lacks a back-end, so only the maker
  // in place at construction counts.
  ModelLogicMaker previous = setModelLogicMaker(nullptr);
  AILayers runner(0, "skin", ModelSystemOpenCL);
  setModelLogicMaker(previous);
  EXPECT_EQ(runner.getErrorText(2048), "\nAILayersClass: modelLogic is null!");
}

// ---------------------------------------------------------------------------
// Error text
// ---------------------------------------------------------------------------

TEST_F(RunnerTest, ErrorTextJoinsBackEndAndRunnerTextOnce) {
  auto runner = makeRunner();
  fake->network = [](const float*, int32_t, int32_t, int32_t, std::vector<float>&, int32_t&) {
    throw std::runtime_error("boom");
  };
  std::vector<float> photo(10 * 10 * 3, 0.5f);
  // The thrown text is collected as runner text, and the call returns null.
  ASSERT_EQ(runner->predictByTilesFloat(photo.data(), 10, 10, 3, 8, 4, -1, nullptr, nullptr), nullptr);
  fake->pendingError = "device lost";

  // The fixed codes leave the collected text alone.
  EXPECT_EQ(runner->getErrorText(-12), "May 10 2023");
  EXPECT_EQ(runner->getErrorText(-11), "0Mac000000");
  // Back-end text comes first, then runner text. Reading clears both, so the following call is
  // empty.
  EXPECT_EQ(runner->getErrorText(2048), "device lost\nException in runModel boom");
  EXPECT_EQ(runner->getErrorText(2048), "");

  fake->pendingError = "again";
  // A small positive argument still returns the whole five-character text.
  EXPECT_EQ(runner->getErrorText(7), "again");
}

// ---------------------------------------------------------------------------
// Set-up
// ---------------------------------------------------------------------------

TEST_F(RunnerTest, InitializeReadsSettingsAndWritesBuildIdentifier) {
  // Seeds the stored count of completed runs.
  setToReg(kSettingsGroupRunner, "tilessplit", "41");
  auto runner = makeRunner();
  char buffer[1000];
  // Filling with 'x' lets STREQ prove a terminator was written.
  std::memset(buffer, 'x', sizeof buffer);
  runner->initializeAILayers("Pelarin Evenia", buffer);
  EXPECT_STREQ(buffer, "AI000Mac000000");
  EXPECT_EQ(fake->productName, "Pelarin Evenia");
  // Reading with a default also stores it, so the absent setting now reads "0".
  EXPECT_EQ(getFromReg(kSettingsGroupRunner, "logging", "absent"), "0");  // read with its default

  // The completed-runs count continues from the stored one.
  std::vector<float> photo(4 * 4 * 3, 0.25f);
  ASSERT_NE(runner->predictByTilesFloat(photo.data(), 4, 4, 3, 8, 4, -1, nullptr, nullptr), nullptr);
  EXPECT_EQ(getFromReg(kSettingsGroupRunner, "tilessplit", ""), "42");
  EXPECT_EQ(fake->informationProducts.back(), "Pelarin Evenia");
}

TEST_F(RunnerTest, InitializeWithoutBackEndSaysSoAndStillFillsBuffer) {
  AILayers runner(0, "skin", static_cast<ModelSystem>(0));
  char buffer[1000] = {};
  testing::internal::CaptureStdout();
  runner.initializeAILayers("Pelarin Evenia", buffer);
  EXPECT_EQ(testing::internal::GetCapturedStdout(), "AILayers::initializeAILayers - modelLogicNotInitialized!\n");
  EXPECT_STREQ(buffer, "AI000Mac000000");
}

TEST_F(RunnerTest, LoggingSettingTurnsDiagnosticLinesOn) {
  struct Case {
    const char* logging;
    bool expectLines;
  };
  // "0" and an empty value leave logging off; "1" and "2" turn it on.
  for (const Case& c : {Case{"0", false}, Case{"2", true}, Case{"1", true}, Case{"", false}}) {
    clearPrivateSandbox();
    setToReg(kSettingsGroupRunner, "logging", c.logging);
    auto runner = makeRunner();
    // A null identifier buffer is accepted.
    runner->initializeAILayers("Pelarin Evenia", nullptr);
    std::vector<float> photo(4 * 4 * 3, 0.5f);
    ASSERT_NE(runner->predictByTilesFloat(photo.data(), 4, 4, 3, 8, 4, -1, nullptr, nullptr), nullptr);

    std::ifstream log(std::filesystem::temp_directory_path() / "ailayers.log");
    std::stringstream text;
    text << log.rdbuf();
    const std::string lines = text.str();
    EXPECT_EQ(lines.find("*predictByTilesFloat start") != std::string::npos, c.expectLines) << c.logging;
    if (c.expectLines) {
      EXPECT_NE(lines.find("*** Processing tile 0x0"), std::string::npos);
      // The identity network returns the 0.5 input values unchanged.
      EXPECT_NE(lines.find("PredictByTilesFloat Done, returning 0.500000"), std::string::npos) << lines;
    }
  }
}

TEST_F(RunnerTest, LoadModelAndDeallocateForwardToBackEnd) {
  auto runner = makeRunner();
  fake->loaded = false;
  const unsigned char bytes[] = {'N', 'N', 'i', 'n'};
  EXPECT_TRUE(runner->loadModel(bytes, 4, "", ""));
  // Compares pointers, so the back-end holds the caller's bytes.
  EXPECT_EQ(fake->modelBytes, bytes);  // kept by reference, not copied
  EXPECT_EQ(fake->modelLength, 4u);
  EXPECT_TRUE(runner->modelLoaded());
  // A zero length is refused.
  EXPECT_FALSE(runner->loadModel(bytes, 0, "", ""));

  runner->deallocate();
  runner->deallocateModel();
  // Each of the two calls counts as one deallocation.
  EXPECT_EQ(fake->deallocations, 2);
}

// ---------------------------------------------------------------------------
// Single predictions
// ---------------------------------------------------------------------------

TEST_F(RunnerTest, FloatPredictionsAreNullWhenNetworkReportsNoChannels) {
  auto runner = makeRunner();
  std::vector<float> image(4 * 3 * 3, 0.5f);
  bool done = false;

  const float* result = runner->predictFloat(image.data(), 4, 3, 3, false, true);
  EXPECT_EQ(result, fake->output.data());
  result = runner->predictFloatAsync(image.data(), 4, 3, 3, done);
  EXPECT_EQ(result, fake->output.data());
  EXPECT_TRUE(done);

  // With 0 channels reported, the synchronous forms return null even though data came back.
  fake->network = reportingChannels(0);
  EXPECT_EQ(runner->predictFloat(image.data(), 4, 3, 3, false, true), nullptr);
  EXPECT_EQ(runner->predict2InputsFloat(image.data(), image.data(), 4, 3, 3), nullptr);
  // The asynchronous form hands back whatever the back-end returned.
  result = runner->predictFloatAsync(image.data(), 4, 3, 3, done);
  EXPECT_EQ(result, fake->output.data());
  EXPECT_NE(result, nullptr);
}

TEST_F(RunnerTest, PredictionsDropCachedStateFirst) {
  auto runner = makeRunner();
  std::vector<float> image(2 * 2 * 3, 0.5f);
  bool done = false;

  // With its last argument false, predictFloat leaves the cache alone. Each of the four calls that
  // follow drops it once.
  runner->predictFloat(image.data(), 2, 2, 3, false, false);
  EXPECT_EQ(fake->invalidations, 0);
  runner->predictFloat(image.data(), 2, 2, 3, false, true);
  runner->predict2InputsFloat(image.data(), image.data(), 2, 2, 3);
  runner->predictFloatAsync(image.data(), 2, 2, 3, done);
  runner->invalidateCache();
  EXPECT_EQ(fake->invalidations, 4);

  // The byte result is freed with delete[] through this unique_ptr.
  std::unique_ptr<unsigned char[]> bytes(runner->predict(image.data(), 2, 2, 3, true));
  ASSERT_NE(bytes, nullptr);  // the caller owns the byte result
  EXPECT_EQ(fake->invalidations, 5);
  EXPECT_TRUE(fake->byteFlag);
  EXPECT_EQ(fake->byteValue, 1.0f);
}

// ---------------------------------------------------------------------------
// Queries
// ---------------------------------------------------------------------------

TEST_F(RunnerTest, EngineInformationIsCopiedIntoBoundedBuffer) {
  auto runner = makeRunner();
  // 1500 characters must fit a 1000-byte buffer.
  fake->engineInformation = std::string(1500, 'd');
  fake->deviceCount = 3;
  std::vector<char> buffer(1000, 'x');
  int32_t count = 0;

  EXPECT_EQ(runner->getNNEngineInformation("Pelarin Evenia", buffer.data(), &count), fake->engineInformation);
  EXPECT_EQ(count, 3);
  // Copied up to 999 characters plus the terminator, while the full string is still returned.
  EXPECT_EQ(std::strlen(buffer.data()), 999u);
  // Null buffer and count pointers are accepted.
  EXPECT_EQ(runner->getNNEngineInformation("Other", nullptr, nullptr), fake->engineInformation);

  // getDeviceName asks for the product name stored last.
  fake->engineInformation = "CPU device";
  EXPECT_EQ(runner->getDeviceName(&count), "CPU device");
  EXPECT_EQ(fake->informationProducts, (std::vector<std::string>{"Pelarin Evenia", "Other", "Other"}));
}

TEST_F(RunnerTest, ModelInformationShowsTimestampAndWholeMegabytes) {
  auto runner = makeRunner();
  fake->timestamp = 20230510;
  // 7 MiB less one byte is 7340031 bytes. Integer division by 1048576 truncates this to 6.
  fake->ramBytes = (7u << 20) - 1;
  EXPECT_EQ(runner->getModelInformation("skin", 0), "Model version: 20230510   GPURAM: 6 Mb");

  char buffer[1000];
  // The buffer form writes only the timestamp.
  runner->getModelInformation("skin", 0, buffer);
  EXPECT_STREQ(buffer, "20230510");
}

TEST_F(RunnerTest, GetOutputImageCopiesThePointer) {
  auto runner = makeRunner();
  float value = 1.0f;
  float* destination = nullptr;
  // The value's address is written into destination, not the value.
  runner->getOutputImage(&destination, &value);
  EXPECT_EQ(destination, &value);
}

}  // namespace

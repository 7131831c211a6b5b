// The engine's models: resources read from the resource folder, the start-up
// loading sequence, the stored device index and model revision, and the
// notifications that report failures.
#include <gtest/gtest.h>

#include <cstdlib>

#include "engine/notifications.h"
#include "engine/photo_creator.h"
#include "engine/resource_files.h"
#include "services/platform_paths.h"
#include "services/settings.h"
#include "tests/support/engine_fixture.h"

namespace {

constexpr const char* kGroup = "Pelarin Evenia";
// Dismiss times the tests expect: the first on error notifications, whose title is "Pelarin Evenia
// Error", the second on untitled notices.
constexpr int32_t kErrorDuration = 36000000;
constexpr int32_t kNoticeDuration = 10000;

// Each test starts with a sandboxed resource folder and an empty notification list, and reaches
// the fake back-ends by model name through NamedFakeBackEnds::get.
class EngineModelsTest : public ::testing::Test {
 protected:
  void SetUp() override {
    // Keeps the sandbox's resource folder so tests can write model files into it or delete them.
    resources = useEngineSandbox();
    ImGui::notifications.clear();
  }
  // Clears again so one test's notifications can't be counted by the next.
  void TearDown() override { ImGui::notifications.clear(); }

  // Notifications whose content starts with `prefix`.
  static std::vector<ImGuiToast> notificationsStartingWith(const std::string& prefix) {
    std::vector<ImGuiToast> found;
    // rfind(prefix, 0) == 0 is a starts-with test; matches keep their order in the list.
    for (const ImGuiToast& toast : ImGui::notifications)
      if (toast.content.rfind(prefix, 0) == 0) found.push_back(toast);
    return found;
  }

  NamedFakeBackEnds fakes;
  std::filesystem::path resources;
};

//-----------------------------------------------------------------------------
// Resources
//-----------------------------------------------------------------------------

TEST_F(EngineModelsTest, ResourceOf999BytesOrFewerIsReportedAndStillReturned) {
  struct Case {
    const char* label;
    long size;  // -1: no file
    bool reported;
  };
  // The limit is 1000 bytes: a missing file, an empty one and 999 bytes are reported, 1000 and
  // more are not.
  const Case cases[] = {{"missing", -1, true}, {"empty", 0, true}, {"999 bytes", 999, true},
                        {"1000 bytes", 1000, false}, {"2000 bytes", 2000, false}};
  for (const Case& c : cases) {
    SCOPED_TRACE(c.label);
    ImGui::notifications.clear();
    // Removes the previous case's file so that the "missing" case really has none and each size is
    // written fresh.
    std::filesystem::remove(resources / "Probe.cnn");
    if (c.size >= 0) writeResource(resources, "Probe.cnn", std::size_t(c.size));

    RazizIveduve engine(true);
    const std::vector<unsigned char> bytes = engine.LoadResourceToVector("Probe", ModelSystemOpenCL);

    // Bytes come back even when reported: 0 for a missing file, otherwise the written size, e.g.
    // 999.
    EXPECT_EQ(bytes.size(), std::size_t(c.size < 0 ? 0 : c.size));
    if (c.reported) {
      ASSERT_EQ(ImGui::notifications.size(), 1u);
      // The model name and "Can't continue." are joined by '!' with no space.
      EXPECT_EQ(ImGui::notifications[0].content, "Failed to load model Probe!Can't continue.");
      EXPECT_EQ(ImGui::notifications[0].title, "Pelarin Evenia Error");
      EXPECT_EQ(ImGui::notifications[0].dismissTime, kErrorDuration);
    } else {
      EXPECT_TRUE(ImGui::notifications.empty());
    }
  }
}

// ModelSystem(1) reads "Probe.pb"; with only that file present, the OpenCL system's ".cnn" lookup
// finds nothing and returns 0 bytes.
TEST_F(EngineModelsTest, OtherSystemsReadTheirOwnExtension) {
  writeResource(resources, "Probe.pb", 1500);
  RazizIveduve engine(true);
  EXPECT_EQ(engine.LoadResourceToVector("Probe", ModelSystem(1)).size(), 1500u);
  EXPECT_EQ(engine.LoadResourceToVector("Probe", ModelSystemOpenCL).size(), 0u);
}

TEST(ResourceFolderTest, BuiltProgramsFindTheShippedNetworksBesideThem) {
  // With the variable removed, resourceFolderPath no longer points at the sandbox and must find
  // the networks on its own.
  unsetenv(kResourcesEnv);
  ASSERT_FALSE(resourceFolderPath().empty());
  for (const char* name : {"SkinRedness", "regression_facesize"}) {
    SCOPED_TRACE(name);
    const std::vector<unsigned char> bytes = loadResource(name, "cnn");
    ASSERT_GE(bytes.size(), 1000u);
    EXPECT_EQ(std::string(bytes.begin(), bytes.begin() + 4), "NNin");  // the model file magic
  }
  // An unknown name gives an empty vector rather than an error.
  EXPECT_TRUE(loadResource("no such resource", "cnn").empty());
}

//-----------------------------------------------------------------------------
// Start-up sequence
//-----------------------------------------------------------------------------

TEST_F(EngineModelsTest, StartUpGivesEachRunnerItsModelOnTheStoredDevice) {
  // "ailayersFlags" holds the device index; storing "1" puts both runners on device 1, within the
  // two devices the fakes report.
  setToReg(kGroup, "ailayersFlags", "1");
  writeResource(resources, "regression_facesize.cnn", 1234);
  writeResource(resources, "SkinRedness.cnn", 4321);
  RazizIveduve engine(true);
  startEngine(engine);

  // Two runners, and modelResources follows the same order: index 0 holds the skin model, index 1
  // the estimator.
  ASSERT_EQ(engine.runners.size(), 2u);
  RefusingModelLogic* skin = NamedFakeBackEnds::get("SkinRedness");
  RefusingModelLogic* estimator = NamedFakeBackEnds::get("regression_facesize");
  ASSERT_NE(skin, nullptr);
  ASSERT_NE(estimator, nullptr);
  EXPECT_EQ(skin->deviceIndex, 1);
  EXPECT_EQ(estimator->deviceIndex, 1);
  // The back-ends keep pointers into the engine's buffers.
  EXPECT_EQ(skin->modelLength, 4321u);
  // Pointer equality shows the back-end reads the engine's own buffer, so that buffer must not be
  // freed or reallocated while the runner uses it.
  EXPECT_EQ(skin->modelBytes, engine.modelResources[0].data());
  EXPECT_EQ(estimator->modelLength, 1234u);
  EXPECT_EQ(estimator->modelBytes, engine.modelResources[1].data());
  EXPECT_EQ(skin->productName, "Pelarin Evenia");
  EXPECT_EQ(engine.modelPending, 0);
  EXPECT_EQ(engine.modelRevision, 1);
  EXPECT_STREQ(engine.buildText, "AI000Mac000000");
  EXPECT_TRUE(ImGui::notifications.empty());
}

// No InitAILayers or startEngine here, so the engine has no runners and both loads fail.
TEST_F(EngineModelsTest, WithoutRunnersNothingLoads) {
  RazizIveduve engine(true);
  EXPECT_FALSE(engine.LoadModelSystem(ModelSystemOpenCL));
  EXPECT_FALSE(engine.LoadModel(ModelSystemOpenCL, false));
  EXPECT_TRUE(engine.modelResources.size() <= 1);
}

TEST_F(EngineModelsTest, ReloadAfterASuccessfulLoadChangesNothing) {
  RazizIveduve engine(true);
  startEngine(engine);
  RefusingModelLogic* skin = NamedFakeBackEnds::get("SkinRedness");
  const unsigned char* bytesBefore = skin->modelBytes;
  // Set before the reload so the test can show that a reload after a successful load leaves the
  // output flag untouched.
  engine.netOutputValid = true;

  // Returns false, yet nothing is freed and the back-end keeps the same bytes.
  EXPECT_FALSE(engine.LoadModel(ModelSystemOpenCL, true));
  EXPECT_EQ(skin->deallocations, 0);
  EXPECT_EQ(skin->modelBytes, bytesBefore);
  EXPECT_EQ(engine.modelResources[0].data(), bytesBefore);
  EXPECT_TRUE(engine.netOutputValid);
}

TEST_F(EngineModelsTest, StoredModelRevisionBelowOneIsRewrittenAsOne) {
  struct Case {
    const char* stored;
    int32_t revision;
    const char* storedAfter;
  };
  // Revisions 0 and -3 both become 1 and are written back as "1"; 4 is kept and its stored text is
  // unchanged.
  for (const Case& c : {Case{"0", 1, "1"}, Case{"-3", 1, "1"}, Case{"4", 4, "4"}}) {
    SCOPED_TRACE(c.stored);
    setToReg(kGroup, "modelrevision", c.stored);
    RazizIveduve engine(true);
    engine.LoadModel(ModelSystemOpenCL, false);  // no runners: only the revision is read
    EXPECT_EQ(engine.modelRevision, c.revision);
    EXPECT_EQ(getFromReg(kGroup, "modelrevision", "?"), c.storedAfter);
  }
}

TEST_F(EngineModelsTest, DeviceIndexNotBelowTheDeviceCountIsResetOnce) {
  struct Case {
    const char* stored;
    bool reset;
  };
  // The fake back-ends report two devices.
  for (const Case& c : {Case{"2", true}, Case{"7", true}, Case{"1", false}, Case{"0", false}}) {
    SCOPED_TRACE(c.stored);
    ImGui::notifications.clear();
    setToReg(kGroup, "ailayersFlags", c.stored);
    RazizIveduve engine(true);
    startEngine(engine);
    const auto notices = notificationsStartingWith("Selected OpenCL device number");
    if (c.reset) {
      ASSERT_EQ(notices.size(), 1u);
      EXPECT_EQ(notices[0].content,
                "Selected OpenCL device number higher than number of available devices. Reseting to the first "
                "device.");
      // The reset notice has an empty title and the short notice duration, unlike load errors.
      EXPECT_EQ(notices[0].title, "");
      EXPECT_EQ(notices[0].dismissTime, kNoticeDuration);
      // After a reset the stored index becomes "0", so only the next start uses the first device.
      EXPECT_EQ(getFromReg(kGroup, "ailayersFlags", "?"), "0");
    } else {
      EXPECT_TRUE(notices.empty());
      EXPECT_EQ(getFromReg(kGroup, "ailayersFlags", "?"), c.stored);
    }
    // The index takes effect at the next start: this start's runners keep it.
    EXPECT_EQ(NamedFakeBackEnds::get("SkinRedness")->deviceIndex, std::atoi(c.stored));
  }
}

//-----------------------------------------------------------------------------
// Failures
//-----------------------------------------------------------------------------

TEST_F(EngineModelsTest, RefusedEstimatorStopsTheLoadWithTheRunnersText) {
  RazizIveduve engine(true);
  // Runners exist but no model is loaded yet; the refusal is set afterwards so it hits
  // LoadModelSystem.
  engine.InitAILayers(ModelSystemOpenCL);
  NamedFakeBackEnds::get("regression_facesize")->refuseModels = true;

  EXPECT_FALSE(engine.LoadModelSystem(ModelSystemOpenCL));
  const auto failures = notificationsStartingWith("Failed to parse model");
  ASSERT_EQ(failures.size(), 1u);
  // The runner's own text ("not a model") follows the usual failure message after a newline.
  EXPECT_EQ(failures[0].content, "Failed to parse model regression_facesize!Can't continue.\nnot a model");
  EXPECT_EQ(failures[0].title, "Pelarin Evenia Error");
  EXPECT_EQ(failures[0].dismissTime, kErrorDuration);
}

TEST_F(EngineModelsTest, RefusedSkinModelStaysPending) {
  RazizIveduve engine(true);
  engine.InitAILayers(ModelSystemOpenCL);
  // The model system loads first, so the refusal below affects only the skin model in LoadModel.
  ASSERT_TRUE(engine.LoadModelSystem(ModelSystemOpenCL));
  NamedFakeBackEnds::get("SkinRedness")->refuseModels = true;

  EXPECT_FALSE(engine.LoadModel(ModelSystemOpenCL, false));
  EXPECT_NE(engine.modelPending, 0);
  const auto failures = notificationsStartingWith("Failed to parse model");
  ASSERT_EQ(failures.size(), 1u);
  EXPECT_EQ(failures[0].content, "Failed to parse model SkinRedness!Can't continue.\nnot a model");

  // A later reload gives up the old bytes and tries again.
  NamedFakeBackEnds::get("SkinRedness")->refuseModels = false;
  // With reload true the earlier bytes are released exactly once before the retry, which then
  // clears modelPending.
  EXPECT_TRUE(engine.LoadModel(ModelSystemOpenCL, true));
  EXPECT_EQ(NamedFakeBackEnds::get("SkinRedness")->deallocations, 1);
  EXPECT_EQ(engine.modelPending, 0);
}

TEST_F(EngineModelsTest, MissingSkinModelIsReportedTwice) {
  // Without the skin file both the resource read and the model load report it, giving two distinct
  // notifications.
  std::filesystem::remove(resources / "SkinRedness.cnn");
  RazizIveduve engine(true);
  startEngine(engine);

  EXPECT_NE(engine.modelPending, 0);
  ASSERT_EQ(notificationsStartingWith("Failed to load model SkinRedness").size(), 2u);
  EXPECT_EQ(notificationsStartingWith("Failed to load model SkinRedness!Can't continue.").size(), 1u);
  EXPECT_EQ(notificationsStartingWith("Failed to load model SkinRedness from resources").size(), 1u);
}

//-----------------------------------------------------------------------------
// Stored choices
//-----------------------------------------------------------------------------

TEST_F(EngineModelsTest, DisableGpuInvertsTheLowestBitOrStoresTheValue) {
  setToReg(kGroup, "DISABLE_GPU", "6");
  RazizIveduve engine(true);
  // A negative argument flips the lowest bit of the stored value: "6" becomes "7", then "6" again;
  // a non-negative argument is stored as it is.
  engine.disableGPU(-1);
  EXPECT_EQ(getFromReg(kGroup, "DISABLE_GPU", "?"), "7");
  engine.disableGPU(-1);
  EXPECT_EQ(getFromReg(kGroup, "DISABLE_GPU", "?"), "6");
  engine.disableGPU(5);
  EXPECT_EQ(getFromReg(kGroup, "DISABLE_GPU", "?"), "5");
  // switchGPU writes the device index into "ailayersFlags".
  engine.switchGPU(3);
  EXPECT_EQ(getFromReg(kGroup, "ailayersFlags", "?"), "3");
}

TEST_F(EngineModelsTest, HeldDigitKeysSwitchTheModelRevision) {
  RecordingWindowHost host;
  RazizIveduve engine(true);
  engine.setWindowHost(host);
  engine.LoadModel(ModelSystemOpenCL, false);
  ASSERT_EQ(engine.modelRevision, 1);

  struct Case {
    std::set<int32_t> held;
    int32_t revision;
    bool announced;
  };
  // Cases run in order, each starting from the previous revision; a notice appears exactly when
  // the revision changes: 1 to 3, 3 to 0, 0 to 4, while {} , {1} and {3, 7} leave it as it was.
  const Case cases[] = {{{}, 1, false},       {{1}, 1, false},   {{1, 3}, 3, true},
                        {{3, 7}, 3, false},   {{0}, 0, true},    {{4, 2, 9}, 4, true}};
  for (const Case& c : cases) {
    ImGui::notifications.clear();
    host.heldDigits = c.held;
    engine.SwitchModelRevision();
    EXPECT_EQ(engine.modelRevision, c.revision);
    // The revision is written to the settings on every call, whether or not it changed.
    EXPECT_EQ(getFromRegInt(kGroup, "modelrevision", -9), c.revision);
    if (c.announced) {
      ASSERT_EQ(ImGui::notifications.size(), 1u);
      EXPECT_EQ(ImGui::notifications[0].content, "Switch model to " + std::to_string(c.revision));
      EXPECT_EQ(ImGui::notifications[0].title, "");
      EXPECT_EQ(ImGui::notifications[0].dismissTime, kNoticeDuration);
    } else {
      EXPECT_TRUE(ImGui::notifications.empty());
    }
  }
}

//-----------------------------------------------------------------------------
// Notifications
//-----------------------------------------------------------------------------

TEST_F(EngineModelsTest, NotificationsGoToStandardErrorOnlyWithoutAWindow) {
  RecordingWindowHost host;  // outlives the engine
  RazizIveduve engine(true);
  ::testing::internal::CaptureStderr();
  // Without a window host the text goes to standard error as "title: content", or the content
  // alone when the title is empty.
  engine.SetToast(1000, "50% done", "Title");
  engine.SetToast(1000, "No title", "");
  EXPECT_EQ(::testing::internal::GetCapturedStderr(), "Title: 50% done\nNo title\n");

  engine.setWindowHost(host);
  ::testing::internal::CaptureStderr();
  // Content of 5000 characters and a title of 4098 are both cut to 4095 characters, and with a
  // host nothing is printed.
  engine.SetToast(1000, std::string(5000, 'a'), std::string(4095, 't') + "cut");
  EXPECT_EQ(::testing::internal::GetCapturedStderr(), "");

  // Three entries: the two toasts from before the host was set are recorded too, not only printed.
  ASSERT_EQ(ImGui::notifications.size(), 3u);
  EXPECT_EQ(ImGui::notifications[0].content, "50% done");
  EXPECT_EQ(ImGui::notifications[0].title, "Title");
  EXPECT_EQ(ImGui::notifications[0].dismissTime, 1000);
  EXPECT_EQ(ImGui::notifications[0].type, 0);
  EXPECT_EQ(ImGui::notifications[2].content, std::string(4095, 'a'));
  EXPECT_EQ(ImGui::notifications[2].title, std::string(4095, 't'));
  // Creation times never go back between the first and the last toast.
  EXPECT_LE(ImGui::notifications[0].creationTime, ImGui::notifications[2].creationTime);
}

}  // namespace

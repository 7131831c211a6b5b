// The engine's save: the state machine UpdateSave walks through, its
// failures, the final write and the name " Save " derives; and where photos
// chosen in the open dialog go.
//
// The skin network is a fake that inverts the photo, so the saved pixels are
// known exactly; photos are lossless PNG files.
#include <gtest/gtest.h>

#include <cmath>
#include <filesystem>
#include <memory>

#include "engine/console_progress.h"
#include "engine/derived_output_name.h"
#include "engine/notifications.h"
#include "engine/photo_creator.h"
#include "tests/support/engine_fixture.h"
#include "tests/support/photo_fixtures.h"

namespace fs = std::filesystem;
using namespace photo_fixtures;

namespace {

// Drives the engine's save through StartSave and repeated UpdateSave calls, checking the progress
// after each step, the posted notification and the bytes left on disk. SetUp starts the engine in
// a sandbox, sets the SkinRedness fake's network to invert, and writes a 48x32 pattern as a PNG in
// a temporary folder. driveSave runs the save one frame at a time until savePending clears, and
// expectIdle then requires the engine to be back at step -1 with its output freed. The last test
// covers which photos chosen in the open dialog open and which go to the batch list.
constexpr int kWidth = 48;
constexpr int kHeight = 32;

// Progress values the output step reported, in order.
std::vector<float> reportedProgress;
// Has the output callback's shape. The first argument is ignored and each value is appended, so
// SetUp clears the vector to keep one test's values out of the next.
void recordProgress(void*, float percent) { reportedProgress.push_back(percent); }

class EngineSaveTest : public ::testing::Test {
 protected:
  // A fatal ASSERT in SetUp makes gtest skip the test body, so a missing fake back end fails the
  // test before skin is dereferenced.
  void SetUp() override {
    useEngineSandbox();
    folder = std::make_unique<TemporaryFolder>();
    ImGui::notifications.clear();
    reportedProgress.clear();
    engine.setWindowHost(host);
    startEngine(engine);
    skin = NamedFakeBackEnds::get("SkinRedness");
    ASSERT_NE(skin, nullptr);
    // With the inverting network each output sample is 255 minus the input, which invertedPhoto
    // reproduces.
    skin->network = FakeModelLogic::inverse;
    photo = blockPattern(kWidth, kHeight, 8);
    photoPath = folder->path("photo.png");
    ASSERT_TRUE(writeRgb8(photoPath, photo));
  }

  void TearDown() override {
    // Stops any processing that a load started before the members are destroyed.
    engine.StopNetProcessing();
    ImGui::notifications.clear();
  }

  // UpdateSave until the save ends; the progress after each step.
  std::vector<float> driveSave() {
    std::vector<float> progress;
    // A normal save needs five UpdateSave calls in all (steps 0 to 4). The cap of 10 frames ends
    // the loop even if savePending never clears.
    for (int frame = 0; engine.savePending && frame < 10; ++frame) {
      engine.UpdateSave(false);
      // The progress is recorded after every call, so a test can check the bar at each step and at
      // the step where a failure stopped it.
      progress.push_back(engine.progress);
    }
    return progress;
  }

  const ImGuiToast* lastToast() const {
    return ImGui::notifications.empty() ? nullptr : &ImGui::notifications.back();
  }

  void expectIdle() const {
    // Whether the save wrote or failed, the step must return to -1 and the caption and output
    // pixels must be reset.
    EXPECT_EQ(engine.saveStep, -1);
    EXPECT_FALSE(engine.savePending);
    EXPECT_FALSE(engine.progressShown);
    EXPECT_EQ(engine.progressCaption, "");
    EXPECT_EQ(engine.imageHandler.outputPixels, nullptr);
  }

  // The photo with every sample inverted, as the fake network and a blend
  // at full strength make it.
  Rgb8 invertedPhoto() const {
    Rgb8 inverted = photo;
    // For example, 0 maps to 255 and 200 to 55. The engine works in floats and truncates, so the
    // comparison allows a difference of 1.
    for (uint8_t& v : inverted.pixels) v = uint8_t(255 - v);
    return inverted;
  }

  // fakes is declared before engine, so it is built before the engine and destroyed after it.
  NamedFakeBackEnds fakes;
  RecordingWindowHost host;
  RazizIveduve engine{true};
  RefusingModelLogic* skin = nullptr;
  std::unique_ptr<TemporaryFolder> folder;
  Rgb8 photo;
  std::string photoPath;
};

//-----------------------------------------------------------------------------
// The steps
//-----------------------------------------------------------------------------

TEST_F(EngineSaveTest, StepsMoveTheBarInQuartersAndWriteTheFile) {
  ASSERT_TRUE(engine.LoadMainTextureFromFile(photoPath));
  engine.progressCaption = "Photo";
  const std::string destination = folder->path("result.png");
  // StartSave only arms the state machine by storing step 0, the path and the callback; no step
  // runs until UpdateSave.
  engine.StartSave(destination, recordProgress);
  EXPECT_TRUE(engine.savePending);
  EXPECT_TRUE(engine.progressShown);
  EXPECT_EQ(engine.saveStep, 0);
  EXPECT_EQ(engine.savePath, destination);
  EXPECT_EQ(engine.outputCallback, &recordProgress);

  // Step 0 prints the photo's path and size, prefixes the caption with "Saving.. ", runs the
  // network for the output and moves the bar to a quarter.
  testing::internal::CaptureStdout();
  engine.UpdateSave(false);
  EXPECT_EQ(testing::internal::GetCapturedStdout(), "File: " + photoPath + "\nSize: 48x32\n");
  EXPECT_EQ(engine.progressCaption, "Saving.. Photo");
  EXPECT_FALSE(reportedProgress.empty());  // the network ran for the output and reported through the callback
  EXPECT_EQ(engine.progress, 0.25f);
  EXPECT_NE(engine.imageHandler.outputPixels, nullptr);

  // Steps 1 to 3 move the bar; step 4 writes and leaves the bar full.
  EXPECT_EQ(driveSave(), (std::vector<float>{0.5f, 0.75f, 1.0f, 1.0f}));
  expectIdle();
  EXPECT_TRUE(engine.saveWritten);
  EXPECT_EQ(engine.saveMessage, "Image saved: " + destination);
  ASSERT_NE(lastToast(), nullptr);
  EXPECT_EQ(lastToast()->content, "Image saved: " + destination);
  EXPECT_EQ(lastToast()->title, "");
  EXPECT_LE(maxDifference(readStoredRgb8(destination), invertedPhoto()), 1);  // float inversion, truncated
  EXPECT_EQ(readStoredRgb8(photoPath).pixels, photo.pixels);                  // the photo is untouched
}

TEST_F(EngineSaveTest, WithoutACallbackTheConsoleBarIsDrawn) {
  ASSERT_TRUE(engine.LoadMainTextureFromFile(photoPath));
  // With no callback given, StartSave falls back to ConsoleCallback, whose bar line at the first
  // step ends in "] 0 %" and a carriage return.
  engine.StartSave(folder->path("result.jpg"));
  EXPECT_EQ(engine.outputCallback, &ConsoleCallback);
  testing::internal::CaptureStdout();
  engine.UpdateSave(false);
  const std::string printed = testing::internal::GetCapturedStdout();
  EXPECT_NE(printed.find("] 0 %\r"), std::string::npos) << printed;
  driveSave();
  EXPECT_TRUE(engine.saveWritten) << engine.saveMessage;
}

//-----------------------------------------------------------------------------
// Failures
//-----------------------------------------------------------------------------

TEST_F(EngineSaveTest, FailuresEndTheSaveAndSayWhy) {
  const std::vector<unsigned char> old = {'o', 'l', 'd'};
  struct Case {
    const char* label;
    bool loadPhoto;
    bool networkFails;
    std::string destination;  // relative to the folder; "photo.png" is the photo itself
    int32_t duration;
    std::string text;         // the whole text, or its start when it ends in "..."
    float progress;
  };
  // Failures in step 0 leave the bar at -0.25. Failures at the final write come after the bar is
  // full, at 1.0.
  const Case cases[] = {
      {"no photo", false, false, "out.png", 30000,
       "Can't save the image - image data missing. Please check that you have enough RAM available", -0.25f},
      {"network fails", true, true, "out.png", 30000, "Can't save the image - Failed to prepare image for saving.",
       -0.25f},
      {"missing folder", true, false, "missing/out.png", 30000, "Image not saved - ...", 1.0f},
      {"over the photo", true, false, "photo.png", 30000, "Image not saved - it would overwrite the original photo...",
       1.0f},
      {"unwritable format", true, false, "old.gif", 30000, "Image not saved - ...", 1.0f},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.label);
    engine.ClearImageData();
    ImGui::notifications.clear();
    // returnNull makes the fake network give no result, and the engine must report this as a
    // failure to prepare the image.
    skin->returnNull = c.networkFails;
    if (c.loadPhoto) {
      ASSERT_TRUE(engine.LoadMainTextureFromFile(photoPath));
    }
    // old.gif is rewritten every round, so each case starts with the same three bytes in place.
    ASSERT_TRUE(writeBytes(folder->path("old.gif"), old));
    const std::vector<unsigned char> photoBytes = readBytes(photoPath);

    engine.StartSave(folder->path(c.destination), recordProgress);
    testing::internal::CaptureStdout();
    const std::vector<float> progress = driveSave();
    testing::internal::GetCapturedStdout();

    expectIdle();
    EXPECT_EQ(progress.back(), c.progress);
    EXPECT_FALSE(engine.saveWritten);
    ASSERT_NE(lastToast(), nullptr);
    EXPECT_EQ(lastToast()->dismissTime, c.duration);
    EXPECT_EQ(lastToast()->title, "Saving failed!");
    // Text ending in "..." is compared as a prefix. For "Image not saved - ..." the toast must
    // start with "Image not saved - " and may continue with anything. The size check keeps the
    // compare inside short strings.
    const bool prefix = c.text.size() > 3 && c.text.compare(c.text.size() - 3, 3, "...") == 0;
    const std::string expected = prefix ? c.text.substr(0, c.text.size() - 3) : c.text;
    EXPECT_EQ(prefix ? lastToast()->content.substr(0, expected.size()) : lastToast()->content, expected);
    EXPECT_EQ(engine.saveMessage, lastToast()->content);
    // No failure may change an existing file, including the photo itself, or create the missing
    // folder.
    EXPECT_EQ(readBytes(folder->path("old.gif")), old);
    EXPECT_EQ(readBytes(photoPath), photoBytes);
    EXPECT_FALSE(fs::exists(folder->path("missing")));
  }
}

TEST_F(EngineSaveTest, UpdateSaveWhileIdleDoesNothing) {
  // A hand-set progress value must survive: with no save pending, UpdateSave changes nothing and
  // posts nothing.
  engine.progress = 0.4f;
  engine.UpdateSave(false);
  EXPECT_EQ(engine.progress, 0.4f);
  expectIdle();
  EXPECT_TRUE(ImGui::notifications.empty());
}

//-----------------------------------------------------------------------------
// " Save ": beside the photo, never over anything
//-----------------------------------------------------------------------------

TEST_F(EngineSaveTest, SavingBesideThePhotoNeverReplacesAFile) {
  ASSERT_TRUE(engine.LoadMainTextureFromFile(photoPath));
  std::vector<std::string> written;
  for (int save = 0; save < 3; ++save) {
    // The name is derived again for each save, so it sees the files written by earlier saves and
    // counts on to _2 and _3.
    engine.StartSave(derivedOutputName(engine.imagePath), recordProgress);
    testing::internal::CaptureStdout();
    driveSave();
    testing::internal::GetCapturedStdout();
    ASSERT_TRUE(engine.saveWritten) << engine.saveMessage;
    written.push_back(engine.savePath);
  }
  EXPECT_EQ(written, (std::vector<std::string>{folder->path("photo_evenia.png"), folder->path("photo_evenia_2.png"),
                                               folder->path("photo_evenia_3.png")}));
  EXPECT_EQ(folder->fileNames(),
            (std::vector<std::string>{"photo.png", "photo_evenia.png", "photo_evenia_2.png", "photo_evenia_3.png"}));
}

// The cases show the rules. An extension that can be written is kept in its own case; otherwise
// .tif is used. A taken name, even a dangling symlink, moves on to the next free number starting
// at 2. A non-empty folder argument replaces the photo's own folder.
TEST(DerivedOutputNameTest, KeepsTheExtensionItCanWriteAndCountsPastTakenNames) {
  TemporaryFolder folder;
  ASSERT_TRUE(writeBytes(folder.path("taken_evenia.jpg"), {1}));
  ASSERT_TRUE(writeBytes(folder.path("taken_evenia_2.jpg"), {1}));
  fs::create_symlink(folder.path("nowhere"), folder.path("dangling_evenia.png"));
  fs::create_directory(folder.path("out"));
  struct Case {
    std::string photo;
    std::string folder;
    std::string expected;
  };
  const Case cases[] = {
      {folder.path("portrait.jpg"), "", folder.path("portrait_evenia.jpg")},
      {folder.path("Portrait.JPEG"), "", folder.path("Portrait_evenia.JPEG")},
      {folder.path("scan.tiff"), "", folder.path("scan_evenia.tiff")},
      {folder.path("shot.webp"), "", folder.path("shot_evenia.webp")},
      {folder.path("taken.jpg"), "", folder.path("taken_evenia_3.jpg")},
      {folder.path("dangling.png"), "", folder.path("dangling_evenia_2.png")},
      {folder.path("anim.gif"), "", folder.path("anim_evenia.tif")},    // GIF holds no 24-bit pixels
      {folder.path("camera.cr2"), "", folder.path("camera_evenia.tif")},  // read, never written
      {folder.path("noextension"), "", folder.path("noextension_evenia.tif")},
      {folder.path("portrait.jpg"), folder.path("out"), folder.path("out/portrait_evenia.jpg")},
      {"/elsewhere/taken.jpg", folder.folder().string(), folder.path("taken_evenia_3.jpg")},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.photo + " in '" + c.folder + "'");
    EXPECT_EQ(derivedOutputName(c.photo, c.folder), c.expected);
  }
}

//-----------------------------------------------------------------------------
// Photos chosen in the open dialog
//-----------------------------------------------------------------------------

TEST_F(EngineSaveTest, ChosenPhotosOpenOrJoinTheBatchList) {
  // These bytes do not make a loadable image, so opening the file must fail and post a
  // notification naming the path.
  ASSERT_TRUE(writeBytes(folder->path("broken.jpg"), {0xFF, 0xD8, 0xFF, 0xE0, 0, 16, 'J', 'F', 'I', 'F'}));
  ASSERT_TRUE(writeRgb8(folder->path("second.png"), photo));
  ASSERT_TRUE(writeRgb8(folder->path("listed.png"), photo));
  struct Case {
    const char* label;
    std::vector<std::string> paths;
    bool listBefore;  // the batch list holds one photo already
    bool opens;
    std::size_t listedAfter;
    std::string failureText;  // the notification, when one is expected
  };
  const Case cases[] = {
      {"cancelled", {}, false, false, 0, ""},
      {"one photo", {photoPath}, false, true, 0, ""},
      {"unreadable", {folder->path("broken.jpg")}, false, false, 0,
       "Failed to load image " + folder->path("broken.jpg")},
      {"missing", {folder->path("missing.png")}, false, false, 0, "Failed to load image " + folder->path("missing.png")},
      {"two photos", {photoPath, folder->path("second.png")}, false, false, 2, ""},
      {"one while the list has one", {photoPath}, true, false, 2, ""},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.label);
    engine.ClearBatching();
    engine.ClearImageData();
    ImGui::notifications.clear();
    if (c.listBefore) engine.AddImageToListFiles(folder->path("listed.png"));
    // One path with an empty list opens the photo. Two paths, or one path while the list already
    // holds a photo, join the batch list and open nothing. No paths change nothing.
    engine.LoadMainImage(c.paths);
    // Called before the checks so that processing of an opened photo has finished and
    // netOutputValid is settled.
    engine.StopNetProcessing();
    EXPECT_EQ(engine.hasPhoto(), c.opens);
    EXPECT_EQ(engine.imagePath, c.opens ? c.paths[0] : "");
    if (c.opens) {
      EXPECT_TRUE(engine.netOutputValid);  // processing started and finished
    }
    {
      std::lock_guard<std::mutex> lock(engine.batchMutex);
      EXPECT_EQ(engine.batchImages.size(), c.listedAfter);
    }
    if (c.failureText.empty()) {
      EXPECT_TRUE(ImGui::notifications.empty());
    } else {
      ASSERT_NE(lastToast(), nullptr);
      EXPECT_EQ(lastToast()->content, c.failureText);
      EXPECT_EQ(lastToast()->title, "Pelarin Evenia Error");
      EXPECT_EQ(lastToast()->dismissTime, 36000000);
    }
  }
  engine.ClearBatching();
}

}  // namespace

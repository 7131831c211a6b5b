// Start-up and shutdown of the application: the command-line rules and
// messages, the "resolution" setting read when the editor is shown and
// written when it closes, the exit code of a closed editor, and the program
// itself on command lines that end without a window.
#include <gtest/gtest.h>

#include <sys/wait.h>

#include <array>
#include <cstdio>
#include <cstdlib>
#include <fstream>
#include <map>
#include <sstream>
#include <string>
#include <vector>

#include "app/command_line.h"
#include "app/menu_bar.h"
#include "engine/photo_creator.h"
#include "engine/photo_engine.h"
#include "services/settings.h"
#include "tests/support/engine_fixture.h"
#include "tests/support/private_sandbox.h"
#include "tests/support/command_run.h"

namespace {

// Loads the paths listed as photos, recording every attempt.
struct FakePhotoLoader {
  std::vector<std::string> photos;
  std::vector<std::string> attempts;
  bool operator()(const std::string& path) {
    attempts.push_back(path);
    return std::find(photos.begin(), photos.end(), path) != photos.end();
  }
};

}  // namespace

TEST(CommandLine, RulesAndMessages) {
  const std::string notFoundHeader = "Image file not found!\nArguments:\n";
  const struct {
    const char* what;
    std::vector<std::string> arguments;
    std::vector<std::string> photos;
    CommandLineResult result;
    std::string output;
    std::vector<std::string> attempts;
  } cases[] = {
      {"one readable photo", {"a.jpg"}, {"a.jpg"}, CommandLineResult::ShowEditor, "", {"a.jpg"}},
      // The "-i" photo is found again by the second scan and loaded anew.
      {"-i with a photo", {"-i", "a.jpg"}, {"a.jpg"}, CommandLineResult::ShowEditor, "", {"a.jpg", "-i", "a.jpg"}},
      {"-input with a photo", {"-input", "a.jpg"}, {"a.jpg"}, CommandLineResult::ShowEditor, "",
       {"a.jpg", "-input", "a.jpg"}},
      {"-i with a missing file", {"-i", "missing.jpg"}, {}, CommandLineResult::ErrorInputPath,
       "Error input path!\n", {"missing.jpg"}},
      {"a second -i loads in place of the first", {"-i", "a.jpg", "-i", "b.jpg"}, {"a.jpg", "b.jpg"},
       CommandLineResult::ShowEditor, "", {"a.jpg", "b.jpg", "-i", "a.jpg"}},
      {"a failing second -i", {"-i", "a.jpg", "-input", "x.jpg"}, {"a.jpg"}, CommandLineResult::ErrorInputPath,
       "Error input path!\n", {"a.jpg", "x.jpg"}},
      {"an unknown option", {"-x"}, {}, CommandLineResult::ImageNotFound, notFoundHeader + "1 - -x\n", {"-x"}},
      {"-i alone is ignored as an option and fails as a photo", {"-i"}, {}, CommandLineResult::ImageNotFound,
       notFoundHeader + "1 - -i\n", {"-i"}},
      {"the first loadable argument wins", {"-v", "bad.txt", "b.jpg", "a.jpg"}, {"a.jpg", "b.jpg"},
       CommandLineResult::ShowEditor, "", {"-v", "bad.txt", "b.jpg"}},
      {"nothing loads", {"one", "-y", "three"}, {}, CommandLineResult::ImageNotFound,
       notFoundHeader + "1 - one\n2 - -y\n3 - three\n", {"one", "-y", "three"}},
  };
  for (const auto& c : cases) {
    FakePhotoLoader loader{c.photos, {}};
    std::ostringstream out;
    EXPECT_EQ(openCommandLinePhoto(c.arguments, std::ref(loader), out), c.result) << c.what;
    EXPECT_EQ(out.str(), c.output) << c.what;
    EXPECT_EQ(loader.attempts, c.attempts) << c.what;
  }
}

TEST(EditorShell, CloseStoresTheScaleChoiceAndShowReadsItBack) {
  useEngineSandbox();
  RazizIveduve engine(true);
  const std::string& group = engine.settingsGroup;

  // Show without a window returns at once after reading the setting.
  const struct {
    const char* stored;
    int32_t read;
  } reads[] = {{"2", 2}, {"-1", -1}, {"", -1}, {"0", 0}, {" 3", 3}, {"abc", 0}};
  for (const auto& r : reads) {
    setToReg(group, "resolution", r.stored);
    engine.Show(false, false);
    EXPECT_EQ(*engine.scaleChoice, r.read) << "stored \"" << r.stored << "\"";
  }

  int32_t choice = -1;
  engine.SetResolution(choice);
  engine.Close();
  EXPECT_EQ(getFromReg(group, "resolution", "unset"), "-1");
  EXPECT_EQ(engine.exitCode, 2);

  // A second Close stores the current value again and keeps the exit code;
  // a failure recorded before Close is kept too.
  choice = 3;
  engine.exitCode = 1;
  engine.Close();
  EXPECT_EQ(getFromReg(group, "resolution", "unset"), "3");
  EXPECT_EQ(engine.exitCode, 1);
}

TEST(EditorShell, AnEngineOutsideTheApplicationStoresNoScaleChoice) {
  useEngineSandbox();
  PhotoEngine engine(false);
  engine.settingsGroup = kSettingsGroupProduct;
  engine.Close();
  EXPECT_EQ(getFromReg(engine.settingsGroup, "resolution", "unset"), "unset");
  EXPECT_EQ(engine.exitCode, 2);
}

TEST(MenuBar, DeviceChoicesAreStoredForTheNextStart) {
  useEngineSandbox();
  RazizIveduve engine(true);
  const std::string& group = engine.settingsGroup;
  const struct {
    MenuAction action;
    std::string flags;
  } choices[] = {{MenuAction::SwitchToGPU1, "1"}, {MenuAction::SwitchToGPU2, "2"}, {MenuAction::SwitchToGPU0, "0"}};
  for (const auto& c : choices) {
    runMenuAction(engine, c.action);
    EXPECT_EQ(getFromReg(group, "ailayersFlags", "unset"), c.flags);
  }
  setToReg(group, "DISABLE_GPU", "0");
  runMenuAction(engine, MenuAction::DisableGPU);
  EXPECT_EQ(getFromReg(group, "DISABLE_GPU", "unset"), "1");
  runMenuAction(engine, MenuAction::DisableGPU);
  EXPECT_EQ(getFromReg(group, "DISABLE_GPU", "unset"), "0");
  runMenuAction(engine, MenuAction::CheckVersion);  // no effect in this product
  runMenuAction(engine, MenuAction::Quit);          // the window's business
  EXPECT_EQ(engine.exitCode, 0);
}

//-----------------------------------------------------------------------------
// The program itself: command lines that end start-up without a window. Run
// with no display and a closed standard input, as from a script.
//-----------------------------------------------------------------------------

namespace {

CommandRun runEditorProgram(const std::string& arguments) {
  return runCommand("env -u DISPLAY -u WAYLAND_DISPLAY " + std::string(PELARIN_EDITOR_PROGRAM) + " " + arguments +
                    " </dev/null 2>/dev/null");
}

}  // namespace

TEST(EditorProgram, CommandLinesThatEndWithoutAWindow) {
  usePrivateSandbox("editor-program");
  setToReg(kSettingsGroupProduct, "resolution", "2");
  const std::filesystem::path missing = std::filesystem::path(std::getenv("TMPDIR") ? std::getenv("TMPDIR") : "/tmp") /
                                        "no such folder" / "missing.jpg";
  const struct {
    std::string arguments;
    std::string output;
  } cases[] = {
      {"-x", "Image file not found!\nArguments:\n1 - -x\n"},
      {"-i '" + missing.string() + "'", "Error input path!\n"},
  };
  for (const auto& c : cases) {
    const CommandRun run = runEditorProgram(c.arguments);
    EXPECT_EQ(run.output, c.output) << c.arguments;
    // A window would have needed the display this run does not have; the
    // failure is also the exit status.
    EXPECT_EQ(run.status, 1) << c.arguments;
  }
  EXPECT_EQ(getFromReg(kSettingsGroupProduct, "resolution", "unset"), "2") << "a failed start-up keeps the choice";
}

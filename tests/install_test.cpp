// `cmake --install` into a fresh prefix, and the installed programs run from
// there: the editor, evenia-cli and nn-run in bin/, the networks, font and
// icons in share/pelarin/resources, a desktop entry with the photo MIME
// types and its icon in the places desktops look. The installed programs
// find their resources from their own path, not from the build tree: with
// the installed resource folder taken away they no longer find the networks.
#include <gtest/gtest.h>

#include <sys/stat.h>
#include <sys/wait.h>

#include <algorithm>
#include <cstdio>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <map>
#include <sstream>
#include <string>
#include <vector>

#include "NNInference/TempLog.h"
#include "services/platform_paths.h"
#include "services/settings.h"
#include "tests/support/photo_fixtures.h"
#include "tests/support/private_sandbox.h"
#include "tests/support/command_run.h"

namespace fs = std::filesystem;
using namespace photo_fixtures;

namespace {

constexpr const char* kPortrait = "/usr/share/matplotlib/mpl-data/sample_data/grace_hopper.jpg";

// The test programs live in <build>/tests.
fs::path buildFolder() { return fs::read_symlink("/proc/self/exe").parent_path().parent_path(); }

// Runs `command` through the shell from a folder of its own, with the
// resource override removed so that only the program's own path counts.
CommandRun runProgram(const std::string& command, const fs::path& workingFolder) {
  return runCommand("cd " + photo_fixtures::quoted(workingFolder.string()) + " && env -u PELARIN_RESOURCES -u DISPLAY " +
                    "-u WAYLAND_DISPLAY " + command + " 2>&1 </dev/null");
}

bool isExecutable(const fs::path& path) {
  struct stat info {};
  return ::stat(path.c_str(), &info) == 0 && S_ISREG(info.st_mode) && (info.st_mode & S_IXUSR) != 0;
}

// Key = value lines of the [Desktop Entry] group.
std::map<std::string, std::string> desktopEntry(const fs::path& path) {
  std::map<std::string, std::string> keys;
  std::ifstream file(path);
  std::string line;
  bool inEntry = false;
  while (std::getline(file, line)) {
    if (!line.empty() && line[0] == '[') {
      inEntry = line == "[Desktop Entry]";
      continue;
    }
    const size_t equals = line.find('=');
    if (inEntry && equals != std::string::npos) keys[line.substr(0, equals)] = line.substr(equals + 1);
  }
  return keys;
}

std::vector<std::string> split(const std::string& text, char separator) {
  std::vector<std::string> parts;
  std::stringstream stream(text);
  std::string part;
  while (std::getline(stream, part, separator))
    if (!part.empty()) parts.push_back(part);
  return parts;
}

class InstallTest : public ::testing::Test {
 protected:
  void SetUp() override {
    if (!fs::exists(buildFolder() / "CMakeCache.txt")) GTEST_SKIP() << "not run from a build tree";
    usePrivateSandbox("install");
    prefix = folder.folder() / "prefix";
    work = folder.folder() / "work";
    fs::create_directories(work);
    const CommandRun install = runProgram("cmake --install " + photo_fixtures::quoted(buildFolder().string()) + " --prefix " +
                                photo_fixtures::quoted(prefix.string()),
                            work);
    ASSERT_EQ(install.status, 0) << install.output;
  }

  TemporaryFolder folder;
  fs::path prefix, work;
};

}  // namespace

TEST_F(InstallTest, ProgramsResourcesAndDesktopEntryGoToTheStandardPlaces) {
  for (const char* program : {"pelarin-evenia", "evenia-cli", "nn-run"})
    EXPECT_TRUE(isExecutable(prefix / "bin" / program)) << program;

  const fs::path resources = prefix / "share/pelarin/resources";
  for (const char* file : {"SkinRedness.cnn", "regression_facesize.cnn", "header.png", "brush.png", "eraser.png",
                           "zoom.png", "HandOpen144.png", "HandClosed144.png"})
    EXPECT_TRUE(fs::is_regular_file(resources / file)) << file;
  // The font comes from fonts-quicksand; without it the build warns and the
  // editor uses Dear ImGui's own.
  if (fs::exists("/usr/share/fonts/truetype/quicksand/Quicksand-Regular.ttf")) {
    EXPECT_TRUE(fs::is_regular_file(resources / "Quicksand-Regular.ttf"));
  }

  const fs::path entryPath = prefix / "share/applications/pelarin-evenia.desktop";
  ASSERT_TRUE(fs::is_regular_file(entryPath));
  const std::map<std::string, std::string> entry = desktopEntry(entryPath);
  EXPECT_EQ(entry.count("Type") ? entry.at("Type") : "", "Application");
  EXPECT_EQ(entry.count("Name") ? entry.at("Name") : "", "Pelarin Evenia");
  // The program the entry starts is the one installed, and it takes files.
  const std::vector<std::string> exec = split(entry.count("Exec") ? entry.at("Exec") : "", ' ');
  ASSERT_EQ(exec.size(), 2u);
  EXPECT_TRUE(isExecutable(prefix / "bin" / exec[0])) << exec[0];
  EXPECT_TRUE(exec[1] == "%F" || exec[1] == "%f") << exec[1];
  const std::vector<std::string> types = split(entry.count("MimeType") ? entry.at("MimeType") : "", ';');
  for (const char* type : {"image/jpeg", "image/png", "image/tiff"})
    EXPECT_NE(std::find(types.begin(), types.end(), type), types.end()) << type;
  const std::string icon = entry.count("Icon") ? entry.at("Icon") : "";
  EXPECT_TRUE(fs::is_regular_file(prefix / "share/icons/hicolor/scalable/apps" / (icon + ".svg"))) << icon;

  if (toolAvailable("desktop-file-validate")) {
    const CommandRun validation = runProgram("desktop-file-validate " + photo_fixtures::quoted(entryPath.string()), work);
    EXPECT_EQ(validation.status, 0) << validation.output;
    EXPECT_EQ(validation.output, "");
  }
}

TEST_F(InstallTest, InstalledProgramsFindTheirResourcesFromTheirOwnPath) {
  if (!fs::exists(kPortrait)) GTEST_SKIP() << kPortrait << " is not installed (python-matplotlib-data)";
  const fs::path bin = prefix / "bin";

  // evenia-cli retouches the photo with the installed networks.
  const std::string output = (work / "portrait.jpg").string();
  const CommandRun cli = runProgram(photo_fixtures::quoted((bin / "evenia-cli").string()) + " -o " + photo_fixtures::quoted(output) + " " + kPortrait, work);
  EXPECT_EQ(cli.status, 0) << cli.output;
  EXPECT_TRUE(fs::is_regular_file(output));

  // The editor: without a display its window cannot open, but start-up has
  // loaded the networks by then and estimated the portrait's scale with one
  // (the diagnostic log shows the run).
  setToReg(kSettingsGroupBackend, "logging", "1");
  const CommandRun editor = runProgram(photo_fixtures::quoted((bin / "pelarin-evenia").string()) + " " + kPortrait, work);
  std::ifstream logFile(tempFolderPath() / kTempLogFileName);
  const std::string log((std::istreambuf_iterator<char>(logFile)), std::istreambuf_iterator<char>());
  EXPECT_NE(log.find("RunModel 256"), std::string::npos) << editor.output << "\nlog:\n" << log;
  EXPECT_EQ(editor.output.find("Failed"), std::string::npos) << editor.output;
  setToReg(kSettingsGroupBackend, "logging", "0");

  // nn-run runs an installed network file on a grey 256 x 256 image.
  const std::vector<float> grey(256 * 256 * 3, 0.5f);
  std::ofstream(work / "grey.raw", std::ios::binary)
      .write(reinterpret_cast<const char*>(grey.data()), std::streamsize(grey.size() * sizeof(float)));
  const CommandRun network = runProgram(photo_fixtures::quoted((bin / "nn-run").string()) + " " +
                              photo_fixtures::quoted((prefix / "share/pelarin/resources/regression_facesize.cnn").string()) +
                              " grey.raw 256 256 3 estimate.raw",
                          work);
  EXPECT_EQ(network.status, 0) << network.output;

  // Without the installed resource folder nothing else is found: the build
  // tree's copy is not what the installed programs use.
  fs::rename(prefix / "share/pelarin/resources", prefix / "share/pelarin/moved");
  const CommandRun missing = runProgram(photo_fixtures::quoted((bin / "evenia-cli").string()) + " -o " + photo_fixtures::quoted(output + ".2.jpg") + " " +
                              kPortrait,
                          work);
  EXPECT_EQ(missing.status, 1) << missing.output;
  EXPECT_NE(missing.output.find("the networks could not be loaded"), std::string::npos) << missing.output;
}

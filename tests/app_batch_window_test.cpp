// The batch list in a real window on a virtual X server, driven by xdotool:
// "  Select Image  " with two photos chosen in the open dialog fills the
// strip; " Start Processing " (its folder dialog cancelled: results beside
// the photos) runs the batch to the end, with the progress window open and
// the strip scrolled along with the run.
//
// The window runs in this process, so the engine's state is read between
// frames; the networks are fakes (the skin network inverts the photo after
// a delay, so the run can be watched). The GTK dialogs start in the current
// folder (a GSettings key file of the test's own), where the test's two
// photos are the only files, and are answered with the keyboard: typing
// paths into GTK's location bar loses keys to its inline completion on a
// virtual server, so the two photos are chosen with Ctrl+A instead.
#include <gtest/gtest.h>
#include <imgui.h>
#include <imgui_internal.h>

#include <fcntl.h>
#include <signal.h>
#include <sys/prctl.h>
#include <sys/wait.h>
#include <unistd.h>

#include <atomic>
#include <chrono>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <functional>
#include <memory>
#include <string>
#include <thread>
#include <vector>

#include "app/editor_window.h"
#include "app/glfw_window_host.h"
#include "engine/photo_creator.h"
#include "tests/support/engine_fixture.h"
#include "tests/support/photo_fixtures.h"

namespace fs = std::filesystem;
using namespace photo_fixtures;
using namespace std::chrono_literals;

namespace {

constexpr int kWindowWidth = 1280, kWindowHeight = 860;  // the editor window's first size

// A child process, killed (SIGKILL) and reaped when this goes, and killed
// with this process too if it ends any other way (a test time-out).
class Child {
 public:
  explicit Child(const std::vector<std::string>& command, int outputFd = -1) {
    std::vector<char*> argv;
    for (const std::string& word : command) argv.push_back(const_cast<char*>(word.c_str()));
    argv.push_back(nullptr);
    const pid_t parent = getpid();
    pid = fork();
    if (pid != 0) return;
    prctl(PR_SET_PDEATHSIG, SIGKILL);
    if (getppid() != parent) _exit(1);
    const int devNull = open("/dev/null", O_RDONLY);
    dup2(devNull, 0);
    if (outputFd >= 0) dup2(outputFd, 1);
    execv(argv[0], argv.data());
    _exit(127);
  }
  ~Child() {
    if (pid <= 0) return;
    kill(pid, SIGKILL);
    waitpid(pid, nullptr, 0);
  }
  Child(const Child&) = delete;
  Child& operator=(const Child&) = delete;

 private:
  pid_t pid = -1;
};

// Xvfb on a display number of its own choosing; DISPLAY names it.
class VirtualScreen {
 public:
  VirtualScreen() {
    int fds[2];
    if (pipe(fds) != 0) return;
    server = std::make_unique<Child>(std::vector<std::string>{"/usr/bin/Xvfb", "-displayfd", "1", "-screen", "0",
                                                              "1600x1000x24", "-nolisten", "tcp"},
                                     fds[1]);
    close(fds[1]);
    std::string number;
    char c = 0;
    while (read(fds[0], &c, 1) == 1 && c != '\n') number += c;
    close(fds[0]);
    if (number.empty()) return;
    name = ":" + number;
    setenv("DISPLAY", name.c_str(), 1);
  }
  std::string name;  // empty when Xvfb did not start

 private:
  std::unique_ptr<Child> server;
};

// Answers the next GTK dialog titled `title` with `keys` (xdotool key
// names), the pointer over it and the keyboard given to it; a dialog still
// open afterwards is cancelled, so that no frame waits for ever.
std::unique_ptr<Child> answerDialog(const std::string& title, const std::string& keys) {
  const std::string script =
      "for i in $(seq 1 150); do d=$(xdotool search --onlyvisible --name '^" + title +
      "$' 2>/dev/null | head -1); [ -n \"$d\" ] && break; sleep 0.2; done\n"
      "[ -n \"$d\" ] || exit 1\n"
      "sleep 1; xdotool mousemove --window \"$d\" 400 200 windowfocus \"$d\"; sleep 0.5\n"
      "for key in " + keys + "; do xdotool key \"$key\"; sleep 0.5; done\n"
      "sleep 3; xdotool search --onlyvisible --name '^" + title + "$' >/dev/null 2>&1 && xdotool key Escape\n"
      "exit 0\n";
  return std::make_unique<Child>(std::vector<std::string>{"/bin/bash", "-c", script});
}

void clickAt(int x, int y) {
  const std::string command = "xdotool mousemove --window $(xdotool search --name '^Pelarin Evenia' | head -1) " +
                              std::to_string(x) + " " + std::to_string(y) + " click 1";
  ASSERT_EQ(std::system(command.c_str()), 0) << command;
}

// The batch strip: the child window of the editor's window.
ImGuiWindow* stripWindow() {
  for (ImGuiWindow* window : GImGui->Windows)
    if (std::string(window->Name).rfind("##/##_", 0) == 0) return window;
  return nullptr;
}

bool progressWindowShown() {
  ImGuiWindow* window = ImGui::FindWindowByName("Progress###progress");
  return window != nullptr && window->Active;
}

class BatchWindowTest : public ::testing::Test {
 protected:
  void SetUp() override {
    if (access("/usr/bin/Xvfb", X_OK) != 0 || !toolAvailable("xdotool")) GTEST_SKIP() << "Xvfb and xdotool needed";
    useEngineSandbox();
    folder = std::make_unique<TemporaryFolder>();
    // GTK's file chooser opens in the current folder.
    const fs::path settings = folder->folder() / "config" / "glib-2.0" / "settings";
    fs::create_directories(settings);
    std::ofstream(settings / "keyfile") << "[org/gtk/settings/file-chooser]\nstartup-mode='cwd'\n";
    setenv("GSETTINGS_BACKEND", "keyfile", 1);
    setenv("XDG_CONFIG_HOME", (folder->folder() / "config").c_str(), 1);
    setenv("XDG_DATA_HOME", (folder->folder() / "data").c_str(), 1);
    photos = folder->folder() / "photos";
    fs::create_directory(photos);
    previousFolder = fs::current_path();
    fs::current_path(photos);
    screen = std::make_unique<VirtualScreen>();
    ASSERT_FALSE(screen->name.empty()) << "Xvfb did not start";
  }
  void TearDown() override {
    if (!previousFolder.empty()) fs::current_path(previousFolder);
  }

  fs::path photos, previousFolder;
  std::unique_ptr<TemporaryFolder> folder;
  std::unique_ptr<VirtualScreen> screen;
};

}  // namespace

TEST_F(BatchWindowTest, SelectImageFillsTheStripAndStartProcessingRunsTheBatch) {
  // Wide first, narrow second: the strip must scroll to show the second.
  ASSERT_TRUE(writeRgb8((photos / "first.png").string(), blockPattern(1600, 250, 10)));
  ASSERT_TRUE(writeRgb8((photos / "second.png").string(), blockPattern(200, 250, 10)));

  NamedFakeBackEnds fakes;
  GlfwWindowHost host;
  RazizIveduve engine(true);
  engine.setWindowHost(host);
  startEngine(engine);
  RefusingModelLogic* skin = NamedFakeBackEnds::get("SkinRedness");
  ASSERT_NE(skin, nullptr);
  skin->network = [](const float* input, int32_t width, int32_t height, int32_t channels, std::vector<float>& output,
                     int32_t& outChannels) {
    std::this_thread::sleep_for(1500ms);
    FakeModelLogic::inverse(input, width, height, channels, output, outChannels);
  };

  EditorWindow window(engine, host);
  ASSERT_TRUE(window.open());
  const auto framesUntil = [&](const std::function<bool()>& done, std::chrono::seconds limit) {
    const auto end = std::chrono::steady_clock::now() + limit;
    while (std::chrono::steady_clock::now() < end) {
      if (!window.frame()) return false;
      if (done()) return true;
      std::this_thread::sleep_for(16ms);
    }
    return false;
  };
  ASSERT_FALSE(framesUntil([] { return false; }, 1s)) << "the window closed";

  // "  Select Image  " in the middle of the start screen; all files of the
  // dialog's folder chosen.
  {
    const auto answer = answerDialog("Open Files", "ctrl+a Return");
    clickAt((kWindowWidth - 135) / 2 + 60, kWindowHeight / 2 + 10);
    ASSERT_TRUE(framesUntil(
        [&] {
          const std::vector<BatchImage> list = engine.batchSnapshot();
          return list.size() == 2 && list[0].thumbnail != nullptr && list[1].thumbnail != nullptr;
        },
        60s))
        << "the strip was not filled";
  }
  EXPECT_EQ(engine.batchState, 2);
  EXPECT_FALSE(engine.hasPhoto()) << "two photos go to the list, not to the editor";
  const std::vector<BatchImage> list = engine.batchSnapshot();
  EXPECT_EQ(fs::path(list[0].path).filename(), "first.png");
  EXPECT_EQ(fs::path(list[1].path).filename(), "second.png");
  ASSERT_NE(stripWindow(), nullptr);
  EXPECT_EQ(stripWindow()->Scroll.x, 0.0f);

  // " Start Processing " after the start screen's text; the folder dialog
  // cancelled: the results go beside the photos.
  {
    const auto answer = answerDialog("Select Folder", "Escape");
    const float textWidth = ImGui::CalcTextSize("Choose a photo to adjust the settings or ").x;
    clickAt(int(kWindowWidth / 2 - 260 + textWidth + 40), kWindowHeight / 2 - 150 + 10);
    ASSERT_TRUE(framesUntil([&] { return engine.batchState != 2; }, 60s)) << "the run did not start";
  }
  bool progressSeen = false;
  float largestScroll = 0.0f;
  ASSERT_TRUE(framesUntil(
      [&] {
        if (engine.batchState == 3) {
          progressSeen |= progressWindowShown();
          if (stripWindow() != nullptr) largestScroll = std::max(largestScroll, stripWindow()->Scroll.x);
        }
        return engine.batchState == 6;
      },
      120s))
      << "the run did not finish";
  EXPECT_TRUE(progressSeen) << "the progress window was not shown during the run";
  EXPECT_GT(largestScroll, 300.0f) << "the strip did not follow the run to the second photo";
  for (const BatchImage& entry : engine.batchSnapshot()) EXPECT_EQ(entry.status, kBatchCompleted) << entry.path;
  EXPECT_TRUE(fs::exists(photos / "first_evenia.png"));
  EXPECT_TRUE(fs::exists(photos / "second_evenia.png"));
  EXPECT_FALSE(framesUntil([] { return false; }, 1s)) << "frames go on after the run";
  EXPECT_FALSE(progressWindowShown());
  engine.Close();
}

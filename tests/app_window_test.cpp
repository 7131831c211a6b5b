// The editor window on a virtual X server: the program opened on a real
// portrait shows it, a photo with an Adobe RGB profile is shown converted to
// sRGB (and one without a profile as it is), and a close request ends the
// program cleanly with the portrait-scale choice stored.
//
// Each case starts its own Xvfb (it picks a free display number) and the
// program, looks at the screen through Xlib and stops both on every way out.
#include <gtest/gtest.h>

#include <FreeImage.h>
#include <X11/Xlib.h>
#include <X11/Xutil.h>
#include <fcntl.h>
#include <lcms2.h>
#include <signal.h>
#include <spawn.h>
#include <sys/wait.h>
#include <unistd.h>

#include <chrono>
#include <cmath>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <functional>
#include <iterator>
#include <optional>
#include <string>
#include <thread>
#include <vector>

#include <GLFW/glfw3.h>
#include <imgui.h>

#include "app/editor_window.h"
#include "app/glfw_window_host.h"
#include "app/renderer.h"
#include "engine/photo_engine.h"
#include "services/settings.h"
#include "tests/support/private_sandbox.h"

extern char** environ;

namespace {

using Clock = std::chrono::steady_clock;
using namespace std::chrono_literals;

constexpr const char* kPortrait = "/usr/share/matplotlib/mpl-data/sample_data/grace_hopper.jpg";
constexpr const char* kAdobeProfile = "/usr/share/color/icc/colord/AdobeRGB1998.icc";

bool waitUntil(std::chrono::seconds limit, const std::function<bool()>& done) {
  const auto end = Clock::now() + limit;
  while (Clock::now() < end) {
    if (done()) return true;
    std::this_thread::sleep_for(200ms);
  }
  return done();
}

// A child process, stopped (SIGKILL) if still running when this goes.
class ChildProcess {
 public:
  ChildProcess(const std::vector<std::string>& command, const std::vector<std::string>& extraEnvironment,
               int outputFd = -1) {
    std::vector<char*> argv;
    for (const std::string& word : command) argv.push_back(const_cast<char*>(word.c_str()));
    argv.push_back(nullptr);
    std::vector<std::string> environment(extraEnvironment);
    for (char** entry = environ; *entry != nullptr; ++entry) environment.emplace_back(*entry);
    std::vector<char*> envp;
    for (std::string& entry : environment) envp.push_back(entry.data());
    envp.push_back(nullptr);

    posix_spawn_file_actions_t actions;
    posix_spawn_file_actions_init(&actions);
    posix_spawn_file_actions_addopen(&actions, 0, "/dev/null", O_RDONLY, 0);
    if (outputFd >= 0) posix_spawn_file_actions_adddup2(&actions, outputFd, 1);
    if (posix_spawn(&pid, argv[0], &actions, nullptr, argv.data(), envp.data()) != 0) pid = -1;
    posix_spawn_file_actions_destroy(&actions);
  }
  ~ChildProcess() {
    if (pid > 0 && !exited) {
      kill(pid, SIGKILL);
      waitpid(pid, nullptr, 0);
    }
  }
  bool started() const { return pid > 0; }
  // The exit status once the child has ended within `limit`.
  std::optional<int> waitForExit(std::chrono::seconds limit) {
    waitUntil(limit, [this] { return poll(); });
    if (!exited) return std::nullopt;
    return WIFEXITED(status) ? std::optional<int>(WEXITSTATUS(status)) : std::optional<int>(-1);
  }
  bool running() { return !poll(); }

 private:
  bool poll() {
    if (!exited && pid > 0 && waitpid(pid, &status, WNOHANG) == pid) exited = true;
    return exited || pid <= 0;
  }
  pid_t pid = -1;
  bool exited = false;
  int status = 0;
};

// Xvfb on a display number it chooses itself, with one 1600 x 1000 screen.
class VirtualDisplay {
 public:
  VirtualDisplay() {
    int fds[2];
    if (pipe(fds) != 0) return;
    server = std::make_unique<ChildProcess>(
        std::vector<std::string>{"/usr/bin/Xvfb", "-displayfd", "1", "-screen", "0", "1600x1000x24", "-nolisten",
                                 "tcp", "-nolisten", "unix"},
        std::vector<std::string>{}, fds[1]);
    close(fds[1]);
    std::string number;
    char c = 0;
    while (read(fds[0], &c, 1) == 1 && c != '\n') number += c;
    close(fds[0]);
    if (!number.empty()) name = ":" + number;
    if (!name.empty()) display = XOpenDisplay(name.c_str());
  }
  ~VirtualDisplay() {
    if (display != nullptr) XCloseDisplay(display);
  }
  bool ready() const { return display != nullptr; }

  // The first top-level window whose title starts with `prefix`.
  Window findWindow(const std::string& prefix) {
    Window root = DefaultRootWindow(display), parent = 0, *children = nullptr;
    unsigned count = 0;
    Window found = 0;
    if (XQueryTree(display, root, &root, &parent, &children, &count) == 0) return 0;
    for (unsigned i = 0; i < count && found == 0; ++i) {
      char* title = nullptr;
      if (XFetchName(display, children[i], &title) != 0 && title != nullptr) {
        if (std::string(title).rfind(prefix, 0) == 0) found = children[i];
        XFree(title);
      }
    }
    if (children != nullptr) XFree(children);
    return found;
  }

  // What the screen shows, as RGB bytes of the whole root window.
  struct Screenshot {
    int width = 0, height = 0;
    std::vector<uint8_t> rgb;
    const uint8_t* at(int x, int y) const { return &rgb[(std::size_t(y) * std::size_t(width) + std::size_t(x)) * 3]; }
  };
  Screenshot screenshot() {
    Screenshot shot;
    XWindowAttributes attributes;
    XGetWindowAttributes(display, DefaultRootWindow(display), &attributes);
    XImage* image = XGetImage(display, DefaultRootWindow(display), 0, 0, unsigned(attributes.width),
                              unsigned(attributes.height), AllPlanes, ZPixmap);
    if (image == nullptr) return shot;
    shot.width = attributes.width;
    shot.height = attributes.height;
    shot.rgb.resize(std::size_t(shot.width) * std::size_t(shot.height) * 3);
    for (int y = 0; y < shot.height; ++y)
      for (int x = 0; x < shot.width; ++x) {
        const unsigned long pixel = XGetPixel(image, x, y);
        uint8_t* out = &shot.rgb[(std::size_t(y) * std::size_t(shot.width) + std::size_t(x)) * 3];
        out[0] = uint8_t((pixel & image->red_mask) >> 16);
        out[1] = uint8_t((pixel & image->green_mask) >> 8);
        out[2] = uint8_t(pixel & image->blue_mask);
      }
    XDestroyImage(image);
    return shot;
  }

  // Where `window` stands on the screen.
  void geometry(Window window, int& x, int& y, int& width, int& height) {
    XWindowAttributes attributes;
    XGetWindowAttributes(display, window, &attributes);
    Window child = 0;
    XTranslateCoordinates(display, window, DefaultRootWindow(display), 0, 0, &x, &y, &child);
    width = attributes.width;
    height = attributes.height;
  }

  // What a window manager sends when the user clicks the close box.
  void requestClose(Window window) {
    XEvent event{};
    event.xclient.type = ClientMessage;
    event.xclient.window = window;
    event.xclient.message_type = XInternAtom(display, "WM_PROTOCOLS", False);
    event.xclient.format = 32;
    event.xclient.data.l[0] = long(XInternAtom(display, "WM_DELETE_WINDOW", False));
    event.xclient.data.l[1] = CurrentTime;
    XSendEvent(display, window, False, NoEventMask, &event);
    XFlush(display);
  }

  std::string name;

 private:
  std::unique_ptr<ChildProcess> server;
  Display* display = nullptr;
};

// RGB bytes of a photo file, rows top to bottom.
struct Photo {
  int width = 0, height = 0;
  std::vector<uint8_t> rgb;
};

Photo readPhoto(const char* path) {
  Photo photo;
  FIBITMAP* loaded = FreeImage_Load(FreeImage_GetFileType(path), path);
  if (loaded == nullptr) return photo;
  FIBITMAP* bitmap = FreeImage_ConvertTo24Bits(loaded);
  FreeImage_Unload(loaded);
  photo.width = int(FreeImage_GetWidth(bitmap));
  photo.height = int(FreeImage_GetHeight(bitmap));
  for (int y = photo.height - 1; y >= 0; --y) {
    const BYTE* row = FreeImage_GetScanLine(bitmap, y);
    for (int x = 0; x < photo.width; ++x)
      photo.rgb.insert(photo.rgb.end(), {row[x * 3 + FI_RGBA_RED], row[x * 3 + FI_RGBA_GREEN],
                                         row[x * 3 + FI_RGBA_BLUE]});
  }
  FreeImage_Unload(bitmap);
  return photo;
}

// A TIFF of one flat colour, with the profile in `icc` embedded (none when
// empty), pixel values written as given.
bool writeFlatPhoto(const std::filesystem::path& path, int width, int height, const uint8_t rgb[3],
                    const std::vector<uint8_t>& icc) {
  FIBITMAP* bitmap = FreeImage_Allocate(width, height, 24);
  for (int y = 0; y < height; ++y) {
    BYTE* row = FreeImage_GetScanLine(bitmap, y);
    for (int x = 0; x < width; ++x) {
      row[x * 3 + FI_RGBA_RED] = rgb[0];
      row[x * 3 + FI_RGBA_GREEN] = rgb[1];
      row[x * 3 + FI_RGBA_BLUE] = rgb[2];
    }
  }
  if (!icc.empty()) FreeImage_CreateICCProfile(bitmap, const_cast<uint8_t*>(icc.data()), long(icc.size()));
  const bool saved = FreeImage_Save(FIF_TIFF, bitmap, path.c_str(), TIFF_DEFAULT) != 0;
  FreeImage_Unload(bitmap);
  return saved;
}

// The rectangle the photo occupies in the window: the columns and rows in
// which most pixels differ from the window's plain background.
struct Box {
  int x0 = 0, y0 = 0, x1 = 0, y1 = 0;  // x1, y1 past the end
  int width() const { return x1 - x0; }
  int height() const { return y1 - y0; }
};

bool isBackground(const uint8_t* p) {
  // The window is cleared to 0.1 grey; the editor draws on it without
  // backgrounds of its own.
  return std::abs(p[0] - 26) <= 2 && std::abs(p[1] - 26) <= 2 && std::abs(p[2] - 26) <= 2;
}

Box findPhoto(const VirtualDisplay::Screenshot& shot, int wx, int wy, int ww, int wh) {
  auto longestRun = [](const std::vector<bool>& marks, int& first, int& last) {
    int bestLength = 0, start = -1;
    for (int i = 0; i <= int(marks.size()); ++i) {
      if (i < int(marks.size()) && marks[std::size_t(i)]) {
        if (start < 0) start = i;
      } else if (start >= 0) {
        if (i - start > bestLength) {
          bestLength = i - start;
          first = start;
          last = i;
        }
        start = -1;
      }
    }
  };
  Box box;
  std::vector<bool> columns(std::size_t(ww), false);
  for (int x = 0; x < ww; ++x) {
    int photoPixels = 0;
    for (int y = 0; y < wh; ++y) photoPixels += !isBackground(shot.at(wx + x, wy + y));
    columns[std::size_t(x)] = photoPixels > wh / 3;
  }
  longestRun(columns, box.x0, box.x1);
  std::vector<bool> rows(std::size_t(wh), false);
  for (int y = 0; y < wh; ++y) {
    int photoPixels = 0;
    for (int x = box.x0; x < box.x1; ++x) photoPixels += !isBackground(shot.at(wx + x, wy + y));
    rows[std::size_t(y)] = photoPixels > (box.x1 - box.x0) / 2;
  }
  longestRun(rows, box.y0, box.y1);
  box.x0 += wx;
  box.x1 += wx;
  box.y0 += wy;
  box.y1 += wy;
  return box;
}

// Mean absolute difference, in levels, between the screen inside `box` and
// the photo scaled to it (each screen pixel against the photo pixel at the
// same relative place, a one-pixel margin left out for filtering).
double differenceFromPhoto(const VirtualDisplay::Screenshot& shot, const Box& box, const Photo& photo) {
  double sum = 0;
  long count = 0;
  for (int y = box.y0 + 1; y < box.y1 - 1; ++y)
    for (int x = box.x0 + 1; x < box.x1 - 1; ++x) {
      const int px = int((x - box.x0 + 0.5) * photo.width / box.width());
      const int py = int((y - box.y0 + 0.5) * photo.height / box.height());
      const uint8_t* expected = &photo.rgb[(std::size_t(py) * std::size_t(photo.width) + std::size_t(px)) * 3];
      for (int c = 0; c < 3; ++c) sum += std::abs(int(shot.at(x, y)[c]) - int(expected[c]));
      count += 3;
    }
  return count > 0 ? sum / double(count) : 1e9;
}

std::vector<uint8_t> readFile(const char* path) {
  std::ifstream file(path, std::ios::binary);
  return std::vector<uint8_t>((std::istreambuf_iterator<char>(file)), std::istreambuf_iterator<char>());
}

class EditorWindowTest : public testing::Test {
 protected:
  void SetUp() override {
    if (access("/usr/bin/Xvfb", X_OK) != 0) GTEST_SKIP() << "Xvfb is not installed";
    sandbox = usePrivateSandbox("editor-window");
    display = std::make_unique<VirtualDisplay>();
    ASSERT_TRUE(display->ready()) << "Xvfb did not start";
  }

  // Starts the program on `photo` and waits for its window.
  Window startEditor(const std::string& photo) {
    editor = std::make_unique<ChildProcess>(std::vector<std::string>{PELARIN_EDITOR_PROGRAM, photo},
                                            std::vector<std::string>{"DISPLAY=" + display->name});
    EXPECT_TRUE(editor->started());
    Window window = 0;
    waitUntil(60s, [&] { return (window = display->findWindow("Pelarin Evenia")) != 0 || !editor->running(); });
    return window;
  }

  // Waits until the window shows a photo-sized picture; answers its box.
  Box waitForPhoto(Window window, const Photo& photo, VirtualDisplay::Screenshot& shot) {
    int wx = 0, wy = 0, ww = 0, wh = 0;
    display->geometry(window, wx, wy, ww, wh);
    Box box;
    waitUntil(60s, [&] {
      shot = display->screenshot();
      box = findPhoto(shot, wx, wy, ww, wh);
      const double aspect = double(box.width()) / std::max(1, box.height());
      return box.height() > wh / 3 && std::abs(aspect - double(photo.width) / photo.height) < 0.03;
    });
    return box;
  }

  std::filesystem::path sandbox;
  std::unique_ptr<VirtualDisplay> display;
  std::unique_ptr<ChildProcess> editor;  // stopped before the display
};

}  // namespace

TEST_F(EditorWindowTest, ShowsThePortraitAndClosesCleanlyOnACloseRequest) {
  const Photo portrait = readPhoto(kPortrait);
  if (portrait.rgb.empty()) GTEST_SKIP() << kPortrait << " is not installed (python-matplotlib-data)";
  setToReg(kSettingsGroupProduct, "resolution", "");

  const Window window = startEditor(kPortrait);
  ASSERT_NE(window, 0u) << "no editor window appeared";

  VirtualDisplay::Screenshot shot;
  const Box box = waitForPhoto(window, portrait, shot);
  int wx = 0, wy = 0, ww = 0, wh = 0;
  display->geometry(window, wx, wy, ww, wh);
  ASSERT_GT(box.height(), wh / 3) << "the photo is not shown";
  // Fitted into the image view: right of the tool column, inside the window.
  EXPECT_GT(box.x0, wx + 40);
  EXPECT_LE(box.x1, wx + ww);
  EXPECT_LT(std::abs((box.x0 + box.x1) / 2 - (wx + ww / 2)), ww / 8) << "centred in the view";
  // Mostly the photo's colours (the retouch changes skin a little).
  EXPECT_LT(differenceFromPhoto(shot, box, portrait), 12.0);

  display->requestClose(window);
  const std::optional<int> status = editor->waitForExit(30s);
  ASSERT_TRUE(status.has_value()) << "the editor did not end after the close request";
  EXPECT_EQ(*status, 0);
  EXPECT_EQ(getFromReg(kSettingsGroupProduct, "resolution", "unset"), "-1") << "stored on close";
}

TEST_F(EditorWindowTest, AdobeRgbPhotoIsShownInSrgbAndAPhotoWithoutProfileAsItIs) {
  const std::vector<uint8_t> adobe = readFile(kAdobeProfile);
  if (adobe.empty()) GTEST_SKIP() << kAdobeProfile << " is not installed (colord-data)";
  // A saturated blue patch: no skin for the network to change, and far
  // enough from sRGB's numbers that a missing conversion shows.
  const uint8_t patch[3] = {40, 70, 190};
  const std::filesystem::path withProfile = sandbox / "patch-adobe.tif", without = sandbox / "patch-plain.tif";
  ASSERT_TRUE(writeFlatPhoto(withProfile, 300, 400, patch, adobe));
  ASSERT_TRUE(writeFlatPhoto(without, 300, 400, patch, {}));
  const Photo flat{300, 400, std::vector<uint8_t>()};

  // Little CMS's own conversion of the patch, 8 bits in and out.
  uint8_t expected[4] = {patch[0], patch[1], patch[2], 255};
  {
    cmsHPROFILE source = cmsOpenProfileFromMem(adobe.data(), cmsUInt32Number(adobe.size()));
    cmsHPROFILE srgb = cmsCreate_sRGBProfile();
    cmsHTRANSFORM transform = cmsCreateTransform(source, TYPE_RGB_8, srgb, TYPE_RGB_8, INTENT_PERCEPTUAL, 0);
    cmsDoTransform(transform, patch, expected, 1);
    cmsDeleteTransform(transform);
    cmsCloseProfile(source);
    cmsCloseProfile(srgb);
  }

  const struct {
    std::filesystem::path photo;
    const uint8_t* shown;
  } runs[] = {{withProfile, expected}, {without, patch}};
  for (const auto& run : runs) {
    const Window window = startEditor(run.photo.string());
    ASSERT_NE(window, 0u) << run.photo;
    VirtualDisplay::Screenshot shot;
    const Box box = waitForPhoto(window, flat, shot);
    ASSERT_GT(box.height(), 100) << run.photo;
    const uint8_t* centre = shot.at((box.x0 + box.x1) / 2, (box.y0 + box.y1) / 2);
    for (int c = 0; c < 3; ++c) EXPECT_NEAR(centre[c], run.shown[c], 3) << run.photo << " channel " << c;
    display->requestClose(window);
    EXPECT_EQ(editor->waitForExit(30s), std::optional<int>(0)) << run.photo;
  }
}

// The window in this process: a texture made on another thread is uploaded
// by the next frame with the bytes the rule gives, and once the editor ends
// (LoadWindow answers false) the library is shut down while the window stays.
TEST_F(EditorWindowTest, TexturesOnTheGraphicsCardAndTheEndedEditor) {
  setenv("DISPLAY", display->name.c_str(), 1);
  GlfwWindowHost host;
  PhotoEngine engine(true);
  engine.setWindowHost(host);
  EditorWindow window(engine, host);
  ASSERT_TRUE(window.open());
  ASSERT_TRUE(window.frame());

  const float pixels[2 * 4] = {1.0f, 0.5f, 0.0f, 1.0f, 0.999f, 0.25f, 0.75f, 0.5f};
  TextureHandle texture = nullptr;
  std::thread processing([&] { texture = host.createTexture(pixels, 2, 1); });
  processing.join();
  ASSERT_NE(texture, nullptr);
  ASSERT_TRUE(window.frame());

  using GetTexImage = void (*)(GLenum, GLint, GLenum, GLenum, void*);
  const auto getTexImage = reinterpret_cast<GetTexImage>(glfwGetProcAddress("glGetTexImage"));
  ASSERT_NE(getTexImage, nullptr);
  uint8_t stored[8] = {};
  glBindTexture(GL_TEXTURE_2D, GLuint(reinterpret_cast<uintptr_t>(texture)));
  getTexImage(GL_TEXTURE_2D, 0, GL_RGBA, GL_UNSIGNED_BYTE, stored);
  glBindTexture(GL_TEXTURE_2D, 0);
  EXPECT_EQ(std::vector<uint8_t>(stored, stored + 8), (std::vector<uint8_t>{255, 127, 0, 255, 254, 63, 191, 127}));

  engine.exitCode = 2;
  EXPECT_TRUE(window.frame()) << "the window stays open";
  EXPECT_FALSE(window.renderer().running());
  EXPECT_EQ(ImGui::GetCurrentContext(), nullptr) << "the library is shut down";
  EXPECT_FALSE(host.isDigitKeyHeld(1));
  EXPECT_TRUE(window.frame());
}

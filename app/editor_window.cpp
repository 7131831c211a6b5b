#include "app/editor_window.h"

#include <GLFW/glfw3.h>

#include <chrono>
#include <cstdio>
#include <string>
#include <thread>
#include <vector>

#include "app/drop_rules.h"
#include "app/glfw_window_host.h"
#include "app/renderer.h"
#include "app/window_cursors.h"
#include "engine/photo_engine.h"

namespace {

// The window's first size and its smallest, in screen coordinates: room for
// the editor's header, tool column, photo and bottom row.
constexpr int kInitialWidth = 1280, kInitialHeight = 860;
constexpr int kMinimumWidth = 960, kMinimumHeight = 640;
// Frames per second when the monitor reports no refresh rate.
constexpr int kDefaultRefreshRate = 60;
// Seconds an ended editor waits for events at a time (it draws nothing).
constexpr double kEndedWait = 0.5;

// What the window's callbacks reach through the GLFW user pointer.
struct CallbackTarget {
  PhotoEngine& engine;
  GlfwWindowHost& host;
};

CallbackTarget& targetOf(GLFWwindow* window) {
  return *static_cast<CallbackTarget*>(glfwGetWindowUserPointer(window));
}

void reportGlfwError(int code, const char* description) {
  std::fprintf(stderr, "GLFW error %d: %s\n", code, description);
}

// The close box: editing ends before the window goes.
void onCloseRequest(GLFWwindow* window) { targetOf(window).engine.Close(); }

void onPointerEnterOrLeave(GLFWwindow* window, int entered) {
  targetOf(window).host.cursorSelection.setMouseInWindow(entered != 0);
}

void onDrop(GLFWwindow* window, int count, const char** paths) {
  const std::vector<std::string> files(paths, paths + count);
  EngineDropTarget target(targetOf(window).engine);
  performDrop(target, true, files);
}

std::chrono::nanoseconds framePeriod() {
  const GLFWvidmode* mode = glfwGetVideoMode(glfwGetPrimaryMonitor());
  const int rate = mode != nullptr && mode->refreshRate > 0 ? mode->refreshRate : kDefaultRefreshRate;
  return std::chrono::nanoseconds(1000000000LL / rate);
}

bool pointerInside(GLFWwindow* window) {
  double x = 0, y = 0;
  int width = 0, height = 0;
  glfwGetCursorPos(window, &x, &y);
  glfwGetWindowSize(window, &width, &height);
  return x >= 0 && y >= 0 && x < width && y < height;
}

}  // namespace

EditorWindow::EditorWindow(PhotoEngine& engine, GlfwWindowHost& host) : engine(engine), host(host) {}

EditorWindow::~EditorWindow() {
  // The renderer releases the library and every texture while the context
  // still exists.
  frameRenderer.reset();
  host.windowCursors.reset();
  if (window != nullptr) {
    delete static_cast<CallbackTarget*>(glfwGetWindowUserPointer(window));
    glfwDestroyWindow(window);
  }
  if (glfwStarted) glfwTerminate();
}

bool EditorWindow::open() {
  glfwSetErrorCallback(reportGlfwError);
  glfwStarted = glfwInit() == GLFW_TRUE;
  if (glfwStarted) {
    glfwWindowHint(GLFW_CONTEXT_VERSION_MAJOR, 3);
    glfwWindowHint(GLFW_CONTEXT_VERSION_MINOR, 0);
    window = glfwCreateWindow(kInitialWidth, kInitialHeight, engine.GetTitle().c_str(), nullptr, nullptr);
  }
  if (window == nullptr) {
    std::fprintf(stderr, "%s\n", kNoDisplayMessage);
    return false;
  }
  glfwSetWindowSizeLimits(window, kMinimumWidth, kMinimumHeight, GLFW_DONT_CARE, GLFW_DONT_CARE);
  glfwMakeContextCurrent(window);
  glfwSwapInterval(1);

  glfwSetWindowUserPointer(window, new CallbackTarget{engine, host});
  // Installed before the library's back end, which passes these events on.
  glfwSetWindowCloseCallback(window, onCloseRequest);
  glfwSetCursorEnterCallback(window, onPointerEnterOrLeave);
  glfwSetDropCallback(window, onDrop);
  host.windowCursors = std::make_unique<WindowCursors>(window);
  host.cursorSelection.setMouseInWindow(pointerInside(window));

  frameRenderer = std::make_unique<Renderer>(window, engine, host);
  frameRenderer->start();
  return true;
}

bool EditorWindow::frame() {
  glfwPollEvents();
  if (glfwWindowShouldClose(window)) return false;
  if (!frameRenderer->running()) {
    // The editor has ended: the window stays, empty, until it is closed.
    glfwWaitEventsTimeout(kEndedWait);
    return !glfwWindowShouldClose(window);
  }
  if (!frameRenderer->drawFrame()) {
    glClearColor(0.1f, 0.1f, 0.1f, 1.0f);
    glClear(GL_COLOR_BUFFER_BIT);
    glfwSwapBuffers(window);
    return true;
  }
  if (frameRenderer->lastMenuAction() == MenuAction::Quit) {
    engine.Close();
    glfwSetWindowShouldClose(window, GLFW_TRUE);
  }
  return !glfwWindowShouldClose(window);
}

void EditorWindow::run() {
  // A swap that waits for the display paces the loop by itself; without one
  // (a virtual X server) the loop sleeps out the rest of the frame period,
  // so an idle editor does not take a whole processor.
  const std::chrono::nanoseconds period = framePeriod();
  for (;;) {
    const auto frameStart = std::chrono::steady_clock::now();
    if (!frame()) break;
    const auto busy = std::chrono::steady_clock::now() - frameStart;
    if (busy < period) std::this_thread::sleep_for(period - busy);
  }
}

bool StartOpenGLWindow(PhotoEngine& engine, GlfwWindowHost& host) {
  EditorWindow window(engine, host);
  if (!window.open()) return false;
  window.run();
  return true;
}

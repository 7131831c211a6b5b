// EditorWindow: a GLFW window with an OpenGL 3 context whose frames the
// Renderer draws, once per display refresh, until the user closes it.
//
// Closing the window ends editing (the engine's Close) before the window
// goes; files dropped on it follow drop_rules.h; the pointer entering and
// leaving it decides whether the editor's cursors apply.
#pragma once

#include <memory>

struct GLFWwindow;
class PhotoEngine;
class GlfwWindowHost;
class Renderer;

// Told on standard error when the window cannot be opened.
inline constexpr const char* kNoDisplayMessage =
    "Pelarin Evenia needs a display for its window (none was found, or it has no OpenGL 3).\n"
    "To retouch photos without a display use the command-line tool: evenia-cli --help";

class EditorWindow {
 public:
  EditorWindow(PhotoEngine& engine, GlfwWindowHost& host);
  ~EditorWindow();  // takes the window down (textures, library, GLFW)
  EditorWindow(const EditorWindow&) = delete;
  EditorWindow& operator=(const EditorWindow&) = delete;

  // Creates the window, starts the renderer and prepares the editor. False,
  // with kNoDisplayMessage, when there is no display or no OpenGL 3.
  bool open();

  // The event loop: frames at the display's rate until the window closes.
  void run();

  // One frame after handling waiting events; false when the window should
  // close. Unpaced: run() waits for the display between frames.
  bool frame();

  GLFWwindow* glfwWindow() const { return window; }
  Renderer& renderer() { return *frameRenderer; }

 private:
  PhotoEngine& engine;
  GlfwWindowHost& host;
  GLFWwindow* window = nullptr;
  bool glfwStarted = false;
  std::unique_ptr<Renderer> frameRenderer;
};

// Opens the editor window for `engine`, runs it until it is closed and takes
// it down again. False when no window could be made.
bool StartOpenGLWindow(PhotoEngine& engine, GlfwWindowHost& host);

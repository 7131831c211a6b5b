// Renderer: Dear ImGui on the window's OpenGL 3 context, and the frame.
//
// One frame, on the main thread, in this order:
//   1. destroy the textures released during the previous frame;
//   2. follow the photo's colour profile for the display, and upload the
//      textures made since the last frame (converted for the display);
//   3. start the frame of the OpenGL and GLFW back ends and of the library;
//   4. the editor's LoadWindow, then the menu bar;
//   5. upload what the editor made meanwhile, render, present;
//   6. when LoadWindow answered false, shut the library down: the editor has
//      ended and the window stays empty until it is closed.
#pragma once

#include <cstdint>

#include "app/display_colour.h"
#include "app/gl_texture_device.h"
#include "app/menu_bar.h"

struct GLFWwindow;
class PhotoEngine;
class GlfwWindowHost;

// Frame step 2: when the photo's profile changed (never during a batch run),
// `colour` takes the new one: the photo's textures are converted from it, or
// left as they are when there is none.
void followDisplayProfile(PhotoEngine& engine, DisplayColour& colour);

class Renderer {
 public:
  Renderer(GLFWwindow* window, PhotoEngine& engine, GlfwWindowHost& host);
  ~Renderer();
  Renderer(const Renderer&) = delete;
  Renderer& operator=(const Renderer&) = delete;

  // Creates the library's context and back ends and prepares the editor's
  // resources and the photo loaded at start-up.
  void start();

  // One frame. False once the editor has ended (no further frames).
  bool drawFrame();

  // Whether the editor still runs (LoadWindow has not answered false).
  bool running() const { return libraryActive; }

  // The menu action of the last frame (Quit is for the window to act on).
  MenuAction lastMenuAction() const { return menuAction; }

  // Window pixels per window point.
  double framebufferScale() const;

 private:
  void uploadTextures();
  void shutdownLibrary();

  GLFWwindow* window;
  PhotoEngine& engine;
  GlfwWindowHost& host;
  OpenGLTextureDevice textureDevice;
  DisplayColour displayColour;
  bool libraryActive = false;
  MenuAction menuAction = MenuAction::NoAction;
};

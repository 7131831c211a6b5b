// GlfwWindowHost: the engine's window on the desktop (GLFW, OpenGL 3, Dear
// ImGui). It makes the display textures, reads the keyboard, sets cursors and
// runs the editor window.
#pragma once

#include <memory>

#include "app/cursor_selection.h"
#include "app/gl_textures.h"
#include "engine/window_host.h"

class WindowCursors;

class GlfwWindowHost : public WindowHost {
 public:
  GlfwWindowHost();
  ~GlfwWindowHost() override;

  TextureHandle createTexture(const float* rgbaPixels, int32_t width, int32_t height) override;
  void releaseTextureLater(TextureHandle texture) override;
  bool updateTextureRegion(TextureHandle texture, const float* rgbaPixels, int32_t width, int32_t height, int32_t x,
                           int32_t y, int32_t regionWidth, int32_t regionHeight) override;
  bool isDigitKeyHeld(int32_t digit) override;
  // The editor draws every notification, also those posted before the
  // window opens.
  bool drawsNotifications() const override { return true; }
  void runEditorWindow(PhotoEngine& engine) override;
  void setCursor(int32_t kind, float size) override { cursorSelection.select(kind, size); }

  // Whether the window could not be opened (no display, no OpenGL 3).
  bool windowFailed() const { return failed; }

  // End of frame: the selected cursor, or Dear ImGui's `libraryCursor`.
  void applyCursor(int32_t libraryCursor);

  OpenGLTextures textures;
  CursorSelection cursorSelection;
  // Exists while the window does.
  std::unique_ptr<WindowCursors> windowCursors;

 private:
  bool failed = false;
};

/*
 * Forwards the engine's window requests to the desktop. Texture calls go straight to the host's
 * OpenGLTextures list, which queues the work for the main thread. Key state is read from Dear
 * ImGui's input, and cursor changes go through WindowCursors once it exists.
 */
#include "app/glfw_window_host.h"

#include <GLFW/glfw3.h>
#include <imgui.h>

#include "app/editor_window.h"
#include "app/window_cursors.h"

GlfwWindowHost::GlfwWindowHost() = default;
GlfwWindowHost::~GlfwWindowHost() = default;

TextureHandle GlfwWindowHost::createTexture(const float* rgbaPixels, int32_t width, int32_t height) {
  return textures.OpenGL_CreateTextureFromBytes(rgbaPixels, width, height);
}

void GlfwWindowHost::releaseTextureLater(TextureHandle texture) { textures.releaseAtNextFrame(texture); }

bool GlfwWindowHost::updateTextureRegion(TextureHandle texture, const float* rgbaPixels, int32_t width,
                                         int32_t height, int32_t x, int32_t y, int32_t regionWidth,
                                         int32_t regionHeight) {
  return textures.OpenGL_UpdateTextureRegion(texture, rgbaPixels, width, height, x, y, regionWidth, regionHeight);
}

bool GlfwWindowHost::isDigitKeyHeld(int32_t digit) {
  // Keys are known only inside a frame of the window.
  if (digit < 0 || digit > 9 || ImGui::GetCurrentContext() == nullptr) return false;
  // GLFW_KEY_0 to GLFW_KEY_9 are consecutive, so digit 3 reads slot GLFW_KEY_0 + 3, the 3 key.
  return ImGui::GetIO().KeysDown[GLFW_KEY_0 + digit];
}

void GlfwWindowHost::runEditorWindow(PhotoEngine& engine) {
  // StartOpenGLWindow's answer is kept, and main turns a failure into exit status 1.
  failed = !StartOpenGLWindow(engine, *this);
}

void GlfwWindowHost::applyCursor(int32_t libraryCursor) {
  // Before the cursors are made, or after they are gone, the call does nothing.
  if (windowCursors) windowCursors->apply(cursorSelection, libraryCursor);
}

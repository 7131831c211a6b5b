// Dear ImGui without a window: a context with the built-in font, frames run
// on demand with input the test sets, and lookups of what a frame drew.
//
// Items are found the way a user finds them: by moving the pointer over the
// window until the library reports the item hovered.
#pragma once

#include <imgui.h>

#include <cstdint>
#include <functional>
#include <optional>
#include <string>

struct ImGuiWindow;

class HeadlessImGui {
 public:
  // The font atlas's texture identifier.
  static inline const ImTextureID kFontTexture = reinterpret_cast<ImTextureID>(uintptr_t(0xF0F0));

  explicit HeadlessImGui(float width = 1280.0f, float height = 800.0f);
  ~HeadlessImGui();
  HeadlessImGui(const HeadlessImGui&) = delete;
  HeadlessImGui& operator=(const HeadlessImGui&) = delete;

  ImGuiIO& io() { return ImGui::GetIO(); }

  // One frame: NewFrame, `body`, Render. The wheel is consumed by it.
  void frame(const std::function<void()>& body, float seconds = 1.0f / 60.0f);

  void movePointer(float x, float y) { io().MousePos = ImVec2(x, y); }
  void setButton(int button, bool down) { io().MouseDown[button] = down; }
  void setKey(int key, bool down) { io().KeysDown[key] = down; }
  void setCtrl(bool down) { io().KeyCtrl = down; }

  // Clicks `button` at (x, y): one frame down, one frame up.
  void click(float x, float y, const std::function<void()>& body, int button = 0);

  // Centre of the item `label` of window `windowName`, found by moving the
  // pointer over the rectangle from (left, top) to (right, bottom) in steps
  // of `step` points; nothing when no position hovers it.
  std::optional<ImVec2> findItem(const std::string& windowName, const std::string& label,
                                 const std::function<void()>& body, ImVec2 topLeft, ImVec2 bottomRight,
                                 float step = 4.0f);

  // The window drawn under `name` in the last frame, or null.
  static ImGuiWindow* window(const std::string& name);
  // Whether the last frame drew the window.
  static bool windowDrawn(const std::string& name);

  // Whether the last frame's draw data uses `texture`.
  static bool drew(ImTextureID texture);

 private:
  ImGuiContext* context = nullptr;
  ImGuiContext* previous = nullptr;
};

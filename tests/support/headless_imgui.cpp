/*
 * Runs Dear ImGui in a context of its own, with no platform or renderer back-end, so tests set the
 * pointer, buttons and keys directly and inspect windows, hovered IDs and draw data. The
 * constructor makes and selects a new context and remembers the one that was current; the
 * destructor restores it, so nested instances must end in reverse order. Each helper builds on
 * frame and movePointer and runs the test's body once per frame.
 */
#include "tests/support/headless_imgui.h"

#include <imgui_internal.h>

HeadlessImGui::HeadlessImGui(float width, float height) {
  // The previous context is remembered so the destructor can restore it.
  previous = ImGui::GetCurrentContext();
  context = ImGui::CreateContext();
  ImGui::SetCurrentContext(context);
  ImGuiIO& io = ImGui::GetIO();
  // With no ini file, layout is neither loaded from nor saved to disk, so earlier runs cannot
  // affect a test.
  io.IniFilename = nullptr;
  io.DisplaySize = ImVec2(width, height);
  io.DisplayFramebufferScale = ImVec2(1.0f, 1.0f);
  unsigned char* pixels = nullptr;
  int textureWidth = 0, textureHeight = 0;
  // The atlas must be built before the first NewFrame. The pixel data itself is not used.
  io.Fonts->GetTexDataAsAlpha8(&pixels, &textureWidth, &textureHeight);  // builds the built-in font
  // Text gets a texture of its own, so that a null texture stands out.
  io.Fonts->SetTexID(kFontTexture);
  // The pointer starts outside the display, so nothing is hovered until a test moves it.
  io.MousePos = ImVec2(-1.0f, -1.0f);
}

HeadlessImGui::~HeadlessImGui() {
  ImGui::DestroyContext(context);
  ImGui::SetCurrentContext(previous);
}

void HeadlessImGui::frame(const std::function<void()>& body, float seconds) {
  // NewFrame requires a positive DeltaTime.
  io().DeltaTime = seconds;
  ImGui::NewFrame();
  body();
  ImGui::Render();
  // The wheel is cleared after the frame, so a wheel value set by the test applies to one frame
  // only.
  io().MouseWheel = 0.0f;
}

void HeadlessImGui::click(float x, float y, const std::function<void()>& body, int button) {
  movePointer(x, y);
  // The library sees the pointer over the item first (a window that just
  // appeared takes one frame to size itself and become hoverable).
  frame(body);
  // A second frame at the same position lets a newly shown window size itself and become
  // hoverable.
  frame(body);
  setButton(button, true);
  frame(body);
  // The press and the release each get a frame of their own, and the library reports the click on
  // the release frame.
  setButton(button, false);
  frame(body);
}

std::optional<ImVec2> HeadlessImGui::findItem(const std::string& windowName, const std::string& label,
                                              const std::function<void()>& body, ImVec2 topLeft,
                                              ImVec2 bottomRight, float step) {
  ImGuiWindow* owner = window(windowName);
  if (owner == nullptr) return std::nullopt;
  // The label is hashed against the window's ID, so only an item submitted with that label at the
  // window's top ID level matches.
  const ImGuiID id = owner->GetIDNoKeepAlive(label.c_str());
  for (float y = topLeft.y; y <= bottomRight.y; y += step)
    for (float x = topLeft.x; x <= bottomRight.x; x += step) {
      movePointer(x, y);
      frame(body);
      // Each probe runs a full frame, so HoveredId reflects the pointer position just set.
      if (GImGui->HoveredId != id) continue;
      // Walk to the item's far edges to report its centre.
      float right = x, bottom = y;
      while (right + 1 <= bottomRight.x) {
        movePointer(right + 1, y);
        frame(body);
        if (GImGui->HoveredId != id) break;
        right += 1;
      }
      while (bottom + 1 <= bottomRight.y) {
        movePointer(x, bottom + 1);
        frame(body);
        if (GImGui->HoveredId != id) break;
        bottom += 1;
      }
      return ImVec2((x + right) / 2, (y + bottom) / 2);
    }
  return std::nullopt;
}

ImGuiWindow* HeadlessImGui::window(const std::string& name) { return ImGui::FindWindowByName(name.c_str()); }

bool HeadlessImGui::windowDrawn(const std::string& name) {
  ImGuiWindow* found = window(name);
  // Active is set only for windows submitted in the most recent frame.
  return found != nullptr && found->Active;
}

bool HeadlessImGui::drew(ImTextureID texture) {
  const ImDrawData* data = ImGui::GetDrawData();
  if (data == nullptr) return false;
  // Only commands that draw elements count, so an empty command naming the texture is not reported
  // as a draw.
  for (int i = 0; i < data->CmdListsCount; ++i)
    for (const ImDrawCmd& command : data->CmdLists[i]->CmdBuffer)
      if (command.TextureId == texture && command.ElemCount > 0) return true;
  return false;
}

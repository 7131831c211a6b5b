/*
 * Draws a small borderless window at the window's top-right holding the Device and Help menus, and
 * turns the item picked into a MenuAction. drawMenuBar only reports what was picked this frame; it
 * never changes the engine. runMenuAction, called right after it in each frame by the renderer,
 * carries the action out on the engine. Quit is left for the window to act on.
 */
#include "app/menu_bar.h"

#include <imgui.h>

#include "engine/photo_engine.h"

void runMenuAction(PhotoEngine& engine, MenuAction action) {
  switch (action) {
    case MenuAction::SwitchToGPU0: engine.switchGPU(0); break;
    case MenuAction::SwitchToGPU1: engine.switchGPU(1); break;
    case MenuAction::SwitchToGPU2: engine.switchGPU(2); break;
    case MenuAction::DisableGPU: engine.disableGPU(-1); break;
    case MenuAction::CheckVersion: engine.CheckVersion(true); break;
    // Neither Quit nor NoAction does anything here; the renderer keeps Quit in lastMenuAction for
    // the window to close itself.
    case MenuAction::Quit:
    case MenuAction::NoAction: break;
  }
}

MenuAction drawMenuBar(float width) {
  MenuAction chosen = MenuAction::NoAction;
  // Just wide enough for the two menu titles.
  const float barWidth = ImGui::CalcTextSize("Device").x + ImGui::CalcTextSize("Help").x +
                         4.0f * ImGui::GetStyle().ItemSpacing.x + 2.0f * ImGui::GetStyle().WindowPadding.x;
  // Placing the bar at width - barWidth puts its right edge on the window's right edge. A height
  // of 0 lets Dear ImGui fit the height to the contents.
  ImGui::SetNextWindowPos(ImVec2(width - barWidth, 0.0f));
  ImGui::SetNextWindowSize(ImVec2(barWidth, 0.0f));
  // With no background or decoration, only the menu titles show over the editor's drawing.
  // NoFocusOnAppearing keeps the bar from taking focus away when it appears.
  const ImGuiWindowFlags flags = ImGuiWindowFlags_MenuBar | ImGuiWindowFlags_NoDecoration | ImGuiWindowFlags_NoMove |
                                 ImGuiWindowFlags_NoSavedSettings | ImGuiWindowFlags_NoBackground |
                                 ImGuiWindowFlags_NoFocusOnAppearing;
  if (ImGui::Begin("##menus", nullptr, flags)) {
    if (ImGui::BeginMenuBar()) {
      if (ImGui::BeginMenu("Device")) {
        if (ImGui::MenuItem("GPU 0")) chosen = MenuAction::SwitchToGPU0;
        if (ImGui::MenuItem("GPU 1")) chosen = MenuAction::SwitchToGPU1;
        if (ImGui::MenuItem("GPU 2")) chosen = MenuAction::SwitchToGPU2;
        ImGui::Separator();
        if (ImGui::MenuItem("Disable GPU")) chosen = MenuAction::DisableGPU;
        ImGui::Separator();
        ImGui::TextDisabled("Takes effect at the next start");
        ImGui::EndMenu();
      }
      if (ImGui::BeginMenu("Help")) {
        if (ImGui::MenuItem("Check Version")) chosen = MenuAction::CheckVersion;
        ImGui::Separator();
        if (ImGui::MenuItem("Quit", "Ctrl+Q")) chosen = MenuAction::Quit;
        ImGui::EndMenu();
      }
      ImGui::EndMenuBar();
    }
  }
  // End must pair with Begin whether or not Begin answered true.
  ImGui::End();
  // Stays NoAction when no item was picked in this frame.
  return chosen;
}

/*
 * Applies a dark theme to Dear ImGui's global style, so a current ImGui context must exist.
 * SetupThemes fixes the grey tones and passes them to imgui_easy_theming. It sets a rounding of 4
 * on windows, child windows, popups, frames, scrollbars and grabs, and fills each listed colour
 * slot from one tone with its own alpha. Slots not listed keep their earlier values.
 */
#include "ui/theme.h"

#include <imgui.h>

namespace {

// Keeps the tone's RGB and attaches the given alpha.
ImVec4 withAlpha(ThemeRgb c, float alpha) { return ImVec4(c.r, c.g, c.b, alpha); }

}  // namespace

void imgui_easy_theming(ThemeRgb text, ThemeRgb head, ThemeRgb area, ThemeRgb body, ThemeRgb /*pops*/) {
  ImGuiStyle& style = ImGui::GetStyle();
  style.WindowRounding = 4.0f;
  style.ChildRounding = 4.0f;
  style.PopupRounding = 4.0f;
  style.FrameRounding = 4.0f;
  style.ScrollbarRounding = 4.0f;
  style.GrabRounding = 4.0f;

  ImVec4* colours = style.Colors;
  colours[ImGuiCol_Text] = withAlpha(text, 1.00f);
  colours[ImGuiCol_TextDisabled] = withAlpha(text, 0.50f);
  colours[ImGuiCol_WindowBg] = withAlpha(body, 1.00f);
  // Border and border shadow take the window background's tone, so window edges do not stand out.
  colours[ImGuiCol_Border] = withAlpha(body, 1.00f);
  colours[ImGuiCol_BorderShadow] = withAlpha(body, 1.00f);
  colours[ImGuiCol_TitleBg] = withAlpha(body, 1.00f);
  colours[ImGuiCol_TitleBgActive] = withAlpha(body, 1.00f);
  colours[ImGuiCol_PopupBg] = withAlpha(body, 0.95f);
  colours[ImGuiCol_FrameBg] = withAlpha(area, 0.70f);
  colours[ImGuiCol_FrameBgHovered] = withAlpha(head, 0.50f);
  colours[ImGuiCol_FrameBgActive] = withAlpha(head, 0.50f);
  colours[ImGuiCol_TitleBgCollapsed] = withAlpha(area, 0.10f);
  colours[ImGuiCol_MenuBarBg] = withAlpha(area, 0.10f);
  colours[ImGuiCol_ScrollbarBg] = withAlpha(area, 0.10f);
  colours[ImGuiCol_ScrollbarGrab] = withAlpha(head, 0.90f);
  colours[ImGuiCol_ScrollbarGrabHovered] = withAlpha(head, 0.95f);
  colours[ImGuiCol_ScrollbarGrabActive] = withAlpha(head, 1.00f);
  colours[ImGuiCol_CheckMark] = withAlpha(text, 1.00f);
  colours[ImGuiCol_SliderGrab] = withAlpha(text, 0.70f);
  colours[ImGuiCol_SliderGrabActive] = withAlpha(text, 0.80f);
  colours[ImGuiCol_Button] = withAlpha(head, 0.80f);
  colours[ImGuiCol_ButtonHovered] = withAlpha(head, 0.90f);
  // A held button drops to alpha 0.1, far below its 0.8 resting and 0.9 hovered values, so it
  // fades toward the background while pressed.
  colours[ImGuiCol_ButtonActive] = withAlpha(head, 0.10f);
  colours[ImGuiCol_Header] = withAlpha(head, 1.00f);
  colours[ImGuiCol_HeaderHovered] = withAlpha(head, 1.00f);
  colours[ImGuiCol_HeaderActive] = withAlpha(head, 1.00f);
  colours[ImGuiCol_ResizeGrip] = withAlpha(head, 1.00f);
  colours[ImGuiCol_ResizeGripHovered] = withAlpha(head, 1.00f);
  colours[ImGuiCol_ResizeGripActive] = withAlpha(head, 1.00f);
  colours[ImGuiCol_PlotLines] = withAlpha(text, 1.00f);
  colours[ImGuiCol_PlotLinesHovered] = withAlpha(head, 1.00f);
  colours[ImGuiCol_PlotHistogram] = withAlpha(text, 1.00f);
  colours[ImGuiCol_PlotHistogramHovered] = withAlpha(head, 1.00f);
  colours[ImGuiCol_TextSelectedBg] = withAlpha(text, 0.30f);
}

void SetupThemes() {
  // Text at 0.9 grey on a 0.1 grey body gives light-on-dark contrast.
  const ThemeRgb text{0.9f, 0.9f, 0.9f};
  const ThemeRgb head{0.25f, 0.25f, 0.25f};
  const ThemeRgb area{0.2f, 0.2f, 0.2f};
  const ThemeRgb body{0.1f, 0.1f, 0.1f};
  const ThemeRgb pops{0.9f, 0.9f, 0.9f};
  imgui_easy_theming(text, head, area, body, pops);
}

/*
 * Provides push and pop pairs for two button colour styles. Each pop removes exactly as many
 * colours as its push added (three for the accent style, two for the held style), so a pair must
 * enclose the same button. AccentButton wraps a single button in the accent pair.
 */
#include "ui/button_styles.h"

#include <imgui.h>

namespace {

const ImVec4 kBlue(0.023f, 0.388f, 0.858f, 0.97f);
const ImVec4 kBlueHovered(0.023f, 0.388f, 0.858f, 0.65f);
const ImVec4 kBluePressed(0.023f, 0.388f, 0.858f, 0.95f);
const ImVec4 kAccentText(0.9f, 0.9f, 0.9f, 0.97f);
const ImVec4 kDimmedText(0.9f, 0.9f, 0.9f, 0.65f);

}  // namespace

void PushAccentButtonStyle() {
  ImGui::PushStyleColor(ImGuiCol_Text, kAccentText);
  ImGui::PushStyleColor(ImGuiCol_Button, kBlue);
  ImGui::PushStyleColor(ImGuiCol_ButtonHovered, kBlueHovered);
}

void PopAccentButtonStyle() { ImGui::PopStyleColor(3); }

void PushHeldButtonStyle() {
  ImGui::PushStyleColor(ImGuiCol_Text, kDimmedText);
  ImGui::PushStyleColor(ImGuiCol_ButtonActive, kBluePressed);
}

void PopHeldButtonStyle() { ImGui::PopStyleColor(2); }

bool AccentButton(const char* label) {
  PushAccentButtonStyle();
  const bool pressed = ImGui::Button(label);
  PopAccentButtonStyle();
  return pressed;
}

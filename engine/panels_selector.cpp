// PhotoEngine: the portrait-scale selector.
//
// Four image buttons on one line: " Auto " (whose icon shows the estimated
// portrait class), close-up, half-length and full-length. The selector
// answers whether the choice changed in a way that needs new processing:
// a different reduction factor, a model revision to load, or a changed
// "scaleFactor" setting (read again every frame, so an edit of the
// settings file takes effect while the editor runs).
#include <imgui.h>

#include <algorithm>

#include "engine/panels.h"
#include "engine/photo_engine.h"
#include "services/settings.h"
#include "ui/image_button_with_text.h"

namespace {

constexpr float kIconSide = 24.0f;
constexpr int kIconPadding = 2;
const ImVec4 kSelectedBackground(1.0f, 1.0f, 1.0f, 0.3f);
const ImVec4 kOtherBackground(0.2f, 0.2f, 0.2f, 0.6f);
const ImVec4 kWhite(1.0f, 1.0f, 1.0f, 1.0f);

constexpr int32_t kScaleFactorDefault = 100;
constexpr int32_t kScaleFactorLowest = 5;
constexpr int32_t kScaleFactorHighest = 400;

}  // namespace

const char* autoScaleIconName(float faceSizeEstimate) {
  if (faceSizeEstimate > 0.25f) return "face1";
  if (faceSizeEstimate > 0.14f) return "face2";
  if (faceSizeEstimate > 0.001f) return "face3";
  return "noface";
}

bool PhotoEngine::ShowResolutionSelector() {
  ImGui::SameLine();
  ImGui::Spacing();
  ImGui::SameLine();
  return RadioFaceSize();
}

bool PhotoEngine::RadioFaceSize() {
  scaleChoiceBefore = *scaleChoice;

  const std::string autoIcon = autoScaleIconName(faceSizeEstimate);
  const TextureHandle autoTexture = autoIcon == "face1"   ? face1Icon
                                    : autoIcon == "face2" ? face2Icon
                                    : autoIcon == "face3" ? face3Icon
                                                          : nofaceIcon;
  struct ScaleButton {
    TextureHandle icon;
    const char* tooltip;
    int32_t choice;
  };
  const ScaleButton buttons[] = {{autoTexture, "Automatic human scale detection", 0},
                                 {face1Icon, "Close-up portrait", 1},
                                 {face2Icon, "Half-length portrait", 2},
                                 {face3Icon, "Full-length portrait", 3}};

  bool clicked = false;
  for (const ScaleButton& button : buttons) {
    if (button.choice != 0) ImGui::SameLine();
    const ImVec4& background = *scaleChoice == button.choice ? kSelectedBackground : kOtherBackground;
    // Icons may be missing (null): the identifiers must not come from them.
    ImGui::PushID(button.choice);
    const bool pressed =
        button.choice == 0
            ? ImGui::ImageButtonWithText(button.icon, " Auto ", ImVec2(kIconSide, kIconSide), ImVec2(0, 0),
                                         ImVec2(0, 0), ImVec2(1, 1), kIconPadding, background, kWhite)
            : ImGui::ImageButton(button.icon, ImVec2(kIconSide, kIconSide), ImVec2(0, 0), ImVec2(1, 1),
                                 kIconPadding, background, kWhite);
    if (ImGui::IsItemHovered()) ImGui::SetTooltip("%s", button.tooltip);
    ImGui::PopID();
    if (pressed) {
      // Digit keys held while clicking choose the model revision.
      SwitchModelRevision();
      *scaleChoice = button.choice;
      clicked = true;
    }
  }

  const int32_t storedFactor = getFromRegInt(settingsGroup, "scaleFactor", kScaleFactorDefault);
  scaleFactorPercent = float(std::clamp(storedFactor, kScaleFactorLowest, kScaleFactorHighest));

  bool changed = false;
  if (clicked) {
    const int32_t factor = CalcNetDownscaleK(netScaleBase);
    changed = factor != netDownscaleK || modelPending != modelRevision;
    netDownscaleK = factor;
  }
  const bool factorChanged = scaleFactorPercent != lastScaleFactorPercent;
  lastScaleFactorPercent = scaleFactorPercent;
  return changed || factorChanged;
}

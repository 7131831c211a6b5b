// PhotoEngine: the tool column left of the image view. Pan and zoom, brush,
// eraser, the brush size and "Invert mask", each also reachable from the
// keyboard (Z, B, E, "[" and "]"). With a batch list shown only pan and zoom
// is offered: the mask belongs to one photo.
#include <imgui.h>

#include <algorithm>

#include "engine/photo_engine.h"
#include "ui/keys.h"

namespace {

constexpr int32_t kPanAndZoom = 0, kBrush = 1, kEraser = 2;
constexpr float kColumnTopGap = 10.0f;
constexpr float kIconSide = 24.0f;
constexpr int kIconPadding = 2;
const ImVec2 kSizeSlider(28.0f, 100.0f);
const ImVec4 kActiveBackground(1.0f, 1.0f, 1.0f, 0.3f);
const ImVec4 kNoBackground(0.0f, 0.0f, 0.0f, 0.0f);
const ImVec4 kWhite(1.0f, 1.0f, 1.0f, 1.0f);

// One icon button of the column; true when clicked.
bool toolButton(const char* id, TextureHandle icon, bool active, const char* tooltip) {
  // The library names an image button by its texture; the id keeps buttons
  // apart when icons are missing (null).
  ImGui::PushID(id);
  const bool clicked = ImGui::ImageButton(icon, ImVec2(kIconSide, kIconSide), ImVec2(0, 0), ImVec2(1, 1),
                                          kIconPadding, active ? kActiveBackground : kNoBackground, kWhite);
  ImGui::PopID();
  if (ImGui::IsItemHovered()) ImGui::SetTooltip("%s", tooltip);
  return clicked;
}

// "]" and "[" held: one step per frame within 1..100.
int32_t grownBrushSize(int32_t size) { return size < 99 ? std::max(size, 0) + 1 : 100; }
int32_t shrunkBrushSize(int32_t size) { return size <= 100 ? std::max(size, 2) - 1 : 100; }

}  // namespace

void PhotoEngine::ToolsButtons() {
  // A change made while the processing thread ran is shown once it ends.
  if (recompositePending && processingCount == 0) recomposite(nullptr);

  const bool ctrl = ImGui::GetIO().KeyCtrl;
  bool changed = false;
  // Selecting a tool changes the view (the difference view belongs to the
  // painting tools); holding its key repeats the choice, which changes
  // nothing more.
  auto select = [&](int32_t tool) {
    changed |= brushMode != tool;
    brushMode = tool;
  };

  ImGui::SetCursorPosY(ImGui::GetCursorPosY() + kColumnTopGap);
  if (toolButton("zoom", zoomIcon, brushMode == kPanAndZoom, "Pan & Zoom") || ImGui::IsKeyDown(keys::kZ))
    select(kPanAndZoom);

  if (batchState == 0) {
    if (toolButton("brush", brushIcon, brushMode == kBrush, "Brush (Ctrl + click to fill mask)") ||
        ImGui::IsKeyDown(keys::kB)) {
      select(kBrush);
      if (ctrl) changed |= setWholeMask(255);
    }
    if (toolButton("eraser", eraserIcon, brushMode == kEraser, "Eraser (Ctrl + click to erase mask)") ||
        ImGui::IsKeyDown(keys::kE)) {
      select(kEraser);
      if (ctrl) changed |= setWholeMask(0);
    }

    if (brushMode != kPanAndZoom) {
      ImGui::VSliderInt("##BrushSize", kSizeSlider, &brushSize, 1, 100, "%d");
      if (ImGui::IsKeyDown(keys::kRightBracket))
        brushSize = grownBrushSize(brushSize);
      else if (ImGui::IsKeyDown(keys::kLeftBracket))
        brushSize = shrunkBrushSize(brushSize);
    }

    if (toolButton("swap", swapIcon, false, "Invert mask") && mask) {
      invertWholeMask();
      changed = true;
    }
  }

  if (changed) recomposite(nullptr);
}

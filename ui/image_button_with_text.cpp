// ImVec2 arithmetic of the library's internal widgets.
#define IMGUI_DEFINE_MATH_OPERATORS
#include "ui/image_button_with_text.h"

#include <imgui_internal.h>

namespace ImGui {

namespace {

// When neither side is positive, the image is one text line with spacing square, and the font
// scale is not applied. Otherwise a missing side copies the other, and both are multiplied by the
// window and global font scales: (16, 0) at scale 1.5 gives 24 by 24.
ImVec2 scaledImageSize(const ImGuiWindow& window, ImVec2 size) {
  if (size.x <= 0.0f && size.y <= 0.0f) {
    const float side = GetTextLineHeightWithSpacing();
    return ImVec2(side, side);
  }
  if (size.x <= 0.0f) size.x = size.y;
  if (size.y <= 0.0f) size.y = size.x;
  const float scale = window.FontWindowScale * GetIO().FontGlobalScale;
  return ImVec2(size.x * scale, size.y * scale);
}

}  // namespace

bool ImageButtonWithText(ImTextureID texture, const char* label, const ImVec2& imageSize, const ImVec2& buttonSize,
                         const ImVec2& uv0, const ImVec2& uv1, int framePadding, const ImVec4& backgroundColour,
                         const ImVec4& tintColour) {
  ImGuiWindow* window = GetCurrentWindow();
  // A skipped window draws nothing and reports no press.
  if (window->SkipItems) return false;
  const ImGuiStyle& style = GetStyle();

  const ImVec2 image = scaledImageSize(*window, imageSize);
  const ImGuiID id = window->GetID(label);
  ImVec2 labelArea = CalcTextSize(label, nullptr, true);
  // The label area takes the whole buttonSize, its height included. With a zero height, the image
  // alone sets the content height.
  if (buttonSize.x > 0.0f && buttonSize.x > labelArea.x) labelArea = buttonSize;
  const bool hasLabel = labelArea.x > 0.0f;

  const ImVec2 padding = framePadding >= 0 ? ImVec2(float(framePadding), float(framePadding)) : style.FramePadding;
  float gap = 0.0f;
  if (hasLabel) gap = framePadding >= 0 ? float(framePadding) : style.ItemInnerSpacing.x;

  const float contentHeight = ImMax(image.y, labelArea.y);
  // The width is laid out as padding, image, gap, label, padding. Padding 4, image 24, gap 4 and
  // label 60 give 96.
  const ImVec2 total(padding.x + image.x + gap + labelArea.x + padding.x, contentHeight + 2.0f * padding.y);
  const ImRect bb(window->DC.CursorPos, window->DC.CursorPos + total);
  ItemSize(bb);
  // An item that ItemAdd rejects is neither drawn nor pressable.
  if (!ItemAdd(bb, id)) return false;

  bool hovered = false, held = false;
  const bool pressed = ButtonBehavior(bb, id, &hovered, &held);

  ImU32 frameColour = 0;
  // A background with positive alpha replaces the style colours in every state, so hovering and
  // pressing show no change.
  if (backgroundColour.w > 0.0f)
    frameColour = GetColorU32(backgroundColour);
  else
    frameColour = GetColorU32(held && hovered ? ImGuiCol_ButtonActive
                              : hovered       ? ImGuiCol_ButtonHovered
                                              : ImGuiCol_Button);
  RenderNavHighlight(bb, id);
  // The rounding never exceeds the smaller padding, so padding 0 gives square corners.
  RenderFrame(bb.Min, bb.Max, frameColour, true, ImClamp(ImMin(padding.x, padding.y), 0.0f, style.FrameRounding));

  // The shorter of image and label is centred on the taller.
  const ImVec2 start = bb.Min + padding;
  // Image 24 high and label 16 high: the label starts 4 lower, and the image at the top.
  const float imageTop = start.y + ImMax(0.0f, (labelArea.y - image.y) * 0.5f);
  const float labelTop = start.y + ImMax(0.0f, (image.y - labelArea.y) * 0.5f);
  if (texture != nullptr && tintColour.w > 0.0f)
    window->DrawList->AddImage(texture, ImVec2(start.x, imageTop), ImVec2(start.x + image.x, imageTop + image.y), uv0,
                               uv1, GetColorU32(tintColour));
  if (hasLabel) RenderText(ImVec2(start.x + image.x + gap, labelTop), label);
  return pressed;
}

}  // namespace ImGui

// An image button with a text label beside the image, which Dear ImGui
// lacks: [padding | image | gap | label | padding].
#pragma once

#include <imgui.h>

namespace ImGui {

// `imageSize`: when one side is positive, a non-positive side copies it and
// both follow the font scale; when neither is, the image is one text line
// (with spacing) square. `buttonSize`: a positive width larger than the
// label's text makes the label area that size. `framePadding` 0 or more is
// both paddings and the gap before a non-empty label; negative takes the
// style's frame padding and inner spacing. A background with alpha 0 takes
// the style's button colours; a tint with alpha 0 draws no image, and so
// does a null texture. The label's text after "##" is not shown.
// True when pressed.
bool ImageButtonWithText(ImTextureID texture, const char* label, const ImVec2& imageSize = ImVec2(0, 0),
                         const ImVec2& buttonSize = ImVec2(0, 0), const ImVec2& uv0 = ImVec2(0, 0),
                         const ImVec2& uv1 = ImVec2(1, 1), int framePadding = -1,
                         const ImVec4& backgroundColour = ImVec4(0, 0, 0, 0),
                         const ImVec4& tintColour = ImVec4(1, 1, 1, 1));

}  // namespace ImGui

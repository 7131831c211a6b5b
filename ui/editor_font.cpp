#include "ui/editor_font.h"

#include <imgui.h>
#include <stb_truetype.h>

namespace {

constexpr float kFontPoints = 22.0f;

// Cyrillic, Latin-1, general punctuation, kana and CJK punctuation, and the
// full-width forms: what the editor's texts and photo names commonly need.
constexpr ImWchar kGlyphRanges[] = {
    0x0400, 0x044F, 0x0020, 0x00FF, 0x2000, 0x206F, 0x3000, 0x30FF, 0x31F0, 0x31FF, 0xFF00, 0xFFEF, 0,
};

// The atlas builder stops the program on bytes that are not a font, so they
// are checked here first.
bool readableFont(const std::vector<unsigned char>& ttf) {
  if (ttf.size() < 12) return false;
  const int offset = stbtt_GetFontOffsetForIndex(ttf.data(), 0);
  stbtt_fontinfo info;
  return offset >= 0 && stbtt_InitFont(&info, ttf.data(), offset) != 0;
}

}  // namespace

bool AddEditorFont(const std::vector<unsigned char>& ttf, float framebufferScale) {
  if (!readableFont(ttf)) return false;
  if (framebufferScale <= 0.0f) framebufferScale = 1.0f;
  ImFontAtlas* atlas = ImGui::GetIO().Fonts;

  ImFontConfig config;
  // The bytes stay the caller's; the atlas only reads them while building.
  config.FontDataOwnedByAtlas = false;
  config.OversampleH = 1;
  config.OversampleV = 1;
  config.PixelSnapH = true;
  config.FontBuilderFlags = 1;
  // Glyphs are made at the framebuffer's resolution and drawn at 22 points.
  ImFont* font = atlas->AddFontFromMemoryTTF(const_cast<unsigned char*>(ttf.data()), int(ttf.size()),
                                             kFontPoints * framebufferScale, &config, kGlyphRanges);
  if (font == nullptr) return false;
  if (!atlas->Build()) {
    atlas->Clear();
    return false;
  }
  font->Scale = 1.0f / framebufferScale;
  atlas->ClearInputData();
  return true;
}

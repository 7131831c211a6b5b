// PhotoEngine: the user interface's resources, prepared once when the window
// starts: the theme, the font and the icon textures. A missing file leaves
// the library's font or an empty icon (its buttons then show no image).
#include <imgui.h>
#include <lodepng.h>

#include <vector>

#include "engine/photo_engine.h"
#include "engine/resource_files.h"
#include "ui/editor_font.h"
#include "ui/theme.h"

namespace {

// PNG bytes as a texture of the window; null when they do not decode or the
// window makes no textures.
TextureHandle textureFromPng(WindowHost& host, const unsigned char* bytes, std::size_t size) {
  std::vector<unsigned char> rgba;
  unsigned width = 0, height = 0;
  if (lodepng::decode(rgba, width, height, bytes, size) != 0 || width == 0 || height == 0) return nullptr;
  std::vector<float> pixels(rgba.size());
  for (std::size_t i = 0; i < rgba.size(); ++i) pixels[i] = float(rgba[i]) / 255.0f;
  return host.createTexture(pixels.data(), int32_t(width), int32_t(height));
}

}  // namespace

void PhotoEngine::PrepareResources() {
  if (headerTexture != nullptr) return;
  SetupThemes();

  {
    // The font bytes are needed only while the atlas is built.
    const std::vector<unsigned char> font = loadResource("Quicksand-Regular", "ttf");
    AddEditorFont(font, ImGui::GetIO().DisplayFramebufferScale.x);
  }

  const std::vector<unsigned char> header = loadResource("header", "png");
  if (!header.empty()) headerTexture = textureFromPng(*windowHost, header.data(), header.size());

  const struct {
    const char* name;
    TextureHandle& texture;
  } icons[] = {
      {"zoom", zoomIcon},     {"brush", brushIcon}, {"eraser", eraserIcon}, {"swap", swapIcon},
      {"delete", deleteIcon}, {"face1", face1Icon}, {"face2", face2Icon},   {"face3", face3Icon},
      {"noface", nofaceIcon},
  };
  for (const auto& icon : icons) {
    const std::vector<unsigned char> png = loadResource(icon.name, "png");
    if (!png.empty()) LoadButtonIcon(png.data(), png.size(), icon.texture);
  }
}

void PhotoEngine::LoadButtonIcon(const unsigned char* bytes, std::size_t size, TextureHandle& texture) {
  const TextureHandle made = textureFromPng(*windowHost, bytes, size);
  if (made != nullptr) texture = made;
}

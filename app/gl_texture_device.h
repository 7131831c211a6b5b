// The OpenGL side of the display textures: RGBA 8-bit, linear filtering,
// edges clamped, no mipmaps. Calls need the window's context current.
#pragma once

#include "app/gl_textures.h"

class OpenGLTextureDevice : public TextureDevice {
 public:
  std::vector<uint32_t> reserveNames(int32_t count) override;
  void upload(uint32_t name, const uint8_t* rgba, int32_t width, int32_t height) override;
  void uploadRegion(uint32_t name, const uint8_t* rgba, int32_t x, int32_t y, int32_t width,
                    int32_t height) override;
  void destroy(uint32_t name) override;
};

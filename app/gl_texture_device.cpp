/*
 * Carries out TextureDevice's calls with OpenGL. Names come from glGenTextures. Each upload binds
 * its texture only for its own calls and then restores whichever 2D texture was bound before, so
 * state set elsewhere is left as it was.
 */
#include "app/gl_texture_device.h"

#define GL_GLEXT_PROTOTYPES
#include <GL/gl.h>

std::vector<uint32_t> OpenGLTextureDevice::reserveNames(int32_t count) {
  // A zero or negative count gives an empty list and makes no GL call.
  std::vector<GLuint> names(std::size_t(count > 0 ? count : 0));
  if (!names.empty()) glGenTextures(GLsizei(names.size()), names.data());
  return std::vector<uint32_t>(names.begin(), names.end());
}

void OpenGLTextureDevice::upload(uint32_t name, const uint8_t* rgba, int32_t width, int32_t height) {
  GLint previous = 0;
  glGetIntegerv(GL_TEXTURE_BINDING_2D, &previous);
  glBindTexture(GL_TEXTURE_2D, name);
  glTexParameteri(GL_TEXTURE_2D, GL_TEXTURE_MIN_FILTER, GL_LINEAR);
  glTexParameteri(GL_TEXTURE_2D, GL_TEXTURE_MAG_FILTER, GL_LINEAR);
  glTexParameteri(GL_TEXTURE_2D, GL_TEXTURE_WRAP_S, GL_CLAMP_TO_EDGE);
  glTexParameteri(GL_TEXTURE_2D, GL_TEXTURE_WRAP_T, GL_CLAMP_TO_EDGE);
  // The buffers hold tightly packed RGBA rows with no padding. Alignment 1 and a row length of 0,
  // which means the width itself, read them exactly.
  glPixelStorei(GL_UNPACK_ALIGNMENT, 1);
  glPixelStorei(GL_UNPACK_ROW_LENGTH, 0);
  glTexImage2D(GL_TEXTURE_2D, 0, GL_RGBA8, width, height, 0, GL_RGBA, GL_UNSIGNED_BYTE, rgba);
  glBindTexture(GL_TEXTURE_2D, GLuint(previous));
}

void OpenGLTextureDevice::uploadRegion(uint32_t name, const uint8_t* rgba, int32_t x, int32_t y, int32_t width,
                                       int32_t height) {
  GLint previous = 0;
  glGetIntegerv(GL_TEXTURE_BINDING_2D, &previous);
  glBindTexture(GL_TEXTURE_2D, name);
  glPixelStorei(GL_UNPACK_ALIGNMENT, 1);
  glPixelStorei(GL_UNPACK_ROW_LENGTH, 0);
  // The region's bytes form their own width x height block. The rectangle has to lie inside the
  // texture as it was first uploaded.
  glTexSubImage2D(GL_TEXTURE_2D, 0, x, y, width, height, GL_RGBA, GL_UNSIGNED_BYTE, rgba);
  glBindTexture(GL_TEXTURE_2D, GLuint(previous));
}

void OpenGLTextureDevice::destroy(uint32_t name) {
  const GLuint texture = name;
  glDeleteTextures(1, &texture);
}

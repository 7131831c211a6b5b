// OpenGLTextures: the display textures of the window, their owner list and
// their release one frame after replacement.
//
// A texture handle is the OpenGL texture name cast to a pointer, the form in
// which Dear ImGui's OpenGL back end takes a texture. Every texture made here
// stands in the live-texture list (`bufferTextures`) until
// OpenGL_ReleaseTexture removes and destroys it, or the list closes.
//
// OpenGL may only be called on the thread that owns the context (the main
// thread), but the processing thread and the batch loader make textures too.
// So making a texture never touches OpenGL: it converts the pixels on the
// calling thread, takes a name from a small reserve the main thread keeps
// filled, and queues the upload. The main thread uploads the queue at the
// start of each frame and again just before rendering, so a texture made
// while a frame is built is already drawn in that frame.
//
// Replaced textures go to the pending releases and are destroyed at the start
// of the next frame: the frame that replaced them may still draw them.
//
// Photo textures are converted for the display on upload (display_colour.h);
// the interface's own pictures (icons) are made while photo colours are
// switched off and are uploaded as they are.
#pragma once

#include <cstddef>
#include <cstdint>
#include <deque>
#include <mutex>
#include <vector>

#include "engine/window_host.h"

class DisplayColour;

// The graphics library's side of textures, called on the main thread only:
// OpenGL in the window, a recording stand-in in the tests.
class TextureDevice {
 public:
  virtual ~TextureDevice() = default;
  // `count` new texture names, not yet backed by storage.
  virtual std::vector<uint32_t> reserveNames(int32_t count) = 0;
  virtual void upload(uint32_t name, const uint8_t* rgba, int32_t width, int32_t height) = 0;
  // Replaces the width x height pixels at (x, y) of an uploaded texture.
  virtual void uploadRegion(uint32_t name, const uint8_t* rgba, int32_t x, int32_t y, int32_t width,
                            int32_t height) = 0;
  virtual void destroy(uint32_t name) = 0;
};

class OpenGLTextures {
 public:
  // Names kept in reserve for textures made off the main thread.
  static constexpr int32_t kReservedNames = 64;

  OpenGLTextures() = default;
  OpenGLTextures(const OpenGLTextures&) = delete;
  OpenGLTextures& operator=(const OpenGLTextures&) = delete;

  //---------------------------------------------------------------------------
  // Any thread
  //---------------------------------------------------------------------------

  // A texture of width x height pixels of four floats (R, G, B, A, rows top
  // to bottom), drawable from the next upload on. Null while the list is
  // closed (no window), for an empty image, or when the name reserve is
  // used up between two frames.
  TextureHandle OpenGL_CreateTextureFromBytes(const float* rgbaPixels, int32_t width, int32_t height);

  // Releases `texture` at the start of the next frame. Null is ignored.
  void releaseAtNextFrame(TextureHandle texture);

  // Queues new pixels for columns [x, x + regionWidth) and rows [y, y +
  // regionHeight) of a live texture made from width x height pixels, taken
  // from `rgbaPixels` (the whole image, as when it was made); uploaded after
  // anything queued for the texture before. False (nothing queued) for a
  // texture not in the live list or a region outside the image.
  bool OpenGL_UpdateTextureRegion(TextureHandle texture, const float* rgbaPixels, int32_t width, int32_t height,
                                  int32_t x, int32_t y, int32_t regionWidth, int32_t regionHeight);

  // Whether textures made from now on hold photo colours (the default) and
  // are converted for the display, or interface pictures kept as they are.
  void setPhotoColours(bool photo);

  //---------------------------------------------------------------------------
  // Main thread, with the context current
  //---------------------------------------------------------------------------

  // Starts making textures on `device`.
  void open(TextureDevice& device);
  // Destroys every texture in the list and stops making textures.
  void close();

  // Frame step 1: destroys the textures released since the last call.
  void releasePending();
  // Uploads the queued textures, converted for the display, and refills the
  // name reserve.
  void uploadPending(const DisplayColour& colour);

  // Removes `texture` from the live list, wherever it stands, and destroys
  // it; a queued upload of it is dropped. A texture not in the list
  // (already released, or not made here) is ignored.
  void OpenGL_ReleaseTexture(TextureHandle texture);

  // The live list in creation order, and the uploads still queued.
  std::vector<TextureHandle> liveTextures() const;
  std::size_t queuedUploads() const;

 private:
  struct PendingUpload {
    uint32_t name;
    int32_t width, height;
    bool photoColours;
    std::vector<uint8_t> rgba;
    bool region = false;  // width x height pixels at (x, y) of the texture
    int32_t x = 0, y = 0;
  };

  // Removes `name` from the list and the queue; false when it is not live.
  bool forget(uint32_t name);

  mutable std::mutex mutex;  // guards everything below
  TextureDevice* device = nullptr;
  std::vector<uint32_t> reservedNames;
  std::vector<uint32_t> bufferTextures;
  std::deque<PendingUpload> uploads;
  std::vector<TextureHandle> pendingReleases;
  bool photoColours = true;
};

// Handle <-> OpenGL name.
inline TextureHandle textureHandleOf(uint32_t name) { return reinterpret_cast<TextureHandle>(uintptr_t(name)); }
inline uint32_t textureNameOf(TextureHandle handle) { return uint32_t(reinterpret_cast<uintptr_t>(handle)); }

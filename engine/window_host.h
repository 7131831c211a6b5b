// WindowHost: what the engine asks of the window it is shown in.
//
// The engine runs with or without a window. Textures, the keyboard and the
// drawing of notifications belong to the window; the engine reaches them only
// through this interface, so a command-line tool or a test runs the whole
// pipeline with the headless host below (no textures, no keys, notifications
// on standard error).
#pragma once

#include <cstdint>

class PhotoEngine;

// A texture as the user-interface library identifies it; null means none.
using TextureHandle = void*;

class WindowHost {
 public:
  virtual ~WindowHost() = default;

  // Makes a texture from width x height pixels of four floats (R, G, B, A),
  // rows top to bottom. Null when the window cannot make one yet.
  // Called from the user-interface thread and the processing thread.
  virtual TextureHandle createTexture(const float* rgbaPixels, int32_t width, int32_t height) = 0;

  // Releases a texture at the start of the next frame, since the frame being
  // built may still draw it. Null is ignored. Called from the same threads.
  virtual void releaseTextureLater(TextureHandle texture) = 0;

  // Replaces the pixels of columns [x, x + regionWidth) and rows [y, y +
  // regionHeight) of `texture`, made from width x height pixels, with those
  // of `rgbaPixels` (a whole image of that size): a brush stroke changes a
  // few pixels of a large display copy. False when the window cannot (no
  // window, a texture it does not hold, a region outside it); the caller
  // then makes a new texture. Main thread.
  virtual bool updateTextureRegion(TextureHandle /*texture*/, const float* /*rgbaPixels*/, int32_t /*width*/,
                                   int32_t /*height*/, int32_t /*x*/, int32_t /*y*/, int32_t /*regionWidth*/,
                                   int32_t /*regionHeight*/) {
    return false;
  }

  // Whether the digit key (0..9) is held in the current frame.
  virtual bool isDigitKeyHeld(int32_t digit) = 0;

  // Whether a window draws the engine's notifications.
  virtual bool drawsNotifications() const = 0;

  // Opens the editor window for `engine` and runs it until the window is
  // closed. Without a window (the default) it returns at once.
  virtual void runEditorWindow(PhotoEngine& /*engine*/) {}

  // Cursor over the window: 0 hide, 1 show, 2 arrow, 3 open hand, 4 closed
  // hand, 5 brush circle, 6 eraser circle (both for a brush of `size`
  // points); other kinds do nothing. Main thread only; no window, no cursor.
  virtual void setCursor(int32_t /*kind*/, float /*size*/) {}
};

// The host of a run without a window.
class HeadlessWindowHost : public WindowHost {
 public:
  TextureHandle createTexture(const float*, int32_t, int32_t) override { return nullptr; }
  void releaseTextureLater(TextureHandle) override {}
  bool isDigitKeyHeld(int32_t) override { return false; }
  bool drawsNotifications() const override { return false; }

  // The one instance engines start with.
  static HeadlessWindowHost& instance();
};

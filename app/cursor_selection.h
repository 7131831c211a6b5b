// CursorSelection: which cursor the editor asked for, and when it counts.
//
// The editor names a cursor kind every frame it cares (SetCursorMac); Dear
// ImGui has a cursor of its own (text fields, resize grips). The editor's
// choice of a frame wins; a frame without one shows the library's cursor.
// The choices count only while the pointer is inside the window: outside it
// the desktop's cursor is left alone. Hiding is a state: it lasts until the
// editor shows the cursor again.
//
// This is the window-system-free half; window_cursors.h puts the result on
// the screen. Main thread only.
#pragma once

#include <cstdint>

#include "app/cursor_images.h"

enum class EditorCursor { Library, Arrow, HandOpen, HandClosed, Brush, Eraser };

class CursorSelection {
 public:
  void setMouseInWindow(bool inside) { pointerInside = inside; }
  bool mouseInWindow() const { return pointerInside; }

  // The editor's request: 0 hide, 1 show, 2 arrow, 3 open hand, 4 closed
  // hand, 5 brush circle and 6 eraser circle for a brush of `size` points;
  // other kinds do nothing.
  void select(int32_t kind, float size);

  // The shape for the frame that ends (Library when the editor chose none)
  // and the start of a new frame without a choice.
  EditorCursor takeFrameShape();

  bool hidden() const { return cursorHidden; }

  // The circle image of the brush (Brush) or eraser (Eraser) cursor, and a
  // number that changes whenever that image is redrawn.
  const CursorImage& circle(EditorCursor shape) const { return circles[circleIndex(shape)].image; }
  uint32_t circleVersion(EditorCursor shape) const { return circles[circleIndex(shape)].version; }

 private:
  struct Circle {
    CursorImage image;
    float size = 0.0f;   // the size it was drawn for
    uint32_t version = 0;
  };
  static int circleIndex(EditorCursor shape) { return shape == EditorCursor::Eraser ? 1 : 0; }
  void redrawCircle(EditorCursor shape, float size);

  bool pointerInside = false;
  bool cursorHidden = false;
  EditorCursor frameShape = EditorCursor::Library;
  Circle circles[2];
};

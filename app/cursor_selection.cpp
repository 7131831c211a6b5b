/*
 * Records the editor's cursor requests. select sets either a per-frame shape or the lasting hidden
 * state, and it redraws the brush or eraser circle when that circle's size changes. takeFrameShape
 * then hands over the frame's shape and resets it to Library.
 */
#include "app/cursor_selection.h"

#include <cstdio>

void CursorSelection::select(int32_t kind, float size) {
  // Requests made while the pointer is outside the window are dropped, not kept for later.
  if (!pointerInside) return;
  switch (kind) {
    case 0: cursorHidden = true; break;
    case 1: cursorHidden = false; break;
    case 2: frameShape = EditorCursor::Arrow; break;
    case 3: frameShape = EditorCursor::HandOpen; break;
    case 4: frameShape = EditorCursor::HandClosed; break;
    case 5:
      redrawCircle(EditorCursor::Brush, size);
      frameShape = EditorCursor::Brush;
      break;
    case 6:
      redrawCircle(EditorCursor::Eraser, size);
      frameShape = EditorCursor::Eraser;
      break;
    default: break;
  }
}

EditorCursor CursorSelection::takeFrameShape() {
  const EditorCursor shape = frameShape;
  frameShape = EditorCursor::Library;
  return shape;
}

void CursorSelection::redrawCircle(EditorCursor shape, float size) {
  Circle& circle = circles[circleIndex(shape)];
  // The editor asks every frame; a new cursor is made only when the size
  // changes.
  if (circle.version != 0 && circle.size == size) return;
  circle.image = drawCircleCursor(size);
  circle.size = size;
  // The version rises even when the redrawn image is empty, so anything watching circleVersion
  // still sees the change.
  ++circle.version;
  if (circle.image.empty()) std::fprintf(stderr, "%s\n", shape == EditorCursor::Brush ? "image3 nil" : "image4 nil");
}

#include "app/cursor_selection.h"

#include <cstdio>

void CursorSelection::select(int32_t kind, float size) {
  if (!pointerInside) return;
  switch (kind) {
    case 0: cursorHidden = true; break;
    case 1: cursorHidden = false; break;
    case 2: frameShape = CursorShape::Arrow; break;
    case 3: frameShape = CursorShape::HandOpen; break;
    case 4: frameShape = CursorShape::HandClosed; break;
    case 5:
      redrawCircle(CursorShape::Brush, size);
      frameShape = CursorShape::Brush;
      break;
    case 6:
      redrawCircle(CursorShape::Eraser, size);
      frameShape = CursorShape::Eraser;
      break;
    default: break;
  }
}

CursorShape CursorSelection::takeFrameShape() {
  const CursorShape shape = frameShape;
  frameShape = CursorShape::Library;
  return shape;
}

void CursorSelection::redrawCircle(CursorShape shape, float size) {
  Circle& circle = circles[circleIndex(shape)];
  // The editor asks every frame; a new cursor is made only when the size
  // changes.
  if (circle.version != 0 && circle.size == size) return;
  circle.image = drawCircleCursor(size);
  circle.size = size;
  ++circle.version;
  if (circle.image.empty()) std::fprintf(stderr, "%s\n", shape == CursorShape::Brush ? "image3 nil" : "image4 nil");
}

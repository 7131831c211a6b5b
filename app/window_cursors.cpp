/*
 * Creates every GLFW cursor the editor can show when constructed and keeps them until destruction.
 * Each frame, apply asks cursorFor for the shape the CursorSelection chose. The arrow and the
 * hands map to fixed cursors. Brush and Eraser map to circle cursors, rebuilt only when the
 * selection's circle version changes. Library maps to the standard cursor for Dear ImGui's cursor
 * number. The shown pointer remembers what is on the window, so GLFW is called only on a change,
 * and a missing image can fall back to it.
 */
#include "app/window_cursors.h"

#include <GLFW/glfw3.h>
#include <imgui.h>
#include <lodepng.h>

#include <cstdio>
#include <string>
#include <vector>

#include "engine/resource_files.h"

namespace {

GLFWcursor* makeCursor(const CursorImage& image) {
  // An empty image yields null, which the callers treat as keeping the cursor already shown.
  if (image.empty()) return nullptr;
  // GLFWimage takes a non-const pixel pointer, hence the const_cast; GLFW only reads the pixels to
  // build the cursor.
  GLFWimage glfwImage{image.width, image.height, const_cast<unsigned char*>(image.rgba.data())};
  return glfwCreateCursor(&glfwImage, image.hotX, image.hotY);
}

// A hand cursor from its shipped PNG; null (with the log line) when missing.
GLFWcursor* loadHandCursor(const std::string& resource, const char* missingLog, int32_t side) {
  const std::vector<unsigned char> png = loadResource(resource, "png");
  std::vector<unsigned char> rgba;
  unsigned width = 0, height = 0;
  // A width of 0 also rejects a decoded image with no pixels before it reaches scaleCursorImage.
  if (png.empty() || lodepng::decode(rgba, width, height, png) != 0 || width == 0) {
    std::fprintf(stderr, "%s\n", missingLog);
    return nullptr;
  }
  return makeCursor(scaleCursorImage(rgba, int32_t(width), int32_t(height), side));
}

}  // namespace

WindowCursors::WindowCursors(GLFWwindow* window) : window(window) {
  arrow = glfwCreateStandardCursor(GLFW_ARROW_CURSOR);
  handOpen = loadHandCursor("HandOpen144", "image1 nil", kHandCursorSide);
  handClosed = loadHandCursor("HandClosed144", "image2 nil", kHandCursorSide);
  // GLFW 3.3 has no diagonal or all-way resize shapes; the arrow stands in.
  libraryCursors[ImGuiMouseCursor_Arrow] = arrow;
  libraryCursors[ImGuiMouseCursor_TextInput] = glfwCreateStandardCursor(GLFW_IBEAM_CURSOR);
  libraryCursors[ImGuiMouseCursor_ResizeNS] = glfwCreateStandardCursor(GLFW_VRESIZE_CURSOR);
  libraryCursors[ImGuiMouseCursor_ResizeEW] = glfwCreateStandardCursor(GLFW_HRESIZE_CURSOR);
  libraryCursors[ImGuiMouseCursor_Hand] = glfwCreateStandardCursor(GLFW_HAND_CURSOR);
}

WindowCursors::~WindowCursors() {
  // The window's cursor is reset first, so no cursor destroyed below stays set on it.
  glfwSetCursor(window, nullptr);
  // arrow also fills the Arrow slot, so it is skipped here and destroyed once, at the end.
  for (GLFWcursor* cursor : libraryCursors)
    if (cursor != nullptr && cursor != arrow) glfwDestroyCursor(cursor);
  for (Circle& circle : circles)
    if (circle.cursor != nullptr) glfwDestroyCursor(circle.cursor);
  if (handOpen != nullptr) glfwDestroyCursor(handOpen);
  if (handClosed != nullptr) glfwDestroyCursor(handClosed);
  if (arrow != nullptr) glfwDestroyCursor(arrow);
}

void WindowCursors::apply(CursorSelection& selection, int32_t libraryCursor) {
  GLFWcursor* wanted = cursorFor(selection, selection.takeFrameShape(), libraryCursor);
  if (wanted != shown) {
    glfwSetCursor(window, wanted);
    shown = wanted;
  }
  // Hiding is switched apart from the shape, so a hidden cursor keeps its shape for when it shows
  // again.
  if (selection.hidden() != hiddenShown) {
    glfwSetInputMode(window, GLFW_CURSOR, selection.hidden() ? GLFW_CURSOR_HIDDEN : GLFW_CURSOR_NORMAL);
    hiddenShown = selection.hidden();
  }
}

GLFWcursor* WindowCursors::cursorFor(CursorSelection& selection, EditorCursor shape, int32_t libraryCursor) {
  switch (shape) {
    case EditorCursor::Arrow: return arrow;
    // A missing hand image leaves the cursor as it is.
    case EditorCursor::HandOpen: return handOpen != nullptr ? handOpen : shown;
    case EditorCursor::HandClosed: return handClosed != nullptr ? handClosed : shown;
    case EditorCursor::Brush:
    case EditorCursor::Eraser: return circleCursor(selection, shape);
    case EditorCursor::Library: break;
  }
  // A number outside the nine slots, or a slot left null (such as the resize shapes GLFW lacks),
  // falls back to the arrow.
  if (libraryCursor >= 0 && libraryCursor < int32_t(std::size(libraryCursors)) &&
      libraryCursors[libraryCursor] != nullptr)
    return libraryCursors[libraryCursor];
  return arrow;
}

GLFWcursor* WindowCursors::circleCursor(CursorSelection& selection, EditorCursor shape) {
  // Slot 1 holds the eraser and slot 0 the brush.
  Circle& circle = circles[shape == EditorCursor::Eraser ? 1 : 0];
  // The cursor is rebuilt only when the selection's version differs from the one last built, so an
  // unchanged circle costs nothing per frame.
  if (circle.version != selection.circleVersion(shape)) {
    GLFWcursor* redrawn = makeCursor(selection.circle(shape));
    if (circle.cursor != nullptr) {
      // The old cursor may be the one on the window; GLFW must not keep it.
      if (shown == circle.cursor) {
        glfwSetCursor(window, redrawn);
        shown = redrawn;
      }
      glfwDestroyCursor(circle.cursor);
    }
    circle.cursor = redrawn;
    circle.version = selection.circleVersion(shape);
  }
  // When the redraw failed, the cursor is null and the one already on the window stays.
  return circle.cursor != nullptr ? circle.cursor : shown;
}

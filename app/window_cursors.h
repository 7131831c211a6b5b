// WindowCursors: puts the selected cursor on the GLFW window.
//
// The open and closed hands come from the shipped images "HandOpen144" and
// "HandClosed144"; the brush and eraser circles from cursor_images.h; the
// arrow and Dear ImGui's own cursors are the desktop's standard shapes. The
// cursor is changed only when it differs from the one shown, once per frame.
#pragma once

#include <cstdint>

#include "app/cursor_selection.h"

struct GLFWwindow;
struct GLFWcursor;

class WindowCursors {
 public:
  // Side in pixels of the hand cursors.
  static constexpr int32_t kHandCursorSide = 32;

  explicit WindowCursors(GLFWwindow* window);
  ~WindowCursors();
  WindowCursors(const WindowCursors&) = delete;
  WindowCursors& operator=(const WindowCursors&) = delete;

  // End of frame: shows what `selection` chose, or the library's cursor
  // (a Dear ImGui cursor number) when it chose none.
  void apply(CursorSelection& selection, int32_t libraryCursor);

 private:
  GLFWcursor* cursorFor(CursorSelection& selection, EditorCursor shape, int32_t libraryCursor);
  GLFWcursor* circleCursor(CursorSelection& selection, EditorCursor shape);

  GLFWwindow* window;
  GLFWcursor* arrow = nullptr;
  GLFWcursor* handOpen = nullptr;    // null when the image is missing
  GLFWcursor* handClosed = nullptr;
  GLFWcursor* libraryCursors[9] = {};  // by Dear ImGui cursor number
  struct Circle {
    GLFWcursor* cursor = nullptr;
    uint32_t version = 0;
  } circles[2];                      // brush, eraser
  GLFWcursor* shown = nullptr;
  bool hiddenShown = false;
};

// The menu bar: the device choices and the version check, drawn with Dear
// ImGui in the window's top-right corner, which the editor leaves free, over
// the editor's own drawing.
#pragma once

#include <cstdint>

class PhotoEngine;

enum class MenuAction {
  NoAction,
  SwitchToGPU0,  // the device choices take effect at the next start
  SwitchToGPU1,
  SwitchToGPU2,
  DisableGPU,    // flips the stored "disable the graphics card" choice
  CheckVersion,
  Quit,          // closes the window as its close box does
};

// Carries out a menu action on the engine (Quit is the window's business).
void runMenuAction(PhotoEngine& engine, MenuAction action);

// Draws the menu bar for a window `width` points wide (inside a frame) and
// answers the action chosen in this frame.
MenuAction drawMenuBar(float width);

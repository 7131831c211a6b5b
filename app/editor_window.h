// The editor window: a GLFW window with an OpenGL 3 context whose frames the
// Renderer draws, once per display refresh, until the user closes it.
//
// Closing the window ends editing (the engine's Close) before the window
// goes; files dropped on it follow drop_rules.h; the pointer entering and
// leaving it decides whether the editor's cursors apply.
#pragma once

class PhotoEngine;
class GlfwWindowHost;

// Told on standard error when the window cannot be opened.
inline constexpr const char* kNoDisplayMessage =
    "Pelarin Evenia needs a display for its window (none was found, or it has no OpenGL 3).\n"
    "To retouch photos without a display use the command-line tool: evenia-cli --help";

// Creates the window for `engine`, runs it until it is closed and takes it
// down again. False, with kNoDisplayMessage, when no window could be made.
bool StartOpenGLWindow(PhotoEngine& engine, GlfwWindowHost& host);

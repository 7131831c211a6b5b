// Keys the editor reads. The window's back end fills Dear ImGui's
// io.KeysDown[] with GLFW key codes, so those codes index it; the header is
// used only for its constants (nothing is linked from GLFW).
#pragma once

#define GLFW_INCLUDE_NONE
#include <GLFW/glfw3.h>

namespace keys {

constexpr int kSpace = GLFW_KEY_SPACE;
constexpr int kC = GLFW_KEY_C;
constexpr int kP = GLFW_KEY_P;
constexpr int kKeypadMultiply = GLFW_KEY_KP_MULTIPLY;
constexpr int kKeypadSubtract = GLFW_KEY_KP_SUBTRACT;

}  // namespace keys

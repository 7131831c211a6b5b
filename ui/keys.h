// Keys the editor reads. The window's back end fills Dear ImGui's
// io.KeysDown[] with GLFW key codes, so those codes index it; the header is
// used only for its constants (nothing is linked from GLFW).
#pragma once

#define GLFW_INCLUDE_NONE
#include <GLFW/glfw3.h>

namespace keys {

constexpr int kSpace = GLFW_KEY_SPACE;
constexpr int kB = GLFW_KEY_B;
constexpr int kC = GLFW_KEY_C;
constexpr int kE = GLFW_KEY_E;
constexpr int kP = GLFW_KEY_P;
constexpr int kZ = GLFW_KEY_Z;
constexpr int kLeftBracket = GLFW_KEY_LEFT_BRACKET;
constexpr int kRightBracket = GLFW_KEY_RIGHT_BRACKET;
constexpr int kKeypadMultiply = GLFW_KEY_KP_MULTIPLY;
constexpr int kKeypadSubtract = GLFW_KEY_KP_SUBTRACT;

}  // namespace keys

// The monitor profile an X server publishes (the "_ICC_PROFILE" property of
// the root window, set by colour managers), empty when there is none.
#pragma once

#include <cstdint>
#include <vector>

struct GLFWwindow;

std::vector<uint8_t> readX11DisplayProfile(GLFWwindow* window);

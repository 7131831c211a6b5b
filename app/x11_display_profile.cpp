#include "app/x11_display_profile.h"

#include <X11/Xatom.h>
#include <X11/Xlib.h>

#define GLFW_EXPOSE_NATIVE_X11
#include <GLFW/glfw3.h>
#include <GLFW/glfw3native.h>

std::vector<uint8_t> readX11DisplayProfile(GLFWwindow* window) {
  Display* display = window != nullptr ? glfwGetX11Display() : nullptr;
  if (display == nullptr) return {};
  // Only look the atom up: asking for it by name must not create it.
  const Atom property = XInternAtom(display, "_ICC_PROFILE", True);
  if (property == None) return {};

  Atom type = None;
  int format = 0;
  unsigned long itemCount = 0, bytesAfter = 0;
  unsigned char* data = nullptr;
  // The length is counted in 32-bit units; a profile is far below this.
  const int status = XGetWindowProperty(display, DefaultRootWindow(display), property, 0, 64L * 1024 * 1024, False,
                                        AnyPropertyType, &type, &format, &itemCount, &bytesAfter, &data);
  std::vector<uint8_t> profile;
  if (status == Success && data != nullptr && format == 8) profile.assign(data, data + itemCount);
  if (data != nullptr) XFree(data);
  return profile;
}

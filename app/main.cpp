// Pelarin Evenia: the editor.
//
//   pelarin-evenia [photo]            opens the editor on the photo
//   pelarin-evenia -i|-input photo    the same
#include "app/app_delegate.h"
#include "app/glfw_window_host.h"

int main(int argc, char** argv) {
  // The host outlives the engine the delegate owns.
  GlfwWindowHost host;
  AppDelegate application(argc, argv, host);
  const int status = application.run();
  return host.windowFailed() ? 1 : status;
}

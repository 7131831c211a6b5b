// AppDelegate: the application's life cycle around the editor.
//
// Start-up builds the engine and its models, opens the photo named on the
// command line (a desktop's "open with" hands its files over the same way)
// and shows the editor window, which runs until the user closes it. Shutdown
// ends editing (Close) and only then destroys the engine.
#pragma once

#include <cstdint>
#include <memory>
#include <string>

#include "engine/photo_creator.h"

class WindowHost;

class AppDelegate {
 public:
  // `host` is the window the engine shows in; it must outlive the delegate.
  AppDelegate(int32_t argc, char** argv, WindowHost& host);
  ~AppDelegate();

  // The whole life of the application: start-up, the editor, shutdown.
  // The process's exit status: 0, or 1 when the command line named no
  // photo that loads.
  int run();

  // A document the desktop asked to open before start-up (remembered only:
  // start-up reads it).
  void applicationOpenFile(const std::string& path) { filename = path; }

  // The start-up sequence; false when start-up ends without the editor.
  bool applicationDidFinishLaunching();
  // The shutdown sequence: Close, then the engine goes.
  void applicationShouldTerminate();

  RazizIveduve* creator() { return engine.get(); }

 private:
  int32_t argc;
  char** argv;
  std::string filename;
  std::unique_ptr<RazizIveduve> engine;
  WindowHost& windowHost;
};

#include "app/app_delegate.h"

#include <cstdio>
#include <iostream>
#include <vector>

#include "app/command_line.h"
#include "engine/window_host.h"

namespace {

// Lets a message be read before the terminal window of a launcher closes;
// returns at once when standard input is closed.
void waitForOneCharacter() { std::getchar(); }

}  // namespace

AppDelegate::AppDelegate(int32_t argc, char** argv, WindowHost& host) : argc(argc), argv(argv), windowHost(host) {}

AppDelegate::~AppDelegate() {
  if (engine) applicationShouldTerminate();
}

int AppDelegate::run() {
  const bool started = applicationDidFinishLaunching();
  if (started) {
    engine->Show(false, false);
    applicationShouldTerminate();
  } else {
    // Nothing was edited: no batch, no processing, and the stored
    // portrait-scale choice was never read, so Close must not overwrite it.
    engine.reset();
  }
  return started ? 0 : 1;
}

bool AppDelegate::applicationDidFinishLaunching() {
  engine = std::make_unique<RazizIveduve>(true);
  engine->setWindowHost(windowHost);
  // What the user sees when a model does not load is the editor's business.
  engine->InitAILayers(ModelSystemOpenCL);
  engine->LoadModelSystem(ModelSystemOpenCL);
  engine->LoadModel(ModelSystemOpenCL, false);

  if (argc < 2) {
    // A failure leaves the editor empty.
    if (!filename.empty()) engine->LoadMainTextureFromFile(filename);
    return true;
  }

  const std::vector<std::string> arguments(argv + 1, argv + argc);
  const CommandLineResult result = openCommandLinePhoto(
      arguments, [this](const std::string& path) { return engine->LoadMainTextureFromFile(path); }, std::cout);
  if (result == CommandLineResult::ShowEditor) return true;
  waitForOneCharacter();
  return false;
}

void AppDelegate::applicationShouldTerminate() {
  if (!engine) return;
  engine->Close();
  // The engine's destructor stops its threads and frees models and images;
  // the window is already gone.
  engine.reset();
}

// PhotoEngine: the texts of the about message and of the window title.
#include <string>

#include "engine/photo_engine.h"
#include "services/settings.h"
#include "services/version_check.h"

// Reads only the first runner and the first model resource. Without a runner both texts read "No
// data", and without resources the model memory reads 0.
std::string PhotoEngine::GetAboutMessage() {
  AILayers* runner = runners.empty() ? nullptr : runners.front().get();
  const std::string engineInformation =
      runner != nullptr ? runner->getNNEngineInformation(settingsGroup, nullptr, nullptr) : "No data";
  const std::string modelInformation = runner != nullptr ? runner->getModelInformation(settingsGroup, 0) : "No data";
  const std::size_t modelBytes = modelResources.empty() ? 0 : modelResources.front().size();

  std::string message;
  message += engineInformation + "\n";
  message += "\n";
  message += "Model memory: <" + std::to_string(modelBytes) + "> (" + modelInformation + ")\n";
  // Both values come from settings, and an unset key gives an empty string between the brackets.
  message += "GUI GPU disable <" + getFromReg(settingsGroup, "DISABLE_GPU", "") + ">\n";
  message += "GPU device index <" + getFromReg(settingsGroup, "ailayersFlags", "") + ">\n";
  return message;
}

// An empty imagePath leaves the title ending in a space.
std::string PhotoEngine::GetTitle() { return productName + " v." + kProductVersion + " " + imagePath; }

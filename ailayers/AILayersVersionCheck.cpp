// AILayers: the version check sent when the models have been loaded.
#include "ailayers/AILayersClass.h"

#include "services/version_check.h"
#include "services/web_service_settings.h"

void AILayers::getAILayersVersion(const std::string& identifier) {
  logLine("*** Checking version...");
  if (identifier.empty()) return;
  versionIdentifier = identifier;
  checkWebParameters();
}

void AILayers::checkWebParameters() {
  // Model loading goes on whatever happens here: the answer is not used and
  // a failure is nobody's business but ours.
  try {
    sendVersionCheck({versionIdentifier, kAILayersBuild, productName}, readWebServiceSettings());
  } catch (...) {
  }
}

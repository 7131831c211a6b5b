// evenia-cli: retouches photos from the command line, for photographers who
// work from scripts.
//
// It runs the editor's own engine without a window: load the photo, estimate
// the portrait scale, run the skin network in tiles, blend with the strength
// and the optional mask, and save through the editor's save steps in the
// photo's format with its profile and metadata. A photo that cannot be read,
// processed or saved is reported and skipped; the others are still done.
#include <chrono>
#include <cstdio>
#include <filesystem>
#include <string>

#include "engine/console_progress.h"
#include "engine/derived_output_name.h"
#include "engine/photo_creator.h"
#include "tools/evenia_cli_options.h"
#include "tools/mask_file.h"

namespace {

constexpr int kExitPhotoFailed = 1;
constexpr int kExitUsage = 2;

// Notifications are the command line's own lines here, so the engine's are
// kept off the terminal while photos are processed.
class QuietWindowHost : public HeadlessWindowHost {
 public:
  bool drawsNotifications() const override { return true; }
};

// The console bar, remembering that the line needs ending.
bool barDrawn = false;
void drawBar(void* context, float percent) {
  barDrawn = true;
  ConsoleCallback(context, percent);
}

void reportFailure(const std::string& input, const std::string& reason) {
  std::fprintf(stderr, "evenia-cli: %s: %s\n", input.c_str(), reason.c_str());
}

// The engine's explanation of a failed load or run, if it left one.
std::string engineReason(const RazizIveduve& engine, const std::string& fallback) {
  const std::string message = engine.pendingError.message();
  return message.empty() ? fallback : fallback + " (" + message + ")";
}

// One photo, start to end; false when it was not saved.
bool retouch(RazizIveduve& engine, const CliOptions& options, const std::string& input) {
  const auto start = std::chrono::steady_clock::now();
  engine.exitCode = 0;
  engine.pendingError.clear();
  if (!engine.LoadMainTextureFromFile(input)) {
    std::error_code error;
    reportFailure(input, std::filesystem::exists(input, error) ? engineReason(engine, "cannot be read as a photo")
                                                               : "no such file");
    return false;
  }
  const image_template<float>& photo = engine.imageHandler.mainImage;
  std::string failure;
  if (!options.maskPath.empty() &&
      !readMaskFile(options.maskPath, photo.width, photo.height, engine.mask.get(), failure)) {
    reportFailure(input, failure);
    return false;
  }

  const std::string output =
      options.outputPath.empty() ? derivedOutputName(input, options.outputFolder) : options.outputPath;
  if (output.empty()) {
    reportFailure(input, "every name for its result is taken");
    return false;
  }
  barDrawn = false;
  engine.StartSave(output, drawBar);
  while (engine.savePending) engine.UpdateSave(false);
  if (barDrawn) std::printf("\n");
  if (!engine.saveWritten) {
    reportFailure(input, engineReason(engine, engine.saveMessage));
    return false;
  }

  const double seconds = std::chrono::duration<double>(std::chrono::steady_clock::now() - start).count();
  std::printf("%s -> %s (%dx%d, %.1f s)\n", input.c_str(), output.c_str(), photo.width, photo.height, seconds);
  std::fflush(stdout);
  return true;
}

}  // namespace

int main(int argc, char** argv) {
  CliOptions options;
  std::string failure;
  if (!parseCliOptions(argc, argv, options, failure)) {
    std::fprintf(stderr, "evenia-cli: %s\n\n%s", failure.c_str(), kCliUsage);
    return kExitUsage;
  }
  if (options.helpAsked) {
    std::fputs(kCliUsage, stdout);
    return 0;
  }

  // The engine reads the options through these; they outlive it.
  float strength = options.strengthPercent / 100.0f;
  int32_t scaleChoice = options.scaleChoice;
  bool softLightLayer = false;  // the editor's layer output; results here are plain photos
  QuietWindowHost quiet;

  RazizIveduve engine(true);
  engine.SetAlpha(strength);
  engine.SetResolution(scaleChoice);
  engine.SetMask(softLightLayer);

  // Start-up failures come as the engine's notifications, on standard error.
  engine.InitAILayers(ModelSystemOpenCL);
  if (!engine.LoadModelSystem(ModelSystemOpenCL) || !engine.LoadModel(ModelSystemOpenCL, false)) {
    std::fprintf(stderr, "evenia-cli: the networks could not be loaded; no photo was processed\n");
    return kExitPhotoFailed;
  }
  engine.setWindowHost(quiet);

  int failed = 0;
  for (const std::string& input : options.inputs) {
    if (!retouch(engine, options, input)) ++failed;
    engine.ClearImageData();
  }
  if (failed > 0 && options.inputs.size() > 1)
    std::fprintf(stderr, "evenia-cli: %d of %zu photos not saved\n", failed, options.inputs.size());
  return failed > 0 ? kExitPhotoFailed : 0;
}

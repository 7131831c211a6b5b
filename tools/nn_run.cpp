// nn-run: runs a model file on one image through the inference engine.
//
//   nn-run [--device N] [--tile SIZE STEP FACTOR] [--info] MODEL INPUT WIDTH HEIGHT CHANNELS OUTPUT
//
// INPUT holds WIDTH x HEIGHT x CHANNELS little-endian float32 values,
// interleaved, row by row. OUTPUT receives the last feature map in the same
// layout, and its width, height and channels are printed on one line. --info
// also prints the engine information and the time of every layer. --tile runs
// the whole input through the model runner's tiled prediction instead (tile
// SIZE and STEP in network pixels, FACTOR the reduction, negative to restore
// the detail it removes), with a progress line on standard error.
//
// Messages go to standard error; nothing waits for input. Exit status: 0 done,
// 1 the engine failed, 2 bad arguments or unreadable files.
#include <CL/cl.h>

#include <charconv>
#include <chrono>
#include <cstdint>
#include <cstdio>
#include <cstring>
#include <fstream>
#include <iostream>
#include <iterator>
#include <optional>
#include <string>
#include <vector>

#include "NNInference/ModelLogicOpenCL.h"
#include "NNInference/NNErrorLog.h"
#include "NNInference/NNInference.h"
#include "NNInference/NNTags.h"
#include "ailayers/AILayersClass.h"


namespace {

constexpr int kExitEngineFailed = 1;
constexpr int kExitBadArguments = 2;

constexpr const char* kUsage =
    "usage: nn-run [--device N] [--tile SIZE STEP FACTOR] [--info] MODEL INPUT WIDTH HEIGHT CHANNELS OUTPUT\n";

// ---------------------------------------------------------------------------
// Arguments
// ---------------------------------------------------------------------------

struct TileOptions {
  int32_t size = 0;
  int32_t step = 0;
  int32_t factor = 0;
};

struct Options {
  int32_t device = 0;
  std::optional<TileOptions> tile;
  bool info = false;
  std::string modelPath;
  std::string inputPath;
  int32_t width = 0;
  int32_t height = 0;
  int32_t channels = 0;
  std::string outputPath;
};

// The whole text as a decimal int32, nothing else.
std::optional<int32_t> parseInt(const std::string& text) {
  int32_t value = 0;
  const char* end = text.data() + text.size();
  const auto [stop, error] = std::from_chars(text.data(), end, value);
  if (error != std::errc() || stop != end) return std::nullopt;
  return value;
}

// Parses the command line; on failure returns nothing and says why in `error`.
std::optional<Options> parseOptions(int argc, char** argv, std::string& error) {
  Options options;
  std::vector<std::string> positional;
  auto takeInt = [&](int& i, const char* what) -> std::optional<int32_t> {
    if (i + 1 >= argc) {
      error = std::string(what) + " needs a number";
      return std::nullopt;
    }
    const std::optional<int32_t> value = parseInt(argv[++i]);
    if (!value) error = std::string(what) + ": not a number: " + argv[i];
    return value;
  };

  for (int i = 1; i < argc; ++i) {
    const std::string argument = argv[i];
    if (argument == "--device") {
      const auto value = takeInt(i, "--device");
      if (!value) return std::nullopt;
      options.device = *value;
    } else if (argument == "--tile") {
      TileOptions tile;
      for (int32_t* field : {&tile.size, &tile.step, &tile.factor}) {
        const auto value = takeInt(i, "--tile");
        if (!value) return std::nullopt;
        *field = *value;
      }
      options.tile = tile;
    } else if (argument == "--info") {
      options.info = true;
    } else if (argument.size() > 1 && argument[0] == '-' && argument[1] == '-') {
      error = "unknown option " + argument;
      return std::nullopt;
    } else {
      positional.push_back(argument);
    }
  }

  if (positional.size() != 6) {
    error = "expected 6 arguments, got " + std::to_string(positional.size());
    return std::nullopt;
  }
  options.modelPath = positional[0];
  options.inputPath = positional[1];
  options.outputPath = positional[5];
  const auto width = parseInt(positional[2]);
  const auto height = parseInt(positional[3]);
  const auto channels = parseInt(positional[4]);
  if (!width || !height || !channels || *width <= 0 || *height <= 0 || *channels <= 0) {
    error = "WIDTH, HEIGHT and CHANNELS must be positive numbers";
    return std::nullopt;
  }
  options.width = *width;
  options.height = *height;
  options.channels = *channels;
  if (options.device < 0) {
    error = "--device must not be negative";
    return std::nullopt;
  }
  return options;
}

// ---------------------------------------------------------------------------
// Files: raw bytes and little-endian float32
// ---------------------------------------------------------------------------

bool readFile(const std::string& path, std::vector<uint8_t>& bytes) {
  std::ifstream file(path, std::ios::binary);
  if (!file) return false;
  bytes.assign(std::istreambuf_iterator<char>(file), std::istreambuf_iterator<char>());
  return !file.bad();
}

std::vector<float> floatsFromLittleEndian(const std::vector<uint8_t>& bytes) {
  std::vector<float> values(bytes.size() / 4);
  for (size_t i = 0; i < values.size(); ++i) {
    const uint8_t* b = &bytes[i * 4];
    const uint32_t bits = uint32_t(b[0]) | uint32_t(b[1]) << 8 | uint32_t(b[2]) << 16 | uint32_t(b[3]) << 24;
    std::memcpy(&values[i], &bits, 4);
  }
  return values;
}

bool writeLittleEndianFloats(const std::string& path, const float* values, size_t count) {
  std::vector<uint8_t> bytes(count * 4);
  for (size_t i = 0; i < count; ++i) {
    uint32_t bits = 0;
    std::memcpy(&bits, &values[i], 4);
    for (int b = 0; b < 4; ++b) bytes[i * 4 + b] = static_cast<uint8_t>(bits >> (8 * b));
  }
  std::ofstream file(path, std::ios::binary | std::ios::trunc);
  file.write(reinterpret_cast<const char*>(bytes.data()), static_cast<std::streamsize>(bytes.size()));
  return static_cast<bool>(file);
}

// ---------------------------------------------------------------------------
// Reports
// ---------------------------------------------------------------------------

// The sink has already printed the session's own message; the engine's
// accumulated error text follows.
int failEngine(const std::string& what) {
  std::cerr << "nn-run: " << what << "\n";
  if (!oclErrorLog.empty()) std::cerr << oclErrorLog << "\n";
  oclErrorLog.clear();
  return kExitEngineFailed;
}

double millisecondsSince(std::chrono::steady_clock::time_point start) {
  return std::chrono::duration<double, std::milli>(std::chrono::steady_clock::now() - start).count();
}

// Runs the planned model once more, one layer at a time in order, waiting for
// each, so every layer's time is its own. The layers run in the same order on
// the same buffers as in a normal run, so the maps end up the same.
void printLayerTimes(NNInference& session, const float* input) {
  NNModel& model = session.model;
  for (auto& layer : model.layers) layer->computed = true;
  for (size_t i = 0; i < model.layers.size(); ++i) {
    model.layers[i]->computed = false;
    const auto start = std::chrono::steady_clock::now();
    // Layer 0 not computed: the input is uploaded first, as in every run.
    const bool ran = i == 0 ? model.processImage(session.queue, input, false) : model.processLayers(session.queue, false);
    clFinish(session.queue);
    const double elapsed = millisecondsSince(start);
    std::printf("layer %zu %s: %.3f ms%s\n", i, tagText(model.layers[i]->type).c_str(), elapsed,
                ran ? "" : " (failed)");
  }
}

// ---------------------------------------------------------------------------
// Runs
// ---------------------------------------------------------------------------

int runWhole(const Options& options, const std::vector<uint8_t>& modelBytes, const std::vector<float>& input) {
  NNInference session;
  if (!session.initialize(options.device, false, options.modelPath, 0)) return failEngine("no usable OpenCL device");
  if (!session.loadModelFromMemory(modelBytes.data(), modelBytes.size())) {
    return failEngine("cannot read model " + options.modelPath);
  }

  const auto planStart = std::chrono::steady_clock::now();
  if (!session.allocate(options.width, options.height, options.channels)) return failEngine("planning failed");
  const double planning = millisecondsSince(planStart);

  const auto runStart = std::chrono::steady_clock::now();
  const float* result = session.predict(input.data(), options.width, options.height, options.channels, false);
  const double running = millisecondsSince(runStart);
  if (!result) return failEngine("run failed");

  const NNImage& last = *session.model.images.back();
  const size_t count = size_t(last.width) * last.height * last.channels;
  if (!writeLittleEndianFloats(options.outputPath, result, count)) {
    std::cerr << "nn-run: cannot write " << options.outputPath << "\n";
    return kExitBadArguments;
  }
  std::printf("%d %d %d\n", last.width, last.height, last.channels);

  if (options.info) {
    std::printf("%s\n", session.getNNEngineInformation(nullptr).c_str());
    std::printf("planning: %.3f ms\nfirst run: %.3f ms\n", planning, running);
    printLayerTimes(session, input.data());
  }
  return 0;
}

// One line on standard error, redrawn for every tile; standard output keeps
// only the result line.
bool printTileProgress(void* /*context*/, float percent) {
  std::fprintf(stderr, "\rnn-run: tiled prediction %3d %%", static_cast<int>(percent));
  if (percent >= 100.0f) std::fputc('\n', stderr);
  std::fflush(stderr);
  return false;  // never stops the run
}

// The whole input through the runner's tiled prediction, on the OpenCL
// back-end (which moves to the next device when one fails).
int runTiled(const Options& options, const std::vector<uint8_t>& modelBytes, const std::vector<float>& input) {
  registerModelLogicOpenCL();
  AILayers runner(options.device, options.modelPath, ModelSystemOpenCL);
  if (!runner.loadModel(modelBytes.data(), static_cast<uint32_t>(modelBytes.size()), "", "")) {
    std::cerr << runner.getErrorText(0) << "\n";
    return failEngine("cannot read model " + options.modelPath);
  }
  const TileOptions& tile = *options.tile;
  const float* result = runner.predictByTilesFloat(input.data(), options.width, options.height, options.channels,
                                                   tile.size, tile.step, tile.factor, printTileProgress, nullptr);
  if (!result) {
    std::cerr << "\n" << runner.getErrorText(0) << "\n";
    return failEngine("tiled run failed");
  }
  const int32_t outputChannels = runner.floatOutputChannels();
  const size_t count = size_t(options.width) * options.height * outputChannels;
  if (!writeLittleEndianFloats(options.outputPath, result, count)) {
    std::cerr << "nn-run: cannot write " << options.outputPath << "\n";
    return kExitBadArguments;
  }
  std::printf("%d %d %d\n", options.width, options.height, outputChannels);
  if (options.info) std::printf("%s\n", runner.getNNEngineInformation("nn-run", nullptr, nullptr).c_str());
  return 0;
}

}  // namespace

int main(int argc, char** argv) {
  // Messages to standard error; the default sink would wait for a key.
  errorCallback = errorCallbackConsole;

  std::string error;
  const std::optional<Options> options = parseOptions(argc, argv, error);
  if (!options) {
    std::cerr << "nn-run: " << error << "\n" << kUsage;
    return kExitBadArguments;
  }

  std::vector<uint8_t> modelBytes;
  if (!readFile(options->modelPath, modelBytes) || modelBytes.empty()) {
    std::cerr << "nn-run: cannot read " << options->modelPath << (modelBytes.empty() ? " (empty)" : "") << "\n";
    return kExitBadArguments;
  }
  std::vector<uint8_t> inputBytes;
  if (!readFile(options->inputPath, inputBytes)) {
    std::cerr << "nn-run: cannot read " << options->inputPath << "\n";
    return kExitBadArguments;
  }
  const uint64_t expectedBytes = uint64_t(options->width) * options->height * options->channels * 4;
  if (inputBytes.size() != expectedBytes) {
    std::cerr << "nn-run: " << options->inputPath << " holds " << inputBytes.size() << " bytes; " << options->width
              << " x " << options->height << " x " << options->channels << " floats need " << expectedBytes << "\n";
    return kExitBadArguments;
  }
  const std::vector<float> input = floatsFromLittleEndian(inputBytes);

  return options->tile ? runTiled(*options, modelBytes, input) : runWhole(*options, modelBytes, input);
}

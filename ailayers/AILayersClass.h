// AILayers: the application's handle on one neural network.
//
// A runner owns one inference back-end (ModelLogic), hands it the model bytes,
// forwards single predictions, runs the tiled prediction that processes a
// photo of any size, and keeps an error text for its caller. Failures never
// throw out of a runner (except an overlapping tiled prediction): operations
// return false or null and the caller fetches getErrorText(2048).
//
// A runner is used by one thread at a time.
#pragma once

#include <atomic>
#include <cstdint>
#include <exception>
#include <memory>
#include <string>

#include "NNInference/ModelLogic.h"
#include "ailayers/utils_image.h"

struct TileGrid;        // ailayers/tile_grid.h
struct TileWork;        // working buffers of one tiled prediction
struct ByteConversion;  // options of the byte variant

// Thrown when a float tiled prediction starts while another one is running.
class AILayersException : public std::exception {
 public:
  const char* what() const noexcept override { return "AILayers exception: No multithreading allowed!!!"; }
};

// Tile progress: called with the caller's context and the share of tiles
// done (0..100); returning true stops the run.
using TileProgressCallback = bool (*)(void* context, float percent);

// The runner's build text, reported by initializeAILayers and the version
// check.
inline constexpr const char* kAILayersBuild = "AI000Mac000000";

class AILayers {
 public:
  AILayers(int32_t deviceIndex, const std::string& modelName, ModelSystem system);
  ~AILayers();
  AILayers(const AILayers&) = delete;
  AILayers& operator=(const AILayers&) = delete;

  // ---- Set-up ---------------------------------------------------------------
  // Reads the runner's settings, passes the product name on, and copies the
  // build identifier into `outputText` (at most 1000 bytes, zero included).
  void initializeAILayers(const std::string& productName, char* outputText);
  // The back-end keeps a reference to `bytes`: keep them alive while loaded.
  bool loadModel(const unsigned char* bytes, uint32_t byteCount, const std::string& text1, const std::string& text2);
  bool modelLoaded();
  void deallocate();
  void deallocateModel();
  void invalidateCache();

  // ---- Single predictions ---------------------------------------------------
  // Each takes an interleaved float image. The float results belong to the
  // back-end and live until the next call on this runner.
  // Byte result of the back-end's byte form: the caller frees it with delete[].
  unsigned char* predict(const float* data, int32_t width, int32_t height, int32_t channels, bool flag);
  // Null when the network reports no output channels, whatever it returned.
  float* predictFloat(const float* data, int32_t width, int32_t height, int32_t channels, bool flag,
                      bool invalidate);
  float* predict2InputsFloat(const float* data1, const float* data2, int32_t width, int32_t height,
                             int32_t channels);
  float* predictFloatAsync(const float* data, int32_t width, int32_t height, int32_t channels, bool& done);

  // ---- Tiled predictions (tiled_prediction.cpp) -----------------------------
  // Runs the network over a width x height x channels photo in overlapping
  // tile x tile network tiles advanced by `step`, each cut from |factor| times
  // as many photo pixels and reduced by |factor| (negative factor: the detail
  // lost by the reduction is put back afterwards). Returns the full-size
  // result (floatOutput.data, valid until the next tiled prediction or
  // deallocateImage), or null. Throws AILayersException when another float
  // tiled prediction is in progress. With |factor| of 2 or more a second
  // thread writes tiles into the output while the callback runs: the callback
  // must leave this runner's output alone (deallocateImage).
  float* predictByTilesFloat(const float* input, int32_t width, int32_t height, int32_t channels, int32_t tile,
                             int32_t step, int32_t factor, TileProgressCallback callback, void* context);
  // The same over an RGB byte photo (3 bytes per pixel; `channels` is the
  // network's input channel count, at least 3) with a byte result: the
  // argmax channel index, or value x outputScale rounded and clamped.
  unsigned char* predictByTiles(const unsigned char* input, int32_t width, int32_t height, int32_t channels,
                                int32_t tile, int32_t step, bool argmax, float inputScale, float outputScale,
                                int32_t factor, TileProgressCallback callback, void* context);

  // ---- Queries --------------------------------------------------------------
  // -12: build date; -11: build number; anything else: the back-end's error
  // text and this runner's own (which is then emptied).
  std::string getErrorText(int32_t code);
  // Copies the engine information into `output` (1000 bytes) when given.
  std::string getNNEngineInformation(const std::string& productName, char* output, int32_t* deviceCount);
  std::string getDeviceName(int32_t* deviceCount);
  void getModelInformation(const std::string& name, int32_t number, char* output);
  std::string getModelInformation(const std::string& name, int32_t number);
  void deallocateImage();
  void getOutputImage(float** destination, float* source);
  // Channels of the float tiled prediction's result (0 when there is none).
  int32_t floatOutputChannels() const { return floatOutput.numChannels; }

  // ---- Version check (AILayersVersionCheck.cpp) -----------------------------
  // Logs the check when logging is on; with a non-empty identifier, stores
  // it and runs checkWebParameters.
  void getAILayersVersion(const std::string& identifier);
  // Tells the vendor's service the product version and this build. Blocks
  // for at most the check's time-out; never throws, reports nothing.
  void checkWebParameters();

  // Float tiled predictions in progress, across all runners. It only detects
  // an overlapping call; atomic because the processing thread and the user
  // interface thread both start runs (never at the same time by design).
  static std::atomic<int32_t> enterCount;

 private:
  // Pieces of the tiled predictions (tiled_prediction.cpp). The run functions
  // return false when a tile failed or the callback stopped the run.
  bool runFloatTiles(const float* input, int32_t width, int32_t height, int32_t channels, const TileGrid& grid,
                     TileProgressCallback callback, void* context);
  bool runFullResolutionTiles(const float* input, int32_t width, int32_t height, int32_t channels,
                              const TileGrid& grid, TileProgressCallback callback, void* context);
  bool runReducedTiles(const float* input, int32_t width, int32_t height, int32_t channels, const TileGrid& grid,
                       TileProgressCallback callback, void* context);
  const float* runTileNetwork(const float* networkInput, const TileGrid& grid, int32_t channels, int32_t row,
                              int32_t column, int32_t& outChannels);
  bool runByteTiles(const unsigned char* input, int32_t width, int32_t height, int32_t channels,
                    const TileGrid& grid, const ByteConversion& conversion, TileProgressCallback callback,
                    void* context);
  bool runByteTile(const unsigned char* input, int32_t width, int32_t height, int32_t channels, const TileGrid& grid,
                   const ByteConversion& conversion, int32_t row, int32_t column, TileWork& work);
  void recordCompletedRun();

  void logLine(const std::string& text);
  void appendError(const std::string& text, const std::string& logLine);

  std::string errorText;
  std::unique_ptr<ModelLogic> modelLogic;
  int32_t completedRuns = 0;
  bool logging = false;
  image_template<unsigned char> byteOutput;
  image_template<float> floatOutput;
  std::string productName;
  std::string versionIdentifier;  // sent by checkWebParameters
};

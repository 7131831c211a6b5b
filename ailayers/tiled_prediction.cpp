// Tiled prediction: runs the network over a photo of any size.
//
// The photo is cut into overlapping tiles (tile_grid.h). Each tile is filled
// from the photo, reduced by K, run through the network, brought back to full
// size (putting back the detail the reduction removed when asked), and its
// kept block is copied into the full-size output. Overlap is handled by
// cropping, not blending: every output pixel comes from exactly one tile.
//
// With K of 2 or more the float variant never builds the full-resolution
// tile: the network input comes from the photo reduced once on the tiles'
// shared block lattice (reduced_photo.h), and only the kept block of the
// result is enlarged, straight into the output (tile_restore.h). Both run on
// a second thread while the network runs a tile, and give the values of the
// whole-tile steps bit for bit.
//
// All working buffers belong to one call and are released on every way out.
#include <algorithm>
#include <exception>
#include <string>

#include "ailayers/AILayersClass.h"
#include "ailayers/reduced_tile_work.h"
#include "ailayers/tile_copy.h"
#include "ailayers/tile_grid.h"
#include "ailayers/utils_image_resize.h"
#include "services/settings.h"

// Working buffers of one call of the byte variant or of the float variant at
// full resolution, allocated on the first tile, reused for every tile and
// released on every way out.
struct TileWork {
  image_template<float> tile;               // full-resolution tile
  image_template<float> reduced;            // network input when K >= 2
  image_template<float> residue;            // detail the reduction lost (negative factor)
  image_template<float> enlarged;           // network output at full resolution (K >= 2)
  image_template<unsigned char> converted;  // byte form of the result (byte variant)

  TileWork() = default;
  TileWork(const TileWork&) = delete;
  TileWork& operator=(const TileWork&) = delete;
  ~TileWork() {
    tile.release();
    reduced.release();
    residue.release();
    enlarged.release();
    converted.release();
  }
};

struct ByteConversion {
  bool argmax;        // one byte per pixel: the index of the largest channel
  float inputScale;   // photo byte -> network input
  float outputScale;  // network output -> byte (without argmax)
};

namespace {

constexpr const char* kNotEnoughRam =
    "Not enough RAM to process the image. Please try to downscale the image or add more RAM\n";
constexpr const char* kNotEnoughRamLog =
    "Not enough RAM to process the image. Please try to downscale the image or add more ram";
constexpr const char* kRescaleFailed = "AILayers error - failed to allocate memory for rescaling";
constexpr const char* kZeroChannels = "\nModel returned 0 channels\n";
constexpr const char* kInvalidGrid = "AILayers error: invalid tile size or step\n";

// Marks a float tiled prediction as running for the guard's lifetime. A
// refused call throws before touching the count, so it neither locks the
// runner for good nor lowers the count of the run it collided with.
class RunningTiledPrediction {
 public:
  RunningTiledPrediction() {
    int32_t running = AILayers::enterCount.load();
    do {
      if (running > 0) throw AILayersException();
    } while (!AILayers::enterCount.compare_exchange_weak(running, running + 1));
  }
  ~RunningTiledPrediction() { AILayers::enterCount.fetch_sub(1); }
  RunningTiledPrediction(const RunningTiledPrediction&) = delete;
  RunningTiledPrediction& operator=(const RunningTiledPrediction&) = delete;
};

float tilePercent(int64_t tileNumber, const TileGrid& grid) {
  return static_cast<float>(tileNumber) / (static_cast<float>(grid.count()) / 100.0f);
}

// Byte variant: reduces the filled tile by K into `reduced` and, when
// restoring detail, keeps in `residue` what the reduction lost
// (enlarged(reduced) - tile).
// These are the steps of imageNonDestructiveDownscale / imageDownscale, but
// into buffers allocated on the first tile and reused for every later one:
// fresh buffers of this size are new pages the kernel must fault in and zero
// on every tile. Below K = 2 the tile itself is the network input. False when
// memory ran out.
bool reduceTile(const TileGrid& grid, TileWork& work) {
  if (grid.factor < 2) return true;
  const image_template<float>& tile = work.tile;
  if (!work.reduced.realloc(grid.tile, grid.tile, tile.numChannels)) return false;
  if (grid.restoreDetail && !work.residue.realloc(tile.width, tile.height, tile.numChannels)) return false;

  imageDownscaleIntegral(tile, work.reduced, grid.factor);
  if (grid.restoreDetail) {
    imageUpscaleBilinear(work.reduced.data, work.residue.data, grid.tile, grid.tile, tile.width, tile.height,
                         tile.numChannels);
    imageAdd(work.residue, tile, -1.0f);
  }
  return true;
}

const float* networkInput(const TileGrid& grid, const TileWork& work) {
  return grid.factor < 2 ? work.tile.data : work.reduced.data;
}

// The network output (tile x tile pixels) at full tile size. Below K = 2 it
// is the back-end's own array; otherwise it is enlarged into `enlarged` with
// the residue taken off (the steps of imageArrNonDestructiveUpsample, into a
// reused buffer). Null when memory ran out.
const float* enlargeResult(const TileGrid& grid, TileWork& work, const float* networkOutput, int32_t outChannels) {
  if (grid.factor < 2) return networkOutput;
  if (!work.enlarged.realloc(grid.fullTile, grid.fullTile, outChannels)) return nullptr;
  imageUpscaleBilinear(networkOutput, work.enlarged.data, grid.tile, grid.tile, grid.fullTile, grid.fullTile,
                       outChannels);
  if (grid.restoreDetail && !imageAddVC(work.enlarged, work.residue, -1.0f)) return nullptr;
  return work.enlarged.data;
}

bool hasShape(const image_template<float>& image, int32_t width, int32_t height, int32_t channels) {
  return image.data != nullptr && image.width == width && image.height == height && image.numChannels == channels;
}

// One byte per pixel: the index of the largest channel, the first on ties.
void argmaxToBytes(const float* values, std::size_t pixels, int32_t channels, unsigned char* out) {
  for (std::size_t p = 0; p < pixels; ++p, values += channels) {
    int32_t best = 0;
    for (int32_t c = 1; c < channels; ++c)
      if (values[c] > values[best]) best = c;
    out[p] = static_cast<unsigned char>(best);
  }
}

// clamp(trunc(value x scale + 0.5), 0, 255), clamped before the conversion so
// out-of-range values and NaN (which gives 0) never reach an integer cast.
void scaleToBytes(const float* values, std::size_t count, float scale, unsigned char* out) {
  for (std::size_t i = 0; i < count; ++i) {
    const float rounded = values[i] * scale + 0.5f;
    if (!(rounded >= 0.0f))
      out[i] = 0;
    else if (rounded >= 255.0f)
      out[i] = 255;
    else
      out[i] = static_cast<unsigned char>(rounded);
  }
}

std::string exceptionText(const std::exception& e) { return e.what(); }

}  // namespace

// ---------------------------------------------------------------------------
// Float variant
// ---------------------------------------------------------------------------

float* AILayers::predictByTilesFloat(const float* input, int32_t width, int32_t height, int32_t channels,
                                     int32_t tile, int32_t step, int32_t factor, TileProgressCallback callback,
                                     void* context) {
  logLine("*predictByTilesFloat start");
  RunningTiledPrediction running;
  if (!modelLogic) return nullptr;

  try {
    TileGrid grid;
    if (!makeTileGrid(width, height, tile, step, factor, grid)) {
      appendError(kInvalidGrid, kInvalidGrid);
      return nullptr;
    }
    if (!runFloatTiles(input, width, height, channels, grid, callback, context)) return nullptr;

    if (callback) callback(context, 100.0f);
    recordCompletedRun();
    if (floatOutput.data != nullptr)
      logLine("PredictByTilesFloat Done, returning " + std::to_string(floatOutput.data[0]));
    return floatOutput.data;
  } catch (const std::exception& e) {
    appendError("Exception in predictByTilesFloat: " + exceptionText(e),
                "Exception in predictByTilesFloat: " + exceptionText(e));
  } catch (...) {
    appendError("Exception in predictByTilesFloat: unknown exception",
                "Exception in predictByTilesFloat: unknown exception");
  }
  return nullptr;
}

// Runs every tile into floatOutput. A failed or stopped run leaves the tiles
// done so far in floatOutput.
bool AILayers::runFloatTiles(const float* input, int32_t width, int32_t height, int32_t channels,
                             const TileGrid& grid, TileProgressCallback callback, void* context) {
  if (grid.count() == 0) return true;
  return grid.factor < 2 ? runFullResolutionTiles(input, width, height, channels, grid, callback, context)
                         : runReducedTiles(input, width, height, channels, grid, callback, context);
}

// K below 2: the network sees the filled tile and its result is the kept block.
bool AILayers::runFullResolutionTiles(const float* input, int32_t width, int32_t height, int32_t channels,
                                      const TileGrid& grid, TileProgressCallback callback, void* context) {
  TileWork work;
  for (int64_t n = 0; n < grid.count(); ++n) {
    const int32_t row = static_cast<int32_t>(n / grid.columns);
    const int32_t column = static_cast<int32_t>(n % grid.columns);
    if (work.tile.empty() && !work.tile.allocate(grid.fullTile, grid.fullTile, channels)) {
      appendError(kNotEnoughRam, kNotEnoughRamLog);
      return false;
    }
    if (callback && callback(context, tilePercent(n, grid))) return false;

    fillTileFromPhoto(input, width, height, grid.originX(column), grid.originY(row), work.tile);
    int32_t outChannels = 0;
    const float* result = runTileNetwork(work.tile.data, grid, channels, row, column, outChannels);
    if (result == nullptr) return false;
    if (!floatOutput.realloc(width, height, outChannels)) {
      appendError(kNotEnoughRam, kNotEnoughRamLog);
      return false;
    }
    copyKeptBlock(result, grid, row, column, floatOutput);
  }
  return true;
}

// K of 2 or more, as a pipeline over two threads: while the network runs tile
// n here, the job prepares the input of tile n + 1, restores tile n - 1 into
// the output and writes what it can of tile n's residue there
// (reduced_tile_work.h). A run
// that stops or fails at tile n still has tiles 0 .. n - 1 in the output once
// `work` is gone.
bool AILayers::runReducedTiles(const float* input, int32_t width, int32_t height, int32_t channels,
                               const TileGrid& grid, TileProgressCallback callback, void* context) {
  ReducedTileWork work;
  if (!work.allocate(input, width, height, channels, grid)) {
    appendError(kNotEnoughRam, kNotEnoughRamLog);
    return false;
  }
  // Residues go into the output before the network has said how many
  // channels it returns: allocate the output for the photo's count now. A
  // network that returns another count reallocates it (and its tiles restore
  // without residues ahead); only a failure then is reported.
  if (grid.restoreDetail && !hasShape(floatOutput, width, height, channels))
    floatOutput.realloc(width, height, channels);

  const int64_t tiles = grid.count();
  for (int64_t n = 0; n < tiles; ++n) {
    if (callback && callback(context, tilePercent(n, grid))) return false;
    const int32_t row = static_cast<int32_t>(n / grid.columns);
    const int32_t column = static_cast<int32_t>(n % grid.columns);
    const float* low = work.inputs[n % 3].data;
    if (n == 0) {
      work.startPreparing(0, grid);
      work.finishOnTwoThreads();
    }
    if (n + 1 < tiles) work.startPreparing(n + 1, grid);
    const bool residueAhead = grid.restoreDetail && hasShape(floatOutput, width, height, channels);
    work.startResidue(residueAhead ? TileRestore{row, column, low, nullptr, input, channels, floatOutput} : TileRestore{},
                      grid);
    work.residueStopped = false;
    work.job.start([&work] { work.help(1); });

    int32_t outChannels = 0;
    const float* result = runTileNetwork(low, grid, channels, row, column, outChannels);
    work.residueStopped = true;
    if (result == nullptr) return false;
    int32_t residueRows = -1;  // not known yet
    if (!hasShape(floatOutput, width, height, outChannels)) {
      work.job.wait();  // it writes into the output
      residueRows = 0;  // the residue's output goes
      if (!floatOutput.realloc(width, height, outChannels)) {
        appendError(kNotEnoughRam, kNotEnoughRamLog);
        return false;
      }
    }
    const float* restoreFrom = n + 1 < tiles ? work.keepResult(n, result, outChannels, grid) : result;
    if (restoreFrom == nullptr) {
      appendError(kRescaleFailed, kRescaleFailed);
      return false;
    }
    work.help(0);  // what the job has not done yet
    work.job.wait();
    if (residueRows < 0) residueRows = work.residueRowsDone();
    work.startRestoring({row, column, low, restoreFrom, input, channels, floatOutput, residueRows}, grid);
    if (n + 1 == tiles) work.finishOnTwoThreads();
  }
  return true;
}

// Runs the network on one tile's input. Null (with the error text appended)
// when it throws or returns no channels.
const float* AILayers::runTileNetwork(const float* networkInput, const TileGrid& grid, int32_t channels,
                                      int32_t row, int32_t column, int32_t& outChannels) {
  modelLogic->invalidateCache();
  logLine("*** Processing tile " + std::to_string(column) + "x" + std::to_string(row));
  outChannels = 0;
  float* networkOutput = nullptr;
  try {
    networkOutput = modelLogic->runModel(networkInput, grid.tile, grid.tile, channels, outChannels);
  } catch (const std::exception& e) {
    appendError("Exception in runModel " + exceptionText(e), "PredictByTilesFloat exception! Quitting");
    return nullptr;
  }
  if (outChannels <= 0 || networkOutput == nullptr) {
    appendError(kZeroChannels, "PredictByTilesFloat Model returned 0 channels");
    return nullptr;
  }
  return networkOutput;
}

void AILayers::recordCompletedRun() {
  ++completedRuns;
  setToReg(kSettingsGroupRunner, "tilessplit", std::to_string(completedRuns));
  setToReg(kSettingsGroupRunner, "Device", modelLogic->getNNEngineInformation(productName, nullptr));
}

// ---------------------------------------------------------------------------
// Byte variant
// ---------------------------------------------------------------------------

unsigned char* AILayers::predictByTiles(const unsigned char* input, int32_t width, int32_t height, int32_t channels,
                                        int32_t tile, int32_t step, bool argmax, float inputScale, float outputScale,
                                        int32_t factor, TileProgressCallback callback, void* context) {
  if (!modelLogic) return nullptr;
  TileGrid grid;
  if (!makeTileGrid(width, height, tile, step, factor, grid)) {
    errorText += kInvalidGrid;
    return nullptr;
  }
  if (channels < 3) {
    errorText += "AILayers error: the network input needs at least 3 channels\n";
    return nullptr;
  }

  const ByteConversion conversion = {argmax, inputScale, outputScale};
  if (!runByteTiles(input, width, height, channels, grid, conversion, callback, context)) return nullptr;
  if (callback) callback(context, 100.0f);
  return byteOutput.data;
}

bool AILayers::runByteTiles(const unsigned char* input, int32_t width, int32_t height, int32_t channels,
                                      const TileGrid& grid, const ByteConversion& conversion,
                                      TileProgressCallback callback, void* context) {
  TileWork work;
  int64_t tileNumber = 0;
  for (int32_t row = 0; row < grid.rows; ++row) {
    for (int32_t column = 0; column < grid.columns; ++column) {
      if (work.tile.empty() && !work.tile.allocate(grid.fullTile, grid.fullTile, channels)) {
        errorText += kNotEnoughRam;
        return false;
      }
      if (callback) {
        if (callback(context, tilePercent(tileNumber, grid))) return false;
        ++tileNumber;
      }
      try {
        if (!runByteTile(input, width, height, channels, grid, conversion, row, column, work)) return false;
      } catch (const std::exception& e) {
        errorText += "Exception in processing tile: " + exceptionText(e);
        return false;
      }
    }
  }
  return true;
}

// One tile of the byte variant, from filling to copying its kept block.
bool AILayers::runByteTile(const unsigned char* input, int32_t width, int32_t height, int32_t channels,
                           const TileGrid& grid, const ByteConversion& conversion, int32_t row, int32_t column,
                           TileWork& work) {
  fillTileFromBytes(input, width, height, grid.originX(column), grid.originY(row), conversion.inputScale, work.tile);
  if (!reduceTile(grid, work)) {
    errorText += kRescaleFailed;
    return false;
  }
  if (!modelLogic->isLoaded()) {
    errorText += "AILayers error: model not loaded, can't predict";
    return false;
  }
  modelLogic->invalidateCache();

  int32_t outChannels = 0;
  float* networkOutput = nullptr;
  try {
    networkOutput = modelLogic->runModel(networkInput(grid, work), grid.tile, grid.tile, channels, outChannels);
  } catch (const std::exception& e) {
    errorText += "Exception in modelLogic.runModel: " + exceptionText(e);
    return false;
  }
  if (outChannels <= 0 || networkOutput == nullptr) {
    errorText += kZeroChannels;
    return false;
  }
  const float* result = enlargeResult(grid, work, networkOutput, outChannels);
  if (result == nullptr) {
    errorText += kRescaleFailed;
    return false;
  }

  const std::size_t pixels = static_cast<std::size_t>(grid.fullTile) * static_cast<std::size_t>(grid.fullTile);
  const int32_t byteChannels = conversion.argmax ? 1 : outChannels;
  if (!work.converted.realloc(grid.fullTile, grid.fullTile, byteChannels)) {
    errorText += conversion.argmax ? "Ailayers error: failed to allocate RAM buffer for argmax"
                                   : "Ailayers error: failed to allocate RAM buffer for bitdepth conversion";
    return false;
  }
  if (conversion.argmax)
    argmaxToBytes(result, pixels, outChannels, work.converted.data);
  else
    scaleToBytes(result, pixels * static_cast<std::size_t>(outChannels), conversion.outputScale,
                 work.converted.data);

  if (!byteOutput.realloc(width, height, byteChannels)) {
    errorText += kNotEnoughRam;
    return false;
  }
  copyKeptBlock(work.converted.data, grid, row, column, byteOutput);
  return true;
}

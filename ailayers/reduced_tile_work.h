// The working set of the float tiled prediction with reduced tiles (K >= 2).
//
// Tile n's network input is inputs[n % 3] and its result, copied,
// results[n % 2]. While the network runs tile n on the calling thread, the
// job restores tile n - 1 into the output and prepares the input of tile
// n + 1; when the network is done first, the calling thread takes its share
// of those rows (SharedRows). Both threads may be restoring and preparing at
// once, hence three inputs: n - 1's, n's and n + 1's.
#pragma once

#include <atomic>
#include <cstdint>

#include "ailayers/background_job.h"
#include "ailayers/reduced_photo.h"
#include "ailayers/tile_grid.h"
#include "ailayers/tile_restore.h"
#include "ailayers/utils_image.h"

struct ReducedTileWork {
  ReducedPhoto lattice;
  image_template<float> inputs[3];
  image_template<float> results[2];
  KeptBlockRestorer restorers[2];         // [0] for the calling thread, [1] for the other one
  TileRestore restoring;                  // the tile being restored ...
  SharedRows restoreRows;                 // ... and its kept rows not taken yet
  ReducedPhoto::Claim preparing{};        // the tile being prepared ...
  float* preparingInput = nullptr;
  SharedRows prepareRows;                 // ... and its input rows not taken yet
  std::atomic<bool> stopTouching{false};  // the network is done: touching no longer pays
  BackgroundJob job;

  ReducedTileWork() = default;
  ReducedTileWork(const ReducedTileWork&) = delete;
  ReducedTileWork& operator=(const ReducedTileWork&) = delete;
  ~ReducedTileWork();

  // False when memory ran out.
  bool allocate(const float* photo, int32_t width, int32_t height, int32_t channels, const TileGrid& grid);

  // Both only while no thread takes rows.
  void startRestoring(const TileRestore& tile, const TileGrid& grid);
  void startPreparing(int64_t n, const TileGrid& grid);

  // The back-end's result lives until its next run only: the job restores
  // tile n from a copy. Null when memory ran out.
  const float* keepResult(int64_t n, const float* result, int32_t outChannels, const TileGrid& grid);

  // Takes rows of the restoring, then of the preparing, until none are left.
  // `slot` names the thread's restorer.
  void help(int slot);

  // Touches the kept blocks of tiles [first, end) of a freshly allocated
  // output (touchKeptBlock) until told to stop: it only saves time while the
  // network runs.
  void touchAhead(const TileGrid& grid, image_template<float> output, int64_t first, int64_t end);

  // The work started, done on both threads.
  void finishOnTwoThreads();
};

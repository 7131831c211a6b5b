// The working set of the float tiled prediction with reduced tiles (K >= 2).
//
// Tile n's network input is inputs[n % 3] and its result, copied,
// results[n % 2]. While the network runs tile n on the calling thread, the
// job prepares the input of tile n + 1 and restores tile n - 1; when the
// network is done first, the calling thread takes its share of those rows
// (SharedRows). With the time left, the job writes tile n's residue into the
// output (TileRestore), which leaves less to do when tile n is restored; it
// stops as soon as the network is done. Both threads may be
// restoring and preparing at once, hence three inputs: n - 1's, n's and
// n + 1's.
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
  KeptBlockRestorer restorers[2];   // [0] for the calling thread, [1] for the other one
  ReducedPhoto::Claim preparing{};  // the tile being prepared ...
  float* preparingInput = nullptr;
  SharedRows prepareRows;           // ... and its input rows not taken yet
  TileRestore residueOf;            // the tile whose residue is being written ...
  SharedRows residueRows;           // ... and its rows not taken yet
  TileRestore restoring;            // the tile being restored ...
  SharedRows restoreRows;           // ... and its rows not taken yet
  std::atomic<bool> residueStopped{false};  // the network is done: the residue no longer pays
  BackgroundJob job;

  ReducedTileWork() = default;
  ReducedTileWork(const ReducedTileWork&) = delete;
  ReducedTileWork& operator=(const ReducedTileWork&) = delete;
  // Also finishes the restore in hand, so that a run stopped or failed at
  // tile n leaves tiles 0 .. n - 1 in the output.
  ~ReducedTileWork();

  // False when memory ran out.
  bool allocate(const float* photo, int32_t width, int32_t height, int32_t channels, const TileGrid& grid);

  // These only while no thread takes rows.
  void startPreparing(int64_t n, const TileGrid& grid);
  void startResidue(const TileRestore& tile, const TileGrid& grid);  // a tile of no rows: none
  void startRestoring(const TileRestore& tile, const TileGrid& grid);
  int32_t residueRowsDone() const { return residueRows.firstLeft(); }

  // The back-end's result lives until its next run only: the job restores
  // tile n from a copy. Null when memory ran out.
  const float* keepResult(int64_t n, const float* result, int32_t outChannels, const TileGrid& grid);

  // Takes rows of the preparing, the restoring and (until stopped) the
  // residue until none are left. `slot` names the thread's restorer.
  void help(int slot);

  // The work started, done on both threads.
  void finishOnTwoThreads();
};

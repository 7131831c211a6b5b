// Resampling of float images: box reduction, bilinear enlargement, and the
// non-destructive pair that keeps the full-resolution detail a reduction loses.
//
// All arithmetic is single precision in a fixed order, so a result is the same
// bit for bit on every run and every machine (the library is built without
// fused multiply-add).
#pragma once

#include <cstddef>
#include <memory>

#include "ailayers/utils_image.h"

// Box average over factor x factor blocks into `destination`, which the caller
// has allocated with floor(width / factor), floor(height / factor) and the
// source's channels (a smaller destination takes the top-left part; a larger
// one, another channel count or a factor below 1 writes nothing). Leftover
// source columns and rows are ignored.
void imageDownscaleIntegral(const image_template<float>& source, image_template<float> destination, int factor);

// Allocates `destination` with floor(width / factor) x floor(height / factor)
// and box-averages into it. On failure `destination` is left empty.
void imageDownscale(const image_template<float>& source, int factor, image_template<float>& destination);

// Bilinear resampling between two interleaved arrays of `numChannels` channels.
// Sample positions are offset by a fixed -0.25 source pixel; the first rows
// extrapolate, positions past the edges repeat the edge.
void imageUpscaleBilinear(const float* source, float* destination, int sourceWidth, int sourceHeight,
                          int destinationWidth, int destinationHeight, int numChannels);

// Reduces `source` by `factor` into `low` and stores in `residue` what the
// reduction lost: residue = enlarged(low) - source, at the source's size.
// On failure `low` is left empty (and `residue` empty or untouched).
void imageNonDestructiveDownscale(const image_template<float>& source, int factor, image_template<float>& low,
                                  image_template<float>& residue);

// Enlarges `low` by `factor` and takes `residue` off again (over the channels
// both have), so that a `low` changed by a per-pixel transformation comes back
// with the source's fine detail. An empty residue gives the plain enlargement.
// The caller owns (and releases) the result; it is empty when allocation fails
// or when the residue's size does not match.
image_template<float> imageArrNonDestructiveUpsample(image_template<float> low, image_template<float> residue, int factor);

// target += weight * addend, element by element, for images of one shape.
// Returns false (and writes nothing) when the shapes differ.
bool imageAdd(image_template<float> target, const image_template<float>& addend, float weight);

// As imageAdd for two images of one width and height whose channel counts may
// differ: only the channels both have are touched.
bool imageAddVC(image_template<float> target, const image_template<float>& addend, float weight);

// ---------------------------------------------------------------------------
// Building blocks for working on part of an image
// ---------------------------------------------------------------------------
// The tiled prediction reduces and enlarges only the pixels it keeps, straight
// from and into the photo. These pieces give the very values (bit for bit) of
// imageDownscaleIntegral and imageUpscaleBilinear for any part of an image.

// Box averages of `blocks` factor x factor blocks side by side, into `out`
// (blocks x numChannels floats). The first block's top-left element is at
// `blockTop`; its rows are `rowStride` floats apart (0: the same row factor
// times, as at a photo's edge); each row holds `rowElements` floats from
// `blockTop` on, which no read passes.
void boxAverageBlocks(const float* blockTop, std::size_t rowStride, std::size_t rowElements, int blocks, int factor,
                      int numChannels, float* out);

// Rows of the bilinear enlargement of a sourceWidth x sourceHeight image to
// destinationWidth x destinationHeight, over the destination columns
// [firstColumn, firstColumn + columns) only. The column taps are worked out
// once, so a window is set up once and then asked for many rows.
class BilinearWindow {
 public:
  BilinearWindow();
  ~BilinearWindow();
  BilinearWindow(const BilinearWindow&) = delete;
  BilinearWindow& operator=(const BilinearWindow&) = delete;

  // False when the arguments are unusable or memory ran out (nothing throws).
  bool init(int sourceWidth, int sourceHeight, int destinationWidth, int destinationHeight, int firstColumn,
            int columns);

  // Destination row y over the window's first `count` columns (at most
  // `columns`), from `source` of numChannels channels, into `out`: exactly
  // count x numChannels floats are written. Not for two threads at once: the
  // window keeps its scratch rows.
  void row(const float* source, int numChannels, int y, int count, float* out);

  // The same row of enlarged(source) - other, `other` holding the row's count
  // pixels; it may be `out` itself. Enlarged(low) - photo is the residue of
  // imageNonDestructiveDownscale for these pixels, and enlarged(result) -
  // residue the value of imageArrNonDestructiveUpsample.
  void rowMinus(const float* source, const float* other, int numChannels, int y, int count, float* out);

  // Both steps in one pass, for `result` and `low` of one size and channel
  // count: enlarged(result) - (enlarged(low) - photo).
  void restoredRow(const float* result, const float* low, const float* photo, int numChannels, int y, int count,
                   float* out);

 private:
  struct State;  // column taps and scratch rows (utils_image_resize.cpp)
  std::unique_ptr<State> state;
};

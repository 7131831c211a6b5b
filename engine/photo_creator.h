// RazizIveduve: the engine of Pelarin Evenia.
//
// It names the two networks (the skin model and the portrait-scale
// estimator), sets the product's texts and defaults, paints with a mask,
// shows the difference view while Preview is held or a mask tool is active,
// and offers the soft-light layer as its layer output.
#pragma once

#include "engine/photo_engine.h"

class RazizIveduve : public PhotoEngine {
 public:
  explicit RazizIveduve(bool standalone);
  // Stops processing before this part of the engine goes away: the thread
  // runs this class's UpdateImage.
  ~RazizIveduve() override;

  // A layer meant to be laid over the photo in soft-light blending so that
  // the photo becomes output_image: per colour, the layer value b that turns
  // photo p into result r (0.5 where they differ by 0.005 or less), within
  // 0..1, alpha 1. `neutral` gives (0.5, 0.5, 0, 1) everywhere.
  // False without a photo or output_image.
  bool GetOutputImageMasked(float* destination, bool neutral) override;

  // The engine's UpdateImage with the difference view: taken instead of the
  // linear blend when the display is refreshed while Preview is held or a
  // mask tool is active. Needs the mask.
  void UpdateImage(bool display, ProgressCallback callback, bool force) override;

  bool PutToHeader() override;

  // The mask (filled with 255: full effect) besides the engine's arrays.
  bool AllocateArrays() override;
};

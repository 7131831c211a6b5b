// BatchImage: one photo of the batch list, with its thumbnail.
//
// The list itself (PhotoEngine::batchImages) is shared by the user-interface
// thread, the thumbnail loader and the batch run, and is guarded by
// PhotoEngine::batchMutex; entries are copied out of it, never pointed into
// across an unlock, since any thread may add or remove entries meanwhile.
#pragma once

#include <cstdint>
#include <string>

#include "engine/window_host.h"

// Values of BatchImage::status.
inline constexpr uint32_t kBatchPending = 0;
inline constexpr uint32_t kBatchCompleted = 3;  // processed and saved in the current run

struct BatchImage {
  std::string path;         // UTF-8; unique within the list
  std::string displayName;  // last path component, cut from the front to fit under the thumbnail
  TextureHandle thumbnail = nullptr;  // null until loaded (and without a window)
  int32_t thumbWidth = 0;   // thumbnail size in pixels; 0 x 0 until loaded
  int32_t thumbHeight = 0;
  uint32_t status = kBatchPending;

  // The loader has made the thumbnail (a run without a window makes no
  // texture, so the size tells).
  bool thumbnailLoaded() const { return thumbHeight > 0; }
};

// The last path component, after the last "/" or "\"; the whole path when
// it has neither.
std::string batchDisplayName(const std::string& path);

// `name` cut from the front to at most thumbWidth / 15 characters (UTF-8
// characters, so a cut never splits one), to fit under a thumbnail of that
// width.
std::string shortenedDisplayName(const std::string& name, int32_t thumbWidth);

// Thumbnail size for a photo of width x height: at most 250 pixels high,
// the width following the aspect ratio; smaller photos keep their size.
void batchThumbnailSize(int32_t width, int32_t height, int32_t& thumbWidth, int32_t& thumbHeight);

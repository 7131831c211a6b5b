// PhotoEngine: the batch list and its thumbnail loader.
//
// Photos join the list on the user-interface thread (open dialog, drop);
// LoadBatching then wakes the loader thread, which decodes a small
// thumbnail of every entry that has none and drops entries that are no
// photos. Three threads share the list (the user interface, the loader and
// the batch run), so every access holds batchMutex, and nobody keeps a
// pointer into it across an unlock: the loader decodes a copy of an entry
// with the lock released and writes the result back by path.
#include <algorithm>
#include <cstdio>
#include <system_error>

#include "engine/photo_engine.h"

//-----------------------------------------------------------------------------
// Names
//-----------------------------------------------------------------------------

std::string batchDisplayName(const std::string& path) {
  const std::size_t separator = path.find_last_of("/\\");
  return separator == std::string::npos ? path : path.substr(separator + 1);
}

std::string shortenedDisplayName(const std::string& name, int32_t thumbWidth) {
  const std::size_t limit = thumbWidth > 0 ? std::size_t(thumbWidth / 15) : 0;
  if (limit == 0) return "";
  // Start of every UTF-8 character (bytes that are not continuation bytes).
  std::vector<std::size_t> starts;
  for (std::size_t i = 0; i < name.size(); ++i)
    if ((static_cast<unsigned char>(name[i]) & 0xC0) != 0x80) starts.push_back(i);
  if (starts.size() <= limit) return name;
  return name.substr(starts[starts.size() - limit]);
}

//-----------------------------------------------------------------------------
// The list
//-----------------------------------------------------------------------------

void PhotoEngine::AddImageToListFiles(const std::string& path) {
  std::lock_guard<std::mutex> lock(batchMutex);
  for (const BatchImage& entry : batchImages)
    if (entry.path == path) return;
  BatchImage entry;
  entry.path = path;
  entry.displayName = batchDisplayName(path);
  batchImages.push_back(std::move(entry));
}

void PhotoEngine::RemoveBatchEntry(const std::string& path) {
  TextureHandle thumbnail = nullptr;
  {
    std::lock_guard<std::mutex> lock(batchMutex);
    const auto found = std::find_if(batchImages.begin(), batchImages.end(),
                                    [&](const BatchImage& entry) { return entry.path == path; });
    if (found == batchImages.end()) return;
    thumbnail = found->thumbnail;
    batchImages.erase(found);
  }
  // The frame that removed it may still draw it.
  windowHost->releaseTextureLater(thumbnail);
}

std::vector<BatchImage> PhotoEngine::batchSnapshot() const {
  std::lock_guard<std::mutex> lock(batchMutex);
  return batchImages;
}

void PhotoEngine::ClearBatching() {
  // No loader pass may run while the list is emptied; a pass in progress
  // gives up at its next entry.
  stopLoader = true;
  if (batchLoader.joinable()) batchLoader.join();
  stopLoader = false;
  {
    std::lock_guard<std::mutex> lock(batchMutex);
    for (std::size_t i = batchImages.size(); i-- > 0;) {
      std::printf("Releasing %zu %p\n", i, batchImages[i].thumbnail);
      windowHost->releaseTextureLater(batchImages[i].thumbnail);
    }
    std::fflush(stdout);
    batchImages.clear();
    more = false;
  }
  // Mode 0 also tells a batch run to stop (at its next tile).
  batchState = 0;
  waitForBatchRun();
}

//-----------------------------------------------------------------------------
// The thumbnail loader
//-----------------------------------------------------------------------------

void PhotoEngine::LoadBatching() {
  std::unique_lock<std::mutex> lock(batchMutex);
  more = true;
  if (batchLoader.joinable()) {
    // A running loader looks at `more` again before it ends.
    if (!endThread) return;
    lock.unlock();
    batchLoader.join();  // it has ended: nothing left but its return
    lock.lock();
  }
  endThread = false;
  try {
    batchLoader = std::thread(&PhotoEngine::runBatchLoader, this);
  } catch (const std::system_error& error) {
    endThread = true;
    throw std::system_error(error.code(), "thread constructor failed");
  }
}

void PhotoEngine::runBatchLoader() {
  {
    std::lock_guard<std::mutex> lock(batchMutex);
    // A new list is ready; a finished run's list starts over.
    int32_t state = 0;
    if (!batchState.compare_exchange_strong(state, 2) && state == 6) {
      for (BatchImage& entry : batchImages) entry.status = kBatchPending;
      batchState.compare_exchange_strong(state, 2);
    }
  }
  for (;;) {
    {
      std::lock_guard<std::mutex> lock(batchMutex);
      if (!more || stopLoader) {
        endThread = true;
        return;
      }
      more = false;
      if (batchImages.empty()) {
        batchState = 0;
        continue;
      }
    }
    loadMissingThumbnails();
    std::lock_guard<std::mutex> lock(batchMutex);
    if (batchImages.empty()) batchState = 0;
  }
}

void PhotoEngine::loadMissingThumbnails() {
  std::size_t index = 0;
  while (!stopLoader) {
    BatchImage entry;
    {
      std::lock_guard<std::mutex> lock(batchMutex);
      while (index < batchImages.size() && batchImages[index].thumbnailLoaded()) ++index;
      if (index >= batchImages.size()) return;
      entry = batchImages[index];
    }

    // Decoding takes long: the list stays free meanwhile.
    bool loaded = false;
    bool failed = false;
    try {
      loaded = LoadBatchTextureFromFile(&entry);
      failed = !loaded;
    } catch (...) {
      // Kept without a thumbnail; the next pass tries again.
    }

    TextureHandle unused = nullptr;
    {
      std::lock_guard<std::mutex> lock(batchMutex);
      // The user may have removed it, or others before it, meanwhile.
      const auto found = std::find_if(batchImages.begin(), batchImages.end(),
                                      [&](const BatchImage& listed) { return listed.path == entry.path; });
      if (found == batchImages.end()) {
        unused = entry.thumbnail;
      } else if (loaded) {
        found->thumbnail = entry.thumbnail;
        found->thumbWidth = entry.thumbWidth;
        found->thumbHeight = entry.thumbHeight;
        found->displayName = shortenedDisplayName(found->displayName, entry.thumbWidth);
        index = std::size_t(found - batchImages.begin()) + 1;
      } else if (failed) {
        // Not a photo: it leaves the list, and the next entry takes its place.
        index = std::size_t(found - batchImages.begin());
        batchImages.erase(found);
      } else {
        index = std::size_t(found - batchImages.begin()) + 1;
      }
    }
    windowHost->releaseTextureLater(unused);
  }
}

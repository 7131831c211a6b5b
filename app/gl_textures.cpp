/*
 * Hands display textures from any thread to the main thread. A caller converts float RGBA to 8-bit
 * outside the lock, takes a GL name from a pool, and queues an upload under the mutex. The main
 * thread later swaps the queue out in uploadPending, uploads each entry through the TextureDevice,
 * and refills the pool. Releases asked for through releaseAtNextFrame wait until releasePending. A
 * name is in bufferTextures from its creation until its release. Creation succeeds only between
 * open and close, and close destroys every name.
 */
#include "app/gl_textures.h"

#include <algorithm>

#include "app/display_colour.h"
#include "app/texture_pixels.h"

//-----------------------------------------------------------------------------
// Any thread
//-----------------------------------------------------------------------------

TextureHandle OpenGLTextures::OpenGL_CreateTextureFromBytes(const float* rgbaPixels, int32_t width, int32_t height) {
  if (rgbaPixels == nullptr || width <= 0 || height <= 0) return nullptr;
  // The conversion is the slow part; it runs before the lock, on the caller.
  std::vector<uint8_t> rgba = convertToRgba8(rgbaPixels, std::size_t(width) * std::size_t(height));

  std::lock_guard<std::mutex> lock(mutex);
  // When the pool is empty, creation fails instead of waiting. The handle is returned before its
  // pixels reach the card.
  if (device == nullptr || reservedNames.empty()) return nullptr;
  const uint32_t name = reservedNames.back();
  reservedNames.pop_back();
  bufferTextures.push_back(name);
  // photoColours is read now, so a later setPhotoColours does not change how this texture is
  // converted.
  uploads.push_back({name, width, height, photoColours, std::move(rgba)});
  return textureHandleOf(name);
}

bool OpenGLTextures::OpenGL_UpdateTextureRegion(TextureHandle texture, const float* rgbaPixels, int32_t width,
                                                int32_t height, int32_t x, int32_t y, int32_t regionWidth,
                                                int32_t regionHeight) {
  if (texture == nullptr || rgbaPixels == nullptr || regionWidth <= 0 || regionHeight <= 0) return false;
  // The region must lie wholly inside the source. For example, x 90 with regionWidth 20 in width
  // 100 is refused, since 90 > 80.
  if (x < 0 || y < 0 || x > width - regionWidth || y > height - regionHeight) return false;
  // The region's rows, converted one after another into one block.
  std::vector<uint8_t> rgba;
  rgba.reserve(std::size_t(regionWidth) * std::size_t(regionHeight) * 4);
  for (int32_t row = y; row < y + regionHeight; ++row) {
    const float* first = rgbaPixels + (std::size_t(row) * std::size_t(width) + std::size_t(x)) * 4;
    const std::vector<uint8_t> bytes = convertToRgba8(first, std::size_t(regionWidth));
    rgba.insert(rgba.end(), bytes.begin(), bytes.end());
  }

  std::lock_guard<std::mutex> lock(mutex);
  const uint32_t name = textureNameOf(texture);
  // Only live textures take updates; a released or unknown handle gives false.
  if (device == nullptr || std::find(bufferTextures.begin(), bufferTextures.end(), name) == bufferTextures.end())
    return false;
  uploads.push_back({name, regionWidth, regionHeight, photoColours, std::move(rgba), true, x, y});
  return true;
}

void OpenGLTextures::releaseAtNextFrame(TextureHandle texture) {
  if (texture == nullptr) return;
  std::lock_guard<std::mutex> lock(mutex);
  pendingReleases.push_back(texture);
}

void OpenGLTextures::setPhotoColours(bool photo) {
  std::lock_guard<std::mutex> lock(mutex);
  photoColours = photo;
}

//-----------------------------------------------------------------------------
// Main thread
//-----------------------------------------------------------------------------

void OpenGLTextures::open(TextureDevice& textureDevice) {
  std::vector<uint32_t> names = textureDevice.reserveNames(kReservedNames);
  std::lock_guard<std::mutex> lock(mutex);
  device = &textureDevice;
  reservedNames = std::move(names);
}

void OpenGLTextures::close() {
  std::vector<uint32_t> doomed;
  TextureDevice* closing = nullptr;
  {
    std::lock_guard<std::mutex> lock(mutex);
    closing = device;
    device = nullptr;
    // Live textures and unused reserved names are destroyed alike. Queued uploads and releases are
    // discarded because their names go too.
    doomed = std::move(bufferTextures);
    doomed.insert(doomed.end(), reservedNames.begin(), reservedNames.end());
    bufferTextures.clear();
    reservedNames.clear();
    uploads.clear();
    pendingReleases.clear();
  }
  // Closing before open, or a second time, destroys nothing.
  if (closing == nullptr) return;
  for (uint32_t name : doomed) closing->destroy(name);
}

void OpenGLTextures::releasePending() {
  std::vector<TextureHandle> releases;
  {
    std::lock_guard<std::mutex> lock(mutex);
    // Swapping under the lock lets other threads queue releases while these run. A release queued
    // after the swap waits for the next call.
    releases.swap(pendingReleases);
  }
  for (TextureHandle texture : releases) OpenGL_ReleaseTexture(texture);
}

void OpenGLTextures::uploadPending(const DisplayColour& colour) {
  std::deque<PendingUpload> batch;
  TextureDevice* target = nullptr;
  int32_t missingNames = 0;
  {
    std::lock_guard<std::mutex> lock(mutex);
    if (device == nullptr) return;
    target = device;
    batch.swap(uploads);
    // Counted under the lock, so the pool is topped up to kReservedNames once the uploads are
    // done.
    missingNames = kReservedNames - int32_t(reservedNames.size());
  }
  // Uploading outside the lock keeps the processing thread from waiting on
  // the graphics card. Nothing can release these names meanwhile: releases
  // run on this thread.
  for (PendingUpload& upload : batch) {
    // Photo-coloured uploads are converted here, with the display profile in force at upload time,
    // not at creation.
    if (upload.photoColours) colour.convert(upload.rgba.data(), upload.rgba.size() / 4);
    if (upload.region)
      target->uploadRegion(upload.name, upload.rgba.data(), upload.x, upload.y, upload.width, upload.height);
    else
      target->upload(upload.name, upload.rgba.data(), upload.width, upload.height);
  }
  if (missingNames > 0) {
    // The names are made outside the lock and only added to the pool under it.
    std::vector<uint32_t> names = target->reserveNames(missingNames);
    std::lock_guard<std::mutex> lock(mutex);
    reservedNames.insert(reservedNames.end(), names.begin(), names.end());
  }
}

void OpenGLTextures::OpenGL_ReleaseTexture(TextureHandle texture) {
  TextureDevice* target = nullptr;
  {
    std::lock_guard<std::mutex> lock(mutex);
    // A handle that is no longer live is ignored, so a second release destroys nothing.
    if (device == nullptr || !forget(textureNameOf(texture))) return;
    target = device;
  }
  target->destroy(textureNameOf(texture));
}

bool OpenGLTextures::forget(uint32_t name) {
  const auto live = std::find(bufferTextures.begin(), bufferTextures.end(), name);
  if (live == bufferTextures.end()) return false;
  bufferTextures.erase(live);
  // Uploads still queued for the name are dropped, so uploadPending never writes to a deleted
  // texture.
  uploads.erase(std::remove_if(uploads.begin(), uploads.end(),
                               [name](const PendingUpload& upload) { return upload.name == name; }),
                uploads.end());
  return true;
}

std::vector<TextureHandle> OpenGLTextures::liveTextures() const {
  std::lock_guard<std::mutex> lock(mutex);
  std::vector<TextureHandle> handles;
  // The handles are a snapshot taken under the lock and may be released right after.
  for (uint32_t name : bufferTextures) handles.push_back(textureHandleOf(name));
  return handles;
}

std::size_t OpenGLTextures::queuedUploads() const {
  std::lock_guard<std::mutex> lock(mutex);
  return uploads.size();
}

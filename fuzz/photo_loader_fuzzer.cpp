// libFuzzer target: photo files as the editor reads them, and back out.
//
// Each input is written to a file and loaded as the editor loads a photo
// (ImageHandler::loadMainImage: the header's size check, FreeImage's
// decoders, our own profile readers for JPEG and PNG, the Little CMS test
// and the EXIF block read through exiv2). A photo that loads and is small
// then goes through the save steps into a format the input's length picks
// (metadata copy, the undoing of the EXIF turn, the profile, our PNG chunks
// and exiv2's EXIF writing) and is written beside it.
//
// The same file is then loaded as a thumbnail of the batch list, which takes
// its own way through FreeImage (any pixel type scaled, then float RGBA).
//
// Whatever the bytes: no crash, no read or write out of bounds, no leak, a
// load either ends with a sane photo or leaves the handler empty, and a
// thumbnail is at most 250 pixels high.
//
// The fuzzer plays a machine with 256 MiB available (availableMemoryBytes
// below takes the place of the engine's, which the static engine library
// then does not link): a header claiming a huge photo is then refused by the
// engine's own check instead of being decoded up to libFuzzer's memory limit.
#include <unistd.h>

#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <string>

#include "engine/available_memory.h"
#include "engine/image_handler.h"
#include "engine/photo_creator.h"

namespace fs = std::filesystem;

uint64_t availableMemoryBytes() { return uint64_t(256) << 20; }

namespace {

// Saving costs far more than loading; a few thousand pixels find the same faults.
constexpr int64_t kLargestPhotoSaved = 64 * 64;
const char* const kSaveExtensions[] = {".jpg", ".png", ".tif", ".webp"};

std::string folder;

// Memory-backed when possible: every input is a file written and read again.
std::string makeFolder() {
  const char* const bases[] = {"/dev/shm", std::getenv("TMPDIR"), "/tmp"};
  for (const char* base : bases) {
    if (base == nullptr) continue;
    std::string pattern = std::string(base) + "/photo-fuzz-XXXXXX";
    if (::mkdtemp(pattern.data()) != nullptr) return pattern;
  }
  return "";
}

bool writeInput(const std::string& path, const uint8_t* data, size_t size) {
  std::FILE* file = std::fopen(path.c_str(), "wb");
  if (file == nullptr) return false;
  const bool written = std::fwrite(data, 1, size, file) == size;
  return (std::fclose(file) == 0) && written;
}

void checkLoaded(const ImageHandler& handler) {
  const image_template<float>& photo = handler.mainImage;
  if (photo.width <= 0 || photo.height <= 0 || photo.numChannels != 3 || photo.data == nullptr ||
      handler.sourceBitmap == nullptr || (handler.iccLength == 0) != (handler.iccProfile == nullptr)) {
    std::fprintf(stderr, "loaded photo in an inconsistent state\n");
    std::abort();
  }
}

void checkEmpty(const ImageHandler& handler) {
  if (handler.mainImage.data != nullptr || handler.sourceBitmap != nullptr || handler.iccProfile != nullptr) {
    std::fprintf(stderr, "failed load left data behind\n");
    std::abort();
  }
}

// The result is the photo itself with an alpha channel that is not flat.
void saveSmallPhoto(ImageHandler& handler, size_t inputSize) {
  const image_template<float>& photo = handler.mainImage;
  const size_t pixels = size_t(photo.width) * size_t(photo.height);
  handler.outputPixels = new float[pixels * 4];
  for (size_t i = 0; i < pixels; ++i) {
    for (int c = 0; c < 3; ++c) handler.outputPixels[i * 4 + c] = photo.data[i * 3 + c];
    handler.outputPixels[i * 4 + 3] = float(i % 7) / 6.0f;
  }
  const std::string destination = folder + "/result" + kSaveExtensions[inputSize % 4];
  const bool withAlpha = (inputSize / 4) % 2 == 1;
  std::string message;
  if (handler.PrepareDataForSaving(destination, withAlpha)) {
    handler.SaveImageICC();
    handler.writeOutputBitmap(destination, message);
  }
  fs::remove(destination);
}

}  // namespace

extern "C" int LLVMFuzzerInitialize(int*, char***) {
  folder = makeFolder();
  if (folder.empty()) {
    std::fprintf(stderr, "photo_loader_fuzzer: cannot make a temporary folder\n");
    std::exit(1);
  }
  std::atexit([] { fs::remove_all(folder); });
  return 0;
}

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  // The content decides the format; the name only for files without a
  // signature, which among photo formats means TGA.
  const std::string input = folder + "/input.tga";
  if (!writeInput(input, data, size)) return 0;

  static ImageHandler handler;
  bool errorFlag = false;
  std::string errorText;
  if (handler.loadMainImage(input, errorFlag, errorText)) {
    checkLoaded(handler);
    if (int64_t(handler.mainImage.width) * handler.mainImage.height <= kLargestPhotoSaved) saveSmallPhoto(handler, size);
    handler.ClearImageData();
  } else {
    checkEmpty(handler);
  }

  // Without a window the engine makes no texture: the size tells the result.
  static RazizIveduve engine(true);
  BatchImage entry;
  entry.path = input;
  if (engine.LoadBatchTextureFromFile(&entry) && (entry.thumbWidth <= 0 || entry.thumbHeight <= 0 || entry.thumbHeight > 250)) {
    std::fprintf(stderr, "thumbnail of %d x %d\n", entry.thumbWidth, entry.thumbHeight);
    std::abort();
  }
  engine.pendingError.clear();
  return 0;
}

// Photo files made at test time (FreeImage, ImageMagick, exiftool) in a
// private folder, and plain readers to check what the engine wrote.
#pragma once

#include <cstdint>
#include <filesystem>
#include <string>
#include <vector>

namespace photo_fixtures {

// A fresh folder under the test's TMPDIR, removed with everything in it.
class TemporaryFolder {
 public:
  TemporaryFolder();
  ~TemporaryFolder();
  TemporaryFolder(const TemporaryFolder&) = delete;
  TemporaryFolder& operator=(const TemporaryFolder&) = delete;

  std::string path(const std::string& name) const { return (folder_ / name).string(); }
  const std::filesystem::path& folder() const { return folder_; }
  std::vector<std::string> fileNames() const;  // sorted, hidden files included

 private:
  std::filesystem::path folder_;
};

// Interleaved 8-bit RGB, row 0 on top.
struct Rgb8 {
  int width = 0;
  int height = 0;
  std::vector<uint8_t> pixels;

  const uint8_t* at(int x, int y) const { return &pixels[(size_t(y) * width + x) * 3]; }
};

// Blocks of clearly different colours, `block` pixels wide: any turn, flip
// or channel swap changes many pixels by a lot.
Rgb8 blockPattern(int width, int height, int block);

// Largest difference of any sample; mismatched sizes give 255.
int maxDifference(const Rgb8& a, const Rgb8& b);
// Average difference of the samples, for lossy copies; mismatched sizes give 255.
double meanDifference(const Rgb8& a, const Rgb8& b);

// Saves with FreeImage. JPEG is written at the best quality without chroma
// subsampling, so blocks aligned to 8 pixels come back almost exactly.
bool writeRgb8(const std::string& path, const Rgb8& image);

// Decodes any file FreeImage reads into 8-bit RGB as stored (no EXIF turn).
Rgb8 readStoredRgb8(const std::string& path);

// Shell helpers: whether a command exists, running one quietly, its output.
bool toolAvailable(const std::string& name);
bool runQuietly(const std::string& command);
std::string outputOf(const std::string& command);
std::string quoted(const std::string& text);  // for the shell

// One EXIF/metadata value as exiftool reads it ("#": numeric), "" if absent.
std::string exifValue(const std::string& path, const std::string& tag);
// Several at once, in the order asked; "-" for each one absent.
std::vector<std::string> exifValues(const std::string& path, const std::vector<std::string>& tags);

// The embedded ICC profile as exiftool extracts it; empty if there is none.
std::vector<unsigned char> exiftoolProfile(const std::string& path);

std::vector<unsigned char> readBytes(const std::string& path);
bool writeBytes(const std::string& path, const std::vector<unsigned char>& bytes);

}  // namespace photo_fixtures

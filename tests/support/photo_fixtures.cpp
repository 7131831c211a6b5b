/*
 * Builds test photos and checks engine output through FreeImage, shell tools and exiftool, inside
 * a private temporary folder. Images move as top-down interleaved RGB (Rgb8): blockPattern makes
 * them, writeRgb8 saves them, readStoredRgb8 loads them back, and the difference functions compare
 * them. Shell commands pass file names through quoted(); metadata and ICC profiles are read back
 * through exiftool's output.
 */
#include "tests/support/photo_fixtures.h"
#include "tests/support/command_run.h"

#include <FreeImage.h>
#include <stdlib.h>

#include <algorithm>
#include <array>
#include <cstdio>
#include <cstdlib>
#include <fstream>
#include <iterator>
#include <sstream>

namespace fs = std::filesystem;

namespace photo_fixtures {

TemporaryFolder::TemporaryFolder() {
  std::string pattern = (fs::temp_directory_path() / "photo-XXXXXX").string();
  // mkdtemp replaces XXXXXX in place; if it fails, folder_ stays empty and the destructor removes
  // nothing.
  if (::mkdtemp(pattern.data()) != nullptr) folder_ = pattern;
}

TemporaryFolder::~TemporaryFolder() {
  // The error_code overload keeps remove_all from throwing inside a destructor.
  std::error_code ignored;
  if (!folder_.empty()) fs::remove_all(folder_, ignored);
}

std::vector<std::string> TemporaryFolder::fileNames() const {
  std::vector<std::string> names;
  for (const auto& entry : fs::directory_iterator(folder_)) names.push_back(entry.path().filename().string());
  // Sorted, so the list does not depend on directory order.
  std::sort(names.begin(), names.end());
  return names;
}

Rgb8 blockPattern(int width, int height, int block) {
  static const std::array<std::array<uint8_t, 3>, 7> kColours = {{
      {230, 20, 20}, {20, 200, 30}, {30, 40, 220}, {240, 230, 30}, {20, 210, 220}, {210, 30, 200}, {250, 250, 250}}};
  Rgb8 image{width, height, std::vector<uint8_t>(size_t(width) * height * 3)};
  for (int y = 0; y < height; ++y) {
    for (int x = 0; x < width; ++x) {
      // Colour index is (row block · 3 + column block · 5) mod 7. Example with block 8: x=20, y=10
      // gives 1·3 + 2·5 = 13, and 13 mod 7 = 6, which is white. Neighbouring blocks differ by 5 or
      // 3 mod 7, never 0, so adjacent blocks always differ.
      const auto& colour = kColours[size_t((y / block) * 3 + (x / block) * 5) % kColours.size()];
      std::copy(colour.begin(), colour.end(), image.pixels.begin() + (size_t(y) * width + x) * 3);
    }
  }
  return image;
}

int maxDifference(const Rgb8& a, const Rgb8& b) {
  // Compares single samples (channels), not pixels; a size mismatch returns the largest possible
  // difference.
  if (a.width != b.width || a.height != b.height || a.pixels.size() != b.pixels.size()) return 255;
  int worst = 0;
  for (size_t i = 0; i < a.pixels.size(); ++i) worst = std::max(worst, std::abs(int(a.pixels[i]) - int(b.pixels[i])));
  return worst;
}

double meanDifference(const Rgb8& a, const Rgb8& b) {
  // An empty image also returns 255, which avoids dividing by zero.
  if (a.width != b.width || a.height != b.height || a.pixels.size() != b.pixels.size() || a.pixels.empty()) return 255;
  long total = 0;
  for (size_t i = 0; i < a.pixels.size(); ++i) total += std::abs(int(a.pixels[i]) - int(b.pixels[i]));
  return double(total) / double(a.pixels.size());
}

bool writeRgb8(const std::string& path, const Rgb8& image) {
  FIBITMAP* bitmap = FreeImage_Allocate(image.width, image.height, 24);
  if (bitmap == nullptr) return false;
  for (int y = 0; y < image.height; ++y) {
    // FreeImage stores rows bottom-up, so image row y goes to scan line height-1-y; the FI_RGBA
    // offsets follow the platform's byte order.
    BYTE* row = FreeImage_GetScanLine(bitmap, image.height - 1 - y);
    for (int x = 0; x < image.width; ++x) {
      row[x * 3 + FI_RGBA_RED] = image.at(x, y)[0];
      row[x * 3 + FI_RGBA_GREEN] = image.at(x, y)[1];
      row[x * 3 + FI_RGBA_BLUE] = image.at(x, y)[2];
    }
  }
  // The file format is chosen from the path's extension; formats other than JPEG are saved with
  // default flags.
  const FREE_IMAGE_FORMAT format = FreeImage_GetFIFFromFilename(path.c_str());
  const int flags = format == FIF_JPEG ? (JPEG_QUALITYSUPERB | JPEG_SUBSAMPLING_444) : 0;
  const bool saved = FreeImage_Save(format, bitmap, path.c_str(), flags);
  FreeImage_Unload(bitmap);
  return saved;
}

Rgb8 readStoredRgb8(const std::string& path) {
  Rgb8 image;
  FIBITMAP* loaded = FreeImage_Load(FreeImage_GetFileType(path.c_str()), path.c_str(), 0);
  if (loaded == nullptr) return image;
  // The conversion makes a new bitmap, so the loaded one can be released at once.
  FIBITMAP* rgb = FreeImage_ConvertTo24Bits(loaded);
  FreeImage_Unload(loaded);
  if (rgb == nullptr) return image;
  image.width = int(FreeImage_GetWidth(rgb));
  image.height = int(FreeImage_GetHeight(rgb));
  image.pixels.resize(size_t(image.width) * image.height * 3);
  for (int y = 0; y < image.height; ++y) {
    const BYTE* row = FreeImage_GetScanLine(rgb, image.height - 1 - y);
    for (int x = 0; x < image.width; ++x) {
      uint8_t* out = &image.pixels[(size_t(y) * image.width + x) * 3];
      out[0] = row[x * 3 + FI_RGBA_RED];
      out[1] = row[x * 3 + FI_RGBA_GREEN];
      out[2] = row[x * 3 + FI_RGBA_BLUE];
    }
  }
  FreeImage_Unload(rgb);
  return image;
}

std::string quoted(const std::string& text) {
  std::string result = "'";
  // Each embedded quote closes the quoting, adds an escaped quote and reopens it; example: it's
  // becomes 'it'\''s'.
  for (char c : text) result += (c == '\'') ? std::string("'\\''") : std::string(1, c);
  return result + "'";
}

// command -v succeeds only when the shell finds the name.
bool toolAvailable(const std::string& name) { return runQuietly("command -v " + quoted(name)); }

// True only when the command's exit status is zero; all output is discarded.
bool runQuietly(const std::string& command) { return std::system((command + " >/dev/null 2>&1").c_str()) == 0; }

std::string outputOf(const std::string& command) {
  std::string output = runCommand(command + " 2>/dev/null").output;
  while (!output.empty() && (output.back() == '\n' || output.back() == '\r')) output.pop_back();
  return output;
}

std::string exifValue(const std::string& path, const std::string& tag) {
  // -s3 prints the bare value, with no tag name.
  return outputOf("exiftool -s3 -" + tag + " " + quoted(path));
}

std::vector<std::string> exifValues(const std::string& path, const std::vector<std::string>& tags) {
  // -f prints "-" for each missing tag, so the output lines stay in step with `tags`.
  std::string command = "exiftool -s3 -f";
  for (const std::string& tag : tags) command += " -" + tag;
  std::istringstream lines(outputOf(command + " " + quoted(path)));
  std::vector<std::string> values;
  for (std::string line; std::getline(lines, line);) values.push_back(line);
  return values;
}

std::vector<unsigned char> exiftoolProfile(const std::string& path) {
  // Binary output goes through a file: the pipe reader trims line breaks.
  const std::string extracted = path + ".extracted-icc";
  std::vector<unsigned char> profile;
  if (std::system(("exiftool -b -ICC_Profile " + quoted(path) + " >" + quoted(extracted) + " 2>/dev/null").c_str()) ==
      0)
    profile = readBytes(extracted);
  // The redirection creates the file even when exiftool fails, so it is removed either way.
  std::remove(extracted.c_str());
  return profile;
}

std::vector<unsigned char> readBytes(const std::string& path) {
  std::ifstream file(path, std::ios::binary);
  // An unreadable or missing file yields an empty vector.
  return std::vector<unsigned char>(std::istreambuf_iterator<char>(file), std::istreambuf_iterator<char>());
}

bool writeBytes(const std::string& path, const std::vector<unsigned char>& bytes) {
  std::ofstream file(path, std::ios::binary);
  file.write(reinterpret_cast<const char*>(bytes.data()), std::streamsize(bytes.size()));
  // False when the file could not be opened or the write failed.
  return bool(file);
}

}  // namespace photo_fixtures

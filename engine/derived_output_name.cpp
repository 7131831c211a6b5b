#include "engine/derived_output_name.h"

#include <FreeImage.h>

#include <filesystem>
#include <system_error>

namespace fs = std::filesystem;

namespace {

constexpr const char* kSuffix = "_evenia";
constexpr const char* kFallbackExtension = ".tif";
constexpr int kLastCounter = 99999;

// Saving writes PNG with 32 bits and TIFF with 16 bits a sample, everything
// else as 24-bit RGB, which not every writer takes (GIF, ICO palettes, ...).
bool savingWrites(const fs::path& extension) {
  const FREE_IMAGE_FORMAT format = FreeImage_GetFIFFromFilename(extension.string().c_str());
  if (format == FIF_PNG || format == FIF_TIFF) return true;
  return format != FIF_UNKNOWN && FreeImage_FIFSupportsWriting(format) && FreeImage_FIFSupportsExportBPP(format, 24);
}

// A dangling link or an unreadable entry counts as taken too.
bool isTaken(const fs::path& path) {
  std::error_code error;
  const fs::file_status status = fs::symlink_status(path, error);
  return status.type() != fs::file_type::not_found;
}

}  // namespace

std::string derivedOutputName(const std::string& photoPath, const std::string& folder) {
  const fs::path photo(photoPath);
  const fs::path place = folder.empty() ? photo.parent_path() : fs::path(folder);
  fs::path extension = photo.extension();
  if (extension.empty() || !savingWrites(extension)) extension = kFallbackExtension;
  const std::string stem = photo.stem().string() + kSuffix;

  for (int counter = 1; counter <= kLastCounter; ++counter) {
    const std::string name = counter == 1 ? stem : stem + "_" + std::to_string(counter);
    const fs::path candidate = place / (name + extension.string());
    if (!isTaken(candidate)) return candidate.string();
  }
  return "";
}

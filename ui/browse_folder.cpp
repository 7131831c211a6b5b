/*
 * Derives a start folder from the directory part of a path, then opens the folder picker there.
 * Returns the chosen folder, or an empty string.
 */
#include "ui/browse_folder.h"

#include <filesystem>
#include <system_error>

#include "ui/file_dialogs.h"

std::string browseStartFolder(const std::string& path) {
  const std::size_t separator = path.find_last_of("/\\");
  if (separator == std::string::npos) return "";
  // A separator at index 0 keeps the root, so "/photo.jpg" gives "/".
  const std::string folder = separator == 0 ? path.substr(0, 1) : path.substr(0, separator);
  std::error_code error;
  return std::filesystem::is_directory(folder, error) ? folder : "";
}

std::string BrowseFolder(const std::string& path) {
  DialogResult result = pickFolder(browseStartFolder(path));
  if (result.status != DialogStatus::Okay || result.paths.empty()) return "";
  return result.paths.front();
}

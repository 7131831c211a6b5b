/*
 * Reads a shipped resource file whole into memory. It returns an empty vector when the folder or
 * name is empty, the file cannot be opened, or a read error occurs.
 */
#include "engine/resource_files.h"

#include <fstream>
#include <iterator>

#include "services/platform_paths.h"

std::vector<unsigned char> loadResource(const std::string& name, const std::string& extension) {
  const std::filesystem::path folder = resourceFolderPath();
  if (folder.empty() || name.empty()) return {};
  std::ifstream file(folder / (name + "." + extension), std::ios::binary);
  if (!file) return {};
  std::vector<unsigned char> bytes((std::istreambuf_iterator<char>(file)), std::istreambuf_iterator<char>());
  if (file.bad()) return {};
  return bytes;
}

/*
 * Resolves the settings file, the temporary folder and the resource folder, each from an
 * environment override first and then from standard locations. envPath treats an unset variable
 * and an empty one alike, so a variable set to "" falls through to the next choice.
 */
#include "services/platform_paths.h"

#include <cstdlib>
#include <system_error>

namespace {

std::filesystem::path envPath(const char* name) {
  const char* value = std::getenv(name);
  return (value && *value) ? std::filesystem::path(value) : std::filesystem::path();
}

}  // namespace

std::filesystem::path settingsFilePath() {
  if (auto overridden = envPath(kSettingsFileEnv); !overridden.empty()) return overridden;
  std::filesystem::path configHome = envPath("XDG_CONFIG_HOME");
  if (configHome.empty()) {
    std::filesystem::path home = envPath("HOME");
    // With neither XDG_CONFIG_HOME nor HOME set, the settings end up in
    // /tmp/.config/Pelarin/Pelarin.plist.
    configHome = (home.empty() ? std::filesystem::path("/tmp") : home) / ".config";
  }
  return configHome / "Pelarin" / "Pelarin.plist";
}

std::filesystem::path tempFolderPath() {
  std::error_code error;
  std::filesystem::path folder = std::filesystem::temp_directory_path(error);
  return error ? std::filesystem::path("/tmp") : folder;
}

std::filesystem::path resourceFolderPath() {
  if (auto overridden = envPath(kResourcesEnv); !overridden.empty()) return overridden;
  std::error_code error;
  // An unreadable link gives the empty path, which callers get back unchanged.
  const std::filesystem::path executable = std::filesystem::read_symlink("/proc/self/exe", error);
  if (error || executable.empty()) return {};
  const std::filesystem::path folder = executable.parent_path();
  if (std::filesystem::is_directory(folder / "resources", error)) return folder / "resources";
  // For /usr/bin/pelarin this gives /usr/share/pelarin/resources. It is returned without checking
  // that it exists.
  return (folder / ".." / "share" / "pelarin" / "resources").lexically_normal();
}

// Where the application keeps its files on this platform.
//
// The settings file, the temporary folder (diagnostic log, compiled-program
// cache) and the resource folder are looked up here and nowhere else, so tests
// can redirect all of them through the environment.
#pragma once

#include <filesystem>

// Environment variable that replaces the settings file path (tests use it so
// they never touch a real user's settings).
inline constexpr const char* kSettingsFileEnv = "PELARIN_SETTINGS_FILE";

// $PELARIN_SETTINGS_FILE, else $XDG_CONFIG_HOME/Pelarin/Pelarin.plist,
// else ~/.config/Pelarin/Pelarin.plist.
std::filesystem::path settingsFilePath();

// The system temporary folder ($TMPDIR, else /tmp).
std::filesystem::path tempFolderPath();

// Environment variable that replaces the resource folder (tests use it to
// give the engine model files of their own).
inline constexpr const char* kResourcesEnv = "PELARIN_RESOURCES";

// Folder of the files shipped with the program (networks, font, icons):
// $PELARIN_RESOURCES; else "resources" beside the running executable; else
// "../share/pelarin/resources" from the executable's folder, the installed
// layout, which the build tree mirrors. Empty when the executable's own path
// cannot be read.
std::filesystem::path resourceFolderPath();

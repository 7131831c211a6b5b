// A settings file and temporary folder of one test program's own.
//
// ctest points every program at one shared sandbox; test processes that check
// what they wrote to the settings or the diagnostic log move into a subfolder
// of it so that processes running in parallel cannot disturb each other.
#pragma once

#include <filesystem>
#include <string>

// Sets PELARIN_SETTINGS_FILE and TMPDIR to a fresh folder named `name` plus
// the process id, next to the shared settings file (or under the system
// temporary folder).
// Returns the folder.
std::filesystem::path usePrivateSandbox(const std::string& name);

// Removes the settings file and the diagnostic log of the private sandbox.
void clearPrivateSandbox();

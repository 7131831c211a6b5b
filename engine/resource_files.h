// Files shipped with the program, looked up by name and extension in the
// resource folder (resourceFolderPath(), services/platform_paths.h).
#pragma once

#include <string>
#include <vector>

// The bytes of <resource folder>/<name>.<extension>; empty when the file is
// missing or unreadable (callers treat an empty result as absent).
std::vector<unsigned char> loadResource(const std::string& name, const std::string& extension);

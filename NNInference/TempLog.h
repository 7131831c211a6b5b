// Diagnostic log file in the temporary folder.
#pragma once

#include <string>

// Name of the engine's diagnostic log in the temporary folder.
inline constexpr const char* kTempLogFileName = "ailayers.log";

// Appends "Y-M-D h:m:s text\n\n" to <temp folder>/fileName, creating the file.
// Logging must never fail an operation: write errors are ignored.
void addLineToTempLog(const std::string& fileName, const std::string& text);

// BrowseFolder: the folder picker of the batch run's results.
#pragma once

#include <string>

// Shows the folder picker (file_dialogs.h) starting in the folder of `path`
// (the text before its last "/" or "\"), or with no start folder when that
// folder does not exist. Returns the chosen folder, or an empty string when
// the user cancels or no dialog can be shown. Main thread only.
std::string BrowseFolder(const std::string& path);

// The start folder BrowseFolder uses for `path`; empty when there is none.
std::string browseStartFolder(const std::string& path);

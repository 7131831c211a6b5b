// The photo named on the command line.
//
// "-i" or "-input" followed by a path loads that path; a path that fails
// ends start-up with "Error input path!". Then every argument in turn is
// tried as a photo (options too: they simply fail), and the first that loads
// opens the editor. When none loads, the arguments are listed under "Image
// file not found!". Every other option is ignored.
#pragma once

#include <functional>
#include <ostream>
#include <string>
#include <vector>

enum class CommandLineResult {
  ShowEditor,      // a photo is loaded: open the editor
  ErrorInputPath,  // "-i" named a photo that does not load
  ImageNotFound,   // no argument is a loadable photo
};

// Scans `arguments` (those after the executable; at least one) loading
// photos with `loadPhoto`, and writes the messages of a failure to `out`.
CommandLineResult openCommandLinePhoto(const std::vector<std::string>& arguments,
                                       const std::function<bool(const std::string&)>& loadPhoto, std::ostream& out);

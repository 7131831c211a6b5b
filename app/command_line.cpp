#include "app/command_line.h"

#include <cstddef>

CommandLineResult openCommandLinePhoto(const std::vector<std::string>& arguments,
                                       const std::function<bool(const std::string&)>& loadPhoto, std::ostream& out) {
  for (std::size_t i = 0; i < arguments.size(); ++i) {
    const std::string& argument = arguments[i];
    if (argument.empty() || argument[0] != '-') continue;
    const bool inputOption = argument == "-i" || argument == "-input";
    if (!inputOption || i + 1 >= arguments.size()) continue;
    // The path is not an option, so the scan passes over it next.
    if (!loadPhoto(arguments[i + 1])) {
      out << "Error input path!" << std::endl;
      return CommandLineResult::ErrorInputPath;
    }
  }

  // The photo of a successful "-i" is found again here and loaded anew.
  for (const std::string& argument : arguments)
    if (loadPhoto(argument)) return CommandLineResult::ShowEditor;

  out << "Image file not found!\n" << "Arguments:\n";
  for (std::size_t i = 0; i < arguments.size(); ++i) out << (i + 1) << " - " << arguments[i] << '\n';
  out << std::flush;
  return CommandLineResult::ImageNotFound;
}

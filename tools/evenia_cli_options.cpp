/*
 * Turns evenia-cli's argument list into CliOptions, keeping the usage text beside the parser that
 * must agree with it. parseCliOptions reads the arguments once, from left to right. Plain words go
 * to the input list, and named options go through the two value readers below. The combination of
 * options is checked only after the whole line is read. A help flag ends the walk at once and
 * returns success before any of those checks, so it works even with no photo or with options that
 * conflict.
 */
#include "tools/evenia_cli_options.h"

#include <charconv>
#include <cmath>
#include <filesystem>

const char* const kCliUsage =
    "Usage: evenia-cli [--strength PERCENT] [--scale auto|closeup|half|full] [--mask MASK]\n"
    "                  [-o OUTPUT | --out-dir DIR] INPUT...\n"
    "Evens out the skin colour of the people in each photo and saves the result in the\n"
    "photo's own format, with its colour profile and metadata.\n"
    "\n"
    "  --strength PERCENT  strength of the effect, 0 to 200 (default 100)\n"
    "  --scale CHOICE      how large the people are in the frame: auto (estimated, the\n"
    "                      default), closeup, half (half-length) or full (full-length)\n"
    "  --mask MASK         8-bit grey image of the photo's size: white gives the full\n"
    "                      effect, black none\n"
    "  -o OUTPUT           the result's file, for a single INPUT; its extension\n"
    "                      chooses the format\n"
    "  --out-dir DIR       folder for the results (default: beside each photo)\n"
    "\n"
    "Results are named NAME_evenia.EXT, then NAME_evenia_2.EXT and so on: no file is\n"
    "ever replaced, and a photo never. Exit status: 0 when every photo was saved, 1\n"
    "when some photo could not be read, processed or saved, 2 for a wrong command line.\n";

namespace {

// Indexed by the value stored in CliOptions::scaleChoice: "half" gives 2, matching the header's
// order of 0 auto to 3 full-length.
const char* const kScaleNames[] = {"auto", "closeup", "half", "full"};

// The whole text must be a finite number from 0 to 200 inclusive. "150" passes, and "150%" fails
// because from_chars stops before the sign. "inf" and "nan" fail the finiteness test. On failure,
// percent keeps its old value.
bool parseStrength(const std::string& text, float& percent) {
  const char* end = text.data() + text.size();
  float value = 0.0f;
  const std::from_chars_result parsed = std::from_chars(text.data(), end, value);
  if (parsed.ec != std::errc() || parsed.ptr != end || !std::isfinite(value) || value < 0.0f || value > 200.0f)
    return false;
  percent = value;
  return true;
}

bool parseScale(const std::string& text, int& choice) {
  for (int i = 0; i < 4; ++i) {
    if (text == kScaleNames[i]) {
      choice = i;
      return true;
    }
  }
  return false;
}

}  // namespace

bool parseCliOptions(int argc, char** argv, CliOptions& options, std::string& failure) {
  bool optionsEnded = false;
  for (int i = 1; i < argc; ++i) {
    const std::string argument = argv[i];
    // Any argument that does not start with '-', an empty argument, a lone "-" and everything
    // after "--" are taken as photos, in order.
    if (optionsEnded || argument.empty() || argument[0] != '-' || argument == "-") {
      options.inputs.push_back(argument);
      continue;
    }
    if (argument == "--") {
      optionsEnded = true;
      continue;
    }
    if (argument == "-h" || argument == "--help") {
      options.helpAsked = true;
      return true;
    }

    // "--name value" or "--name=value".
    std::string name = argument, value;
    bool valueAttached = false;
    // Only long options are split at '=': "--scale=half" gives the name "--scale" and the value
    // "half". "-o=x" stays whole and is then rejected as unknown.
    if (const std::size_t equals = argument.find('='); argument.rfind("--", 0) == 0 && equals != std::string::npos) {
      name = argument.substr(0, equals);
      value = argument.substr(equals + 1);
      valueAttached = true;
    }
    if (name != "--strength" && name != "--scale" && name != "--mask" && name != "-o" && name != "--out-dir") {
      failure = "unknown option " + argument;
      return false;
    }
    if (!valueAttached) {
      if (i + 1 >= argc) {
        failure = name + " needs a value";
        return false;
      }
      // The next argument is taken as the value even if it starts with '-', so "--mask -o" sets
      // the mask path to "-o".
      value = argv[++i];
    }

    if (name == "--strength" && !parseStrength(value, options.strengthPercent)) {
      failure = "--strength takes a percentage from 0 to 200, not '" + value + "'";
      return false;
    }
    if (name == "--scale" && !parseScale(value, options.scaleChoice)) {
      failure = "--scale takes auto, closeup, half or full, not '" + value + "'";
      return false;
    }
    // A repeated option keeps its last value.
    if (name == "--mask") options.maskPath = value;
    if (name == "-o") options.outputPath = value;
    if (name == "--out-dir") options.outputFolder = value;
  }

  // These checks run only after every argument has been read, so where an option stands on the
  // line does not change the outcome.
  if (options.inputs.empty()) {
    failure = "no photo given";
    return false;
  }
  if (!options.outputPath.empty() && !options.outputFolder.empty()) {
    failure = "-o and --out-dir exclude each other";
    return false;
  }
  if (!options.outputPath.empty() && options.inputs.size() != 1) {
    failure = "-o names the result of a single photo; use --out-dir for several";
    return false;
  }
  std::error_code error;
  // The error_code overload reports a missing or unreadable folder as false instead of throwing.
  if (!options.outputFolder.empty() && !std::filesystem::is_directory(options.outputFolder, error)) {
    failure = "no folder " + options.outputFolder;
    return false;
  }
  return true;
}

// The command line of evenia-cli.
#pragma once

#include <string>
#include <vector>

struct CliOptions {
  float strengthPercent = 100.0f;  // 0..200
  int scaleChoice = 0;             // 0 auto, 1 close-up, 2 half-length, 3 full-length
  std::string maskPath;            // empty: the effect everywhere
  std::string outputPath;          // -o: the one result's path
  std::string outputFolder;        // --out-dir: folder for every result
  std::vector<std::string> inputs;
  bool helpAsked = false;
};

// The usage text printed for --help and after a usage error.
extern const char* const kCliUsage;

// Reads argv[1..argc-1]. False with the reason in `failure` when the line
// cannot be used as it stands (unknown option, missing or bad value, -o with
// several photos, no photo, an output folder that does not exist).
bool parseCliOptions(int argc, char** argv, CliOptions& options, std::string& failure);

// A settings file and temporary folder of one test program's own.
#include "tests/support/private_sandbox.h"

#include <unistd.h>

#include <cstdlib>
#include <string>

#include "NNInference/TempLog.h"
#include "services/platform_paths.h"

std::filesystem::path usePrivateSandbox(const std::string& name) {
  const char* shared = std::getenv(kSettingsFileEnv);
  const std::filesystem::path base = (shared != nullptr && *shared != '\0')
                                         ? std::filesystem::path(shared).parent_path()
                                         : std::filesystem::temp_directory_path();
  // ctest runs every test case as its own process, and cases of one program
  // run in parallel: each process gets a folder of its own.
  const std::filesystem::path folder = base / (name + "-" + std::to_string(getpid()));
  std::filesystem::create_directories(folder / "tmp");
  setenv(kSettingsFileEnv, (folder / "Pelarin.plist").c_str(), 1);
  setenv("TMPDIR", (folder / "tmp").c_str(), 1);
  clearPrivateSandbox();
  return folder;
}

void clearPrivateSandbox() {
  std::error_code ignored;
  std::filesystem::remove(settingsFilePath(), ignored);
  std::filesystem::remove(tempFolderPath() / kTempLogFileName, ignored);
}

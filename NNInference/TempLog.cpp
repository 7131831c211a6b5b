/*
 * Appends timestamped lines to a log file in the temporary folder, with one mutex so that entries
 * from concurrent callers do not interleave.
 */
#include "NNInference/TempLog.h"

#include <ctime>
#include <fstream>
#include <mutex>

#include "services/platform_paths.h"

void addLineToTempLog(const std::string& fileName, const std::string& text) {
  // Several threads (engine, runner, processing) may log; keep entries whole.
  static std::mutex writeMutex;
  std::time_t now = std::time(nullptr);
  std::tm local{};
  localtime_r(&now, &local);
  // The fields are not zero-padded: 9:05:03 is written as "9:5:3".
  std::string stamp = std::to_string(local.tm_year + 1900) + "-" + std::to_string(local.tm_mon + 1) + "-" +
                      std::to_string(local.tm_mday) + " " + std::to_string(local.tm_hour) + ":" +
                      std::to_string(local.tm_min) + ":" + std::to_string(local.tm_sec);

  std::lock_guard<std::mutex> lock(writeMutex);
  // The file is opened for each entry in append mode, so no handle is held between entries.
  std::ofstream file(tempFolderPath() / fileName, std::ios::app | std::ios::binary);
  if (!file) return;
  file << stamp << ' ' << text << "\n\n";
}

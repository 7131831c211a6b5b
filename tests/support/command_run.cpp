/*
 * Runs a shell command through popen, gathers its standard output in 4 KiB reads, and turns
 * pclose's wait status into an exit code.
 */
#include "tests/support/command_run.h"

#include <sys/wait.h>

#include <array>
#include <cstdio>

CommandRun runCommand(const std::string& command) {
  CommandRun run;
  FILE* pipe = ::popen(command.c_str(), "r");
  if (pipe == nullptr) return run;
  std::array<char, 4096> buffer{};
  std::size_t got = 0;
  while ((got = std::fread(buffer.data(), 1, buffer.size(), pipe)) > 0) run.output.append(buffer.data(), got);
  const int status = ::pclose(pipe);
  run.status = status != -1 && WIFEXITED(status) ? WEXITSTATUS(status) : -1;
  return run;
}

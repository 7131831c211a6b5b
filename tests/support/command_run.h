// Running a program through the shell and keeping what it printed: the
// tests of the command-line tools, of the editor's start-up and of the
// installed programs all do this.
#pragma once

#include <string>

struct CommandRun {
  int status = -1;     // exit status; -1 when the command could not start or did not exit normally (a crash)
  std::string output;  // its standard output
};

// Runs `command` with /bin/sh and waits for it to end. Redirections
// ("2>&1", "</dev/null") belong in `command`.
CommandRun runCommand(const std::string& command);

// Text progress bar on standard output, the default progress callback of a save.
#pragma once

// Writes "[" + 70 cells ("=" done, ">" the current one, blanks) + "] " + the
// whole percent + " %" and a carriage return, so the next call redraws the
// same line. `value` is a percentage 0..100; `context` is unused.
void ConsoleCallback(void* context, float value);

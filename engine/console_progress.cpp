#include "engine/console_progress.h"

#include <cmath>
#include <cstdio>
#include <string>

namespace {

constexpr int kBarCells = 70;

// trunc(v) limited to [low, high]; NaN counts as 0. Keeps the float-to-int
// conversion defined whatever a caller passes.
int truncatedWithin(double v, int low, int high) {
  if (std::isnan(v)) return 0;
  if (v <= low) return low;
  if (v >= high) return high;
  return static_cast<int>(v);
}

}  // namespace

void ConsoleCallback(void* /*context*/, float value) {
  // -1 and kBarCells + 1 lie outside the bar: no ">" is drawn for them.
  const int done = truncatedWithin(kBarCells * double(value) / 100.0, -1, kBarCells + 1);
  std::string line = "[";
  for (int i = 0; i < kBarCells; ++i) line += (i < done) ? '=' : (i == done) ? '>' : ' ';
  line += "] " + std::to_string(truncatedWithin(value, -1000000, 1000000)) + " %\r";
  std::fputs(line.c_str(), stdout);
  std::fflush(stdout);
}

#include "engine/window_host.h"

// A function-local static gives one lazily built host shared by all callers.
HeadlessWindowHost& HeadlessWindowHost::instance() {
  static HeadlessWindowHost host;
  return host;
}

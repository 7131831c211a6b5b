// Opens a web page in the user's browser through the desktop's opener.
#pragma once

#include <string>

inline constexpr const char* kDesktopOpener = "xdg-open";

// Starts `opener` (looked up in PATH) with `address` as its only argument,
// directly, without a shell: the address is never parsed as a command.
// Only http:// and https:// addresses are opened (nothing that could be
// taken for an option or a local file). Does not wait for the opener; the
// child is reaped in the background. Returns whether it was started.
bool openWebAddress(const std::string& address, const std::string& opener = kDesktopOpener);

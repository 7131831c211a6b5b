// Replacing a file so that it is never seen half written.
#pragma once

#include <functional>
#include <string>

// Calls `writeTemporary` with the path of a new, empty temporary file beside
// `destination`, flushes what it wrote to disk and renames it over
// `destination`. If anything fails the temporary file is removed, an
// existing destination stays as it was, and `failureText` tells why.
// The new file keeps an existing destination's permissions, else gets 0644.
bool replaceFileAtomically(const std::string& destination,
                           const std::function<bool(const std::string& temporaryPath)>& writeTemporary,
                           std::string& failureText);

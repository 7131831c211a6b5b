// The version check: one GET that tells the vendor's service which product
// version and runner build are running. Its answer is not used and nothing
// is reported to the user; a failure simply ends the check.
#pragma once

#include <chrono>
#include <string>

#include "services/request.h"
#include "services/web_service_settings.h"

inline constexpr const char* kProductVersion = "1.019";
inline constexpr const char* kVersionCheckPath = "/ailayerscheckupdate.php";
// The check runs while the models load, at start-up on the main thread:
// it may delay start-up by at most this much.
inline constexpr std::chrono::milliseconds kVersionCheckTimeout{20000};

struct VersionCheck {
  std::string identifier;   // sent hexadecimal-encoded, whitespace removed first
  std::string build;        // the runner's build text, whitespace removed
  std::string productName;  // user agent: product name + " MacOS"
};

// "?id=" + hex(identifier) + "&version=1.019&ailayersbuild=" + build.
std::string versionCheckQuery(const VersionCheck& check);

// Sends the check to settings.serviceAddress and waits at most `timeout`
// for the whole transfer.
WebResponse sendVersionCheck(const VersionCheck& check, const WebServiceSettings& settings,
                             std::chrono::milliseconds timeout = kVersionCheckTimeout);

// The feedback upload: the photo in the editor goes to the vendor's service
// as an 8-bit PNG in a multipart form, and its outcome becomes the
// notification the "Not happy?" dialog shows.
//
// The upload blocks the calling (user-interface) thread until the server
// answers. It has no overall time-out, since a large photo on a slow line
// may take long, but it gives up when it cannot connect within
// `connectTimeout` or when the transfer stalls for `stallTime`, so that a
// dead network cannot freeze the window for ever.
#pragma once

#include <chrono>
#include <cstddef>
#include <cstdint>
#include <string>
#include <vector>

#include "services/png_encoding.h"
#include "services/web_service_settings.h"

inline constexpr const char* kFeedbackPath = "/submitimage.php";
inline constexpr int64_t kMaxFeedbackPixels = 36000000;       // 6000 x 6000
inline constexpr std::size_t kMaxFeedbackPngBytes = 41943040;  // 40 MiB
inline constexpr const char* kFeedbackAccepted = "ok";        // the server's answer on success

// The photo in the editor: interleaved float RGB, width x height.
struct FeedbackPhoto {
  const float* rgb = nullptr;
  int32_t width = 0;
  int32_t height = 0;
};

// Same contract as encodePngRgb8: 0 on success, else an error code.
using PngEncoder = unsigned (*)(std::vector<unsigned char>& png, const std::vector<unsigned char>& rgb,
                                uint32_t width, uint32_t height);

struct FeedbackUploadOptions {
  PngEncoder encodePng = encodePngRgb8;
  std::chrono::milliseconds connectTimeout{30000};
  std::chrono::seconds stallTime{60};  // below 1 byte/s for this long ends the transfer
};

// Sends the photo and returns the result text: the server's answer
// ("ok" when accepted), or one of the failure texts ("Image is too big...",
// "Encoding Failed", "Data is too big...", "Failed", "Failed1",
// "Exception ...").
std::string sendFeedbackPhoto(const FeedbackPhoto& photo, const std::string& productName, const std::string& email,
                              const WebServiceSettings& settings, const FeedbackUploadOptions& options = {});

// What to show for a result text: arguments of PhotoEngine::SetToast.
struct FeedbackNotification {
  int32_t duration = 0;  // milliseconds
  std::string content;
  std::string title;
};
FeedbackNotification feedbackNotification(const std::string& resultText, const std::string& productName);

// The " Send photo " button: sends to the service of the settings store and
// returns the notification to show (the dialog closes in every case).
FeedbackNotification uploadFeedbackPhoto(const FeedbackPhoto& photo, const std::string& productName,
                                         const std::string& email);

// Notifications: timed messages drawn over the editor.
//
// Every user-visible report of the program is a notification. Posting only
// appends a record to the list; RenderNotifications draws the list once per
// frame, fades records in and out and removes expired or clicked ones.
//
// Timeline of one notification posted with duration D (milliseconds):
//   0 .. 150        background fades in to 0.8
//   150 .. D + 150  fully shown (0.8)
//   D + 150 .. D + 300  fades out
//   after D + 300   removed
// Only the background fades; the text keeps the theme's colour.
//
// The list is touched by the main thread only, so it has no lock.
#pragma once

#include <chrono>
#include <cstddef>
#include <cstdint>
#include <string>
#include <vector>

struct ImGuiToast {
  // Texts are cut to this many bytes (fixed buffers of 4096 bytes with the
  // terminator in the original record layout).
  static constexpr std::size_t kMaxTextBytes = 4095;

  int32_t type = 0;          // kind of notification; always plain
  std::string title;         // empty: none
  std::string content;
  int32_t dismissTime = 0;   // ms after creation at which it starts fading out
  std::chrono::steady_clock::time_point creationTime;

  void set_title(const std::string& text) { title = text.substr(0, kMaxTextBytes); }
  void set_content(const std::string& text) { content = text.substr(0, kMaxTextBytes); }
};

namespace ImGui {

// Pending notifications, oldest first.
extern std::vector<ImGuiToast> notifications;

// Draws and expires the notifications for a window of width x height
// points: the oldest at the bottom, 49 points above the window's bottom
// edge and centred 20 points right of its middle, newer ones stacked above.
// Call once per frame inside a frame.
void RenderNotifications(int width, int height);
// The same at a given time (tests drive the clock).
void RenderNotificationsAt(int width, int height, std::chrono::steady_clock::time_point now);

}  // namespace ImGui

// Appends a notification shown for `durationMs` milliseconds (then fading).
void postNotification(int32_t durationMs, const std::string& content, const std::string& title);

// Background opacity of a notification `elapsedMs` after it was posted.
float notificationOpacity(int64_t elapsedMs, int32_t dismissTime);
// Whether it is gone by then.
inline bool notificationExpired(int64_t elapsedMs, int32_t dismissTime) {
  return elapsedMs > int64_t(dismissTime) + 300;
}

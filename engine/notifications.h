// Notifications: timed messages the window shows over the editor.
//
// Every user-visible report of the engine is a notification. Posting only
// appends a record to the list; the user-interface code draws the list each
// frame, fades records out and removes expired or clicked ones. Without a
// window the engine also prints each notification to standard error.
//
// The list is touched by the main thread only, so it has no lock.
#pragma once

#include <chrono>
#include <cstddef>
#include <cstdint>
#include <string>
#include <vector>

struct ImGuiToast {
  // Texts are cut to this many bytes: the drawing code keeps them in
  // fixed buffers of 4096 bytes with the terminator.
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
}  // namespace ImGui

// Appends a notification shown for `durationMs` milliseconds (then fading).
void postNotification(int32_t durationMs, const std::string& content, const std::string& title);

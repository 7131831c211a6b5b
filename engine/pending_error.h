// PendingError: a failure text handed from any thread to the user interface.
//
// The processing thread, the photo loader and the thumbnail loader report
// failures here; the main window takes a raised error once per frame and
// shows it as a notification. A later report may replace one not yet shown.
// The text is guarded by a mutex and the flag is atomic, so a report and the
// window's read may meet on different threads.
#pragma once

#include <atomic>
#include <mutex>
#include <string>

class PendingError {
 public:
  // Replaces the message; `raise` also asks the window to show it.
  void post(const std::string& message, bool raise = true);
  // Asks the window to show the current message.
  void raise() { pending.store(true); }
  // Title of the notification that shows the next raised message.
  void setCaption(const std::string& caption);

  bool isPending() const { return pending.load(); }
  std::string message() const;
  std::string caption() const;

  // For the window: when an error is raised, lowers the flag, hands out the
  // message and caption, empties the caption and answers true.
  bool take(std::string& message, std::string& caption);

  // Drops the flag and both texts.
  void clear();

 private:
  mutable std::mutex mutex;
  std::string messageText;
  std::string captionText;
  std::atomic<bool> pending{false};
};

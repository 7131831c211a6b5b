/*
 * Keeps one failure text and its caption under a mutex, with an atomic flag that post and raise
 * set, and that take and clear lower.
 */
#include "engine/pending_error.h"

void PendingError::post(const std::string& message, bool raise) {
  std::lock_guard<std::mutex> lock(mutex);
  messageText = message;
  // Without raise, an error that is already raised stays raised and will now show this text.
  if (raise) pending.store(true);
}

void PendingError::setCaption(const std::string& caption) {
  std::lock_guard<std::mutex> lock(mutex);
  captionText = caption;
}

std::string PendingError::message() const {
  std::lock_guard<std::mutex> lock(mutex);
  return messageText;
}

std::string PendingError::caption() const {
  std::lock_guard<std::mutex> lock(mutex);
  return captionText;
}

bool PendingError::take(std::string& message, std::string& caption) {
  std::lock_guard<std::mutex> lock(mutex);
  // exchange lowers the flag and reads its old value in one step, so each raised error is taken
  // only once.
  if (!pending.exchange(false)) return false;
  message = messageText;
  caption = captionText;
  captionText.clear();
  return true;
}

void PendingError::clear() {
  std::lock_guard<std::mutex> lock(mutex);
  pending.store(false);
  messageText.clear();
  captionText.clear();
}

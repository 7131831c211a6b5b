/*
 * Queues a toast on the shared ImGui::notifications list, stamped with the current time and its
 * lifetime in milliseconds, for the interface to draw.
 */
#include "engine/notifications.h"

namespace ImGui {
std::vector<ImGuiToast> notifications;
}  // namespace ImGui

void postNotification(int32_t durationMs, const std::string& content, const std::string& title) {
  ImGuiToast toast;
  toast.dismissTime = durationMs;
  toast.creationTime = std::chrono::steady_clock::now();
  toast.set_title(title);
  toast.set_content(content);
  ImGui::notifications.push_back(std::move(toast));
}

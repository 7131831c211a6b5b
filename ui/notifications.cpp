#include "ui/notifications.h"

#include <imgui.h>

#include <algorithm>
#include <cstdio>

namespace {

constexpr float kShownOpacity = 0.8f;
constexpr int64_t kFadeMs = 150;
// Placement: 20 points right of the window's middle; the oldest sits 20
// points above a 29-point band at the bottom, newer ones 10 points apart.
constexpr float kRightOfMiddle = 20.0f;
constexpr float kBottomBand = 29.0f;
constexpr float kBottomMargin = 20.0f;
constexpr float kGap = 10.0f;
constexpr float kTitleGap = 5.0f;
constexpr float kWrapWidth = 600.0f;

constexpr ImGuiWindowFlags kToastFlags = ImGuiWindowFlags_NoTitleBar | ImGuiWindowFlags_NoResize |
                                         ImGuiWindowFlags_NoScrollbar | ImGuiWindowFlags_NoCollapse |
                                         ImGuiWindowFlags_AlwaysAutoResize | ImGuiWindowFlags_NoFocusOnAppearing |
                                         ImGuiWindowFlags_NoNav;

// Draws one notification's window; true when its text was clicked.
bool drawToast(const ImGuiToast& toast, int index, float opacity, ImVec2 bottomCentre, float& windowHeight) {
  char name[32];
  std::snprintf(name, sizeof name, "##TOAST%d", index);
  ImGui::SetNextWindowBgAlpha(opacity);
  ImGui::SetNextWindowPos(bottomCentre, ImGuiCond_Always, ImVec2(0.5f, 1.0f));
  ImGui::Begin(name, nullptr, kToastFlags);
  ImGui::PushTextWrapPos(kWrapWidth);
  bool clicked = false;
  // Texts are shown as they are: a "%" in a message is not a format.
  if (!toast.title.empty()) {
    ImGui::TextUnformatted(toast.title.c_str());
    clicked |= ImGui::IsItemClicked(ImGuiMouseButton_Left);
  }
  if (!toast.content.empty()) {
    if (!toast.title.empty()) {
      ImGui::SetCursorPosY(ImGui::GetCursorPosY() + kTitleGap);
      ImGui::Separator();
    }
    ImGui::TextUnformatted(toast.content.c_str());
    clicked |= ImGui::IsItemClicked(ImGuiMouseButton_Left);
  }
  ImGui::PopTextWrapPos();
  windowHeight = ImGui::GetWindowHeight();
  ImGui::End();
  return clicked;
}

}  // namespace

namespace ImGui {

std::vector<ImGuiToast> notifications;

void RenderNotifications(int width, int height) {
  RenderNotificationsAt(width, height, std::chrono::steady_clock::now());
}

void RenderNotificationsAt(int width, int height, std::chrono::steady_clock::time_point now) {
  const float x = float(width) * 0.5f + kRightOfMiddle;
  const float bottom = (float(height) - kBottomBand) - kBottomMargin;
  float stacked = 0.0f;
  // Clicked records go after the loop: removing one mid-loop would give the
  // next record the window name of the one just drawn.
  std::vector<std::size_t> clicked;
  std::size_t i = 0;
  while (i < notifications.size()) {
    const ImGuiToast& toast = notifications[i];
    const int64_t elapsed =
        std::chrono::duration_cast<std::chrono::milliseconds>(now - toast.creationTime).count();
    if (notificationExpired(elapsed, toast.dismissTime)) {
      // The next one takes this place in the same frame.
      notifications.erase(notifications.begin() + std::ptrdiff_t(i));
      continue;
    }
    float windowHeight = 0.0f;
    if (drawToast(toast, int(i), notificationOpacity(elapsed, toast.dismissTime), ImVec2(x, bottom - stacked),
                  windowHeight))
      clicked.push_back(i);
    stacked += windowHeight + kGap;
    ++i;
  }
  for (auto it = clicked.rbegin(); it != clicked.rend(); ++it)
    notifications.erase(notifications.begin() + std::ptrdiff_t(*it));
}

}  // namespace ImGui

void postNotification(int32_t durationMs, const std::string& content, const std::string& title) {
  ImGuiToast toast;
  toast.dismissTime = durationMs;
  toast.creationTime = std::chrono::steady_clock::now();
  toast.set_title(title);
  toast.set_content(content);
  ImGui::notifications.push_back(std::move(toast));
}

float notificationOpacity(int64_t elapsedMs, int32_t dismissTime) {
  float opacity = kShownOpacity;
  if (elapsedMs <= kFadeMs)
    opacity = float(elapsedMs) / float(kFadeMs) * kShownOpacity;
  else if (elapsedMs > int64_t(dismissTime) + kFadeMs)
    opacity = (1.0f - float(elapsedMs - kFadeMs - dismissTime) / float(kFadeMs)) * kShownOpacity;
  // A clock read before the posting (or after the removal point) gives no
  // negative alpha.
  return std::clamp(opacity, 0.0f, kShownOpacity);
}

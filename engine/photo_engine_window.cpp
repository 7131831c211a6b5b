// PhotoEngine: the editor's frame. LoadWindow is called by the window once
// per frame; it builds both screens in one full-window Dear ImGui window:
// the start screen (no photo) and the editor screen (header, tool column,
// image view, bottom row), then the batch strip and the notifications.
//
// All positions are window points from the window's top-left corner; W and H
// are the size LoadWindow receives.
#include <imgui.h>

#include <string>

#include "engine/image_view.h"
#include "engine/photo_creator.h"
#include "engine/photo_engine.h"
#include "services/version_check.h"
#include "ui/button_styles.h"
#include "ui/keys.h"
#include "ui/notifications.h"

namespace {

// Errors that must stay until the user dismisses them.
constexpr int32_t kErrorNotificationMs = 36000000;
constexpr int32_t kAboutNotificationMs = 60000;
constexpr int kSaveTickFrames = 60;

// The progress popup's identifier keeps "###progress" whatever its title.
constexpr const char* kProgressPopup = "Progress###progress";
constexpr const char* kProgressPopupId = "###progress";
constexpr const char* kResolutionPopup = "Resolution Was Changed";

constexpr const char* kImageFilterName = "All images";
constexpr const char* kImageExtensions = "bmp,png,tif,jpg,jpeg,tiff";

constexpr ImGuiWindowFlags kFullWindowFlags = ImGuiWindowFlags_NoTitleBar | ImGuiWindowFlags_NoResize |
                                              ImGuiWindowFlags_NoMove | ImGuiWindowFlags_NoCollapse |
                                              ImGuiWindowFlags_NoBackground |
                                              ImGuiWindowFlags_NoBringToFrontOnFocus;
constexpr ImGuiWindowFlags kPopupFlags = ImGuiWindowFlags_NoResize | ImGuiWindowFlags_NoMove |
                                         ImGuiWindowFlags_NoScrollbar | ImGuiWindowFlags_NoCollapse |
                                         ImGuiWindowFlags_AlwaysAutoResize;

// Notifications are drawn with a rounder, translucent window.
constexpr float kNotificationRounding = 5.0f;
const ImVec4 kNotificationBackground(0.1686f, 0.1686f, 0.1686f, 0.392f);

bool batchListShown(int32_t batchState) { return batchState == 2 || batchState == 4 || batchState == 6; }

// A slider format shows the label as text: a "%" in it must not become a
// conversion.
std::string sliderFormat(const std::string& label) {
  std::string format;
  for (const char c : label) {
    format += c;
    if (c == '%') format += '%';
  }
  return format + ": %.0f";
}

// A button drawn in the held-state style while `styled`; true while it is
// clicked or held.
bool holdButton(const char* label, bool styled) {
  if (styled) PushHeldButtonStyle();
  const bool clicked = ImGui::Button(label);
  if (styled) PopHeldButtonStyle();
  return clicked || ImGui::IsItemActive();
}

}  // namespace

//-----------------------------------------------------------------------------
// Frame
//-----------------------------------------------------------------------------

bool PhotoEngine::LoadWindow(int32_t width, int32_t height) {
  // A batch run replaces and saves the photo on its own thread; it does so
  // only between frames.
  std::lock_guard<std::mutex> frameLock(editorMutex);
  // A pending save waits for the counter to reach a multiple of 60 and then
  // takes one step per frame: the counter stands still while it runs.
  if (savePending && frameCounter % kSaveTickFrames == 0)
    UpdateSave(false);
  else
    ++frameCounter;

  LoadMainWindow(width, height);

  if (exitCode != 0) {
    progressShown = false;
    StopNetProcessing();
    return false;
  }
  return true;
}

void PhotoEngine::LoadMainWindow(int32_t width, int32_t height) {
  const float W = float(width), H = float(height);
  blendPercent = *blendStrength * 100.0f;

  // A failure reported by any thread is shown once, but not in the middle of
  // a batch run: it waits until the run stops.
  if (batchState != 3) {
    std::string message, caption;
    if (pendingError.take(message, caption)) SetToast(kErrorNotificationMs, message, caption);
  }

  ImGui::SetNextWindowPos(ImVec2(0.0f, 0.0f));
  ImGui::SetNextWindowSize(ImVec2(W, H));
  ImGui::Begin("##", nullptr, kFullWindowFlags);

  ShowNotHappyWindow();
  if (ImGui::BeginPopupModal(kResolutionPopup, nullptr, kPopupFlags)) {
    ShowResolutionWasChangedQuestion();
    ImGui::EndPopup();
  }
  ImGui::SetNextWindowPos(ImGui::GetMainViewport()->GetCenter(), ImGuiCond_Appearing, ImVec2(0.5f, 0.5f));
  if (ImGui::BeginPopupModal(kProgressPopup, nullptr, kPopupFlags)) {
    ShowProgressWindow();
    ImGui::EndPopup();
  }
  if (resolutionQuestionPending) {
    resolutionQuestionPending = false;
    batchState = 4;
    ImGui::OpenPopup(kResolutionPopup);
  }
  if (progressShown) ImGui::OpenPopup(kProgressPopupId);

  if (hasPhoto()) {
    ShowMainImageEditor(width, height);
  } else {
    ShowAboutButton();
    if (batchState == 2 || batchState == 4) {
      ImGui::SetCursorPos(ImVec2(W / 2 - 260, H / 2 - 150));
      ImGui::TextUnformatted("Choose a photo to adjust the settings or ");
      ImGui::SameLine();
      if (batchState == 2) {
        if (AccentButton(" Start Processing ")) StartBatchProcessing();
      } else {
        if (AccentButton(" Resume Batching ")) ResumeBatchProcessing();
      }
    } else if (batchState != 6) {
      ImGui::SetCursorPos(ImVec2(float((width - 135) / 2 - (batchState != 0 ? 50 : 0)), float(height / 2)));
      if (ImGui::Button("  Select Image  ")) LoadMainImage(SelectImageFile(kImageFilterName, kImageExtensions));
    }
  }

  if (batchListShown(batchState)) {
    ImGui::SetCursorPosY(H - 337);
    if (!hasPhoto()) {
      // The strength for the whole batch; nothing is shown to recomposite.
      ImGui::PushItemWidth(325);
      ImGui::SliderFloat("##alpha", &blendPercent, 0.0f, sliderMaximum, sliderFormat(sliderLabel).c_str());
      ImGui::PopItemWidth();
      if (ImGui::IsItemActive()) *blendStrength = blendPercent / 100.0f;
      if (scaleFeature) {
        ImGui::SameLine();
        ShowResolutionSelector();
      }
    }
    ImGui::SameLine(hasPhoto() ? W - 490 : W - 240);
    if (ImGui::Button("  Add Images  ")) LoadMainImage(SelectImageFile(kImageFilterName, kImageExtensions));
    ImGui::SameLine();
    if (ImGui::Button(" Clear List ")) {
      ClearBatching();
      batchState = 0;
    }
  }

  ShowBatchImages(width, height);

  ImGui::PushStyleVar(ImGuiStyleVar_WindowRounding, kNotificationRounding);
  ImGui::PushStyleColor(ImGuiCol_WindowBg, kNotificationBackground);
  ImGui::RenderNotifications(width, height);
  ImGui::PopStyleColor();
  ImGui::PopStyleVar();

  ImGui::End();
}

//-----------------------------------------------------------------------------
// Editor screen
//-----------------------------------------------------------------------------

void PhotoEngine::ShowMainImageEditor(int32_t width, int32_t height) {
  const float W = float(width);
  ImGui::SetWindowFontScale(1.0f);
  ImGui::Spacing();

  // Header: "Original" and "Preview" show their state while held.
  LiveIcons();
  showOriginal = holdButton("Original", showOriginal) || ImGui::IsKeyDown(keys::kSpace);
  if (ImGui::IsItemHovered() && !ImGui::IsItemActive()) ImGui::SetTooltip("Hold to view original photo");
  const bool headerWide = PutToHeader();

  // Blend slider. Every change while dragging recomposites, and one final
  // recomposite follows the release.
  const float layerLabelWidth = ImGui::CalcTextSize(layerLabel.c_str()).x;
  if (!headerWide) ImGui::SameLine((W / 2 + layerLabelWidth + 45) / 2);
  ImGui::PushItemWidth((W - 160) / 2 - layerLabelWidth);
  ImGui::SliderFloat("##alpha", &blendPercent, 0.0f, sliderMaximum, sliderFormat(sliderLabel).c_str());
  ImGui::PopItemWidth();
  if (ImGui::IsItemActive()) {
    if (blendPercent / 100.0f != *blendStrength || ImGui::IsItemActivated()) {
      blendDragging = true;
      *blendStrength = blendPercent / 100.0f;
      recomposeRequested = true;
    }
  } else if (blendDragging) {
    blendDragging = false;
    recomposeRequested = true;
  }

  // Tool column and image view.
  ImGui::Spacing();
  const ImVec2 toolsCorner = ImGui::GetCursorPos();
  ToolsButtons();
  ImGui::SetCursorPos(ImVec2(toolsCorner.x + 45, toolsCorner.y));
  ShowImages(width - 90, batchState != 0 ? height - 300 : height);

  // Bottom row.
  ImGui::SetCursorPosY(ImGui::GetCursorPosY() + 5);
  ShowAboutButton();

  if (recomposeRequested) {
    recomposeRequested = false;
    UpdateImage(true, nullptr, false);
  }

  if (scaleFeature) {
    ImGui::SameLine();
    ImGui::SetCursorPosY(ImGui::GetCursorPosY() - 2);
    if (ShowResolutionSelector()) {
      netOutputValid = false;
      StopNetProcessing();
      LoadModel(ModelSystemOpenCL, true);
      StartNetProcessingInThread();
    }
  }

  // Zoom: the label shows the target as it was before the buttons act; the
  // view clamps the target in the next frame.
  const bool batchIdle = batchState != 0 && batchState != 3;
  ImGui::SameLine(W / 2 - 45 - (batchIdle ? 180 : 0));
  const std::string label = image_view::zoomLabel(zoomTarget);
  if (ImGui::Button("  -  ")) zoomTarget -= 0.5f;
  ImGui::SameLine();
  ImGui::TextUnformatted(label.c_str());
  ImGui::SameLine();
  if (ImGui::Button("  +  ")) zoomTarget += 0.5f;

  ShowBatchInterface();

  ImGui::SameLine(W - 84);
  if (ImGui::Button(" Cancel ")) {
    ImGui::notifications.clear();
    ClearImageData();
  }
}

bool RazizIveduve::PutToHeader() {
  ImGui::SameLine();
  const bool wasActive = previewActive;
  previewActive = holdButton("Preview", wasActive) || ImGui::IsKeyDown(keys::kP);
  // The difference view follows the button at once.
  if (previewActive != wasActive) UpdateImage(true, nullptr, false);
  ImGui::SameLine();
  return ImGui::GetCursorPosX() > ImGui::GetWindowWidth() / 4.5f;
}

void PhotoEngine::ShowAboutButton() {
  if (!ImGui::Button("  About  ")) return;
  ImGui::notifications.clear();
  SetToast(kAboutNotificationMs, productName + " v." + kProductVersion + "\nDevice used:\n" + GetAboutMessage(),
           "About this software");
}

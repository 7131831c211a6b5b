// PhotoEngine: the bottom row's save and batch buttons, and the batch strip
// of thumbnails along the bottom of the window.
//
// The strip is drawn from a copy of the list (the loader and the batch run
// change the list meanwhile); what the user does to it (open a photo,
// remove an entry) is carried out after the drawing, by path.
#include <imgui.h>

#include <algorithm>
#include <optional>

#include "engine/panels.h"
#include "engine/photo_engine.h"
#include "ui/button_styles.h"

namespace {

constexpr int32_t kErrorDurationMs = 36000000;  // stays until dismissed

constexpr ImGuiWindowFlags kStripFlags =
    ImGuiWindowFlags_NoTitleBar | ImGuiWindowFlags_NoResize | ImGuiWindowFlags_NoMove | ImGuiWindowFlags_NoScrollbar |
    ImGuiWindowFlags_NoScrollWithMouse | ImGuiWindowFlags_NoCollapse | ImGuiWindowFlags_NoBringToFrontOnFocus |
    ImGuiWindowFlags_AlwaysHorizontalScrollbar;
constexpr float kStripFontScale = 0.65f;
constexpr float kStripHeight = 290.0f;
constexpr float kStripTopFromBottom = 298.0f;
constexpr float kFirstThumbnailX = 10.0f;
constexpr float kNameY = 5.0f;
constexpr float kCompletedY = 130.0f;
constexpr float kLoadingY = 130.0f;
constexpr float kDeleteIconSide = 20.0f;
constexpr float kWheelStep = 100.0f;  // points per wheel unit
constexpr float kCompletedAlpha = 0.3f;

bool batchListEditable(int32_t batchState) { return batchState == 2 || batchState == 4; }

}  // namespace

//-----------------------------------------------------------------------------
// Bottom row
//-----------------------------------------------------------------------------

void PhotoEngine::ShowBatchInterface() {
  const float W = ImGui::GetWindowWidth();
  const int32_t state = batchState;
  if (state == 0) {
    ImGui::SameLine(W - ImGui::CalcTextSize(" Not happy? ").x - 256);
    if (ImGui::Button(" Not happy? ")) ImGui::OpenPopup(kNotHappyPopup);
    ImGui::SameLine(W - 241);
    if (ImGui::Button(" Save ")) SaveBesidePhoto();
    ImGui::SameLine(W - 175);
    if (ImGui::Button(" Save As ")) SaveAs();
  } else if (state == 2) {
    ImGui::SameLine(W - 243);
    if (AccentButton(" Start Processing ")) StartBatchProcessing();
  } else if (state == 4) {
    ImGui::SameLine(W - 255);
    if (AccentButton(" Resume Batching ")) ResumeBatchProcessing();
  }
}

//-----------------------------------------------------------------------------
// Batch strip
//-----------------------------------------------------------------------------

std::string PhotoEngine::batchProgressCaption() const {
  std::lock_guard<std::mutex> lock(batchMutex);
  std::size_t completed = 0;
  for (const BatchImage& entry : batchImages) completed += entry.status == kBatchCompleted;
  if (batchImages.empty()) return "";
  const std::size_t current = std::min(completed + 1, batchImages.size());
  return "Batch: photo " + std::to_string(current) + " of " + std::to_string(batchImages.size());
}

void PhotoEngine::ShowBatchImages(int32_t width, int32_t height) {
  const int32_t state = batchState;
  if (state == 0) return;
  const std::vector<BatchImage> list = batchSnapshot();
  if (list.empty()) {
    batchState = 0;
    return;
  }

  ImGui::SetCursorPos(ImVec2(0.0f, float(height) - kStripTopFromBottom));
  ImGui::BeginChild("##", ImVec2(float(width) - 5.0f, kStripHeight), true, kStripFlags);
  ImGui::SetWindowFontScale(kStripFontScale);

  float x = kFirstThumbnailX;
  std::optional<float> scrollTarget;
  bool loading = false;
  bool previousCompleted = false;
  std::optional<std::string> opened, removed;
  for (std::size_t i = 0; i < list.size(); ++i) {
    const BatchImage& entry = list[i];
    const bool completed = entry.status == kBatchCompleted;
    // The strip follows a run: the photo after the last one done.
    if (!completed && previousCompleted) scrollTarget = x - float(entry.thumbWidth);
    previousCompleted = completed;
    if (entry.thumbnail == nullptr) {
      loading = true;
      continue;
    }

    ImGui::PushID(int(i));
    ImGui::SetCursorPos(ImVec2(x, kNameY));
    ImGui::TextUnformatted(entry.displayName.c_str());
    ImGui::SetCursorPos(ImVec2(x, float(batchThumbnailTop(entry.thumbHeight))));
    ImGui::Image(entry.thumbnail, ImVec2(float(entry.thumbWidth), float(entry.thumbHeight)), ImVec2(0, 0),
                 ImVec2(1, 1), ImVec4(1.0f, 1.0f, 1.0f, completed ? kCompletedAlpha : 1.0f));
    if (ImGui::IsItemClicked(ImGuiMouseButton_Left) && batchListEditable(state)) opened = entry.path;
    ImGui::SameLine();
    x = ImGui::GetCursorPosX();

    if (completed) {
      ImGui::SetWindowFontScale(1.0f);
      ImGui::SetCursorPos(ImVec2(x - float(entry.thumbWidth) / 2 - 50, kCompletedY));
      ImGui::TextUnformatted("Completed");
      ImGui::SetWindowFontScale(kStripFontScale);
    }
    if (batchListEditable(state)) {
      ImGui::SetCursorPos(ImVec2(x - 25, 4));
      if (ImGui::ImageButton(deleteIcon, ImVec2(kDeleteIconSide, kDeleteIconSide), ImVec2(0, 0), ImVec2(1, 1), 0))
        removed = entry.path;
    }
    ImGui::PopID();
  }

  ImGui::SetWindowFontScale(1.0f);
  if (loading) {
    ImGui::SameLine();
    ImGui::SetCursorPosY(kLoadingY);
    ImGui::TextUnformatted("     Loading...     ");
  }
  if (ImGui::IsWindowHovered()) {
    const float wheel = float(int(ImGui::GetIO().MouseWheel));
    if (wheel != 0.0f) ImGui::SetScrollX(ImGui::GetScrollX() - wheel * kWheelStep);
  }
  if (state == 3 && scrollTarget) ImGui::SetScrollX(*scrollTarget);
  ImGui::EndChild();

  if (removed) {
    RemoveBatchEntry(*removed);
    // The loader sets the mode to 0 once the list is empty.
    if (batchLoader.joinable()) LoadBatching();
  }
  if (opened) openBatchPhoto(*opened);
}

void PhotoEngine::openBatchPhoto(const std::string& path) {
  // A paused run may still be finishing its tile on the photo in the editor.
  waitForBatchRun();
  if (LoadMainTextureFromFile(path)) {
    PrepareImage();
    return;
  }
  SetToast(kErrorDurationMs, "Failed to load image " + path, productName + " Error");
}

// PhotoEngine: the progress window and the question after a change of the
// portrait scale during a batch run.
//
// The progress window is the modal popup the frame opens while work is
// under way (processing, a save, a batch run). Its selector lets the user
// change the portrait scale while watching: outside a batch the photo is
// processed again at once; during a batch run the run pauses and the
// question "Resolution Was Changed" asks what becomes of it. " Cancel "
// pauses a batch run, and otherwise closes the photo.
#include <imgui.h>

#include <iostream>

#include "engine/photo_engine.h"
#include "ui/notifications.h"

namespace {

constexpr float kProgressFontScale = 0.85f;
const ImVec2 kProgressBarSize(400.0f, 25.0f);

}  // namespace

void PhotoEngine::ShowProgressWindow() {
  ImGui::SetWindowFontScale(kProgressFontScale);
  const std::string caption = batchState == 3 ? batchProgressCaption() : progressCaption;
  if (!caption.empty()) ImGui::TextUnformatted(caption.c_str());
  ImGui::ProgressBar(progress.load(), kProgressBarSize);
  // The popup is still drawn to the end of this frame.
  if (!progressShown) ImGui::CloseCurrentPopup();

  const int32_t state = batchState;
  if (scaleFeature && (state == 0 || state == 3) && !savePending && ShowResolutionSelector()) {
    if (state == 3) {
      // The frame asks the question next; the run pauses then. The progress
      // popup must not open again over the question (the run's photo stops
      // at its next tile and would otherwise keep it open till then).
      ImGui::CloseCurrentPopup();
      choiceBeforeQuestion = scaleChoiceBefore;
      resolutionQuestionPending = true;
      progressShown = false;
    } else {
      ReUpdateImage(true);
    }
  }

  ImGui::SameLine();
  if (ImGui::Button(" Cancel ")) {
    std::cout << "Cancel" << std::endl;
    exitCode = 3;
    savePending = false;
    saveStep = -1;  // a save that is not driven any more is not under way either
    ImGui::notifications.clear();
    if (batchState == 3) {
      // The run stops at its next tile and waits for " Resume Batching ".
      exitCode = 0;
      batchState = 4;
    } else {
      StopNetProcessing();
      exitCode = 0;
      ClearImageData();
    }
  }
}

void PhotoEngine::ShowResolutionWasChangedQuestion() {
  if (ImGui::Button(" Start over again ")) {
    {
      std::lock_guard<std::mutex> lock(batchMutex);
      for (BatchImage& entry : batchImages) entry.status = kBatchPending;
    }
    ImGui::CloseCurrentPopup();
  }
  ImGui::SameLine();
  // The run goes on, with the new choice, when " Resume Batching " is pressed.
  if (ImGui::Button(" Resume ")) ImGui::CloseCurrentPopup();
  ImGui::SameLine();
  if (ImGui::Button(" Cancel the change ")) {
    *scaleChoice = choiceBeforeQuestion;
    ImGui::CloseCurrentPopup();
  }
}

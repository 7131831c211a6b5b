// Editor operations that draw in the window, save files or run the batch
// list. Their bodies belong with the user-interface, saving and batch code;
// until that code is in place each does nothing and answers false or empty,
// so the engine links and runs without a window.
#include <imgui.h>

#include "engine/photo_creator.h"
#include "engine/photo_engine.h"

bool PhotoEngine::LoadBatchTextureFromFile(BatchImage*) { return false; }
bool PhotoEngine::RadioFaceSize() { return false; }
bool PhotoEngine::ShowResolutionSelector() { return false; }
void PhotoEngine::ShowBatchImages(int32_t, int32_t) {}
std::string PhotoEngine::GetAboutMessage() { return {}; }
void PhotoEngine::ToolsButtons() {}
void PhotoEngine::UpdateBrush(int32_t, int32_t, bool) {}
bool PhotoEngine::DisableTranslate() { return false; }
std::string PhotoEngine::GetTitle() { return productName; }
void PhotoEngine::AddImageToListFiles(const std::string&) {}
void PhotoEngine::LoadBatching() {}
void PhotoEngine::ClearBatching() {}
void PhotoEngine::ShowNotHappyWindow() {}
void PhotoEngine::ShowResolutionWasChangedQuestion() {}
void PhotoEngine::ShowBatchInterface() {}
void PhotoEngine::StartBatchProcessing() {}
void PhotoEngine::ResumeBatchProcessing() {}

// The progress popup is modal: until the progress window proper is written it
// at least shows the bar and closes itself when the work ends, so the editor
// behind it becomes usable again.
void PhotoEngine::ShowProgressWindow() {
  if (!progressCaption.empty()) ImGui::TextUnformatted(progressCaption.c_str());
  ImGui::ProgressBar(progress.load(), ImVec2(400.0f, 25.0f));
  if (!progressShown) ImGui::CloseCurrentPopup();
}

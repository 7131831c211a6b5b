// PhotoEngine: the "Not happy?" dialog, from which the user sends the photo
// in the editor to the vendor (services/feedback_upload.h). The upload
// blocks the window until the server answers; its outcome is a notification.
#include <imgui.h>

#include "engine/panels.h"
#include "engine/photo_engine.h"
#include "services/feedback_upload.h"
#include "services/open_address.h"
#include "services/web_service_settings.h"

namespace {

constexpr ImGuiWindowFlags kDialogFlags = ImGuiWindowFlags_NoResize | ImGuiWindowFlags_NoMove |
                                          ImGuiWindowFlags_NoCollapse | ImGuiWindowFlags_AlwaysAutoResize;
const ImVec2 kIllustrationSize(757.0f, 185.0f);
constexpr float kDialogWidth = 770.0f;
constexpr float kTextFontScale = 0.82f;
const ImVec4 kLinkColour(0.35f, 0.6f, 1.0f, 1.0f);

// A button that looks like a link: its text in the link colour, no frame.
bool linkButton(const char* label) {
  ImGui::PushStyleColor(ImGuiCol_Text, kLinkColour);
  ImGui::PushStyleColor(ImGuiCol_Button, ImVec4(0, 0, 0, 0));
  ImGui::PushStyleColor(ImGuiCol_ButtonHovered, ImVec4(1, 1, 1, 0.1f));
  const bool pressed = ImGui::Button(label);
  ImGui::PopStyleColor(3);
  return pressed;
}

}  // namespace

void PhotoEngine::ShowNotHappyWindow() {
  const ImVec2 window = ImGui::GetWindowSize();
  ImGui::SetNextWindowPos(ImVec2((window.x - kDialogWidth) / 2, window.y / 2 - 200), ImGuiCond_Appearing);
  if (!ImGui::BeginPopupModal(kNotHappyPopup, nullptr, kDialogFlags)) return;

  if (headerTexture != nullptr) ImGui::Image(headerTexture, kIllustrationSize);
  ImGui::SetWindowFontScale(kTextFontScale);
  ImGui::TextUnformatted("For better result, you can change the portrait scale at the bottom left of the window.");
  ImGui::TextUnformatted(
      "If you are still unhappy with the result, please send us the photo so we could improve our neural net.");
  ImGui::TextUnformatted("By submitting the photo you are agreeing to our ");
  ImGui::SameLine(0.0f, 0.0f);
  if (linkButton("End-User License Agreement.")) openWebAddress(readWebServiceSettings().licenseAddress);
  ImGui::SetWindowFontScale(1.0f);

  ImGui::SetCursorPosX(ImGui::GetWindowWidth() - ImGui::CalcTextSize(" Send photo ").x - 95);
  if (ImGui::Button(" Send photo ")) {
    const image_template<float>& photo = imageHandler.mainImage;
    const FeedbackNotification outcome =
        uploadFeedbackPhoto(FeedbackPhoto{photo.data, photo.width, photo.height}, productName, "");
    ImGui::CloseCurrentPopup();
    SetToast(outcome.duration, outcome.content, outcome.title);
  }
  if (ImGui::Button("  Close  ")) ImGui::CloseCurrentPopup();
  ImGui::EndPopup();
}

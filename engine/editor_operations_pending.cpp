// Editor operations that draw in the window, save files or run the batch
// list. Their bodies belong with the user-interface, saving and batch code;
// until that code is in place each does nothing and answers false or empty,
// so the engine links and runs without a window.
#include "engine/photo_creator.h"
#include "engine/photo_engine.h"

bool PhotoEngine::LoadBatchTextureFromFile(BatchImage*) { return false; }
void PhotoEngine::LoadMainImage(const std::vector<std::string>&) {}
void PhotoEngine::SaveImage(const std::string&, bool, bool, ProgressCallback, bool) {}
bool PhotoEngine::RadioFaceSize() { return false; }
bool PhotoEngine::ShowResolutionSelector() { return false; }
void PhotoEngine::ShowProgressWindow() {}
void PhotoEngine::WindowToImage(int32_t, int32_t, int32_t& imageX, int32_t& imageY) { imageX = imageY = 0; }
float PhotoEngine::CalcScrollX(int32_t, int32_t, int32_t, int32_t, int32_t, int32_t) { return 0.0f; }
float PhotoEngine::CalcScrollY(int32_t, int32_t, int32_t, int32_t, int32_t, int32_t) { return 0.0f; }
void PhotoEngine::ShowBatchImages(int32_t, int32_t) {}
void PhotoEngine::LoadMainWindow(int32_t, int32_t) {}
void PhotoEngine::ShowImages(int32_t, int32_t) {}
std::string PhotoEngine::GetAboutMessage() { return {}; }
void PhotoEngine::ToolsButtons() {}
std::vector<std::string> PhotoEngine::SelectImageFile(const std::string&, const std::string&) { return {}; }
void PhotoEngine::UpdateSave(bool) {}
void PhotoEngine::UpdateBrush(int32_t, int32_t, bool) {}
void PhotoEngine::LoadButtonIcon(const unsigned char*, std::size_t, TextureHandle&) {}
bool PhotoEngine::DisableTranslate() { return false; }
bool RazizIveduve::PutToHeader() { return false; }
void PhotoEngine::PrepareResources() {}
bool PhotoEngine::LoadWindow(int32_t, int32_t) { return exitCode == 0; }
std::string PhotoEngine::GetTitle() { return productName; }
void PhotoEngine::AddImageToListFiles(const std::string&) {}
void PhotoEngine::LoadBatching() {}
void PhotoEngine::ClearBatching() {}

// PhotoEngine: the image view. It fits the display copy of the photo into
// its region, zooms with the wheel, keys and buttons (animated toward the
// pointer), pans with a drag, hands painting to the brush and picks the
// cursor. The arithmetic is in image_view.h.
#include <imgui.h>

#include <algorithm>

#include "engine/image_view.h"
#include "engine/photo_engine.h"
#include "ui/keys.h"

namespace {

// Cursor kinds of the window (window_host.h).
constexpr int32_t kArrowCursor = 2;
constexpr int32_t kOpenHandCursor = 3;
constexpr int32_t kClosedHandCursor = 4;
constexpr int32_t kBrushCursor = 5;
constexpr int32_t kEraserCursor = 6;

constexpr int kLeft = 0, kRight = 1, kMiddle = 2;

constexpr ImGuiWindowFlags kViewFlags = ImGuiWindowFlags_NoTitleBar | ImGuiWindowFlags_NoResize |
                                        ImGuiWindowFlags_NoMove | ImGuiWindowFlags_NoScrollbar |
                                        ImGuiWindowFlags_NoScrollWithMouse | ImGuiWindowFlags_NoCollapse |
                                        ImGuiWindowFlags_NoBringToFrontOnFocus;

// Zoom change of this frame from the wheel (over the view) and the keys.
float zoomInput(bool viewHovered) {
  const ImGuiIO& io = ImGui::GetIO();
  float change = viewHovered ? io.MouseWheel : 0.0f;
  if (io.KeyCtrl) {
    if (ImGui::IsKeyDown(keys::kKeypadMultiply))
      change += 0.5f;
    else if (ImGui::IsKeyDown(keys::kKeypadSubtract))
      change -= 0.5f;
  }
  return change / 30.0f;
}

}  // namespace

void PhotoEngine::ShowImages(int32_t availableWidth, int32_t availableHeight) {
  const ImGuiIO& io = ImGui::GetIO();
  const float availW = float(availableWidth);
  const float availH = float(availableHeight) - ImGui::GetCursorPosY() - 55;

  fitScale = image_view::fitScale(availW, availH, displayWidth, displayHeight);
  // Sizes with the zoom of the previous frame.
  viewWidth = int32_t(float(displayWidth) * fitScale * zoom);
  viewHeight = int32_t(float(displayHeight) * fitScale * zoom);
  const float regionWidth = std::min(availW, float(viewWidth) * zoom);

  ImGui::SetCursorPos(ImVec2(availW / 2 - regionWidth / 2 + 45, ImGui::GetCursorPosY() + 10));
  ImGui::BeginChild("Images", ImVec2(regionWidth, availH), false, kViewFlags);

  zoomTarget = image_view::clampZoomTarget(zoomTarget + zoomInput(ImGui::IsWindowHovered()));
  if (io.KeyCtrl && ImGui::IsKeyDown(keys::kC)) zoomTarget = 1.0f;

  // The drawn image is centred vertically while it is lower than the view.
  int32_t pad = int32_t(availH - float(viewHeight) * zoom) / 2;
  if (pad < 1) pad = 0;
  ImGui::SetCursorPosY(float(pad));
  const ImVec2 regionCorner = ImGui::GetWindowPos();
  viewOriginX = regionCorner.x;
  viewOriginY = float(pad) + regionCorner.y;

  viewWidth = int32_t(float(viewWidth) * zoom);
  viewHeight = int32_t(float(viewHeight) * zoom);
  const ImVec2 imageSize{float(viewWidth), float(viewHeight)};
  const TextureHandle result = resultTexture.load();
  const TextureHandle original = originalTexture.load();
  const TextureHandle shown = showOriginal ? original : result;
  if (shown != nullptr)
    ImGui::Image(shown, imageSize);
  else
    ImGui::Dummy(imageSize);  // without a texture the view still takes zoom, pan and cursors

  viewScrollX = ImGui::GetScrollX();
  viewScrollY = ImGui::GetScrollY();
  float scrollX = viewScrollX, scrollY = viewScrollY;

  const int32_t pointX = int32_t(io.MousePos.x - viewOriginX);
  const int32_t pointY = int32_t(io.MousePos.y - viewOriginY);

  // Zoom animation: the photo pixel under the pointer stays under it. The
  // pixel is taken once while the pointer rests: taken anew every frame, its
  // truncation would let the photo creep toward the top-left by up to a
  // pixel per frame.
  if (zoom != zoomTarget) {
    if (!zoomAnchored || io.MousePos.x != zoomAnchorPointerX || io.MousePos.y != zoomAnchorPointerY) {
      WindowToImage(pointX, pointY, zoomAnchorImageX, zoomAnchorImageY);
      zoomAnchorPointerX = io.MousePos.x;
      zoomAnchorPointerY = io.MousePos.y;
      zoomAnchored = true;
    }
    zoom = image_view::stepZoom(zoom, zoomTarget, io.DeltaTime);
    scrollX = CalcScrollX(pointX, pointY, zoomAnchorImageX, zoomAnchorImageY, 0, 0);
    scrollY = CalcScrollY(pointX, pointY, zoomAnchorImageX, zoomAnchorImageY, 0, 0);
  } else {
    zoomAnchored = false;
  }
  ImGui::SetScrollX(scrollX);
  ImGui::SetScrollY(scrollY);

  if (!ImGui::IsItemHovered()) {
    SetCursorMac(kArrowCursor, 0.0f);
  } else {
    const int32_t mode = brushMode;
    const bool left = ImGui::IsMouseDown(kLeft);
    const bool right = ImGui::IsMouseDown(kRight);
    const bool middle = ImGui::IsMouseDown(kMiddle);
    // The brush radius in points.
    const float circle = float(brushSize) * fitScale * zoom * zoom * displayScale;
    const bool panning = (mode == 0 && left) || middle;
    const bool painting = (mode == 1 && left) || (mode == 2 && right);
    const bool erasing = (mode == 0 && right) || (mode == 1 && right) || (mode == 2 && left);
    if (panning) {
      scrollX += lastX - io.MousePos.x;
      scrollY += lastY - io.MousePos.y;
      isDown = false;
      SetCursorMac(kClosedHandCursor, 0.0f);
    } else if (painting || erasing) {
      // The brush tells adding from removing by the buttons itself.
      int32_t imageX = 0, imageY = 0;
      WindowToImage(pointX, pointY, imageX, imageY);
      UpdateBrush(imageX, imageY, isDown);
      isDown = true;
      SetCursorMac(painting ? kBrushCursor : kEraserCursor, circle);
    } else {
      isDown = false;
      if (mode == 0)
        SetCursorMac(kOpenHandCursor, 0.0f);
      else
        SetCursorMac(mode == 1 ? kBrushCursor : kEraserCursor, circle);
    }
  }

  lastX = io.MousePos.x;
  lastY = io.MousePos.y;
  ImGui::SetScrollX(scrollX);
  ImGui::SetScrollY(scrollY);
  ImGui::EndChild();
}

void PhotoEngine::WindowToImage(int32_t x, int32_t y, int32_t& imageX, int32_t& imageY) {
  image_view::windowToImage(x, y, viewScrollX, viewScrollY, displayScale, fitScale, zoom, imageX, imageY);
}

float PhotoEngine::CalcScrollX(int32_t viewX, int32_t, int32_t imageX, int32_t, int32_t, int32_t) {
  return image_view::scrollFor(viewX, imageX, displayScale, fitScale, zoom);
}

float PhotoEngine::CalcScrollY(int32_t, int32_t viewY, int32_t, int32_t imageY, int32_t, int32_t) {
  return image_view::scrollFor(viewY, imageY, displayScale, fitScale, zoom);
}

#include "app/renderer.h"

#include <GLFW/glfw3.h>
#include <backends/imgui_impl_glfw.h>
#include <backends/imgui_impl_opengl3.h>
#include <imgui.h>

#include "app/glfw_window_host.h"
#include "app/x11_display_profile.h"
#include "engine/photo_engine.h"

namespace {

// GLSL of OpenGL 3.0, the context the window asks for.
constexpr const char* kGlslVersion = "#version 130";

}  // namespace

Renderer::Renderer(GLFWwindow* window, PhotoEngine& engine, GlfwWindowHost& host)
    : window(window), engine(engine), host(host) {}

Renderer::~Renderer() {
  shutdownLibrary();
  host.textures.close();
}

void Renderer::start() {
  host.textures.open(textureDevice);
  displayColour.setDisplayProfile(readX11DisplayProfile(window));

  IMGUI_CHECKVERSION();
  ImGui::CreateContext();
  ImGuiIO& io = ImGui::GetIO();
  // Window layout is the editor's; nothing is remembered between runs.
  io.IniFilename = nullptr;
  io.ConfigFlags |= ImGuiConfigFlags_NavEnableKeyboard;
  // The cursor is set once per frame from the editor's choice or the
  // library's (WindowCursors), so the back end must not set it as well.
  io.ConfigFlags |= ImGuiConfigFlags_NoMouseCursorChange;
  ImGui::StyleColorsDark();
  const float scale = float(framebufferScale());
  io.DisplayFramebufferScale = ImVec2(scale, scale);
  ImGui_ImplGlfw_InitForOpenGL(window, true);
  ImGui_ImplOpenGL3_Init(kGlslVersion);
  libraryActive = true;

  // The interface's pictures keep their colours; the photo's follow the
  // display. The font texture is built by the first frame.
  host.textures.setPhotoColours(false);
  engine.PrepareResources();
  host.textures.setPhotoColours(true);
  engine.PrepareImage();
}

bool Renderer::drawFrame() {
  if (!libraryActive) return false;
  menuAction = MenuAction::NoAction;

  host.textures.releasePending();
  uploadTextures();

  ImGui_ImplOpenGL3_NewFrame();
  ImGui_ImplGlfw_NewFrame();
  ImGui::NewFrame();

  int width = 0, height = 0;
  glfwGetWindowSize(window, &width, &height);
  const bool goesOn = engine.LoadWindow(width, height);
  menuAction = drawMenuBar(float(width));
  const ImGuiIO& io = ImGui::GetIO();
  if (io.KeyCtrl && ImGui::IsKeyPressed(GLFW_KEY_Q, false)) menuAction = MenuAction::Quit;
  runMenuAction(engine, menuAction);
  host.applyCursor(ImGui::GetMouseCursor());

  // A photo opened from the editor or a result finished meanwhile is drawn
  // in this very frame.
  uploadTextures();
  ImGui::Render();
  int framebufferWidth = 0, framebufferHeight = 0;
  glfwGetFramebufferSize(window, &framebufferWidth, &framebufferHeight);
  glViewport(0, 0, framebufferWidth, framebufferHeight);
  glClearColor(0.1f, 0.1f, 0.1f, 1.0f);
  glClear(GL_COLOR_BUFFER_BIT);
  ImGui_ImplOpenGL3_RenderDrawData(ImGui::GetDrawData());
  glfwSwapBuffers(window);

  if (!goesOn) shutdownLibrary();
  return goesOn;
}

double Renderer::framebufferScale() const {
  int windowWidth = 0, windowHeight = 0, framebufferWidth = 0, framebufferHeight = 0;
  glfwGetWindowSize(window, &windowWidth, &windowHeight);
  glfwGetFramebufferSize(window, &framebufferWidth, &framebufferHeight);
  return windowWidth > 0 ? double(framebufferWidth) / windowWidth : 1.0;
}

void followDisplayProfile(PhotoEngine& engine, DisplayColour& colour) {
  if (!engine.IsICCChanged()) return;
  unsigned char* profile = nullptr;
  uint32_t length = 0;
  engine.imageHandler.GetICC(profile, length);
  colour.followPhotoProfile(profile, length);
  delete[] profile;
}

void Renderer::uploadTextures() {
  // The profile first: textures of a photo that just arrived must be
  // converted from that photo's profile.
  followDisplayProfile(engine, displayColour);
  host.textures.uploadPending(displayColour);
}

void Renderer::shutdownLibrary() {
  if (!libraryActive) return;
  libraryActive = false;
  ImGui_ImplOpenGL3_Shutdown();
  ImGui_ImplGlfw_Shutdown();
  ImGui::DestroyContext();
}

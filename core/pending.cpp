#include "core/pending.h"

#include <cstdio>

#include "core/log.h"
#include "core/program.h"
#include "platform/present.h"
#include "platform/window.h"

namespace kvz {

namespace {
bool g_graphicsUp = false;
}

void ReadCardConfig() {}
void WriteCardConfig() {}
int InitDirect3D(int) { return platform::VideoAvailable() ? 0 : -1; }
bool CannotUseWindow() { return false; }
bool InitGraphics() {
  g_graphicsUp = platform::HasMainWindow();
  return g_graphicsUp;
}
void ShutdownGraphics() { g_graphicsUp = false; }
bool LoadCommonTextures() { return true; }
void BeginFrameWithBackground() { platform::ClearFrame(0.0f, 0.0f, 0.0f); }
void BeginFrame() {}
void EndFrame() {}
void PresentFrame() { platform::SwapMainWindow(); }
void SaveScreenshot() {}
void ResizeWindow(int, int) {}
void GoFullScreen(int) {}
void GoToWindow() {}
int DeviceMultisample() { return setting::Antialiasing; }
void ChangeDeviceMode(int, int, int, int, int) {}
void ResetRenderTextures() {}
void SetBackgroundPicture(const char*) {}
int SelectedModeIndex() { return 0; }
bool IsWindowed() { return true; }
void ClearParticles() {}
void InitStartupCamera() {}
bool LoadCarModelObject(int, const std::string& path) {
  FILE* f = std::fopen(path.c_str(), "rb");
  if (!f) return false;
  std::fclose(f);
  return true;
}
void FreeCarModelObjects() {}

void SetDefaultFontWeights() {}
void LoadInterfaceColours() {}
void SaveInterfaceColours() {}
void InitNamedColours() {}
bool LoadFont(const std::string& path) {
  FILE* f = std::fopen(path.c_str(), "rb");
  if (!f) return false;
  std::fclose(f);
  return true;
}
void FreeFont() {}
void SelectTranslationCodePage() {}
void UpdateKeyboardLayout(int) {}
void ResetButtonInput() {}
void DrawUi() {}
void ToggleMessageHistory() {}
void ClearMessages() {}
void OpenChatEntry(Screen*, const char*) {}
int HandleButtonMouse(Screen*, const MouseRecord&) { return 0; }
bool CancelValueDrag() { return false; }
bool CodePageAccepts(int code) { return code >= 32 && code <= 255; }
void EndTimelineDrag() {}

}  // namespace kvz

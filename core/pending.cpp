#include "core/pending.h"

#include <cstdio>

#include "core/log.h"
#include "core/program.h"
#include "platform/present.h"
#include "platform/window.h"
#include "render/car_models.h"

namespace kvz {

namespace setting {
int MinFrameTime = 10;
int GameLimitFps = 1;
int MinSleep = 1;
int StartWindowed = 1;
int ScreenInfo[4] = {0, 0, 0, 0};
int ScreenFlags = 0;
std::string PlyName;
std::string Language;
float MainLod = 1.0f;
int Antialiasing = 0;
std::string MapName = "Dozezedov";
int Config = 1, Flip = 0, Lighting = 0;
int EditorOptions = 0;
int NetworkDebug = 0;
}  // namespace setting

namespace {
std::string g_cmdError;
}

void ReadConfig() {}
void WriteConfig() {}

int ParseCommandLine(const std::string& text) {
  if (text.empty()) return g_programMode;
  if (text[0] != '/') {
    g_cmdError = "Invalid command line";
    g_programMode = kModeRefused;
    return 0;
  }
  return g_programMode;
}
const char* CommandLineError() { return g_cmdError.c_str(); }
int HandOverFile(bool, const std::string&) { return 1; }
int CreateDataFolder(const char* name) {
  std::string dir = std::string("data/") + name;
  return platform::MakeFolder(dir) ? 0 : 1;
}
void ResetTexts() {}
bool WriteEnglishFile() { return true; }
bool LoadLanguage(const std::string&, int) { return true; }
void FreeLanguageFile() {}
void SetProfileDefaults() {}
void ResetLanguageOptions() {}
void LoadPlayerProfile(int) {}
void SavePlayerProfile() {}
void ReportGraphicsCaps() {}
const char* UiText(const char*, const char* english) { return english; }

void ReadCardConfig() {}
void WriteCardConfig() {}
int InitDirect3D(int flag) { return platform::VideoAvailable() ? InitDirect3D(flag, -1, 0) : -1; }
bool LoadCommonTextures() { return true; }
void SaveScreenshot() {}
void ResizeWindow(int, int) {}
int DeviceMultisample() { return setting::Antialiasing; }
void ResetRenderTextures() {}
void SetBackgroundPicture(const char*) {}
int SelectedModeIndex() { return 0; }
bool IsWindowed() { return true; }
void ClearParticles() {}
void InitStartupCamera() {}
bool LoadCarModelObject(int index, const std::string& path) { return LoadCarBodyModel(index, path); }
void FreeCarModelObjects() { FreeCarBodyModels(); }

void LoadInterfaceColours() {}
void SaveInterfaceColours() {}
void OpenChatEntry(Screen*, const char*) {}
int HandleButtonMouse(Screen*, const MouseRecord&) { return 0; }
bool CancelValueDrag() { return false; }
bool CodePageAccepts(int code) { return code >= 32 && code <= 255; }
void EndTimelineDrag() {}

}  // namespace kvz

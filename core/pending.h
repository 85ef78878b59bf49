#pragma once
// Operations of the shell's own subsystems whose full versions are still being built: settings,
// texts and profile; the graphics device; the font and the interface. Each does the least the
// shell needs and claims no work it did not do.
#include <string>

#include "render/colour.h"
#include "render/device.h"
#include "render/display_mode.h"
#include "ui/button.h"
#include "ui/codepage.h"
#include "ui/font.h"
#include "ui/message.h"
#include "ui/screen.h"

namespace kvz {

// Settings read by the shell (defaults and ranges of the settings file).
namespace setting {
extern int MinFrameTime;   // "Min Frame Time" 10..100
extern int GameLimitFps;   // "Game Limit FPS"
extern int MinSleep;       // "Min Sleep" 1..20
extern int StartWindowed;  // "Start Windowed"
extern int ScreenInfo[4];  // "Screen Info": 16-bit flag, refresh, width, height
extern int ScreenFlags;    // "Screen Flags"
extern std::string PlyName;
extern std::string Language;
extern float MainLod;      // "Main LOD"
extern int Antialiasing;
extern std::string MapName;
extern int Config, Flip, Lighting;
extern int EditorOptions;
extern int NetworkDebug;
}  // namespace setting

void ReadConfig();
void WriteConfig();
int ParseCommandLine(const std::string& text);  // sets the program mode; 0 on refusal
const char* CommandLineError();
int HandOverFile(bool runningInstance, const std::string& commandLine);
int CreateDataFolder(const char* name);
void ResetTexts();
bool WriteEnglishFile();
bool LoadLanguage(const std::string& name, int reload);
void FreeLanguageFile();
void SetProfileDefaults();
void ResetLanguageOptions();
void LoadPlayerProfile(int flag);
void SavePlayerProfile();
void ReportGraphicsCaps();
const char* UiText(const char* key, const char* english);

// Graphics device.
void ReadCardConfig();
void WriteCardConfig();
int InitDirect3D(int flag);      // 0 ok, -1 no device, -2 no modes
bool LoadCommonTextures();
void SaveScreenshot();
void ResizeWindow(int width, int height);
int DeviceMultisample();
void ResetRenderTextures();
void SetBackgroundPicture(const char* name);
int SelectedModeIndex();
bool IsWindowed();
void ClearParticles();
void InitStartupCamera();
bool LoadCarModelObject(int index, const std::string& path);
void FreeCarModelObjects();

// Font and interface.
void LoadInterfaceColours();
void SaveInterfaceColours();
void OpenChatEntry(Screen* screen, const char* initial);
int HandleButtonMouse(Screen* screen, const MouseRecord& mouse);
bool CancelValueDrag();
bool CodePageAccepts(int code);
void EndTimelineDrag();

}  // namespace kvz

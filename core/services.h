#pragma once
// What the shell uses of the higher subsystems (track world, race session, displays, network,
// commands, menu screens, sound and controllers). Until each lands these do the least that keeps
// start-up, the frame loop and shutdown honest: nothing is claimed that was not done.
#include <cstdint>
#include <string>

#include "ui/screen.h"

namespace kvz {

struct Material;
struct Texture;

// Track world and AI.
bool IsWorldLoading();
void FreeTrackWorld();
void BuildSpherePointTable();
void ReadAiNames();
void LoadFKeyMessages();
const char* FunctionKeyMessage(int n);  // 32 texts of 64 characters
void MakeFlatEnvironmentTexture();
void FreeEnvironmentTexture();
// The loaded world's sky and environment materials and its reflection texture; null without them.
Material* WorldSkyMaterial();
Material* WorldEnvironmentMaterial();
Texture* WorldEnvironmentTexture();

// Race session.
int GameMode();                 // 0 start-up, 1 no session, 2 running, 3 single-player replay
bool SessionExists();
// The mouse goes to the race of a session: its screen has the focus, no menu or dialog over it.
bool SessionTakesMouse();
bool SessionShowsNoCar();
void SessionKeyPassThrough(int key);
void PollInputWhenIdle();
void OnTimeFactorReset();
bool IsEditing();
bool SessionAllowsReplayStart();
bool ReplayPlaying();
int SessionViewMode();     // 0..4; 4 the custom car view
int RaceEntrantCount();
bool SecondLogoSlotInUse();  // a race session holds the name logo freed until it ends
bool SetupShowsEntryBackground();  // a quit goes back to the entry screen, whose picture may load

// Car and race display.
void InitConeTables();
// meshesLater: the figures' meshes wait for BuildPendingHumanMeshes (start-up's first frame shows none).
bool LoadHumanSystem(bool meshesLater = false);
void BuildPendingHumanMeshes();
void FreeHumanSystem();
void LoadHelmetObject();
void FreeHelmetObject();
// After the device's resources went: the human figures and the helmet meshes built again.
void ReloadHumansAndHelmets();
void SaveCustomView();
void ShowHudMessage(const char* text, int r, int g, int b);
void ShowHudNotice(const char* text, int r, int g, int b);
void TogglePanelMode(int mode);
bool HasCustomViewCar();
float CustomViewFieldOfView(int severalScreens);
// Loaded car skins in the order they may be purged; marker 0xFFFF: still needed.
struct SkinInUse {
  uint32_t marker = 0;
  char name[24] = {};
};
constexpr int kMaxSkinsInUse = 68;
int ListSkinsInUse(SkinInUse* table, int capacity);
void UpdateHelmetReflections();

// Multiplayer.
void LoadBans();
void InitDownloadLocks();
void InitNetworkLock();
void ReadUpdateConfig();
void FreeHostList();
bool IsOnlineHost();
void RemoveAllConnections();
bool CheckChatLine(const char* line);
// The message flood guard: true (and the time kept) when 500 ms passed since it last said yes.
bool CheckMessageRate();
bool UdpPositions();
void RequestTcpPositions();
// Moves the running HTTP download on (every frame); true when a downloaded skin waits to be taken.
bool SkinDownloadFinished();
void ApplyFinishedSkinDownload();
// 1 when the skin of the code ("HEL" for a helmet) is present, held or queued for download.
int QueueSkinDownload(const char* carCode, const char* skinName, int onlineOnly, int highResolution, int probe);

// Commands and the host console.
void PrepareHostConsole();
void PaintHostWindow();
void UpdateHostConsole();
void HostConsoleKey(int code);
void ExecuteCommand(Screen* screen, const char* text, int value);
void CloseZiZuv();
bool ZiZuvClockStop();
// While the clock stands: the game time an outside program asked to step this frame (ms).
int TakeZiZuvStepTime();
// Once a frame: programs started by commands are reaped, and lines held while a program was awaited run.
void ServiceCommands();
// The option "zizuv": the port is kept and ZiZuv opens on it.
void StartZiZuv(int port);
int GetZiZuvButtonsVisible();
void SetZiZuvButtonsVisible(int visible);
// The client (0..7, 8 none) that asked for a screenshot and the name it asked for.
int ZiZuvScreenshotClient();
const char* ZiZuvScreenshotName();
void ReplyScreenshot(int result, const char* name);
// The outside program's per-frame work and its buttons over a menu (local: 1 with this computer's own).
void UpdateZiZuv();
bool ZiZuvButtonsExist();
// The outside programs' buttons: 1 any, 2 clickable, 4 over the left menu area, 8 always on.
uint32_t ZiZuvButtonState();
void AddZiZuvButtons(Screen* screen, int local);
// The client (0..7, 8 none) that asked for the replay the entry screen starts.
int ZiZuvReplayClient();
// Runs the named script of the scripts folder, as the entry screen does with "autoexec".
void RunScript(const char* name);

// Menu screens.
Screen* OpenIntroScreen();
// The screen layout views file: missing or foreign files give the defaults; false when it could not be written.
void ReadViewsFile();
bool WriteViewsFile();
bool IsEntryScreenIdle();
// Opens the race setup screen over the idle entry screen; null when it is not idle.
Screen* OpenSetupFromEntry();
// The entry screen's hot-lapping row chose hot laps: the race settings stay as they are.
bool HotLapModeOn();
bool IsReplayScreenIdle();
void ReloadGarageSetups();
void RequestInputRestart();
bool TakeInputRestart();

// Sound and controllers (devices/controllers.h, controls.h, force_feedback.h, head_tracker.h).
int InitControllers();
int InitForceFeedback();
void ReadControllerFile();
void WriteControllerFile();
void ReleaseControllers();
void SetDefaultBindings();
void ResetAxisCalibration(int keepSlots);
void WriteCalibrationFile();
extern int g_headTrackerState;  // 0 running, 1 not installed, 2 off
int LoadNPClient();
int UnloadNPClient();
void StartHeadTrackerData();
int InitSound();  // the sound state: 0 off
void ShutdownSound();
void CloseSound();
void ToggleSound();
bool SoundOn();
bool MusicPlaying();
bool PauseMusic();  // true when it stopped a playing music stream
void ResumeMusic();
void RefillMusicStream();
void PlayUiSound(int n);
void BuildResponseTables();

// The interface (ui/) and screenshots (render/), as start-up, the frame loop and the input handlers
// call them.
void LoadInterfaceColours();
int SaveInterfaceColours();
void OpenChatEntry(Screen* screen, const char* initial);
void ShowMessagePair(Screen* screen, const char* text, const char* text2);
int HandleButtonMouse(Screen* screen, const MouseRecord& mouse);
int CancelValueDrag();
void UpdateComposition(const char* utf8, int cursor, int length);
void SaveScreenshot();

}  // namespace kvz

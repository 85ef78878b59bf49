#pragma once
// Program-wide state set at start-up and read everywhere.
#include <cstdint>
#include <string>

namespace kvz {

enum ProgramMode : int {
  kModeRefused = 0,  // the command line was refused; the error text says why
  kModeNormal = 1,
  kModeHost = 2,
  kModeJoin = 3,
  kModeReplayCheck = 4,
  kModeKill = 6,
};

enum DedicatedMode : int { kDedicatedNo = 0, kDedicatedYes = 1, kDedicatedNoGfx = 2, kDedicatedInvisible = 3 };

extern int g_programMode;     // ProgramMode
extern int g_displayFlag;     // 1 when the program draws
extern int g_dedicatedMode;   // DedicatedMode
extern int g_exitCode;        // returned by the program; first non-zero QuitWithExitCode wins
extern std::string g_versionText;  // "0.7K3"
extern uint32_t g_dataFolderTime;  // minutes, time of the start-up probe file

// Replay and layout path templates; the mpreplaydir and layoutdir options change the folders.
extern std::string g_mprFolder;     // "mpr"
extern std::string g_layoutFolder;  // "layout"

// Hand-over of a file from another instance or the command line: 0 none, 1 spr, 2 mpr, 3 setup, 4 layout.
extern int g_handOverKind;
extern std::string g_handOverName;

// Host restarts asked by the host commands and the online session, carried out by the entry screen:
// the word is 0 none, -1 quit, 2 announce a restart, 3 restart pending, 4 remove every guest first.
enum HostRestartWord : int { kRestartNone = 0, kRestartQuit = -1, kRestartAnnounce = 2, kRestartPending = 3,
                             kRestartRemoveGuests = 4 };
extern int g_hostRestartWord;
extern int g_hostStopRequest;
extern int g_hostRestartFlag;

// The quit flag of the frame loop. RequestQuit(0) asks for an orderly shutdown.
void RequestQuit(int code);
bool QuitRequested();
void QuitWithExitCode(int code);

}  // namespace kvz

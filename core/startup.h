#pragma once
#include <string>

namespace kvz {
// The one entry of the program: start-up, frame loop, shutdown. Returns the process exit code.
int RunProgram(int argc, char** argv);
// The start-up work that no first screen shows, run by the frame loop once the first frame is up.
void FinishStartup();

// Program folder: KVZ_HOME when set, else the folder of the executable. Start-up makes it current.
std::string ProgramFolder();

void StartControllers();
// The next StartControllers reads the controller file again (the attached devices changed).
void RequestControllerFileReload();
void StartHeadTracker();
void FreeControllers();
void SaveConfig();
void ClipCursorToWindow();
void ReleaseCursorClip();
// Clips the mouse when the current mode's bit of "Screen Flags" asks for it (0x100 windowed, 0x200 full screen).
void ApplyMouseClip();
// The message line that tells a second start that another instance runs.
void WarnAnotherInstance();
}  // namespace kvz

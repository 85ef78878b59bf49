/*
 * Defines the program-wide start-up state; QuitWithExitCode keeps the first non-zero code, yet
 * asks for the quit on every call.
 */
#include "core/program.h"


namespace kvz {

int g_programMode = kModeNormal;
int g_displayFlag = 1;
int g_dedicatedMode = kDedicatedNo;
int g_exitCode = 0;
std::string g_versionText = "0.7K3";
uint32_t g_dataFolderTime = 0;
std::string g_mprFolder = "mpr";
std::string g_layoutFolder = "layout";
int g_handOverKind = 0;
std::string g_handOverName;
int g_hostRestartWord = 0;
int g_hostStopRequest = 0;
int g_hostRestartFlag = 0;

void QuitWithExitCode(int code) {
  if (g_exitCode == 0) g_exitCode = code;
  RequestQuit(0);
}

}  // namespace kvz

/*
 * Loads the head tracker's client library and passes calls on to it. LoadNPClient fills the
 * function table g_client and registers the window and the program profile; the NP functions
 * forward through that table. The session's calls run only while g_headTrackerState is 0, and a
 * failure in one of them unloads the library and sets the state to 2. LoadNPClient does not change
 * the state, so its caller has to set it from the result.
 */
#include "devices/head_tracker.h"

#include <string>

#include "core/config.h"
#include "core/frame.h"
#include "core/log.h"
#include "core/services.h"
#include "core/uitext.h"
#include "platform/library.h"
#include "platform/window.h"

namespace kvz {

int g_headTrackerState = 2;

namespace {

using VoidCall = int (*)();
using WindowCall = int (*)(void* window);
using ShortCall = int (*)(uint16_t value);
using VersionCall = int (*)(uint16_t* version);
using MaskCall = int (*)(uint32_t mask);
using DataCall = int (*)(HeadTrackData* data);

// Either wholly empty or filled from one open library. The pointers are valid only while library
// stays open, so both are cleared together.
struct Client {
  platform::Library* library = nullptr;
  WindowCall registerWindow = nullptr;
  VoidCall unregisterWindow = nullptr;
  ShortCall registerProfile = nullptr;
  VersionCall queryVersion = nullptr;
  MaskCall requestData = nullptr;
  DataCall getData = nullptr;
  VoidCall startCursor = nullptr;
  VoidCall stopCursor = nullptr;
  VoidCall reCenter = nullptr;
  VoidCall startTransmission = nullptr;
  VoidCall stopTransmission = nullptr;
};
Client g_client;

// Nonzero, so a call without a library reads as a failure to code that tests for 0.
constexpr int kNotLoaded = -1;
constexpr uint32_t kRequestMask = 6;

// The cast checks nothing: F must match the signature the library really uses for that name. A
// missing symbol leaves a null pointer and returns false.
template <typename F>
bool Resolve(F* target, const char* name) {
  *target = reinterpret_cast<F>(platform::FindLibrarySymbol(g_client.library, name));
  return *target != nullptr;
}

// Used when loading fails; unlike UnloadNPClient it leaves g_headTrackerState alone.
void FreeClient() {
  platform::CloseLibrary(g_client.library);
  g_client = Client{};
}

// Nothing to load is the normal case here; it is said once per run.
int NotInstalled(const std::string& why) {
  static bool said = false;
  if (!said) {
    said = true;
    WriteLogFormat("Head tracker not installed : %s", why.c_str());
  }
  return 1;
}

// The session's and the camera's calls: a failure logs and unloads.
bool CheckCall(int result, const char* failure) {
  if (result == 0) return true;
  WriteLog(failure);
  // Sets the state to 2, so later session calls return early and the failure is logged once, not
  // every frame.
  UnloadNPClient();
  return false;
}

}  // namespace

int LoadNPClient() {
  // A second call while loaded succeeds without registering again.
  if (g_client.library) return 0;
  const std::string path = g_headTrackerLib;
  if (path.empty()) return NotInstalled("no client library set");
  std::string why;
  g_client.library = platform::OpenLibrary(path, &why);
  if (!g_client.library) return NotInstalled(path + " - " + why);
  Client& c = g_client;
  bool all = Resolve(&c.registerWindow, "NP_RegisterWindowHandle");
  // Resolve stands before "&& all" so that it runs even after an earlier name was missing. One
  // missing name refuses the library, including the cursor and recentre entries that no wrapper
  // here calls.
  all = Resolve(&c.unregisterWindow, "NP_UnregisterWindowHandle") && all;
  all = Resolve(&c.registerProfile, "NP_RegisterProgramProfileID") && all;
  all = Resolve(&c.queryVersion, "NP_QueryVersion") && all;
  all = Resolve(&c.requestData, "NP_RequestData") && all;
  all = Resolve(&c.getData, "NP_GetData") && all;
  all = Resolve(&c.startCursor, "NP_StartCursor") && all;
  all = Resolve(&c.stopCursor, "NP_StopCursor") && all;
  all = Resolve(&c.reCenter, "NP_ReCenter") && all;
  all = Resolve(&c.startTransmission, "NP_StartDataTransmission") && all;
  all = Resolve(&c.stopTransmission, "NP_StopDataTransmission") && all;
  uint16_t version = 0;
  // Evaluated left to right, so the first failure skips the remaining calls.
  if (!all || NPRegisterWindowHandle() != 0 || NPQueryVersion(&version) != 0 || NPRequestData(kRequestMask) != 0 ||
      NPRegisterProgramProfileID(uint16_t(g_headTrackerId)) != 0) {
    FreeClient();
    return 2;
  }
  return 0;
}

int UnloadNPClient() {
  if (!g_client.library) return 0;
  // Has to come before CloseLibrary, while the function pointers still lead into loaded code.
  NPUnregisterWindowHandle();
  const int r = platform::CloseLibrary(g_client.library);
  g_client = Client{};
  g_headTrackerState = 2;
  return r;
}

int NPRegisterWindowHandle() {
  return g_client.registerWindow ? g_client.registerWindow(platform::GetNativeWindow()) : kNotLoaded;
}
int NPUnregisterWindowHandle() { return g_client.unregisterWindow ? g_client.unregisterWindow() : kNotLoaded; }
int NPRegisterProgramProfileID(uint16_t id) {
  return g_client.registerProfile ? g_client.registerProfile(id) : kNotLoaded;
}
int NPQueryVersion(uint16_t* version) { return g_client.queryVersion ? g_client.queryVersion(version) : kNotLoaded; }
int NPRequestData(uint32_t mask) { return g_client.requestData ? g_client.requestData(mask) : kNotLoaded; }
int NPGetData(HeadTrackData* data) { return g_client.getData ? g_client.getData(data) : kNotLoaded; }
int NPStartDataTransmission() {
  return g_client.startTransmission ? g_client.startTransmission() : kNotLoaded;
}
int NPStopDataTransmission() { return g_client.stopTransmission ? g_client.stopTransmission() : kNotLoaded; }

void StartHeadTrackerData() {
  if (g_headTrackerState == 0) CheckCall(NPStartDataTransmission(), "TrackIR : could not start");
}

void StopHeadTrackerData() {
  if (g_headTrackerState == 0) CheckCall(NPStopDataTransmission(), "TrackIR : could not stop");
}

// False both when the tracker is not running and when the call failed. In the first case *data is
// left untouched.
bool ReadHeadTracker(HeadTrackData* data) {
  if (g_headTrackerState != 0) return false;
  return CheckCall(NPGetData(data), "TrackIR : could not get data");
}

void RequestInputRestart() { g_inputRestartRequested = 1; }

// Reading clears the flag, so several requests within one frame lead to a single restart.
bool TakeInputRestart() {
  const bool r = g_inputRestartRequested != 0;
  g_inputRestartRequested = 0;
  return r;
}

void RestoreControllers() {
  RequestInputRestart();
  ShowHudMessage(Tx("3a_reinicnt"), 255, 255, 255);
}

}  // namespace kvz

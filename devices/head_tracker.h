#pragma once
// The head tracker's client library, loaded at run time from the absolute path of the
// "Head Tracker Lib " setting, and the request to restart the input devices. Without a library (the
// usual case) the view simply does not follow the head. Main thread only.
#include <cstdint>

namespace kvz {

// The record the library fills on each data request: a status word (0 = data valid), a frame
// signature that changes with each new measurement, and the head's rotation and position. The record
// is larger than the fields named here so that a library writing more cannot write past it.
struct HeadTrackData {
  uint16_t status = 0;
  uint16_t frameSignature = 0;
  uint32_t flags = 0;
  float roll = 0.0f, pitch = 0.0f, yaw = 0.0f;
  float x = 0.0f, y = 0.0f, z = 0.0f;
  float reserved[24] = {};
};
static_assert(sizeof(HeadTrackData) == 128);

// Tracker state: 0 running, 1 not installed, 2 off (a start is tried from here).
extern int g_headTrackerState;

// 0 loaded and registered, 1 not installed, 2 failed (the library was freed).
int LoadNPClient();
// 0 when nothing was loaded; else unregisters, frees the library (state 2) and returns the result of freeing.
int UnloadNPClient();

// Calls into the library, each returning its result (0 = success); nonzero when none is loaded.
int NPRegisterWindowHandle();
int NPUnregisterWindowHandle();
int NPRegisterProgramProfileID(uint16_t id);
int NPQueryVersion(uint16_t* version);
int NPRequestData(uint32_t mask);
int NPGetData(HeadTrackData* data);
int NPStartDataTransmission();
int NPStopDataTransmission();

// What the session and the camera do with it: each failure logs and unloads the library.
void StartHeadTrackerData();  // "TrackIR : could not start"
void StopHeadTrackerData();   // "TrackIR : could not stop"
// True when the library filled *data; whether the data is fresh is the caller's to judge from the
// status word and the frame signature.
bool ReadHeadTracker(HeadTrackData* data);

// The input restart (SHIFT + C, a return to the window, a display switch): the frame loop restarts the
// head tracker and the controllers at the end of the frame.
void RequestInputRestart();
bool TakeInputRestart();
// SHIFT + C in a race: the restart with the notice "Reinitialised Controllers".
void RestoreControllers();

}  // namespace kvz

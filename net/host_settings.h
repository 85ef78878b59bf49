#pragma once
// The settings of a new host and their rules: ranges that depend on each other, the check that the
// upload available can carry the cars the settings allow, the checks before a host opens, and the
// session a host starts with. The start-host screen and the host's in-session panel share them.
namespace kvz {

struct UploadCheck {
  const char* error = nullptr;  // a custom upload out of range: the text shown instead of the check
  float available = 0;          // bytes per second
  float perCar = 0;             // bytes per second
  float cars = 0;               // cars one computer uploads
  float required = 0;           // bytes per second
  bool ok = true;
};

UploadCheck ComputeUploadCheck();
// Packets per second allowed with the master mode: 3..6 listed, 3..12 local.
int ClampPacketsPerSecond(int value, int masterMode);
// Steps of the value rows within their ranges; lowering max guests keeps the admin slots below it.
void StepMaxGuests(int delta);
void StepAdminSlots(int delta);
void StepPacketsPerSecond(int delta);
// The texts that keep a host from opening, or null; on success the limits are clamped.
const char* CheckHostStart(int dedicated);
// A host's session: new race state, this computer the host, the selected car kept only when allowed,
// the steps 50 ahead.
void NewMultiplayerSession();
// In a session: the changed value sent to the guests as a game message, the status file rewritten.
void ChangeSessionPacketsPerSecond(int value);
void ChangeSessionRuleFlags(int flags);
void ChangeSessionAllowedCars(int mask);

}  // namespace kvz

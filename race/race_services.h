#pragma once
// What the race session uses of the floors above it: the network layer, the commands and outside
// programs, the menu screens and the in-race display. Each lives with its subsystem; until that
// lands, its folder's standin.cpp does the least a single-player session needs (never online, no
// outside program, no display parts).
#include <cstdint>

#include "core/fixed.h"

namespace kvz {

class Car;
struct CarSetup;
struct ColourConfig;
struct RaceEntry;
struct ResultRow;
struct Screen;

// ---- Multiplayer: session words, flags and the session clock.

struct NetSessionState {
  int32_t multiplayer = 0;      // an online game runs (host or guest)
  int32_t mprPlayback = 0;      // a multiplayer replay plays
  int32_t linkLost = 0;         // the link to the host was lost or closed
  int32_t guestConnecting = 0;  // a guest's connect is under way
  int32_t votesBlocked = 0;
  int32_t autoJoinRequest = 0;
  int32_t stepMarker = 0;
  int32_t qualifyingStarted = 0;
  int32_t falseStart = 0;
  int32_t leaveRequest = 0;     // 1 asked by the menus, 2 taken
  uint32_t lastLeaveTime = 0;
  int32_t fastForward = 0;      // a multiplayer-replay seek runs more than 128 steps ahead
  int32_t fastForwardFailed = 0;
  uint32_t hostOptions = 0;     // 0x40 pit stop required, 0x80 reset allowed, 0x100 cockpit view forced
  int32_t connectionCount = 1;  // connected computers, this one included
  int32_t ownConnection = 0;
  int32_t raceLengthCode = 0;   // the session word of the race set-up
  int32_t qualifyingMinutes = 0;
  int32_t wind = 0;             // 0 none, 1 low, 2 high
  int32_t hostRaceSetup = 0;    // the host's race-setup byte sent to joining guests
  int32_t wrongWayAction = 0;   // the host's action at the second wrong-way warning: 1 spectate, 2 ban
  int32_t layoutTransfer = 0;   // 2 while this computer sends a layout
};
extern NetSessionState g_netSession;

// The session clock: the step the game clock has reached and the message steps done.
extern uint32_t g_sessionStartTime;  // game-clock ms
extern int32_t g_targetStep;
extern int32_t g_processedStep;
extern int32_t g_joinEffectiveStep;
extern int32_t g_stepLead;
extern int32_t g_lagCounter;
// target = (game clock - session start) / 10, 0 before the start.
void UpdateSessionClock();

int OwnConnection();
int ConnectedComputerCount();
// The 32-byte driver name (name and plate) of a connection's player record.
const char* PlayerDriverName(int connection);
// The master server's user id and the 24-byte user name of a connection's player record.
uint32_t PlayerUserId(int connection);
const char* PlayerUserName(int connection);
// The connection number of the participant with the connection id, -1 when none.
int ConnectionOfParticipant(int connId);
// The vote byte of a connection's player (0 none, 1 end, 2 restart, 3 qualify).
int PlayerVote(int connection);
bool IsOnlineHosting();  // hosting an online game, not a replay
// Announces a changed driver name and plate, body model, helmet skin or driver option to the session
// (oldName: the 24-byte name and 8-byte plate before the change). 0 when it refuses (a guest is
// connecting, another driver has the name), after showing why.
int SendDriverName(Screen* screen, const char* oldName, int profileSwitched, int oldBody, int skinChanged,
                   int oldOption);

// ---- Game messages. Each message is appended to the outgoing frame (at most 253 bytes; a fuller
// frame is sent first) and every computer of the session executes it in stream order, the sender's
// included: alone, the frame loops back and the next message step executes it.

constexpr int kGameFrameBytes = 253;
using GameMessageHandler = void (*)(const uint8_t* message, int length, int sender);
// The handler of a message type (the first byte); none: the message is dropped with a log line.
void SetGameMessageHandler(int type, GameMessageHandler handler);
// False when the message cannot be sent at all (empty or longer than a frame).
bool QueueGameMessage(const void* data, int length);
void FlushGameMessages(int urgent);
// Like QueueGameMessage, and first written into the replay being recorded.
bool QueueGameMessageRecorded(const void* data, int length, int flags);
// Command packets: to the host (handled at once on the host), to one connection, to every computer (host
// only). FindClient gives the connection index of a connection number, or -1.
void SendCommandToHost(const void* packet, int length);
void SendCommandPacket(int connection, const void* packet, int length);
void SendCommandToAll(const void* packet, int length);
int FindClient(int connection, const char* caller);
// The host's wrong-way action on a human player: 1 spectating, 2 leaving and banned. Nothing when the
// player is already leaving.
void ApplyPlayerAction(int connection, int action);
// Sends the frame when the step it was due for lies below the target.
void FlushDueGameMessages(int32_t targetStep);
// Executes the messages received for the next step and advances the processed step.
void MultiplayerStep();
// Clears the queue and the session clock (a new session).
void ResetSessionMessages();
void UpdateMultiplayer(int sendNow);
bool AllConnectionsAhead();
void SendAverageLag();
void CheckConnectionLag();
// The position packets of the cars this computer drives that are due (a running race only).
void SendCarPositions();
// Each remote car takes its stored position packet once the race reaches the packet's time.
void ApplyPendingPositions();
void RequestJoinRace();
void RequestEnterPits();
void RequestSpectate();
void RequestStartRace();
void RequestQualify();
void RequestRestart();
// The end-race request: back to single player in a replay, else the end-race vote (game message 17/0).
int RequestEndRace();
void LeaveHost();
void CancelAllVotes();
void DelaySyncCheck();
void SetControlLabel(RaceEntry& entry);
void SendRaceSettingsToMaster(int code, int value);
// A final result row of a race for the master server's records; the host decides whether it reports.
void ReportResultToMaster(const ResultRow& row, int position);
// A human driver's split (split number 3..5) and lap times for the master's records of the track.
void ReportSplitToMaster(const RaceEntry& entry, int split, int32_t time);
void ReportLapToMaster(const RaceEntry& entry, int32_t lapTime);
// A vote outcome: a restart in qualifying reports the results not yet final (the host on the master).
void ReportQualifyingToMaster(int outcome);
// Installs every downloaded skin still held in memory and empties the download queue.
void ReleaseSkinDownloads();
// Installs the first downloaded skin held in memory (marking the cars that use it); false when none.
bool LoadNextDownloadedSkin();
void WriteStatusFile();
// Game message 40 was due: this computer hosts and sends the race start values.
void SendRaceStartValues(int randomValue, float windStrength, float windDirection);
// A guest that joined a running race tells the host it has its cars (command 41).
void SendJoinDone();
// Entrants and votes: the players' phase flags, a connection's vote and race bytes, the kick and ban
// vote, the car check value of a car choice, room in the outgoing frame.
void ClearPhaseFlags();
void SetPlayerVote(int connection, int vote);
void ClearPlayerRaceBytes(int connection);
void JoinKickBanVote();
bool KickVoteRunning();
void CancelKickVote();
void SendPlayerFlagsIfChanged(RaceEntry& entry);
uint32_t CarCheckValue(const char* carName);
// On the host of an online race, the car a guest (Player `sender`) chose: an unknown, not allowed or
// modified car is refused with a line and the guest is kicked. True when accepted or not judged here.
bool CheckGuestCar(int sender, const char* carName, uint32_t checkValue);
bool OutgoingRoomFor(int bytes);
bool IsHostOnMaster();
void ReportPlayerToMaster(int connection, int packetType);
// Master notices of a registered host: a car chosen (its skins when the master has not heard of them,
// then the car), the grid cleared, a car taken over (the new driver's and the old driver's ids).
void ReportCarChoiceToMaster(int connection, const RaceEntry& entry);
void ReportGridClearedToMaster();
void ReportTakeOverToMaster(int newConnection, int oldConnection);
// From a track change's message until the track is loaded.
bool IsChangingTrack();
// The entry screen's start check: the race starts when every computer is ready.
void CheckEntryReady();
// Guests wait for the track and its layout: every player's track-loaded flag is cleared.
void ClearTrackLoadedFlags();

// ---- Commands and outside programs.

bool IsZiZuvOpen();
// The message prefixes of this computer's 8 ZiZuv guests (0: none), as a host tells its guests.
void LocalZiZuvPrefixes(char out[8]);
void SendZiZuvCarInfo();
// A connection's ZZ_NCN (its index among the Players, the total count) to the ZiZuv guests.
void SendZiZuvNewConnection(int requestId, int connection, int total);
// An entrant's ZZ_NPL (its index in the race state) to the ZiZuv guests.
void SendZiZuvNewPlayer(int requestId, int index);
void SendZiZuvTiny(int requestId, int subtype);
void SendZiZuvPitStop(const RaceEntry& entry, const uint8_t changes[4], uint32_t work);
void SendZiZuvPitStopTime(const RaceEntry& entry, int32_t hundredths);
void SendZiZuvPitLane(const RaceEntry& entry, int state);
void SendZiZuvSmall(int requestId, int subtype, int value);
// The subtype of ZZ_SMALL that tells of a vote taking effect; the value is the vote kind.
constexpr int kZiZuvVoteAction = 3;
void SendZiZuvRaceStart();
void SendZiZuvGridOrder();
// Race events for outside programs: a finisher, a timed result at its position (255: not entered), a
// penalty, and a car's flag bits raised or lowered.
void SendZiZuvFinished(const ResultRow& row, const RaceEntry& entry);
void SendZiZuvResult(const ResultRow& row, int position);
void SendZiZuvPenalty(const RaceEntry& entry, int oldPenalty, int newPenalty, int reason);
void SendZiZuvCarFlags(const RaceEntry& entry, int raised, int bits, int extra);
// A time penalty was added to a car's race time; the layout was loaded (name and counts).
void SendZiZuvTimePenalty(const RaceEntry& entry);
void SendZiZuvLayoutInfo(int requestId);
// An outside program asked for replay information: true and its request (start step, pause flag).
bool TakeZiZuvReplayRequest(int* startStep, int* pause, int* startAsked);
void SendZiZuvReplayInfo(int result);
bool ZiZuvButtonsWantMouse();
void SendZiZuvEntrantLeft(int entrantId);
void SendZiZuvPlayerFlags(const RaceEntry& entry);
void SendZiZuvVote(int connection, int vote);
// Lap and split times (hundredths) as the lap and split messages give them; split is 0-based.
void SendZiZuvLap(const RaceEntry& entry, int32_t lapTime, int32_t totalTime, int laps);
void SendZiZuvSplit(const RaceEntry& entry, int split, int32_t splitTime, int32_t totalTime);
void SendZiZuvEntrantPitted(const RaceEntry& entry);
void SendZiZuvViewChange(const RaceEntry& entry, int view);
void SendZiZuvTakeOver(const RaceEntry& entry, int previousConn, int newConn);
void SendZiZuvCarReset(const RaceEntry& entry);
void SendZiZuvUserText(int connId, int entrantId, const char* text);
void SendZiZuvConnectionLeft(int connId, int remaining, int reason);
// A connection's driver name and plate (32 bytes) changed.
void SendZiZuvRenamed(int connId, const char* nameAndPlate);
void ToggleLocalButtons();
void ToggleHostButtons();
// A button packet of an outside program that came in a command packet, in its own byte order again.
void HandleRelayedButtonPacket(uint8_t* packet, int length, int connId);
// The script named after a car's short name, run when the player takes the car.
void RunCarScript(const char* shortName);
void OpenTelemetryLinks(int vorUzi, int zazEdiva);
void CloseTelemetryLinks();
bool VorUziOpen();
bool ZazEdivaOpen();
void SendVorUzi(const Car& car);
void SendZazEdiva(const Car& car);

// ---- Menu screens.

extern int g_customPanelMode;  // 3 live settings, 4 pit instructions
bool EditorCursorShown();
void ReleaseEditorCamera();
void StoreEditorCamera();
void EditorCameraFollowCar(const Car& car);
void UpdateEditorCamera();
void EndLessonReplay();
// A final result row of a lesson's race, for the lesson's own verdict.
void GiveLessonResult(const RaceEntry* entry);
// The lesson's car touched another car; the route check found the lesson's car on a wrong route. Each
// does nothing without a lesson running.
void LessonOnCarCollision();
void LessonOnWrongRoute();
// What the route and timing code read of the lesson in progress: the required pit stop (ms, 0 none),
// the stop at the end of the course, no time target.
struct LessonWords {
  int32_t pitStopMs = 0;
  int32_t stopAtEnd = 0;
  int32_t noTimeTarget = 0;
};
extern LessonWords g_lessonWords;
// A replay (0 single-player, 1 multiplayer) was opened: the replay list selects it when next built.
void RememberReplay(int kind, const char* name);
void DrawEditorLabels();
// The layout editor's markers and cursor preview in the 3D view (drawn with the track world).
void DrawEditorMarkers();
// The in-race menus over the session: the Esc menu in its mode, the options screen on a tab, the
// layout editor with its camera at a place (16.16) and heading (65536 a turn).
void OpenEscMenu(Screen* owner, int mode);
void OpenOptionsScreen(Screen* owner, int tab);
void OpenLayoutEditorScreen(Screen* owner, const FixedVec3& position, int heading);
// Keys of the in-car panels: pit instructions (mode 4) and live settings (mode 3).
void HandlePitPanelKey(int key);
void HandleLiveSettingKey(int key);

// ---- In-race display.

extern float g_overlayFade;
void ResetHud();
void CreateDashDials();
void StepHudCountdowns();
// The large notice of the display (second slot when the first is busy).
void ShowLargeHudMessage(const char* text, int ms);
// The session's own notice (a key's feedback, a penalty): it replaces the one showing at once, for
// 4000 ms.
void PostHudNotice(const char* text);
// The replay bar's timeline drag: started by a press on the bar (0 elsewhere), its target moved to the
// pointer, finished by the events that follow.
bool TimelineDragging();
int StartTimelineDrag();
void UpdateTimelineTarget();
void FinishTimelineDrag();
// The Controls tab's gauges: a round dial whose needle shows the steering angle (radians, 0 straight up,
// positive to the left), and the race's pedals bar (scale and opacity no longer used).
void DrawSteeringDial(float angle, float scale);
void DrawPedalBars(float handbrake, float clutch, float brake, float throttle, float scale, float alpha);
// An options tab is open over the race; the custom view's steer-look mode.
bool OptionsTabOpen();
int CustomViewSteerLook();
// The car panel the HUD shows: 0 none, 1 axle panels, 2 engine-sound panel.
int HudPanel();
void SetHudPanel(int panel);
// The custom view's mirror value stepped on (0..3), returned; marks the custom view changed.
int StepCustomViewMirror();
// 0 male, 1 female, 2 unknown for a driver body model.
int BodyModelGender(int bodyModel);
// The eye of the car's animated driver for the current steering, metres from the seat; false while the
// car has no driver body.
bool DriverEyePosition(Car& car, float eye[3]);
// The player's pending setup and colours of a car (by short code); 0 when taken.
int LoadPendingSetup(CarSetup* setup, const char* carShortName);
int LoadPendingColours(ColourConfig* colours, const char* carShortName);
// The time of a car skin's file in minutes, 0 without one.
uint32_t SkinFileTime(const char* carCode, const char* skinName);
// The viewed car's dashboard into the dashboard texture; the texture's material when the picture is for
// the screen (shown by DrawOverlays), else null.
struct Material;
Material* DrawDashboard(const Car& car, float framesPerSecond);
// The virtual mirror and the on-screen dashboard of this frame.
void DrawOverlays();
// The selected live setting as the dashboards show it ("Brake Bal Fr %2d%%", the anti-roll bars).
void FormatLiveSetting(const Car& car, char* buffer, int size);
// The in-race panels of the viewed car (F12 pit instructions, F11 live settings) and their keys.
extern int g_panelRow;  // the selected row, shared by both panels
void DrawPitInstructions(const Car& car);
void DrawLiveSettings(const Car& car);
void PitInstructionsKey(Car& car, int key);
void LiveSettingsKey(Car& car, int key);
bool IsPitRowAvailable(const Car& car, int row);
bool IsLiveRowAvailable(const Car& car, int row);
// The reduced display: frame rate and central texts.
void DrawMinimalHud(const Car* viewed, Screen* owner);
// The session status text of a frame without the 3D view; 1 when one was drawn or texts are off.
int DrawHudStatus(uint32_t colour);
// The replay bar's timeline, for the session's mouse handling: a press starts a drag (1 when it did),
// a release seeks to the dragged place unless the right button is held (EndTimelineDrag: core/pending.h).
int StartTimelineDrag();
void FinishTimelineDrag();
void DrawHud(const Car* viewed, const Car* own, int hudWord, Screen* owner, int replayBar);
// One car into the current view by draw type (0 none, 1 no body, 2 cockpit, 3 outside, 4 custom); the
// view distance (16.16) goes to distanceOut. Returns 1 when anything of the car was drawn.
int DrawCar(Car& car, int type, int32_t* distanceOut, const uint8_t* maskTable, int maskBit);
// The last DrawCar left see-through parts or brake discs for the transparent pass (DrawCarTransparent).
bool CarWantsTransparentPass(const Car& car);
// Shadow kinds the car's last draw asked for: bit 0 the sun shadow, bit 1 its own light's shadow.
int CarShadowFlags(const Car& car);
void ClearCarShadowFlag(Car& car, int kind);
// Fills shadow slot (0..31) with the car's shadow of a kind (0 sun, 1 its own light) and marks the track
// objects that receive it.
void SetupCarShadow(Car& car, int slot, int kind, int highQuality);
void DrawConnectionList(int nameMode, int ownCar, int multiplayer);

// ---- Track world drawing for one view: with the number of sun-shadow slots and the path nodes around
// the viewed car (-1 for the whole path).
void DrawTrackWorld(int sunShadowSlots, int firstNode, int lastNode);

}  // namespace kvz

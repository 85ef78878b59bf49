#pragma once
// The one game session: a race, practice or qualifying session, a lesson, a replay being watched, the
// replay behind the intro, or a joined online game. A screen creates it and calls GameSession::Step
// from its update every frame; clearing the running flag makes the next step end and delete it.
#include <cstdint>

#include "core/smooth.h"
#include "devices/head_tracker.h"
#include "vehicle/physics_object.h"

namespace kvz {

class Car;
class WorldObject;
struct AiPathInfo;
struct MouseRecord;
struct RaceState;
struct Screen;

// Kinds of session a screen creates.
enum SessionKind : int { kSessionRace = 0, kSessionBackground = 1, kSessionEntryScreen = 2 };

// GameMode values.
enum GameModeValue : int { kModeStartUp = 0, kModeNoSession = 1, kModeRunning = 2, kModeSprPlayback = 3 };
// RacePhase values.
enum RacePhaseValue : int { kPhaseNone = 0, kPhaseRace = 1, kPhaseQualifying = 2 };

// Race actions of the menus and keys.
enum RaceAction : int {
  kActionNone = 0, kActionJoin = 1, kActionPits = 2, kActionSpectate = 3, kActionStartRace = 4,
  kActionQualify = 5, kActionRestart = 6,
};

// Press latches of the control step.
enum PressLatch : int { kLatchResetCar = 0, kLatchSpeedLimiter = 1, kLatchTractionControl = 2, kLatchIgnition = 3 };

struct GameSession {
  Screen* owner = nullptr;
  int32_t running = 0;
  int32_t logoFreed = 0;
  const char* savedScreenName = nullptr;
  PhysicsObjectList physicsObjects;
  Car* ownCar = nullptr;
  Car* viewedCar = nullptr;
  WorldObject* cameraObject = nullptr;
  float referenceAxis[3] = {};
  char replayToDelete[64] = {};
  int32_t cameraZone = 0;
  int32_t background = 0;
  int32_t entryScreenSession = 0;
  int32_t lookControlled = 0;
  int32_t fovKeyTime = 0;          // ms, -500..500
  int32_t keyboardUsable = 0;
  int32_t endAtReplayEnd = 0;
  // Cursor auto-hide and the replay bar.
  int32_t cursorMoved = 0;
  int32_t clickCapture = 0;
  int32_t cursorX = 0, cursorY = 0;
  int32_t moveTimer = 0, barTimer = 0;
  int32_t forceFadeIn = 0;         // 0..2000 ms
  float lookValues[6] = {};
  SmoothValue lookSmoothers[6];
  float keyboardSteerAngle = 0.0f;  // radians
  float viewPitch = 0.0f;
  float lookTargetAngle = 0.0f, lookAngle = 0.0f, lookRate = 0.0f;
  float cameraZoom = 0.0f;
  float smoothedSteer = 0.0f;
  float throttle = 0.0f, brake = 0.0f, clutch = 0.0f, handbrake = 0.0f;
  float zoom = 0.0f, rotation = 0.0f;
  uint8_t replay = 0;
  uint8_t restartRequest = 0;
  uint8_t textEntryOpened = 0;
  uint8_t editing = 0;
  uint8_t editorCameraStored = 0;
  uint8_t pauseAfterSeek = 0;
  uint8_t seekViewedEntrant = 0;
  int32_t insideCabin = 0;
  int32_t inCarHudWord = 0;
  int32_t stepCount = 0;
  int32_t askLapDataName = 0;
  int32_t lookState = 0;           // 0 ahead, 1 back, 2 left, 3 right, 4 rear view
  int32_t previousLookState = 0;
  float tvZoom = 0.0f, tvTurn = 0.0f;
  SmoothValue tvSmoothers[2];
  int32_t shiftUpTimer = 0, shiftDownTimer = 0;  // ms
  uint8_t lastHornSent = 0, hornSent = 0, lastFlashSent = 0, flashSent = 0;
  uint8_t headlightRequest = 0, indicatorRequest = 0;
  uint8_t clearModePushed = 0;
  uint8_t replayRestarting = 0;
  uint8_t pressLatches[4] = {};
  char racingLineCar[4] = {};
  AiPathInfo* racingLine = nullptr;
  uint32_t nextSkinCheck = 0;
  int32_t skinState = 0;
  uint16_t trackerLastFrame = 0, trackerStaleCount = 0;
  HeadTrackData trackerData;
  // The camera of this frame: outside views look along -cameraBack; in-car views take full rows.
  FixedVec3 cameraPosition;
  FixedVec3 cameraBack{0, -kFixedOne, 0};
  FixedMat3 cameraRows;  // right, up, forward
  uint8_t cameraFromRows = 0;
  uint8_t ownViewFlag = 255;  // the own car's view mode while it is viewed, else 255
  float headAngles[3] = {};   // yaw, pitch, roll of the in-car view
  float headOffset[3] = {};   // metres
  int32_t pathWindow[2] = {-1, -1};  // first and last path node the world draws around the viewed car
  uint8_t letterbox = 0;             // the view leaves an eighth of the height black at top and bottom
  int32_t zoomHold = 0;              // ms the zoom keys were held, -500 (in) .. 500 (out)

  static GameSession* Create(Screen* owner, int kind, int joining);
  // The end of the exit sequence: the racing-line knowledge and the physics list go with the record.
  static void Destroy(GameSession* session);
  void StartCars(int joining);
  void NewRace(int isReplay, int joining, int firstStep);
  void PlaceCar(int entrant, int inPits, int keep);
  void ReturnToPits(int entrant);
  // Takes the entrant's car (and its AI driver) out of the race; the entrant stays.
  void RemoveCar(int entrant);
  void RequestExit() { running = 0; }
  void Exit();
  void EndLesson();
  void FinishRecording();

  // Per frame (session_step.cpp).
  void Step();
  void RaceStep();
  int CarStep(int framePosition, int stepsRemaining);
  void EndStep();
  void UpdateCursor(int isReplay);
  void UpdateSkins();
  void CollectNearCarsOfCamera();
  void CollectNearCarsOfCar(const Car* car);
  void UpdateForceFeedback();
  void Draw();

  // Controls of the own car (controls.cpp).
  void ControlStep(int stepsRemaining);

  // Entrant cars (entrant_cars.cpp): read from the entrant's choice (0 and the message when it cannot
  // be), put into a running race, taken over and given back by the local driver.
  int CreateEntrantCar(int entrant);
  void AddEntrantCar(int entrant);
  void TakeOwnCar(int entrant);
  void ReleaseOwnCar();
  void SetPathDisplay(int entrant);
  void PlayInvalidIfViewed(int entrant, int kind);
  // A movable object of the layout started to move: the nearest car within reach is blamed.
  void ReportNearestCar(const FixedVec3& position, float radius);
  void ResetDrivers();
  // Race-control messages and votes (race_control.cpp).
  void HandleRaceControl(int sender, const uint8_t* message);
  void CastVote(int connection, int kind, const char* format);
  // In-race keys and mouse (session_keys.cpp).
  void HandleKey(int key);
  void HandleMouse(const MouseRecord& mouse);
  void VoteOrEndLesson(int action);
  void OpenLayoutEditor();
  void TogglePause();
  // Pieces that land with the views and replays; the stand-ins do the least.
  int DefaultInCarView();
  // Drawing one view (session_view_draw.cpp).
  void DrawViews(int realMirror, int dashboard, int editing, int skyDrawn);
  void DrawView(int mirror, float halfAngle, int skyDrawn);
  // The rear view from the viewed car into the mirror texture.
  void DrawMirror();
  // The camera and the main render's viewport for a view drawn directly (heli and TV camera).
  void SetExternalViewport();
  // Returns the number of sun-shadow slots set up.
  int ChooseShadowCars(int mirror);
  void RestartReplay();
  void OnReplayEnd();
  // Replay control (replay_control.cpp).
  void SlowerReplay();
  void FasterReplay();
  void ShowTimeFactor();
  // Hides the 3D view until the session pops it (a long fast-forward).
  void PushClearOnce();
  // Returns the seek result: 0 done, 1 already there, 9 not a replay, 11 the fast-forward failed.
  int SeekReplay(int target, int pauseAfter);
  void FinishSeek(int result);
  // The replay bar's buttons: 0 first step, 1 pause, 2 last step, 4 view mode, 5 viewed car.
  void OnReplayBarAction(int buttons, int action);

  // Views and cameras (session_view.cpp).
  void ApplyViewMode(int mode);
  void SetViewMode(int mode);
  void UseDefaultView();
  void CycleViewMode(bool backwards);
  void SetViewedCar(Car* car);
  void CycleViewedCar(bool backwards = false);
  // Outside control: view a car, or the car of an entrant id (not on a dedicated host).
  void ViewCar(Car* car);
  void ViewById(int entrantId);
  void ApplyViewedCarCamera();
  void UpdateOwnCarViewFlag();
  // The racing-line knowledge of the viewed car, loaded when another car is viewed; false (and the
  // display off, with a message when the file cannot be read) when there is none to draw.
  bool PrepareRacingLine();
  void UpdateLookAngle(float dt);
  void PlaceCamera(float dt);
  void PlaceInCarCamera(int look, int mirror, float dt);
  void UpdateTvCamera(float dt);
  // Zoom In and Zoom Out held narrow or widen the field of view in use; released, it snaps to a degree.
  void UpdateZoomKeys(float dt);
  void SetViewZoom(float zoom, float rotation);
  void SetLookTarget(float x, float y, float z, float yaw, float pitch, float roll, int ms);
  void GetLookOffsets(float out[6]) const;
  void ResetLookAngles();
  // 1 while outside control places the in-car camera.
  int GetLookValue() const;
  // The mirrors of this frame: bit 0 the real mirror in the car, bit 1 the virtual mirror overlay.
  int MirrorValue() const;
  bool ReadTrackerPose(float* yaw, float* pitch, float* roll, float offset[3]);
  void ReadHeadPose(float* yaw, float* pitch, float* roll, float offset[3]);
  // The frame's camera into the current camera and the view matrix.
  void ApplyCamera();

  // The session's own view is on top (screen-clear mode 2): no race-start overlay or menu over it.
  bool ClearModeOnTop() const;
  bool IsDashInView() const;
};

// The session, or null.
extern GameSession* g_gameSession;

// The race of the session replaced by another (owned from here on): the running session's cars leave
// its physics list and views first, as a replay played over it starts its own cars.
void ReplaceSessionRace(RaceState* race);

// Session-wide words (one each for the whole run).
extern int g_gameMode;        // GameModeValue
extern int g_racePhase;       // RacePhaseValue
extern int g_paused;
extern int g_viewMode;        // 0..4
extern int g_lessonState;     // 0 none, 1 running, 2 left before the start, 3 recording shown
extern int g_interfaceLevel;  // 0 reduced, 1 all, 2 nothing
extern int g_startCountdown;  // seconds
extern int g_pendingRaceAction;
extern int g_testDriveRequest;
extern int g_latePlacing;
extern int g_endAtReplayEndRequest;  // one-shot, taken by the next session
extern int g_autoKickActive;  // the automatic kick of slow drivers applies to this race
extern int g_carsLoading;
extern int g_cursorHidden;
extern int g_noViewedCar;
extern int g_mouseClickRequest;

// Display switches of the in-race keys: the racing line, the viewed car's animated parts.
extern int g_racingLineShown;
extern int g_showAnimatedParts;

// Vote outcome waiting to be carried out: kind (1 end, 2 restart, 3 qualify), delay in steps, and
// whether the host's own vote was reported.
extern int g_pendingOutcome;
extern int g_outcomeDelay;
extern int g_hostVoteReported;
// None of this computer's drivers is starting or pitting: a moment for loading without a hitch.
bool IsQuietMoment();
// Steps remaining and frame position of a car step from the count of steps left in the frame (this one
// included): position 0 while more follow, 1 for the last of several, 2 for the only one.
int CarStepPlan(int count, bool firstOfFrame, int* framePosition);

// The height of the ground below (x, y): probed from 2 m below z down 4 m, or deep from -20 m down 80 m
// (16.16). 0 when nothing is found or without a session.
int32_t ProbeBelow(int32_t x, int32_t y, int32_t z, int deep);
// Puts the car's lowest wheel a centimetre above the ground height; its wheels then find the road.
void SettleOnGround(Car& car, int32_t groundZ);

// Shadow casters of one view: at most 32 slots, nearest cars first; a car may take a slot for its sun
// shadow and one for the shadow of its own lights.
constexpr int kMaxShadowSlots = 32;
struct ShadowCandidate {
  Car* car = nullptr;
  float distanceSquared = 0.0f;  // m^2 to the camera
  int kinds = 0;                 // bit 0 sun shadow wanted, bit 1 own-light shadow wanted
};
struct ShadowPick {
  Car* car = nullptr;
  bool sun = false, ownLight = false, highQuality = false;
};
struct ShadowChoice {
  int count = 0;
  int sunSlots = 0, lightSlots = 0;
  ShadowPick picks[kMaxShadowSlots];
};
// The list in slot order; high quality for the first four when the shadow mode is 2 outside the mirror.
// Returns the number of sun-shadow slots.
int SelectShadowCars(const ShadowCandidate* candidates, int count, int highQualityMode, int mirror,
                     ShadowChoice* out);
extern ShadowChoice g_shadowChoice;  // of the last view drawn
// Below 1 while a narrow render draws: the cars' levels of detail are chosen as from nearer.
extern float g_lodScale;
// Time spent drawing the cars (with the shadow choice) and the world, summed over views until cleared.
struct ViewDrawTimes {
  double carMs = 0.0, worldMs = 0.0;
};
extern ViewDrawTimes g_viewDrawTimes;
// Flips the remembered triangle cull direction (mirrored parts).
void FlipCullMode();

// No vote outcome pending, or one still at least 200 steps away.
bool IsVoteIdle();

// Frame-time history (ms, newest last) and the frames per second drawn from it.
constexpr int kFrameHistory = 16;
extern int32_t g_frameTimes[kFrameHistory];
extern float g_framesPerSecond;
// Advances the history by one frame; returns the frames per second.
float RecordFrameTime(int32_t frameMs);

// Race steps of the last telemetry packets sent.
extern int32_t g_vorUziSentStep;
extern int32_t g_zazEdivaSentStep;

// The four cars nearest the viewed car (or the camera while editing), nearest first.
struct NearCar {
  Car* car = nullptr;
  float distanceSquared = 0.0f;  // m^2
};
extern NearCar g_nearCars[4];
extern int g_nearCarCount;
// Files a car in the list when it is among the four nearest; a car at an equal distance goes first.
void InsertNearCar(Car* car, float distanceSquared);

// Steering force sent to the wheel: smoothed value, last step sent and the change counter.
struct SteerForceState {
  float smoothed = 0.0f;
  int32_t lastSent = 0;
  int32_t changeCount = 0;
};
extern SteerForceState g_steerForce;
// Frames a change of the given size (in steps) waits before it reaches the wheel.
int ForceChangeFramesNeeded(int change);

// Called once after the 3D views are drawn, then cleared.
extern void (*g_pendingFrameCallback)();
extern float g_sceneDetail;

// 1 for an external view or when the dynamic detail is off, else falls with the cars drawn (0.1..1).
float SceneDetailFactor(int drawnCars, bool externalView, float dynamicLod);

// What the sound hears, written each frame.
struct SessionListener {
  Car* car = nullptr;
  FixedVec3 position;
  int32_t orientation[9] = {};
  float velocity[3] = {};
  int32_t cabinMode = 1;  // 0 inside a closed car, 1 open car or default, 2 outside
  int32_t inCar = 0;
  int32_t valid = 0;
};
extern SessionListener g_sessionListener;

// Actions 1..6 through the network layer's requests; at most one per second when rate limited.
void RequestRaceAction(int action, int rateLimited);
// "practice session", "qualifying" or "race" for the session messages.
const char* GetSessionKindText();
void StopSprRecording();
void ReturnToSinglePlayer();
// The keys that keep working while a menu is open over the race.
void ForwardSessionKey(int key);

// Accessors: each answers zero, null or nothing without a session.
Car* GetViewedCar();
bool IsEditingSession();
int EditingValue();
bool IsExternalView();
bool IsOwnCar(const Car* car);
int IsReplaySession();
bool CanStartReplayHere();
void SetTextEntryOpened();
void SetAskLapDataName();
void FinishRecordingIfAny();
void EndLessonIfAny();
void PollControllersWhenIdle();

// 1 when the own car exists, the keyboard may be used and no child screen is open.
bool SessionKeyboardAllowed();

}  // namespace kvz

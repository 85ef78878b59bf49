// The game session's record and lifecycle: creation and the start of its cars, the reset for a new
// race, placing a car on the grid or in the pits, the ending paths and the exit, and the accessors.
#include "race/session.h"

#include <algorithm>
#include <cmath>
#include <cstdio>
#include <cstring>

#include "core/config.h"
#include "core/dmath.h"
#include "core/fileutil.h"
#include "core/frame.h"
#include "core/input.h"
#include "core/log.h"
#include "core/pending.h"
#include "core/program.h"
#include "core/services.h"
#include "core/uitext.h"
#include "devices/car_sound.h"
#include "devices/controls.h"
#include "devices/force_feedback.h"
#include "devices/music.h"
#include "devices/sound.h"
#include "platform/clock.h"
#include "platform/window.h"
#include "race/car_rules.h"
#include "race/custom_view.h"
#include "race/entrants.h"
#include "race/grid_file.h"
#include "race/lap_data.h"
#include "race/race_control.h"
#include "race/race_progress.h"
#include "race/grid_order.h"
#include "race/race_services.h"
#include "race/race_state.h"
#include "race/replay_services.h"
#include "render/display_mode.h"
#include "render/shared_textures.h"
#include "render/skid_marks.h"
#include "ui/message.h"
#include "vehicle/apply_setup.h"
#include "vehicle/car.h"
#include "vehicle/car_draw_lists.h"
#include "vehicle/car_step.h"
#include "vehicle/control.h"
#include "vehicle/driveline.h"
#include "vehicle/race_timing.h"
#include "vehicle/sync_checks.h"
#include "vehicle/track_progress.h"
#include "vehicle/vehdef.h"
#include "world/ai_driver.h"
#include "world/layout.h"
#include "world/crowd.h"
#include "world/path_follower.h"
#include "world/world.h"

namespace kvz {

// Creates, runs through its races and takes down the one game session. Create installs the physics
// list and the step hooks, publishes the session here and calls StartCars, which makes the cars
// and hands over to NewRace; NewRace resets the shared state and places every entrant through
// PlaceCar. Exit ends recordings and playback, gives back what Create borrowed and clears this
// pointer, while Destroy frees the object itself. The race data lives apart in g_raceState and can
// outlast a session. The functions at the end let other code query the session without testing the
// pointer first.
GameSession* g_gameSession = nullptr;
int g_gameMode = kModeStartUp;
int g_racePhase = kPhaseNone;
int g_paused = 0;
int g_viewMode = 0;
int g_lessonState = 0;
int g_interfaceLevel = 1;
// In seconds: EndLesson counts 100 steps for each.
int g_startCountdown = 0;
// The last action asked for while a guest was still connecting, parked here by RequestRaceAction.
int g_pendingRaceAction = 0;
// Used up by NewRace, which clears it at the first local human it places.
int g_testDriveRequest = 0;
int g_latePlacing = 0;
// Moved into the next session by Create, then cleared, so it affects one session only.
int g_endAtReplayEndRequest = 0;
int g_autoKickActive = 0;
int g_cursorHidden = 0;
int g_noViewedCar = 0;
int g_mouseClickRequest = 0;
int g_carsLoading = 0;

namespace {

// Set while a session holds the name logo freed: its exit loads it again, nobody else meanwhile.
int g_sessionHoldsLogo = 0;
// Milliseconds of the last accepted action; it counts only while g_raceActionTaken is set.
uint32_t g_lastRaceAction = 0;
bool g_raceActionTaken = false;

// The car step's duties that the world step leaves to the session.
int EntrantCount() { return g_raceState ? g_raceState->entrantCount : 0; }
// The index is not checked, so callers must stay below EntrantCount.
PhysicsObject* EntrantCar(int i) { return g_raceState ? g_raceState->entrants[i].car : nullptr; }
int32_t RaceStepNumber() { return g_raceState ? g_raceState->raceClock : 0; }

// The cast holds for cars only, so this hook must be given no other physics object.
bool CarStaysParked(PhysicsObject* object) {
  Car& car = static_cast<Car&>(*object);
  // The same sum that the car recorded as it stopped: any other word would differ from it for good.
  return StaysParked((car.controls[kCtlRequests] & 1) != 0, car.speed, car.engine.speed, GetInputActivity(car),
                     car.drive.activityAtMove);
}

void CarWoken(PhysicsObject* object) {
  Car& car = static_cast<Car&>(*object);
  // Both rest counters restart, so the car has to come to rest anew before it can sleep again.
  car.drive.sleepCount = 0;
  car.restCount = 0;
}

void AfterCarStep(PhysicsObject* object) {
  Car& car = static_cast<Car&>(*object);
  if (!car.isRemote) UpdateCarEvents(car);
  StepCarRules(car);
  // Raised last, so the events and rules above still see the number of the step just made.
  ++car.raceClock;
  // An autocross run starts on the car's own clock: one that joined late counts down after the green.
  if (LayoutRouteSet() && car.raceClock == car.timing.raceStart) {
    car.timing.lapStart = car.raceClock;
    car.timing.nextCheckpoint = 2;
  }
}

// The lights went green: a false start is no longer pending, and in a race every car's timing starts.
void StartLightsGreen(bool race) {
  g_netSession.falseStart = 0;
  RaceState* rs = g_raceState;
  if (!race || !rs) return;
  for (int i = 0; i < rs->entrantCount; ++i)
    if (rs->entrants[i].car) ResetRaceTiming(*rs->entrants[i].car);
}

bool AllAtStart() { return g_latePlacing != 0; }

void ResetSessionDrivers() {
  if (g_gameSession) g_gameSession->ResetDrivers();
}

// Without a world the answer is the "no limit" value, not 0.
int LowestSpeedLimit() { return g_trackWorld ? g_trackWorld->GetLowestSpeedLimit() : kNoSpeedLimit; }

void ParkedCarStep(PhysicsObject* object) {
  Car& car = static_cast<Car&>(*object);
  AdvanceBlinkTimer(car);
  if (!car.isRemote) {
    HandleControlRequests(car);
    UpdateSleepingCar(car);
  }
  // The clock runs on while the car sleeps, so it does not fall behind a car that is stepped
  // normally.
  ++car.raceClock;
}

bool Multiplayer() { return g_netSession.multiplayer != 0; }
bool HotLapRunning() { return g_raceState && g_raceState->hotLapActive; }
void HotLapHit(int reason) {
  if (g_raceState) InvalidateHotLap(*g_raceState, reason);
}
// Alone a reset is always allowed; online the host's option bit decides.
bool ResetAllowed() { return !g_netSession.multiplayer || (g_netSession.hostOptions & 0x80); }
// A car that belongs to no entrant counts as not stopping in the pits.
bool PitStopRunning(const Car& car) {
  const RaceEntry* e = g_raceState ? g_raceState->FindByCar(&car) : nullptr;
  return e && e->rules.pitPhase != 0;
}

// A movable layout object started to move: the car that knocked it pays.
void ObjectHit(PhysicsObject* object) {
  if (g_gameSession && object) g_gameSession->ReportNearestCar(object->position, object->radius);
}

// The session's entries of the world step and car step hooks; off leaves them all empty.
void SetStepHooks(bool on) {
  // Create switches the hooks on before any car exists, and Destroy empties them so that the steps
  // cannot call into a session that is gone.
  WorldStepHooks& h = g_worldStepHooks;
  h.entrantCount = on ? EntrantCount : nullptr;
  h.entrantCar = on ? EntrantCar : nullptr;
  h.raceStepNumber = on ? RaceStepNumber : nullptr;
  h.carStaysParked = on ? CarStaysParked : nullptr;
  h.carWoken = on ? CarWoken : nullptr;
  h.afterCarStep = on ? AfterCarStep : nullptr;
  h.parkedCarStep = on ? ParkedCarStep : nullptr;
  h.hotLapRunning = on ? HotLapRunning : nullptr;
  h.invalidateHotLap = on ? HotLapHit : nullptr;
  h.layoutRouteSet = on ? LayoutRouteSet : nullptr;
  h.objectHit = on ? ObjectHit : nullptr;
  g_carStepHooks.multiplayer = on ? Multiplayer : nullptr;
  g_carStepHooks.distanceCounted = on ? SendDistanceCounts : nullptr;
  g_worldHooks.startLightsGreen = on ? StartLightsGreen : nullptr;
  g_worldHooks.allAtStart = on ? AllAtStart : nullptr;
  g_worldHooks.resetDrivers = on ? ResetSessionDrivers : nullptr;
  // Message handlers are registered when the hooks go on; switching off does not touch them.
  if (on) {
    RegisterProgressMessages();
    RegisterRuleMessages();
    RegisterEntrantMessages();
    RegisterRaceControlMessages();
    RegisterGridMessages();
    RegisterLayoutMessages();
  }
  g_carStepHooks.resetAllowed = on ? ResetAllowed : nullptr;
  g_carStepHooks.lowestSpeedLimit = on ? LowestSpeedLimit : nullptr;
  g_carStepHooks.pitStopRunning = on ? PitStopRunning : nullptr;
}

int TopClearMode() { return GetClearMode(GetClearModeDepth()); }

// The world's figures and crowds, chosen again for the race from its seed (only where they are drawn).
void RebuildObjectMeshes() {
  World* w = g_trackWorld;
  if (!w || w->IsLoading() || w->failed) return;
  // The old figures go first, even when none are built afterwards because nothing is drawn.
  FreeWorldFigures(*w);
  if (g_bodyCatalogue && g_displayFlag) BuildWorldFigures(*w, *g_bodyCatalogue, w->shapeParameter);
}

// In single player the local driver's control settings (gearbox, aids, seat, mouse or keyboard, view)
// may have changed since the entrant was made: they count from the next race on.
void ApplyLocalDriverSettings(RaceEntry& e) {
  DriverInfo now;
  FillLocalDriverInfo(now, e.car);
  // The settings are read afresh, but the no-car flag is the entrant's own state and is carried
  // over.
  e.driver.playerFlags = uint16_t(now.playerFlags | (e.driver.playerFlags & kPlayerNoCar));
}

// The session messages "The %s is starting" and "The %s has ended".
void SessionMessage(const char* format) {
  char line[128];
  std::snprintf(line, sizeof line, TranslateMessageText(format), GetSessionKindText());
  AddInfoMessage(line);
}

}  // namespace

void SettleOnGround(Car& car, int32_t groundZ) {
  // Positions are fixed point with 65536 to the unit. The car is lifted until its lowest wheel
  // bottom is 0.01 above the ground: with that bottom at -0.30 the sum is 0.31, which adds 20316.
  car.position.z = groundZ + RoundEven((0.01f - LowestWheelBottom(car)) * 65536.0f);
  car.predictedPosition = car.position;
}

// Builds the session in a fixed order: physics list and hooks first, then the shared pointer, then
// the cars. The caller gets the finished session and must later pass it to Exit and Destroy.
GameSession* GameSession::Create(Screen* owner, int kind, int joining) {
  // Every field starts at its default value; the physics list then becomes the world's list.
  GameSession* s = new GameSession();
  SetActiveObjectList(&s->physicsObjects);
  SetStepHooks(true);
  // The cars stand on the loaded world's ground: its gravity, wind and collision grid.
  if (g_trackWorld && !g_trackWorld->IsLoading() && !g_trackWorld->failed) g_world = g_trackWorld;
  s->owner = owner;
  s->stepCount = 0;
  if (owner) {
    s->savedScreenName = owner->name;
    // The owner screen goes by another name while the session runs; Exit puts the saved one back.
    owner->name = "garage";
  }
  {
    const int mode = g_gameMode;
    // The mode is switched only for the SetBackgroundPicture call and restored straight after it.
    g_gameMode = kModeNoSession;
    SetBackgroundPicture(kind == kSessionRace ? "garage" : nullptr);
    g_gameMode = mode;
  }
  if (g_shared.nameLogo) {
    // Freed once and remembered in the session, so that Exit loads the logo again only if it was
    // taken here.
    DeleteMaterial(&g_shared.nameLogo);
    s->logoFreed = 1;
    g_sessionHoldsLogo = 1;
  }
  s->cursorX = g_mousePixelX;
  s->cursorY = g_mousePixelY;
  s->running = 1;
  // Set before StartCars, because the hooks and accessors reach the session through this pointer.
  g_gameSession = s;
  // The menus' track ends; in the session the player follows the game's channel.
  SetMusicContext(1);
  StopMusic(true);
  for (int32_t& t : g_frameTimes) t = 0;
  g_framesPerSecond = 0.0f;
  if (!g_netSession.multiplayer) {
    // Alone, the session clock and the message loop start with the session.
    ResetSessionMessages();
    g_sessionStartTime = g_totalTime;
  }

  FreeEnvironmentTexture();
  g_viewMode = 2;
  if (g_dedicatedMode) g_showNames = 1;
  InsertClearMode(2);
  if (kind == kSessionBackground) {
    s->background = 1;
  } else if (kind == kSessionEntryScreen) {
    s->entryScreenSession = 1;
  }
  s->endAtReplayEnd = g_endAtReplayEndRequest;
  g_endAtReplayEndRequest = 0;

  // This runs NewRace, which sets the replay flag that the request handling further down tests.
  s->StartCars(joining);

  g_interfaceLevel = 1;
  g_cursorHidden = 0;
  CreateDashDials();
  StartHeadTrackerData();
  if (g_interfaceUp) g_alt = 0;
  if (s->background) {
    g_interfaceLevel = 0;
  } else {
    OpenTelemetryLinks(g_vorUziMode != 0 && !g_netSession.mprPlayback, g_zazEdivaMode != 0);
  }
  // 1 is a one-time setting, also made above in dedicated mode, and becomes 2 once the cars exist.
  if (g_showNames == 1) g_showNames = 2;

  int startStep = 0, pause = 0, startAsked = 0;
  // A waiting request is answered in one of three ways: 9 when this session plays no replay, a
  // pause toggle answered with 0 when no start was asked for, or a seek to the given step.
  if (TakeZiZuvReplayRequest(&startStep, &pause, &startAsked)) {
    if (!s->replay) {
      SendZiZuvReplayInfo(9);
    } else if (!startAsked) {
      if (pause) g_paused = !g_paused;
      SendZiZuvReplayInfo(0);
    } else {
      kvz::SeekReplay(startStep, pause);
    }
  }
  WriteLog("GameSession : created");
  return s;
}

// Exit has already freed the racing line and cleared its pointer, so it is not freed twice; the
// test covers a session destroyed without that.
void GameSession::Destroy(GameSession* s) {
  if (s->racingLine) FreeAiPathInfo(s->racingLine);
  // The active list is a member of the session, so it must be let go before the delete.
  ClearActiveObjectList();
  SetStepHooks(false);
  if (g_world == g_trackWorld) g_world = nullptr;
  if (g_gameSession == s) g_gameSession = nullptr;
  delete s;
}

// Creates a car for each entrant allowed one, moves the session's start time past the loading, and
// starts the first race. joining means the race is already under way, so its first step is worked
// out instead of being 0.
void GameSession::StartCars(int joining) {
  RaceState* rs = g_raceState;
  if (!rs) return;
  rs->carsCreated = 1;
  g_netSession.qualifyingStarted = 0;
  g_carsLoading = 1;
  const uint32_t loadStart = platform::TimeMs();
  int handled = 0;
  for (int i = 0; i < rs->entrantCount; ++i) {
    RaceEntry& e = rs->entrants[i];
    if (e.driver.playerFlags & kPlayerNoCar) continue;
    ++handled;
    CreateEntrantCar(i);
  }
  for (int i = 0; i < rs->entrantCount; ++i)
    if (rs->entrants[i].driver.playerType == kLocalHuman && g_gameMode != kModeSprPlayback && g_controlType == 0)
      CentreCursor();
  g_carsLoading = 0;
  int firstStep = 0;
  if (!joining) {
    // Online the shift is a fixed 250 ms per car, which depends on the number of cars and not on
    // how fast this computer loads: 12 cars give 3000 ms. Alone, or in a replay, the measured
    // loading time is used, so loading costs no session time.
    if (g_netSession.multiplayer && !g_netSession.mprPlayback)
      g_sessionStartTime += uint32_t(250 * handled);
    else
      g_sessionStartTime += platform::TimeMs() - loadStart;
  } else if (!g_netSession.mprPlayback) {
    // The steps that have passed since the race's starting step; a step still ahead of the clock
    // counts as 0.
    firstStep = g_processedStep - g_joinEffectiveStep;
    if (firstStep < 0) firstStep = 0;
  } else {
    firstStep = rs->raceClock;
    // A step lasts 10 ms, so a replay joined at race clock 4500 puts the session's start 45000 ms
    // back, corrected by the time loading took.
    g_sessionStartTime = g_totalTime - uint32_t(10 * firstStep) + (platform::TimeMs() - loadStart);
  }

  NewRace(g_gameMode == kModeSprPlayback, joining, firstStep);

  if (!joining) return;
  // A joiner enters a running race: no start lights and no grid order, and then the report that
  // joining is done.
  if (g_trackWorld) g_trackWorld->StopStartLights();
  rs->orderLength = 0;
  if (g_netSession.multiplayer && !g_netSession.mprPlayback) SendJoinDone();
}

// Starts a race in the existing session, and is used again for each following one. The order
// counts: race state and clock are set first, then the world's clock, then the cars, which copy
// the race clock in PlaceCar, and recording starts only once all cars stand in place.
void GameSession::NewRace(int isReplay, int joining, int firstStep) {
  RaceState* rs = g_raceState;
  ResetHud();
  // The rate limit of race actions starts again with the race: a request made in the last race or
  // session must not swallow the first one of this.
  g_raceActionTaken = false;

  g_autoKickActive = IsOnlineHosting() && g_autoKick != 0 && g_trackWorld && g_trackWorld->timingPath && rs &&
                     rs->raceLengthCode != 0;
  g_netSession.falseStart = 0;
  g_netSession.autoJoinRequest = 0;
  g_netSession.stepMarker = 0;
  ClearParticles();
  ClearSkidMarks();
  InitEngineSoundVoices();
  StopSoundMix();

  if (TopClearMode() == 1) SessionMessage("The %s is starting");

  lastHornSent = hornSent = lastFlashSent = flashSent = 0;
  g_vorUziSentStep = g_zazEdivaSentStep = 0;
  forceFadeIn = 0;
  BuildSpherePointTable();
  if (rs) rs->ResetForRace(joining);
  CancelAllVotes();
  if (g_netSession.multiplayer && !joining) {
    g_joinEffectiveStep = g_processedStep;
    // The session's step the race starts at: the same on every computer of the session.
    WriteLogFormat("Race start @ %d", int(g_processedStep));
  }
  headlightRequest = indicatorRequest = 0;
  // Set after ResetForRace so that a joiner's step stands, and before PlaceCar copies it to the
  // cars.
  if (rs) rs->raceClock = firstStep;
  BuildLayoutRoute(true);

  const int entrants = rs ? rs->entrantCount : 0;
  if (!isReplay) {
    if (rs) {
      // Normal play stores the random state in the race data and a replay takes it back from
      // there, so both start from the same random numbers.
      rs->worldRandom = g_worldRandomState;
      if (g_trackWorld) {
        rs->configuration = g_trackWorld->configuration;
        rs->reversed = g_trackWorld->reversed;
        rs->weather = g_trackWorld->lightScheme;
      }
    }
    g_gameMode = kModeRunning;
    // Ten entrants racing alone get 10 / 2 + 8 = 13 seconds, online 17. For a joiner, or a lesson
    // with a single entrant, the countdown keeps its earlier value.
    if (!joining && (g_lessonState == 0 || entrants >= 2)) {
      if (LayoutRouteSet())
        g_startCountdown = 6;
      else if (g_racePhase == kPhaseQualifying || !rs || rs->raceLengthCode == 0)
        g_startCountdown = 3;
      else
        g_startCountdown = entrants / 2 + (g_netSession.multiplayer ? 12 : 8);
    }
  } else {
    if (rs) g_worldRandomState = rs->worldRandom;
    g_gameMode = kModeSprPlayback;
  }

  if (rs) rs->startDelay = static_cast<uint8_t>(g_startCountdown);
  if (g_trackWorld) {
    RaceClockStart start;
    if (rs) {
      start.startDelay = g_startCountdown;
      start.wind = rs->wind;
      start.raceLengthCode = rs->raceLengthCode;
      start.setupPhase = g_racePhase;
      start.multiplayer = g_netSession.multiplayer;
      start.routeStart = LayoutRouteSet();
    }
    g_trackWorld->ResetClock(rs ? &start : nullptr);
  }

  if (IsOnlineHosting()) SendRaceStartValues(NextWorldRandom(), 0.0f, 0.0f);

  // Playback of either kind counts as a replay here, although isReplay itself means the
  // single-player one.
  replay = static_cast<uint8_t>(isReplay || g_netSession.mprPlayback);
  if (!isReplay) {
    g_timeFactor = 1.0f;
    if (rs && !g_netSession.multiplayer)
      for (int i = 0; i < rs->entrantCount; ++i)
        if (rs->entrants[i].driver.playerType == kLocalHuman) ApplyLocalDriverSettings(rs->entrants[i]);
  } else {
    g_customPanelMode = 0;
  }

  // Cleared before the new choice below, so neither pointer can keep a car from the last race.
  ownCar = viewedCar = nullptr;
  ReleaseEditorCamera();
  RebuildObjectMeshes();

  if (rs) {
    // Anything that is not a race starts from the pits.
    const int inPits = !IsRaceSession();
    for (int i = 0; i < rs->entrantCount; ++i) {
      RaceEntry& e = rs->entrants[i];
      if (!joining) {
        // Slots follow the entrant order at a fresh start; a joiner keeps the slots he was sent.
        e.driver.startSlot = static_cast<uint8_t>(i);
        if (e.car) e.car->finished = 0;
      }
      // The driver is reset before his car is placed.
      if (e.aiDriver && e.driver.playerType == kLocalAi) ResetAiDriver(e.aiDriver, isReplay, inPits);
      PlaceCar(i, inPits, 0);
      if (g_testDriveRequest && e.driver.playerType == kLocalHuman) {
        g_testDriveRequest = 0;
        char name[32] = {};
        std::snprintf(name, 24, "%s", "Test Drive");
        // The 32-byte name is used in two parts: 24 bytes of text, then 8 plate characters that
        // fill their field without a terminator.
        std::memcpy(name + 24, "TEST DRV", 8);
        std::memcpy(e.driver.name, name, 32);
        if (e.car) {
          std::memcpy(e.car->plateText, "TEST DRV", 8);
          RebuildCarModel(*e.car);
        }
      }
    }

    if (g_trackWorld && rs->entrantCount > 0)
      if (const char* missing = g_trackWorld->MissingStartPlaces(inPits)) AddErrorMessage(TranslateMessageText(missing));

    // The viewed car, by priority: the entrant a seek follows, a local human (also the own car), a
    // remote human, a local AI, a remote AI; the first of equal priority wins.
    int best = 0;
    bool localHuman = false;
    for (int i = 0; i < rs->entrantCount; ++i) {
      RaceEntry& e = rs->entrants[i];
      SetControlLabel(e);
      if (!e.car) continue;
      int priority = 0;
      if (SeekRunning() && e.driver.entrantId == seekViewedEntrant) {
        priority = 5;
      } else {
        switch (e.driver.playerType) {
          case kLocalHuman: priority = 4; break;
          case kRemoteHuman: priority = 3; break;
          case kLocalAi: priority = 2; break;
          default: priority = 1; break;
        }
      }
      if (e.driver.playerType == kLocalHuman) {
        localHuman = true;
        // A single-player replay leaves ownCar empty even for a local human, so that car is
        // watched and not driven.
        if (!isReplay && !ownCar) ownCar = e.car;
      }
      if (priority > best) {
        best = priority;
        viewedCar = e.car;
      }
    }

    if (g_netSession.multiplayer) {
      if (!g_netSession.mprPlayback && g_mprAutoSave) MprStartRecording(joining);
    } else if (g_gameMode != kModeSprPlayback && g_sprAutoSave) {
      StartSprRecording();
    }
    // A replay restarted for a seek keeps the view the user had.
    if (!replayRestarting) {
      g_viewMode = localHuman ? DefaultInCarView() : 2;
      if (ownCar) ownCar->drawByte = 1;
    }
  }

  // The movable objects get their bodies at rest again; the physics list holds the race cars.
  if (g_trackWorld && !g_trackWorld->IsLoading() && !g_trackWorld->failed) {
    // With a usable world the grid is rebuilt; without one the list is emptied and refilled with
    // the race cars alone.
    g_trackWorld->RebuildObjectGrid();
  } else {
    ClearObjectList(&physicsObjects);
    CollectRaceCars(&physicsObjects);
  }
  shiftUpTimer = shiftDownTimer = 0;
  for (uint8_t& latch : pressLatches) latch = 1;

  // Stays set into a race that follows in the same session, where it helps decide the argument of
  // SendGridOrder below; StartCars clears it.
  if (g_racePhase == kPhaseQualifying) g_netSession.qualifyingStarted = 1;
  if (g_racePhase == kPhaseQualifying)
    SendRaceSettingsToMaster(0, rs ? rs->qualifyingMinutes : 0);
  else
    SendRaceSettingsToMaster(rs ? rs->raceLengthCode : 0, 0);

  if (!isReplay && !joining && IsOnlineHosting())
    SendGridOrder(g_racePhase == kPhaseRace && g_netSession.qualifyingStarted && rs && rs->qualifyingMinutes);
  SendZiZuvGridOrder();
  SendZiZuvRaceStart();
  if (!isReplay && rs) rs->ResetLapRecords();

  // Pushed once per session, however many races it holds; clearModePushed tells Exit to pop it.
  if (TopClearMode() != 1 && !clearModePushed) {
    PushClearMode(1);
    clearModePushed = 1;
  }
  stepCount = 0;
  const uint32_t now = platform::TimeMs();
  // The first skin check comes 4 seconds after joining, or 4 seconds after the countdown ends:
  // with 8 seconds, (8 * 5 + 20) * 200 gives 12000 ms.
  nextSkinCheck = joining ? now + 4000 : now + uint32_t((g_startCountdown * 5 + 20) * 200);
  g_sessionListener.valid = 0;
  g_showMessageHistory = false;
}

// Puts one car on its grid slot or in its pit box with everything reset: clock, motion, timing,
// fuel and status texts. keep is passed on to the pit box search and, when set, leaves out
// locating the car on the path.
void GameSession::PlaceCar(int i, int inPits, int keep) {
  RaceState* rs = g_raceState;
  if (!rs || i < 0 || i >= rs->entrantCount) return;
  RaceEntry& e = rs->entrants[i];
  Car* car = e.car;
  if (!car) return;
  CloseLapDataFile(*car);
  // The car's own clock restarts with the race's.
  car->raceClock = rs->raceClock;
  car->remote.lastRecordStep = rs->raceClock;
  PathFollower* follower = car->pathFollower;
  if (follower) follower->Reset();

  FixedVec3 position, worldPosition;
  float heading = 0.0f;
  const int slot = e.driver.startSlot;
  World* w = g_trackWorld;
  if (w) {
    if (inPits) {
      w->GetPitBoxPose(&position, &heading, slot, car, keep);
      worldPosition = position;
    } else {
      w->GetStartPosition(&position, &heading, slot, 0, &worldPosition);
    }
    // Keeps the place the world gave, even when hot lapping moves the car to the finish line
    // below.
    if (slot < kMaxEntrants) rs->startPositions[slot] = worldPosition;
    if (rs->hotLapping && w->timingPath && w->timingPath->nodeCount > 0 && w->GetCheckpointCount() > 0) {
      // The middle of the road at the finish line, facing along the path.
      const TrackPath& p = *w->timingPath;
      // A first checkpoint without a valid node falls back to node 0, which the nodeCount test
      // above guarantees to exist.
      const int n = p.checkpointNode[0] >= 0 && p.checkpointNode[0] < p.nodeCount ? p.checkpointNode[0] : 0;
      const PathNode& node = p.nodes[n];
      position = node.position;
      heading = DAtan2(-node.dir[0], node.dir[1]);
    }
  }

  SetDriveAids(*car, e.driver.playerFlags);
  ResetRaceState(*car);
  car->position = position;
  car->predictedPosition = position;
  ResetCarState(*car, heading, 0, 0);
  // Comes after the reset, since the height is taken from the car's wheels in their new state; the
  // grid place stored next is then the settled one.
  SettleOnGround(*car, position.z);
  car->timing.gridPlace[0] = car->position.x;
  car->timing.gridPlace[1] = car->position.y;
  if (!inPits) ResetRaceTiming(*car);
  StartEngine(car->engine);

  // In the pits the limiter holds the track's lowest speed limit from the start.
  if (inPits && w && !car->isRemote && w->speedZoneCount > 0 && (car->vehicleFlags & kVehPitLimiter))
    car->drive.pitLimiter = uint8_t(w->GetLowestSpeedLimit());
  // Located where it stands (the motion reset forgot the node), with its lane across the road there.
  if (!keep && follower && w && w->timingPath) follower->FindPosition(car->position, false);
  const TrackPath* path = follower ? follower->path : nullptr;
  if (!keep && path && follower->currentNode >= 0 && follower->currentNode < path->nodeCount) {
    const PathNode& node = path->nodes[follower->currentNode];
    // The road is split into eight lanes, 0 to 7. From -6 to 6 with the car at 1.5, the sum is 7.5
    // * 8 / 12 = 5, so lane 5; a car beyond either edge gets the nearest lane.
    const float width = node.outerRight - node.outerLeft;
    const float across = node.Across(car->position.x, car->position.y);
    // Keeps a zero width out of the division and a non-finite value out of the integer conversion.
    if (width > 0.0f && std::isfinite(across))
      car->progress.lane = int32_t(std::clamp((across - node.outerLeft) * 8.0f / width, 0.0f, 7.0f));
  }

  if (car->activeSetup) car->pendingSetup = *car->activeSetup;
  // A car placed after the first result is in counts as finished, so it is not awaited as a
  // runner.
  if (IsRaceSession() && !LayoutRouteSet() && rs->resultCount > 0) car->finished = 1;
  SetFuelPercent(*car, float(e.driver.fuelStart));
  // Follows the fuel call because the mass depends on the fuel just set.
  UpdateMassWithFuel(*car);
  car->drive.tcFactor = 1.0f;
  ClearStatusTexts(*car);
  car->raceBytes[kCarViewFlagByte] = (e.driver.playerFlags & kPlayerCustomView) ? 4 : 3;
}

// Lets go of the car everywhere before freeing it: the own and viewed pointers first, then the
// physics list. The entrant itself remains in the race data.
void GameSession::RemoveCar(int i) {
  RaceState* rs = g_raceState;
  if (!rs || i < 0 || i >= rs->entrantCount || !rs->entrants[i].car) return;
  RaceEntry& e = rs->entrants[i];
  Car* car = e.car;
  if (g_netSession.multiplayer) ClearPlayerRaceBytes(e.driver.connection);
  if (ownCar == car) ownCar = nullptr;
  // The view falls back to the player's own car; if that is gone too, the next car is looked for
  // after the removal.
  if (viewedCar == car) viewedCar = ownCar;
  physicsObjects.Remove(car);
  e.FreeCar();
  if (!viewedCar) {
    g_viewMode = 2;
    CycleViewedCar();
  }
  // A finisher's row may wait for this car: the others get time to see it go.
  if (g_racePhase == kPhaseRace && !LayoutRouteSet()) rs->PostponeResults();
}

void GameSession::ReturnToPits(int i) {
  RaceState* rs = g_raceState;
  if (!rs || i < 0 || i >= rs->entrantCount) return;
  RaceEntry& e = rs->entrants[i];
  if (!e.car) return;
  // Sent before the move, while the car still has the values of its run.
  SendDistanceReport(*e.car, &e);
  PlaceCar(i, 1, 0);
  e.car->awake = 1;
  // A car that was out of the physics list must be in it again to be stepped.
  AddPhysicsObject(&physicsObjects, e.car);
  // In a replay the driver is left alone.
  if (e.aiDriver && !replay) ResetAiDriver(e.aiDriver, 0, 1);
}

void GameSession::FinishRecording() {
  RaceState* rs = g_raceState;
  // Both clocks must reach 3000 steps, 30 seconds. For a late joiner the race clock may be far on
  // already, so stepCount, which NewRace sets to 0, shows how long this computer took part.
  const bool longEnough = rs && rs->raceClock >= 3000 && stepCount >= 3000;
  if (g_netSession.multiplayer) {
    // The stop call stands first in the condition, so the recording ends even when it is too short
    // to be saved. The single-player branch below relies on the same order.
    if (StopMprRecording() && longEnough && g_mprAutoSave == 2) SaveMprRecordingAutomatically();
    return;
  }
  const bool child = owner && owner->child;
  if (FinishSprRecording() && longEnough && g_sprAutoSave == 2 && !replay && !child) SaveSprRecordingAutomatically();
}

// Ends a lesson in one of three ways: a replay goes to its own ending, a run that barely started
// closes the session, and a longer one is saved and played back.
void GameSession::EndLesson() {
  g_paused = 0;
  UpdateEditorCamera();
  if (replay) {
    EndLessonReplay();
    return;
  }
  // Covers the countdown and two seconds more: with a countdown of 3 the limit is 500 steps.
  if (stepCount <= g_startCountdown * 100 + 200) {
    g_racePhase = kPhaseNone;
    g_gameMode = kModeNoSession;
    running = 0;
    g_lessonState = 2;
    return;
  }
  if (!IsSprRecording()) return;
  char name[64] = {};
  if (FinishSprRecording() && SaveSprRecordingAutomatically(name, sizeof name)) {
    // The recording serves only for this playback; Exit removes the file named here.
    std::memcpy(replayToDelete, name, sizeof replayToDelete);
    PlaySprReplay(name);
  }
  g_lessonState = 3;
}

// Takes the session down but does not free it; that is left to Destroy. Recordings are ended while
// the race data still exists, and the cars are released before the world's objects and the physics
// list.
void GameSession::Exit() {
  g_sessionListener = SessionListener{};
  ResetSoundListener();
  SetMusicContext(0);
  ClearSeekState();
  g_overlayFade = 1.0f;
  BuildSpherePointTable();
  g_netSession.falseStart = 0;
  g_noViewedCar = 0;
  g_sceneDetail = 1.0f;
  g_timeFactor = 1.0f;

  // Must come before the race data can be deleted, because it reads the race clock.
  FinishRecording();
  g_interfaceLevel = 1;
  g_mouseClickRequest = 0;
  g_testDriveRequest = 0;

  // Only a plain name inside the replay folder is removed.
  if (replayToDelete[0] && IsPlainFileName(std::string(replayToDelete, strnlen(replayToDelete, sizeof replayToDelete)))) {
    char path[96];
    std::snprintf(path, sizeof path, "data/spr/%s.spr", replayToDelete);
    std::remove(path);
  }

  // A replay that was played gives back its file, the settings it replaced and the replay version.
  if (SprPlaying()) CloseSprReplay();
  g_messageSuppression = 0;
  g_showAnimatedParts = 0;
  g_racingLineShown = 0;
  FreeEnvironmentTexture();
  MakeFlatEnvironmentTexture();
  g_paused = 0;
  UpdateEditorCamera();

  // These two kinds own their race, so it is deleted with them. After any other session
  // g_raceState stays, and further down only its cars are released.
  if (background || entryScreenSession) {
    delete g_raceState;
    g_raceState = nullptr;
    g_gameMode = kModeNoSession;
    if (g_trackWorld) g_trackWorld->ClearLayoutObjects();
  }

  ResetDrivers();
  if (!background && g_cursorHidden) {
    platform::ShowMouseCursor(true);
    g_cursorHidden = 0;
  }
  ReleaseSkinDownloads();

  // From here on the accessors report that no session exists, though this object is still being
  // used.
  g_gameSession = nullptr;
  if (RaceState* rs = g_raceState) {
    rs->SendDistanceReports();
    rs->ReleaseCars();
    // The host waits again for every guest's track before the next session.
    if (g_netSession.multiplayer) ClearTrackLoadedFlags();
  }

  if (IsZiZuvOpen()) SendZiZuvTiny(0, 11);
  RemoveClearMode();
  // Takes back the mode NewRace pushed, if it did.
  if (clearModePushed) {
    PopClearMode();
    clearModePushed = 0;
  }
  if (g_raceState && TopClearMode() == 1) SessionMessage("The %s has ended");

  if (World* w = g_trackWorld) {
    // Figures, movable bodies and the models' scene nodes are made again by the next race.
    FreeWorldFigures(*w);
    w->FreeObjectGrid();
    for (int m = 0; m < w->modelCount; ++m) w->models[m].FreeObject();
    w->startLightState = 4;
    w->worldClock = 0;
  }
  ClearObjectList(&physicsObjects);
  ClearLayoutRoute();

  CloseTelemetryLinks();
  if (g_controlType == 1) TickForceFeedback(0);
  if (g_interfaceUp && !g_display.frameBegun && !g_display.noDraw) {
    WriteLog("Exit : draw background");
    BeginFrameWithBackground();
  }
  StopHeadTrackerData();
  if (logoFreed) {
    WriteLog("Exit : set up logo");
    // Cleared before loading, so SecondLogoSlotInUse no longer reports the logo as held.
    g_sessionHoldsLogo = 0;
    LoadNameLogo();
  }

  if (owner) {
    owner->name = savedScreenName;
    // Goes up from the focused screen to the first one with a name and shows its picture; this
    // needs the owner's name back in place.
    for (Screen* screen = g_focusScreen; screen; screen = screen->parent) {
      if (!screen->name) continue;
      SetBackgroundPicture(screen->name);
      break;
    }
  }
  if (racingLine) FreeAiPathInfo(racingLine);
  racingLine = nullptr;
  racingLineCar[0] = 0;
  int startStep = 0, pause = 0, startAsked = 0;
  // With an end-at-replay-end request waiting, the replay request is not taken here but left for
  // the next session's Create.
  if (!g_endAtReplayEndRequest && TakeZiZuvReplayRequest(&startStep, &pause, &startAsked)) SendZiZuvReplayInfo(10);
}

bool GameSession::ClearModeOnTop() const { return TopClearMode() == 2; }

bool GameSession::IsDashInView() const {
  // In the custom view both the view's type and its own clocks setting count; the general setting
  // applies to view 3 alone.
  if (g_viewMode == 4) return g_customView.type == 2 && (g_customView.clocksMode & 1);
  return g_viewMode == 3 && (g_clocksInternal & 1);
}

void RequestRaceAction(int action, int rateLimited) {
  const uint32_t now = platform::TimeMs();
  // Counted from the last accepted action, so dropped ones do not lengthen the wait: after one at
  // 5000 ms, 5999 is dropped and 6000 passes. The unsigned difference also holds when the
  // millisecond counter wraps.
  if (rateLimited && g_raceActionTaken && now - g_lastRaceAction < 1000) return;
  if (g_netSession.guestConnecting) {
    // Only the latest request is kept, and it does not start the waiting time.
    g_pendingRaceAction = action;
    return;
  }
  g_raceActionTaken = true;
  g_lastRaceAction = now;
  switch (action) {
    case kActionJoin: RequestJoinRace(); break;
    case kActionPits: RequestEnterPits(); break;
    case kActionSpectate: RequestSpectate(); break;
    case kActionStartRace: RequestStartRace(); break;
    case kActionQualify: RequestQualify(); break;
    case kActionRestart: RequestRestart(); break;
    default: break;
  }
}

const char* GetSessionKindText() {
  if (!g_raceState || g_raceState->raceLengthCode == 0) return TranslateMessageText("practice session");
  if (g_racePhase == kPhaseQualifying) return Tx("3a_smlqulng");
  return Tx("3a_sml_race");
}

void StopSprRecording() {
  // Without a running recording the message is not shown either.
  if (!IsSprRecording()) return;
  FinishSprRecording();
  if (!g_netSession.multiplayer && g_sprAutoSave) ShowLargeHudMessage(TranslateMessageText("Not recording"), 8000);
}

bool SecondLogoSlotInUse() { return g_sessionHoldsLogo != 0; }

// A quit with a reason goes back to the entry screen, whose picture stays; a plain quit shows none.
bool SetupShowsEntryBackground() { return g_quitReason != 0; }

// Takes ownership of the new race. The old race's cars go with it, so the list, both car pointers
// and the near-car count are cleared before the delete.
void ReplaceSessionRace(RaceState* race) {
  if (GameSession* s = g_gameSession) {
    ClearObjectList(&s->physicsObjects);
    s->ownCar = s->viewedCar = nullptr;
    g_nearCarCount = 0;
  }
  delete g_raceState;
  g_raceState = race;
}

void ReturnToSinglePlayer() {
  if (!g_gameSession) return;
  g_racePhase = kPhaseNone;
  g_gameMode = kModeNoSession;
  // Only asks for the end: the session object is still there when this returns.
  g_gameSession->running = 0;
}

Car* GetViewedCar() { return g_gameSession ? g_gameSession->viewedCar : nullptr; }
bool IsEditingSession() { return g_gameSession && g_gameSession->editing; }
int EditingValue() { return g_gameSession ? g_gameSession->editing : 0; }
// The editor counts as an outside view whatever the view mode says.
bool IsExternalView() { return g_gameSession && (g_viewMode == 1 || g_viewMode == 2 || g_gameSession->editing); }
bool IsOwnCar(const Car* car) { return g_gameSession && car && g_gameSession->ownCar == car; }
int IsReplaySession() { return g_gameSession ? g_gameSession->replay : 0; }
// An open child screen over the owner blocks the start of a replay.
bool CanStartReplayHere() {
  return g_gameSession && g_gameSession->entryScreenSession && !(g_gameSession->owner && g_gameSession->owner->child);
}
void SetTextEntryOpened() {
  if (g_gameSession) g_gameSession->textEntryOpened = 1;
}
void SetAskLapDataName() {
  if (g_gameSession) g_gameSession->askLapDataName = 1;
}
void FinishRecordingIfAny() {
  if (g_gameSession) g_gameSession->FinishRecording();
}
void EndLessonIfAny() {
  if (g_gameSession) g_gameSession->EndLesson();
}
void PollControllersWhenIdle() {
  // Polls only without a session.
  if (!g_gameSession) PollControllers();
}

bool SessionKeyboardAllowed() {
  return g_gameSession && g_gameSession->ownCar && g_gameSession->keyboardUsable &&
         !(g_gameSession->owner && g_gameSession->owner->child);
}

// What the shell asks of the session.
int GameMode() { return g_gameMode; }
bool SessionExists() { return g_gameSession != nullptr; }
// The mouse belongs to the session only while its owner screen has the focus, so a menu opened
// above takes it away.
bool SessionTakesMouse() { return g_gameSession && g_focusScreen && g_focusScreen == g_gameSession->owner; }
bool SessionShowsNoCar() { return !g_gameSession || g_noViewedCar; }
void PollInputWhenIdle() { PollControllersWhenIdle(); }
void OnTimeFactorReset() {}
bool IsEditing() { return IsEditingSession(); }
bool SessionAllowsReplayStart() { return CanStartReplayHere(); }
bool ReplayPlaying() { return IsReplaySession() != 0; }
int SessionViewMode() { return g_viewMode; }
int RaceEntrantCount() { return g_raceState ? g_raceState->entrantCount : 0; }

}  // namespace kvz

// The per-frame session step: pending requests and the exit, the frame's game time turned into
// physics steps of 0.01 s with the race control and the car step of each, force feedback and the
// telemetry links. The drawing that follows is session_draw.cpp.
#include <algorithm>
#include <cstdio>
#include <cstdlib>
#include <cmath>

#include "core/config.h"
#include "core/frame.h"
#include "core/input.h"
#include "core/log.h"
#include "core/program.h"
#include "core/services.h"
#include "devices/controls.h"
#include "devices/force_feedback.h"
#include "devices/sound.h"
#include "platform/window.h"
#include "race/ai_entrants.h"
#include "race/race_services.h"
#include "vehicle/car_draw_lists.h"
#include "race/race_state.h"
#include "race/replay_services.h"
#include "race/session.h"
#include "render/camera.h"
#include "race/session_sound.h"
#include "render/display_mode.h"
#include "render/dust.h"
#include "vehicle/car.h"
#include "vehicle/remote_car.h"
#include "vehicle/track_progress.h"
#include "world/world.h"

namespace kvz {

// 0 while nothing is decided; 1 ends the session, 2 starts a race, 3 a qualifying. RaceStep sets
// it and, once g_outcomeDelay has run down, clears it and carries it out.
int g_pendingOutcome = 0;
// Counted down by one per RaceStep call while an outcome is pending; at one call per 0.01 s step,
// 300 makes three seconds.
int g_outcomeDelay = 0;
// Keeps RaceStep from sending the host's vote again on each step while nobody is entered.
int g_hostVoteReported = 0;
// Milliseconds per frame, oldest first; RecordFrameTime shifts the row and writes the newest into
// the last slot.
int32_t g_frameTimes[kFrameHistory] = {};
float g_framesPerSecond = 0.0f;
// Sorted nearest first, with only the first g_nearCarCount slots valid; Step collects them afresh
// before each car step of a multiplayer session.
NearCar g_nearCars[4];
int g_nearCarCount = 0;
SteerForceState g_steerForce;
void (*g_pendingFrameCallback)() = nullptr;
float g_sceneDetail = 1.0f;
SessionListener g_sessionListener;

// Race clock at the last packet, from which SendTelemetry measures the interval to the next one.
int32_t g_vorUziSentStep = 0;
int32_t g_zazEdivaSentStep = 0;

namespace {
// Worked out once a frame in Step before the physics steps and read after them, to decide whether
// UpdateForceFeedback runs.
bool g_forceMayAct = false;

bool ChildWindowOpen(const GameSession& s) { return s.owner && s.owner->child; }

float DistanceSquared(const FixedVec3& a, const FixedVec3& b) {
  // The subtraction is done in 64 bits because two 32-bit coordinates of opposite sign can differ
  // by more than 32 bits hold.
  const float dx = float(int64_t(a.x) - b.x) * kFixedToFloat;
  const float dy = float(int64_t(a.y) - b.y) * kFixedToFloat;
  const float dz = float(int64_t(a.z) - b.z) * kFixedToFloat;
  return dx * dx + dy * dy + dz * dz;
}

}  // namespace

// A quiet moment for installing skins: none of this computer's drivers is starting or pitting.
bool IsQuietMoment() {
  const GameSession* s = g_gameSession;
  const RaceState* rs = g_raceState;
  // Without a race, outside multiplayer, in a replay or with an outcome already pending there is
  // no driving to disturb, so the answer is yes.
  if (!s || !rs || !g_netSession.multiplayer || g_netSession.mprPlayback || g_pendingOutcome) return true;
  for (int i = 0; i < rs->entrantCount; ++i) {
    const RaceEntry& e = rs->entrants[i];
    if (e.driver.playerType != kLocalHuman || !e.car) continue;
    // The first 8 s after the start delay still count as the start: with a delay of 5 s, the
    // moment is quiet from race clock 1300 on.
    if (rs->raceClock < int32_t(rs->startDelay) * 100 + 800) return false;
    const CarRuleState& r = e.rules;
    // A car counts as pitting while its phase is not 0 and for 800 steps (8 s) after leaving; a
    // pitExitTime of 0 means no exit was noted.
    if (r.pitPhase != 0 || (r.pitExitTime != 0 && e.car->raceClock - r.pitExitTime < 800)) return false;
  }
  return true;
}

// Averages over the whole history, so one slow frame moves the figure only a little. If every slot
// holds 20 ms the result is 50; a sum of 0 gives 0 instead of a division by zero.
float RecordFrameTime(int32_t frameMs) {
  int32_t sum = 0;
  for (int i = 0; i < kFrameHistory - 1; ++i) g_frameTimes[i] = g_frameTimes[i + 1];
  g_frameTimes[kFrameHistory - 1] = frameMs;
  for (int32_t t : g_frameTimes) sum += t;
  g_framesPerSecond = sum > 0 ? float(kFrameHistory) / (float(sum) * 0.001f) : 0.0f;
  return g_framesPerSecond;
}

// Insertion into a sorted row of four. With squared distances 1, 4, 9, 16 held, a car at 5 goes to
// slot 2, the 9 moves to slot 3 and the 16 drops out; a car farther than all four is ignored.
void InsertNearCar(Car* car, float d2) {
  int at = 0;
  while (at < g_nearCarCount && g_nearCars[at].distanceSquared < d2) ++at;
  if (at >= 4) return;
  // Starting no higher than slot 3 makes a full row lose its farthest car instead of writing past
  // the array.
  for (int i = std::min(g_nearCarCount, 3); i > at; --i) g_nearCars[i] = g_nearCars[i - 1];
  g_nearCars[at] = NearCar{car, d2};
  if (g_nearCarCount < 4) ++g_nearCarCount;
}

// The smaller the change in force steps, the more frames it must last before it is sent, which
// keeps jitter from the wheel: a change of 4 waits 8 frames, one of 30 goes out at once. The sign
// does not matter.
int ForceChangeFramesNeeded(int change) {
  change = std::abs(change);
  if (change >= 24) return 1;
  if (change >= 12) return 2;
  if (change >= 6) return 4;
  if (change >= 3) return 8;
  return 16;
}

// count includes the step in hand. Three steps due give 3, 2, 1 with positions 0, 0, 1; a step
// that is alone in its frame gets position 2. CarStep treats a position other than 0 as the last
// step of the frame.
int CarStepPlan(int count, bool firstOfFrame, int* framePosition) {
  if (count >= 2) {
    *framePosition = 0;
    return count;
  }
  *framePosition = firstOfFrame ? 2 : 1;
  return 1;
}

// The dashboard and motion packets of the viewed car, at their intervals of race time; once per step.
void SendTelemetry(const GameSession& session) {
  const RaceState* rs = g_raceState;
  Car* viewedCar = session.viewedCar;
  if (!viewedCar || !rs) return;
  if (VorUziOpen() && rs->raceClock - g_vorUziSentStep >= g_vorUziDelay && (g_vorUziMode == 3 || g_viewMode >= 3)) {
    // In multiplayer only the player's own car is sent. Alone, any viewed car is sent while
    // racing, but in a replay only with mode 2 or higher.
    const bool allowed = g_netSession.multiplayer ? viewedCar == session.ownCar
                                                 : (g_gameMode == kModeRunning ||
                                                    (g_gameMode == kModeSprPlayback && g_vorUziMode >= 2));
    if (allowed) {
      SendVorUzi(*viewedCar);
      g_vorUziSentStep = rs->raceClock;
    }
  }
  if (ZazEdivaOpen() && rs->raceClock - g_zazEdivaSentStep >= g_zazEdivaDelay && (!session.replay || g_zazEdivaMode >= 2)) {
    SendZazEdiva(*viewedCar);
    g_zazEdivaSentStep = rs->raceClock;
  }
}

// True also while a pending outcome is still at least 200 steps off. With the delay of 300 used
// among several computers, Step goes on sending car positions for about the first second, then
// stops.
bool IsVoteIdle() { return !g_pendingOutcome || g_outcomeDelay >= 200; }

// Runs once a frame. Requests come first, then the clocks and controls, then as many 0.01 s steps
// as the game time asks for, then force feedback and Draw. Steps can end the session or replace
// the race, so shared pointers and flags are read again after them.
void GameSession::Step() {
  // Requests.
  if (g_pendingRaceAction && !g_netSession.guestConnecting) {
    const int action = g_pendingRaceAction;
    // Cleared before the call, so that a request raised while this one is handled is not lost.
    g_pendingRaceAction = 0;
    RequestRaceAction(action, 0);
  }
  // The clear mode stays for the first 200 steps in multiplayer or 50 alone, and longer while a
  // seek is running.
  if (clearModePushed && !g_dedicatedMode && stepCount >= (g_netSession.multiplayer ? 200 : 50) && !SeekRunning()) {
    PopClearMode();
    clearModePushed = 0;
  }
  if ((g_netSession.linkLost || g_handOverKind != 0) && !ChildWindowOpen(*this)) ReturnToSinglePlayer();
  // 1 asks to leave, 2 means the leaving is under way. While a guest is still connecting the
  // request goes back to 1 and is tried again next frame.
  if (g_netSession.leaveRequest == 1) {
    g_netSession.leaveRequest = 2;
    if (entryScreenSession) {
      ReturnToSinglePlayer();
    } else if (!g_netSession.multiplayer) {
      RequestRestart();
    } else if (!g_netSession.guestConnecting) {
      LeaveHost();
      g_netSession.lastLeaveTime = g_timeNow;
    } else {
      g_netSession.leaveRequest = 1;
    }
  } else if (g_netSession.leaveRequest == 2 && g_netSession.multiplayer && !IsOnlineHosting() &&
             g_timeNow - g_netSession.lastLeaveTime > 4000 && !g_netSession.guestConnecting) {
    // Still in multiplayer more than 4 s after the last attempt, the leave is repeated.
    LeaveHost();
    g_netSession.lastLeaveTime = g_timeNow;
  }
  if (!viewedCar) CycleViewedCar();
  // RaceStep clears running when outcome 1 falls due; the clean-up waits for the next frame's
  // call. After Destroy no member may be touched, hence the return.
  if (!running) {
    WriteLog("Exit : clean up");
    Exit();
    WriteLog("Exit : delete");
    Destroy(this);
    return;
  }
  if (restartRequest) {
    restartRequest = 0;
    RestartReplay();
  }
  if (g_netSession.autoJoinRequest && g_raceState && !g_raceState->HasLocalDriver()) RequestJoinRace();
  // A session may start while the world's last stage (the mesh rebuild) still runs: it goes on here, a
  // slice per frame, and the 3D view waits for it.
  if (g_trackWorld && g_trackWorld->loadStage != 0) g_trackWorld->LoadStep();

  // Grows from 0 to 2000 ms of game time; UpdateForceFeedback turns it into a factor from 0 to 1,
  // so the wheel does not jerk when the force comes back.
  forceFadeIn = std::min(forceFadeIn + g_scaledFrameTime, 2000);
  if (!ChildWindowOpen(*this)) {
    if (editing) forceFadeIn = 0;
    editing = 0;
    textEntryOpened = 0;
  }
  // An open child window stops the force unless it is there for text entry.
  g_forceMayAct = ownCar && !g_paused && !replay && (!ChildWindowOpen(*this) || textEntryOpened) && !ownCar->drive.stopped;
  if (!g_forceMayAct) {
    forceFadeIn = 0;
    if (g_controlType == 1) TickForceFeedback(g_frameTime);
  }
  RecordFrameTime(g_frameTime);
  const float dt = float(g_scaledFrameTime) * 0.001f;
  // The mix ring loops what it holds while no step pumps it; a new time factor needs a ring of its
  // rate, which the next step's pump makes.
  if (g_paused || g_timeFactor != g_sound.rateFactor || g_inactive) StopSoundMix();
  if (g_paused && g_netSession.mprPlayback) {
    // Moving the start along with the game time keeps the elapsed time still, so a paused replay
    // has no steps due.
    g_sessionStartTime += uint32_t(g_scaledFrameTime);
    UpdateLookAngle(std::min(dt, 0.01f));
  }
  if (SeekRunning() && g_raceState) {
    // A seek works by setting the game time ahead so that the step loops below find more steps
    // due. In a multiplayer replay it runs fast to 128 steps before the target, at most 4096 a
    // frame: 5000 ahead gives 4096, 200 ahead gives 72, and the last 128 run normally.
    int32_t ahead = SeekTarget() - g_raceState->raceClock;
    if (g_netSession.mprPlayback) {
      g_netSession.fastForward = ahead > 128;
      if (ahead > 128) ahead = std::min(ahead - 128, 4096);
      g_totalTime = g_sessionStartTime + uint32_t((g_raceState->raceClock + ahead) * 10);
    } else {
      // The more cars, the fewer steps per frame: 16 entrants allow 64, a single one 1024.
      ahead = std::min(ahead, 1024 / std::max(g_raceState->entrantCount, 1));
      g_totalTime = g_sessionStartTime + uint32_t((g_processedStep + ahead) * 10);
    }
  }
  if (g_netSession.multiplayer) {
    UpdateSessionClock();
    if (!g_netSession.mprPlayback) UpdateMultiplayer(hornSent || flashSent);
  }

  // Keys typed into a child window or held with shift must not work the car's controls.
  keyboardUsable = !ChildWindowOpen(*this) && !g_shift;
  PollControllers();
  lookState = 0;
  if (!g_dedicatedMode && viewedCar && (g_viewMode == 3 || g_viewMode == 4)) {
    const bool left = IsControlDown(kControlLeftView, keyboardUsable);
    const bool right = IsControlDown(kControlRightView, keyboardUsable);
    // Rear view wins over the side views, and host option 0x100 bars it.
    if (IsControlDown(kControlRearView, keyboardUsable) && !(g_netSession.hostOptions & 0x100))
      lookState = 4;
    else if (left && right)
      lookState = 1;
    else if (left)
      lookState = 2;
    else if (right)
      lookState = 3;
  }
  // CarStep sets this when it has dealt with the editor camera; if no step of this frame did, the
  // camera is stored after the loops.
  editorCameraStored = 0;

  // The physics steps due.
  RaceState* rs = g_raceState;
  if (!g_netSession.multiplayer) {
    // The unsigned difference is read as signed, so a start time still ahead gives a negative
    // value and no steps. 257 ms make 25 steps due; the remaining 7 ms count towards the next
    // frame.
    const int32_t elapsed = int32_t(g_totalTime - g_sessionStartTime);
    const int32_t due = elapsed > 0 ? elapsed / 10 : 0;
    bool first = true;
    while (g_processedStep < due) {
      g_targetStep = g_processedStep + 1;
      FlushDueGameMessages(g_targetStep);
      MultiplayerStep();
      RaceStep();
      // While paused, messages and votes are still processed step by step, but the cars stand;
      // only the look angle goes on moving.
      if (g_paused) {
        UpdateLookAngle(0.01f);
        continue;
      }
      int position = 0;
      // The + 1 counts the step in hand, which g_processedStep already includes here.
      const int remaining = CarStepPlan(due - g_processedStep + 1, first, &position);
      first = false;
      if (CarStep(position, remaining)) break;
      SendZiZuvCarInfo();
      SendTelemetry(*this);
    }
  } else {
    // Comparing through a signed difference keeps working when the millisecond timer wraps round.
    if (!g_netSession.mprPlayback && int32_t(g_timeNow - nextSkinCheck) >= 0) {
      if (!IsQuietMoment()) {
        skinState = 0;
        // The check returns after 500 ms when the moment is busy or nothing was found, after 200
        // ms when a car was just dealt with (state 2), and in the next frame after a downloaded
        // skin (state 3).
        nextSkinCheck = g_timeNow + 500;
      } else if (skinState == 2) {
        skinState = 0;
        nextSkinCheck = g_timeNow + 200;
      } else {
        UpdateSkins();
        if (skinState == 0) nextSkinCheck = g_timeNow + 500;
      }
    }
    hornSent = flashSent = 0;
    // Game steps and car steps run in separate loops here: votes and messages advance only as far
    // as the other connections have come.
    while (!g_netSession.mprPlayback && g_processedStep < g_targetStep - g_stepLead && AllConnectionsAhead()) {
      MultiplayerStep();
      RaceStep();
      SendAverageLag();
    }
    // Turns the session's step count into race clock: target 5000 and join step 1200 let the race
    // run to 3800.
    const int32_t limit = std::max(g_targetStep - g_joinEffectiveStep, 0);
    bool first = true;
    // The conditions are tested before each step because a step may lose the link or end the race.
    while (g_raceState && g_gameMode == kModeRunning && !g_netSession.linkLost && g_raceState->raceClock < limit) {
      rs = g_raceState;
      if (g_netSession.mprPlayback && PlayMprStep()) {
        OnReplayEnd();
        break;
      }
      if (g_dedicatedMode) {
        if (g_trackWorld) g_trackWorld->Step();
        EndStep();
        // No car physics here: the cars move on from their last packets and count the step themselves.
        for (int i = 0; i < rs->entrantCount; ++i) {
          Car* car = rs->entrants[i].car;
          if (!car) continue;
          ExtrapolateRemoteCar(*car);
          UpdatePathPosition(*car, 0.01f, 0);
          ++car->raceClock;
        }
      } else {
        // Collected anew for each step, since the cars have moved since the last one.
        g_nearCarCount = 0;
        if (editing)
          CollectNearCarsOfCamera();
        else
          CollectNearCarsOfCar(viewedCar);
        int position = 0;
        const int remaining = CarStepPlan(limit - rs->raceClock, first, &position);
        first = false;
        if (CarStep(position, remaining)) break;
      }
      SendZiZuvCarInfo();
      SendTelemetry(*this);
    }
    ApplyPendingPositions();
    // Nothing is sent in the first second of the race or shortly before an outcome falls due.
    if (!g_netSession.mprPlayback && g_gameMode == kModeRunning && !g_netSession.linkLost && IsVoteIdle() &&
        g_raceState && g_raceState->raceClock >= 100)
      SendCarPositions();
  }

  // After the steps.
  rs = g_raceState;
  if (editing && !g_paused && !editorCameraStored) StoreEditorCamera();
  if (SeekRunning() && rs) {
    if (g_netSession.fastForwardFailed)
      FinishSeek(11);
    else if (rs->raceClock >= SeekTarget())
      FinishSeek(0);
  }
  // Once a frame, not once a step, so the waiting in ForceChangeFramesNeeded counts frames.
  if (ownCar && !g_paused && g_controlType == 1 && g_forceMayAct) UpdateForceFeedback();
  if (g_netSession.multiplayer && !replay) {
    // Counts the frames in which game steps were left undone.
    if (g_processedStep < g_targetStep - g_stepLead) ++g_lagCounter;
    CheckConnectionLag();
  }
  // Qualifying time in steps: 10 minutes and a countdown of 30 s end at race clock 63000.
  if (rs && g_racePhase == kPhaseQualifying && g_autoKickActive &&
      rs->raceClock > (int32_t(rs->qualifyingMinutes) * 60 + g_startCountdown) * 100)
    g_autoKickActive = 0;
  if (!running) return;

  Draw();
}

// Settles what happens to the race: a pending outcome is counted down and carried out, otherwise
// the votes are looked at. While an outcome is pending votes are not counted, so it cannot change.
void GameSession::RaceStep() {
  RaceState* rs = g_raceState;
  if (g_gameMode == kModeNoSession) return;
  const int entrants = rs ? rs->entrantCount : 0;
  if (entrants == 0 && !g_netSession.guestConnecting && g_netSession.connectionCount <= 1) {
    // With nobody left the session ends without delay: a delay of 0 falls due in this same call
    // unless votes are blocked.
    g_pendingOutcome = 1;
    g_outcomeDelay = 0;
  }
  // Blocked votes also hold the countdown of a pending outcome.
  if (g_netSession.votesBlocked) return;
  if (g_pendingOutcome) {
    if (--g_outcomeDelay > 0) return;
    const int outcome = g_pendingOutcome;
    g_pendingOutcome = 0;
    if (outcome == 1) {
      FinishRecording();
      g_paused = 0;
      UpdateEditorCamera();
      ClearObjectList(&physicsObjects);
      CollectRaceCars(&physicsObjects);
      g_racePhase = kPhaseNone;
      g_gameMode = kModeNoSession;
      // Step sees this after its loops, skips the drawing and cleans up in the next frame.
      running = 0;
      CancelAllVotes();
      PaintHostWindow();
      if (g_netSession.multiplayer) WriteStatusFile();
    } else if (outcome == 2 || outcome == 3) {
      FinishRecording();
      g_paused = 0;
      UpdateEditorCamera();
      g_racePhase = outcome == 2 ? kPhaseRace : kPhaseQualifying;
      if (rs) rs->carsCreated = 1;
      NewRace(0, 0, 0);
    }
    DelaySyncCheck();
    return;
  }
  const int hostVote = PlayerVote(0);
  // With no entrants there is no majority to count; only the host's own vote is passed on, once.
  if (entrants == 0) {
    if (hostVote && !g_hostVoteReported && OwnConnection() == 0) {
      uint8_t message[52] = {85, 1, uint8_t(hostVote), 4};
      QueueGameMessage(message, sizeof message);
      FlushGameMessages(1);
      g_hostVoteReported = 1;
      SendZiZuvSmall(0, kZiZuvVoteAction, hostVote);
      ReportQualifyingToMaster(hostVote);
    }
    return;
  }
  // The vote of connection 0 decides alone; the others are counted only when it has none.
  int outcome = hostVote;
  if (!outcome) {
    // The majority of the computers that own an entrant; a kind needs at least one vote.
    int voters = 0, votes[4] = {};
    for (int c = 0; c < g_netSession.connectionCount; ++c) {
      bool owns = false;
      // A computer counts once, however many entrants it owns.
      for (int i = 0; i < entrants && !owns; ++i) owns = rs->entrants[i].driver.connection == c;
      if (!owns) continue;
      ++voters;
      const int v = PlayerVote(c);
      if (v >= 1 && v <= 3) ++votes[v];
    }
    // Half the voters are enough: 2 of 4, but 3 of 5.
    const int needed = std::max((voters + 1) / 2, 1);
    // Kinds are tried from 3 down, so at two votes each among four the higher kind wins.
    for (int kind = 3; kind >= 1 && !outcome; --kind)
      if (votes[kind] >= needed) outcome = kind;
  }
  if (!outcome) return;
  DelaySyncCheck();
  if (outcome == 2 || outcome == 3) UpdateAiFuelStrategies(outcome == 3);
  // One second as a rule, three when other computers are connected, none for ending a session
  // alone.
  int delay = 100;
  if (g_netSession.multiplayer && g_netSession.connectionCount > 1) delay = 300;
  if (outcome == 1 && !g_netSession.multiplayer) delay = 0;
  g_pendingOutcome = outcome;
  g_outcomeDelay = delay;
  SendZiZuvSmall(0, kZiZuvVoteAction, outcome);
  ReportQualifyingToMaster(outcome);
}

// One physics step: AI and player controls first, then the world, recording or playback, and the
// cars. A result other than 0 tells Step to stop its loop.
int GameSession::CarStep(int framePosition, int stepsRemaining) {
  if (g_gameMode == kModeNoSession) return 1;
  RaceState* rs = g_raceState;
  const bool playingBack = g_gameMode == kModeSprPlayback || g_netSession.mprPlayback;
  if (!playingBack && rs) rs->StepAiDrivers(g_racingLineShown ? viewedCar : nullptr);
  if (ownCar) ControlStep(stepsRemaining);
  if (g_netSession.fastForwardFailed) return 0;
  if (g_trackWorld) g_trackWorld->Step();

  int ended = 0;
  if (rs && IsSprRecording()) {
    for (int i = 0; i < rs->entrantCount; ++i) {
      const RaceEntry& e = rs->entrants[i];
      if (!e.car) continue;
      // Pairs of word index and new value, only for words that differ from the last step: word 3
      // changing to 500 gives {3, 500} and n = 1. The array has room for every word changing at
      // once.
      uint16_t pairs[2 * kControlInputWords];
      int n = 0;
      for (int w = 0; w < kControlInputWords; ++w) {
        if (e.car->controls[w] == e.lastInputs[w]) continue;
        pairs[2 * n] = uint16_t(w);
        pairs[2 * n + 1] = e.car->controls[w];
        ++n;
      }
      if (n) RecordSprControls(i, pairs, n);
    }
    // Every 256 steps, or 2.56 s.
    if ((rs->raceClock & 0xFF) == 0) RecordSprChecksum(rs->PositionChecksum());
  } else if (g_gameMode == kModeSprPlayback && PlaySprStep()) {
    OnReplayEnd();
    ended = 1;
  }

  if (running) {
    FeedCarSounds(rs);
    StepWorld(&physicsObjects, framePosition != 0);
    UpdateParticles(g_world ? Vec3ToFixed(g_world->wind) : FixedVec3{});
    if (rs && IsSprRecording()) {
      for (int i = 0; i < rs->entrantCount; ++i) {
        RaceEntry& e = rs->entrants[i];
        // Noted after the world step, as the base for the comparison in the next step.
        if (e.car) std::copy(std::begin(e.car->controls), std::end(e.car->controls), e.lastInputs);
      }
    }
    if (editing && !g_paused) {
      editorCameraStored = 1;
      if (viewedCar && (g_screenFlags & 0x400)) {
        EditorCameraFollowCar(*viewedCar);
        UpdateCameraSmoothing(0.01f);
      } else {
        UpdateCameraSmoothing(0.01f);
        StoreEditorCamera();
      }
    }
    UpdateLookAngle(0.01f);
    EndStep();
  } else if (rs) {
    // The clock must advance even when nothing is simulated, or the catch-up loop in Step would
    // not reach its limit.
    ++rs->raceClock;
  }
  return ended;
}

namespace {

// For the tests that compare a race with its replay: with KVZ_STEP_CHECKSUMS naming a file, every
// step's race clock and position checksum are appended to it; with KVZ_STEP_CARS, each car's position
// at every step ("step id x y z driven", driven 1 for a car this computer drives itself).
std::FILE* TraceFile(const char* variable) {
  // Without the variable the pointer stays null and nothing is traced.
  const char* path = std::getenv(variable);
  return path ? std::fopen(path, "a") : nullptr;
}

void TraceStepChecksum(const RaceState& rs) {
  // Static, so the variables are read and the files opened once, at the first step.
  static std::FILE* const trace = TraceFile("KVZ_STEP_CHECKSUMS");
  static std::FILE* const cars = TraceFile("KVZ_STEP_CARS");
  if (trace) {
    std::fprintf(trace, "%d %08X\n", int(rs.raceClock), unsigned(rs.PositionChecksum()));
    std::fflush(trace);
  }
  if (!cars) return;
  for (int i = 0; i < rs.entrantCount; ++i) {
    const RaceEntry& e = rs.entrants[i];
    if (!e.car) continue;
    std::fprintf(cars, "%d %d %d %d %d %d\n", int(rs.raceClock), int(e.driver.entrantId), int(e.car->position.x),
                 int(e.car->position.y), int(e.car->position.z), e.car->isRemote ? 0 : 1);
  }
  std::fflush(cars);
}

}  // namespace

// Closes a step for both normal and dedicated sessions. The race clock advances first, so the
// trace and the periodic checks see the number of steps done.
void GameSession::EndStep() {
  RaceState* rs = g_raceState;
  if (rs) {
    ++rs->raceClock;
    TraceStepChecksum(*rs);
  }
  ++stepCount;
  StepHudCountdowns();
  // The running order is worked out every 128 steps, or 1.28 s.
  if (rs && (rs->raceClock & 0x7F) == 0) rs->UpdateOrder();
  if (!rs) return;
  // Alone there is no network delay to wait for beyond the due step.
  if (rs->resultsDueStep && uint32_t(rs->raceClock) > rs->resultsDueStep) rs->ConfirmResults();
  if (rs->resultsPending && IsOnlineHosting() && (rs->raceClock & 0xFF) == 0) rs->RetirePittedCars();
}

// For the free editor camera: cars that were not drawn last frame are left out, and distances
// count from the listener.
void GameSession::CollectNearCarsOfCamera() {
  g_nearCarCount = 0;
  const RaceState* rs = g_raceState;
  if (!rs) return;
  for (int i = 0; i < rs->entrantCount; ++i) {
    Car* car = rs->entrants[i].car;
    if (car && car->drawnLastFrame) InsertNearCar(car, DistanceSquared(car->position, g_sessionListener.position));
  }
}

// Leaves out the car itself, which at distance 0 would take the first slot.
void GameSession::CollectNearCarsOfCar(const Car* from) {
  g_nearCarCount = 0;
  const RaceState* rs = g_raceState;
  if (!rs || !from) return;
  for (int i = 0; i < rs->entrantCount; ++i) {
    Car* car = rs->entrants[i].car;
    if (car && car != from) InsertNearCar(car, DistanceSquared(car->position, from->position));
  }
}

// Does at most one piece of work a call, so that loading skins is spread over frames; skinState
// tells Step how long to wait.
void GameSession::UpdateSkins() {
  const RaceState* rs = g_raceState;
  if (!rs) return;
  // A downloaded skin first (it marks the cars that show it), then one car a call.
  if (LoadNextDownloadedSkin()) {
    skinState = 3;
    return;
  }
  for (int i = 0; i < rs->entrantCount; ++i) {
    Car* car = rs->entrants[i].car;
    if (!car || !(car->skinPending & 2)) continue;
    // Clears this bit alone; the others stay for the pass over remote cars below.
    car->skinPending &= uint8_t(~2);
    RebuildCarModel(*car);
    skinState = 2;
    return;
  }
  for (int i = 0; i < rs->entrantCount; ++i) {
    Car* car = rs->entrants[i].car;
    if (!car || !car->isRemote || !car->skinPending) continue;
    car->skinPending = 0;
    skinState = 2;
    return;
  }
}

void GameSession::UpdateForceFeedback() {
  const Car& car = *ownCar;
  // At full fade-in the first two factors make 1; strength 50 and aligning 100 then give exactly
  // full force.
  float raw = float(forceFadeIn) * 0.0005f * g_ffStrength * car.drive.steerAligning * 0.0002f;
  raw = std::clamp(raw, -1.0f, 1.0f);
  // The slower the car, the stronger the smoothing: above 5 the raw force passes straight through,
  // at 3 it counts 0.6, below 1 only 0.2. The pieces meet at 1 and 5 without a jump.
  const float k = car.speed > 5.0f ? 1.0f : (car.speed >= 1.0f ? car.speed * 0.2f : 0.2f);
  SteerForceState& f = g_steerForce;
  f.smoothed = k * raw + (1.0f - k) * f.smoothed;
  const int steps = std::max(g_ffStepNum, 1);
  // With 100 steps a smoothed force of 0.236 becomes step 24. The lower bound of 1 on the steps
  // prevents a division by zero.
  const int32_t q = int32_t(std::lround(float(steps) * f.smoothed));
  if (q == f.lastSent) return;
  // Counts only frames whose value differs from the one last sent.
  if (++f.changeCount < ForceChangeFramesNeeded(q - f.lastSent)) return;
  f.changeCount = 0;
  SetSteerForce(float(q) / float(steps));
  f.lastSent = q;
}

// Decides between hiding the cursor for mouse steering and showing it for the interface, with
// timers that hide it again after 1.5 s without movement.
void GameSession::UpdateCursor(int isReplay) {
  int width = 0, height = 0;
  platform::GetWindowSize(&width, &height);
  bool visible = true;
  if (g_mouseOverClient && width > 0 && height > 0) {
    const bool replayControl = isReplay && g_interfaceLevel != 2;
    // Capture is assumed first and taken back below wherever the interface needs the mouse.
    if (!replayControl) clickCapture = 1;
    if (clearModePushed) barTimer = 1500;
    if (HudPanel() == 2 || (EditorCursorShown() && ChildWindowOpen(*this))) {
      // In the bottom twentieth of the window, where a replay is controlled, both timers are kept
      // full so the cursor does not fade.
      clickCapture = cursorMoved = moveTimer = barTimer = 0;
    } else if (replayControl && float(g_mousePixelY) / float(height) > 0.95f) {
      clickCapture = 0;
      cursorMoved = 1;
      moveTimer = barTimer = 1500;
    } else if ((g_showNames == 1 && g_interfaceLevel == 1) || g_showMouse || g_lessonState == 2 ||
               g_lessonState == 3 || ZiZuvButtonsWantMouse() || replayControl) {
      clickCapture = 0;
      // On entering this state the position is only noted, so the cursor appears once the mouse
      // really moves.
      if (!cursorMoved) {
        cursorMoved = 1;
        cursorX = g_mousePixelX, cursorY = g_mousePixelY;
        moveTimer = 0;
      }
      // Movements of up to 2 pixels are taken as jitter.
      if (std::abs(g_mousePixelX - cursorX) > 2 || std::abs(g_mousePixelY - cursorY) > 2) {
        cursorX = g_mousePixelX, cursorY = g_mousePixelY;
        moveTimer = 1500;
      }
      visible = moveTimer > 0;
      moveTimer = std::max(moveTimer - g_frameTime, 0);
      barTimer = std::max(barTimer - g_frameTime, 0);
    } else {
      cursorMoved = 0;
      visible = false;
    }
  }
  // The platform is called only when the state changes.
  if (visible == !g_cursorHidden) return;
  platform::ShowMouseCursor(visible);
  g_cursorHidden = visible ? 0 : 1;
}

}  // namespace kvz

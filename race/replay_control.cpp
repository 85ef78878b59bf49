// Control of the replay being watched: speed, pause, seeking, restart and its end, the replay bar's
// buttons, the save prompt, and the hot-lap check of the command line.
#include <cstdio>
#include <cstring>
#include <string>

#include "core/config.h"
#include "core/fileutil.h"
#include "core/frame.h"
#include "core/log.h"
#include "core/program.h"
#include "core/services.h"
#include "core/textutil.h"
#include "core/uitext.h"
#include "devices/sound.h"
#include "race/race_services.h"
#include "race/race_state.h"
#include "race/replay_services.h"
#include "race/session.h"
#include "render/colour.h"
#include "render/display_mode.h"
#include "ui/message.h"
#include "ui/message_box.h"
#include "ui/text_entry.h"
#include "vehicle/car.h"
#include "vehicle/car_draw_lists.h"
#include "world/world.h"

namespace kvz {
namespace {

bool g_seekRunning = false;
int32_t g_seekTarget = -1;
// Furthest step a single-player replay reached, kept over a restart.
int32_t g_sprFurthestStep = 0;

constexpr float kSlowestFactor = 0.125f, kFastestFactor = 32.0f;

}  // namespace

bool SeekRunning() { return g_seekRunning; }
int32_t SeekTarget() { return g_seekRunning ? g_seekTarget : -1; }

void ClearSeekState() {
  g_seekRunning = false;
  g_seekTarget = -1;
  g_netSession.fastForward = 0;
  g_netSession.fastForwardFailed = 0;
}

void GetReplayRange(int32_t* firstStep, int32_t* length) {
  *firstStep = *length = 0;
  if (SprPlaying()) GetSprReplayRange(firstStep, length);
  if (MprPlaying()) GetMprReplayRange(firstStep, length);
}

void GameSession::SlowerReplay() {
  if (g_timeFactor > 0.126f) g_timeFactor *= 0.5f;
  ShowTimeFactor();
}

void GameSession::FasterReplay() {
  if (g_timeFactor < 31.9f) g_timeFactor *= 2.0f;
  ShowTimeFactor();
}

void GameSession::ShowTimeFactor() {
  if (g_timeFactor > 0.9f && g_timeFactor < 1.1f) g_timeFactor = 1.0f;
  if (g_timeFactor < kSlowestFactor) g_timeFactor = kSlowestFactor;
  if (g_timeFactor > kFastestFactor) g_timeFactor = kFastestFactor;
  char line[48];
  std::snprintf(line, sizeof line, "%s \xD7 %.3f", Tx("3a_timetmsx"), double(g_timeFactor));
  PostHudNotice(line);
}

void GameSession::PushClearOnce() {
  if (clearModePushed) return;
  PushClearMode(1);
  clearModePushed = 1;
}

int GameSession::SeekReplay(int target, int pauseAfter) {
  RaceState* rs = g_raceState;
  if (!rs || !replay) return 9;
  int32_t first = 0, length = 0;
  GetReplayRange(&first, &length);
  if (target < first) target = first;
  if (length >= 0 && target - first > length) target = first + length;
  if (target == rs->raceClock) {
    if ((g_paused != 0) != (pauseAfter != 0)) g_paused = !g_paused;
    return 1;
  }
  if (g_netSession.fastForwardFailed && target > rs->raceClock) return 11;
  g_seekRunning = true;
  pauseAfterSeek = uint8_t(pauseAfter != 0);
  const RaceEntry* viewed = viewedCar ? rs->FindByCar(viewedCar) : nullptr;
  seekViewedEntrant = viewed ? viewed->driver.entrantId : 0;
  g_seekTarget = target;
  if (target <= rs->raceClock) {
    // Backwards: the replay plays again from its start up to the target.
    RestartReplay();
    if (g_raceState && target - g_raceState->raceClock > 100) PushClearOnce();
    g_paused = 0;
    return 0;
  }
  if (target - rs->raceClock > 100) PushClearOnce();
  g_paused = 0;
  return 0;
}

void SeekReplay(int step, int pause) {
  if (!g_gameSession) {
    SendZiZuvReplayInfo(9);
    return;
  }
  const int result = g_gameSession->SeekReplay(step, pause);
  if (result != 0) SendZiZuvReplayInfo(result);
}

void GameSession::FinishSeek(int result) {
  g_netSession.fastForward = 0;
  g_seekTarget = -1;
  g_seekRunning = false;
  if (pauseAfterSeek) g_paused = !g_paused;
  pauseAfterSeek = 0;
  if (IsZiZuvOpen()) SendZiZuvReplayInfo(result);
  if (RaceState* rs = g_raceState)
    for (int i = 0; i < rs->entrantCount; ++i)
      if (rs->entrants[i].car) RefreshCarGraphics(*rs->entrants[i].car);
}

void FinishSeek(int result) {
  if (g_gameSession)
    g_gameSession->FinishSeek(result);
  else
    ClearSeekState();
}

void GameSession::RestartReplay() {
  StopSoundMix();
  const bool multiplayer = g_netSession.mprPlayback != 0;
  if (multiplayer || g_gameMode == kModeSprPlayback) {
    char name[64];
    CopyText(name, multiplayer ? PlayingMprName() : PlayingSprName(), sizeof name);
    if (g_raceState && g_raceState->raceClock > g_sprFurthestStep) g_sprFurthestStep = g_raceState->raceClock;
    const int32_t furthest = g_sprFurthestStep;
    if (multiplayer)
      StopMprRecording();
    else
      CloseSprReplay();
    if (g_lessonState == 0) AddInfoMessage(TranslateMessageText("Replay restarted"));
    replayRestarting = 1;
    // The same session plays the replay again from its start.
    const bool restarted = multiplayer ? PlayMprReplayOn(owner, name) : PlaySprReplayOn(owner, name);
    if (g_sprFurthestStep < 1) g_sprFurthestStep = furthest;
    replayRestarting = 0;
    // A replay that cannot be read again ends the session rather than leave it without a race.
    if (!restarted && multiplayer) ReturnToSinglePlayer();
    return;
  }
  if (g_gameMode != kModeRunning || g_netSession.multiplayer) return;
  if (!IsSprRecording()) {
    AddMessage(TranslateMessageText("Replay was not being recorded"), kColOrange);
    return;
  }
  if (stepCount <= 500) return;
  char name[64] = {};
  FinishSprRecording();
  if (SaveSprRecordingAutomatically(name, sizeof name)) PlaySprReplayOn(owner, name);
}

void GameSession::OnReplayEnd() {
  // The check's replay ended (at its end or where its stream broke off) before the recorded lap came
  // round again: the playback did not follow the recording.
  if (g_gameMode == kModeSprPlayback && g_programMode == kModeReplayCheck) {
    QuitWithExitCode(10);
    return;
  }
  if (endAtReplayEnd)
    ReturnToSinglePlayer();
  else
    restartRequest = 1;
}

void GameSession::OnReplayBarAction(int buttons, int action) {
  const bool right = (buttons & 2) != 0;
  int32_t first = 0, length = 0;
  GetReplayRange(&first, &length);
  switch (action) {
    case 0: SeekReplay(first, 1); break;
    case 1: g_paused = !g_paused; break;
    case 2: SeekReplay(first + length, 1); break;
    case 4: CycleViewMode(right); break;
    case 5: CycleViewedCar(right); break;
    default: break;
  }
}

void SaveSprFromPrompt(const char* name) {
  GameSession* s = g_gameSession;
  if (!s || !name || !name[0]) return;
  FinishSprRecording();
  // A replay already saved under the name is kept: this one takes the next free number.
  char saved[64];
  if (SaveSprReplay(name, false, saved, sizeof saved)) PlaySprReplayOn(s->owner, saved);
}

namespace {

constexpr char kSprNameMask[] = "data/spr/%s.spr";
constexpr int kReplayNameLength = 32;

void ReplayNameEntered(Screen* owner, const char* text, int multiplayer);

// A typed name stays inside data/spr and holds no character a file name cannot hold: the line editor
// keeps those ("/", ":"...) as "^" escapes, which would otherwise land in the file's name.
bool UsableReplayName(const char* name) {
  // Escapes make the bytes longer than the typed characters; saving refuses names that are too long.
  if (!IsPlainFileName(name, 63)) return false;
  for (const char* p = name; *p; ++p) {
    if (*p != '^' || !p[1]) continue;
    if (std::strchr(kFileNameEscapes, p[1])) return false;
    ++p;
  }
  return true;
}

// The two save prompts differ in their texts, folder and what saving does.
struct SavePrompt {
  const char* title;
  const char* failure;
  bool (*recording)();
  void (*save)(const char* name);
};
const SavePrompt kSprPrompt{"Name of SPR replay to SAVE", "Could not rename SPR -", IsSprRecording, SaveSprFromPrompt};
const SavePrompt kMprPrompt{"Name of MPR replay to SAVE", "Could not rename MPR -", IsMprRecording, SaveMprFromPrompt};

void OpenPromptWith(Screen* owner, const SavePrompt& p, const char* initial) {
  static std::string mprMask;
  mprMask = "data/" + g_mprFolder + "/%s.mpr";
  OpenTextEntry(owner, ReplayNameEntered, TranslateMessageText(p.title), kReplayNameLength, &p == &kMprPrompt ? 1 : 0,
                initial, 0, kEntryFileName, &p == &kMprPrompt ? mprMask.c_str() : kSprNameMask);
}

// The recording goes on until a usable name is confirmed; a refused name comes back to be mended.
void ReplayNameEntered(Screen* owner, const char* text, int multiplayer) {
  const SavePrompt& p = multiplayer ? kMprPrompt : kSprPrompt;
  if (!g_gameSession) return;
  if (!p.recording()) {
    // The multiplayer recording may have stopped while the prompt was open.
    if (multiplayer) ShowMessage(owner, TranslateMessageText("Replay was not being recorded"));
    return;
  }
  if (!text || !text[0]) {
    AddMessage(Tx("3a_nosvnonm"), kColError);
    OpenPromptWith(owner, p, "");
    return;
  }
  if (!UsableReplayName(text)) {
    AddMessagePair(TranslateMessageText(p.failure), TranslateMessageText("Invalid characters"),
                   &MessageColours[kColError]);
    OpenPromptWith(owner, p, text);
    return;
  }
  p.save(text);
}

}  // namespace

void OpenSaveSprPrompt(Screen* owner) {
  char name[64];
  MakeSprName(name, sizeof name);
  RemoveFileNameChars(name);
  // Offered only when it would be taken as it stands.
  OpenPromptWith(owner, kSprPrompt, UsableReplayName(name) ? name : "");
}

void SaveMprFromPrompt(const char* name) {
  if (!name || !name[0] || !StopMprRecording()) return;
  // The player named this file: a replay of that name is replaced.
  SaveMprReplay(name, true);
}

void OpenSaveMprPrompt(Screen* owner) {
  if (!IsMprRecording()) {
    AddInfoMessage(TranslateMessageText("Replay was not being recorded"));
    return;
  }
  OpenPromptWith(owner, kMprPrompt, "");
}

bool StartReplayCheck(Screen* owner, const char* name) {
  ReplayInfo info;
  if (ReadSprInfo(name, &info) != 0) {
    QuitWithExitCode(info.result == 7 ? 3 : 2);
    return false;
  }
  if (!info.hotLapping) {
    QuitWithExitCode(5);
    return false;
  }
  // Without a window nothing else runs meanwhile: the track loads at once.
  char site[33] = {};
  std::memcpy(site, info.trackName, 32);
  if (!g_trackWorld || std::strcmp(g_trackWorld->siteName, site) != 0 || g_trackWorld->IsLoading()) {
    CopyText(g_trackChoice.name, site, sizeof g_trackChoice.name);
    g_trackChoice.configuration = info.configuration;
    g_trackChoice.reversed = info.reversed;
    g_trackChoice.lightScheme = info.weather;
    int r = LoadTrackWorld() ? kLoadWorking : kLoadFailed;
    while (r == kLoadWorking) r = g_trackWorld->LoadStep();
    if (r != kLoadFinished) {
      QuitWithExitCode(7);
      return false;
    }
  }
  for (int i = 0; i < 100000 && g_trackWorld && g_trackWorld->loadStage == 16; ++i) g_trackWorld->LoadStep();
  g_endAtReplayEndRequest = 1;
  return PlaySprReplayOn(owner, name);
}

}  // namespace kvz

// Plays arbitrary bytes as a single-player replay in a session on the generated small track, as the
// replay list starts one: the header and entrant records set the race up, then every packet of the
// stream (control words, game messages, command packets, checksums) is applied to the running race
// until the replay ends or 30 s of race have passed. The generated data set is taken from the folder
// KVZ_FUZZ_DATA names. Refusals and broken streams are passes; crashes, hangs and sanitizer reports
// are the failures.
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <string>
#include <system_error>

#include "core/crc32.h"
#include "core/dmath.h"
#include "core/fileutil.h"
#include "core/frame.h"
#include "core/log.h"
#include "core/services.h"
#include "fuzz/fuzz_scratch.h"
#include "race/race_services.h"
#include "race/race_state.h"
#include "race/replay_services.h"
#include "race/session.h"
#include "render/car_models.h"
#include "ui/screen.h"
#include "world/world.h"

using namespace kvz;

namespace {

Screen g_owner;

// The generated set copied into the scratch folder, which becomes the program folder.
bool PrepareData() {
  const char* generated = std::getenv("KVZ_FUZZ_DATA");
  if (!generated || !*generated) {
    std::fprintf(stderr, "spr_playback_fuzz: KVZ_FUZZ_DATA names no generated data set; nothing is played\n");
    return false;
  }
  fuzz::EnterScratch();
  std::error_code ec;
  std::filesystem::copy(std::filesystem::path(generated) / "data", "data",
                        std::filesystem::copy_options::recursive | std::filesystem::copy_options::overwrite_existing,
                        ec);
  if (ec) {
    std::fprintf(stderr, "spr_playback_fuzz: cannot copy %s/data\n", generated);
    return false;
  }
  MakeFolder("data/spr");
  BuildTrigTables();
  BuildResponseTables();
  BuildCrcTable();
  for (int i = 0; i < kCarModelCount; ++i) LoadCarBodyModel(i, std::string("data/veh/") + kCarModelCodes[i] + ".vob");
  return true;
}

// The small track, loaded again when a replay of another track replaced it.
bool TrackReady() {
  World* w = g_trackWorld;
  if (w && !w->IsLoading() && !w->failed && std::strcmp(w->siteName, "Dozezedov") == 0) return true;
  std::snprintf(g_trackChoice.name, sizeof g_trackChoice.name, "%s", "Dozezedov");
  g_trackChoice.configuration = 1;
  g_trackChoice.reversed = 0;
  g_trackChoice.lightScheme = 0;
  if (!LoadTrackWorld()) return false;
  int r = kLoadWorking;
  for (int i = 0; r == kLoadWorking && i < 100000; ++i) r = g_trackWorld->LoadStep();
  return r == kLoadFinished;
}

void Frame() {
  g_frameTime = g_scaledFrameTime = 10;
  g_totalTime += 10;
  g_timeNow += 10;
  g_gameSession->Step();
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  static const bool ready = PrepareData();
  if (!ready) return 0;
  SetMessageSink([](const char*, int) {});
  g_interfaceUp = 0;
  g_gameMode = kModeNoSession;
  g_netSession = NetSessionState{};
  if (!TrackReady() || !fuzz::WriteScratch("data/spr/fuzz.spr", data, size)) return 0;
  g_endAtReplayEndRequest = 1;
  if (PlaySprReplayOn(&g_owner, "fuzz") && g_gameSession) {
    g_sessionStartTime = g_totalTime;
    for (int i = 0; i < 3000 && g_gameSession; ++i) Frame();
    if (g_gameSession) {
      ReturnToSinglePlayer();
      g_gameSession->Step();
    }
  }
  g_endAtReplayEndRequest = 0;
  if (SprPlaying()) CloseSprReplay();
  delete g_raceState;
  g_raceState = nullptr;
  return 0;
}

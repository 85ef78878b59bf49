// Ten AI drivers race three laps of the generated small Dozezedov circuit in a headless session. Prints
// the results and a hash of every step's position checksum; the build runs this at -O2 and at -O0 and
// requires the same output.
#include <unistd.h>

#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <string>

#include "core/crc32.h"
#include "core/dmath.h"
#include "core/frame.h"
#include "devices/response_tables.h"
#include "race/ai_entrants.h"
#include "race/race_services.h"
#include "race/race_state.h"
#include "race/session.h"
#include "render/car_models.h"
#include "tests/generated_data.h"
#include "ui/screen.h"
#include "vehicle/car.h"
#include "world/world.h"

namespace {

const char* const kField[] = {"DE VEV",        "KORA GT",    "TAVO GT",   "PELIX 6",    "ZODOVAZUV",
                              "KORA GT TURBO", "FORMULA QR", "SAREN GTR", "NUXA TURBO", "FORMULA NOVA"};

}  // namespace

int main() {
  using namespace kvz;
  BuildTrigTables();
  BuildResponseTables();
  BuildCrcTable();
  char folder[] = "/tmp/kvz-ai-race-twin-XXXXXX";
  if (!mkdtemp(folder)) return 1;
  // Both twins drive on the one set the generator wrote for this build: its knowledge laps take longer
  // than writing everything else.
  if (!test::CopyGeneratedData("--small --only world engine carmodels vehicles knowledge", folder) ||
      chdir(folder) != 0)
    return 1;
  for (int i = 0; i < kCarModelCount; ++i)
    if (!LoadCarBodyModel(i, std::string("data/veh/") + kCarModelCodes[i] + ".vob")) return 1;
  g_interfaceUp = 0;
  g_gameMode = kModeNoSession;
  std::strcpy(g_trackChoice.name, "Dozezedov");
  g_trackChoice.configuration = 1;
  if (LoadTrackWorld() != 1) return 1;
  int r = kLoadWorking;
  while (r == kLoadWorking) r = g_trackWorld->LoadStep();
  if (r != kLoadFinished) return 1;
  auto* rs = new RaceState();
  rs->raceLengthCode = 3;
  rs->aiSkill = 4;
  g_raceState = rs;
  if (AddAiEntrants(*rs, 10, kField, 10) != 10) return 1;
  Screen owner;
  GameSession::Create(&owner, kSessionRace, 0);
  g_sessionStartTime = g_totalTime;
  uint32_t hash = 0;
  int steps = 0;
  for (; steps < 100 * 60 * 6 && rs->resultCount < 10; ++steps) {
    g_frameTime = g_scaledFrameTime = 10;
    g_totalTime += 10;
    g_timeNow += 10;
    g_gameSession->Step();
    hash = hash * 31u + rs->PositionChecksum();
  }
  std::printf("steps %d, finished %d\n", steps, int(rs->resultCount));
  for (int i = 0; i < rs->resultCount; ++i) {
    const ResultRow& row = rs->results[i];
    const RaceEntry* e = rs->FindById(row.entrantId);
    std::printf("%2d %-14s laps %d total %u best %u\n", i + 1, e ? e->choice.carName : "?", row.laps, row.totalTime,
                row.bestLap);
  }
  std::printf("hash: %08x\n", hash);
  ReturnToSinglePlayer();
  g_gameSession->Step();
  delete g_raceState;
  g_raceState = nullptr;
  FreeTrackWorld();
  FreeCarBodyModels();
  std::system((std::string("rm -rf ") + folder).c_str());
  return 0;
}

// Feeds arbitrary bytes to the layout readers: as a layout file read and placed in a small world, as
// the same file sent in objects packets through this computer's own message stream, and cut into raw
// objects packets and edit requests. Every count and index comes from the bytes.
#include <cstdint>
#include <cstring>
#include <string>

#include "core/fileutil.h"
#include "core/fixed.h"
#include "core/log.h"
#include "core/textutil.h"
#include "fuzz/fuzz_scratch.h"
#include "race/car_rules.h"
#include "race/race_services.h"
#include "world/layout.h"
#include "world/world.h"

using namespace kvz;

namespace {

// A lot with three models, two of them offered to layouts; no surfaces, so nothing finds ground.
World* MakeWorld() {
  auto* w = new World();
  CopyText(w->siteName, "Autocross", sizeof w->siteName);
  w->configurationCount = 1;
  w->configurations.reset(new WorldConfiguration[1]);
  w->configuration = 1;
  w->modelCount = 3;
  w->models.reset(new WorldModel[3]);
  w->models[0].layoutFlag = 1;
  w->models[2].layoutFlag = 1;
  return w;
}

void RunMessages() {
  for (int i = 0; i < 80; ++i) {
    FlushGameMessages(0);
    MultiplayerStep();
    if (!LayoutTransferRunning() && g_netSession.layoutTransfer == 0) break;
  }
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  static World* world = nullptr;
  if (!world) {
    BuildTrigTables();
    fuzz::EnterScratch();
    MakeFolder("data/layout");
    SetMessageSink([](const char*, int) {});
    RegisterLayoutMessages();
    world = MakeWorld();
  }
  g_trackWorld = world;
  WriteFileAtomic("data/layout/AU1_fuzz.lyt", data, size);
  {
    DataFile f;
    int version = 0;
    if (f.Load(nullptr, "data/layout/AU1_fuzz.lyt", kLayoutMagic, &version, kLayoutFileVersion))
      ReadLayoutBody(f, version, true, true);
  }
  SendLayoutToGuests("AU1_fuzz");
  RunMessages();
  // The bytes as raw packets: objects packets of 132 bytes, then edit requests of 12.
  for (size_t at = 0; at + kLayoutObjectsBytes <= size && at < 4 * kLayoutObjectsBytes; at += kLayoutObjectsBytes) {
    uint8_t m[kLayoutObjectsBytes];
    std::memcpy(m, data + at, sizeof m);
    m[0] = kMsgLayoutObjects;
    HandleLayoutObjectsPacket(m, sizeof m, 0);
  }
  for (size_t at = 0; at + kLayoutEditBytes <= size && at < 64 * kLayoutEditBytes; at += kLayoutEditBytes) {
    uint8_t m[kLayoutEditBytes];
    std::memcpy(m, data + at, sizeof m);
    m[0] = kMsgLayoutEdit;
    HandleLayoutEditPacket(m, sizeof m, 0);
  }
  RunMessages();
  ResetSessionMessages();
  world->ClearLayoutObjects();
  return 0;
}

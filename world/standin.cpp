// Least track-world services until their Parts land: the sky and environment textures, the AI names and
// function-key messages, the tree table, the AI drivers (none exist yet), the start lights without a
// random delay or wind, and straight start rows.
#include <algorithm>

#include "core/dmath.h"
#include "core/services.h"
#include "world/ai_driver.h"
#include "world/model_instance.h"
#include "world/path.h"
#include "world/scenery.h"
#include "world/world.h"

namespace kvz {
bool IsWorldLoading() { return g_trackWorld && g_trackWorld->IsLoading(); }
void BuildSpherePointTable() {}
void ReadAiNames() {}
void LoadFKeyMessages() {}
const char* FunctionKeyMessage(int) { return ""; }
void MakeFlatEnvironmentTexture() {}
void FreeEnvironmentTexture() {}

void FreeAiDriver(AiDriver*) {}
void StepAiDriver(AiDriver*, float, bool) {}
void ResetAiDriver(AiDriver*, int, int) {}
void FreeAiPathInfo(AiPathInfo*) {}

int32_t g_worldRandomState = 0;
int NextWorldRandom() {
  g_worldRandomState = (g_worldRandomState * 5 + 1) & 0xFFFF;
  return g_worldRandomState;
}

namespace {
uint32_t g_nextLightEvent = 0;
}

void World::ResetClock(bool race, int startDelaySeconds, int) {
  worldClock = 0;
  if (!race) {
    StopStartLights();
    return;
  }
  startLightState = 0;
  g_nextLightEvent = static_cast<uint32_t>(startDelaySeconds * 1000 - 3000);
}

void World::Step() {
  if (startLightState < 4 && worldClock >= g_nextLightEvent) {
    if (startLightState < 3) {
      ++startLightState;
      g_nextLightEvent += 1000;
    } else {
      StopStartLights();
    }
  }
  worldClock += 10;
}

void World::StopStartLights() {
  startLightState = 4;
  g_nextLightEvent = 0;
}

int World::GetStartPositionCount() const {
  if (startRow) return std::min(startRow->SlotCount(), kMaxStartObjects);
  return std::clamp(startObjectCount, 1, kMaxStartObjects);
}

void World::GetStartPosition(FixedVec3* position, float* heading, int slot, int, FixedVec3* worldPosition) const {
  *position = FixedVec3{};
  *heading = 0.0f;
  if (startRow) {
    const StartRowObject& r = *startRow;
    if (slot >= 0 && slot < r.SlotCount()) {
      // Every row straight behind the front position.
      const int col = slot % r.columns, row = slot / r.columns;
      float f = 0.0f;
      if (r.columns > 1) {
        const float e = float(col) / float(r.columns - 1);
        f = r.columnSpacing * ((r.rowFlags & 1) ? 0.5f - e : e - 0.5f);
      }
      const float o = -(float(row) * r.rowSpacing + float(col) * r.stagger);
      position->x = r.x + RoundEven(float(r.forward.x) * o) + RoundEven(f * float(r.forward.y));
      position->y = r.y + RoundEven(o * float(r.forward.y)) - RoundEven(f * float(r.forward.x));
      position->z = RoundEven(r.height * 65536.0f);
      *heading = r.heading;
    }
  } else if (slot >= 0 && slot < kMaxStartObjects && startObjects[slot]) {
    const ModelInstance& m = *static_cast<const ModelInstance*>(startObjects[slot]);
    *position = {m.x, m.y, 0};
    *heading = m.heading;
  }
  if (worldPosition) *worldPosition = *position;
}

void World::GetPitBoxPose(FixedVec3* position, float* heading, int slot, Car*, int) const {
  if (slot < 0 || slot >= kMaxStartObjects || !pitBoxes[slot]) {
    GetStartPosition(position, heading, slot, 1, nullptr);
    return;
  }
  const ModelInstance& m = *static_cast<const ModelInstance*>(pitBoxes[slot]);
  *position = {m.x, m.y, 0};
  *heading = m.heading;
}

int World::GetLowestSpeedLimit() const {
  int lowest = 255;
  for (int i = 0; i < speedZoneCount; ++i) lowest = std::min<int>(lowest, speedZones[i]->speedLimit);
  return lowest;
}

Texture* WorldEnvironmentTexture() { return nullptr; }
}  // namespace kvz

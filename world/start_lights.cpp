// The four start lights (three reds and the green) shown through the lamp materials of the start-light
// model: each light writes its on or off colour into the colour words of its lamps.
#include <cstring>

#include "core/program.h"
#include "world/model_instance.h"
#include "world/world.h"

namespace kvz {

void World::SetStartLightLamps(int light, bool on) {
  if (light < 0 || light > 3) return;
  StartLight& l = startLights[light];
  for (uint8_t* lamp : l.lamps)
    if (lamp) std::memcpy(lamp, on ? l.onColour : l.offColour, 4);
}

void World::ResetStartLights() {
  for (int i = 0; i < 4; ++i) SetStartLightLamps(i, false);
  UpdateStartLightObjects();
}

void World::ClearStartLightLamps() {
  for (StartLight& l : startLights)
    for (uint8_t*& lamp : l.lamps) lamp = nullptr;
}

void World::UpdateStartLightObjects() {
  // Only a computer that draws rebuilds the lights' meshes with their new colours.
  if (!g_displayFlag || g_dedicatedMode) return;
  std::memcpy(startLights[1].onColour, startLights[0].onColour, 4);
  std::memcpy(startLights[2].onColour, startLights[0].onColour, 4);
  std::memcpy(startLights[1].offColour, startLights[0].offColour, 4);
  std::memcpy(startLights[2].offColour, startLights[0].offColour, 4);
  // The lamp colours are baked into a built level: the next draw builds it again with the new ones.
  for (int i = 0; i < startLightObjectCount; ++i)
    if (startLightObjects[i] && startLightObjects[i]->GetType() == kObjModelInstance)
      static_cast<ModelInstance*>(startLightObjects[i])->FreeCurrentLevel();
}

void World::StopStartLights() {
  startLightState = 4;
  nextLightEvent = 0;
  ResetStartLights();
  SetStartLightLamps(3, true);
  if (g_worldHooks.startLightsGreen) g_worldHooks.startLightsGreen(raceRunning);
}

}  // namespace kvz

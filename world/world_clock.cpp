// The world's own clock, advanced 10 ms by every physics step, the wind that wanders around its base
// strength and direction, and the timing of the start-light sequence. Every draw comes from the world's
// shared generator so that all computers of a race agree.
#include <cmath>

#include "core/dmath.h"
#include "core/fixed.h"
#include "world/world.h"

namespace kvz {

int32_t g_worldRandomState = 0;

int NextWorldRandom() {
  g_worldRandomState = (g_worldRandomState * 5 + 1) & 0xFFFF;
  return g_worldRandomState;
}

namespace {

// -1 to just under 1 from the next shared draw.
float NextWalk() { return static_cast<float>(NextWorldRandom()) / 32768.0f - 1.0f; }

}  // namespace

void World::ResetClock(const RaceClockStart* race) {
  randomStartDelay = 0;
  worldClock = 0;
  raceRunning = race != nullptr;
  raceStart = race ? *race : RaceClockStart{};
  if (!race) {
    StopStartLights();
  } else {
    startLightState = 0;
    nextLightEvent = static_cast<uint32_t>(race->startDelay * 1000 - 3000);
    ResetStartLights();
  }
  wind = WindState{};
  // A guest gets the wind and the delay from the host.
  if (race && !race->multiplayer) {
    if (race->wind != 0) {
      float s = 0.0f, d = 0.0f;
      DrawRandomWind(&s, &d);
      SetWind(s, d);
    }
    DrawStartDelay();
  }
  const float a = wind.direction + kPi;
  wind.vector[0] = -DSin(a) * wind.strength;
  wind.vector[1] = DCos(a) * wind.strength;
  wind.vector[2] = 0.0f;
}

void World::DrawRandomWind(float* strength, float* direction) {
  float s = 6.6665f * static_cast<float>(NextWorldRandom()) / 65536.0f;
  if (raceStart.wind == 2)
    s += 6.6665f;
  else if (s < 1.0f)
    s = 1.0f;
  *strength = s;
  *direction = static_cast<float>(NextWorldRandom() - 32767) * kPi / 32768.0f;
}

void World::SetWind(float strength, float direction) {
  wind.baseStrength = wind.strength = strength;
  wind.strengthRate = 0.0f;
  wind.baseDirection = wind.direction = direction;
  wind.directionRate = 0.0f;
  wind.gustScale = std::sqrt(strength);
}

void World::DrawStartDelay() {
  if (!raceRunning || raceStart.raceLengthCode == 0 || raceStart.setupPhase == 2 || raceStart.routeStart) return;
  if (!lappedPath || worldClock >= nextLightEvent) return;
  uint32_t delay = static_cast<uint32_t>(NextWorldRandom()) % 3000u;
  const uint32_t left = nextLightEvent - worldClock;
  if (delay > left) delay = left;
  randomStartDelay = delay;
  // Only the reds move: the delay is added back before the green.
  nextLightEvent -= delay;
}

void World::Step() {
  WindState& w = wind;
  w.strengthRate += NextWalk() * w.baseStrength * 0.05f;
  w.strength += w.strengthRate * 0.01f;
  if (w.strength < 0.667f * w.baseStrength) {
    w.strength = 0.667f * w.baseStrength;
    w.strengthRate = 0.0f;
  } else if (w.strength > 1.333f * w.baseStrength) {
    w.strength = 1.333f * w.baseStrength;
    w.strengthRate = 0.0f;
  }
  w.directionRate += NextWalk() * kPi / 180.0f;
  w.direction += w.directionRate * 0.01f;
  if (w.direction < w.baseDirection - kPi / 6.0f) {
    w.direction = w.baseDirection - kPi / 6.0f;
    w.directionRate = 0.0f;
  } else if (w.direction > w.baseDirection + kPi / 6.0f) {
    w.direction = w.baseDirection + kPi / 6.0f;
    w.directionRate = 0.0f;
  }
  const float a = w.direction + kPi;
  w.vector[0] = -DSin(a) * w.strength;
  w.vector[1] = DCos(a) * w.strength;
  w.vector[2] = 0.0f;

  if (startLightState < 4 && worldClock >= nextLightEvent) {
    if (startLightState < 3) {
      SetStartLightLamps(startLightState, true);
      ++startLightState;
      UpdateStartLightObjects();
      nextLightEvent += 1000;
      if (startLightState == 3) nextLightEvent += randomStartDelay;
      worldClock += 10;
      return;
    }
    StopStartLights();
  }
  worldClock += 10;
}

}  // namespace kvz

#pragma once
// The engines of the 20 default cars: what the generator aims for and the dyno checks against.
// In the order of the car table (the generator checks it); the class decides the engine constants.
#include <cstdint>
#include <string>

namespace kvz {
struct Engine;
}

namespace kvz::mkdata {

struct EngineSpec {
  const char* code;
  int classIndex;
  float size;      // cm3
  int cylinders;
  int layout;      // 0 inline, 1 flat, 2 V
  float boost;     // 0 without turbo
  float kw, rpm;   // peak power and its speed
  float limitRpm;
};

inline constexpr EngineSpec kEngineSpecs[20] = {
    {"VEC", 2, 1400.0f, 4, 0, 0.0f, 72.0f, 6000.0f, 6800.0f},
    {"KOG", 2, 2000.0f, 4, 0, 0.0f, 112.0f, 6500.0f, 7200.0f},
    {"KOT", 1, 1800.0f, 4, 0, 0.8f, 150.0f, 5800.0f, 6800.0f},
    {"TA4", 1, 2000.0f, 4, 0, 1.0f, 180.0f, 6000.0f, 7000.0f},
    {"NUX", 1, 2200.0f, 4, 0, 0.9f, 172.0f, 5800.0f, 6800.0f},
    {"PL4", 2, 1800.0f, 4, 0, 0.0f, 100.0f, 6800.0f, 7500.0f},
    {"PL6", 1, 2800.0f, 6, 0, 0.0f, 155.0f, 6500.0f, 7200.0f},
    {"MOB", 0, 1000.0f, 4, 0, 0.0f, 105.0f, 11500.0f, 12500.0f},
    {"BU1", 2, 1000.0f, 4, 0, 0.0f, 44.0f, 6000.0f, 6800.0f},
    {"ZOD", 1, 3500.0f, 8, 2, 0.0f, 210.0f, 6200.0f, 7000.0f},
    {"SA5", 1, 4000.0f, 8, 2, 0.0f, 290.0f, 7200.0f, 8000.0f},
    {"QRX", 4, 2000.0f, 4, 0, 0.0f, 155.0f, 7500.0f, 8200.0f},
    {"VER", 5, 2000.0f, 4, 0, 0.0f, 205.0f, 8200.0f, 8800.0f},
    {"BUR", 5, 1600.0f, 4, 0, 1.2f, 190.0f, 7000.0f, 7800.0f},
    {"QR8", 4, 3000.0f, 8, 2, 0.0f, 335.0f, 10500.0f, 11200.0f},
    {"NUR", 5, 2200.0f, 4, 0, 1.4f, 330.0f, 7000.0f, 7800.0f},
    {"KOR", 5, 2000.0f, 4, 0, 1.4f, 320.0f, 7200.0f, 8000.0f},
    {"SAR", 5, 4000.0f, 8, 2, 0.0f, 360.0f, 7800.0f, 8500.0f},
    {"GP1", 10, 2400.0f, 8, 2, 0.0f, 560.0f, 18000.0f, 19000.0f},
    {"JNR", 11, 600.0f, 4, 0, 0.0f, 70.0f, 12000.0f, 13000.0f},
};

inline const EngineSpec* FindEngineSpec(const char* code) {
  for (const EngineSpec& s : kEngineSpecs) {
    bool same = true;
    for (int i = 0; i < 3; ++i) same = same && code[i] && (code[i] == s.code[i] || code[i] == s.code[i] + 32);
    if (same) return &s;
  }
  return nullptr;
}

// The design values and sound of car i's default engine (defined by the generator's engine family, so
// that vehicle definitions embed the same header).
bool SolveDefaultEngine(int carIndex, Engine& e, std::string* error);

}  // namespace kvz::mkdata

#pragma once
// The 20 default cars and their 13 body models: what the vehicle and model families write.
#include <cmath>

namespace kvz::mkdata {

struct BodySpec {
  const char* code;
  float length, width, height, wheelbase, track;
  bool open;    // open top: a hard top in part group 1 and the roof configurations
  bool wings;   // wing markers (single-seaters and the GT versions of shared bodies)
  bool singleSeater;
  float dragCoefficient;  // of the closed body, over its frontal area
  bool bike = false;      // one wheel on each axle; a hull narrow at the bottom so that it can lean
};

// The wheel radius the body is drawn around: its floor and frame sit at design heights above a wheel of
// this size centred at the body origin.
inline constexpr float DesignWheelRadius(const BodySpec& b) { return b.singleSeater ? 0.28f : 0.30f; }

// The steering column's tilt (radians): the wheel's rim stands that far up from lying flat, its top
// leaning away from the driver; a single-seater's stands nearly upright.
inline constexpr float SteeringColumnTilt(bool singleSeater) { return singleSeater ? 1.4f : 1.22f; }

inline constexpr BodySpec kBodySpecs[13] = {
    {"VE", 3.80f, 1.66f, 1.42f, 2.45f, 1.42f, false, true, false, 0.34f},
    {"KO", 4.20f, 1.72f, 1.32f, 2.55f, 1.46f, false, true, false, 0.32f},
    {"TA", 4.45f, 1.74f, 1.42f, 2.62f, 1.48f, false, false, false, 0.31f},
    {"NU", 4.35f, 1.75f, 1.30f, 2.55f, 1.50f, false, true, false, 0.31f},
    {"PL", 3.95f, 1.68f, 1.22f, 2.30f, 1.42f, true, false, false, 0.38f},
    {"MO", 2.20f, 0.80f, 1.15f, 1.45f, 0.0f, false, false, true, 0.6f, true},
    {"BU", 3.05f, 1.40f, 1.30f, 2.05f, 1.22f, true, true, false, 0.45f},
    {"ZO", 4.10f, 1.80f, 1.15f, 2.40f, 1.52f, true, false, false, 0.37f},
    {"SA", 4.40f, 1.90f, 1.15f, 2.55f, 1.60f, false, true, false, 0.33f},
    {"QR", 4.10f, 1.75f, 0.95f, 2.70f, 1.50f, false, true, true, 0.0f},
    {"Q8", 4.50f, 1.85f, 0.95f, 2.85f, 1.55f, false, true, true, 0.0f},
    {"GP", 4.60f, 1.80f, 0.95f, 3.05f, 1.45f, false, true, true, 0.0f},
    {"JN", 3.20f, 1.40f, 0.90f, 2.10f, 1.25f, false, true, true, 0.0f},
};

enum Drive { kRear = 1, kFront = 2, kAll = 3 };
enum EnginePlace { kEngineFront, kEngineMid };

struct TyreSpec {
  int width;   // mm
  int aspect;  // %
  int rim;     // inches
};

struct CarSpec {
  const char* longName;
  const char* code;
  const char* model;
  int classIndex;
  int gearbox;         // drive kind of the definition
  int driven;
  int frontSplit;      // % with all wheels driven
  int enginePlace;
  float dryMass;       // kg
  int gears;           // forward gears
  const float* ratios;
  float finalDrive;
  TyreSpec front, rear;
  int dash;
  const char* anim;
  float tank;          // litres
  bool abs;
  bool aiRallycross;
};

inline constexpr float kRoad5[7] = {3.45f, 1.95f, 1.36f, 1.03f, 0.84f, 0.84f, 0.84f};
inline constexpr float kRoad6[7] = {3.36f, 2.06f, 1.46f, 1.13f, 0.92f, 0.78f, 0.78f};
inline constexpr float kRace6[7] = {2.92f, 2.06f, 1.61f, 1.33f, 1.13f, 0.98f, 0.98f};
inline constexpr float kBike6[7] = {2.80f, 2.05f, 1.70f, 1.48f, 1.33f, 1.20f, 1.20f};
inline constexpr float kGp7[7] = {3.30f, 2.50f, 2.05f, 1.74f, 1.52f, 1.35f, 1.22f};
inline constexpr float kBu4[7] = {3.30f, 2.00f, 1.35f, 1.00f, 1.00f, 1.00f, 1.00f};

inline constexpr CarSpec kCarSpecs[20] = {
    {"DE VEV", "VEC", "VE", 2, 1, kFront, 0, kEngineFront, 930, 5, kRoad5, 4.06f, {175, 65, 14}, {175, 65, 14}, 1, "road", 45, false, true},
    {"KORA GT", "KOG", "KO", 2, 1, kFront, 0, kEngineFront, 1110, 5, kRoad5, 4.07f, {195, 55, 15}, {195, 55, 15}, 1, "road", 55, false, true},
    {"KORA GT TURBO", "KOT", "KO", 1, 1, kFront, 0, kEngineFront, 1170, 6, kRoad6, 3.94f, {205, 50, 16}, {205, 50, 16}, 1, "road", 55, true, true},
    {"TAVO GT", "TA4", "TA", 1, 1, kAll, 40, kEngineFront, 1340, 6, kRoad6, 4.11f, {215, 45, 17}, {215, 45, 17}, 2, "road", 65, true, true},
    {"NUXA TURBO", "NUX", "NU", 1, 1, kRear, 0, kEngineFront, 1250, 6, kRoad6, 3.73f, {225, 45, 17}, {245, 40, 17}, 2, "road", 65, true, true},
    {"PELIX 4", "PL4", "PL", 2, 1, kRear, 0, kEngineFront, 950, 5, kRoad5, 4.30f, {195, 50, 15}, {195, 50, 15}, 1, "road", 50, false, true},
    {"PELIX 6", "PL6", "PL", 1, 1, kRear, 0, kEngineFront, 1070, 6, kRoad6, 3.64f, {205, 45, 16}, {225, 45, 16}, 1, "road", 55, true, false},
    {"MOZI 5", "MOB", "MO", 0, 2, kRear, 0, kEngineMid, 190, 6, kBike6, 4.90f, {120, 70, 17}, {180, 55, 17}, 4, "bike", 18, false, false},
    {"BUMO 1000", "BU1", "BU", 2, 1, kRear, 0, kEngineFront, 680, 4, kBu4, 4.13f, {145, 70, 13}, {145, 70, 13}, 3, "road", 45, false, true},
    {"ZODOVAZUV", "ZOD", "ZO", 1, 1, kRear, 0, kEngineFront, 1140, 5, kRoad5, 3.54f, {225, 50, 16}, {255, 45, 16}, 1, "road", 70, false, false},
    {"SAREN 50", "SA5", "SA", 1, 1, kRear, 0, kEngineMid, 1270, 6, kRoad6, 3.70f, {235, 40, 18}, {285, 35, 18}, 2, "gt", 70, true, false},
    {"FORMULA QR", "QRX", "QR", 4, 4, kRear, 0, kEngineMid, 480, 6, kRace6, 3.70f, {200, 50, 13}, {250, 45, 13}, 6, "formula", 60, false, false},
    {"DE VEV GTR", "VER", "VE", 5, 4, kFront, 0, kEngineFront, 950, 6, kRace6, 4.40f, {245, 40, 17}, {245, 40, 17}, 4, "gt", 100, true, false},
    {"BUMO GTR", "BUR", "BU", 5, 1, kRear, 0, kEngineFront, 690, 5, kRoad5, 4.30f, {205, 50, 13}, {225, 50, 13}, 4, "gt", 100, true, false},
    {"FORMULA Q8", "QR8", "Q8", 4, 4, kRear, 0, kEngineMid, 590, 6, kRace6, 4.50f, {270, 55, 13}, {330, 45, 13}, 6, "formula", 60, false, false},
    {"NUXA GTR", "NUR", "NU", 5, 4, kRear, 0, kEngineFront, 1090, 6, kRace6, 3.90f, {265, 40, 18}, {295, 35, 18}, 4, "gt", 100, true, false},
    {"KORA GTR", "KOR", "KO", 5, 4, kRear, 0, kEngineFront, 1070, 6, kRace6, 3.90f, {265, 40, 18}, {295, 35, 18}, 4, "gt", 100, true, false},
    {"SAREN GTR", "SAR", "SA", 5, 1, kRear, 0, kEngineMid, 1110, 6, kRace6, 3.60f, {275, 40, 18}, {305, 35, 18}, 4, "gt", 100, true, false},
    {"GRANDE PRIX", "GP1", "GP", 10, 5, kRear, 0, kEngineMid, 520, 7, kGp7, 5.30f, {245, 55, 13}, {325, 45, 13}, 6, "formula", 150, false, false},
    {"FORMULA NOVA", "JNR", "JN", 11, 3, kRear, 0, kEngineMid, 250, 5, kRoad5, 4.95f, {180, 50, 10}, {200, 50, 10}, 5, "formula", 25, false, false},
};

inline float TyreRadius(const TyreSpec& t) { return float(t.width) / 1000.0f * float(t.aspect) / 100.0f + float(t.rim) * 0.0127f; }

// The driver's seat of a car (metres, car frame): on the left of a two-seater, low over the floor
// that sits above the car's front tyre.
struct Seat {
  float x, y, z;
};
inline Seat SeatOf(const CarSpec& c, const BodySpec& b) {
  const float low = (b.bike ? 0.2f : b.singleSeater ? 0.05f : 0.12f) - TyreRadius(c.front);
  const bool mid = c.enginePlace == kEngineMid;
  // A seated figure's thighs rest 0.2 m above its seat point, so a bike's point lies some 0.58 m up, under
  // a saddle at 0.8 m: a point at the saddle put the rider's weight 0.2 m too high, and the bike swung past
  // its lean and fell as it braked leaned.
  return {b.singleSeater ? 0.0f : -0.38f, (b.bike ? -0.2f : mid ? 0.1f : -0.15f) * b.wheelbase,
          low + (b.bike ? 0.375f : 0.05f)};
}

// Half width of a single-seater's tub: clear of its widest tyre by a hand's breadth.
inline float SingleSeaterHalfWidth(const BodySpec& b) {
  float tyre = 0.0f;
  for (const CarSpec& c : kCarSpecs)
    if (c.model[0] == b.code[0] && c.model[1] == b.code[1])
      tyre = std::fmax(tyre, float(c.front.width > c.rear.width ? c.front.width : c.rear.width) / 1000.0f);
  return std::fmin(b.width / 2.0f, b.track / 2.0f - tyre / 2.0f - 0.15f);
}

inline const BodySpec* FindBodySpec(const char* code) {
  for (const BodySpec& b : kBodySpecs)
    if (b.code[0] == code[0] && b.code[1] == code[1]) return &b;
  return nullptr;
}

}  // namespace kvz::mkdata

// Vehicle definitions of the 20 default cars, written with the program's own writer: class, drive,
// engine (from the engine family's files), setups, colours, mass elements, frame, wheels, rims and
// aerodynamic elements. Tube weights and the balance mass are solved through the program's own setup
// application until the dry mass and the front weight share meet the table.
#include <cmath>
#include <cstring>
#include <memory>
#include <string>

#include "core/datafile.h"
#include "core/fixed.h"
#include "render/car_models.h"
#include "tools/mkdata/engine_specs.h"
#include "tools/mkdata/mkdata.h"
#include "tools/mkdata/vehicle_specs.h"
#include "vehicle/apply_setup.h"
#include "vehicle/engine_file.h"
#include "vehicle/rim.h"
#include "vehicle/vehdef.h"

namespace kvz::mkdata {

int32_t Fixed(float metres);

namespace {


void SetText(char* dst, size_t size, const char* src) {
  std::memset(dst, 0, size);
  std::strncpy(dst, src, size - 1);
}

uint16_t GearValue(float ratio) {
  const float v = (ratio - 0.5f) * 65535.0f / 7.0f;
  return uint16_t(std::lround(std::fmin(std::fmax(v, 0.0f), 65534.0f)));
}

bool IsRace(const CarSpec& c) { return c.classIndex == 4 || c.classIndex == 5 || c.classIndex >= 10; }
bool IsRoad(const CarSpec& c) { return !IsRace(c) && c.classIndex != 0; }
bool HeavyRoadCar(const CarSpec& c) { return IsRoad(c) && c.dryMass >= 800; }


// Height of the centre of mass above the ground: a road car's sits about 0.37 of its height up, a GT's
// lower on stiffer, stripped bodies, a single-seater's near the floor; a bike's near half a metre up
// (its rider sits above it).
float TargetCentreHeight(const CarSpec& c, const BodySpec& b) {
  if (b.bike) return 0.4f * b.height;
  if (b.singleSeater) return 0.3f * b.height;
  return (c.classIndex == 5 ? 0.32f : 0.37f) * b.height;
}

// Drag and lift from the body's frontal area and the class, in newtons per (m/s)^2 (half the air
// density times the coefficient's area). Lift is negative where wings press the car down.
struct AeroTarget {
  float drag, lift;
};
AeroTarget TargetAero(const CarSpec& c, const BodySpec& b) {
  constexpr float halfRho = 0.6125f;
  switch (c.classIndex) {
    case 10: return {halfRho * 1.45f, -halfRho * 5.7f};  // grand prix: about 1.5 times its weight at 190 km/h
    case 4: return {halfRho * 1.0f, -halfRho * 2.6f};
    case 11: return {halfRho * 1.1f, -halfRho * 0.5f};   // open wheels, small wings
    case 5: return {halfRho * 0.42f * 0.85f * b.width * b.height, -halfRho * 1.6f};
    default: break;
  }
  const float area = (b.bike ? 0.6f : 0.82f) * b.width * b.height;
  return {halfRho * b.dragCoefficient * area, b.bike ? 0.0f : halfRho * 0.1f * area};
}

// Wing lift coefficient per unit of lift factor at the wing's angle (degrees).
float WingLift(float degrees) { return std::sin(2.0f * degrees * kPi / 180.0f) * 1.03923f + 0.1f; }
float WingDrag(float degrees) { return (1.0f - std::cos(2.0f * degrees * kPi / 180.0f)) * 1.8f + 0.1f; }

// Front weight share the table asks for, by layout.
float TargetFrontShare(const CarSpec& c) {
  if (c.driven == kFront) return 0.62f;
  if (c.enginePlace == kEngineMid || (IsRace(c) && c.classIndex != 5)) return 0.43f;
  return 0.52f;
}

void FillWheelDef(WheelDef& d, const TyreSpec& t, const BodySpec& b, float casterDegrees) {
  d = WheelDef();
  d.tyreWidth = float(t.width) / 1000.0f;
  d.aspectRatio = float(t.aspect) / 100.0f;
  d.rimRadius = float(t.rim) * 0.0127f;
  d.rimWidth = d.tyreWidth * 0.85f;
  d.rimBytes[0] = 1;  // double wishbone
  d.rimBytes[1] = 10;
  d.rimBytes[4] = 5;
  d.rimBytes[5] = 6;
  d.rimBytes[6] = uint8_t(std::lround(d.rimRadius * 800.0f));
  d.restHeight = 0.06f;
  d.casterAngle = casterDegrees * kPi / 180.0f;
  const float a = 0.05f;
  d.geometry[0] = 0.12f;           // kingpin inclination
  d.geometry[2] = a;               // offset of the contact from the mount
  d.geometry[3] = b.track + 2.0f * a;  // puts the upright camber-free at half the track
  d.armValues[0] = 0.3f;
  d.armValues[1] = 0.25f;
}

// The car's wheel model: one spoke on the outer side of the rim, from the hub to the rim, standing in
// the wheel's plane (x is the axle); the car replicates it round the axle by its wheel style.
void FillWheelModel(ObjectModel& m, const WheelDef& front) {
  InitObjectModel(m);
  SetText(m.name, sizeof m.name, "wheel");
  m.type = 2;
  m.flags = 0x40 | 0x80;
  m.lodCount = 1;
  m.lodDistance[0] = Fixed(60.0f);
  m.groupCount = 1;
  m.partWidth = 1;
  m.partHeight = 1;
  m.parts.assign(1, ModelPart{});
  SetText(m.parts[0].name, sizeof m.parts[0].name, "M2spoke");
  m.parts[0].red = m.parts[0].green = m.parts[0].blue = 190;
  const float x = front.rimWidth * 0.25f, inner = 0.035f, outer = front.rimRadius - 0.012f;
  const float half[3] = {0.01f, 0.018f, (outer - inner) / 2.0f}, centre[3] = {x, 0.0f, (outer + inner) / 2.0f};
  const uint16_t first = uint16_t(m.points.size());
  for (int c = 0; c < 8; ++c) {
    ModelPoint q{};
    q.x = Fixed(centre[0] + ((c & 1) ? -half[0] : half[0]));
    q.y = Fixed(centre[1] + ((c & 2) ? -half[1] : half[1]));
    q.z = Fixed(centre[2] + ((c & 4) ? -half[2] : half[2]));
    m.points.push_back(q);
  }
  AddBoxTriangles(m, first, 0, 0, 0, 0);
  ModelTexture t{};
  SetText(t.name, sizeof t.name, "WHEEL");
  m.textures.push_back(t);
  ModelMaterial mat{};
  SetText(mat.name, sizeof mat.name, "PLAIN SHINY");
  mat.scaleU = mat.scaleV = 2;
  mat.offsetV = 62;
  m.materials.push_back(mat);
  TextureMapping map{};
  SetText(map.name, sizeof map.name, "RIM");
  map.type = 3;
  map.sLow = map.tLow = -0x8000;
  map.sHigh = map.tHigh = 0x8000;
  m.mappings.push_back(map);
  SetText(m.groupNames[0], 9, "main");
}

// The rim's outline in the cross-section (x across the rim, its first two points the rim's edges at
// -1 and 1; y a quarter of the hub ring's radius a unit): a lip inside the outer rim edge and the hub
// cap on the axis, in the rim and spoke colours.
void FillRimDesign(RimDesign& d) {
  d.outline = {{-1.0f, 4.0f}, {1.0f, 4.0f}, {0.7f, 3.4f}, {0.9f, 0.9f}, {0.9f, 0.0f}};
  RimMaterial rim{}, spoke{};
  rim.bytes[0] = rim.bytes[1] = 170, rim.bytes[2] = 175;
  spoke.bytes[0] = spoke.bytes[1] = 200, spoke.bytes[2] = 205;
  SetText(reinterpret_cast<char*>(rim.bytes + 4), 12, "B1rim");
  SetText(reinterpret_cast<char*>(spoke.bytes + 4), 12, "M2spoke");
  d.materials = {rim, spoke};
  d.materialWidth = 1;
  d.materialHeight = 2;
  d.spokes = {SpokeRecord{{1, 2, 0, 1}}, SpokeRecord{{3, 4, 1, 0}}};
  d.spokeCount = uint8_t(d.spokes.size());
}

// The wishbones of each axle: an upper and a lower A-arm from two pick-ups on the body to the upright
// (fixed points -1 to -4), and on a single-seater a push rod from the lower end of the upright to the
// top of the tub. Links end at the uprights, so they carry no mass; only a single-seater shows them in
// the car view, where its wheels stand clear of the body.
void AddSuspensionLinks(Car& car, const BodySpec& b) {
  if (b.bike) return;
  const float R = DesignWheelRadius(b);
  const float inner = (b.singleSeater ? SingleSeaterHalfWidth(b) : b.width / 2.0f - 0.1f) * 0.9f;
  const float top = b.height - R - 0.08f;
  const uint32_t flags = 2u | (b.singleSeater ? 1u : 0u);  // bit 1: the file gives the thickness
  const float width = 0.012f;
  for (int axle = 0; axle < 2; ++axle) {
    const float y = (axle == 1 ? 0.5f : -0.5f) * b.wheelbase;
    const float lower = axle == 1 ? -2.0f : -4.0f, upper = axle == 1 ? -1.0f : -3.0f;
    const float pickups[][4] = {{inner, y - 0.15f, -0.07f, lower}, {inner, y + 0.15f, -0.07f, lower},
                                {inner, y - 0.12f, 0.1f, upper},   {inner, y + 0.12f, 0.1f, upper},
                                {inner * 0.55f, y, top, lower}};
    const int count = b.singleSeater ? 5 : 4;
    for (int i = 0; i < count; ++i) {
      FramePoint q{};
      q.pos[0] = Fixed(pickups[i][0]);
      q.pos[1] = Fixed(pickups[i][1]);
      q.pos[2] = Fixed(pickups[i][2]);
      car.framePoints.push_back(q);
      car.frameTubes.push_back(FrameTube{int16_t(car.framePoints.size() - 1), int16_t(pickups[i][3]), 0.0f, width, flags});
    }
  }
}

// Frame of the right half (tubes are mirrored by the mass build): sills, cross members, pillars and a
// roof or hoop, and the axle pick-ups of kinds 1 to 3; with bumpers, an upper and a lower beam across
// each end of the body.
void FillFrame(Car& car, const BodySpec& b, bool bumpers) {
  const float R = DesignWheelRadius(b);
  const float zf = (b.singleSeater ? 0.08f : 0.15f) - R, zt = b.height - R - 0.05f;
  const float hl = b.length / 2.0f - 0.25f, ry = -b.wheelbase / 2.0f, fy = b.wheelbase / 2.0f;
  // A bike's frame is a narrow spine between its wheels.
  const float xs = b.bike ? 0.1f : b.singleSeater ? 0.3f : b.width / 2.0f - 0.1f;
  const float xr = b.bike ? 0.05f : b.singleSeater ? 0.15f : xs * 0.75f;
  const float xp = std::fmax(0.05f, b.track / 2.0f - 0.35f);
  const float pts[12][4] = {
      {xs, -hl, zf, 0}, {xs, ry, zf, 0}, {xs, fy, zf, 0}, {xs, hl, zf, 0},
      {xr, ry + 0.4f, zt, 0}, {xr, fy - 0.7f, zt, 0},
      {xp, ry, -0.1f, 1}, {xp - 0.05f, ry, 0.12f, 2}, {xp + 0.15f, ry, 0.35f, 3},
      {xp, fy, -0.1f, 1}, {xp - 0.05f, fy, 0.12f, 2}, {xp + 0.15f, fy, 0.35f, 3},
  };
  car.framePoints.clear();
  for (const auto& p : pts) {
    FramePoint q{};
    q.pos[0] = Fixed(p[0]);
    q.pos[1] = Fixed(p[1]);
    q.pos[2] = Fixed(p[2]);
    q.kind = uint8_t(p[3]);
    car.framePoints.push_back(q);
  }
  const int tubes[][3] = {{0, 1, 3}, {1, 2, 3}, {2, 3, 3}, {0, 0, 2}, {1, 1, 2}, {2, 2, 2}, {3, 3, 2},
                          {1, 4, 2}, {2, 5, 2}, {4, 5, 2}, {4, 4, 1}, {5, 5, 1}, {6, 1, 1}, {7, 1, 1},
                          {8, 4, 1}, {9, 2, 1}, {10, 2, 1}, {11, 5, 1}};
  car.frameTubes.clear();
  for (const auto& t : tubes) car.frameTubes.push_back(FrameTube{int16_t(t[0]), int16_t(t[1]), float(t[2]), 0.0f, 0u});
  if (bumpers) {
    const float ends = b.length / 2.0f - 0.1f;
    for (const float y : {-ends, ends})
      for (const float z : {0.3f - R, 0.55f - R}) {
        FramePoint q{};
        q.pos[0] = Fixed(xs);
        q.pos[1] = Fixed(y);
        q.pos[2] = Fixed(z);
        const int16_t i = int16_t(car.framePoints.size());
        car.framePoints.push_back(q);
        car.frameTubes.push_back(FrameTube{i, i, 0.0f, 0.0f, 0u});
      }
  }
  AddSuspensionLinks(car, b);
}

// The frame's tubes at k times their base weights (kg/m); the bumper beams, after them, at ends kg/m.
void ScaleTubes(Car& car, float k, float ends) {
  static const float base[] = {3, 3, 3, 2, 2, 2, 2, 2, 2, 2, 1, 1, 1, 1, 1, 1, 1, 1};
  // The frame's own tubes, then the bumper beams; the suspension links give their own thickness and
  // carry no mass.
  for (size_t i = 0; i < car.frameTubes.size(); ++i) {
    FrameTube& t = car.frameTubes[i];
    if (i < std::size(base)) SetTubeCrossSection(t, base[i] * k);
    else if (!(t.flags & 2u)) SetTubeCrossSection(t, ends);
  }
}

// Yaw inertia over mass x the axles' distances from the centre of mass. A road car's bumpers, lamps,
// boot and engine bay put mass out at its ends, about 0.9 of that; without them a quick turn of the
// wheel at speed swings the yaw rate far past the rate it settles at. Race cars and the bike are
// stripped to the frame (0: no target).
float TargetYawIndex(const CarSpec& c, const BodySpec& b) { return IsRace(c) || b.bike ? 0.0f : 0.9f; }

// Cold pressures of a road car's axle (kPa): a front-driven car's front harder, as it carries
// the engine and the drive; the others' rear, which carries the drive. A heavier rear-driven car's
// fronts run a little softer, which gives it its understeer; a light one's would swing it past its
// yaw rate when the wheel is turned quickly at speed.
int RoadPressure(const CarSpec& c, int axle) {
  if (c.driven == kFront) return axle == 1 ? 265 : 210;
  if (axle == 0) return 240;
  return HeavyRoadCar(c) ? 195 : 210;
}

NamedSetup MakeSetup(const CarSpec& c, const char* name, bool second) {
  NamedSetup n{};
  SetText(n.name, sizeof n.name, name);
  CarSetup& s = n.setup;
  const bool race = IsRace(c);
  s.flags = 0x80 | (c.abs ? 4 : 0) | 2;
  s.ballastPosition = 50;
  s.tyreMaker = uint8_t(race ? 2 : 1);  // the sidewall lettering's row
  s.brakeTorque = 1500.0f;  // brought into the car's range by the setup application
  // A bike's bars turn the front wheel 28 degrees each way.
  const int roadLock = c.classIndex == 0 ? 28 : 35;
  s.maxLock = uint8_t(c.classIndex == 10 ? 15 : (c.classIndex == 4 || c.classIndex == 11) ? 18 : race ? 22 : roadLock);
  s.parallelSteer = race ? 20 : 60;
  s.brakeBalance = race ? 58 : 65;
  s.centreDiffType = 1;
  s.centreViscousTorque = 8;
  s.frontTorqueSplit = uint8_t(c.driven == kAll ? c.frontSplit : 50);
  for (int g = 0; g < 7; ++g) s.gearRatios[g] = GearValue(c.ratios[g]);
  s.finalDrive = GearValue(c.finalDrive);
  s.tcSlip = 50;
  s.tcMinSpeed = 5;  // the lowest the setup allows: the control works from a walking pace
  // A bike's soft compound grips on the edge of its tread, where a leaned tyre runs, about as a car's
  // road tyre does upright: about 1 g at full lean.
  const int tyre = c.classIndex == 0 ? 0 : c.classIndex <= 1 ? 4 : c.classIndex == 2 ? 5 : c.classIndex == 5 ? 2 : 1;
  for (int a = 0; a < 2; ++a) {
    SetupAxle& x = s.axles[a];
    x.rideHeight = 0.0f;
    x.toe = 9;
    x.caster = 60;
    x.tyreType = uint8_t(tyre);
    // A road car's fronts stand upright and its rears lean in 2 degrees: the rear holds on where the
    // front lets go, so it understeers.
    x.camberLeft = x.camberRight = uint8_t(race ? 20 : IsRoad(c) ? (a == 1 ? 45 : 25) : 37);
    // A clutch-pack differential on a road car's driven axle holds its nose wider under power: understeer
    // that, unlike softer front tyres, does not swing the car further past its yaw rate when the wheel is
    // turned quickly at speed. A rear- or all-driven car's locks harder, with a preload, as its inside
    // rear would otherwise spin up and let the tail come round; a front-driven car's rear axle is open.
    const bool frontDriven = IsRoad(c) && c.driven == kFront;
    x.diffType = uint8_t(race || (IsRoad(c) && (!frontDriven || a == 1)) ? 3 : 0);
    x.diffViscousTorque = 5;
    x.diffLockPower = uint8_t(IsRoad(c) && !frontDriven ? 70 : 40);
    x.diffLockCoast = 20;
    x.diffPreload = uint8_t(IsRoad(c) && !frontDriven ? 15 : 5);
    x.pressureLeft = x.pressureRight = uint16_t(c.classIndex == 10 ? 200 : race ? 170 : RoadPressure(c, a));
  }
  if (second && c.aiRallycross)
    for (SetupAxle& x : s.axles) x.tyreType = 6;
  return n;
}

// Springs from a natural frequency and the corner mass; dampers from the critical damping, rebound
// firmer than bump, so that the body settles within a bounce or two. The wheels hang below the body's
// design position by the static sag (driver and fuel on board), so that the loaded car sits at its
// design height with 6 cm (a bike 12 cm) left to compress; the rallycross setup stands 3 cm taller.
void SetSprings(Car& car, const CarSpec& c, float frontShare) {
  const BodySpec* body = FindBodySpec(c.model);
  const float hz = IsRace(c) ? (c.classIndex == 5 ? 2.5f : 3.5f) : 1.5f;
  const bool bike = body && body->bike;
  const float designRadius = body ? DesignWheelRadius(*body) : 0.3f;
  for (size_t i = 0; i < car.namedSetups.size(); ++i) {
    CarSetup& s = car.namedSetups[i].setup;
    const float soft = i == 0 ? 1.0f : 0.8f;
    for (int a = 0; a < 2; ++a) {
      const float corner = c.dryMass * (a == 1 ? frontShare : 1.0f - frontShare) / (bike ? 1.0f : 2.0f);
      // A heavier road car's rear springs are softer, so that the front takes more of the roll: its
      // front tyres reach their limit first. A light one's would let it roll too far.
      const float w = 2.0f * kPi * hz * (HeavyRoadCar(c) && a == 0 ? 0.8f : 1.0f);
      SetupAxle& x = s.axles[a];
      x.spring = std::round(w * w * corner * soft / 100.0f) * 100.0f;
      const float critical = 2.0f * std::sqrt(x.spring * corner);
      // A bike's light wheels under a short frame want firmer damping to settle as quickly.
      x.rebound = std::round((IsRace(c) || bike ? 0.7f : 0.6f) * critical / 10.0f) * 10.0f;
      x.bump = std::round(0.5f * x.rebound / 10.0f) * 10.0f;
      // A road car's front bar takes most of the roll: its front tyres reach their limit first.
      const float bar = (i == 0 ? 0.5f : 0.35f) * (IsRoad(c) ? (a == 1 ? 1.6f : 0.4f) : 1.0f);
      x.antiRoll = std::round(x.spring * bar / 100.0f) * 100.0f;
      // The wheel centre at rest, body frame: a tyre larger than the design one hangs lower.
      WheelDef& d = car.axles[a];
      const float rest = d.aspectRatio * d.tyreWidth + d.rimRadius - designRadius;
      if (i == 0) d.restHeight = rest + (bike ? 0.12f : 0.06f);  // a bike's forks travel further
      const float sag = 1.1f * 9.81f / (w * w);
      x.rideHeight = std::round((rest - sag) * 100.0f) / 100.0f - (i == 1 && c.aiRallycross ? 0.03f : 0.0f);
    }
  }
}

struct Built {
  std::unique_ptr<Car> car;
  float frontShare = 0.0f;
};

// The dashboard layout block of the instrument-panel types, in the upper half of the dashboard picture
// (the half the cockpit's instrument face shows): dials and lamps for types 1 and 2, the fan-shaped rev
// scale with digital readouts for type 3. The on-screen types 4 to 6 keep only the flags word.
void SetDashBlock(Car& k, const CarSpec& c, bool race) {
  std::memset(k.dashRecords, 0, sizeof k.dashRecords);
  uint32_t flags = race ? 2 : 0;
  uint8_t* b = k.dashRecords;
  auto put = [&](int at, std::initializer_list<int> bytes) {
    for (int v : bytes) b[at++] = uint8_t(v);
  };
  k.dashRecordCount = 4;
  if (c.dash >= 1 && c.dash <= 3) {
    k.dashRecordCount = kDashRecordBytes;
    // Twelve lamps in a row along the top edge, plain squares.
    for (int i = 0; i < 12; ++i) put(16 + 4 * i, {45 + 10 * i, 6, 3, 0});
  }
  if (c.dash == 1 || c.dash == 2) {
    put(64, {40, 72, 12, 16});              // gear letter inside the rev dial
    put(80, {160, 50, 45, 54, 52});         // speed
    put(88, {40, 50, 45, 54, 52});          // revs
    put(96, {100, 22, 45, 54, 18});         // boost or frame rate
    put(112, {85, 86, 24, 12, 16});         // gauge A
    put(120, {115, 86, 24, 12, 16});        // fuel
    if (c.dash == 1) {
      put(104, {100, 55, 18, 72, 18});      // clock
    } else {
      // White face: the clock gives way to a digital panel in a black window.
      flags |= 0x10;
      put(4, {2});
      put(8, {20, 40, 20, 0, 120, 255, 120});
      put(68, {23, 13, 18, 8});
      put(72, {24, 14, 16, 6});
    }
  } else if (c.dash == 3) {
    put(4, {100, 85, 30, 24, 70, 60, 80, 60, 82, 7});  // the rev fan: centre, angles, radii, ticks, labels
    put(64, {100, 60, 15, 22});                       // gear
    put(68, {128, 70, 12, 18});                       // speed readout
    put(72, {100, 90, 6, 8});                         // fuel and setting lines
  }
  std::memcpy(b, &flags, 4);
}

bool BuildCar(const Context& ctx, const CarSpec& c, int index, Built& out, std::string* error) {
  const BodySpec* b = FindBodySpec(c.model);
  const EngineSpec* es = FindEngineSpec(c.code);
  if (!b || !es) {
    *error = std::string(c.code) + ": no body or engine in the tables";
    return false;
  }
  auto car = std::make_unique<Car>();
  Car& k = *car;
  SetEngineBaseDefaults(k.engine);
  Engine sound;
  const std::string enginePath = ctx.Path(std::string("data/engine/") + c.code + "_default.eng");
  if (!LoadEngine(&k.engine, enginePath, 0, &sound)) {
    *error = "cannot read " + enginePath;
    return false;
  }
  const bool race = IsRace(c);
  const bool road = !race && c.classIndex != 0;
  uint32_t flags = 0x80000000u | 0x8000000u | kVehTankCapacity;
  if (road) flags |= kVehPassengerSeat | kVehSpareWheel;
  // Front-drive cars and bikes turn their crankshaft across the frame: its reaction pitches, not rolls.
  if (c.driven == kFront || b->bike) flags |= kVehTransverseEngine;
  if (b->wings && race) flags |= kVehWingLoad;
  // Race cars let their drivers trim the brake balance and the anti-roll bars on the move.
  if (race) flags |= kVehPitLimiter | kVehLiveBrakeBalance | kVehLiveAntiRoll;
  k.vehicleFlags = int32_t(flags);
  k.vehicleFlags2 = (1 << 24) | (c.abs ? 1 : 0);
  k.typeIndex = c.classIndex;
  k.driveKind = c.gearbox;
  k.drivenAxles = uint8_t(c.driven);
  k.namedSetups = {MakeSetup(c, "DEFAULT", false), MakeSetup(c, c.aiRallycross ? "RALLYCROSS" : "SOFT", true)};
  const char* colourNames[4] = {"DEFAULT", "BLUE", "SPLIT", "RETRO"};
  k.colours.clear();
  for (int i = 0; i < 4; ++i) {
    ColourConfig col{};
    SetText(col.name, sizeof col.name, colourNames[i]);
    for (int g = 0; g < 8; ++g) {
      col.colours[g].r = uint8_t((37 * index + 60 * i + 20 * g) & 0xFF);
      col.colours[g].g = uint8_t((90 + 23 * index + 40 * i) & 0xFF);
      col.colours[g].b = uint8_t((150 + 11 * index + 70 * i + 10 * g) & 0xFF);
    }
    k.colours.push_back(col);
  }
  std::memset(k.configs, 0, sizeof k.configs);
  if (b->open) {
    k.configCount = 2;
    SetText(k.configs[0].name, 13, "ROOF");
    k.configs[0].variant = -1;
    SetText(k.configs[1].name, 13, "OPEN ROOF");
    k.configs[1].variant = int32_t(~2u);
    k.vehicleFlags |= int32_t(kVehOpenRoofDrag);
  } else {
    k.configCount = 1;
    SetText(k.configs[0].name, 13, "DEFAULT");
    k.configs[0].variant = -1;
  }
  const float wb = b->wheelbase;
  const float R = TyreRadius(c.front);
  const float low = (b->bike ? 0.2f : b->singleSeater ? 0.05f : 0.12f) - R;
  const bool mid = c.enginePlace == kEngineMid;
  k.enginePosition[0] = 0.0f;
  k.enginePosition[1] = b->bike ? 0.05f * wb : mid ? -0.25f * wb : 0.42f * wb;
  k.enginePosition[2] = low + (b->bike ? 0.25f : 0.3f);
  const Seat seat = SeatOf(c, *b);
  k.seatPosition[0] = seat.x;
  k.seatPosition[1] = seat.y;
  k.seatPosition[2] = seat.z;
  k.tankDefinedPosition[0] = 0.0f;
  k.tankDefinedPosition[1] = mid ? -0.05f * wb : -0.38f * wb;
  k.tankDefinedPosition[2] = low + 0.2f;
  k.extraMass = 0.06f * c.dryMass;
  k.extraMassPosition[0] = 0.0f;
  k.extraMassPosition[1] = 0.0f;
  k.extraMassPosition[2] = low + 0.15f;
  k.spareWheelPosition[0] = 0.0f;
  k.spareWheelPosition[1] = -b->length / 2.0f + 0.45f;
  k.spareWheelPosition[2] = low + 0.1f;
  k.steeringDefinition[0] = 0.0f;
  k.steeringDefinition[1] = race ? 4.7f : 7.5f;
  k.steeringDefinition[2] = 0.0f;
  k.steeringDefinition[3] = SteeringColumnTilt(b->singleSeater);
  k.tankCapacity = c.tank;
  k.shiftTimes[0] = k.shiftTimes[1] = k.shiftTimes[2] = 0.1f;
  k.aidFlags = race ? 0 : 1;
  k.dashKind = uint8_t(c.dash);
  SetDashBlock(k, c, race);
  SetText(k.shortName, sizeof k.shortName, c.code);
  const uint8_t wings[8] = {0, uint8_t(b->wings && race ? 25 : 0), 0, 0, 0, uint8_t(b->wings && race ? 25 : 0), 0, 0};
  std::memcpy(k.wingRanges, wings, 8);
  if (b->wings && race) {
    k.namedSetups[0].setup.rearWing = k.namedSetups[1].setup.rearWing = 10;
    k.namedSetups[0].setup.frontWing = k.namedSetups[1].setup.frontWing = 8;
  }
  k.gearCount = c.gears + 2;
  k.gearRatios[0] = -3.2f;
  SetText(k.driverAnimName, sizeof k.driverAnimName, c.anim);
  const uint8_t lights[8][4] = {{200, 20, 20, 0},  {255, 250, 230, 0}, {160, 10, 10, 0},  {255, 140, 0, 0},
                                {255, 140, 0, 0},  {240, 40, 20, 0},   {255, 255, 255, 0}, {255, 250, 230, 0}};
  std::memcpy(k.lightColours, lights, sizeof lights);
  SetText(k.modelCode, sizeof k.modelCode, c.model);
  const float yawIndex = TargetYawIndex(c, *b);
  FillFrame(k, *b, yawIndex > 0.0f);
  // A bike has one wheel on each axle, on the centre line.
  const int wheelCount = b->bike ? 2 : 4;
  k.wheels.assign(size_t(wheelCount), Wheel{});
  const float mounts[4][2] = {{-1, -1}, {1, -1}, {-1, 1}, {1, 1}};
  const float bikeMounts[2][2] = {{0, -1}, {0, 1}};
  for (int i = 0; i < wheelCount; ++i) {
    const float(&m)[2] = b->bike ? bikeMounts[i] : mounts[i];
    Wheel& w = k.wheels[size_t(i)];
    w.definedMount[0] = m[0] * b->track / 2.0f;
    w.definedMount[1] = m[1] * wb / 2.0f;
    w.definedMount[2] = 0.0f;
  }
  // A road car's steering has little caster: the trail's pull on the column lets the wheels give back
  // part of a quick turn as the tyres take up their load, which at speed swings the yaw rate on past
  // the rate it settles at.
  FillWheelDef(k.axles[0], c.rear, *b, 6.0f);
  FillWheelDef(k.axles[1], c.front, *b, IsRoad(c) ? 2.0f : 6.0f);
  k.wheelStyle[0] = 5;
  FillWheelModel(k.wheelModel, k.axles[1]);
  FillRimDesign(*k.rimDesign);

  // Aerodynamic elements: drag and lift come from the body and the class; the gearing follows from the
  // top speed they leave (below). Wings start at a guess and are sized once their places are known.
  const AeroTarget aero = TargetAero(c, *b);
  const bool winged = b->wings && race;
  if (winged) {
    k.aero[0].liftFactor = 0.4f * aero.lift / WingLift(10.0f);
    k.aero[1].liftFactor = 0.4f * aero.lift / WingLift(8.0f);
  }
  k.aero[2].liftFactor = k.aero[3].liftFactor = winged ? 0.1f * aero.lift : (aero.lift != 0.0f ? 0.5f * aero.lift : 0.01f);

  // Solve through the setup application itself: the frame carries a quarter of the dry mass, the
  // balance mass makes up the rest and its position the front share; the body drag gives the drag sum.
  k.activeSetup = &k.namedSetups[0].setup;
  k.activeSetupIndex = 0;
  k.activeColour = &k.colours[0];
  k.activeColourIndex = 0;
  k.model = GetCarBodyModel(k.modelCode);
  float scale = 1.0f, ends = 0.0f, bodyDrag = aero.drag * 0.8f;
  // The four bumper beams: their length and their reach from the body's middle.
  const float beam = 2.0f * (b->width / 2.0f - 0.1f), reach = b->length / 2.0f - 0.1f;
  const float target = TargetFrontShare(c);
  const float designRadius = DesignWheelRadius(*b);
  const float centreHeight = TargetCentreHeight(c, *b);
  float share = 0.0f;
  std::string why;
  for (int round = 0; round < 16; ++round) {
    ScaleTubes(k, scale, ends);
    k.aero[2].dragFactor = 0.3f * bodyDrag;
    k.aero[3].dragFactor = 0.7f * bodyDrag;
    SetSprings(k, c, target);
    if (!ApplySetup(k, false, &why)) {
      *error = std::string(c.code) + ": " + why;
      return false;
    }
    share = (k.baseCentre[1] - k.rearAxleY) / k.wheelbase;
    if (yawIndex > 0.0f) {
      // Mass moved to the ends adds about its reach squared to the yaw inertia; the balance mass gives it up.
      const float ab = (k.frontAxleY - k.baseCentre[1]) * (k.baseCentre[1] - k.rearAxleY);
      const float missing = yawIndex * k.baseMass * ab - k.inertia.m[8];
      ends = std::fmax(0.0f, ends + 0.8f * missing / (reach * reach) / (4.0f * beam));
    }
    if (round == 0 && k.tubeMassSum > 0.0f) scale = std::fmin(std::fmax(0.25f * c.dryMass / k.tubeMassSum, 0.2f), 13.0f);
    k.extraMass = std::fmax(5.0f, k.extraMass + (c.dryMass - k.dryMass));
    const float move = (target - share) * k.wheelbase * k.baseMass / k.extraMass;
    k.extraMassPosition[1] = std::fmin(std::fmax(k.extraMassPosition[1] + move, -b->length / 2.0f), b->length / 2.0f);
    const float rise = (centreHeight - (k.baseCentre[2] + designRadius)) * k.baseMass / k.extraMass;
    k.extraMassPosition[2] = std::fmin(std::fmax(k.extraMassPosition[2] + rise, low), b->height - designRadius);
    if (winged) {
      // The wings carry what the body does not, split so that the downforce sits a little behind the
      // weight: the car stays steady as it grows with speed.
      const auto at = [&](int i) { return (k.aero[i].position[1] - k.rearAxleY) / k.wheelbase; };
      const float wings = 0.8f * aero.lift;
      const float front = (target - 0.05f) * aero.lift - 0.1f * aero.lift * (at(2) + at(3));
      const float lf = (front - at(0) * wings) / (at(1) - at(0)), lr = wings - lf;
      const float rear = float(k.namedSetups[0].setup.rearWing), fore = float(k.namedSetups[0].setup.frontWing);
      k.aero[0].liftFactor = lr / WingLift(rear);
      k.aero[1].liftFactor = lf / WingLift(fore);
      k.aero[0].dragFactor = std::fabs(lr) * 0.25f / WingDrag(rear);
      k.aero[1].dragFactor = std::fabs(lf) * 0.25f / WingDrag(fore);
    }
    bodyDrag = std::fmax(0.05f, bodyDrag + (aero.drag - k.aeroTotals[0]));
  }
  if (std::fabs(k.dryMass / c.dryMass - 1.0f) > 0.02f) {
    *error = std::string(c.code) + ": dry mass " + std::to_string(k.dryMass) + " misses the table";
    return false;
  }
  if (std::fabs(k.baseCentre[2] + designRadius - centreHeight) > 0.03f) {
    *error = std::string(c.code) + ": centre of mass " + std::to_string(k.baseCentre[2] + designRadius) +
             " m up misses " + std::to_string(centreHeight);
    return false;
  }
  if (yawIndex > 0.0f) {
    const float ab = (k.frontAxleY - k.baseCentre[1]) * (k.baseCentre[1] - k.rearAxleY);
    const float index = k.inertia.m[8] / (k.baseMass * ab);
    if (std::fabs(index - yawIndex) > 0.03f) {
      *error = std::string(c.code) + ": yaw inertia " + std::to_string(index) + " of m a b misses " +
               std::to_string(yawIndex);
      return false;
    }
  }
  // Gearing: at the rev limit in top gear the car runs 5 % faster than its drag lets it.
  const float drivenRadius = k.axles[c.driven == kFront ? 1 : 0].tyreRadius;
  const float finalDrive = es->limitRpm * 2.0f * kPi / 60.0f * drivenRadius /
                           (c.ratios[c.gears - 1] * 1.05f * k.topSpeedEstimate);
  // Brakes that can lock the wheels with a quarter to spare, balanced as the load lies under hard
  // braking (the front a touch first, so that the car stays straight).
  const float mu = race ? 1.5f : 1.0f;
  const float h = k.baseCentre[2] + designRadius;
  const float front = std::fmin(0.9f, share + 0.9f * mu * h / k.wheelbase);
  const float rf = k.axles[1].tyreRadius, rr = k.axles[0].tyreRadius;
  // A bike stops on its front brake: a rear brake that takes more of the work slides the rear wheel
  // out from under a leaned bike.
  const float balance =
      b->bike ? 0.9f : std::fmin(0.85f, std::fmax(0.5f, front * rf / (front * rf + (1.0f - front) * rr)));
  // The load at 200 km/h, where wings add theirs.
  const float load = (c.dryMass + 70.0f) * 9.81f - std::fmin(0.0f, k.aeroTotals[1]) * 3086.0f;
  const float perAxle = b->bike ? 1.0f : 2.0f;  // wheels on an axle, each with its axle's brake torque
  const ValueRange brakes = GetBrakeTorqueRange(k);
  for (NamedSetup& n : k.namedSetups) {
    n.setup.finalDrive = GearValue(finalDrive);
    n.setup.brakeBalance = uint8_t(std::lround(balance * 100.0f));
    n.setup.brakeTorque =
        std::fmin(brakes.max, std::round(1.25f * mu * load * front * rf / (2.0f * perAxle * balance)));
  }
  if (!ApplySetup(k, false, &why)) {
    *error = std::string(c.code) + ": " + why;
    return false;
  }
  out.frontShare = (k.baseCentre[1] - k.rearAxleY) / k.wheelbase;
  out.car = std::move(car);
  return true;
}

std::string VehPath(const Context& ctx, const CarSpec& c) {
  return ctx.Path(std::string("data/veh/") + c.longName + ".veh");
}

bool LoadModels(const Context& ctx, std::string* error) {
  for (int i = 0; i < kCarModelCount; ++i) {
    const std::string path = ctx.Path(std::string("data/veh/") + kCarModelCodes[i] + ".vob");
    if (!LoadCarBodyModel(i, path)) {
      *error = "cannot load " + path;
      return false;
    }
  }
  return true;
}

bool WriteVehicles(Context& ctx, std::string* error) {
  if (!MakeFolders(ctx.Path("data/veh"), error) || !LoadModels(ctx, error)) return false;
  for (int i = 0; i < 20; ++i) {
    const CarSpec& c = kCarSpecs[i];
    Built built;
    if (!BuildCar(ctx, c, i, built, error)) return false;
    if (!SaveVehicleFile(*built.car, VehPath(ctx, c))) {
      *error = "could not write " + VehPath(ctx, c);
      return false;
    }
  }
  FreeCarBodyModels();
  return true;
}

bool CheckVehicles(Context& ctx, std::string* error) {
  if (!LoadModels(ctx, error)) return false;
  bool ok = true;
  for (const CarSpec& c : kCarSpecs) {
    std::string why;
    std::unique_ptr<Car> car = ReadVehicleFile(VehPath(ctx, c), c.longName, VehicleChoice{}, &why);
    if (!car) {
      *error = VehPath(ctx, c) + ": " + why;
      ok = false;
      break;
    }
    const float share = (car->baseCentre[1] - car->rearAxleY) / car->wheelbase;
    const float lo = c.driven == kFront ? 0.60f : (c.enginePlace == kEngineMid || (IsRace(c) && c.classIndex != 5)) ? 0.40f : 0.50f;
    const float hi = c.driven == kFront ? 0.64f : (c.enginePlace == kEngineMid || (IsRace(c) && c.classIndex != 5)) ? 0.45f : 0.54f;
    CarSetup clamped = car->namedSetups[0].setup;
    ClampSetup(clamped);
    if (std::fabs(car->dryMass / c.dryMass - 1.0f) > 0.02f || share < lo || share > hi ||
        SetupsDiffer(clamped, car->namedSetups[0].setup) || std::strcmp(car->physicsShapeText, ": OK") != 0) {
      *error = VehPath(ctx, c) + ": mass " + std::to_string(car->dryMass) + ", front share " +
               std::to_string(share) + ", shape" + car->physicsShapeText;
      ok = false;
      break;
    }
  }
  FreeCarBodyModels();
  return ok;
}

}  // namespace

KVZ_MKDATA_FAMILY("vehicles", 140, WriteVehicles, CheckVehicles);

}  // namespace kvz::mkdata

#include <gtest/gtest.h>

#include <algorithm>
#include <bit>
#include <cmath>
#include <cstddef>
#include <cstdint>
#include <cstring>
#include <vector>

#include "core/dmath.h"
#include "devices/response_tables.h"
#include "vehicle/ground.h"
#include "vehicle/tyre.h"
#include "vehicle/tyre_rig.h"

namespace kvz {
namespace {

class TyreForceTest : public ::testing::Test {
 protected:
  void SetUp() override { BuildResponseTables(); }
};

TEST_F(TyreForceTest, LoadedWheelUnderLargeBrakeStopsAndNeverSpinsBackwards) {
  for (float brake : {4000.0f, 8000.0f, 20000.0f}) {
    for (float slipDeg : {0.0f, 8.0f}) {
      TyreRig rig;
      TyreRigConfig cfg;
      cfg.brakeTorque = brake;
      cfg.slipAngle = slipDeg * 3.14159265f / 180.0f;
      ASSERT_TRUE(rig.Setup(cfg));
      float least = rig.wheel.angularSpeed;
      for (int i = 0; i < 1000; ++i) {
        rig.Step();
        least = std::fmin(least, rig.wheel.angularSpeed);
      }
      EXPECT_EQ(least, 0.0f) << brake;
      EXPECT_EQ(rig.wheel.angularSpeed, 0.0f) << brake;
      // The locked wheel slides: the ground pulls it back with about the grip limit.
      EXPECT_LT(rig.Longitudinal(), -0.8f * rig.wheel.gripLimit * std::cos(cfg.slipAngle)) << brake;
      EXPECT_NEAR(rig.Vertical(), cfg.load, 0.02f * cfg.load);
    }
  }
}

TEST_F(TyreForceTest, LateralForceFollowsTheFrictionCurve) {
  float previous = 0.0f, limit = 0.0f;
  for (float deg : {0.5f, 1.0f, 2.0f, 3.0f, 4.0f, 6.0f, 10.0f}) {
    TyreRig rig;
    TyreRigConfig cfg;
    cfg.slipAngle = deg * 3.14159265f / 180.0f;
    ASSERT_TRUE(rig.Setup(cfg));
    rig.Run(1.0f);
    const Wheel& w = rig.wheel;
    const float x = w.slip * LongitudinalCurve(false).peak / w.patchLength;
    const float ry = w.slipLat / w.slip;
    const float fx = LookUpResponse(LongitudinalCurve(false), x);
    const float mu = fx + ry * ry * (LookUpResponse(LateralCurve(false), x) - fx);
    const float expected = mu * w.gripLimit;  // far below the deflection limit here
    // The force across the wheel is the curve's share of the grip limit (slightly less the part
    // that goes along the wheel for its rolling resistance).
    EXPECT_NEAR(rig.Lateral(), expected * std::fabs(ry), 0.02f * expected) << deg;
    EXPECT_GE(rig.Lateral(), previous - 1.0f) << deg;  // rises to the peak, then holds
    previous = rig.Lateral();
    limit = w.gripLimit;
  }
  // Past the peak the lateral curve holds 0.95 of the grip limit: a slick carries about 1.45 times its
  // load across the wheel.
  EXPECT_NEAR(previous, 0.95f * limit, 0.03f * limit);
  EXPECT_NEAR(previous / 3500.0f, 1.45f, 0.1f);
}

TEST_F(TyreForceTest, SlowRollingSticksAndFastRollingSlips) {
  // The slip model needs a rolling speed of 2 pi rad/s: about 1.94 m/s for this tyre.
  for (float speed : {1.0f, 1.8f, 2.2f, 10.0f}) {
    TyreRig rig;
    TyreRigConfig cfg;
    cfg.speed = speed;
    cfg.slipAngle = 0.03f;
    ASSERT_TRUE(rig.Setup(cfg));
    rig.Run(0.5f);
    const bool slipModel = speed / rig.def.tyreRadius >= 2.0f * 3.14159265f;
    EXPECT_EQ(rig.wheel.slip > 0.0f, slipModel) << speed;
    EXPECT_GT(rig.Lateral(), 0.0f) << speed;
  }
}

TEST_F(TyreForceTest, DirtBuildsUpOnLooseGroundWithinItsCapsAndComesOffOnTarmac) {
  for (int surface : {2, 4}) {
    TyreRig rig;
    TyreRigConfig cfg;
    cfg.surfaceType = surface;
    cfg.slipAngle = 0.1f;
    ASSERT_TRUE(rig.Setup(cfg));
    const float thickness = rig.wheel.segments[3].zones[1].thickness;
    const float surfaceEnergy = rig.wheel.segments[3].zones[1].surfaceEnergy;
    rig.Run(20.0f);
    const float cap = std::fmin(0.16f, 0.01f * float(kSurfaceTable[surface].dirt));
    float most = 0.0f;
    for (const TyreSegment& s : rig.wheel.segments) {
      EXPECT_LE(s.dirt, cap + 1e-6f);
      most = std::fmax(most, s.dirt);
    }
    EXPECT_GT(most, 0.5f * cap) << surface;
    EXPECT_LE(rig.wheel.dirtCode, 7);
    // Sliding on loose ground neither wears nor heats the tread by sliding.
    EXPECT_EQ(rig.wheel.segments[3].zones[1].thickness, thickness);
    EXPECT_LE(rig.wheel.segments[3].zones[1].surfaceEnergy, surfaceEnergy);

    rig.cfg.surfaceType = 0;
    rig.Run(20.0f);
    float after = 0.0f;
    for (const TyreSegment& s : rig.wheel.segments) after = std::fmax(after, s.dirt);
    EXPECT_LT(after, most) << surface;
  }
}

// A remote car keeps its whole tyre in one segment: the step must take that segment's areas as the whole
// tyre's, or its tread reads sixteen times too hot (and grips as an overheated tyre) and its dirt builds up
// sixteen times too slowly. The same slide leaves it with the grip, heat and dirt of a local wheel.
TEST_F(TyreForceTest, ARemoteWheelsOneSegmentGripsHeatsAndGathersDirtAsALocalWheelsSixteen) {
  for (int surface : {0, 2}) {
    SCOPED_TRACE(surface);
    struct Outcome {
      float lateral, energy, dirt;
    } out[2];
    for (int remote = 0; remote < 2; ++remote) {
      TyreRig rig;
      TyreRigConfig cfg;
      cfg.surfaceType = surface;
      cfg.slipAngle = 0.1f;
      cfg.remote = remote != 0;
      ASSERT_TRUE(rig.Setup(cfg));
      // Short of the loose ground's dirt cap.
      rig.Run(0.05f);
      const int segments = remote ? 1 : kTyreSegments;
      float energy = 0.0f, dirt = 0.0f;
      for (int s = 0; s < segments; ++s) {
        for (const TyreZone& z : rig.wheel.segments[s].zones) energy += z.treadEnergy + z.surfaceEnergy;
        dirt += rig.wheel.segments[s].dirt;
      }
      out[remote] = {rig.Lateral(), energy, dirt / float(segments)};
    }
    EXPECT_GT(out[0].lateral, 500.0f);
    EXPECT_NEAR(out[1].lateral, out[0].lateral, 0.01f * out[0].lateral);
    EXPECT_NEAR(out[1].energy, out[0].energy, 1e-4f * out[0].energy);
    if (surface == 2) {
      EXPECT_GT(out[0].dirt, 0.0f);
      EXPECT_NEAR(out[1].dirt, out[0].dirt, 0.05f * out[0].dirt);
    }
  }
}

TEST_F(TyreForceTest, TreadWornBelowThirtyPercentFails) {
  TyreRig rig;
  TyreRigConfig cfg;
  cfg.brakeTorque = 5000.0f;
  ASSERT_TRUE(rig.Setup(cfg));
  const float full = rig.def.tyreRadius * 0.03f;
  for (TyreSegment& s : rig.wheel.segments)
    for (TyreZone& z : s.zones) {
      z.thickness = 0.302f * full;
      z.treadEnergy *= 0.302f;  // same temperature in the thinner tread
    }
  rig.Step();
  EXPECT_EQ(rig.wheel.failed, 0);
  rig.Run(1.0f);
  EXPECT_EQ(rig.wheel.failed, 1);
  int worn = 0;
  for (const TyreSegment& s : rig.wheel.segments)
    for (const TyreZone& z : s.zones) {
      EXPECT_GE(z.thickness, 0.3f * full * 0.9999f);
      worn += z.thickness <= 0.3f * full;
    }
  EXPECT_GT(worn, 0);
  EXPECT_EQ(*std::min_element(rig.wheel.wearCodes, rig.wheel.wearCodes + 3), 0);
  EXPECT_EQ(TyreNeedsChange(rig.wheel, 100), 1);
}

TEST_F(TyreForceTest, SlidingHeatsTheTreadSurfaceAndDrivingRollsForward) {
  TyreRig rig;
  TyreRigConfig cfg;
  cfg.brakeTorque = 5000.0f;
  ASSERT_TRUE(rig.Setup(cfg));
  rig.Run(0.5f);
  const int seg = TyreSegmentAt(rig.wheel.rotationAngle);
  const float surfaceT = rig.wheel.segments[seg].zones[1].surfaceEnergy /
                         (rig.def.tyreRadius * 0.001f * rig.def.treadZoneArea * 2000.0f * 910.0f);
  EXPECT_GT(surfaceT, 353.15f + 20.0f);

  TyreRig drive;
  cfg = TyreRigConfig();
  cfg.driveTorque = 600.0f;
  ASSERT_TRUE(drive.Setup(cfg));
  drive.Run(1.0f);
  EXPECT_GT(drive.Longitudinal(), 0.8f * 600.0f / drive.def.tyreRadius);
  EXPECT_GT(drive.wheel.slipLong, 0.0f);
  EXPECT_GT(drive.wheel.angularSpeed * drive.def.tyreRadius, cfg.speed);
}

TEST_F(TyreForceTest, EverySurfaceTypeGivesBoundedForces) {
  for (int type = 0; type < kSurfaceTypes; ++type) {
    TyreRig rig;
    TyreRigConfig cfg;
    cfg.surfaceType = type;
    cfg.slipAngle = 0.06f;
    // Drive in proportion to the surface's grip: on the slipperiest the wheel would only spin.
    cfg.driveTorque = 300.0f * GripFactor(cfg.tyreType, type);
    ASSERT_TRUE(rig.Setup(cfg));
    rig.Run(1.0f);
    const Wheel& w = rig.wheel;
    const float horizontal = std::sqrt(rig.Longitudinal() * rig.Longitudinal() + rig.Lateral() * rig.Lateral());
    const float drag = kSurfaceTable[type].rollingDrag * w.normalForce;
    ASSERT_TRUE(std::isfinite(horizontal)) << type;
    EXPECT_LE(horizontal, 1.2f * w.gripLimit + drag) << type;
    EXPECT_GT(rig.Lateral(), 0.2f * w.gripLimit) << type;
    EXPECT_NEAR(rig.Vertical(), cfg.load, 0.02f * cfg.load) << type;
    // Loose ground drags the wheel back; firm ground does not.
    if (drag > 0.0f) {
      EXPECT_LT(rig.Longitudinal(), cfg.driveTorque / rig.def.tyreRadius - 0.5f * drag) << type;
    }
  }
}

// Dry tarmac at 3000 N and 20 m/s: a road tyre carries about its load, a slick half as much again, each
// at the slip a real tyre peaks at (6-10 degrees across, 8-15 % along for a tyre at its usual load).
TEST_F(TyreForceTest, RoadTyresAndSlicksPeakWhereRealOnesDo) {
  struct Case {
    int type;
    int width, aspect, rim, kpa;
    float lateralLo, lateralHi, longLo, longHi;
  };
  const Case cases[] = {
      {5, 175, 65, 14, 220, 0.9f, 1.0f, 1.0f, 1.15f},   // touring
      {4, 205, 50, 16, 220, 0.9f, 1.05f, 1.05f, 1.2f},  // sport
      {1, 245, 40, 17, 170, 1.4f, 1.55f, 1.65f, 1.82f},  // slick
      {1, 325, 45, 13, 200, 1.4f, 1.55f, 1.65f, 1.82f},
  };
  for (const Case& c : cases) {
    TyreRigConfig cfg;
    cfg.load = 3000.0f;
    cfg.speed = 20.0f;
    cfg.tyreType = c.type;
    cfg.tyreWidth = float(c.width) * 0.001f;
    cfg.aspectRatio = float(c.aspect) * 0.01f;
    cfg.rimRadius = float(c.rim) * 0.0127f;
    cfg.rimWidth = 0.85f * cfg.tyreWidth;
    cfg.pressure = float(c.kpa) * 1000.0f;
    TyrePeaks p;
    ASSERT_TRUE(SweepTyre(cfg, &p));
    SCOPED_TRACE(c.width);
    EXPECT_GT(p.lateral, c.lateralLo);
    EXPECT_LT(p.lateral, c.lateralHi);
    EXPECT_GT(p.braking, c.longLo);
    EXPECT_LT(p.braking, c.longHi);
    EXPECT_NEAR(p.driving, p.braking, 0.02f) << "driving and braking grip alike";
    EXPECT_GT(p.slipAngle * 57.29578f, 4.9f);
    EXPECT_LT(p.slipAngle * 57.29578f, 10.0f);
    EXPECT_GT(-p.brakingSlip, 0.08f);
    EXPECT_LT(-p.brakingSlip, 0.17f);
  }
}

// A wheel on a spring travelling straight up, 10 cm of travel.
void MakeSprung(Wheel& w) {
  w.suspensionType = 1;
  w.travelDirection = {0.0f, 0.0f, 1.0f};
  w.springRate = 30000.0f;
  w.maxCompression = 0.1f;
}
// The same on a damper too.
void MakeDamped(Wheel& w) {
  MakeSprung(w);
  w.bumpDamping = 2000.0f;
  w.reboundDamping = 3000.0f;
}

// One step of a wheel standing on ground whose normal leans by `camber` radians across the wheel.
struct StandingWheel {
  TyreRig rig;
  TyreStepInput in{};
  Vec3f extra{0, 0, 0};
  float align = 0.0f;
  StandingWheel() {
    rig.Setup(TyreRigConfig());
    in.rotation = rig.rotation;
    in.brakeTorque = 0.1f;
    in.dt = 0.002f;
    in.invDt = 500.0f;
    in.gravity = -9.81f;
    in.extraForce = &extra;
    in.aligningTorque = &align;
  }
  void Place(float camber, float depth) {
    const Vec3f n{std::sin(camber), 0.0f, std::cos(camber)};
    in.ground = {true, {0.0f, 0.0f, 0.0f}, n, 0, nullptr};
    // Wheel centre placed so that the unloaded tread circle would reach `depth` below the ground.
    in.position = {0.0f, 0.0f, rig.def.tyreRadius - depth};
  }
  void Step(float camber, float depth) {
    Place(camber, depth);
    TyreStep(rig.wheel, rig.def, in);
  }
  // Sprung, half compressed, touching in the last step and rolling at 30 rad/s on level ground 1 cm deep.
  void Roll() {
    Wheel& w = rig.wheel;
    MakeSprung(w);
    w.compression = 0.05f;
    w.angularSpeed = 30.0f;
    w.rotationIncrement = 30.0f * in.dt;
    w.contactFlags = kGroundContact;
    w.hadDepth = 1;
    in.carMove = {0.0f, -30.0f * rig.def.tyreRadius * in.dt, 0.0f};
    Place(0.0f, 0.01f);
  }
};

// Four standing wheels stepped side by side, as a car steps them.
void StepSideBySide(StandingWheel* four) {
  Wheel* wheels[4];
  const WheelDef* defs[4];
  const TyreStepInput* inputs[4];
  for (int k = 0; k < 4; ++k) {
    wheels[k] = &four[k].rig.wheel;
    defs[k] = &four[k].rig.def;
    inputs[k] = &four[k].in;
  }
  TyreSteps(wheels, defs, inputs, 4);
}

// A car steps its wheels four at a time in vector lanes: each wheel must come out exactly as when
// stepped alone, whatever the other lanes hold (one steered and slipping as it rolls, one failed and
// rolling on loose ground, one leaning, one in the air). The wheels stepped alone take the SSE2 copy of
// the lanes, so on a processor with AVX its copy is held to the same bits.
TEST_F(TyreForceTest, WheelsSteppedSideBySideMatchEachSteppedAlone) {
  struct Case {
    float camber, depth, lateral, rotation, steer;
    bool failed, ground;
    float travel, rolled;  // metres the ground and the tread move per step
    int surface;
  } cases[4] = {{0.0f, 0.01f, 0.0f, 0.0f, 0.0f, false, true, 0.0f, 0.0f, 0},
                {0.3f, 0.02f, 0.004f, 1.0f, 0.2f, false, true, 0.04f, 0.03f, 0},
                {-0.2f, 0.005f, -0.002f, -2.5f, 0.0f, true, true, 0.03f, 0.035f, 4},
                {0.1f, 0.01f, 0.001f, 4.0f, -0.1f, false, false, 0.0f, 0.0f, 0}};
  StandingWheel alone[4], together[4];
  for (StandingWheel* set : {alone, together}) {
    for (int k = 0; k < 4; ++k) {
      const Case& c = cases[k];
      StandingWheel& s = set[k];
      s.rig.wheel.latDeflection = c.lateral;
      s.rig.wheel.rotationAngle = c.rotation;
      s.rig.wheel.failed = c.failed ? 1 : 0;
      s.rig.wheel.steerAngle = c.steer;
      s.in.steerSin = std::sin(c.steer);
      s.in.steerCos = std::cos(c.steer);
      s.in.rotation = together[0].rig.rotation;  // the wheels of one car share its rotation
      s.Place(c.camber, c.depth);
      s.in.ground.found = c.ground;
      s.in.ground.surfaceType = c.surface;
      s.in.carMove = {0.0f, -c.travel, 0.0f};
      s.rig.wheel.rotationIncrement = c.rolled / s.rig.def.tyreRadius;
      s.rig.wheel.angularSpeed = s.rig.wheel.rotationIncrement * s.in.invDt;
    }
  }
  const bool avx = g_simAvx;
  for (int step = 0; step < 3; ++step) {
    g_simAvx = false;
    for (StandingWheel& s : alone) TyreStep(s.rig.wheel, s.rig.def, s.in);
    g_simAvx = avx;
    StepSideBySide(together);
  }
  auto bits = [](float f) {
    uint32_t u;
    std::memcpy(&u, &f, 4);
    return u;
  };
  for (int k = 0; k < 4; ++k) {
    const Wheel& a = alone[k].rig.wheel;
    const Wheel& b = together[k].rig.wheel;
    SCOPED_TRACE(k);
    EXPECT_EQ(a.contactFlags, b.contactFlags);
    for (auto f : {&Wheel::gaugePressure, &Wheel::normalForce, &Wheel::longDeflection, &Wheel::latDeflection,
                   &Wheel::angularSpeed, &Wheel::compressionRate, &Wheel::previousDepth, &Wheel::slip,
                   &Wheel::slipLong, &Wheel::skidSlip, &Wheel::patchLength, &Wheel::gripLimit, &Wheel::slidingWork})
      EXPECT_EQ(bits(a.*f), bits(b.*f));
    for (int i = 0; i < kTyreSegments; ++i) {
      EXPECT_EQ(bits(a.segments[i].dirt), bits(b.segments[i].dirt));
      for (const int z : {0, 1, 2}) {
        EXPECT_EQ(bits(a.segments[i].zones[z].treadEnergy), bits(b.segments[i].zones[z].treadEnergy));
        EXPECT_EQ(bits(a.segments[i].zones[z].thickness), bits(b.segments[i].zones[z].thickness));
      }
    }
    for (auto v : {&Wheel::force, &Wheel::patchPoint, &Wheel::patchForward, &Wheel::patchSide})
      for (int i = 0; i < 3; ++i) EXPECT_EQ(bits((&(a.*v).x)[i]), bits((&(b.*v).x)[i]));
    EXPECT_EQ(bits(alone[k].extra.z), bits(together[k].extra.z));
    EXPECT_EQ(bits(alone[k].align), bits(together[k].align));
  }
  // The cases reach the paths they are meant to.
  EXPECT_TRUE(together[1].rig.wheel.contactFlags & kGroundContact);
  EXPECT_FALSE(together[3].rig.wheel.contactFlags & kGroundContact);
  EXPECT_NE(together[1].rig.wheel.force.x, 0.0f);
  EXPECT_NE(together[1].rig.wheel.slip, 0.0f) << "the rolling wheel slips against the curves";
  EXPECT_NE(together[2].rig.wheel.slip, 0.0f) << "so does the one on loose ground";
}

// A car has its wheels' forces come out whole: the lanes carry what else pushes each wheel (a wing load and
// its weight) and the tyre's force is added to that where it is stored. That must be, bit for bit, the sum
// the step adds to an extraForce, and leave the rest of the step alone, whether all four wheels settle
// (the straight-through path) or some take the long way (one in the air, one with a failed tyre).
TEST_F(TyreForceTest, AWholeForceIsTheForceAnExtraForceAddsUp) {
  auto bits = [](float f) { return std::bit_cast<uint32_t>(f); };
  const Vec3f load[4] = {{0.0f, 0.0f, -0.0f}, {1.5f, -2.0f, -350.0f}, {-0.25f, 3.0f, -120.0f}, {0.0f, 0.0f, -80.0f}};
  for (const bool mixed : {false, true}) {
    SCOPED_TRACE(mixed ? "some wheels the long way" : "all four settled");
    StandingWheel added[4], whole[4];
    for (StandingWheel* set : {added, whole})
      for (int k = 0; k < 4; ++k) {
        StandingWheel& s = set[k];
        s.Roll();
        s.in.rotation = added[0].rig.rotation;
        s.rig.wheel.angularSpeed += float(k);
        s.extra = load[k];
        if (mixed && k == 2) s.rig.wheel.failed = 1;
        if (mixed && k == 3) s.in.ground.found = false;
      }
    Wheel* wheels[2][4];
    const WheelDef* defs[4];
    const TyreStepInput* inputs[2][4];
    for (int k = 0; k < 4; ++k) {
      wheels[0][k] = &added[k].rig.wheel, wheels[1][k] = &whole[k].rig.wheel;
      inputs[0][k] = &added[k].in, inputs[1][k] = &whole[k].in;
      defs[k] = &added[k].rig.def;
    }
    TyreConstants constants[2];
    TyreLanes lanes[2];
    for (int set = 0; set < 2; ++set) {
      GatherTyreConstants(wheels[set], defs, 4, false, constants[set]);
      SetTyreLanes(inputs[set], 4, &constants[set], lanes[set]);
    }
    for (int k = 0; k < 4; ++k) {
      const float base[3] = {load[k].x, load[k].y, load[k].z + -9.81f * whole[k].rig.wheel.mass};
      for (int i = 0; i < 3; ++i) lanes[1].baseForce[i][k] = base[i];
      lanes[1].extraForce[k] = nullptr;
    }
    for (int set = 0; set < 2; ++set) TyreSteps(wheels[set], defs, lanes[set], 4);
    for (int k = 0; k < 4; ++k) {
      SCOPED_TRACE(k);
      const Wheel& a = added[k].rig.wheel;
      const Wheel& b = whole[k].rig.wheel;
      for (int i = 0; i < 3; ++i) EXPECT_EQ(bits((&added[k].extra.x)[i]), bits((&b.force.x)[i]));
      EXPECT_EQ(bits(whole[k].extra.z), bits(load[k].z)) << "no extraForce is written";
      for (auto f : {&Wheel::normalForce, &Wheel::angularSpeed, &Wheel::compressionRate, &Wheel::driveTorque})
        EXPECT_EQ(bits(a.*f), bits(b.*f));
      EXPECT_EQ(bits(added[k].align), bits(whole[k].align));
    }
    // The cases reach the paths they are meant to: the tyre pushes, and the long way is taken.
    EXPECT_NE(added[1].rig.wheel.force.z, 0.0f);
    EXPECT_EQ(bits(added[3].extra.x), bits(load[3].x)) << "the wheel in the air has no tyre force";
  }
}

// Rolling wheels slip against the friction curves, each lane looking up its own place on its own curve:
// four wheels slipping by different amounts (below the curve's first sample, within it, past its end) and
// at different angles, on one kind of ground and on mixed ground, must each come out as when stepped alone.
// The lateral curves share the longitudinal ones' steps; stretched apart, each is still read at its own.
TEST_F(TyreForceTest, SlippingWheelsSideBySideEachReadTheirOwnPlaceOnTheCurves) {
  const float slips[4] = {0.001f, 0.02f, 0.1f, 0.5f}, angles[4] = {0.002f, -0.01f, 0.02f, 0.05f};
  const int grounds[2][4] = {{0, 0, 0, 0}, {0, 4, 4, 0}};
  auto bits = [](float f) { return std::bit_cast<uint32_t>(f); };
  const bool avx = g_simAvx;
  const ResponseTables tables = g_responseTables;
  float lateral[2][2][4];  // [stretched][ground][wheel]
  for (const bool stretched : {false, true}) {
    g_responseTables.c.step = tables.c.step * (stretched ? 1.25f : 1.0f);
    g_responseTables.d.step = tables.d.step * (stretched ? 1.25f : 1.0f);
    for (const bool lanesAvx : {false, avx}) {
      for (int gi = 0; gi < 2; ++gi) {
        const auto& ground = grounds[gi];
        SCOPED_TRACE(lanesAvx ? "AVX" : "SSE2");
        SCOPED_TRACE(ground[1]);
        SCOPED_TRACE(stretched ? "stretched" : "shared steps");
        g_simAvx = lanesAvx;
        StandingWheel alone[4], together[4];
        for (StandingWheel* set : {alone, together}) {
          for (int k = 0; k < 4; ++k) {
            StandingWheel& s = set[k];
            const float travel = 0.04f;  // metres per step
            s.Place(0.0f, 0.01f);
            s.in.ground.surfaceType = ground[k];
            s.in.carMove = {travel * std::sin(angles[k]), -travel * std::cos(angles[k]), 0.0f};
            s.rig.wheel.rotationIncrement = -travel * (1.0f + slips[k]) / s.rig.def.tyreRadius;  // rolling forwards
            s.rig.wheel.angularSpeed = s.rig.wheel.rotationIncrement * s.in.invDt;
            s.rig.wheel.contactFlags = kGroundContact;
            s.rig.wheel.hadDepth = 1;
          }
        }
        for (int step = 0; step < 2; ++step) {
          for (StandingWheel& s : alone) TyreStep(s.rig.wheel, s.rig.def, s.in);
          StepSideBySide(together);
        }
        for (int k = 0; k < 4; ++k) {
          SCOPED_TRACE(k);
          const Wheel& a = alone[k].rig.wheel;
          const Wheel& b = together[k].rig.wheel;
          EXPECT_NE(a.slip, 0.0f) << "the wheel slips against the curves";
          for (auto f : {&Wheel::longDeflection, &Wheel::latDeflection, &Wheel::slip, &Wheel::slidingWork,
                         &Wheel::angularSpeed})
            EXPECT_EQ(bits(a.*f), bits(b.*f));
          for (int i = 0; i < 3; ++i) EXPECT_EQ(bits((&a.force.x)[i]), bits((&b.force.x)[i]));
          lateral[stretched][gi][k] = b.latDeflection;
        }
      }
    }
  }
  g_responseTables = tables;
  g_simAvx = avx;
  // The side deflection of the wheels slipping within the curves (not past their end) follows the lateral
  // curve read at its own step.
  for (int gi = 0; gi < 2; ++gi)
    for (int k : {1, 2}) EXPECT_NE(bits(lateral[0][gi][k]), bits(lateral[1][gi][k])) << gi << " " << k;
}

// Sprung wheels touching firm ground with nothing at the rim have their whole step worked out four side by
// side, and their contact record (longDeflection to patchNormal) stored in one go. A side contact out of reach
// sends a wheel the long way through the step instead, which must give the same bits, on either copy of the
// lanes. The cases push the edges: rates held at their limit, both stops, a brake that stops the wheel or one
// spinning backwards, a solid axle, an angle wrapping, a wheel without spin inertia, a load past the damage
// threshold, the rim on the ground, flags left from a wall, a first touch; on a local car, whose tread wears,
// and on a remote one, whose tread keeps its thickness.
TEST_F(TyreForceTest, SprungWheelsComeOutTheSameWhetherTheSideSearchHitsOrNot) {
  struct Case {
    float compression, rate, antiRoll;
    float speed, brake, drive;
    float angle;
    bool solidAxle, front, spins;
    float loadThreshold;
    float depth;
    int32_t flags, hadDepth;
  } cases[12] = {
      {0.05f, 0.0f, 0.0f, 30.0f, 0.1f, 0.0f, 0.0f, false, true, true, 0.0f, 0.01f, kGroundContact, 1},
      {0.05f, 40.0f, 100000.0f, 30.0f, 0.1f, 50.0f, 1.0f, false, false, true, 0.0f, 0.01f, kGroundContact, 1},
      {0.05f, -40.0f, -100000.0f, -30.0f, 200.0f, 0.0f, -1.0f, false, true, true, 0.0f, 0.01f, kGroundContact, 1},
      {0.0f, 0.0f, -50000.0f, 1.0f, 5000.0f, 0.0f, 2.0f, false, false, true, 0.0f, 0.01f, kGroundContact, 1},
      {0.1f, 0.0f, 50000.0f, 0.0f, 0.1f, 0.0f, 3.0f, true, true, true, 0.0f, 0.01f, kGroundContact, 1},
      {0.05f, 1.0f, 10.0f, 40.0f, 0.1f, 0.0f, 100.5f, false, false, true, 0.0f, 0.01f, kGroundContact, 1},
      {0.05f, -1.0f, 0.0f, 20.0f, 0.1f, 30.0f, -100.5f, false, true, false, 0.0f, 0.01f, kGroundContact, 1},
      {0.05f, 0.0f, 0.0f, 25.0f, 0.1f, 0.0f, 0.5f, false, false, true, 100.0f, 0.01f, kGroundContact, 1},
      {0.05f, 0.0f, 0.0f, 10.0f, 0.1f, 0.0f, 0.0f, false, true, true, 0.0f, 0.1f, kGroundContact, 1},
      {0.05f, 0.0f, 0.0f, 10.0f, 0.1f, 0.0f, 0.0f, false, false, true, 0.0f, 0.01f, kRimContact | kRimOnGround, 1},
      {0.05f, 0.0f, 0.0f, 10.0f, 0.1f, 0.0f, 0.0f, false, true, true, 0.0f, 0.01f, 0, 0},
      {0.05f, 2.0f, 0.0f, 15.0f, 0.1f, 200.0f, 0.0f, false, false, true, 0.0f, 0.02f, kGroundContact, 1}};
  auto bits = [](float f) { return std::bit_cast<uint32_t>(f); };
  const bool avx = g_simAvx;
  for (const bool local : {true, false})
  for (const bool lanesAvx : {false, avx}) {
    SCOPED_TRACE(lanesAvx ? "AVX" : "SSE2");
    SCOPED_TRACE(local ? "local" : "remote");
    g_simAvx = lanesAvx;
    StandingWheel plain[12], reaching[12];
    for (StandingWheel* set : {plain, reaching}) {
      for (int k = 0; k < 12; ++k) {
        const Case& c = cases[k];
        StandingWheel& s = set[k];
        Wheel& w = s.rig.wheel;
        MakeDamped(w);
        w.compression = c.compression;
        w.compressionRate = c.rate;
        w.antiRollForce = c.antiRoll;
        w.angularSpeed = c.speed;
        w.rotationIncrement = c.speed * s.in.dt;
        w.rotationAngle = c.angle;
        w.driveTorque = c.drive;
        w.axle = c.front ? 1 : 0;
        w.sideSign = c.front ? 1.0f : -1.0f;
        w.sideThreshold = 1e9f;
        w.loadThreshold = c.loadThreshold;
        w.loadFactor = 1.0f;
        w.contactFlags = c.flags;
        w.hadDepth = c.hadDepth;
        if (!c.spins) w.spinInertia = 0.0f;
        s.rig.def.solidAxle = c.solidAxle ? 1 : 0;
        s.in.brakeTorque = c.brake;
        s.in.carMove = {0.0f, -c.speed * s.rig.def.tyreRadius * s.in.dt, 0.0f};
        s.Place(0.05f * float(k % 3), c.depth);
        s.in.local = local;
        if (set == reaching) s.in.side = {true, {-100.0f, 0.0f, 0.0f}, {1.0f, 0.0f, 0.0f}, 1.0f, {}, nullptr};
      }
    }
    for (int step = 0; step < 4; ++step) {
      for (StandingWheel* set : {plain, reaching}) {
        for (int base = 0; base < 12; base += 4) {
          StepSideBySide(set + base);
        }
      }
    }
    for (int k = 0; k < 12; ++k) {
      const Wheel& a = plain[k].rig.wheel;
      const Wheel& b = reaching[k].rig.wheel;
      SCOPED_TRACE(k);
      // The contact record, field by field (4-byte values in a row).
      const size_t first = offsetof(Wheel, longDeflection), end = offsetof(Wheel, patchNormal) + sizeof(Vec3f);
      for (size_t at = first; at < end; at += 4) {
        uint32_t x, y;
        std::memcpy(&x, reinterpret_cast<const char*>(&a) + at, 4);
        std::memcpy(&y, reinterpret_cast<const char*>(&b) + at, 4);
        EXPECT_EQ(x, y) << "at byte " << at - first << " of the contact record";
      }
      EXPECT_EQ(a.suspensionState, b.suspensionState);
      EXPECT_EQ(a.surfaceType, b.surfaceType);
      EXPECT_EQ(a.onBody, b.onBody);
      EXPECT_EQ(a.failed, b.failed);
      for (auto f : {&Wheel::compressionRate, &Wheel::angularSpeed, &Wheel::rotationIncrement, &Wheel::rotationAngle,
                     &Wheel::driveTorque, &Wheel::travelOffset, &Wheel::gaugePressure, &Wheel::gripLimit})
        EXPECT_EQ(bits(a.*f), bits(b.*f));
      for (int i = 0; i < kTyreSegments; ++i) {
        EXPECT_EQ(bits(a.segments[i].dirt), bits(b.segments[i].dirt));
        for (const int j : {0, 1}) EXPECT_EQ(bits(a.segments[i].wallEnergy[j]), bits(b.segments[i].wallEnergy[j]));
        for (const int z : {0, 1, 2}) {
          EXPECT_EQ(bits(a.segments[i].zones[z].treadEnergy), bits(b.segments[i].zones[z].treadEnergy));
          EXPECT_EQ(bits(a.segments[i].zones[z].surfaceEnergy), bits(b.segments[i].zones[z].surfaceEnergy));
          EXPECT_EQ(bits(a.segments[i].zones[z].thickness), bits(b.segments[i].zones[z].thickness));
        }
      }
      for (int i = 0; i < 3; ++i) EXPECT_EQ(bits((&plain[k].extra.x)[i]), bits((&reaching[k].extra.x)[i]));
      EXPECT_EQ(bits(plain[k].align), bits(reaching[k].align));
    }
    // The cases reach the edges they are meant to.
    EXPECT_EQ(plain[1].rig.wheel.compressionRate, 16.0f);
    EXPECT_EQ(plain[2].rig.wheel.compressionRate, -16.0f);
    EXPECT_EQ(plain[3].rig.wheel.angularSpeed, 0.0f);
    EXPECT_EQ(plain[4].rig.wheel.rotationAngle, 3.0f);
    EXPECT_LT(plain[5].rig.wheel.rotationAngle, 0.0f);
    EXPECT_EQ(plain[6].rig.wheel.angularSpeed, 20.0f);
    EXPECT_GT(plain[7].rig.wheel.travelOffset, 0.0f);
    EXPECT_EQ(plain[8].rig.wheel.contactFlags, kGroundContact | kRimOnGround);
    EXPECT_EQ(plain[9].rig.wheel.contactFlags, kGroundContact);
    EXPECT_NE(plain[0].align, 0.0f);
  }
  g_simAvx = avx;
}

// A car gathers its wheels' constants at a step's first sub-step and keeps them for the rest. A suspension
// that breaks on the long way within the step springs no more in the later sub-steps, settled ones too: they
// come out as sub-steps that gather the constants afresh.
TEST_F(TyreForceTest, ASuspensionBrokenWithinACarStepSpringsNoMoreInItsLaterSubSteps) {
  auto bits = [](float f) { return std::bit_cast<uint32_t>(f); };
  const bool avx = g_simAvx;
  for (const bool lanesAvx : {false, avx}) {
    SCOPED_TRACE(lanesAvx ? "AVX" : "SSE2");
    g_simAvx = lanesAvx;
    StandingWheel held[4], fresh[4];
    for (StandingWheel* set : {held, fresh}) {
      for (int k = 0; k < 4; ++k) {
        Wheel& w = set[k].rig.wheel;
        MakeSprung(w);
        // A spring only: its push on a slightly compressed wheel stays below the damage threshold.
        w.bumpDamping = w.reboundDamping = 0.0f;
        w.compression = 0.001f;
        w.sideSign = k % 2 ? -1.0f : 1.0f;
        w.sideThreshold = 1e9f;
        w.contactFlags = kGroundContact;
        w.hadDepth = 1;
        set[k].Place(0.0f, 0.01f);
      }
      Wheel& first = set[0].rig.wheel;
      first.loadThreshold = 100.0f;
      first.loadFactor = 1.0f;
      // Pulled down by the anti-roll bar past the threshold in the first sub-step: it breaks at once.
      first.antiRollForce = -1000.0f;
    }
    Wheel* wheels[4];
    const WheelDef* defs[4];
    for (int k = 0; k < 4; ++k) {
      wheels[k] = &held[k].rig.wheel;
      defs[k] = &held[k].rig.def;
    }
    // The held set's constants, gathered once, as a car step does.
    TyreConstants constants;
    GatherTyreConstants(wheels, defs, 4, false, constants);
    const TyreStepInput* inputs[4] = {&held[0].in, &held[1].in, &held[2].in, &held[3].in};
    auto heldSubStep = [&] {
      TyreLanes lanes;
      SetTyreLanes(inputs, 4, &constants, lanes);
      TyreSteps(wheels, defs, lanes, 4);
    };
    for (int sub = 0; sub < 3; ++sub) {
      heldSubStep();
      StepSideBySide(fresh);
      if (sub == 0) {
        ASSERT_EQ(held[0].rig.wheel.suspensionState, kBroken);
        // The bar lets go: the wheel settles from here on.
        held[0].rig.wheel.antiRollForce = fresh[0].rig.wheel.antiRollForce = 0.0f;
      }
    }
    for (int k = 0; k < 4; ++k) {
      SCOPED_TRACE(k);
      const Wheel& a = held[k].rig.wheel;
      const Wheel& b = fresh[k].rig.wheel;
      for (auto f : {&Wheel::compressionRate, &Wheel::angularSpeed, &Wheel::normalForce, &Wheel::longDeflection})
        EXPECT_EQ(bits(a.*f), bits(b.*f));
      for (int i = 0; i < 3; ++i) EXPECT_EQ(bits((&a.force.x)[i]), bits((&b.force.x)[i]));
    }
  }
  g_simAvx = avx;
}

// The ground's type and the bodies under and beside a wheel decide whether its step is worked out in lanes
// or the long way: a wheel sent to the lanes must come out as one sent the long way (by a side contact out
// of reach), whatever it stands on. Ground types outside the table count as no surface; a wheel finding no
// ground ignores the type it is given.
TEST_F(TyreForceTest, GroundTypeAndBodiesPickThePathWithoutChangingTheResult) {
  struct Case {
    bool found;
    int type;
    bool body;
  } cases[8] = {{true, kNoSurface, false}, {true, 20, false},  {true, -3, false}, {true, 8, false},
                {true, 2, false},          {false, 4, false},  {true, 0, true},   {false, 0, false}};
  auto bits = [](float f) { return std::bit_cast<uint32_t>(f); };
  const bool avx = g_simAvx;
  for (const bool lanesAvx : {false, avx}) {
    SCOPED_TRACE(lanesAvx ? "AVX" : "SSE2");
    g_simAvx = lanesAvx;
    StandingWheel plain[8], reaching[8];
    TyreBody bodies[2][8];
    for (StandingWheel* set : {plain, reaching}) {
      for (int k = 0; k < 8; ++k) {
        StandingWheel& s = set[k];
        s.Roll();
        s.in.ground.found = cases[k].found;
        s.in.ground.surfaceType = cases[k].type;
        TyreBody& body = bodies[set == reaching][k];
        body = {1e5f, 1e3f, {0.0f, 0.0f, -1.0f}, {0.0f, 0.0f, 0.0f}, {0.0f, 0.0f, 0.0f}};
        if (cases[k].body) s.in.ground.body = &body;
        if (set == reaching) s.in.side = {true, {-100.0f, 0.0f, 0.0f}, {1.0f, 0.0f, 0.0f}, 1.0f, {}, nullptr};
      }
    }
    for (int step = 0; step < 3; ++step) {
      for (StandingWheel* set : {plain, reaching}) {
        for (int base = 0; base < 8; base += 4) {
          StepSideBySide(set + base);
        }
      }
    }
    // Contact record, spin, heat, dirt and the reactions, as 4-byte values.
    auto record = [](const StandingWheel& s, const TyreBody& body) {
      const Wheel& w = s.rig.wheel;
      std::vector<uint32_t> v((offsetof(Wheel, patchNormal) + sizeof(Vec3f) - offsetof(Wheel, longDeflection)) / 4);
      std::memcpy(v.data(), reinterpret_cast<const char*>(&w) + offsetof(Wheel, longDeflection), v.size() * 4);
      for (float f : {w.angularSpeed, w.driveTorque, w.gripLimit, s.extra.x, s.extra.y, s.extra.z, s.align,
                      body.impulse.z, body.angularImpulse.x})
        v.push_back(std::bit_cast<uint32_t>(f));
      for (const TyreSegment& g : w.segments)
        for (float f : {g.dirt, g.zones[0].treadEnergy, g.zones[1].surfaceEnergy, g.wallEnergy[0]})
          v.push_back(std::bit_cast<uint32_t>(f));
      return v;
    };
    for (int k = 0; k < 8; ++k) {
      SCOPED_TRACE(k);
      EXPECT_EQ(record(plain[k], bodies[0][k]), record(reaching[k], bodies[1][k]));
      EXPECT_EQ(plain[k].rig.wheel.onBody, reaching[k].rig.wheel.onBody);
    }
    EXPECT_EQ(record(plain[1], bodies[0][1]), record(plain[0], bodies[0][0])) << "a type past the table";
    EXPECT_EQ(record(plain[2], bodies[0][2]), record(plain[0], bodies[0][0])) << "a negative type";
    EXPECT_EQ(record(plain[5], bodies[0][5]), record(plain[7], bodies[0][7])) << "no ground: its type unread";
    // The cases reach what they are meant to.
    EXPECT_NE(bits(plain[3].rig.wheel.patchLengthLat), bits(plain[3].rig.wheel.patchLength)) << "loose ground";
    EXPECT_NE(bodies[0][6].impulse.z, 0.0f);
    EXPECT_FALSE(plain[5].rig.wheel.contactFlags & kGroundContact);
    EXPECT_TRUE(plain[0].rig.wheel.contactFlags & kGroundContact);
  }
  g_simAvx = avx;
}

// The AVX copy picks lanes and takes fmax/fmin its own way; a NaN that reaches a wheel must still come out
// of it with the SSE2 copy's bits (a replay must not part on either). Each case puts a NaN into one of four
// wheels standing side by side: spin on loose ground (the dirt held at its cap), spin on firm ground (the
// settled wheels), the tread's side deflection, and none.
TEST_F(TyreForceTest, NaNInAWheelComesOutAlikeFromBothCopies) {
  struct Case {
    int surface;
    bool spinNaN, deflectionNaN;
  } cases[4] = {{4, true, false}, {0, true, false}, {0, false, true}, {0, false, false}};
  // Contact record, segments and spin, as 4-byte values.
  auto record = [](const Wheel& w) {
    std::vector<uint32_t> v((offsetof(Wheel, patchNormal) + sizeof(Vec3f) - offsetof(Wheel, longDeflection)) / 4);
    std::memcpy(v.data(), reinterpret_cast<const char*>(&w) + offsetof(Wheel, longDeflection), v.size() * 4);
    const size_t at = v.size();
    v.resize(at + sizeof w.segments / 4);
    std::memcpy(v.data() + at, w.segments, sizeof w.segments);
    for (float f : {w.angularSpeed, w.rotationIncrement, w.rotationAngle, w.compressionRate, w.gripLimit})
      v.push_back(std::bit_cast<uint32_t>(f));
    return v;
  };
  const bool avx = g_simAvx;
  StandingWheel copies[2][4];
  for (int copy = 0; copy < 2; ++copy) {
    g_simAvx = copy == 1 && avx;
    StandingWheel* four = copies[copy];
    for (int k = 0; k < 4; ++k) {
      StandingWheel& s = four[k];
      s.Roll();
      Wheel& w = s.rig.wheel;
      if (cases[k].spinNaN) w.rotationIncrement = NAN;
      w.latDeflection = cases[k].deflectionNaN ? NAN : 0.001f;
      s.in.ground.surfaceType = cases[k].surface;
    }
    for (int step = 0; step < 2; ++step) StepSideBySide(four);
  }
  g_simAvx = avx;
  for (int k = 0; k < 4; ++k) {
    SCOPED_TRACE(k);
    EXPECT_EQ(record(copies[0][k].rig.wheel), record(copies[1][k].rig.wheel));
    for (int i = 0; i < 3; ++i) {
      EXPECT_EQ(std::bit_cast<uint32_t>((&copies[0][k].extra.x)[i]),
                std::bit_cast<uint32_t>((&copies[1][k].extra.x)[i]));
    }
  }
  // The cases reach what they are meant to: the loose ground's dirt held at its cap, not made NaN.
  EXPECT_EQ(copies[0][0].rig.wheel.surfaceType, 4);
  bool capped = false;
  for (const TyreSegment& g : copies[0][0].rig.wheel.segments) capped = capped || g.dirt == 0.16f;
  EXPECT_TRUE(capped);
}

TEST_F(TyreForceTest, CamberOffsetOfThePatchFadesToNothingAtNinetyDegrees) {
  float previous = 1e9f;
  for (float deg : {62.0f, 70.0f, 80.0f, 89.0f, 89.9f}) {
    StandingWheel s;
    const float c = deg * 3.14159265f / 180.0f;
    s.Step(c, 0.01f);
    const Vec3f n{std::sin(c), 0.0f, std::cos(c)};
    const Vec3f axis{-1.0f, 0.0f, 0.0f};
    const float na = n.x * axis.x;
    Vec3f down{-n.x + na * axis.x, 0.0f, -n.z};
    const float dl = std::sqrt(down.x * down.x + down.z * down.z);
    const Vec3f base{down.x / dl * s.rig.def.tyreRadius, 0.0f, s.rig.def.tyreRadius - 0.01f + down.z / dl * s.rig.def.tyreRadius};
    const Vec3f p = s.rig.wheel.patchPoint;
    const float offset = std::sqrt((p.x - base.x) * (p.x - base.x) + (p.z - base.z) * (p.z - base.z));
    const float limit = 0.205f / 2.0f * (1.0f - std::sin(c)) * 7.4626865f;
    ASSERT_TRUE(s.rig.wheel.contactFlags & kGroundContact) << deg;
    EXPECT_LE(offset, limit + 1e-4f) << deg;
    EXPECT_LE(limit, previous);
    previous = limit;
  }
  EXPECT_LT(previous, 1e-3f);
}

TEST_F(TyreForceTest, FailedTyreKeepsATenthOfItsPressureAndSitsOnItsRimInTheFirstStep) {
  float compression[2];
  for (int failed = 0; failed < 2; ++failed) {
    StandingWheel s;
    s.in.aligningTorque = nullptr;  // the car's first-step form
    s.rig.wheel.springRate = 50000.0f;
    s.rig.wheel.failed = uint8_t(failed);
    s.Step(0.0f, 0.12f);
    compression[failed] = s.rig.wheel.compression;
    if (failed) {
      EXPECT_FLOAT_EQ(s.rig.wheel.gaugePressure, 0.1f * 200000.0f);
    }
    EXPECT_EQ(s.rig.wheel.normalForce, std::fmax(0.0f, 50000.0f * compression[failed] - 9.81f * s.rig.wheel.mass));
  }
  const float rimClear = StandingWheel().rig.def.tyreRadius - 0.2032f;
  EXPECT_NEAR(compression[0] - compression[1], rimClear - 0.02f, 1e-4f);
}

TEST(TyreSegments, IndexStaysInRangeForNegativeAngles) {
  for (float a : {-100.0f, -3.2f, -0.1f, 0.0f, 0.2f, 3.14159265f, 100.0f}) {
    const int s = TyreSegmentAt(a);
    EXPECT_GE(s, 0);
    EXPECT_LT(s, 16);
  }
  EXPECT_EQ(TyreSegmentAt(2.0f * 3.14159265f / 16.0f), 1);
  EXPECT_EQ(TyreSegmentAt(-2.0f * 3.14159265f / 16.0f), 15);
  EXPECT_EQ(&SurfaceOf(200), &kSurfaceTable[13]);
  EXPECT_EQ(&SurfaceOf(-1), &kSurfaceTable[13]);
}

// Four angles at once give each angle's own segment: across the whole range in fine steps, at and next to
// every half-segment boundary (where the rounding turns), and far out of range.
TEST(TyreSegments, FourAtOnceMatchOneAtATime) {
  std::vector<float> angles;
  for (int i = -210000; i <= 210000; ++i) angles.push_back(float(i) * 0.0005f);
  for (int k = -520; k <= 520; ++k) {
    const float edge = (float(k) + 0.5f) * 6.2831855f / 16.0f;
    for (float a : {std::nextafter(edge, -1e9f), edge, std::nextafter(edge, 1e9f)}) angles.push_back(a);
  }
  for (float a : {1e10f, -1e10f, 3e9f, -3e9f, INFINITY, -INFINITY, NAN}) angles.push_back(a);
  while (angles.size() % 4) angles.push_back(0.0f);
  for (size_t i = 0; i < angles.size(); i += 4) {
    int four[4];
    TyreSegmentsAt(&angles[i], four);
    for (int k = 0; k < 4; ++k) ASSERT_EQ(four[k], TyreSegmentAt(angles[i + size_t(k)])) << angles[i + size_t(k)];
  }
}

}  // namespace
}  // namespace kvz

#include <gtest/gtest.h>

#include <algorithm>
#include <bit>
#include <cmath>
#include <cstring>
#include <string>
#include <vector>

#include "vehicle/engine.h"

namespace kvz {
namespace {

// A 2.0 litre saloon four with a 7000 rpm limit.
Engine SaloonFour() {
  Engine e;
  SetEngineBaseDefaults(e);
  e.size = 2000.0f;
  e.cylinders = 4;
  e.maxSpeed = 733.0f;
  e.peakSpeedFactor = 0.6f;
  EXPECT_TRUE(ComputeEngineConstants(e, *EngineClassRowOf(2)));
  return e;
}

TEST(EngineModel, TorqueCurveStartsAtZeroAndFadesInWithoutAStep) {
  const Engine e = SaloonFour();
  EXPECT_EQ(GetEngineTorque(e, 0.0f), 0.0f);
  EXPECT_EQ(GetEngineTorque(e, -10.0f), 0.0f);
  const float edge = 1.5f * e.idleSpeed;
  const float below = std::nextafter(edge, 0.0f);
  const float plain = e.peakTorque / (((below - e.peakTorqueSpeed) / e.curveWidth) *
                                          ((below - e.peakTorqueSpeed) / e.curveWidth) + 1.0f);
  EXPECT_NEAR(GetEngineTorque(e, below) / plain, 1.0f, 1e-6f);
  EXPECT_LT(GetEngineTorque(e, 0.5f * e.idleSpeed), 0.5f * GetEngineTorque(e, edge));
  // Friction only opposes a turning engine.
  EXPECT_EQ(GetEngineFriction(e, 0.0f), 0.0f);
  EXPECT_LT(GetEngineFriction(e, 300.0f), 0.0f);
  // The scan found a peak inside the rev range and the clutch holds more than it.
  EXPECT_GT(e.maxPower, 50000.0f);
  EXPECT_GT(e.maxPowerSpeed, e.maxTorqueSpeed);
  EXPECT_LE(e.maxPowerSpeed, e.maxSpeed);
  EXPECT_GE(e.clutchCapacity, 1.4f * e.maxTorque);
  EXPECT_FLOAT_EQ(e.clutchStiffness, 4.0f * e.maxTorque);
}

TEST(EngineModel, TorqueLimitCapsFrictionPlusBoostedTorque) {
  Engine e;
  SetEngineBaseDefaults(e);
  e.flags = kEngineTurbo;
  e.spoolFactor = 1.0f;
  e.maxBoost = 1.2f;
  e.size = 1600.0f;
  e.maxSpeed = 800.0f;
  e.torqueLimit = 150.0f;
  ASSERT_TRUE(ComputeEngineConstants(e, *EngineClassRowOf(1)));
  bool limited = false;
  for (float w = 10.0f; w < 800.0f; w += 7.0f) {
    const float t = GetEngineTorque(e, w);
    EXPECT_LE(GetEngineFriction(e, w) + (1.0f + e.maxBoost) * t, 150.0f + 1e-3f) << w;
    limited |= GetEngineFriction(e, w) + (1.0f + e.maxBoost) * t > 149.9f;
  }
  EXPECT_TRUE(limited);
  EXPECT_LE(e.maxTorque, 150.0f + 1e-3f);
}

// At a speed where the limit holds the torque down, a sub-step drives with the capped torque and the
// friction at the speed the step starts from.
TEST(EngineModel, LimitedEngineStepDrivesWithTheCappedTorque) {
  Engine e;
  SetEngineBaseDefaults(e);
  e.size = 1600.0f;
  e.maxSpeed = 800.0f;
  e.torqueLimit = 60.0f;
  ASSERT_TRUE(ComputeEngineConstants(e, *EngineClassRowOf(1)));
  StartEngine(e);
  e.throttle = 1.0f;
  e.totalRatio = 0.0f;  // no gear: the clutch passes nothing
  e.speed = 0.5f * e.maxSpeed;
  const float w = e.speed, torque = GetEngineTorque(e, w), friction = GetEngineFriction(e, w);
  ASSERT_NEAR(friction + torque, e.torqueLimit, 1e-3f);  // capped
  ClutchStep(e);
  float power = 0.0f, limiter = 0.0f;
  const float n = EngineStep(e, 0.0005f, &power, &limiter);
  EXPECT_EQ(std::bit_cast<uint32_t>(n), std::bit_cast<uint32_t>(friction + torque));
  EXPECT_EQ(power, torque * w);
}

TEST(EngineModel, ClassLimitsAndDivisorsAreChecked) {
  Engine e;
  SetEngineBaseDefaults(e);
  e.size = 9000.0f;
  e.cylinders = 16;
  e.maxBoost = 7.0f;
  e.maxSpeed = 700.0f;
  ASSERT_TRUE(ComputeEngineConstants(e, *EngineClassRowOf(2)));
  EXPECT_EQ(e.size, 2000.0f);
  EXPECT_EQ(e.cylinders, 4);
  EXPECT_EQ(e.maxBoost, 3.0f);
  EXPECT_FLOAT_EQ(e.idleSpeed, 104.71f);

  Engine zeroInertia = SaloonFour();
  zeroInertia.inertiaFactor = 0.0f;
  const float before = zeroInertia.inertia;
  EXPECT_FALSE(ComputeEngineConstants(zeroInertia, *EngineClassRowOf(2)));
  EXPECT_EQ(zeroInertia.inertia, before);
  Engine noSpool = SaloonFour();
  noSpool.flags = kEngineTurbo;
  noSpool.spoolFactor = 0.0f;
  EXPECT_FALSE(ComputeEngineConstants(noSpool, *EngineClassRowOf(2)));
  EXPECT_EQ(EngineClassRowOf(12), nullptr);
  EXPECT_EQ(EngineClassRowOf(-1), nullptr);
}

TEST(EngineModel, FiringOrders) {
  struct Case { int cylinders, layout, flags; std::vector<int> order; };
  const Case cases[] = {
      {4, kLayoutInline, 0, {1, 3, 4, 2}},       {4, kLayoutFlat, 0, {1, 3, 2, 4}},
      {4, kLayoutV, 0, {1, 3, 4, 2}},            {6, kLayoutFlat, 0, {1, 6, 3, 2, 5, 4}},
      {6, kLayoutInline, 0, {1, 5, 3, 6, 2, 4}}, {8, kLayoutV, kEngineV8Variant, {1, 8, 4, 3, 6, 5, 7, 2}},
      {8, kLayoutV, 0, {1, 8, 5, 4, 7, 2, 3, 6}}, {8, kLayoutInline, 0, {1, 6, 2, 5, 8, 3, 7, 4}},
      {12, kLayoutV, 0, {1, 7, 5, 11, 3, 9, 6, 12, 2, 8, 4, 10}},
      // Outside the table the cylinders fire in order, numbered from 1 like the rows above.
      {5, kLayoutInline, 0, {1, 2, 3, 4, 5}},    {3, kLayoutInline, 0, {1, 2, 3}},
  };
  for (const Case& c : cases) {
    Engine e;
    SetEngineBaseDefaults(e);
    e.cylinders = c.cylinders;
    e.layout = c.layout;
    e.flags = c.flags;
    e.size = 4000.0f;
    e.maxSpeed = 800.0f;
    ASSERT_TRUE(ComputeEngineConstants(e, *EngineClassRowOf(1)));
    for (size_t i = 0; i < c.order.size(); ++i) EXPECT_EQ(e.firingOrder[i], c.order[i]) << c.cylinders << " " << i;
  }
}

TEST(EngineModel, LimiterCutsLinearlyAboveNinetyNinePercentAndOverRevWearsHealth) {
  struct Case { float fraction; float limiter; };
  for (const Case c : {Case{0.98f, 7.0f}, Case{0.995f, 0.5f}, Case{1.0f, 0.0f}, Case{1.05f, 0.0f}}) {
    Engine e = SaloonFour();
    e.running = 1;
    e.throttle = 1.0f;
    e.speed = c.fraction * e.maxSpeed;
    float power = 0.0f, limiter = 7.0f;  // the caller's value stays below the cut
    const float net = EngineStep(e, 0.001f, &power, &limiter);
    EXPECT_NEAR(limiter, c.limiter, 1e-3f) << c.fraction;
    const float friction = GetEngineFriction(e, c.fraction * e.maxSpeed);
    if (c.fraction >= 1.0f) {
      EXPECT_FLOAT_EQ(net, friction);
    }
    if (c.fraction > 1.0f) {
      EXPECT_LT(e.health, 1.0f);
    } else {
      EXPECT_EQ(e.health, 1.0f);
    }
  }
}

TEST(EngineModel, EngineStallsUnderLoadAndStaysStopped) {
  Engine e = SaloonFour();
  StartEngine(e);
  EXPECT_FLOAT_EQ(e.speed, e.idleSpeed);
  e.throttle = 0.05f;
  e.clutchTorque = 120.0f;  // more than the engine gives at idle
  for (int i = 0; i < 2000 && e.speed > 0.0f; ++i) EngineStep(e, 0.002f, nullptr, nullptr);
  EXPECT_EQ(e.speed, 0.0f);
  EXPECT_EQ(e.smoothedSpeed, 0.0f);
  EXPECT_EQ(e.running, 1);  // the car's stall check stops it
  e.clutchTorque = 0.0f;
  EngineStep(e, 0.002f, nullptr, nullptr);
  EXPECT_EQ(e.speed, 0.0f);
  // The starter lifts a stopped engine to a quarter of idle, once.
  EXPECT_EQ(CrankEngine(e), 1);
  EXPECT_FLOAT_EQ(e.speed, 0.25f * e.idleSpeed);
  EXPECT_EQ(CrankEngine(e), 0);
}

TEST(EngineModel, FreeEngineRevsUpAndHoldsAtTheLimiter) {
  Engine e = SaloonFour();
  StartEngine(e);
  e.throttle = 1.0f;
  e.totalRatio = 0.0f;
  float top = 0.0f;
  for (int i = 0; i < 5000; ++i) {
    ClutchStep(e);
    float limiter = 1.0f;
    EngineStep(e, 0.002f, nullptr, &limiter);
    top = std::max(top, e.speed);
  }
  EXPECT_GT(top, 0.99f * e.maxSpeed);
  EXPECT_LT(top, e.maxSpeed);
  EXPECT_EQ(e.health, 1.0f);
  EXPECT_LE(std::fabs(e.angle), 32.0f * 3.14159265f);
}

// Both ways round: the crank angle wraps by 64 pi past +-32 pi, taking the clutch's angle with it, and an
// overloaded clutch slips with its torque held at the capacity, with the sign of the wind-up.
TEST(EngineModel, AngleWrapsAndClutchSlipsEitherWay) {
  const float wrap = 32.0f * 3.14159265f;
  for (float side : {1.0f, -1.0f}) {
    SCOPED_TRACE(side);
    Engine e = SaloonFour();
    e.speed = 0.0f;  // stalled: the angle stays where it is put
    e.angle = side * (wrap + 0.5f);
    e.clutchAngle = e.angle - 0.25f;
    const float angle = e.angle, clutch = e.clutchAngle;
    EngineStep(e, 0.001f, nullptr, nullptr);
    EXPECT_EQ(e.angle, angle - side * 2.0f * wrap);
    EXPECT_EQ(e.clutchAngle, clutch - side * 2.0f * wrap);

    e.totalRatio = 3.0f;
    e.clutchPedal = 0.0f;
    e.clutchSlipping = 0;
    e.clutchWear = 0.0f;
    e.clutchAngle = 0.0f;
    e.angle = side * 2.0f * e.clutchCapacity / e.clutchStiffness;
    ClutchStep(e);
    EXPECT_EQ(e.clutchSlipping, 1);
    EXPECT_FLOAT_EQ(e.clutchTorque, side * e.clutchCapacity);
    EXPECT_FLOAT_EQ(e.clutchAngle, side * e.clutchCapacity / e.clutchStiffness);
    EXPECT_GT(e.clutchWear, 0.0f);
  }
}

// A car step takes the engine's step constants once for all its sub-steps: the engine and the clutch
// stepped with them run bit for bit as stepped alone, through clutch slip and wear, the turbo's spool,
// the limiter, an over-rev that wears the health and a stall.
TEST(EngineModel, StepConstantsTakenOnceServeEverySubStep) {
  const struct {
    const char* name;
    float speed, throttle, ratio, pedal, spin;  // spin: the driveline's turn of the clutch per sub-step
    bool stalls;
  } cases[] = {{"pulling away", 300.0f, 1.0f, 12.0f, 0.3f, 0.05f, false},
               {"over-revved by the wheels", 770.0f, 1.0f, 4.0f, 0.0f, 0.4f, false},
               {"revving free", 200.0f, 1.0f, 0.0f, 0.0f, 0.0f, false},
               {"stalled against stopped wheels", 60.0f, 0.0f, 12.0f, 0.0f, 0.0f, true}};
  auto state = [](const Engine& e, float n, float power, float limiter) {
    std::vector<uint32_t> bits;
    for (float v : {e.speed, e.smoothedSpeed, e.load, e.health, e.angle, e.clutchAngle, e.clutchTorque,
                    e.clutchWear, e.boost, e.boostRatio, n, power, limiter})
      bits.push_back(std::bit_cast<uint32_t>(v));
    bits.push_back(uint32_t(e.clutchSlipping));
    return bits;
  };
  for (bool turbo : {false, true}) {
    for (const auto& c : cases) {
      SCOPED_TRACE(testing::Message() << c.name << (turbo ? " turbo" : ""));
      Engine e = SaloonFour();
      if (turbo) {
        e.flags = kEngineTurbo;
        e.spoolFactor = 1.0f;
        e.maxBoost = 0.8f;
        e.torqueLimit = 230.0f;
        ASSERT_TRUE(ComputeEngineConstants(e, *EngineClassRowOf(2)));
      }
      StartEngine(e);
      e.speed = c.speed;
      e.throttle = c.throttle;
      e.totalRatio = c.ratio;
      e.clutchPedal = c.pedal;
      Engine alone = e;
      const EngineStepConstants k = EngineStepConstantsOf(e);
      bool slipped = false;
      for (int i = 0; i < 400; ++i) {
        float p[2] = {0.0f, 0.0f}, l[2] = {1.0f, 1.0f};
        ClutchStep(e, k);
        const float n = EngineStep(e, k, 0.0005f, &p[0], &l[0]);
        ClutchStep(alone);
        const float m = EngineStep(alone, 0.0005f, &p[1], &l[1]);
        ASSERT_EQ(state(e, n, p[0], l[0]), state(alone, m, p[1], l[1])) << i;
        slipped |= e.clutchSlipping != 0;
        e.clutchAngle += c.spin, alone.clutchAngle += c.spin;
      }
      if (c.ratio != 0.0f) {
        EXPECT_TRUE(slipped);
      }
      EXPECT_EQ(e.health < 1.0f, c.spin > 0.1f);
      EXPECT_EQ(e.speed == 0.0f, c.stalls);
    }
  }
}

TEST(EngineModel, ClutchPassesNoTorqueInNeutralAndSlipsWithThePedalDown) {
  Engine e = SaloonFour();
  e.angle = 1.0f;
  e.clutchAngle = 0.0f;
  e.totalRatio = 0.0f;
  for (float pedal : {0.0f, 0.5f, 1.0f}) {
    e.clutchPedal = pedal;
    ClutchStep(e);
    EXPECT_EQ(e.clutchTorque, 0.0f);
    EXPECT_EQ(e.clutchSlipping, 0);
  }
  e.totalRatio = 3.0f;
  e.clutchPedal = 1.0f;
  ClutchStep(e);
  EXPECT_EQ(e.clutchTorque, 0.0f);
  EXPECT_EQ(e.clutchSlipping, 1);
  EXPECT_FLOAT_EQ(e.clutchAngle, 1.0f);  // the spring is fully relieved
  EXPECT_EQ(e.clutchWear, 0.0f);
  // Engaged and overloaded: torque is held at the capacity and the clutch wears.
  e.clutchPedal = 0.0f;
  e.clutchSlipping = 0;
  e.clutchAngle = 0.0f;
  e.angle = 2.0f * e.clutchCapacity / e.clutchStiffness;
  ClutchStep(e);
  EXPECT_FLOAT_EQ(e.clutchTorque, e.clutchCapacity);
  EXPECT_GT(e.clutchWear, 0.0f);
  // Within the capacity it acts as a spring and the wear cools off.
  const float wear = e.clutchWear = 0.5f;
  e.clutchSlipping = 0;
  e.clutchAngle = e.angle - 0.1f * e.clutchCapacity / e.clutchStiffness;
  ClutchStep(e);
  EXPECT_NEAR(e.clutchTorque, 0.1f * e.clutchCapacity, 1e-2f);
  EXPECT_EQ(e.clutchWear, wear * 0.999998f);
  // A held clutch's wear decays by the same factor down to 0.0002 and is cleared at or below it.
  const struct {
    float wear, after;
  } heals[] = {{0.00021f, 0.00021f * 0.999998f}, {0.0002f, 0.0f}, {0.00005f, 0.0f}, {0.0f, 0.0f}};
  for (const auto& h : heals) {
    e.clutchWear = h.wear;
    e.clutchSlipping = 0;
    e.clutchAngle = e.angle - 0.1f * e.clutchCapacity / e.clutchStiffness;
    ClutchStep(e);
    EXPECT_EQ(e.clutchSlipping, 0);
    EXPECT_EQ(e.clutchWear, h.after) << h.wear;
  }
}

TEST(EngineModel, RevCounterScaleBlockSizeAndGarageText) {
  Engine e = SaloonFour();
  RevCounterScale s;
  e.maxSpeed = 2100.0f;
  GetRevCounterScale(e, &s);
  EXPECT_EQ(s.step, 2);
  EXPECT_EQ(s.divisions, 20 + 2);
  EXPECT_EQ(s.marks, 20);
  e.maxSpeed = 733.0f;  // 7000 rpm
  GetRevCounterScale(e, &s);
  EXPECT_EQ(s.step, 1);
  EXPECT_EQ(s.divisions, 8);
  EXPECT_EQ(s.marks, 13);

  EngineHalfSize h, t;
  GetEngineBlockSize(e, &h, false);
  GetEngineBlockSize(e, &t, true);
  EXPECT_NEAR(h.y, 0.034f * 12.5992f, 1e-3f);
  EXPECT_EQ(h.x, t.y);
  EXPECT_EQ(h.y, t.x);
  EXPECT_FLOAT_EQ(GetEngineMass(e), 100.0f);

  char l1[64], l2[64], l3[64];
  Engine turbo;
  SetEngineBaseDefaults(turbo);
  turbo.size = 1600.0f;
  turbo.flags = kEngineTurbo;
  FormatEngineText(turbo, l1, l2, l3);
  EXPECT_STREQ(l1, "Engine : 1.6 litre turbocharged inline 4");
  Engine single;
  SetEngineBaseDefaults(single);
  single.size = 999.0f;
  single.cylinders = 1;
  FormatEngineText(single, l1, l2, l3);
  EXPECT_STREQ(l1, "Engine : 999 cc single");
  single.cylinders = 7;
  single.layout = kLayoutV;
  FormatEngineText(single, l1, l2, l3);
  EXPECT_STREQ(l1, "Engine : 999 cc V ?");
  FormatEngineText(e, l1, l2, l3);
  EXPECT_EQ(std::string(l2).rfind("Torque : ", 0), 0u);
  EXPECT_NE(std::string(l3).find(" kW ("), std::string::npos);
}

}  // namespace
}  // namespace kvz

// Cars on the generated small Dozezedov world: they rest and drive on the road sections, their wheels
// take the grip of the surface under them, they collide through bodies and wheels and part, feel the wake
// of a car ahead, and knock over the cones resting in the object grid.
#include <gtest/gtest.h>
#include <unistd.h>

#include <algorithm>
#include <cmath>
#include <cstdlib>
#include <memory>
#include <string>

#include "core/dmath.h"
#include "devices/response_tables.h"
#include "render/car_models.h"
#include "tests/temp_folder.h"
#include "vehicle/car_step.h"
#include "vehicle/control.h"
#include "vehicle/drive_rig.h"
#include "vehicle/vehdef.h"
#include "world/model_instance.h"
#include "world/world.h"

namespace kvz {
namespace {

constexpr int kOptions = 8 | 0x200;

class TrackDriveTest : public ::testing::Test {
 protected:
  static void SetUpTestSuite() {
    BuildTrigTables();
    BuildResponseTables();
    folder_ = test::MakeGeneratedData("engine carmodels vehicles world");
    ASSERT_FALSE(folder_.empty());
    for (int i = 0; i < kCarModelCount; ++i)
      ASSERT_TRUE(LoadCarBodyModel(i, folder_ + "/data/veh/" + kCarModelCodes[i] + ".vob"));
  }
  static void TearDownTestSuite() {
    FreeCarBodyModels();
    std::system(("rm -rf " + folder_).c_str());
  }
  void SetUp() override { inFolder_ = std::make_unique<test::WorkIn>(folder_); }
  void TearDown() override { inFolder_.reset(); }

  void Load(int config) {
    ASSERT_TRUE(world_.Open("Dozezedov", "DO", 0, 0, config, 0, 0));
    int r = kLoadWorking;
    for (int steps = 0; r == kLoadWorking && steps < 100000; ++steps) r = world_.LoadStep();
    ASSERT_EQ(r, kLoadFinished) << "the track did not finish loading";
  }

  std::unique_ptr<Car> MakeCar(const char* name) {
    std::string why;
    auto car = ReadVehicleFile(folder_ + "/data/veh/" + name + ".veh", name, VehicleChoice{}, &why);
    EXPECT_NE(car, nullptr) << why;
    return car;
  }

  // Puts the car on the surface under (x, y) facing +y.
  void Place(Car& car, float x, float y) {
    WorldContact c;
    ASSERT_TRUE(world_.FindContactAt({RoundEven(x * 65536.0f), RoundEven(y * 65536.0f), -10 * 65536},
                                     {0, 0, -40 * 65536}, c));
    PlaceRigCarAt(car, c.position, 0.0f, kOptions, 50.0f);
  }

  static std::string folder_;
  std::unique_ptr<test::WorkIn> inFolder_;
  World world_;
};
std::string TrackDriveTest::folder_;

float Metres(int32_t v) { return float(v) / 65536.0f; }

TEST_F(TrackDriveTest, ACarRestsAndDrivesOnTheRoadItsWheelsOnTheSurfaceUnderThem) {
  Load(1);
  auto car = MakeCar("DE VEV");
  ASSERT_TRUE(car);
  // The small circuit's start straight runs along x = 0 towards +y.
  Place(*car, 0.0f, -60.0f);
  DriveRig rig({car.get()});
  for (int i = 0; i < 200; ++i) {
    SetControls(*car, DriveInput{});
    rig.Step();
  }
  EXPECT_LT(car->speed, 0.05f);
  EXPECT_NEAR(Metres(car->position.z), 0.28f, 0.05f) << "on its springs above the road at z = 0";
  for (const Wheel& w : car->wheels) {
    EXPECT_TRUE(w.groundTouched);
    EXPECT_EQ(w.surfaceType, 0) << "asphalt";
    EXPECT_EQ(w.groundContact.frictionFactor, GripFactor(car->axles[w.axle].tyreType, 0));
    EXPECT_GT(w.normalForce, 1000.0f);
  }
  for (int i = 0; i < 500; ++i) {
    DriveInput in;
    in.throttle = 1.0f;
    in.steer = HoldLine(*car);
    SetControls(*car, in);
    rig.Step();
  }
  EXPECT_GT(Metres(car->position.y), -30.0f) << "driven 30 m and more along the straight";
  EXPECT_LT(std::fabs(Metres(car->position.x)), 0.5f);
  EXPECT_GT(car->rotation.m[8], 0.99f);
  for (const Wheel& w : car->wheels) EXPECT_TRUE(w.groundTouched);

  // Along the left edge: the left wheels on the grass beyond the kerb, the right ones on the kerb.
  float left = 0.0f;
  for (const Wheel& w : car->wheels) left = std::min(left, w.definedMount[0]);
  const float x = -7.6f - left;
  Place(*car, x, -60.0f);
  for (int i = 0; i < 150; ++i) {
    DriveInput in;
    in.throttle = 0.2f;
    in.steer = HoldLineAt(*car, x);
    SetControls(*car, in);
    rig.Step();
  }
  for (const Wheel& w : car->wheels) {
    const int kind = w.sideSign < 0.0f ? 2 : 12;
    EXPECT_EQ(w.surfaceType, kind) << "side " << w.sideSign;
    EXPECT_EQ(w.groundContact.frictionFactor, GripFactor(car->axles[w.axle].tyreType, kind));
  }
}

// The kerbs' ridges shake the wheels that run on them: from one step to the next their loads change by
// far more than on the smooth asphalt beside them, where only the car's own motion moves them.
TEST_F(TrackDriveTest, TheKerbsRidgesShakeTheWheelsThatRunOnThem) {
  Load(1);
  auto car = MakeCar("DE VEV");
  ASSERT_TRUE(car);
  DriveRig rig({car.get()});
  float left = 0.0f;
  for (const Wheel& w : car->wheels) left = std::min(left, w.definedMount[0]);
  struct Lane {
    const char* what;
    float x;  // the line the car holds
    int surface;
  };
  // The left edge's kerb under the left wheels; the middle of the road.
  const Lane lanes[] = {{"kerb", -7.0f - left, 12}, {"asphalt", 0.0f, 0}};
  float shaking[2] = {};  // newtons a step, on the left wheels
  for (int l = 0; l < 2; ++l) {
    const Lane& lane = lanes[l];
    SCOPED_TRACE(lane.what);
    Place(*car, lane.x, -80.0f);
    float last[2] = {}, change = 0.0f;
    int counted = 0;
    for (int step = 0; step < 300; ++step) {
      DriveInput in;
      in.throttle = car->speed < 10.0f ? 1.0f : 0.3f;
      in.steer = HoldLineAt(*car, lane.x);
      SetControls(*car, in);
      rig.Step();
      for (const Wheel& w : car->wheels) {
        if (w.sideSign >= 0.0f) continue;
        if (step >= 150) {
          ASSERT_EQ(w.surfaceType, lane.surface);
          change += std::fabs(w.normalForce - last[w.axle]);
          ++counted;
        }
        last[w.axle] = w.normalForce;
      }
    }
    shaking[l] = change / float(counted);
  }
  EXPECT_GT(shaking[0], 5.0f * shaking[1]) << shaking[0] << " N against " << shaking[1] << " N a step";
}

TEST_F(TrackDriveTest, TwoCarsDrivenIntoEachOtherCollideThroughBodiesAndWheelsAndPart) {
  Load(1);
  // Single-seaters: their wheels stand out beyond their bodies.
  auto a = MakeCar("FORMULA QR"), b = MakeCar("FORMULA QR");
  ASSERT_TRUE(a && b);
  Place(*a, -1.8f, -90.0f);
  Place(*b, 1.8f, -90.0f);
  DriveRig rig({a.get(), b.get()});
  int bodies = 0, wheels = 0;
  float closest = 10.0f;
  for (int step = 0; step < 900; ++step) {
    DriveInput ia, ib;
    ia.throttle = ib.throttle = step < 100 ? 0.0f : (a->speed * 3.6f < 50.0f ? 0.6f : 0.1f);
    ia.steer = step >= 250 && step < 400 ? -0.6f : HoldLineAt(*a, -1.8f);
    ib.steer = HoldLineAt(*b, 1.8f);
    SetControls(*a, ia);
    SetControls(*b, ib);
    rig.Step();
    for (int i = 0; i < a->contactCount; ++i) bodies += a->contacts[i].hitBody == b.get();
    for (int i = 0; i < b->contactCount; ++i) bodies += b->contacts[i].hitBody == a.get();
    for (const Car* c : {a.get(), b.get()})
      for (const Wheel& w : c->wheels) wheels += w.sideContact.hitBody != nullptr || w.groundContact.hitBody != nullptr;
    closest = std::min(closest, Metres(b->position.x - a->position.x));
  }
  EXPECT_GT(bodies, 0);
  EXPECT_GT(wheels, 0);
  EXPECT_LT(closest, 2.2f);
  EXPECT_GT(Metres(b->position.x - a->position.x), closest + 0.3f) << "they part again";
  EXPECT_GT(a->rotation.m[8], 0.95f);
  EXPECT_GT(b->rotation.m[8], 0.95f);
}

TEST_F(TrackDriveTest, ACarTenMetresBehindAnotherFeelsLessDrag) {
  Load(1);
  auto lead = MakeCar("DE VEV"), follow = MakeCar("DE VEV");
  ASSERT_TRUE(lead && follow);
  const float v = 150.0f / 3.6f;
  // Alone, 10 m behind, and 10 m behind but 4 m to the side (out of the wake).
  const float offsets[3][2] = {{0.0f, 0.0f}, {0.0f, 10.0f}, {4.0f, 10.0f}};
  float drag[3] = {};
  for (int k = 0; k < 3; ++k) {
    Place(*follow, 0.0f, -100.0f);
    std::vector<Car*> cars{follow.get()};
    if (k > 0) {
      Place(*lead, offsets[k][0], -100.0f + offsets[k][1]);
      cars.push_back(lead.get());
    }
    DriveRig rig(cars);
    for (Car* c : cars) c->velocity = Vec3{0.0f, v, 0.0f};
    for (int step = 0; step < 3; ++step) rig.Step();
    const Vec3 forward{follow->rotation.m[1], follow->rotation.m[4], follow->rotation.m[7]};
    drag[k] = -Dot(follow->drive.aeroForce, forward);
    if (k == 1) {
      EXPECT_GT(follow->receivedWake, 0.0f) << "its body element felt the wake";
    } else if (k == 2) {
      EXPECT_EQ(follow->receivedWake, 0.0f);
    }
  }
  EXPECT_GT(drag[0], 300.0f);
  EXPECT_LT(drag[1], 0.95f * drag[0]);
  EXPECT_NEAR(drag[2], drag[0], 0.01f * drag[0]);
}

TEST_F(TrackDriveTest, ConesRestInTheObjectGridUntilACarKnocksOneOver) {
  Load(3);
  world_.BuildObjectGrid();
  ASSERT_EQ(world_.movableObjects.size(), 6u);
  ModelInstance* target = nullptr;
  for (int i = 0; i < world_.objectCount; ++i) {
    WorldObject* o = world_.objects[i].get();
    if (o->GetType() != kObjModelInstance) continue;
    auto* m = static_cast<ModelInstance*>(o);
    if (!m->Body()) continue;
    EXPECT_GT(m->Body()->mass, 0.5f);
    EXPECT_FALSE(m->Body()->awake);
    // The cone at (-3000, -20) stands in the middle of the lot.
    if (m->x == RoundEven(-3000.0f * 65536.0f) && m->y == RoundEven(-20.0f * 65536.0f)) target = m;
  }
  ASSERT_NE(target, nullptr);
  const FixedVec3 home = target->Body()->position;
  auto car = MakeCar("DE VEV");
  ASSERT_TRUE(car);
  Place(*car, -3000.0f, -32.0f);
  DriveRig rig({car.get()});
  for (int i = 0; i < 600; ++i) {
    DriveInput in;
    in.throttle = 0.5f;
    in.steer = HoldLineAt(*car, -3000.0f);
    SetControls(*car, in);
    rig.Step();
  }
  EXPECT_GT(Metres(car->position.y), -10.0f) << "the car went past the cone's place";
  ASSERT_NE(target->Body(), nullptr);
  EXPECT_TRUE(target->movable.displaced);
  const FixedVec3& now = target->Body()->position;
  EXPECT_GT(std::hypot(Metres(now.x - home.x), Metres(now.y - home.y)), 1.0f) << "knocked away";
  world_.FreeObjectGrid();
  EXPECT_EQ(target->Body(), nullptr);
}

// Beside the start straight the pit lane lies behind its wall: a car turns off the track across the
// painted merge and drives down the lane on the pit surface.
TEST_F(TrackDriveTest, ACarTurnsIntoThePitLaneAcrossTheMerge) {
  Load(1);
  WorldContact c;
  auto material = [&](float x, float y) {
    c = WorldContact{};
    world_.FindContactAt({RoundEven(x * 65536.0f), RoundEven(y * 65536.0f), -10 * 65536}, {0, 0, -40 * 65536}, c);
    return c.SurfaceKind();
  };
  EXPECT_EQ(material(10.35f, -30.0f), 6) << "the pit wall";
  EXPECT_NEAR(Metres(c.position.z), 0.9f, 0.02f);
  EXPECT_EQ(material(10.35f, -80.0f), 12) << "the painted merge where the wall has not begun";
  EXPECT_EQ(material(15.5f, -30.0f), 1) << "the lane";

  auto car = MakeCar("DE VEV");
  ASSERT_TRUE(car);
  Place(*car, 0.0f, -100.0f);
  DriveRig rig({car.get()});
  const float laneX = 15.5f, wallStart = -62.0f;
  for (int i = 0; i < 1500 && Metres(car->position.y) < -20.0f; ++i) {
    DriveInput in;
    in.throttle = 0.3f;
    const float x = Metres(car->position.x), y = Metres(car->position.y);
    if (y < wallStart) {
      // Aim at the lane's centre where the wall begins.
      const float dx = laneX - x, dy = wallStart - y, want = dx / std::sqrt(dx * dx + dy * dy);
      in.steer = std::clamp(3.0f * (car->rotation.m[1] - want) - 0.3f * GetYawRate(*car), -0.5f, 0.5f);
    } else {
      in.steer = HoldLineAt(*car, laneX);
    }
    SetControls(*car, in);
    rig.Step();
  }
  EXPECT_GT(Metres(car->position.y), -20.0f) << "down the lane";
  EXPECT_GT(Metres(car->position.x), 11.5f) << "past the pit wall";
  EXPECT_LT(Metres(car->position.x), 27.5f) << "short of the garages";
  EXPECT_GT(car->rotation.m[8], 0.99f);
  for (const Wheel& w : car->wheels) {
    EXPECT_TRUE(w.groundTouched);
    EXPECT_EQ(w.surfaceType, 1) << "on the pit surface";
  }
}

}  // namespace
}  // namespace kvz

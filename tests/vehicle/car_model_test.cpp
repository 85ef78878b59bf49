// A generated car's own model parts: colour rules, dents from kept impacts, and repair.
#include <gtest/gtest.h>

#include <cstdlib>
#include <cstring>
#include <string>
#include <vector>

#include "render/car_models.h"
#include "render/colour.h"
#include "render/object_file.h"
#include "render/scene_node.h"
#include "tests/generated_data.h"
#include "tests/vehicle/car_bytes.h"
#include "vehicle/body_deform.h"
#include "vehicle/car.h"
#include "vehicle/car_model.h"
#include "vehicle/contact.h"
#include "vehicle/vehdef.h"

namespace kvz {
namespace {

// Flattens part 0 into six integers per point, the position first and then the normal, so two
// states of the body can be compared exactly. The part must exist, as the pointer is used
// unchecked.
std::vector<int32_t> Vertices(const Car& car) {
  std::vector<int32_t> out;
  const MeshNode* n = CarModelPart(car, 0);
  for (const MeshPoint& p : n->points)
    for (int32_t v : {p.position.x, p.position.y, p.position.z, p.normal.x, p.normal.y, p.normal.z}) out.push_back(v);
  return out;
}

// The digit picks the slot counting from one, so "C3" reads colours[2]. C takes the colour whole,
// D three fifths and E two fifths, rounded down: 51 gives 30 and 20.
TEST(CarModel, ColourRulesTakeTheirSlotWholeOrInFifths) {
  ModelPart parts[5] = {};
  std::strcpy(parts[0].name, "C3");
  std::strcpy(parts[1].name, "D3");
  std::strcpy(parts[2].name, "E3");
  std::strcpy(parts[3].name, "X3");  // no rule
  std::strcpy(parts[4].name, "C9");  // no slot
  // A starting value of 7 shows which parts were left untouched.
  for (ModelPart& p : parts) p.red = p.green = p.blue = 7;
  ColourBytes colours[4];
  colours[2] = ColourBytes{200, 100, 51, 0};
  ApplyColourRules(parts, 5, colours);
  const int expected[5][3] = {{200, 100, 51}, {120, 60, 30}, {80, 40, 20}, {7, 7, 7}, {7, 7, 7}};
  for (int i = 0; i < 5; ++i) {
    EXPECT_EQ(parts[i].red, expected[i][0]) << parts[i].name;
    EXPECT_EQ(parts[i].green, expected[i][1]) << parts[i].name;
    EXPECT_EQ(parts[i].blue, expected[i][2]) << parts[i].name;
  }
}

TEST(CarModel, DirectionWordDecodesThreeSignedFifteenths) {
  // x = 15, y = -16, z = 1 in their 5-bit fields; bit 0 is ignored.
  const uint16_t u = uint16_t(15 << 11 | (0x10 << 6) | (1 << 1) | 1);
  // The fields are two's complement, so 0x10 means -16. Dividing by 15 then takes the negative end
  // slightly past -1.
  const ImpactDirection d = DecodeImpactDirection(u);
  EXPECT_FLOAT_EQ(d.x, 1.0f);
  EXPECT_FLOAT_EQ(d.y, -16.0f / 15.0f);
  EXPECT_FLOAT_EQ(d.z, 1.0f / 15.0f);
}

TEST(CarModel, AHardImpactDentsTheBodyAndRepairThenReapplyGivesTheSameBytes) {
  // The cars' set the vehicle tests share; read only.
  const std::string dir = test::SharedGeneratedData("--force --only engine carmodels vehicles");
  ASSERT_FALSE(dir.empty());
  const int index = CarModelIndex("VE");
  ASSERT_TRUE(LoadCarBodyModel(index, dir + "/data/veh/VE.vob"));
  auto car = ReadVehicleFile(dir + "/data/veh/DE VEV.veh", "DE VEV", VehicleChoice{});
  ASSERT_NE(car, nullptr);
  car->model = GetCarBodyModel("VE");
  RebuildModel(*car);
  ASSERT_NE(CarModelPart(*car, 0), nullptr);
  ASSERT_GE(CarModelPart(*car, 0)->points.size(), 8u);
  const std::vector<int32_t> whole = Vertices(*car);
  const Vec3 hitBefore = car->contacts[0].bodyPosition;

  // Full strength, straight in along -x at contact point 0; and one naming no contact point.
  const uint16_t dir16 = uint16_t(0x10 << 11);
  // The bytes are the contact point's index, the strength and the direction word, low byte first.
  // Only the x field of that word is set, to -16.
  const uint8_t hard[4] = {0, 255, uint8_t(dir16 & 0xFF), uint8_t(dir16 >> 8)};
  const uint8_t stray[4] = {250, 255, uint8_t(dir16 & 0xFF), uint8_t(dir16 >> 8)};
  ASSERT_EQ(ApplyImpact(*car, hard), 1);
  // An impact that names no contact point is still accepted, so it belongs to the sequence that is
  // replayed below.
  ASSERT_EQ(ApplyImpact(*car, stray), 1);
  const std::vector<int32_t> dented = Vertices(*car);
  ASSERT_EQ(dented.size(), whole.size());
  int moved = 0;
  // The step of six looks at the x position of each point only, which is enough for a hit along x.
  for (size_t i = 0; i < whole.size(); i += 6) moved += dented[i] != whole[i];
  EXPECT_GT(moved, 0);
  EXPECT_LT(car->contacts[0].bodyPosition.x, hitBefore.x);

  // Repair has to restore the contact points and empty the list of impacts as well as the mesh.
  // Otherwise the replay would start from a dented body.
  RepairCar(*car, 0, false);
  EXPECT_EQ(Vertices(*car), whole);
  EXPECT_EQ(car->impactCount, 0);
  EXPECT_FLOAT_EQ(car->contacts[0].bodyPosition.x, hitBefore.x);

  ASSERT_EQ(ApplyImpact(*car, hard), 1);
  ASSERT_EQ(ApplyImpact(*car, stray), 1);
  // The same impacts in the same order must give identical integers, so the shape depends only on
  // the whole body and the impacts applied to it.
  EXPECT_EQ(Vertices(*car), dented);
  // A rebuild of the model keeps the dents.
  RebuildModel(*car);
  EXPECT_EQ(Vertices(*car), dented);
  // The car's own model is freed before the shared body models, one of which car->model still
  // points to.
  FreeCarModel(*car);
  FreeCarBodyModels();
}

}  // namespace
}  // namespace kvz

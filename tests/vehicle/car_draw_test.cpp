// A generated car drawn offscreen through its draw lists: skin colours, brake lamps lit by the brake
// word, lamps split by side, and the list names.
#include <gtest/gtest.h>

#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <memory>
#include <string>
#include <vector>

#include <unistd.h>

#include "core/config.h"
#include "core/log.h"
#include "render/camera.h"
#include "render/car_models.h"
#include "render/colour.h"
#include "render/mesh.h"
#include "render/model_build.h"
#include "render/object_file.h"
#include "render/number_plates.h"
#include "render/projector.h"
#include "render/shadow.h"
#include "render/sky.h"
#include "render/texture.h"
#include "render/material.h"
#include "render/batch.h"
#include "tests/render/view_test_util.h"
#include "ui/font.h"
#include "render/screenshot.h"
#include "render/shared_textures.h"
#include "tests/render/gfx_test_util.h"
#include "tests/temp_folder.h"
#include "vehicle/car.h"
#include "vehicle/body_deform.h"
#include "vehicle/car_draw_lists.h"
#include "render/scene_node.h"
#include "vehicle/car_model.h"
#include "vehicle/drive_state.h"
#include "vehicle/vehdef.h"

namespace kvz {
namespace {

using test::LookAt;
using test::Pixel;
using test::ToPixel;

constexpr int kW = 320, kH = 240;

std::string GeneratedData() {
  const std::string dir = test::GeneratedDataCopy("--force --only engine carmodels vehicles skins pictures font");
  EXPECT_FALSE(dir.empty());
  return dir;
}



int Channel(uint32_t c, int i) { return int((c >> (16 - 8 * i)) & 255); }

class CarDrawTest : public test::GfxTest {
 protected:
  void SetUp() override {
    test::GfxTest::SetUp();
    if (IsSkipped() || HasFatalFailure()) return;
    const std::string dir = GeneratedData();
    char cwd[4096];
    ASSERT_NE(getcwd(cwd, sizeof cwd), nullptr);
    savedDir_ = cwd;
    ASSERT_EQ(chdir(dir.c_str()), 0);
    LoadCommonTextures();
    ASSERT_TRUE(LoadCarBodyModel(CarModelIndex("VE"), "data/veh/VE.vob"));
    car_ = ReadVehicleFile("data/veh/DE VEV.veh", "DE VEV", VehicleChoice{});
    ASSERT_NE(car_, nullptr);
    car_->model = GetCarBodyModel("VE");
    RebuildModel(*car_);
    BuildDrawLists(*car_);
    ASSERT_NE(car_->drawLists[kListSolid], nullptr);
    // The sun behind the camera, so that the tail and the left flank are lit.
    TextureProjector& d = g_defaultProjector;
    d.sunDirection[0] = -0.3f;
    d.sunDirection[1] = -0.9f;
    d.sunDirection[2] = 0.3f;
  }
  void TearDown() override {
    g_defaultProjector = TextureProjector{};
    car_.reset();
    FreeCarBodyModels();
    if (!savedDir_.empty()) {
      EXPECT_EQ(chdir(savedDir_.c_str()), 0);
    }
    test::GfxTest::TearDown();
  }

  // The car at the origin seen from behind and above its left rear corner.
  void DrawFromBehind(uint32_t lamps, const char* shot) {
    LookAt(&camera_, Vec3{0.0f, -6.0f, 0.3f}, Vec3{0.0f, 0.0f, 0.0f});
    StartFrame();
    DrawCarModel(*car_, gl::IdentityMatrix(), lamps);
    SaveBackBuffer(test::ShotPath(shot));
  }

  std::unique_ptr<Car> car_;
  Camera camera_;
  std::string savedDir_;
};

TEST_F(CarDrawTest, SkinColoursShowAndBrakeLampsLightWithTheBrakeWord) {
  EXPECT_STREQ(car_->skinTextureName, "VEC_DEFAULT");
  // The left brake lamp's centre and the middle of the tail between the lamps.
  const MeshNode* body = CarModelPart(*car_, 0);
  Vec3 lamp, tail;
  int n = 0;
  for (const MeshPoint& p : body->points) {
    if (p.colour != PartColour(car_->model->parts[5]) || p.position.x > 0) continue;
    lamp += FixedToVec3(p.position);
    ++n;
  }
  ASSERT_EQ(n, 4);
  lamp = lamp * 0.25f;
  tail = Vec3{0.0f, lamp.y, lamp.z};
  float lx, ly, tx, ty;

  car_->controls[kCtlBrake] = 0;
  car_->drive.brake = 0.0f;
  DrawFromBehind(LitLampMask(*car_), "car_brake_off.bmp");
  ASSERT_TRUE(ToPixel(Vec3ToFixed(lamp), &lx, &ly));
  ASSERT_TRUE(ToPixel(Vec3ToFixed(tail), &tx, &ty));
  const uint32_t tailColour = Pixel(int(tx), int(ty));
  const uint32_t lampOff = Pixel(int(lx), int(ly));
  car_->controls[kCtlBrake] = 30000;
  car_->drive.brake = 0.5f;
  DrawFromBehind(LitLampMask(*car_), "car_brake_on.bmp");
  const uint32_t lampOn = Pixel(int(lx), int(ly));

  // The tail shows the red of the car's skin; the lamp turns bright red only with the brake.
  EXPECT_GT(Channel(tailColour, 0), 3 * Channel(tailColour, 1)) << std::hex << tailColour;
  EXPECT_GT(Channel(tailColour, 0), 3 * Channel(tailColour, 2)) << std::hex << tailColour;
  EXPECT_EQ(Pixel(int(tx), int(ty)), tailColour) << "the body is the same either way";
  EXPECT_GT(Channel(lampOn, 0), 200) << std::hex << lampOn;
  EXPECT_GT(Channel(lampOn, 0), Channel(lampOff, 0) + 80) << std::hex << lampOff << " " << lampOn;
  EXPECT_LT(Channel(lampOn, 1), 90) << std::hex << lampOn;
}

TEST_F(CarDrawTest, LampsSplitBySideAndTailLampsFallBackToBrakeLamps) {
  // The generated model has no tail lamps: the tail slot takes the brake lamps' entries.
  EXPECT_EQ(car_->lightSlots[kLightTail].keys[0], car_->lightSlots[kLightBrake].keys[0]);
  EXPECT_NE(car_->lightSlots[kLightTail].drawList, nullptr);
  EXPECT_EQ(car_->lightSlots[kLightReverse].drawList, nullptr);
  // Indicators: the left slot holds only x < 0, the right only x > 0, and together all of them.
  const auto xs = [&](int slot) {
    RenderMesh* m = CreateRenderMesh("side test");
    m->CreateSubMeshes(1, 1);
    m->SetSubMeshMaterial(0, g_shared.plainWhite);
    ColourLightMesh(*car_, m, 0, car_->lightSlots[slot], 0xFFFFFFFFu);
    std::vector<float> out;
    for (const MeshVertex& v : m->subMeshes[0].vertices) out.push_back(v.x);
    DeleteRenderMesh(&m);
    return out;
  };
  ASSERT_NE(car_->lightSlots[kLightLeftIndicator].drawList, nullptr);
  const std::vector<float> left = xs(kLightLeftIndicator), right = xs(kLightRightIndicator);
  EXPECT_EQ(left.size(), 4u);
  EXPECT_EQ(right.size(), 4u);
  for (float x : left) EXPECT_LT(x, 0.0f);
  for (float x : right) EXPECT_GT(x, 0.0f);
}

std::vector<std::string> g_lines;
void Capture(const char* text, int) { g_lines.emplace_back(text); }

TEST_F(CarDrawTest, ASkinThatCannotBeHadFallsBackToTheDefaultWithAMessage) {
  struct Case {
    const char* name;
    const char* texture;
    const char* message;
  } cases[] = {
      {"DEFAULT", "VEC_DEFAULT", nullptr},
      {"BLUE", "VEC_BLUE", nullptr},  // a generated skin on disk
      {"NOSUCH", "VEC_DEFAULT", "Can't load skin : VEC_NOSUCH"},
      {"../../veh", "VEC_DEFAULT", "Can't load skin : VEC_../../veh"},
  };
  SetMessageSink(Capture);
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    g_lines.clear();
    ColourConfig colour = car_->colours[1];
    std::memset(colour.name, 0, sizeof colour.name);
    std::memcpy(colour.name, c.name, std::strlen(c.name));
    car_->activeColour = &colour;
    LoadCarModel(*car_, GetCarBodyModel("VE"));
    EXPECT_STREQ(car_->skinTextureName, c.texture);
    if (c.message) {
      ASSERT_EQ(g_lines.size(), 1u);
      EXPECT_EQ(g_lines[0], c.message);
    } else {
      EXPECT_TRUE(g_lines.empty());
    }
    EXPECT_STREQ(car_->physicsShapeText, ": OK");
    car_->activeColour = &car_->colours[0];
  }
  SetMessageSink(nullptr);
  // A 16-byte helmet name from another player is cut to 15 and must be a plain name.
  SetSkinName(*car_, "HELMET_NAME_LONGER", 3);
  EXPECT_STREQ(car_->helmetSkin, "HELMET_NAME_LON");
  SetSkinName(*car_, "a/b", 4);
  EXPECT_STREQ(car_->helmetSkin, "");
  EXPECT_EQ(car_->helmetValue, 4);
}

TEST_F(CarDrawTest, EachBuildNamesItsListsWithTheNextNumber) {
  char a[64], b[64];
  std::snprintf(a, sizeof a, "%s", car_->drawLists[kListSolid]->name);
  FreeDrawLists(*car_);
  BuildDrawLists(*car_);
  std::snprintf(b, sizeof b, "%s", car_->drawLists[kListSolid]->name);
  ASSERT_EQ(std::strncmp(a, "SOL", 3), 0);
  EXPECT_EQ(std::atoi(b + 3), std::atoi(a + 3) + 1);
  EXPECT_EQ(std::strncmp(car_->drawLists[kListShadow]->name, "SHD", 3), 0);
}

TEST_F(CarDrawTest, ADentAndItsRepairReachTheDrawnLists) {
  // The shadow list keeps the positions it was built from.
  const std::vector<float> whole = car_->drawLists[kListShadow]->bounds;
  ASSERT_FALSE(whole.empty());
  // Full strength straight in along -x at contact point 0.
  const uint16_t dir16 = uint16_t(0x10 << 11);
  const uint8_t hard[4] = {0, 255, uint8_t(dir16 & 0xFF), uint8_t(dir16 >> 8)};
  ASSERT_EQ(ApplyImpact(*car_, hard), 1);
  RefreshCarGraphics(*car_);
  ASSERT_NE(car_->drawLists[kListShadow], nullptr);
  EXPECT_NE(car_->drawLists[kListShadow]->bounds, whole);

  RepairCar(*car_, 0, false);
  RefreshCarGraphics(*car_);
  ASSERT_NE(car_->drawLists[kListShadow], nullptr);
  EXPECT_EQ(car_->drawLists[kListShadow]->bounds, whole);
}

// A flat quad of the ground from (x0, y0) to (x1, y1) at height z, facing up.
RenderMesh* Ground(float x0, float y0, float x1, float y1, float z, Material* material) {
  RenderMesh* m = CreateRenderMesh("ground");
  m->CreateSubMeshes(1, 1);
  m->SetSubMeshMaterial(0, material);
  m->BeginElement();
  SubMesh& s = m->subMeshes[0];
  const float c[4][2] = {{x0, y0}, {x1, y0}, {x1, y1}, {x0, y1}};
  int v[4];
  for (int i = 0; i < 4; ++i) {
    MeshVertex p;
    p.x = c[i][0], p.y = c[i][1], p.z = z;
    p.nz = 1.0f;
    p.diffuse = 0xFF909090u;
    v[i] = s.AddVertex(p);
  }
  // Clockwise on the screen seen from above.
  s.AddTriangle(v[0], v[2], v[1]);
  s.AddTriangle(v[0], v[3], v[2]);
  m->EndElement();
  m->Finish(true);
  return m;
}

TEST_F(CarDrawTest, AFrameWithSkyAShadowedCarAndAPlate) {
  LookAt(&camera_, Vec3{2.5f, -7.0f, 2.5f}, Vec3{0.0f, 0.0f, 0.0f});
  const uint32_t blue[4] = {0x3050C0, 0x3050C0, 0x3050C0, 0x3050C0};
  Material* sky = CreateMaterial(test::QuadrantTexture("testsky", blue), 0, 0, 1, 0, nullptr);
  float ground = 0.0f;
  for (const MeshPoint& p : CarModelPart(*car_, 0)->points) ground = std::min(ground, float(p.position.z) / 65536.0f);
  ground -= 0.12f;

  // The car's shadow from a light high up to the left.
  ProjectorRecord& r = g_projectors[0];
  r = ProjectorRecord{};
  r.lightX = -20.0f, r.lightY = 0.0f, r.lightZ = 40.0f;
  r.groundHeight = ground;
  r.shadowColour[0] = r.shadowColour[1] = r.shadowColour[2] = 40;
  car_->drawLists[kListShadow]->lastWorld = gl::IdentityMatrix();
  AddShadowItem(r, car_->drawLists[kListShadow], 0);
  g_display.frameBegun = 0;
  g_display.noDraw = 0;
  ClearSkyMeshes();
  const int skyRes = g_skyRes;
  g_skyRes = 2;
  ASSERT_EQ(SetUpSky(sky, 0.0f, 1000 * kFixedOne, 300 * kFixedOne, 0xFF000000u, 0xFFFFFFFFu, true), 1);
  RenderShadowTextures(1, 32);
  ASSERT_EQ(g_shadowFailure, 0);
  DrawSky();
  // The sun straight above; the shadow takes away its part of the light.
  TextureProjector& d = g_defaultProjector;
  for (int i = 0; i < 3; ++i) d.sunColour[i] = 0.6f, d.skyColour[i] = 0.3f;
  d.sunDirection[0] = d.sunDirection[1] = 0.0f;
  d.sunDirection[2] = 1.0f;
  RenderMesh* floor = Ground(-8.0f, -6.0f, 8.0f, 10.0f, ground, CreateMaterial(nullptr, 0, 0, 0, 0, nullptr));
  floor->MarkElement(0, 1u);
  floor->DrawLitElements(32);
  DrawCarModel(*car_, gl::IdentityMatrix(), LitLampMask(*car_));

  // A plate on its page, shown on a quad standing on the ground to the right of the car.
  ASSERT_EQ(LoadFont("data/abc/kvz.abc"), 1);
  const int slot = GetNumberPlate("^1VANTOR ");
  UpdateNumberPlateTextures();
  Material* plate = PlatePageMaterial(slot / kPlatesPerPage, false);
  ASSERT_NE(plate, nullptr);
  RenderMesh* board = CreateRenderMesh("board");
  board->CreateSubMeshes(1, 1);
  board->SetSubMeshMaterial(0, CreateMaterial(plate->texture, 0, 0, 1, 0, nullptr));
  board->BeginElement();
  {
    SubMesh& s = board->subMeshes[0];
    const float row = float(slot % kPlatesPerPage) / 4.0f;
    const float c[4][4] = {{2.2f, 0.0f, 0.0f, row + 0.25f}, {3.8f, 0.0f, 1.0f, row + 0.25f},
                           {3.8f, 0.4f, 1.0f, row}, {2.2f, 0.4f, 0.0f, row}};
    int v[4];
    for (int i = 0; i < 4; ++i) {
      MeshVertex p;
      p.x = c[i][0], p.y = -2.0f, p.z = ground + 0.2f + c[i][1];
      p.u = c[i][2], p.v = c[i][3];
      p.ny = -1.0f;
      v[i] = s.AddVertex(p);
    }
    s.AddTriangle(v[0], v[2], v[1]);
    s.AddTriangle(v[0], v[3], v[2]);
  }
  board->EndElement();
  board->Finish(false);
  board->MarkElement(0, 0);
  board->DrawElements();
  SaveBackBuffer(test::ShotPath("car_frame.bmp"));

  float x, y;
  EXPECT_TRUE(test::Near(Pixel(160, 4), 0x3050C0, 16)) << "sky";
  // Ground away from the car, and the ground in the car's shadow on its right.
  ASSERT_TRUE(ToPixel(Vec3ToFixed(Vec3{-3.5f, 3.0f, ground}), &x, &y));
  const uint32_t lit = Pixel(int(x), int(y));
  ASSERT_TRUE(ToPixel(Vec3ToFixed(Vec3{1.05f, 0.0f, ground}), &x, &y));
  const uint32_t shaded = Pixel(int(x), int(y));
  EXPECT_GT(Channel(lit, 0), 120) << std::hex << lit;
  EXPECT_EQ(Channel(lit, 0), Channel(lit, 2)) << std::hex << lit;
  EXPECT_LT(Channel(shaded, 0), Channel(lit, 0) - 25) << std::hex << shaded << " " << lit;
  EXPECT_EQ(Channel(shaded, 0), Channel(shaded, 2)) << "the shadow is grey";
  // The plate: white at its edge, red letters in its middle.
  ASSERT_TRUE(ToPixel(Vec3ToFixed(Vec3{2.25f, -2.0f, ground + 0.58f}), &x, &y));
  EXPECT_TRUE(test::Near(Pixel(int(x), int(y)), 0xFFFFFF, 24)) << std::hex << Pixel(int(x), int(y));
  int red = 0;
  float x0, y0, x1, y1;
  ASSERT_TRUE(ToPixel(Vec3ToFixed(Vec3{2.3f, -2.0f, ground + 0.55f}), &x0, &y0));
  ASSERT_TRUE(ToPixel(Vec3ToFixed(Vec3{3.7f, -2.0f, ground + 0.25f}), &x1, &y1));
  for (int py = int(y0); py <= int(y1); ++py)
    for (int px = int(x0); px <= int(x1); ++px) {
      const uint32_t c = Pixel(px, py);
      red += Channel(c, 0) > 150 && Channel(c, 1) < 80;
    }
  EXPECT_GT(red, 10);
  ReleaseNumberPlate(slot);
  FreeFont();
  DeleteRenderMesh(&board);
  DeleteRenderMesh(&floor);
  DeleteRenderMesh(&g_sky.sky);
  DeleteRenderMesh(&g_sky.horizon);
  for (ProjectorRecord& p : g_projectors) p = ProjectorRecord{};
  g_activeProjectorCount = 0;
  FreeShadowTextures();
  g_skyRes = skyRes;
}

}  // namespace
}  // namespace kvz

// Car shadows: the cells casters get in the shadow atlas, the fit of a caster's projection, and a
// caster's silhouette rendered into its own texture and projected onto the ground under it.
#include <gtest/gtest.h>

#include <cmath>
#include <vector>

#include "core/config.h"
#include "platform/gl_device.h"
#include "render/batch.h"
#include "render/material.h"
#include "render/mesh.h"
#include "render/projector.h"
#include "render/shadow.h"
#include "render/texture.h"
#include "view_test_util.h"

namespace kvz {
namespace {

using test::Near;
using test::Pixel;

TEST(ShadowCells, TenLargeCastersFillEightLargeCellsThenMediumOnes) {
  // Resolution 64: the atlas pass works in 256-pixel cells, the final pass in 64-pixel ones.
  ShadowCellCounters atlas, final;
  for (int i = 0; i < 10; ++i) {
    SCOPED_TRACE(i);
    const ShadowCell a = AllocateShadowCell(atlas, false, 4 * 64, true);
    const ShadowCell f = AllocateShadowCell(final, false, 64, true);
    if (i < 8) {
      EXPECT_EQ(a.size, 256);
      EXPECT_EQ(a.x, (i % 4) * 256);
      EXPECT_EQ(a.y, (i / 4) * 256);
      EXPECT_EQ(f.size, 64);
    } else {
      EXPECT_EQ(a.size, 128);
      EXPECT_EQ(a.number, 32 + i - 8);
      EXPECT_EQ(a.x, ((32 + i - 8) % 8) * 128);
      EXPECT_EQ(a.y, ((32 + i - 8) / 8) * 128);
      EXPECT_EQ(f.size, 32);
    }
  }
  // The low mode: medium cells first, small ones for small casters and after eight.
  ShadowCellCounters low;
  EXPECT_EQ(AllocateShadowCell(low, true, 128, false).size, 64);
  EXPECT_EQ(AllocateShadowCell(low, false, 128, false).size, 128);
  // In the high mode a small caster takes a quarter-size cell from 224 on.
  ShadowCellCounters high;
  const ShadowCell s = AllocateShadowCell(high, true, 256, true);
  EXPECT_EQ(s.number, 224);
  EXPECT_EQ(s.size, 64);
  EXPECT_EQ(s.y, (224 / 16) * 64);
}

// A 2 m square caster lying flat 1 m above the ground, its box corners as bounds.
RenderMesh* Caster() {
  RenderMesh* m = CreateRenderMesh("caster");
  m->CreateSubMeshes(1, 1);
  m->SetSubMeshMaterial(0, CreateMaterial(nullptr, 0, 0, 1, 0, nullptr));
  m->BeginElement();
  SubMesh& s = m->subMeshes[0];
  const float c[4][2] = {{-1, -1}, {1, -1}, {1, 1}, {-1, 1}};
  int v[4];
  for (int i = 0; i < 4; ++i) {
    MeshVertex p;
    p.x = c[i][0], p.y = c[i][1], p.z = 1.0f;
    p.nz = 1.0f;
    v[i] = s.AddVertex(p);
  }
  s.AddTriangle(v[0], v[1], v[2]);
  s.AddTriangle(v[0], v[2], v[3]);
  m->EndElement();
  m->Finish(true);
  m->lastWorld = gl::IdentityMatrix();
  return m;
}

TEST(ShadowFit, AStillLightDirectionIsTakenAlongY) {
  ProjectorRecord r;
  r.lightZ = 100.0f;
  RenderMesh* caster = Caster();
  AddShadowItem(r, caster, 0);
  FitShadowProjection(r, 32);
  EXPECT_FLOAT_EQ(r.lightDirX, 0.0f);
  EXPECT_FLOAT_EQ(r.lightDirY, 1.0f);
  // The caster's corners land one texel inside the texture's edges.
  const float corner[3] = {1.0f, 1.0f, 1.0f};
  float out[4];
  float w = 0.0f;
  for (int j = 0; j < 4; ++j) {
    out[j] = corner[0] * r.projection.m[j] + corner[1] * r.projection.m[4 + j] + corner[2] * r.projection.m[8 + j] +
             r.projection.m[12 + j];
  }
  w = out[3];
  ASSERT_GT(w, 0.0f);
  EXPECT_NEAR(std::fabs(out[0] / w), 1.0f - 2.0f / 32.0f, 1e-3f);
  EXPECT_NEAR(std::fabs(out[1] / w), 1.0f - 2.0f / 32.0f, 1e-3f);
  Material* material = caster->subMeshes[0].material;
  DeleteRenderMesh(&caster);
  DestroyMaterial(material);  // no device to free it with
}

class ShadowDraw : public test::GfxTest {
 protected:
  void TearDown() override {
    for (ProjectorRecord& p : g_projectors) p = ProjectorRecord{};
    g_activeProjectorCount = 0;
    FreeShadowTextures();
    test::GfxTest::TearDown();
  }
};

TEST_F(ShadowDraw, ACastersSilhouetteLandsInItsOwnTextureWithAWhiteEdge) {
  RenderMesh* caster = Caster();
  ProjectorRecord& r = g_projectors[0];
  r = ProjectorRecord{};
  r.kind = 0;
  r.lightZ = 50.0f;
  r.shadowColour[0] = r.shadowColour[1] = r.shadowColour[2] = 64;
  AddShadowItem(r, caster, 0);
  StartFrame();
  RenderShadowTextures(1, 32);
  ASSERT_EQ(g_shadowFailure, kShadowFine);
  EXPECT_EQ(g_activeProjectorCount, 1);
  ASSERT_NE(r.textureInUse, nullptr);
  EXPECT_EQ(r.textureInUse->width, 32);

  // Shown over the whole screen: dark in the middle, white at the border.
  StartFrame();
  Begin2DBatch(CreateMaterial(r.textureInUse, 0, 0, 1, 0, nullptr));
  const int a = Add2DVertexPixels(-0.5f, -0.5f, 0, 0, 0xFFFFFFFFu);
  const int b = Add2DVertexPixels(319.5f, -0.5f, 1, 0, 0xFFFFFFFFu);
  const int c = Add2DVertexPixels(319.5f, 239.5f, 1, 1, 0xFFFFFFFFu);
  const int d = Add2DVertexPixels(-0.5f, 239.5f, 0, 1, 0xFFFFFFFFu);
  Add2DQuad(a, b, c, d);
  Flush2DBatch();
  EXPECT_TRUE(Near(Pixel(160, 120), 0x404040, 12));
  EXPECT_TRUE(Near(Pixel(1, 1), 0xFFFFFF, 12));
  DeleteRenderMesh(&caster);
}

}  // namespace
}  // namespace kvz

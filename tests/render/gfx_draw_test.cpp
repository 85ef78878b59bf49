/*
 * Draws quads and triangles through the batch layer and reads single pixels back, on a screen of
 * 320 x 240, to check placement, limits, blending, fog, culling and frame start. A pixel test
 * starts a frame, fills a batch between its Begin and Flush calls, ends the frame and only then
 * reads pixels, because a batch may stay pending until the scene ends. Scale, fog, projection and
 * display settings are globals that outlive a frame, so a test that changes the scale or
 * projection puts it back.
 */
#include <vector>

#include "gfx_test_util.h"
#include "render/batch.h"
#include "render/material.h"
#include "render/render_state.h"
#include "render/texture.h"

namespace kvz {
namespace {

using test::GfxTest;
using test::Near;
using test::Pixel;

void Quad(float x0, float y0, float x1, float y1, uint32_t colour) { test::PixelQuad(x0, y0, x1, y1, colour); }

TEST_F(GfxTest, ColouredQuadsLandOnTheirPixels) {
  StartFrame();
  // With no material the vertex colours alone reach the screen, so the pixels can be compared with
  // them directly.
  Begin2DBatch(nullptr);
  Quad(0, 0, 160, 120, 0xFFFF0000u);
  Quad(160, 120, 320, 240, 0xFF00FF00u);
  Flush2DBatch();
  Begin2DBatch(nullptr);
  Quad(200, 10, 300, 60, 0xFF0000FFu);
  EndFrame();  // the pending batch is drawn by the scene end
  EXPECT_TRUE(Near(Pixel(10, 10), 0xFF0000));
  // The two quads meet at (160, 120): right and bottom edges are exclusive, so (159, 119) is still
  // red and (160, 120) already green.
  EXPECT_TRUE(Near(Pixel(159, 119), 0xFF0000));
  EXPECT_TRUE(Near(Pixel(160, 120), 0x00FF00));
  EXPECT_TRUE(Near(Pixel(319, 239), 0x00FF00));
  EXPECT_TRUE(Near(Pixel(250, 30), 0x0000FF));
  EXPECT_TRUE(Near(Pixel(10, 200), 0x000000));
  PresentFrame();
}
}  // namespace
}  // namespace kvz

namespace kvz {
namespace {

using test::GfxTest;
using test::Near;
using test::Pixel;

// The corners are in interface units, not pixels, so the 2D scale must be set before this is
// called.
void ScaledQuad(float x0, float y0, float x1, float y1) {
  Begin2DBatch(nullptr);
  const int a = Add2DVertex(x0, y0, 0, 0, 0xFFFFFFFFu);
  const int b = Add2DVertex(x1, y0, 0, 0, 0xFFFFFFFFu);
  const int c = Add2DVertex(x1, y1, 0, 0, 0xFFFFFFFFu);
  const int d = Add2DVertex(x0, y1, 0, 0, 0xFFFFFFFFu);
  Add2DQuad(a, b, c, d);
  Flush2DBatch();
}

TEST_F(GfxTest, TwoDScaleMapsInterfaceUnitsToPixels) {
  // Offset -1, scale 1: (0, 0) is the top-left pixel and (2, 2) the far corner.
  StartFrame();
  Set2DScale(-1, -1, 1, 1);
  ScaledQuad(0, 0, 1, 1);
  EndFrame();
  // Unit 1 lands at (-1 + 1 * 1 + 1) / 2 = half of the screen, so the white ends just before pixel
  // (160, 120).
  EXPECT_TRUE(Near(Pixel(0, 0), 0xFFFFFF));
  EXPECT_TRUE(Near(Pixel(159, 119), 0xFFFFFF));
  EXPECT_TRUE(Near(Pixel(160, 120), 0x000000));
  // Offset 0: (0, 0) is the centre; scale 0.5 halves the distances.
  StartFrame();
  Set2DScale(0, 0, 0.5f, 0.5f);
  ScaledQuad(0, 0, 1, 1);
  EndFrame();
  EXPECT_TRUE(Near(Pixel(159, 119), 0x000000));
  EXPECT_TRUE(Near(Pixel(160, 120), 0xFFFFFF));
  // Unit 1 now lands at (0 + 0.5 * 1 + 1) / 2 = 0.75 of the screen, which is (240, 180), the first
  // black pixel.
  EXPECT_TRUE(Near(Pixel(239, 179), 0xFFFFFF));
  EXPECT_TRUE(Near(Pixel(240, 180), 0x000000));
  Set2DScale(-1, -1, 1, 1);
}

TEST_F(GfxTest, BatchCountsAreCheckedAndFlushesEmpty) {
  // Draws are compared with this starting value because other tests may have drawn already.
  const uint32_t draws = BatchDrawCount();
  Begin2DBatch(nullptr);
  for (int i = 0; i < 3; ++i) Add2DVertexPixels(0, 0, 0, 0, 0);
  Flush2DBatch();
  EXPECT_EQ(draws, BatchDrawCount()) << "vertices without triangles draw nothing";
  // A flush empties the batch even when it had nothing to draw.
  EXPECT_EQ(0, GetBatchVertexCount(0));
  Begin2DBatch(nullptr);
  int last = 0;
  for (int i = 0; i < kBatchVertices; ++i) last = Add2DVertexPixels(0, 0, 0, 0, 0);
  // Adding a vertex returns its index in the batch, so the last one that fits is the capacity less
  // one.
  EXPECT_EQ(kBatchVertices - 1, last);
  EXPECT_EQ(-1, Add2DVertexPixels(0, 0, 0, 0, 0)) << "a full batch refuses the vertex";
  // The -1 of a refused vertex can be passed straight on: the quad checks its corners, so callers
  // need no test of their own.
  Add2DQuad(0, 1, 2, -1);
  EXPECT_EQ(0, Get2DTriangleCount()) << "a quad on a refused vertex is dropped";
  // A triangle takes three indices, which makes a third of the index capacity the most that fit.
  for (int i = 0; i < kBatchIndices / 3; ++i) Add2DTriangle(0, 1, 2);
  EXPECT_EQ(kBatchIndices / 3, Get2DTriangleCount());
  Add2DTriangle(0, 1, 2);
  EXPECT_EQ(kBatchIndices / 3, Get2DTriangleCount()) << "no index beyond the batch";
  Flush2DBatch();
  // The refused vertex, quad and triangle did not spoil the batch; what was accepted still goes
  // out as one draw.
  EXPECT_EQ(draws + 1, BatchDrawCount());
  // Direct writes into the locked buffers.
  Begin3DBatch(nullptr, 100, 10);
  // The batch was begun for 100 vertices, yet 2048 are accepted: the limit is what was locked, not
  // what was asked for.
  for (int i = 0; i < 2048; ++i) Add3DVertex(0, 0, 0, 0, 0, 0);
  EXPECT_EQ(-1, Add3DVertex(0, 0, 0, 0, 0, 0)) << "the lock holds 2048 vertices";
  for (int i = 0; i < 10; ++i) Add3DTriangle(0, 1, 2);
  // Ten triangles use 30 of the indices and this one would need 33, so it is dropped and the count
  // stays.
  Add3DTriangle(0, 1, 2);
  EXPECT_EQ(10, GetBatchTriangleCount(1)) << "32 indices were locked: no room for an eleventh";
  Flush3DBatch();
  EXPECT_EQ(draws + 2, BatchDrawCount());
}

TEST_F(GfxTest, PairedBatchesBlendOnlyWhenBegun) {
  StartFrame();
  const uint32_t draws = BatchDrawCount();
  // The zero sizes are no limit here, since the four vertices and the quad below are still taken.
  BeginOpaqueBatch(nullptr, 0, 0);
  // A big triangle in the viewing volume of the identity transforms.
  const int a = AddOpaqueVertex(-1, 1, 0.5f, 0, 0, 0xFF0000FFu);
  const int b = AddOpaqueVertex(1, 1, 0.5f, 0, 0, 0xFF0000FFu);
  const int c = AddOpaqueVertex(1, -1, 0.5f, 0, 0, 0xFF0000FFu);
  const int d = AddOpaqueVertex(-1, -1, 0.5f, 0, 0, 0xFF0000FFu);
  AddOpaqueQuad(a, b, c, d);
  FlushPairedBatches();
  EXPECT_EQ(draws + 1, BatchDrawCount()) << "the blended batch was never begun";
  // The opaque batch stays empty this time; the blue below the blended quad is already in the
  // target from the first flush.
  BeginOpaqueBatch(nullptr, 0, 0);
  BeginBlendedBatch(nullptr, 0, 0);
  // Depth 0.4 puts this quad in front of the blue one at 0.5. Its alpha 0x80 gives red 255 * 128 /
  // 255 = 0x80 and leaves blue 255 * 127 / 255 = 0x7F.
  const int e = AddBlendedVertex(-1, 1, 0.4f, 0, 0, 0x80FF0000u);
  const int f = AddBlendedVertex(1, 1, 0.4f, 0, 0, 0x80FF0000u);
  const int g = AddBlendedVertex(1, -1, 0.4f, 0, 0, 0x80FF0000u);
  const int h = AddBlendedVertex(-1, -1, 0.4f, 0, 0, 0x80FF0000u);
  AddBlendedQuad(e, f, g, h);
  FlushPairedBatches();
  EndFrame();
  EXPECT_TRUE(Near(Pixel(160, 120), 0x80007F, 3)) << "half red over blue";
  // The paired flush must leave blending switched off, or the next opaque draw would be blended
  // too.
  EXPECT_EQ(0u, GetQueuedRenderState(gl::kRsAlphaBlendEnable));
}

// For row vectors: w becomes z, and depth is zf / (zf - zn) * (1 - zn / z), which is 0 at zn and 1
// at zf. The two distances must differ.
gl::Matrix Perspective(float scale, float zn, float zf) {
  gl::Matrix m{};
  m.m[0] = scale;
  m.m[5] = scale;
  m.m[10] = zf / (zf - zn);
  m.m[11] = 1.0f;
  m.m[14] = -zn * zf / (zf - zn);
  return m;
}

// One triangle 10 units ahead; its winding on screen is clockwise unless reversed.
void Triangle(bool reversed, uint32_t colour) {
  Begin3DBatch(nullptr, 0, 0);
  // Divided by z = 10, the corners are at x -0.5 to 0.5 and y -0.5 to 0.5, so on screen the
  // triangle spans columns 80 to 240 and rows 60 to 180.
  const int a = Add3DVertex(-5, -5, 10, 0, 0, colour);
  const int b = Add3DVertex(0, 5, 10, 0, 0, colour);
  const int c = Add3DVertex(5, -5, 10, 0, 0, colour);
  if (reversed) {
    // Swapping two corners turns the winding but covers the same pixels, so a black centre can
    // only come from culling.
    Add3DTriangle(a, c, b);
  } else {
    Add3DTriangle(a, b, c);
  }
  Flush3DBatch();
}

TEST_F(GfxTest, FoggedTriangleAndWinding) {
  gl::SetTransform(gl::kProjection, Perspective(1.0f, 1.0f, 100.0f));
  StartFrame();
  Triangle(true, 0xFFFFFFFFu);
  EndFrame();
  EXPECT_TRUE(Near(Pixel(160, 120), 0x000000)) << "counter-clockwise triangles are culled";
  StartFrame();
  Triangle(false, 0xFFFFFFFFu);
  EndFrame();
  EXPECT_TRUE(Near(Pixel(160, 120), 0xFFFFFF)) << "no fog yet";
  EXPECT_TRUE(Near(Pixel(160, 2), 0x000000)) << "the apex is below the top edge";
  SetFogAllowed(1);
  SetFogRange(0x0000FF, 0.0f, 20.0f);
  SetFogMode(1);
  StartFrame();
  Triangle(false, 0xFFFFFFFFu);
  EndFrame();
  // At distance 10 in a range of 0 to 20 the fog value is (20 - 10) / 20 = 0.5: half white plus
  // half blue gives 0x8080FF.
  EXPECT_TRUE(Near(Pixel(160, 120), 0x8080FF, 3)) << "halfway into the fog";
  SetFogMode(2);  // halved fog colour for doubled materials
  StartFrame();
  Triangle(false, 0xFFFFFFFFu);
  EndFrame();
  // Mode 2 halves the fog blue to 0x7F, so the blue channel is 127.5 + 63.5 = 191 = 0xBF, while
  // red and green stay at 0x80.
  EXPECT_TRUE(Near(Pixel(160, 120), 0x8080BF, 3));
  SetFogRange(0x0000FF, 20.0f, 20.0f);  // no range: no fog
  StartFrame();
  Triangle(false, 0xFFFFFFFFu);
  EndFrame();
  EXPECT_TRUE(Near(Pixel(160, 120), 0xFFFFFF));
  SetFogAllowed(0);
  gl::SetTransform(gl::kProjection, gl::IdentityMatrix());
}

}  // namespace
}  // namespace kvz

namespace kvz {
namespace {

using test::GfxTest;
using test::Near;
using test::Pixel;

TEST_F(GfxTest, FrameStartFollowsTheClearMode) {
  // A background picture: top half red, bottom half blue.
  Texture* bg = nullptr;
  ASSERT_EQ(0, CreateNamedTexture("background", 8, 8, gl::kFmtX8R8G8B8, &bg, false, 0, 1, 0));
  int pitch = 0;
  auto* texels = static_cast<uint8_t*>(gl::LockTextureLevel(bg->image, 0, &pitch, 0));
  // The first 32 texels are the upper four rows of eight; they get the red byte and the rest the
  // blue byte.
  for (int i = 0; i < 64; ++i) texels[i * 4 + (i < 32 ? 2 : 0)] = 0xFF;  // bytes blue, green, red, x
  gl::UnlockTextureLevel(bg->image, 0);
  g_display.background = bg;
  // Mode 3 clears to this colour, which no other source in the test produces.
  g_displayHooks.cameraFogColour = [] { return 0x336699u; };
  Set2DScale(0, 0, 1, 1);
  ResetClearModes();
  struct Case {
    int mode;
    int begun;
    uint32_t top, bottom;
  } cases[] = {{0, 1, 0xFF0000, 0x0000FF}, {1, 1, 0xFF0000, 0x0000FF}, {3, 1, 0x336699, 0x336699},
               {2, 0, 0x123456, 0x123456}};
  for (const Case& c : cases) {
    // With the flag set, BeginFrame must return without opening a scene; it is cleared below so
    // that the real start can run.
    g_display.frameBegun = 1;
    g_display.noDraw = 0;
    BeginFrame();  // already begun this pass: nothing happens
    EXPECT_EQ(0, g_engine.sceneOpen);
    // This mark shows through only where the frame start clears nothing, which is expected of mode
    // 2 alone.
    gl::Clear(gl::kClearTarget, 0xFF123456u, 1.0f, 0);
    g_display.frameBegun = 0;
    PushClearMode(c.mode);
    BeginFrameWithBackground();
    EXPECT_EQ(c.begun, g_display.frameBegun) << c.mode;
    EndFrame();
    EXPECT_TRUE(Near(Pixel(160, 5), c.top)) << c.mode;
    EXPECT_TRUE(Near(Pixel(160, 234), c.bottom)) << c.mode;
    PopClearMode();
  }
  g_display.backgroundSuppressed = 1;
  g_display.frameBegun = 0;
  // The stack is back at mode 0, which would show the picture, so the black comes from the
  // suppression.
  BeginFrameWithBackground();
  EndFrame();
  EXPECT_TRUE(Near(Pixel(160, 5), 0x000000)) << "suppressed: black";
  // The display globals would otherwise keep pointing at this test's texture after it ends.
  g_display.background = nullptr;
  g_displayHooks = DisplayHooks{};
  Set2DScale(-1, -1, 1, 1);
}

TEST_F(GfxTest, LagPreventionAlternatesReadbackSurfaces) {
  g_gfxSettings.lagPrevent = 1;
  for (int frame = 0; frame < 3; ++frame) {
    // The index is taken before StartFrame because it is the frame start that moves to the other
    // surface.
    const int index = g_display.readbackIndex;
    StartFrame();
    EXPECT_NE(index, g_display.readbackIndex);
    Begin2DBatch(nullptr);
    const int a = Add2DVertexPixels(0, 0, 0, 0, 0xFF00FF00u);
    const int b = Add2DVertexPixels(50, 0, 0, 0, 0xFF00FF00u);
    const int c = Add2DVertexPixels(50, 50, 0, 0, 0xFF00FF00u);
    Add2DTriangle(a, b, c);
    EndFrame();
    // The triangle covers the half where x is greater than y, so (45, 5) lies well inside it.
    EXPECT_TRUE(Near(Pixel(45, 5), 0x00FF00)) << "the read-back pass leaves the back buffer the target";
    PresentFrame();
  }
  g_gfxSettings.lagPrevent = 0;
}

}  // namespace
}  // namespace kvz

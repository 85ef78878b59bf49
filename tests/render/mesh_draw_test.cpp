// Render meshes built element by element and drawn through the vertex shaders with their light
// passes: the pixels show the sun, the ambient light and the projected textures.
#include <string>

#include "core/config.h"
#include "render/vertex_shader.h"
#include "view_test_util.h"

namespace kvz {
namespace {

using test::Near;
using test::Pixel;
using test::Rgb;

// The view shows 16 pixels to the metre around (160, 120), so the 4 m wall covers x 128 to 192 and
// y 88 to 152. These are the middles of its 32-pixel quadrants.
constexpr int kLeft = 144, kRight = 176, kTop = 104, kBottom = 136;  // quadrant centres of the wall

// Opens a frame over a known light and an empty projector table. A test marks elements, draws
// them, and calls EndFrame before it reads pixels; a loop opens the next frame itself.
class MeshDrawTest : public test::GfxTest {
 protected:
  void SetUp() override {
    test::GfxTest::SetUp();
    // A skip or fatal failure in the base SetUp only returns from that function, so it has to be
    // checked here before anything is set up for drawing.
    if (IsSkipped() || HasFatalFailure()) return;
    g_canMultiTexture = 1;
    g_activeProjectorCount = 0;
    // Clears records that an earlier test may have filled, since TearDown resets only their count.
    for (ProjectorRecord& p : g_projectors) p = ProjectorRecord{};
    TextureProjector& d = g_defaultProjector;
    // The ambient light is the mean of sky and sky x ground: (0.4 + 0.2) / 2 = 0.3 for red and
    // green, (0.8 + 0.4) / 2 = 0.6 for blue. With the sun added, the wall gets 0.8, 0.55, 0.6, the
    // numbers used throughout these tests.
    const float sun[4] = {0.5f, 0.25f, 0.0f, 0.0f}, sky[4] = {0.4f, 0.4f, 0.8f, 1.0f}, ground[4] = {0.5f, 0.5f, 0.5f, 1.0f};
    std::copy(sun, sun + 4, d.sunColour);
    std::copy(sky, sky + 4, d.skyColour);
    std::copy(ground, ground + 4, d.groundFactor);
    d.sunDirection[0] = 0.0f;
    d.sunDirection[1] = -1.0f;
    d.sunDirection[2] = 0.0f;
    StartFrame();
    test::LookNorth(&camera_);
  }
  void TearDown() override {
    g_defaultProjector = TextureProjector{};
    g_activeProjectorCount = 0;
    g_canMultiTexture = 1;
    test::GfxTest::TearDown();
  }

  // One element: a 4 m square wall quad.
  RenderMesh* Wall(const char* name, Material* material, uint32_t colour = 0xFFFFFFFFu) {
    RenderMesh* m = CreateRenderMesh(name);
    m->CreateSubMeshes(1, 1);
    m->SetSubMeshMaterial(0, material);
    // Triangles belong to the element open when they are added, so the quad goes between
    // BeginElement and EndElement. The material is set beforehand, and Finish comes last, before
    // any marking or drawing.
    m->BeginElement();
    test::AddWallQuad(m->subMeshes[0], -2.0f, -2.0f, 2.0f, 2.0f, colour);
    m->EndElement();
    m->Finish(true);
    return m;
  }

  Camera camera_;
};

// Sun 0.5/0.25/0 straight on the wall; ambient the mean of sky 0.4/0.4/0.8 and ground half of it.
TEST_F(MeshDrawTest, LitMaterialsShadeBySunAndAmbientLight) {
  // The vertex colour 0x40 is about 0.25, so red comes to 0.8 x 0.25 = 0.2, or 0.4 with
  // modulate2x. Pre-lit materials skip the light but are still doubled, from 0x40 to 0x80.
  struct Case {
    int preLit, modulate2x;
    uint32_t want;
  } cases[] = {
      {0, 0, Rgb(0.8f * 0.25f, 0.55f * 0.25f, 0.6f * 0.25f)},
      {0, 1, Rgb(0.8f * 0.5f, 0.55f * 0.5f, 0.6f * 0.5f)},
      {1, 0, 0x404040},  // pre-lit: the vertex colour as it is
      {1, 1, 0x808080},
  };
  for (const Case& c : cases) {
    Material* mat = CreateMaterial(nullptr, c.modulate2x, 0, c.preLit, 0, nullptr);
    RenderMesh* mesh = Wall("wall", mat, 0xFF404040u);
    ClearScreen(0, 3);
    // The second argument is a bit mask of projectors; 0 marks the element for drawing with the
    // plain sun and ambient light.
    mesh->MarkElement(0, 0);
    mesh->DrawElements();
    EndFrame();
    EXPECT_TRUE(Near(Pixel(160, 120), c.want)) << "pre-lit " << c.preLit << " 2x " << c.modulate2x;
    EXPECT_TRUE(Near(Pixel(100, 120), 0)) << "outside the wall";
    // The next case clears and draws inside an open frame, so one is started again after the
    // pixels were read.
    StartFrame();
    DeleteRenderMesh(&mesh);
  }
}

TEST_F(MeshDrawTest, TexturedWallShowsTheTextureTimesTheLight) {
  // The order is top left, top right, bottom left, bottom right. White shows the light itself, and
  // each pure colour lets one channel of it through.
  const uint32_t q[4] = {0xFFFFFF, 0xFF0000, 0x00FF00, 0x0000FF};
  Texture* tex = test::QuadrantTexture("QUADS", q);
  ASSERT_NE(nullptr, tex);
  ASSERT_NE(0u, tex->image);
  RenderMesh* mesh = Wall("wall", CreateMaterial(tex, 0, 0, 0, 0, nullptr));
  mesh->MarkElement(0, 0);
  mesh->DrawElements();
  EndFrame();
  const float l[3] = {0.8f, 0.55f, 0.6f};
  EXPECT_TRUE(Near(Pixel(kLeft, kTop), Rgb(l[0], l[1], l[2])));
  EXPECT_TRUE(Near(Pixel(kRight, kTop), Rgb(l[0], 0, 0)));
  EXPECT_TRUE(Near(Pixel(kLeft, kBottom), Rgb(0, l[1], 0)));
  EXPECT_TRUE(Near(Pixel(kRight, kBottom), Rgb(0, 0, l[2])));
  DeleteRenderMesh(&mesh);
}

// Projector 0 darkens the right half, projector 1 the bottom half; each multiplies the sunlight only.
class ProjectedLightTest : public MeshDrawTest {
 protected:
  void SetUp() override {
    // The base class empties the projector table, so the records can only be filled after it has
    // run.
    MeshDrawTest::SetUp();
    if (IsSkipped() || HasFatalFailure()) return;
    // Black removes the sunlight and 0x808080 halves it. The third texture is grey all over, so it
    // dims every quadrant alike.
    const uint32_t half[4] = {0xFFFFFF, 0x000000, 0xFFFFFF, 0x000000};
    const uint32_t lower[4] = {0xFFFFFF, 0xFFFFFF, 0x808080, 0x808080};
    const uint32_t all[4] = {0x808080, 0x808080, 0x808080, 0x808080};
    Texture* t[3] = {test::QuadrantTexture("PROJ_A", half), test::QuadrantTexture("PROJ_B", lower),
                     test::QuadrantTexture("PROJ_C", all)};
    for (int i = 0; i < 3; ++i) {
      ASSERT_NE(nullptr, t[i]);
      g_projectors[i].textureInUse = t[i];
      g_projectors[i].textureMatrix = test::WallProjection();
    }
    // The count reaches one past the highest record in use; the test that fills record 5 raises it
    // to 6.
    g_activeProjectorCount = 3;
  }

  // Sun times the product of the projectors at each quadrant, plus the ambient light.
  void ExpectQuadrants(float tl, float tr, float bl, float br) {
    const float sun[3] = {0.5f, 0.25f, 0.0f}, amb[3] = {0.3f, 0.3f, 0.6f};
    // The factor k touches the sun alone. For k = 0.5, red is 0.25 + 0.3 = 0.55, and for k = 0 the
    // ambient light is left.
    auto want = [&](float k) { return Rgb(sun[0] * k + amb[0], sun[1] * k + amb[1], sun[2] * k + amb[2]); };
    EXPECT_TRUE(Near(Pixel(kLeft, kTop), want(tl), 8)) << "top left";
    EXPECT_TRUE(Near(Pixel(kRight, kTop), want(tr), 8)) << "top right";
    EXPECT_TRUE(Near(Pixel(kLeft, kBottom), want(bl), 8)) << "bottom left";
    EXPECT_TRUE(Near(Pixel(kRight, kBottom), want(br), 8)) << "bottom right";
  }
};

TEST_F(ProjectedLightTest, TwoProjectorsOnAnUntexturedWallTakeOnePass) {
  RenderMesh* mesh = Wall("wall", CreateMaterial(nullptr, 0, 0, 0, 0, nullptr));
  // The counter runs on across draws, so only the difference from this value tells how many calls
  // the mesh took.
  const uint32_t before = MeshDrawCallCount();
  // Bit i of the mask stands for projector i, so 0x3 asks for projectors 0 and 1.
  mesh->MarkElement(0, 0x3);
  mesh->DrawLitElements(32);
  EXPECT_EQ(1u, MeshDrawCallCount() - before);
  EXPECT_EQ(2, mesh->subMeshes[0].passLightCount);
  // Drawing uses up the marks, so no projector bits are left over for the next frame.
  EXPECT_EQ(0u, mesh->maskUnion);
  EndFrame();
  ExpectQuadrants(1.0f, 0.0f, 0.5f, 0.0f);
  DeleteRenderMesh(&mesh);
}

TEST_F(ProjectedLightTest, ThirdProjectorIsMultipliedInAndAmbientAdded) {
  // With multi-texturing the main pass takes two projectors, one multiply pass the third, and one
  // pass adds the ambient light: 3 calls. Without it all three projectors need their own multiply
  // pass: 1 + 3 + 1 = 5. The ambient light must come last, as a multiply pass would darken it too.
  struct Case {
    int multiTexture;
    uint32_t calls;  // main pass, multiply passes, ambient pass
  } cases[] = {{1, 3}, {0, 5}};
  for (const Case& c : cases) {
    g_canMultiTexture = c.multiTexture;
    RenderMesh* mesh = Wall("wall", CreateMaterial(nullptr, 0, 0, 0, 0, nullptr));
    ClearScreen(0, 3);
    const uint32_t before = MeshDrawCallCount();
    mesh->MarkElement(0, 0x7);
    mesh->DrawLitElements(32);
    EXPECT_EQ(c.calls, MeshDrawCallCount() - before) << "multi-texture " << c.multiTexture;
    EndFrame();
    // The third projector halves the two-projector result: 1 x 0.5 = 0.5 at top left and 0.5 x 0.5
    // = 0.25 at bottom left.
    ExpectQuadrants(0.5f, 0.0f, 0.25f, 0.0f);
    StartFrame();
    DeleteRenderMesh(&mesh);
  }
}

// A textured wall: projector 0 in the main pass, projector 5 by a multiply pass, ambient added.
TEST_F(ProjectedLightTest, TexturedWallWithTwoLightsAddsMultiplyAndAmbientPasses) {
  // Record 5 repeats projector 1, so the picture must match the two-projector one although the
  // mask has a gap between its bits.
  g_projectors[5] = g_projectors[1];
  g_activeProjectorCount = 6;
  const uint32_t white[4] = {0xFFFFFF, 0xFFFFFF, 0xFFFFFF, 0xFFFFFF};
  Texture* tex = test::QuadrantTexture("WHITE16", white);
  RenderMesh* mesh = Wall("wall", CreateMaterial(tex, 0, 0, 0, 0, nullptr));
  const uint32_t before = MeshDrawCallCount();
  mesh->MarkElement(0, (1u << 0) | (1u << 5));
  mesh->DrawLitElements(32);
  // The wall's own texture leaves room for one projector in the main pass, where the untextured
  // wall had room for two.
  EXPECT_EQ(1, mesh->subMeshes[0].passLightCount);
  EXPECT_EQ(3u, MeshDrawCallCount() - before);
  EndFrame();
  ExpectQuadrants(1.0f, 0.0f, 0.5f, 0.0f);
  DeleteRenderMesh(&mesh);
}

// Lights at or above the limit are multiplied in after the whole lit colour is drawn.
TEST_F(ProjectedLightTest, LightLimitLeavesFarLightsToLaterPasses) {
  RenderMesh* mesh = Wall("wall", CreateMaterial(nullptr, 0, 0, 0, 0, nullptr));
  mesh->MarkElement(0, 0x3);
  // A limit of 1 keeps projector 0 in the main pass and leaves projector 1 for later. The ambient
  // light is already drawn by then, so projector 1 halves it as well: red at bottom left is 0.8 /
  // 2 = 0.4, not 0.25 + 0.3 = 0.55.
  mesh->DrawLitElements(1);
  EXPECT_EQ(1, mesh->subMeshes[0].passLightCount);
  EndFrame();
  const float lit[3] = {0.8f, 0.55f, 0.6f}, amb[3] = {0.3f, 0.3f, 0.6f};
  EXPECT_TRUE(Near(Pixel(kLeft, kTop), Rgb(lit[0], lit[1], lit[2]), 8));
  EXPECT_TRUE(Near(Pixel(kRight, kTop), Rgb(amb[0], amb[1], amb[2]), 8));
  EXPECT_TRUE(Near(Pixel(kLeft, kBottom), Rgb(lit[0] / 2, lit[1] / 2, lit[2] / 2), 8));
  EXPECT_TRUE(Near(Pixel(kRight, kBottom), Rgb(amb[0] / 2, amb[1] / 2, amb[2] / 2), 8));
  DeleteRenderMesh(&mesh);
}

// Seven narrow quads side by side, one element each; element 5 may be left without triangles.
RenderMesh* Strip(bool fifthEmpty) {
  RenderMesh* m = CreateRenderMesh("strip");
  m->CreateSubMeshes(1, 7);
  // Pre-lit, so the white vertices come out as full white and a drawn element is easy to tell from
  // the black background.
  m->SetSubMeshMaterial(0, CreateMaterial(nullptr, 0, 0, 1, 0, nullptr));
  for (int e = 0; e < 7; ++e) {
    EXPECT_EQ(e, m->BeginElement());
    const float x = -3.5f + static_cast<float>(e);
    // The empty element is still begun and ended, so it keeps its number and the last quad remains
    // element 6.
    if (!(fifthEmpty && e == 5)) test::AddWallQuad(m->subMeshes[0], x, -1.0f, x + 1.0f, 1.0f, 0xFFFFFFFFu);
    m->EndElement();
  }
  m->Finish(false);
  return m;
}

// Element e is centred at e - 3 metres, so element 0 is at pixel 112 and element 6 at 208.
int ElementPixelX(int e) { return 160 + static_cast<int>((-3.0f + static_cast<float>(e)) * 16.0f); }

TEST_F(MeshDrawTest, MarkedRunsDrawInOneCallAcrossEmptyElements) {
  // Elements 3 and 4 form one run. If element 5 has no triangles, nothing lies between them and
  // element 6, and one call covers all three; otherwise the unmarked quad splits the draw in two.
  struct Case {
    bool fifthEmpty;
    uint32_t calls;
  } cases[] = {{true, 1}, {false, 2}};
  for (const Case& c : cases) {
    RenderMesh* m = Strip(c.fifthEmpty);
    ClearScreen(0, 3);
    // The numbers -1 and 7 lie just outside the seven elements and must be ignored, leaving the
    // call count and the pixels as they are.
    for (int e : {3, 4, 6, -1, 7}) m->MarkElement(e, 0);
    const uint32_t before = MeshDrawCallCount();
    m->DrawElements();
    EXPECT_EQ(c.calls, MeshDrawCallCount() - before) << "element 5 empty " << c.fifthEmpty;
    // The sets are empty after a draw: nothing more is drawn.
    m->DrawElements();
    EXPECT_EQ(c.calls, MeshDrawCallCount() - before);
    EndFrame();
    for (int e = 0; e < 7; ++e) {
      const bool lit = e == 3 || e == 4 || e == 6;
      EXPECT_TRUE(Near(Pixel(ElementPixelX(e), 120), lit ? 0xFFFFFF : 0)) << "element " << e;
    }
    StartFrame();
    DeleteRenderMesh(&m);
  }
}

// A sub-mesh beyond 16-bit indices keeps every element drawable.
TEST_F(MeshDrawTest, SubMeshOverTheShortIndexLimitStillDrawsItsLastElement) {
  RenderMesh* m = CreateRenderMesh("big");
  m->CreateSubMeshes(1, 2);
  m->SetSubMeshMaterial(0, CreateMaterial(nullptr, 0, 0, 1, 0, nullptr));
  m->BeginElement();
  SubMesh& s = m->subMeshes[0];
  s.Reserve(1, 70000);
  MeshVertex far;
  // The filler vertices are red and 1000 m to the side, out of view. The quad's first vertex is
  // number 70000; cut to 16 bits that would be 4464, a filler vertex, and the green quad would
  // vanish.
  far.x = 1000.0f;
  far.diffuse = 0xFFFF0000u;
  for (int i = 0; i < 70000; ++i) s.AddVertex(far);
  // Triangle corners count from the element's own first vertex. These three coincide, so the
  // triangle covers no pixels.
  s.AddTriangle(0, 1, 2);
  m->EndElement();
  m->BeginElement();
  test::AddWallQuad(s, -1.0f, -1.0f, 1.0f, 1.0f, 0xFF00FF00u);
  m->EndElement();
  // An element whose triangle names a vertex it does not have is left out.
  m->BeginElement();
  s.AddVertex(far);
  // The element has a single vertex, so corners 1 and 5 both point past its end.
  s.AddTriangle(0, 1, 5);
  m->EndElement();
  m->Finish(false);
  EXPECT_TRUE(s.IsEmpty(2));
  EXPECT_EQ(1, s.indexBuffer->is32);
  m->MarkElement(1, 0);
  // Marking an element that was left out is allowed and adds nothing to the picture.
  m->MarkElement(2, 0);
  m->DrawElements();
  EndFrame();
  EXPECT_TRUE(Near(Pixel(160, 120), 0x00FF00));
  DeleteRenderMesh(&m);
}

// A flat mirror shows the same reflection along the same view ray wherever the ray meets it.
TEST_F(MeshDrawTest, EnvironmentReflectionDependsOnTheViewRayOnly) {
  // Four different colours, so that a reflection that moved to another part of the texture would
  // show as a changed pixel.
  const uint32_t q[4] = {0xFF0000, 0x00FF00, 0x0000FF, 0xFFFF00};
  Texture* env = test::QuadrantTexture("ENVQ", q);
  Material* mat = CreateMaterial(env, 0, 0, 0, 1, nullptr);
  ASSERT_EQ(1, MaterialVertexKind(mat));
  RenderMesh* m = CreateRenderMesh("env");
  m->CreateSubMeshes(1, 1);
  m->SetSubMeshMaterial(0, mat);
  m->BeginElement();
  // The wall is 12 m wide, so pixel 136, which is 1.5 m left of the centre, still meets it after
  // the move by 1 m.
  test::AddWallQuad(m->subMeshes[0], -6.0f, -2.0f, 6.0f, 2.0f);
  m->EndElement();
  m->Finish(false);
  uint32_t seen[2] = {};
  for (int i = 0; i < 2; ++i) {
    Matrix w = MatrixIdentity();
    w.m[12] = static_cast<float>(i);  // the wall 1 m further east
    SetWorldMatrix(w);
    ClearScreen(0, 3);
    m->MarkElement(0, 0);
    m->DrawElements();
    EndFrame();
    seen[i] = Pixel(136, 112);
    StartFrame();
  }
  // Guards the comparison below: two black pixels would also be equal, though no wall was drawn.
  EXPECT_NE(0u, seen[0]);
  EXPECT_TRUE(Near(seen[1], seen[0]));
  // The world matrix is global state and would shift whatever is drawn next.
  ResetWorldMatrix();
  DeleteRenderMesh(&m);
}

TEST_F(MeshDrawTest, LibraryKeepsOneMeshPerNameWhateverTheCase) {
  // The first mesh takes the name. The second differs only in case, so it is created but flagged
  // as outside the library, and neither the lookup nor the count sees it.
  RenderMesh* a = CreateRenderMesh("Track");
  RenderMesh* b = CreateRenderMesh("TRACK");
  EXPECT_EQ(0, a->outsideLibrary);
  EXPECT_EQ(1, b->outsideLibrary);
  EXPECT_EQ(a, FindRenderMesh("track"));
  EXPECT_EQ(1, CountRenderMeshes());
  // Destroying the second leaves the first listed.
  DeleteRenderMesh(&b);
  // Deleting also clears the caller's pointer.
  EXPECT_EQ(nullptr, b);
  EXPECT_EQ(a, FindRenderMesh("TrAcK"));
  DeleteRenderMesh(&a);
  EXPECT_EQ(nullptr, FindRenderMesh("track"));
  EXPECT_EQ(0, CountRenderMeshes());
  // Freeing everything takes unlisted meshes and their buffers too.
  Wall("sky", CreateMaterial(nullptr, 0, 0, 1, 0, nullptr));
  Wall("SKY", CreateMaterial(nullptr, 0, 0, 1, 0, nullptr));
  // Taken while both meshes exist, each with one vertex buffer. The count must fall by two, though
  // only the first mesh is listed.
  const int buffers = CountVertexBuffers();
  FreeAllRenderMeshes();
  EXPECT_EQ(buffers - 2, CountVertexBuffers());
  EXPECT_EQ(0, CountRenderMeshes());
}

TEST_F(MeshDrawTest, BoundsAlwaysHoldTheMeshOriginAndLastMarkWins) {
  RenderMesh* m = CreateRenderMesh("box");
  m->CreateSubMeshes(1, 1);
  m->SetSubMeshMaterial(0, CreateMaterial(nullptr, 0, 0, 1, 0, nullptr));
  m->BeginElement();
  // The quad spans x 1 to 3 and z 2 to 4 at y = 0. Taking in the origin stretches the box to x 0
  // to 3 and z 0 to 4.
  test::AddWallQuad(m->subMeshes[0], 1.0f, 2.0f, 3.0f, 4.0f);
  m->EndElement();
  m->Finish(true);
  ASSERT_EQ(4, m->boundsPositionCount);
  // The bounds hold eight corners of three floats each: the first starts at index 0, the fifth at
  // 12 and the last at 21.
  const float first[3] = {m->bounds[0], m->bounds[1], m->bounds[2]};
  const float last[3] = {m->bounds[21], m->bounds[22], m->bounds[23]};
  EXPECT_EQ(0.0f, first[0]);
  EXPECT_EQ(0.0f, first[1]);
  EXPECT_EQ(0.0f, first[2]);
  EXPECT_EQ(3.0f, last[0]);
  EXPECT_EQ(0.0f, last[1]);
  EXPECT_EQ(4.0f, last[2]);
  EXPECT_EQ(3.0f, m->bounds[12]);  // the fifth corner: (max x, min y, min z)
  // The first mark puts the element in the lit set with projector 2. The second, with an empty
  // mask, must move it to the plain set, or it would be drawn twice.
  m->MarkElement(0, 0x4);
  m->MarkElement(0, 0);
  EXPECT_EQ(0u, m->elementMasks[0]);
  EXPECT_EQ(0u, m->litSet[0]);
  EXPECT_EQ(1u, m->plainSet[0]);
  DeleteRenderMesh(&m);
}

TEST_F(MeshDrawTest, EveryShaderKindAndVariantBuildsWithAndWithoutFog) {
  for (int fog : {0, 1}) {
    // Built shaders are kept, so they are dropped first to make each fog setting build its own.
    ReleaseVertexShaders();
    g_engine.fog = fog;
    std::string failed;
    EXPECT_TRUE(BuildAllVertexShaders(&failed)) << failed;
    for (int k = 0; k < kVertexShaderKinds; ++k) {
      for (int v = 0; v < kVertexShaderVariants; ++v) EXPECT_NE(0u, GetVertexShaderEntry(k, v).handle);
    }
  }
  g_engine.fog = 0;
  // The loop has built every kind and variant, so the two uses that follow must find theirs ready
  // and leave the count alone.
  const int built = VertexShaderBuildCount();
  UseVertexShader(3, 1, 1);
  UseVertexShader(3, 1, 1);
  EXPECT_EQ(built, VertexShaderBuildCount());
  // A reset forgets them; the next use builds the one asked for.
  ReleaseVertexShaders();
  UseVertexShader(3, 1, 1);
  // The second use finds the shader that the first one built, so the count rises by one and not by
  // two.
  UseVertexShader(3, 1, 1);
  EXPECT_EQ(built + 1, VertexShaderBuildCount());
}

TEST_F(MeshDrawTest, ShaderThatCannotBuildFallsBackToTheFixedStage) {
  std::string error;
  // The source names something undeclared and cannot compile. The entry then has handle 0 but
  // keeps the vertex format of kind 4, which the fixed stage still needs to read the vertices.
  const VertexShaderEntry e = BuildVertexShader("#version 330 core\nvoid main() { nonsense; }\n", 4, "test shader",
                                                true, &error);
  EXPECT_EQ(0u, e.handle);
  EXPECT_EQ(VertexKindFvf(4), e.fvf);
  EXPECT_NE(std::string::npos, error.find("Could not compile vertex shader : test shader"));
}

}  // namespace
}  // namespace kvz

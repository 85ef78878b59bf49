// The device layer keeps what GL was last told and sends a draw only what changed; these check that
// what it keeps never stands for something GL no longer holds.
#include <algorithm>
#include <cstring>
#include <vector>

#include "gfx_test_util.h"
#include "render/batch.h"
#include "render/material.h"
#include "render/texture.h"

namespace kvz {
namespace {

using test::GfxTest;
using test::Near;
using test::Pixel;

// A 16 x 16 texture of one colour (0xAARRGGBB) with its material.
Material* SolidTexture(const char* name, uint32_t colour, Texture** out) {
  Texture* t = nullptr;
  if (CreateNamedTexture(name, 16, 16, gl::kFmtA8R8G8B8, &t, false, 0, 1, 0) != 0 || !t) return nullptr;
  int pitch = 0;
  auto* texels = static_cast<uint8_t*>(gl::LockTextureLevel(t->image, 0, &pitch, 0));
  for (int i = 0; i < 16 * 16; ++i) std::memcpy(texels + 4 * i, &colour, 4);
  gl::UnlockTextureLevel(t->image, 0);
  *out = t;
  return CreateMaterial(t, 0, 0, 0, 0, nullptr);
}

void TexturedQuad(Material* m, float x0, float x1) {
  Begin2DBatch(m);
  test::PixelQuad(x0, 0, x1, 240, 0xFFFFFFFFu);
  Flush2DBatch();
}

// A draw that changes nothing since the last one sends little more than itself (the cache is what
// keeps a frame's GL calls down).
TEST_F(GfxTest, ARepeatedDrawSendsNoStateAgain) {
  StartFrame();
  Texture* t = nullptr;
  Material* m = SolidTexture("BLUE~T", 0xFF0000FFu, &t);
  ASSERT_TRUE(m);
  TexturedQuad(m, 0, 100);
  const uint64_t before = gl::GetDeviceCounters().glCalls;
  TexturedQuad(m, 100, 200);
  const gl::DeviceCounters after = gl::GetDeviceCounters();
  // The batch's two uploads and the draw.
  EXPECT_LE(after.glCalls - before, 4u);
  EndFrame();
  EXPECT_TRUE(Near(Pixel(150, 120), 0x0000FF));
  EXPECT_TRUE(Near(Pixel(250, 120), 0x000000));
}

// Levels given back to GL without a system copy are read back on the next lock: every format holds
// what was written, whatever its row length.
TEST_F(GfxTest, ALevelLockedAgainHoldsWhatWasWritten) {
  struct Case {
    uint32_t format;
    int width, height;
  };
  const Case cases[] = {{gl::kFmtA8R8G8B8, 6, 3}, {gl::kFmtA8, 6, 3},    {gl::kFmtL8, 5, 3},
                        {gl::kFmtR5G6B5, 3, 5},   {gl::kFmtA4R4G4B4, 6, 2}, {gl::kFmtDXT1, 8, 8},
                        {gl::kFmtDXT3, 8, 4}};
  for (const Case& c : cases) {
    SCOPED_TRACE(c.format);
    const gl::Handle h = gl::CreateTexture(c.width, c.height, 1, 0, c.format, gl::kPoolManaged);
    ASSERT_NE(0u, h);
    gl::SurfaceDesc desc;
    ASSERT_TRUE(gl::GetLevelDesc(h, 0, &desc));
    std::vector<uint8_t> written(desc.size);
    for (size_t i = 0; i < written.size(); ++i) written[i] = static_cast<uint8_t>(i * 37 + 11);
    auto* texels = static_cast<uint8_t*>(gl::LockTextureLevel(h, 0, nullptr, 0));
    ASSERT_TRUE(texels);
    std::copy(written.begin(), written.end(), texels);
    gl::UnlockTextureLevel(h, 0);
    texels = static_cast<uint8_t*>(gl::LockTextureLevel(h, 0, nullptr, 0));
    ASSERT_TRUE(texels);
    EXPECT_TRUE(std::equal(written.begin(), written.end(), texels));
    gl::UnlockTextureLevel(h, 0);
    std::vector<uint8_t> read;
    ASSERT_TRUE(gl::ReadTextureLevel(h, 0, &read));
    EXPECT_EQ(written, read);
    gl::ReleaseTexture(h);
  }
}

}  // namespace
}  // namespace kvz

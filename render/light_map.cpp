/*
 * Cuts a long cyclic picture into texture pages and finds the right spot in them for a car.
 * PlanLightMap checks the sizes and fixes the layout, CutLightMapPage fills one page from it, and
 * LightMapSet owns the resulting textures. CarShadowProjector::Apply reads that same layout to
 * choose a page and build the lookup matrix, so cutting and lookup must agree on band step,
 * overlap and band order. It then hands the shader its reflection constants.
 */
#include "render/light_map.h"

#include <algorithm>
#include <cstdio>
#include <cstring>

#include "core/log.h"
#include "platform/gl_device.h"
#include "render/colour.h"
#include "render/texture.h"

namespace kvz {

// Writes the layout only when every check passes; after a refusal out holds an empty layout and
// why the reason. On success why is left untouched.
bool PlanLightMap(int bandWidth, int imageHeight, size_t pixelBytes, int pageSize, int overlap, LightMapLayout* out,
                  std::string* why) {
  *out = LightMapLayout{};
  const auto refuse = [why](const char* reason) {
    *why = reason;
    return false;
  };
  if (pageSize <= 0 || pageSize > 4096 || (pageSize & (pageSize - 1)) != 0) return refuse("page size");
  // Keeps the band step at 1 or more, as it divides below.
  if (overlap < 0 || overlap >= pageSize) return refuse("overlap");
  // A band wider than a page would give no band per page, and a division by zero after it.
  if (bandWidth <= 0 || bandWidth > pageSize) return refuse("band width");
  if (imageHeight <= 0 || imageHeight > (1 << 24)) return refuse("height");
  // Dividing the byte count, instead of multiplying width by height by 4, cannot overflow.
  if (pixelBytes / 4 / size_t(bandWidth) < size_t(imageHeight)) return refuse("short picture");
  LightMapLayout l;
  l.bandWidth = bandWidth;
  l.imageHeight = imageHeight;
  l.pageSize = pageSize;
  l.overlap = overlap;
  l.bandStep = pageSize - overlap;
  // Both counts round up. Page 256, overlap 16, band width 64 and height 1000 give a step of 240,
  // 5 bands, 4 bands a page and 2 pages.
  l.bandCount = (imageHeight + l.bandStep - 1) / l.bandStep;
  l.bandsPerPage = pageSize / bandWidth;
  l.pageCount = (l.bandCount + l.bandsPerPage - 1) / l.bandsPerPage;
  // Page names carry a two-digit number.
  if (l.pageCount > 99) return refuse("too many pages");
  *out = l;
  return true;
}

void CutLightMapPage(const LightMapLayout& l, const uint8_t* pixels, bool brighten, int page,
                     std::vector<uint16_t>* out) {
  const int P = l.pageSize, w = l.bandWidth;
  // Texels that no band covers stay zero, as does the top bit of each texel.
  out->assign(size_t(P) * size_t(P), 0);
  // Eight bits become five; brighten doubles the result and caps it: 100 gives 12 or 25, 200 gives
  // 25 or 31.
  const auto channel = [brighten](uint8_t v) { return brighten ? std::min(v >> 2, 31) : v >> 3; };
  for (int k = 0; k < l.bandsPerPage; ++k) {
    const int band = page * l.bandsPerPage + k;
    if (band >= l.bandCount) break;
    for (int y = 0; y < P; ++y) {
      // The picture runs round: a band that passes its end goes on from its first row.
      const int row = int((int64_t(band) * l.bandStep + y) % l.imageHeight);
      const uint8_t* src = pixels + (size_t(row) * size_t(w)) * 4;
      uint16_t* dst = out->data() + size_t(y) * size_t(P) + size_t(k) * size_t(w);
      for (int x = 0; x < w; ++x) {
        const uint8_t* p = src + size_t(x) * 4;
        dst[x] = uint16_t(channel(p[0]) << 10 | channel(p[1]) << 5 | channel(p[2]));
      }
    }
  }
}

int LightMapSet::CreatePages(bool brighten, int bandWidth, int imageHeight, const uint8_t* pixels, size_t pixelBytes,
                             int pageSize, int overlap) {
  // The old pages go first, so a refused picture leaves the set empty.
  Free();
  std::string why;
  LightMapLayout l;
  if (!pixels || !PlanLightMap(bandWidth, imageHeight, pixelBytes, pageSize, overlap, &l, &why)) {
    WriteLogFormat("Light map refused : %s", pixels ? why.c_str() : "no picture");
    AddMessage("Light map refused", kColError);
    return 0;
  }
  layout = l;
  // The array starts out null, so a page that cannot be created stays null, and Free and Page can
  // cope with it.
  pages.reset(new Texture*[size_t(l.pageCount)]());
  std::vector<uint16_t> texels;
  for (int i = 0; i < l.pageCount; ++i) {
    char name[24];
    std::snprintf(name, sizeof name, "!!LMAP%02d", i);
    Texture* t = nullptr;
    if (CreateNamedTexture(name, l.pageSize, l.pageSize, gl::kFmtA1R5G5B5, &t, false, 0, 1, 0) != 0 || !t) {
      WriteLogFormat("Failed to create : %s", name);
      continue;
    }
    pages[size_t(i)] = t;
    CutLightMapPage(l, pixels, brighten, i, &texels);
    int pitch = 0;
    auto* dst = static_cast<uint8_t*>(gl::LockTextureLevel(t->image, 0, &pitch, 0));
    if (!dst) continue;
    // Copied row by row, because the pitch of the locked texture may differ from the page's row
    // size.
    for (int y = 0; y < l.pageSize; ++y)
      std::memcpy(dst + size_t(y) * size_t(pitch), texels.data() + size_t(y) * size_t(l.pageSize), size_t(l.pageSize) * 2);
    gl::UnlockTextureLevel(t->image, 0);
  }
  return 1;
}

// The textures must be deleted before Clear, which zeroes the page count this loop runs on.
void LightMapSet::Free() {
  if (pages) {
    for (int i = 0; i < layout.pageCount; ++i)
      if (pages[size_t(i)]) DeleteTexture(pages[size_t(i)]);
  }
  pages.reset();
  Clear();
}

// Sets the lighting rotation only for the base class call and puts identity back, then loads the
// light map and reflection constants. Without a light map the page is null and the clamps are too
// wide to have an effect.
void CarShadowProjector::Apply() {
  // Lit in the car's own space: the lighting rotation is the inverse world rotation.
  Matrix inverse = gl::IdentityMatrix();
  // The transpose is the inverse only while the world matrix has no scale.
  for (int r = 0; r < 3; ++r)
    for (int c = 0; c < 3; ++c) inverse.m[r * 4 + c] = g_transform.world.m[c * 4 + r];
  g_transform.lightingRotation = inverse;
  TextureProjector::Apply();
  g_transform.lightingRotation = gl::IdentityMatrix();

  Matrix t = gl::IdentityMatrix();
  float lowClamp[4] = {-1e9f, -1e9f, 0.0f, 1.0f}, highClamp[4] = {1e9f, 1e9f, 0.0f, 1.0f};
  g_transform.lightMapPage = nullptr;
  if (lightMap && lightMap->layout.pageCount > 0) {
    const LightMapLayout& l = lightMap->layout;
    const float P = float(l.pageSize), w = float(l.bandWidth), D = float(l.bandStep), O = float(l.overlap);
    const float H = float(l.imageHeight), S = float(l.bandsPerPage);
    const float A = H * positionAlong;
    // Stepping back half the overlap before choosing the band keeps the lookup at least that far
    // from the band's top and bottom. With height 1000, overlap 16 and step 240, position 0.5 is
    // row 500: B is 492, the band is 2, and v0 is (8 + 492 - 480) / 256, page row 20, which holds
    // picture row 480 + 20 = 500.
    float B = std::max(A, 0.0f) - O / 2.0f;
    // Position 0 gives B = -8, which wraps to 992: band 4, page row 40, picture row 1000, which is
    // row 0 again.
    if (B < 0.0f) B += H;
    const int g = std::clamp(int(B / D), 0, l.bandCount - 1);
    page = std::min(g / l.bandsPerPage, l.pageCount - 1);
    const float E = float(g % l.bandsPerPage);
    const float u0 = (E + lateralOffset) * w / P, v0 = (O / 2.0f + B - float(g) * D) / P;
    // Object x (across) and y (along) turned by the heading onto the band's axes; z raises the
    // lookup by the height factor.
    const float c = headingCos, s = headingSin;
    t.m[0] = c * scaleAcross, t.m[1] = s * scaleAlong;
    t.m[4] = -s * scaleAcross, t.m[5] = c * scaleAlong;
    t.m[8] = 0.0f, t.m[9] = heightFactor;
    t.m[12] = u0, t.m[13] = v0;
    // The half texel inside each edge keeps filtering from mixing in the neighbouring band. Band 2
    // of 4 on a 256 page allows u from about 0.502 to 0.748.
    lowClamp[0] = E / S + 0.5f / P, lowClamp[1] = 0.0f;
    highClamp[0] = (E + 1.0f) / S - 0.5f / P, highClamp[1] = 1.0f;
    g_transform.lightMapPage = lightMap->Page(page);
  }
  // Matrices here keep the translation in elements 12 to 14; transposing puts all the factors of
  // one output coordinate into one shader constant.
  const Matrix tt = MatrixTranspose(t);
  gl::SetVertexShaderConstant(12, tt.m, 4);
  gl::SetVertexShaderConstant(16, lowClamp, 1);
  gl::SetVertexShaderConstant(17, highClamp, 1);

  // Reflection: the eye in object space, and the reflected direction mapped onto the environment
  // picture through world x view.
  const Matrix& W = g_transform.world;
  const Matrix& V = g_transform.view;
  const Matrix wv = MatrixMultiply(W, V);
  // The eye sits at the view-space origin; taken back through the inverse of world x view.
  float eye[3] = {0.0f, 0.0f, 0.0f};
  // Minus the translation, dotted with each row, inverts the matrix only if world x view has no
  // scale.
  for (int r = 0; r < 3; ++r) {
    float sum = 0.0f;
    for (int k = 0; k < 3; ++k) sum -= wv.m[12 + k] * wv.m[r * 4 + k];
    eye[r] = sum;
  }
  const float c30[4] = {eye[0], eye[1], eye[2], 1.0f};
  gl::SetVertexShaderConstant(30, c30, 1);
  Matrix map = gl::IdentityMatrix();
  const float a = environmentA, b = environmentB;
  // Maps view-space x and y from -1..1 to picture coordinates around 0.5, turned and scaled by the
  // two factors. With a = 1 and b = 0, x = 1 gives u = 0 and x = -1 gives u = 1.
  map.m[0] = -a / 2.0f, map.m[1] = b / 2.0f;
  map.m[4] = -b / 2.0f, map.m[5] = -a / 2.0f;
  map.m[10] = -2.0f;
  map.m[12] = 0.5f, map.m[13] = 0.5f, map.m[14] = 0.2f;
  const Matrix reflect = MatrixTranspose(MatrixMultiply(wv, map));
  gl::SetVertexShaderConstant(31, reflect.m, 4);
  const float c35[4] = {0.5f, 0.5f, 1.0f, 1.0f}, c36[4] = {0.0f, 0.0f, 0.0f, reflectionStrength};
  gl::SetVertexShaderConstant(35, c35, 1);
  gl::SetVertexShaderConstant(36, c36, 1);
}

}  // namespace kvz

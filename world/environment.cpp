// The world's environment texture (the light along the driven path under the current scheme, or one
// flat colour from the sun), its environment picture check and its bump map.
#include <algorithm>
#include <cstdio>
#include <vector>

#include "core/cubic.h"
#include "core/dmath.h"
#include "core/fileutil.h"
#include "core/log.h"
#include "core/services.h"
#include "platform/gl_device.h"
#include "render/colour.h"
#include "render/device.h"
#include "render/shared_textures.h"
#include "render/texture.h"
#include "world/world.h"
#include "world/world_draw.h"

namespace kvz {

namespace {

// Found by name each time: the device release frees every texture without asking the world.
constexpr const char* kEnvironmentName = "ENV~LIGHT";

void DropEnvironment() {
  if (Texture* t = FindTexture(kEnvironmentName)) DeleteTexture(t);
}

bool HasDisplay() { return g_engine.state == 2; }

// A texture of width x height colour samples (red, green, blue, fourth byte) made in memory.
Texture* MakeEnvironment(const uint8_t* samples, int width, int height) {
  std::vector<uint8_t> rgba(size_t(width) * size_t(height) * 4);
  for (size_t i = 0; i < rgba.size(); i += 4) {
    rgba[i] = samples[i], rgba[i + 1] = samples[i + 1], rgba[i + 2] = samples[i + 2];
    rgba[i + 3] = 255;
  }
  Texture* t = nullptr;
  if (CreateNamedTexture(kEnvironmentName, 0, 0, 0, &t, false, 0, -1, 0) != 0 || !t) return nullptr;
  t->image = CreateTextureFromPixels(rgba.data(), width, height, 1, gl::kFmtA8R8G8B8);
  if (!t->image) {
    DeleteTexture(t);
    return nullptr;
  }
  t->width = width;
  t->height = height;
  t->format = gl::kFmtA8R8G8B8;
  t->levels = 1;
  return t;
}

// The driven path's light grid for the current scheme, or null when it has none.
const LightGrid* SchemeLightGrid(const World& w) {
  const TrackPath* p = w.drivenPath;
  if (!p || w.lightScheme < 0 || w.lightScheme >= p->lightGridCount || !p->lightGrids) return nullptr;
  const LightGrid& g = p->lightGrids[w.lightScheme];
  return g.columns > 0 && g.rows > 0 && g.samples4 ? &g : nullptr;
}

}  // namespace

void FreeEnvironmentTexture() {
  DropEnvironment();
  UpdateEnvironmentMaterials();
}

void MakeFlatEnvironmentTexture() {
  if (!HasDisplay()) return;
  DropEnvironment();
  // Half the sun: a channel of 510 or more gives 255.
  int32_t sun[3] = {510, 510, 510};
  if (g_trackWorld && g_trackWorld->drawing)
    for (int c = 0; c < 3; ++c) sun[c] = g_trackWorld->drawing->sun[c];
  uint8_t texels[8 * 8 * 4];
  for (int i = 0; i < 64; ++i)
    for (int c = 0; c < 4; ++c) texels[i * 4 + c] = c < 3 ? uint8_t(std::clamp(sun[c] / 2, 0, 255)) : 255;
  MakeEnvironment(texels, 8, 8);
  UpdateEnvironmentMaterials();
}

void LoadEnvironmentTexture(World& w) {
  if (!HasDisplay()) return;
  const LightGrid* g = SchemeLightGrid(w);
  // A grid wider or taller than a texture can be keeps the flat light.
  if (!g || g->columns > 4096 || g->rows > 4096) {
    MakeFlatEnvironmentTexture();
    return;
  }
  DropEnvironment();
  MakeEnvironment(g->samples4.get(), g->columns, g->rows);
  UpdateEnvironmentMaterials();
}

Texture* WorldEnvironmentTexture() { return HasDisplay() ? FindTexture(kEnvironmentName) : nullptr; }

bool FindEnvironmentPicture(const World& w, char* name, size_t size) {
  if (w.lightSchemeCount <= 0) return false;
  const LightScheme& s = w.lightSchemes[std::clamp(w.lightScheme, 0, w.lightSchemeCount - 1)];
  if (!s.picture[0]) return false;
  std::snprintf(name, size, "%.16s_E", s.picture);
  if (!IsPlainFileName(name)) return false;
  if (FileExists(std::string("data/pic/") + name + ".raw")) return true;
  if (g_textureLoader.compression && FileExists(std::string("data/dds/") + name + ".dds")) return true;
  AddMessage((std::string("Can't open : ") + name).c_str(), kColError);
  return false;
}

void BuildBumpMap(BumpMap& b) {
  Cubic fall;
  fall.SetHermite(kFixedOne, 0, 0, 0);
  const int radius2 = b.dropRadius * b.dropRadius;
  for (int y = 0; y < 256; ++y)
    for (int x = 0; x < 256; ++x) {
      int32_t v = 0;
      uint32_t u = b.seed;
      for (int k = 0; k < b.dropCount; ++k) {
        u = (u * 5 + 1) & 0xFFFF;
        const int height = int(u % 65) - 32;
        u = (u * 5 + 1) & 0xFFFF;
        const int dropX = int(u >> 8);
        u = (u * 5 + 1) & 0xFFFF;
        const int dropY = int(u >> 8);
        // The map wraps at its edges.
        const int dx = int8_t(uint8_t(dropX - x)), dy = int8_t(uint8_t(dropY - y));
        const int d2 = dx * dx + dy * dy;
        if (d2 >= radius2) continue;
        const int32_t t = static_cast<int32_t>(int64_t(d2) * 65536 / radius2);
        v = std::clamp<int32_t>(v + static_cast<int32_t>((int64_t(height) * fall.Eval(t)) >> 16), -32, 32);
      }
      b.texels[y * 256 + x] = static_cast<int8_t>(v);
    }
  for (int k = 0; k < 256; ++k)
    b.table[k] = static_cast<uint8_t>(RoundEven((1.0f - DCos(float(k) * 6.28318530718f / 256.0f)) * 32.0f));
}

}  // namespace kvz

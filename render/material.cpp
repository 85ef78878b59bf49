/*
 * Keeps one shared record for each distinct mix of two textures and four flags, and turns a record
 * into queued device state for drawing. Creation and lookup share an ordered set that compares the
 * records' contents, so a key field may change only while its record is out of the set. A record
 * whose new key is already taken moves to a side list and is still freed with the rest. The fog
 * setters store into one global state and end in SetFogMode, which queues the result.
 */
#include "render/material.h"

#include <algorithm>
#include <cstring>
#include <set>
#include <tuple>
#include <vector>

#include "platform/gl_device.h"
#include "render/device.h"
#include "render/render_state.h"
#include "render/texture.h"

namespace kvz {
namespace {

// Compares what the pointers refer to, so a temporary record on the stack can serve as a search
// key. Textures are ordered by address, so the set's iteration order can differ between runs.
struct Order {
  bool operator()(const Material* a, const Material* b) const {
    return std::make_tuple(a->texture, a->secondTexture, a->modulate2x, a->reflectionPass, a->preLit, a->environmentMapped) <
           std::make_tuple(b->texture, b->secondTexture, b->modulate2x, b->reflectionPass, b->preLit, b->environmentMapped);
  }
};

std::set<Material*, Order> g_materials;
// Materials whose key another one took after a change of second texture.
std::vector<Material*> g_outside;
Material* g_default = nullptr;
Material* g_current = nullptr;
int g_currentKind = -1;

uint32_t MaterialFloatBits(float f) {
  uint32_t u;
  std::memcpy(&u, &f, 4);
  return u;
}

}  // namespace

FogState g_fog;

int MaterialVertexKind(const Material* m) {
  if (!m) return 10;
  // The reflection pass outranks environment mapping: with both flags set, the kind comes from
  // preLit.
  if (!m->reflectionPass && m->environmentMapped) return 1;
  return m->preLit ? 10 : 4;
}

Material* CreateMaterial(Texture* texture, int modulate2x, int reflectionPass, int preLit, int environmentMapped,
                         Texture* secondTexture) {
  auto* m = new Material;
  m->texture = texture;
  m->secondTexture = secondTexture;
  m->modulate2x = static_cast<uint8_t>(modulate2x);
  m->reflectionPass = static_cast<uint8_t>(reflectionPass);
  m->preLit = static_cast<uint8_t>(preLit);
  m->environmentMapped = static_cast<uint8_t>(environmentMapped);
  auto [it, inserted] = g_materials.insert(m);
  // The insert doubles as the duplicate test. On a duplicate the new record is dropped and the
  // caller gets the existing one, so the pointer may be shared and destroying it affects its other
  // holders.
  if (!inserted) {
    m->unlisted = 1;
    delete m;
    return *it;
  }
  return m;
}

Material* FindMaterial(Texture* texture, int modulate2x, int reflectionPass, int preLit, int environmentMapped,
                       Texture* secondTexture) {
  Material key;
  key.texture = texture;
  key.secondTexture = secondTexture;
  key.modulate2x = static_cast<uint8_t>(modulate2x);
  key.reflectionPass = static_cast<uint8_t>(reflectionPass);
  key.preLit = static_cast<uint8_t>(preLit);
  key.environmentMapped = static_cast<uint8_t>(environmentMapped);
  auto it = g_materials.find(&key);
  return it == g_materials.end() ? nullptr : *it;
}

Material* FindMaterialByName(const char* name, int modulate2x, int reflectionPass, int preLit, int environmentMapped,
                             Texture* secondTexture) {
  Texture* t = nullptr;
  // An empty name asks for the untextured material, while a name with no texture gives null
  // instead of falling back to it.
  if (name && name[0]) {
    t = FindTexture(name);
    if (!t) return nullptr;
  }
  return FindMaterial(t, modulate2x, reflectionPass, preLit, environmentMapped, secondTexture);
}

Material* GetMaterialByName(const char* name, int modulate2x, int reflectionPass, int preLit, int environmentMapped,
                            int mipClass, Texture* secondTexture) {
  g_textureLoader.state = 0;
  Texture* t = name && name[0] ? FindOrLoadTexture(name, mipClass) : nullptr;
  Material* m = FindMaterial(t, modulate2x, reflectionPass, preLit, environmentMapped, secondTexture);
  return m ? m : CreateMaterial(t, modulate2x, reflectionPass, preLit, environmentMapped, secondTexture);
}

bool DeleteMaterialOfTexture(Texture* texture) {
  for (Material* m : g_materials) {
    // Destroying the material erases it from the set and invalidates the loop's iterator, so the
    // function must return at once. One call removes one material; repeat until false to remove
    // the rest.
    if (m->texture == texture) {
      DestroyMaterial(m);
      return true;
    }
  }
  return false;
}

void SetMaterialSecondTexture(Material* material, Texture* secondTexture) {
  if (!material || material->secondTexture == secondTexture) return;
  bool listed = false;
  if (!material->unlisted) {
    auto it = g_materials.find(material);
    // The find matches by key, so the pointer check makes sure that this very record is erased. It
    // has to leave before its key changes, or the set would hold it in the wrong place.
    if (it != g_materials.end() && *it == material) {
      g_materials.erase(it);
      listed = true;
    }
  }
  material->secondTexture = secondTexture;
  // A material of the same kind may exist already: this one then stays outside the set.
  if (listed && !g_materials.insert(material).second) {
    material->unlisted = 1;
    g_outside.push_back(material);
  }
}

void DestroyMaterial(Material* material) {
  if (!material) return;
  if (!material->unlisted) {
    auto it = g_materials.find(material);
    if (it != g_materials.end() && *it == material) g_materials.erase(it);
  }
  g_outside.erase(std::remove(g_outside.begin(), g_outside.end(), material), g_outside.end());
  if (g_current == material) g_current = nullptr;
  if (g_default == material) g_default = nullptr;
  delete material;
}

void ForgetCurrentMaterial() {
  UnbindTexture(nullptr);
  g_current = nullptr;
  g_currentKind = -1;
}

// Both loops end because DestroyMaterial takes the record out of its container. Material pointers
// obtained earlier are dead afterwards.
void FreeAllMaterials(bool makeDefault) {
  ForgetCurrentMaterial();
  while (!g_materials.empty()) DestroyMaterial(*g_materials.begin());
  while (!g_outside.empty()) DestroyMaterial(g_outside.back());
  g_default = nullptr;
  if (makeDefault) g_default = CreateMaterial(nullptr, 0, 0, 1, 0, nullptr);
}

int CountMaterials() { return static_cast<int>(g_materials.size()); }

Material* GetDefaultMaterial() {
  if (!g_default) g_default = CreateMaterial(nullptr, 0, 0, 1, 0, nullptr);
  return g_default;
}

Material* GetCurrentMaterial() { return g_current; }

void MakeMaterialCurrent(Material* material, int vertexKind) {
  if (!material) material = GetDefaultMaterial();
  // Applied every time: the states go through the cache, and a texture reloaded since the last
  // use has a new image to bind.
  gl::SetFVF(VertexKindFvf(vertexKind));
  QueueTextureStageState(0, gl::kTssColorOp, material->modulate2x ? gl::kTopModulate2x : gl::kTopModulate);
  // A texture without an image draws as untextured, and alpha testing is switched off so that the
  // previous material's setting does not carry over.
  if (material->texture && material->texture->image) {
    BindTextureWithAlphaTest(material->texture, 0);
  } else {
    BindTexture(0, nullptr);
    QueueRenderState(gl::kRsAlphaTestEnable, 0);
  }
  g_current = material;
  g_currentKind = vertexKind;
}

void SetFogAllowed(int allowed) {
  g_fog.allowed = static_cast<uint8_t>(allowed);
  SetFogMode(g_fog.mode);
}

void SetFogMode(int mode) {
  g_fog.mode = mode;
  // The mode is stored before this test, so a mode chosen while fog is off takes effect once
  // SetFogAllowed permits it.
  if (!g_fog.allowed || mode == 0) {
    QueueRenderState(gl::kRsFogEnable, 0);
    return;
  }
  QueueRenderState(gl::kRsFogEnable, 1);
  uint32_t c = g_fog.colour;
  switch (mode) {
    // Halves all three channels at once; the mask drops the bit each channel shifts into its
    // neighbour. 0xFF8040 becomes 0x7FC020, then 0x7F4020.
    case 2: c = (g_fog.colour >> 1) & 0x7F7F7F; break;
    case 3: c = 0; break;
    case 4: c = 0xFFFFFF; break;
    default: break;
  }
  QueueRenderState(gl::kRsFogColor, c);
}

void SetFogRange(uint32_t colour, float start, float end) {
  g_fog.colour = colour;
  g_fog.start = start;
  g_fog.end = end;
  // A range without length (haze from a track file) means no fog rather than a division by zero.
  if (end > start) {
    const float range = end - start;
    // Used as scale and offset on a distance d, the first two values give (end - d) / range. For
    // 100 to 300 they are -0.005 and 1.5: 1 at the start, 0 at the end.
    const float c90[4] = {-1.0f / range, end / range, 0.5f, 0.0f};
    gl::SetVertexShaderConstant(90, c90, 1);
  } else {
    const float c90[4] = {0.0f, 1.0f, 0.5f, 0.0f};
    gl::SetVertexShaderConstant(90, c90, 1);
  }
  QueueRenderState(gl::kRsFogVertexMode, gl::kFogLinear);
  QueueRenderState(gl::kRsFogStart, MaterialFloatBits(start));
  QueueRenderState(gl::kRsFogEnd, MaterialFloatBits(end));
  SetFogMode(g_fog.mode);
}

}  // namespace kvz

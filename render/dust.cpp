/*
 * Keeps live particles packed at the front of a fixed array, moves them in 10 ms steps and draws
 * them in one batch. Adding writes to the end of the live part and updating fills holes from that
 * end, so neither the order nor an index lasts from one step to the next. Drawing reads the same
 * pool and leaves it unchanged.
 */
#include "render/dust.h"

#include <cmath>

#include "core/config.h"
#include "render/batch.h"
#include "render/camera.h"
#include "render/render_state.h"
#include "render/shared_textures.h"
#include "render/transform.h"

namespace kvz {

namespace {

constexpr int kZWriteState = 14;

Particle g_particles[kMaxParticles];
int g_particleCount = 0;
// ClearParticles leaves this running total alone.
uint32_t g_particlesAdded = 0;

// One row of the rotation times r, all in 16.16; the products are summed in 64 bits and shifted
// once at the end.
int64_t Dot64(const FixedMat3& m, int row, const int64_t r[3]) {
  return (int64_t(m.At(row, 0)) * r[0] + int64_t(m.At(row, 1)) * r[1] + int64_t(m.At(row, 2)) * r[2]) >> 16;
}

}  // namespace

void ClearParticles() { g_particleCount = 0; }

void AddParticle(const FixedVec3& position, const FixedVec3& velocity, int32_t startSize, int32_t endSize,
                 const uint8_t colour[4], int32_t lifetime) {
  if (g_particleCount >= kMaxParticles || lifetime <= 0) return;
  ++g_particlesAdded;
  Particle& p = g_particles[g_particleCount++];
  p.position = position;
  p.velocity = velocity;
  p.startSize = startSize;
  p.endSize = endSize;
  for (int i = 0; i < 4; ++i) p.colour[i] = colour[i];
  p.age = 0;
  p.lifetime = lifetime;
}

void UpdateParticles(const FixedVec3& wind) {
  const int32_t W[3] = {wind.x, wind.y, wind.z};
  int i = 0;
  while (i < g_particleCount) {
    Particle& p = g_particles[i];
    p.age += 10;
    // The share of life left, in 16.16, is squared, so speed fades quickly at first and slowly
    // later.
    int64_t g = 0x10000 - (int64_t(p.age) * 65536) / p.lifetime;
    g = (g * g) >> 16;
    // 1025 is just over 1/64, so a particle goes once about an eighth of its life is left: with a
    // lifetime of 1000 ms it stays at age 870 and goes at 880.
    if (g < 1025) {
      // The last particle takes the hole and is processed next.
      p = g_particles[--g_particleCount];
      continue;
    }
    int32_t* pos[3] = {&p.position.x, &p.position.y, &p.position.z};
    const int32_t vel[3] = {p.velocity.x, p.velocity.y, p.velocity.z};
    for (int a = 0; a < 3; ++a) {
      // Only the speed relative to the wind fades, so an old particle drifts with the wind. At
      // half life g is 1/4: 10 m/s in a 2 m/s wind gives (10 - 2) / 4 + 2 = 4 m/s. The stored
      // velocity stays as it was added.
      const int64_t v = ((int64_t(vel[a]) - W[a]) * g >> 16) + W[a];
      *pos[a] += int32_t((v * 655) >> 16);
    }
    ++i;
  }
}

bool ParticleColour(const Particle& p, int32_t t, float dustLod, uint32_t* colour) {
  if (t <= 0x10000) return false;
  int64_t base = 255 - std::lround(dustLod * 96.0f);
  // Fades in between 1 m and 2 m: with dustLod 1 the base is 159, and at 1.5 m it becomes 79.
  if (t < 0x20000) base = (base * (int64_t(t) - 0x10000)) >> 16;
  const int64_t c = int64_t(p.age) * 65536 / p.lifetime;
  const int64_t alpha = (((base * (65536 - c)) >> 16) * p.colour[3]) >> 8;
  *colour = uint32_t(alpha & 0xFF) << 24 | uint32_t(p.colour[0]) << 16 | uint32_t(p.colour[1]) << 8 |
            uint32_t(p.colour[2]);
  return true;
}

void DrawParticles() {
  if (g_particleCount == 0 || !CurrentCamera) return;
  const FixedMat3& rot = ViewMatrixFixed.rotation;
  const FixedVec3 eye = CurrentCamera->position;
  // The vertices below are already in camera space, so the view matrix must not turn them again;
  // it is put back after the flush.
  ResetViewMatrix();
  QueueRenderState(kZWriteState, 0);
  Begin3DBatch(g_shared.dust, 4 * g_particleCount, 2 * g_particleCount);
  constexpr float k = 1.0f / 65536.0f;
  for (int i = 0; i < g_particleCount; ++i) {
    const Particle& p = g_particles[i];
    const int64_t r[3] = {int64_t(p.position.x) - eye.x, int64_t(p.position.y) - eye.y,
                          int64_t(p.position.z) - eye.z};
    const int64_t t = Dot64(rot, 2, r);
    uint32_t colour;
    // The range test must come before the cast, which would otherwise wrap a far depth.
    if (t > INT32_MAX || !ParticleColour(p, int32_t(t), g_dustLod, &colour)) continue;
    const int64_t c = int64_t(p.age) * 65536 / p.lifetime;
    const float size = float(p.startSize + ((int64_t(p.endSize - p.startSize) * c) >> 16)) * k;
    const float x = float(Dot64(rot, 0, r)) * k, y = float(Dot64(rot, 1, r)) * k, z = float(t) * k;
    const int v0 = Add3DVertex(x - size, y - size, z, 0.0f, 0.0f, colour);
    const int v1 = Add3DVertex(x + size, y - size, z, 1.0f, 0.0f, colour);
    const int v2 = Add3DVertex(x - size, y + size, z, 0.0f, 1.0f, colour);
    const int v3 = Add3DVertex(x + size, y + size, z, 1.0f, 1.0f, colour);
    Add3DQuad(v0, v2, v3, v1);
  }
  Flush3DBatch();
  QueueRenderState(kZWriteState, 1);
  SetViewMatrix(ViewMatrixFloat);
}

int ParticleCount() { return g_particleCount; }
uint32_t ParticlesAdded() { return g_particlesAdded; }
const Particle& GetParticle(int i) { return g_particles[i]; }

}  // namespace kvz

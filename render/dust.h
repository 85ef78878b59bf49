#pragma once
// Dust and smoke puffs thrown up by the wheels: one fixed pool shared by every car, aged and moved
// once per 10 ms physics step and drawn as camera-facing quads in the dust material.
#include <cstdint>

#include "core/fixed.h"

namespace kvz {

constexpr int kMaxParticles = 1024;

struct Particle {
  FixedVec3 position;  // 16.16 metres
  FixedVec3 velocity;  // 16.16 metres per second
  int32_t startSize = 0, endSize = 0;  // 16.16 metres, half the quad's side
  uint8_t colour[4] = {};  // red, green, blue, alpha
  int32_t age = 0;       // ms
  int32_t lifetime = 0;  // ms
};

void ClearParticles();
// Ignored when the pool is full or the lifetime is not positive (it divides every update).
void AddParticle(const FixedVec3& position, const FixedVec3& velocity, int32_t startSize, int32_t endSize,
                 const uint8_t colour[4], int32_t lifetime);
// One 10 ms step; wind is the loaded world's wind in 16.16 metres per second (zero without a world).
void UpdateParticles(const FixedVec3& wind);
// Draws every particle around the current camera, depth writes off.
void DrawParticles();

int ParticleCount();
// Particles taken into the pool since start (benches count puffs with it).
uint32_t ParticlesAdded();
const Particle& GetParticle(int i);

// The vertex colour of a particle at camera depth t (16.16 metres) with the "Dust LOD" setting;
// false when it is not drawn (1 m or nearer).
bool ParticleColour(const Particle& p, int32_t depth, float dustLod, uint32_t* colour);

}  // namespace kvz

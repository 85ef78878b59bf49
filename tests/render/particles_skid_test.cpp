// The particle pool's ageing and drift, its alpha by depth and "Dust LOD", and the skid-mark ring's use
// of slots, its chain links and its fading.
#include <gtest/gtest.h>

#include "render/dust.h"
#include "render/skid_marks.h"

namespace kvz {
namespace {

const uint8_t kGrey[4] = {100, 100, 100, 255};

TEST(Particles, LiveUntilTheirSquaredRemainderIsSpentAndDriftWithTheirLaunchVelocity) {
  ClearParticles();
  // 1 m/s along x, no wind: g shrinks every step, so each step moves less than the one before.
  AddParticle(FixedVec3{0, 0, 0}, FixedVec3{65536, 0, 0}, 6554, 65536, kGrey, 100);
  int32_t last = 0, lastStep = 1 << 30;
  for (int step = 1; step <= 8; ++step) {
    UpdateParticles(FixedVec3{});
    ASSERT_EQ(ParticleCount(), 1) << "step " << step;
    const int32_t moved = GetParticle(0).position.x - last;
    EXPECT_GT(moved, 0);
    EXPECT_LT(moved, lastStep);
    lastStep = moved;
    last = GetParticle(0).position.x;
  }
  UpdateParticles(FixedVec3{});  // age 90 ms: (0.1)^2 is below 1025/65536
  EXPECT_EQ(ParticleCount(), 0);
}

TEST(Particles, AgeingTowardsTheWindAndRemovalKeepsTheOthers) {
  ClearParticles();
  const FixedVec3 wind{0, 5 * 65536, 0};
  AddParticle(FixedVec3{}, FixedVec3{}, 0, 0, kGrey, 20);      // dies first
  AddParticle(FixedVec3{}, FixedVec3{}, 0, 0, kGrey, 10000);   // at rest, pushed by the wind
  AddParticle(FixedVec3{}, FixedVec3{}, 0, 0, kGrey, 0);       // refused: no lifetime
  ASSERT_EQ(ParticleCount(), 2);
  for (int i = 0; i < 3; ++i) UpdateParticles(wind);
  ASSERT_EQ(ParticleCount(), 1);
  EXPECT_EQ(GetParticle(0).lifetime, 10000);
  EXPECT_GT(GetParticle(0).position.y, 0);
  for (int i = 0; i < kMaxParticles + 5; ++i) AddParticle(FixedVec3{}, FixedVec3{}, 0, 0, kGrey, 1000);
  EXPECT_EQ(ParticleCount(), kMaxParticles);
  ClearParticles();
}

TEST(Particles, AlphaFadesNearTheCameraAndWithTheDustSetting) {
  Particle p;
  p.colour[3] = 255;
  p.lifetime = 1000;
  p.age = 0;
  uint32_t colour = 0;
  EXPECT_FALSE(ParticleColour(p, 0xE666, 1.0f, &colour));  // 0.9 m
  ASSERT_TRUE(ParticleColour(p, 0x30000, 1.0f, &colour));
  EXPECT_EQ(colour >> 24, 158u);  // 255 - 96 = 159, scaled by (65536 - 0) >> 16 and 255 >> 8
  ASSERT_TRUE(ParticleColour(p, 0x18000, 1.0f, &colour));
  EXPECT_EQ(colour >> 24, 78u);  // half of 159 at 1.5 m
  ASSERT_TRUE(ParticleColour(p, 0x30000, 0.2f, &colour));
  EXPECT_EQ(colour >> 24, 235u);  // 255 - 19
}

TEST(SkidMarks, ElevenUpdatesOfOneWheelTakeFourSlots) {
  ClearSkidMarks();
  FixedVec3 l{0, 0, 0}, r{65536, 0, 0};
  int id = AddSkidSegment(l, r, 1.0f, -1, 7);
  EXPECT_EQ(GetSkidSegment(id).intensity, 0);  // the anchor only anchors
  int slotsAfter[11] = {};
  slotsAfter[0] = SkidNextSlot();
  for (int i = 1; i < 11; ++i) {
    l.y += 65536;
    r.y += 65536;
    id = AddSkidSegment(l, r, 0.5f, id, 7);
    slotsAfter[i] = SkidNextSlot();
  }
  const int expected[11] = {1, 2, 3, 3, 3, 3, 3, 3, 3, 3, 4};
  for (int i = 0; i < 11; ++i) EXPECT_EQ(slotsAfter[i], expected[i]) << "call " << i + 1;
  EXPECT_EQ(GetSkidSegment(2).left.y, 9 * 65536);  // moved in place through the tenth call
  EXPECT_EQ(GetSkidSegment(3).previous, &GetSkidSegment(2));
  EXPECT_EQ(GetSkidSegment(1).intensity, 128);
}

TEST(SkidMarks, TheRingWrapsOverTheOldestAndCutsItsFollowerLoose) {
  ClearSkidMarks();
  const FixedVec3 a{0, 0, 0}, b{65536, 0, 0};
  int id = AddSkidSegment(a, b, 1.0f, -1, 1);
  id = AddSkidSegment(a, b, 1.0f, id, 1);  // slot 1 follows slot 0
  ASSERT_EQ(GetSkidSegment(1).previous, &GetSkidSegment(0));
  for (int i = 2; i < kSkidSegments - 1; ++i) AddSkidSegment(a, b, 1.0f, -1, 2);
  EXPECT_FALSE(SkidRingWrapped());
  AddSkidSegment(a, b, 1.0f, -1, 2);  // the last slot
  EXPECT_TRUE(SkidRingWrapped());
  EXPECT_EQ(AddSkidSegment(a, b, 1.0f, -1, 3), 0);  // the 8193rd takes slot 0
  EXPECT_EQ(GetSkidSegment(1).previous, nullptr);
  EXPECT_EQ(GetSkidSegment(1).intensity, 0);
  ClearSkidMarks();
}

}  // namespace
}  // namespace kvz

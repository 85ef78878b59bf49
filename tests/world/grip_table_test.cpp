// The grip of every tyre type on every surface kind, bit for bit: the game-state checksum mixes these
// bits in, so a table that is merely close would split a race between computers.
#include <gtest/gtest.h>


#include "core/dmath.h"
#include "vehicle/ground.h"

namespace kvz {
namespace {

// The harder slicks' entries on the firm surfaces are the softest slick's less a step, computed as
// 32-bit floats at run time here, so that no compiler folding stands in for the rule.
float Less(float softest, float step) {
  volatile float a = softest, b = step;
  return a - b;
}

TEST(GripTable, EveryEntryHasTheBitsOfItsRule) {
  const float s1[17] = {1.52f, 1.48f, 0.6f, 0.5f, 0.55f, 0.55f, 1.36f, 1.36f, 0.6f,
                        1.36f, 1.36f, 0.6f, 1.52f, 0.1f, 1.52f, 1.52f, 1.52f};
  const bool firm[17] = {true, true, false, false, false, false, true, true, false,
                         true, true, false, true, false, true, true, true};
  const float steps[4] = {0.0f, 0.02f, 0.04f, 0.06f};
  const float others[4][17] = {
      {1.15f, 1.1f, 0.7f, 0.6f, 0.65f, 0.65f, 1.05f, 1.05f, 0.7f, 1.05f, 1.05f, 0.7f, 1.15f, 0.1f, 1.15f, 1.15f, 1.15f},
      {1.05f, 1.0f, 0.7f, 0.6f, 0.65f, 0.65f, 0.95f, 0.95f, 0.7f, 0.95f, 0.95f, 0.7f, 1.05f, 0.1f, 1.05f, 1.05f, 1.05f},
      {1.05f, 1.0f, 0.85f, 0.75f, 0.8f, 0.8f, 0.95f, 0.95f, 0.85f, 0.95f, 0.95f, 0.85f, 1.05f, 0.1f, 1.05f, 1.05f, 1.05f},
      {0.9f, 0.9f, 0.95f, 0.85f, 0.9f, 0.9f, 0.8f, 0.8f, 0.95f, 0.8f, 0.8f, 0.95f, 0.9f, 0.1f, 0.9f, 0.9f, 0.9f},
  };
  for (int t = 0; t < 8; ++t)
    for (int s = 0; s < 17; ++s) {
      float want = t < 4 ? (t > 0 && firm[s] ? Less(s1[s], steps[t]) : s1[s]) : others[t - 4][s];
      EXPECT_EQ(FloatBits(GripTable[t * 17 + s]), FloatBits(want)) << "tyre " << t << " surface " << s;
      EXPECT_EQ(FloatBits(GripFactor(t, s)), FloatBits(want));
    }
  // SLICK_S4 on surface 1 is one unit in the last place above the float nearest to 1.42.
  EXPECT_EQ(FloatBits(GripTable[3 * 17 + 1]), FloatBits(1.42f) + 1);
  // OFF_ROAD grips better on surface 8 than on 0; every type has 0.1 on surface 13, and a surface kind
  // outside the table counts as none.
  EXPECT_GT(GripFactor(7, 8), GripFactor(7, 0));
  for (int t = 0; t < 8; ++t) {
    EXPECT_EQ(GripFactor(t, 13), 0.1f);
    EXPECT_EQ(GripFactor(t, 17), 0.1f);
    EXPECT_EQ(GripFactor(t, -1), 0.1f);
  }
}

}  // namespace
}  // namespace kvz

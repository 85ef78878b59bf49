/*
 * Checks the curves BuildResponseTables samples into the shared g_responseTables and how
 * LookUpResponse reads them. Each test rebuilds the tables first, so none depends on another
 * having run. Sample i of table a stands for x = (i + 1) * step, so zero has no entry and sample
 * 63 falls on the end.
 */
#include <gtest/gtest.h>

#include <cstring>

#include "devices/response_tables.h"

namespace kvz {
namespace {

// For o from 0 to 1, starts at v0 with slope s0 and ends at v1 with slope s1: at o = 1, a + b + s0
// + v0 reduces to v1.
float Hermite(float v0, float v1, float s0, float s1, float o) {
  const float a = 2.0f * v0 - 2.0f * v1 + s0 + s1, b = 3.0f * v1 - 3.0f * v0 - 2.0f * s0 - s1;
  return a * o * o * o + b * o * o + s0 * o + v0;
}

TEST(ResponseTables, CurvesRiseToThePeakAndSettleAtTheEndValue) {
  BuildResponseTables();
  const ResponseTable& a = g_responseTables.a;
  EXPECT_FLOAT_EQ(a.peak, 1.8f / 1.5f);
  EXPECT_FLOAT_EQ(a.end, 2.4f);
  EXPECT_FLOAT_EQ(a.initialScale, 1.5f * 1.2f);
  EXPECT_FLOAT_EQ(a.step, 2.4f / 64.0f);
  // Value 24 (x = 0.9375) lies on the rising piece.
  EXPECT_FLOAT_EQ(a.values[24], Hermite(0.0f, 1.15f, 1.5f, 0.0f, 0.9375f / a.peak));
  // From x = 1.2 on the falling piece starts at the peak value.
  EXPECT_NEAR(a.values[31], 1.15f, 1e-5f);
  EXPECT_LT(a.values[40], 1.15f);
  struct End { const ResponseTable* t; float last; float peakValue; };
  for (const End& e : {End{&g_responseTables.a, 0.95f, 1.15f}, End{&g_responseTables.b, 1.0f, 0.85f},
                       End{&g_responseTables.c, 0.95f, 0.95f}, End{&g_responseTables.d, 1.1f, 0.9f}}) {
    EXPECT_NEAR(e.t->values[63], e.last, 1e-6f);
    float top = 0.0f;
    for (float v : e.t->values) top = v > top ? v : top;
    // The peak may fall between two samples, hence the wider tolerance. Table d ends at 1.1, above
    // its peak value of 0.9, so there the end is the maximum.
    EXPECT_NEAR(top, std::max(e.peakValue, e.last), 2e-3f);
    EXPECT_GT(e.t->values[0], 0.0f);
  }
  // The end has zero slope: the steps between the last samples shrink towards it.
  EXPECT_LT(a.values[62] - a.values[63], a.values[61] - a.values[62]);
  EXPECT_LT(a.values[62] - a.values[63], 1e-3f);
}

TEST(ResponseTables, BuildingTwiceGivesTheSameBits) {
  BuildResponseTables();
  ResponseTables first = g_responseTables;
  // A field the second build left unwritten would keep this pattern and fail the comparison.
  std::memset(&g_responseTables, 0xA5, sizeof g_responseTables);
  BuildResponseTables();
  EXPECT_EQ(std::memcmp(&first, &g_responseTables, sizeof first), 0);
  // 16 leading bytes, then 64 floats of 4 bytes each.
  uint8_t bytes[272];
  ResponseTableBytes(g_responseTables.a, bytes);
  float peak;
  std::memcpy(&peak, bytes, 4);  // little-endian host
  EXPECT_EQ(peak, g_responseTables.a.peak);
  std::memcpy(&peak, bytes + 16 + 63 * 4, 4);
  EXPECT_EQ(peak, g_responseTables.a.values[63]);
}

TEST(ResponseTables, LookUpIsLinearBelowOneStepInterpolatedBetweenAndFlatBeyond) {
  BuildResponseTables();
  const ResponseTable& t = g_responseTables.c;
  EXPECT_EQ(LookUpResponse(t, 0.0f), 0.0f);
  EXPECT_EQ(LookUpResponse(t, -1.0f), 0.0f);
  EXPECT_FLOAT_EQ(LookUpResponse(t, 0.5f * t.step), 0.5f * t.values[0]);
  EXPECT_FLOAT_EQ(LookUpResponse(t, 1.0f * t.step), t.values[0]);
  EXPECT_NEAR(LookUpResponse(t, 10.5f * t.step), 0.5f * (t.values[9] + t.values[10]), 1e-6f);
  EXPECT_EQ(LookUpResponse(t, 64.0f * t.step), t.values[63]);
  EXPECT_EQ(LookUpResponse(t, 1000.0f), t.values[63]);
}

}  // namespace
}  // namespace kvz

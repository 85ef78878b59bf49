/*
 * Exercises the wheel model on wheels built in memory: deriving a shape, reading a definition
 * file, heat flow in the tyre with its condition codes, and suspension linkages. The thermal tests
 * mostly derive a shape first, fit new tyres to it, disturb some layers, then step the update and
 * compare energies or codes. Layers hold energy rather than temperature, so a test sets a
 * temperature by multiplying kelvin by the layer's heat capacity. Where wheels are updated in
 * batches, results are compared exactly, not within a tolerance.
 */
#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <cstdlib>
#include <cstring>
#include <string>
#include <vector>

#include "core/datafile.h"
#include "core/dmath.h"

#include "display/wheel_shape.h"
#include "vehicle/wheel.h"

namespace kvz {
namespace {

// Side wall height is 0.55 x 0.205 = 0.11275, which with the rim gives a tyre radius of 0.31595. A
// refused shape is reported as a failure here, but the definition is still returned.
WheelDef Axle(int tyreType) {
  WheelDef d;
  d.tyreWidth = 0.205f;
  d.aspectRatio = 0.55f;
  d.rimRadius = 0.2032f;
  d.rimWidth = 0.178f;
  d.tyreType = tyreType;
  EXPECT_TRUE(DeriveWheelShape(d, 0.0f, false));
  return d;
}

// Pressure and air mass go in before the fit, because a new tyre's air energy has to match its air
// mass as well as its starting temperature.
Wheel NewWheel(const WheelDef& d, bool oneSegment = false) {
  Wheel w;
  w.setPressure = 200000.0f;
  w.airMass = 0.1f;
  FitNewTyres(w, d, oneSegment);
  return w;
}

TEST(WheelShape, DerivedValuesAndRefusedDimensions) {
  const WheelDef d = Axle(2);
  EXPECT_FLOAT_EQ(d.tyreRadius, 0.55f * 0.205f + 0.2032f);
  EXPECT_GT(d.shoulderRadius, 0.0f);
  EXPECT_FLOAT_EQ(d.tyreValues[2], 3000.0f * std::sqrt(d.tyreRadius * 0.205f));
  // The expected value is rounded, not truncated: the quotient is about 11634.95, so the integer
  // is 11635.
  EXPECT_EQ(d.nearDistance, int32_t(std::lround(0.205f * 32768.0f / 0.577350269f)));
  // The thermal areas are one segment's: sixteen segments of three zones make up the tread band, and
  // sixteen wall strips the side wall.
  EXPECT_NEAR(48.0f * d.treadZoneArea, 2.0f * 3.14159265f * d.tyreRadius * d.treadWidth, 1e-6f);
  EXPECT_NEAR(16.0f * d.sideWallArea, 2.0f * 3.14159265f * d.tyreRadius * (d.tyreRadius - d.rimRadius), 1e-6f);
  // A copy is derived again so that the first shape stays available for comparing bounding radii.
  // The shoulder radius now comes from half the tyre width, 0.1025 x 1.4142 = about 0.145.
  WheelDef round = d;
  ASSERT_TRUE(DeriveWheelShape(round, 0.1f, true));
  EXPECT_FLOAT_EQ(round.shoulderRadius, 0.1025f * 1.4142f);
  EXPECT_GT(round.boundingRadius, d.boundingRadius);

  struct Bad { float width, aspect, rim, rimWidth; int type; };
  // Each entry spoils one input: zero width, negative aspect, zero rim radius, NaN rim width, type
  // 8 where 7 is still accepted elsewhere, and a side wall of just 0.2 x 0.05 = 0.01.
  for (const Bad b : {Bad{0.0f, 0.5f, 0.2f, 0.2f, 0}, Bad{0.2f, -0.5f, 0.2f, 0.2f, 0}, Bad{0.2f, 0.5f, 0.0f, 0.2f, 0},
                      Bad{0.2f, 0.5f, 0.2f, NAN, 0}, Bad{0.2f, 0.5f, 0.2f, 0.2f, 8},
                      Bad{0.2f, 0.05f, 0.2f, 0.2f, 0}}) {  // side wall too low to have height
    WheelDef x;
    x.tyreWidth = b.width;
    x.aspectRatio = b.aspect;
    x.rimRadius = b.rim;
    x.rimWidth = b.rimWidth;
    x.tyreType = b.type;
    EXPECT_FALSE(DeriveWheelShape(x, 0.0f, false)) << b.width << " " << b.aspect;
    // A refusal must leave the radius at zero, so that a caller can't pick up a half-derived
    // shape.
    EXPECT_EQ(x.tyreRadius, 0.0f);
  }
}

TEST(WheelShape, OlderFilesSkipAFloatWhereRimBytesFourToSevenAre) {
  char tmpl[] = "/tmp/kvz_wheeldef_XXXXXX";
  // mkdtemp replaces the X characters in place, which is why the template is a writable array and
  // not a pointer to a literal.
  ASSERT_NE(mkdtemp(tmpl), nullptr);
  const std::string path = std::string(tmpl) + "/w.bin";
  for (int version : {250, 251}) {
    {
      DataFile f;
      ASSERT_TRUE(f.Create(nullptr, path, "KVZWHL", version));
      for (float v : {0.205f, 0.55f, 0.2032f, 0.178f}) f.WriteFloat(v);
      // The first of these four bytes is the one SuspensionType() must return.
      for (int b : {3, 5, 2, 1}) f.WriteByte(b);
      f.WriteFloat(0.3f);
      f.WriteFloat(0.1f);
      if (version >= 251) {
        for (int b : {7, 4, 150, 20}) f.WriteByte(b);
      } else {
        // Read has to consume this float and discard it. If it were taken as the first geometry
        // value, geometry[2] would come out as 2 instead of 3.
        f.WriteFloat(123.0f);
      }
      // The third value is checked as geometry[2], the sixth as the arm length and the eighth as
      // armValues[2], so a reader that slips by one float is caught in several places.
      for (float v : {1.0f, 2.0f, 3.0f, 4.0f, 99.0f, 0.35f, 0.3f, 0.1f}) f.WriteFloat(v);
      ASSERT_TRUE(f.Close());
    }
    DataFile r;
    int v = 0;
    ASSERT_TRUE(r.Load(nullptr, path, "KVZWHL", &v, 251));
    WheelDef d;
    // The version found in the file, not the one asked for, selects the layout.
    ASSERT_TRUE(d.Read(r, v));
    // Nothing left over shows that both layouts were consumed to their exact end.
    EXPECT_EQ(r.BytesLeft(), 0u);
    EXPECT_EQ(d.rimWidth, 0.178f);
    EXPECT_EQ(d.SuspensionType(), 3);
    // Version 250 carries no such bytes, so they must read as zero and not as pieces of the
    // skipped float.
    EXPECT_EQ(d.rimBytes[4], version >= 251 ? 7 : 0);
    EXPECT_EQ(d.rimBytes[6], version >= 251 ? 150 : 0);
    EXPECT_EQ(d.geometry[2], 3.0f);
    EXPECT_EQ(d.ArmLength(), 0.35f);
    EXPECT_EQ(d.armValues[2], 0.1f);
    WheelDef shortRead;
    DataFile again;
    ASSERT_TRUE(again.Load(nullptr, path, "KVZWHL", &v, 251));
    // The first read uses up the single block in the file; its result doesn't matter, as the
    // second read is the one under test.
    shortRead.Read(again, v);
    EXPECT_FALSE(shortRead.Read(again, v));  // nothing left for a second block
  }
  std::system((std::string("rm -rf ") + tmpl).c_str());
}

TEST(TyreThermal, NewTyresStartTwentyBelowTheirOptimumButNotBelowTwentyDegrees) {
  struct Case { int type; float celsius; };
  // Starts of 80, 30 and 50 degrees follow from optima of 100, 50 and 70. Type 7 starts at 20, the
  // lowest start the rule allows.
  for (const Case c : {Case{2, 80.0f}, Case{5, 30.0f}, Case{7, 20.0f}, Case{0, 50.0f}}) {
    const WheelDef d = Axle(c.type);
    const Wheel w = NewWheel(d);
    const float kelvin = c.celsius + 273.15f;
    for (const TyreSegment& s : w.segments) {
      for (const TyreZone& z : s.zones) {
        EXPECT_NEAR(ZoneTemperature(z, d), kelvin, 0.01f) << c.type;
        EXPECT_FLOAT_EQ(z.thickness, d.tyreRadius * 0.03f);
      }
      EXPECT_EQ(s.dirt, 0.0f);
    }
    // Air starts at the tread's temperature. For type 2 that is 0.1 x 1005 x 353.15, about 35492.
    EXPECT_NEAR(w.airEnergy / (w.airMass * 1005.0f), kelvin, 0.01f);
    for (uint8_t code : w.temperatureCodes) EXPECT_EQ(code, TemperatureCode(kelvin));
    for (uint8_t code : w.wearCodes) EXPECT_EQ(code, 7);
    EXPECT_EQ(w.failed, 0);
  }
}

TEST(TyreThermal, ConditionCodesStayInTheirRanges) {
  struct T { float kelvin; int code; };
  // The scale runs from 293.15 K to 473.15 K in 63 steps, or 0.35 per kelvin. 383.15 K gives 90 x
  // 0.35 = 31.5, which rounds up to 32; values off either end are clamped and NaN gives 0.
  for (const T t : {T{293.15f, 0}, T{200.0f, 0}, T{473.15f, 63}, T{383.15f, 32}, T{900.0f, 63}, T{NAN, 0}})
    EXPECT_EQ(TemperatureCode(t.kelvin), t.code) << t.kelvin;
  const float full = 0.009f;
  struct W { float thickness; int code; };
  // Code 0 is reached at 30% of full thickness, not at zero. At 70% the code is (0.7 - 0.3) / 0.7
  // x 7 = 4, and thickness above full stays at 7.
  for (const W x : {W{full, 7}, W{0.3f * full, 0}, W{0.7f * full, 4}, W{0.1f * full, 0}, W{2.0f * full, 7}})
    EXPECT_EQ(WearCode(x.thickness, full), x.code) << x.thickness;
  EXPECT_EQ(DirtCode(0.0f), 0);
  EXPECT_EQ(DirtCode(0.16f), 7);
  EXPECT_EQ(DirtCode(0.5f), 7);
  // 0.08 x 43.75 = 3.5, a half that must round up.
  EXPECT_EQ(DirtCode(0.08f), 4);
}

// The codes round halves away from zero, as std::round does, right at every boundary of the scale.
TEST(TyreThermal, ConditionCodesRoundAtTheHalves) {
  auto expected = [](float scaled, int top) {
    const float c = std::round(scaled);
    // The negated comparison sends NaN to 0 along with negative values, and clamping before the
    // conversion keeps infinity from ever being cast to int.
    return !(c > 0.0f) ? 0 : (c > float(top) ? top : int(c));
  };
  // Running from -2 to 66 passes both ends of the 0 to 63 temperature scale, so clamping is
  // covered as well as rounding.
  for (int k = -2; k <= 66; ++k) {
    const float half = float(k) + 0.5f;
    const float x = half / 43.75f;
    // The floats directly below and above each half catch a rounding shortcut that is off by one
    // bit. For k = 3 the middle value is 3.5 / 43.75 = 0.08.
    for (float dirt : {std::nextafter(x, -1e9f), x, std::nextafter(x, 1e9f)})
      EXPECT_EQ(DirtCode(dirt), expected(dirt * 43.75f, 7)) << dirt;
    // One code spans about 2.857 K (180 / 63), so each pass samples roughly 286 temperatures
    // across one code's width.
    for (float kelvin = 293.15f + float(k) * 2.857f; kelvin < 293.15f + float(k + 1) * 2.857f; kelvin += 0.01f)
      EXPECT_EQ(TemperatureCode(kelvin), expected((kelvin - 293.15f) * 63.0f / (473.15f - 293.15f), 63)) << kelvin;
  }
  EXPECT_EQ(TemperatureCode(INFINITY), 63);
  EXPECT_EQ(TemperatureCode(-INFINITY), 0);
}

// The update works the codes out four wheels at a time: each must be the scalar code of its wheel's
// mean, at the halves, beyond the scale and for NaN. One segment, so a mean is the value itself.
TEST(TyreThermal, CodesOfWheelsUpdatedTogetherAreTheScalarCodes) {
  const WheelDef d = Axle(2);
  // Energy per kelvin of one zone at full thickness, with the area of a tyre kept as one segment.
  const float cap = d.tyreRadius * 0.03f * SegmentZoneArea(d, true) * 2000.0f * 910.0f;
  const float full = d.tyreRadius * 0.03f;
  std::vector<float> kelvin, thickness, dirt;
  for (float k = 250.0f; k < 500.0f; k += 0.01f) kelvin.push_back(k);
  for (int c = 0; c <= 64; ++c) {  // right at the halves of the scale and a float either side
    const float half = 293.15f + (float(c) + 0.5f) * (473.15f - 293.15f) / 63.0f;
    for (float k : {std::nextafter(half, 0.0f), half, std::nextafter(half, 1e9f)}) kelvin.push_back(k);
  }
  for (float k : {NAN, INFINITY, -INFINITY, 0.0f, -0.0f, -300.0f, 1e30f, 3e12f}) kelvin.push_back(k);
  for (float t = 0.0f; t < 2.0f * full; t += full * 0.001f) thickness.push_back(t);
  for (float t : {NAN, INFINITY, -full, full}) thickness.push_back(t);
  for (float x = -0.01f; x < 0.3f; x += 0.0001f) dirt.push_back(x);
  for (int c = 0; c <= 8; ++c) {
    const float x = (float(c) + 0.5f) / 43.75f;
    for (float y : {std::nextafter(x, -1e9f), x, std::nextafter(x, 1e9f)}) dirt.push_back(y);
  }
  for (float x : {NAN, INFINITY, -INFINITY, 1e10f}) dirt.push_back(x);
  Wheel wheels[4];
  for (Wheel& w : wheels) w = NewWheel(d, true);
  Wheel* ws[4] = {&wheels[0], &wheels[1], &wheels[2], &wheels[3]};
  const WheelDef* axles[4] = {&d, &d, &d, &d};
  size_t next = 0, checked = 0;
  // The kelvin list is by far the longest, with about 25000 entries; the shorter lists wrap round
  // by modulo and so meet it in changing combinations.
  const size_t total = std::max({kelvin.size(), thickness.size(), dirt.size()});
  while (next < total) {
    uint8_t temperature[4][3], wear[4][3], dirtCode[4];
    // The same four wheels are reused in each round. Surface, wall and air energies left by
    // earlier extreme values stay in place, and the codes must not depend on them.
    for (Wheel& w : wheels) {
      TyreSegment& s = w.segments[0];
      for (int i = 0; i < 3; ++i, ++next) {
        TyreZone& z = s.zones[i];
        z.thickness = thickness[next % thickness.size()];
        z.treadEnergy = kelvin[next % kelvin.size()] * cap;
        // The expectation is taken from the zone, not from the list: the energy was scaled for
        // full thickness, so a thinner zone is hotter than its listed kelvin. It is taken before
        // the update, which must work from the state it is handed.
        temperature[&w - wheels][i] = TemperatureCode(ZoneTemperature(z, d, true));
        wear[&w - wheels][i] = WearCode(z.thickness, full);
      }
      s.dirt = dirt[next % dirt.size()];
      dirtCode[&w - wheels] = DirtCode(s.dirt);
    }
    UpdateTyreTemperatures(ws, axles, 4, 0.01f, 1.0f, true);
    for (int m = 0; m < 4; ++m) {
      for (int i = 0; i < 3; ++i) {
        ASSERT_EQ(wheels[m].temperatureCodes[i], temperature[m][i]) << "wheel " << m << " zone " << i << " at " << next;
        ASSERT_EQ(wheels[m].wearCodes[i], wear[m][i]) << "wheel " << m << " zone " << i << " at " << next;
      }
      ASSERT_EQ(wheels[m].dirtCode, dirtCode[m]) << "wheel " << m << " at " << next;
      ++checked;
    }
  }
  // Each checked wheel uses three kelvin entries, so a third of the list is the least that proves
  // it was gone through.
  EXPECT_GE(checked, kelvin.size() / 3);
}

TEST(TyreThermal, TyreNeedsChange) {
  Wheel w;
  w.wearCodes[0] = w.wearCodes[1] = w.wearCodes[2] = 7;
  struct Case { int code, limit, expected; };
  // The cases fit a worn share of (7 - code) / 7 in percent, compared with the limit. Code 2 is
  // 71% worn and reaches 70, code 3 is 57% and doesn't, and a limit of 0 asks for a change even on
  // new tyres.
  for (const Case c : {Case{7, 100, 0}, Case{1, 100, 0}, Case{0, 100, 1}, Case{2, 70, 1}, Case{3, 70, 0},
                       Case{7, 0, 1}, Case{6, 0, 1}}) {
    w.wearCodes[1] = uint8_t(c.code);
    EXPECT_EQ(TyreNeedsChange(w, c.limit), c.expected) << c.code << " at " << c.limit;
  }
  // With full tread and a limit of 100 wear can't ask for a change, so the failed flag alone must.
  w.wearCodes[1] = 7;
  w.failed = 1;
  EXPECT_EQ(TyreNeedsChange(w, 100), 1);
}

TEST(TyreThermal, ZoneAboveTwoHundredDegreesBurstsAtTheNextUpdate) {
  const WheelDef d = Axle(2);
  for (float celsius : {195.0f, 210.0f}) {
    Wheel w = NewWheel(d);
    for (TyreSegment& s : w.segments)
      s.zones[2].treadEnergy = (celsius + 273.15f) * s.zones[2].thickness * d.treadZoneArea * 2000.0f * 910.0f;
    UpdateTyreTemperatures(w, d, 0.01f, 1.0f, false);
    EXPECT_EQ(w.failed, celsius > 200.0f ? 1 : 0) << celsius;
    // 210 degrees would scale to 66.5, beyond the top code, so it must be clamped and not spill
    // over.
    EXPECT_LE(w.temperatureCodes[2], 63);
  }
}

TEST(TyreThermal, HotTyreCoolsTowardsAmbientAndHeatsItsAir) {
  const WheelDef d = Axle(2);
  Wheel w = NewWheel(d);
  const float air0 = w.airEnergy;
  // 3000 steps of 0.01 make 30 seconds, enough to cool visibly from 353.15 K but not down to the
  // 293.15 K bound.
  for (int i = 0; i < 3000; ++i) UpdateTyreTemperatures(w, d, 0.01f, 1.0f, false);
  const float t = ZoneTemperature(w.segments[5].zones[1], d);
  EXPECT_LT(t, 353.15f);
  EXPECT_GT(t, 293.15f);
  EXPECT_LT(w.airEnergy, air0);  // the air follows the cooling tread
  EXPECT_GE(w.temperatureCodes[3], TemperatureCode(293.15f));
  // Without cooling no heat leaves the tyre and rim, so nothing falls below the start.
  Wheel closed = NewWheel(d);
  for (int i = 0; i < 100; ++i) UpdateTyreTemperatures(closed, d, 0.01f, 0.0f, false);
  EXPECT_NEAR(ZoneTemperature(closed.segments[0].zones[0], d), 353.15f, 0.5f);
}

// Wheels updated together come out exactly as each updated alone: a lane never reads another wheel's
// segments, rates or sums, whether three or four share the call.
TEST(TyreThermal, WheelsUpdatedTogetherMatchEachUpdatedAlone) {
  WheelDef defs[4];
  for (int m = 0; m < 4; ++m) {
    defs[m].tyreWidth = 0.185f + 0.03f * float(m);
    defs[m].aspectRatio = 0.65f - 0.05f * float(m);
    defs[m].rimRadius = 0.19f + 0.02f * float(m);
    defs[m].rimWidth = 0.16f + 0.02f * float(m);
    defs[m].tyreType = m;
    ASSERT_TRUE(DeriveWheelShape(defs[m], 0.0f, false));
  }
  for (bool oneSegment : {false, true}) {
    // Three wheels leave one lane of four without a wheel, and that must not disturb the others.
    for (int count : {3, 4}) {
      Wheel together[4], alone[4];
      for (int m = 0; m < count; ++m) {
        together[m] = NewWheel(defs[m], oneSegment);
        together[m].gaugePressure = 150000.0f + 20000.0f * float(m);
        for (int s = 0; s < (oneSegment ? 1 : kTyreSegments); ++s) {
          TyreSegment& g = together[m].segments[s];
          // The factor differs by segment and wheel, so a value taken from the wrong place changes
          // the result.
          g.zones[m % 3].treadEnergy *= 1.0f + 0.03f * float(s + m);
          g.zones[2].surfaceEnergy *= 1.1f;
          g.wallEnergy[s & 1] *= 0.95f;
          g.dirt = 0.01f * float(m);
        }
        // Copied after the disturbance, so both runs start from identical bits.
        alone[m] = together[m];
      }
      Wheel* wheels[4] = {&together[0], &together[1], &together[2], &together[3]};
      const WheelDef* axles[4] = {&defs[0], &defs[1], &defs[2], &defs[3]};
      for (int step = 0; step < 50; ++step) {
        UpdateTyreTemperatures(wheels, axles, count, 0.01f, 1.3f, oneSegment);
        for (int m = 0; m < count; ++m) UpdateTyreTemperatures(alone[m], defs[m], 0.01f, 1.3f, oneSegment);
      }
      for (int m = 0; m < count; ++m) {
        const Wheel& a = together[m];
        const Wheel& b = alone[m];
        EXPECT_EQ(a.airEnergy, b.airEnergy) << m;
        EXPECT_EQ(a.rimEnergy, b.rimEnergy) << m;
        EXPECT_EQ(a.dirtCode, b.dirtCode) << m;
        for (int c = 0; c < 7; ++c) EXPECT_EQ(a.temperatureCodes[c], b.temperatureCodes[c]) << m << " code " << c;
        // All segments are compared even in one-segment mode, so the ones not in use must match
        // too.
        for (int s = 0; s < kTyreSegments; ++s) {
          for (int i = 0; i < 3; ++i) {
            EXPECT_EQ(a.segments[s].zones[i].treadEnergy, b.segments[s].zones[i].treadEnergy) << m << " " << s;
            EXPECT_EQ(a.segments[s].zones[i].surfaceEnergy, b.segments[s].zones[i].surfaceEnergy) << m << " " << s;
          }
          EXPECT_EQ(a.segments[s].wallEnergy[0], b.segments[s].wallEnergy[0]) << m << " " << s;
          EXPECT_EQ(a.segments[s].wallEnergy[1], b.segments[s].wallEnergy[1]) << m << " " << s;
        }
      }
      // The wheels differ, so a lane reading its neighbour would have shown above.
      EXPECT_NE(together[0].airEnergy, together[1].airEnergy);
    }
  }
}

// The AVX copy steps two segments at a time in eight lanes; the plain SSE2 copy one. Both must give the
// same bits, sums included, for local (sixteen segments) and remote (one) tyres.
TEST(TyreThermal, AvxAndSse2CopiesGiveTheSameBits) {
  const bool avx = g_simAvx;
  const WheelDef defs[2] = {Axle(1), Axle(3)};
  for (bool oneSegment : {false, true}) {
    Wheel runs[2][4];
    for (int lanes = 0; lanes < 2; ++lanes) {
      // AVX is never switched on where it was off at the start. On such a machine both runs take
      // the plain copy.
      g_simAvx = lanes == 0 && avx;
      Wheel* wheels[4];
      const WheelDef* axles[4];
      for (int m = 0; m < 4; ++m) {
        Wheel& w = runs[lanes][m];
        w = NewWheel(defs[m & 1], oneSegment);
        w.gaugePressure = 160000.0f + 10000.0f * float(m);
        // Little air, so that each segment's heat shows in its energy's last bits and a sum taken out of
        // order would too.
        w.airMass *= 0.1f;
        // Energy shrinks with the mass, so the air keeps its starting temperature while holding a
        // tenth of the heat.
        w.airEnergy *= 0.1f;
        for (int s = 0; s < kTyreSegments; ++s) {
          TyreSegment& g = w.segments[s];
          g.zones[(s + m) % 3].treadEnergy *= 1.0f + 0.037f * float(s);
          g.zones[s % 3].surfaceEnergy *= 1.3f - 0.011f * float(s + m);
          g.wallEnergy[(s + m) & 1] *= 1.0f + 0.02f * float(s);
          g.dirt = 0.003f * float(s + m);
        }
        wheels[m] = &w;
        axles[m] = &defs[m & 1];
      }
      for (int step = 0; step < 200; ++step) UpdateTyreTemperatures(wheels, axles, 4, 0.01f, 1.2f, oneSegment);
    }
    for (int m = 0; m < 4; ++m) {
      const Wheel& a = runs[0][m];
      const Wheel& b = runs[1][m];
      EXPECT_EQ(std::memcmp(a.segments, b.segments, sizeof a.segments), 0) << m << " one " << oneSegment;
      // Identical NaN bits would pass the byte comparison above, so finiteness is checked
      // separately.
      EXPECT_TRUE(std::isfinite(a.airEnergy)) << m;
      EXPECT_EQ(a.airEnergy, b.airEnergy) << m;
      EXPECT_EQ(a.rimEnergy, b.rimEnergy) << m;
      EXPECT_EQ(std::memcmp(a.temperatureCodes, b.temperatureCodes, sizeof a.temperatureCodes), 0) << m;
    }
  }
  // The flag is global. The checks above are EXPECTs, which don't return early, so this line is
  // reached; an ASSERT added before it could leave later tests on the wrong copy.
  g_simAvx = avx;
}

// With no cooling and everything at one temperature nothing flows; warming one layer of one segment moves
// heat only between that layer, its neighbour and the inner air. Thickness and dirt never change.
TEST(TyreThermal, HeatLeavesOnlyTheWarmedLayer) {
  const WheelDef d = Axle(2);
  constexpr int kFloats = int(sizeof(TyreSegment) / sizeof(float));
  // Indexes the segment as a flat run of floats from its first thickness. It relies on field order
  // and on there being no other member types, so a change to TyreSegment must be carried into the
  // indices below.
  auto at = [](Wheel& w, int s, int f) { return &w.segments[s].zones[0].thickness + f; };
  // Float index in a segment (zone i: 3i thickness, 3i+1 tread, 3i+2 surface; 9, 10 walls; 11 dirt)
  // of the warmed layer and of the one that takes its heat (-1: the air alone).
  struct Case { int warmed, partner; };
  for (const Case c : {Case{1, 2}, Case{5, 4}, Case{7, 8}, Case{9, -1}, Case{10, -1}}) {
    // First, middle and last segment, to cover both ends of any batching.
    for (int seg : {0, 5, 15}) {
      Wheel w = NewWheel(d);
      for (int s = 0; s < kTyreSegments; ++s) *at(w, s, 11) = 0.01f * float(s);
      *at(w, seg, c.warmed) *= 1.2f;
      Wheel before = w;
      UpdateTyreTemperatures(w, d, 0.01f, 0.0f, false);
      for (int s = 0; s < kTyreSegments; ++s) {
        for (int f = 0; f < kFloats; ++f) {
          const float was = *at(before, s, f), now = *at(w, s, f);
          const bool moves = s == seg && (f == c.warmed || f == c.partner);
          // The f < 9 test is needed because index 9 also divides by three but is a wall, not a
          // thickness.
          if (f % 3 == 0 && f < 9) EXPECT_EQ(now, was) << "thickness " << s << " " << f;
          else if (f == 11) EXPECT_EQ(now, was) << "dirt " << s;
          else if (moves) EXPECT_GT(std::fabs(now - was), 1e-6f * std::fabs(was)) << c.warmed << " " << s << " " << f;
          else EXPECT_LE(std::fabs(now - was), 1e-7f * std::fabs(was)) << c.warmed << " " << s << " " << f;
        }
      }
      EXPECT_GE(w.airEnergy, before.airEnergy) << c.warmed;
    }
  }
}

TEST(TyreThermal, RemoteSegmentHoldsSixteenTimesTheEnergyAndSwitchingKeepsTemperatures) {
  const WheelDef d = Axle(1);
  Wheel remote = NewWheel(d);
  // Gathering sums sixteen equal segments into the first, hence the factor of 16; spreading
  // divides it again, so an evenly heated tyre returns to its starting energies.
  GatherTyreSegments(remote);
  EXPECT_FLOAT_EQ(remote.segments[0].zones[0].treadEnergy, 16.0f * NewWheel(d).segments[0].zones[0].treadEnergy);
  SpreadTyreSegments(remote);
  const Wheel local = NewWheel(d);
  for (int s = 0; s < kTyreSegments; ++s) {
    EXPECT_FLOAT_EQ(remote.segments[s].zones[2].treadEnergy, local.segments[s].zones[2].treadEnergy);
    EXPECT_FLOAT_EQ(remote.segments[s].wallEnergy[1], local.segments[s].wallEnergy[1]);
  }
}

TEST(SuspensionGeometry, StrutWheelMovesUpWithCompression) {
  WheelDef d = Axle(2);
  d.armValues[0] = 0.35f;
  d.uprightOffset = 0.12f;
  d.rimOffset = 0.02f;
  Wheel w;
  w.suspensionType = 3;
  w.sideSign = 1.0f;
  w.mount[1] = 1.2f;
  w.lowerPivot[0] = 0.35f;
  w.lowerPivot[1] = 0.15f;
  w.strutTop = {0.60f, 1.22f, 0.75f};
  w.direction1 = 0.0f;
  w.direction2 = 1.0f;
  // Vector from the lower pivot to the strut top: 0.60 - 0.35 = 0.25 across and 0.75 - 0.15 = 0.6
  // up. It has to be kept in step with those two points.
  w.swingArm[0] = 0.25f;
  w.swingArm[1] = 0.6f;
  UpdateSuspensionGeometry(w, d);
  const Vec3f c0 = w.centre;
  EXPECT_NEAR(w.steeringAxis.x * w.steeringAxis.x + w.steeringAxis.y * w.steeringAxis.y +
                  w.steeringAxis.z * w.steeringAxis.z, 1.0f, 1e-5f);
  w.compression = 0.05f;
  UpdateSuspensionGeometry(w, d);
  // The linkage doesn't pass compression on one to one, so 0.05 of it is only required to lift the
  // centre by more than 0.03.
  EXPECT_GT(w.centre.z, c0.z + 0.03f);
  EXPECT_EQ(w.travelDirection.y, 0.0f);
  EXPECT_GT(w.travelDirection.z, 0.8f);

  // A fixed wheel ignores compression; a straight-travel wheel moves along its direction.
  Wheel fixed;
  fixed.suspensionType = 0;
  fixed.baseHeight = 0.3f;
  fixed.compression = 0.1f;
  UpdateSuspensionGeometry(fixed, d);
  EXPECT_EQ(fixed.centre.z, 0.3f);
  fixed.suspensionType = 1;
  fixed.travelDirection = {0.0f, 0.0f, 1.0f};
  // Compression is still 0.1 from the fixed case, so the centre rises from 0.3 to 0.4.
  UpdateSuspensionGeometry(fixed, d);
  EXPECT_FLOAT_EQ(fixed.centre.z, 0.4f);
}


// Arm-and-strut and two-link wheels: the contact point is a point of the upright, so it moves about the
// linkage's instantaneous centre; the direction of travel must follow that motion, upwards with
// compression, and the two sides of an axle must be mirror images.
TEST(SuspensionGeometry, LinkedWheelsTravelWhereTheirContactPointMovesOnBothSides) {
  WheelDef d = Axle(2);
  d.rimOffset = 0.02f;
  d.casterAngle = 0.1f;
  struct Case {
    int type;
    // The meaning of other depends on the type: for the strut it is the top point, for two links
    // its first and third values are the upper pivot. The strut has no upper link, so its link
    // length is 0.
    float pivot[2], other[3], arm, link, upright;
  };
  const Case cases[] = {
      {3, {0.25f, 0.15f}, {0.55f, 1.22f, 0.75f}, 0.35f, 0.0f, 0.12f},  // strut top
      {4, {0.20f, 0.10f}, {0.28f, 0.0f, 0.40f}, 0.35f, 0.28f, 0.15f},  // upper-link pivot
  };
  for (const Case& c : cases) {
    d.armValues[0] = c.arm;
    d.armValues[1] = c.link;
    d.uprightOffset = c.upright;
    Wheel side[2];
    for (int i = 0; i < 2; ++i) {
      // Side sign: every sideways coordinate is multiplied by it, while lengthwise and height
      // values are shared.
      const float h = i == 0 ? 1.0f : -1.0f;
      Wheel& w = side[i];
      w.suspensionType = uint8_t(c.type);
      w.sideSign = h;
      w.mount[1] = 1.2f;
      w.lowerPivot[0] = h * c.pivot[0];
      w.lowerPivot[1] = c.pivot[1];
      w.strutTop = {h * c.other[0], c.other[1], c.other[2]};
      w.upperPivot[0] = h * c.other[0];
      w.upperPivot[1] = c.other[2];
      w.swingArm[0] = h * (c.other[0] - c.pivot[0]);
      w.swingArm[1] = c.other[2] - c.pivot[1];
      // An angle of plus or minus 90 degrees, so the cosine is about 0 and the sine carries the
      // side's sign.
      w.direction1 = DCos(h * 1.5707964f);
      w.direction2 = DSin(h * 1.5707964f);
      for (float t : {0.0f, 0.04f}) {
        const float e = 1e-3f;
        float at[2][2];
        for (int k = 0; k < 2; ++k) {
          // Two probes 0.001 either side of t give the contact point's motion as a central
          // difference, independent of the direction the code reports.
          w.compression = t + (k == 0 ? -e : e);
          UpdateSuspensionGeometry(w, d);
          at[k][0] = w.centre.x + w.contactOffset.x;
          at[k][1] = w.centre.z + w.contactOffset.z;
        }
        w.compression = t;
        // The last probe left the wheel at t + e, so it is solved again at t before its direction
        // is read.
        UpdateSuspensionGeometry(w, d);
        const Vec3f v = w.travelDirection;
        const float mx = at[1][0] - at[0][0], mz = at[1][1] - at[0][1];
        const float moved = std::sqrt(mx * mx + mz * mz);
        SCOPED_TRACE("type " + std::to_string(c.type) + " side " + std::to_string(int(h)) + " t " +
                     std::to_string(t));
        // Guards the divisions by moved below; a linkage that hardly moves would give a
        // meaningless direction.
        ASSERT_GT(moved, 1e-4f);
        EXPECT_NEAR(v.x * v.x + v.z * v.z, 1.0f, 1e-5f);
        EXPECT_EQ(v.y, 0.0f);
        // The cross product is the sine of the angle between reported and measured motion, so 0.01
        // allows about half a degree.
        EXPECT_NEAR((v.x * mz - v.z * mx) / moved, 0.0f, 0.01f);
        // A reversed direction would also give a zero cross product; the dot product rules that
        // out.
        EXPECT_GT((v.x * mx + v.z * mz) / moved, 0.99f);
        EXPECT_GT(v.z, 0.5f);
        EXPECT_NEAR(w.steeringAxis.x * w.steeringAxis.x + w.steeringAxis.y * w.steeringAxis.y +
                        w.steeringAxis.z * w.steeringAxis.z,
                    1.0f, 1e-4f);
      }
    }
    SCOPED_TRACE("type " + std::to_string(c.type) + " mirrored");
    // Both sides were last solved at t = 0.04, so they are compared at equal compression: sideways
    // parts swap sign and heights agree.
    EXPECT_NEAR(side[1].centre.x, -side[0].centre.x, 1e-5f);
    EXPECT_NEAR(side[1].centre.z, side[0].centre.z, 1e-5f);
    EXPECT_NEAR(side[1].travelDirection.x, -side[0].travelDirection.x, 1e-5f);
    EXPECT_NEAR(side[1].travelDirection.z, side[0].travelDirection.z, 1e-5f);
  }
}

}  // namespace
}  // namespace kvz

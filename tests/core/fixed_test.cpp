/*
 * Pins 16.16 fixed-point arithmetic, its trig tables, vectors, matrices and transforms to expected
 * values, then checks the float types and the conversions between the two forms. Fixed values are
 * raw integers in which 65536 is one unit, and table angles divide a full turn into 65536 steps.
 * Later tests lean on earlier ones: rotations read as sines and cosines, products of rotations
 * check the composite forms, and transforms combine a rotation with a position. Exact comparison
 * is used where both routes round alike, and a small tolerance where they round at different
 * steps.
 */
#include "core/fixed.h"

#include <gtest/gtest.h>

#include <cstdlib>

#include "core/crc32.h"
#include "core/dmath.h"
#include "core/vecmath.h"

using namespace kvz;

namespace {
// The product is a 32-bit integer, so the argument has to stay within -32768 to 32767; M(30000) is
// 1966080000 and still fits.
constexpr int32_t M(int32_t metres) { return metres * kFixedOne; }
}  // namespace

TEST(FixedProduct, RoundingOverflowAndSums) {
  struct Case {
    int32_t a, b, product;
  } cases[] = {
      {-1, 1, -1},                          // toward minus infinity, not zero
      {1, 1, 0},                            //
      {3, 0x8000, 1},                       // 1.5 raw down to 1
      {-3, 0x8000, -2},                     // -1.5 raw down to -2
      {M(100), M(200), M(20000)},           // 64-bit intermediate, exact
      {M(-100), M(200), M(-20000)},         //
      {0x7FFF0000, 0x20000, -0x20000},      // result beyond 32 bits keeps the low 32 bits
      {INT32_MIN, INT32_MIN, 0},            //
  };
  // The product is formed in 64 bits, shifted right by 16 and cut to 32 bits. 0x7FFF0000 * 0x20000
  // shifts to 0xFFFE0000, which reads as -0x20000, and INT32_MIN squared shifts to 2^46, whose low
  // 32 bits are 0.
  for (const Case& c : cases) EXPECT_EQ(FixMul(c.a, c.b), c.product) << c.a << " * " << c.b;
  // A sum of products is shifted once: two halves make one.
  EXPECT_EQ(FixDot3(1, 0x8000, 1, 0x8000, 0, 0), 1);
  // Shifted one at a time, each half drops to 0. The dot product keeps them because 0x8000 +
  // 0x8000 reaches 0x10000 before the shift, so it cannot be replaced by a sum of FixMul calls.
  EXPECT_EQ(FixMul(1, 0x8000) + FixMul(1, 0x8000), 0);
}

TEST(FixedTables, CardinalAnglesAndByteAngles) {
  EXPECT_EQ(CosTable[0], 65536);
  EXPECT_EQ(CosTable[16384], 0);
  EXPECT_EQ(CosTable[32768], -65536);
  EXPECT_EQ(SinTable[0], 0);
  EXPECT_EQ(SinTable[16384], 65536);
  EXPECT_EQ(SinTable[49152], -65536);
  // Angles wrap on their low 16 bits, which also places negative ones: -16384 lands on entry
  // 49152, and 0x12345 on 0x2345.
  EXPECT_EQ(FixedCos(65536), FixedCos(0));
  EXPECT_EQ(FixedSin(-16384), -65536);
  EXPECT_EQ(FixedSin(0x12345), SinTable[0x2345]);
  // The mask is needed for entry 0, whose mirror 65536 would lie one past the end of the table.
  for (int i = 0; i < 65536; i += 97) {
    EXPECT_LE(std::abs(CosTable[i]), 65536);
    EXPECT_EQ(CosTable[i], CosTable[(65536 - i) & 0xFFFF]) << i;  // even
    EXPECT_EQ(SinTable[i], -SinTable[(65536 - i) & 0xFFFF]) << i;  // odd
  }
  // The tables are filled from a quarter by symmetry: every entry must hold the units the sine and
  // cosine of its own angle give, or every hash built on them moves.
  const double step = 6.283185307179586 / 65536.0;
  int differ = 0;
  for (int i = 0; i < 65536; i++) {
    const double angle = static_cast<double>(i) * step;
    // The product is narrowed to float before it is rounded, and that step is part of the expected
    // value. Just below 65536 a float moves in steps of 1/256, so narrowing can put a value on a
    // tie that the double would have missed.
    differ += CosTable[i] != RoundEven(static_cast<float>(DCos(angle) * 65536.0));
    differ += SinTable[i] != RoundEven(static_cast<float>(DSin(angle) * 65536.0));
  }
  EXPECT_EQ(differ, 0);
  struct Case {
    int byte;
    int32_t c, s;
  } bytes[] = {{0, 65536, 0}, {10, 64540, -11380}, {246, 64540, 11380}, {90, 0, -65536},
               {166, 0, 65536}, {91, 0, 0}, {100, 0, 0}, {127, 0, 0}, {128, 0, 0}, {165, 0, 0}};
  // Entries behave like signed bytes in degrees: 246 is -10, with the cosine of entry 10 and the
  // opposite sine, and 166 pairs with 90 in the same way. 64540 and 11380 are the cosine and sine
  // of 10 degrees times 65536. The sampled entries from 91 to 165 fall outside that range and hold
  // zero for both.
  for (const Case& c : bytes) {
    EXPECT_EQ(ByteAngleTable[c.byte].c, c.c) << c.byte;
    EXPECT_EQ(ByteAngleTable[c.byte].s, c.s) << c.byte;
  }
}

// Physics and drawing depend on every entry: a change of the tables changes recorded results.
TEST(FixedTables, StoredChecksum) {
  uint32_t reg = 0;
  // The register runs through every entry, cosine before sine, and on into the byte table, so the
  // order of the loops is part of the stored value.
  for (int i = 0; i < 65536; i++) reg = Crc32AddInt(Crc32AddInt(reg, CosTable[i]), SinTable[i]);
  for (const AnglePair& p : ByteAngleTable) reg = Crc32AddInt(Crc32AddInt(reg, p.c), p.s);
  EXPECT_EQ(reg, 0x82f9101du);
  BuildTrigTables();  // building again changes nothing
  uint32_t again = 0;
  for (int i = 0; i < 65536; i++) again = Crc32AddInt(Crc32AddInt(again, CosTable[i]), SinTable[i]);
  for (const AnglePair& p : ByteAngleTable) again = Crc32AddInt(Crc32AddInt(again, p.c), p.s);
  EXPECT_EQ(again, reg);
}

TEST(FixedVec3Test, NormaliseAndUnitOrUp) {
  FixedVec3 v{M(3), M(4), 0};
  EXPECT_EQ(v.Normalise(), 1);
  // 0.6 and 0.8 of 65536 are 39321.6 and 52428.8; the fractions are dropped, not rounded.
  EXPECT_EQ(v, (FixedVec3{39321, 52428, 0}));
  FixedVec3 zero;
  EXPECT_EQ(zero.Normalise(), 0);
  EXPECT_EQ(zero, FixedVec3{});
  FixedVec3 negative{0, M(-7), 0};
  negative.Normalise();
  EXPECT_EQ(negative, (FixedVec3{0, -65536, 0}));

  FixedVec3 out;
  // A vector of 255 raw units is too short to give a direction and becomes +z, while one of 256 is
  // normalised.
  FixedVec3::UnitOrUp(FixedVec3{255, 0, 0}, out);
  EXPECT_EQ(out, (FixedVec3{0, 0, 0x10000}));
  FixedVec3::UnitOrUp(FixedVec3{0, -256, 0}, out);
  EXPECT_EQ(out, (FixedVec3{0, -0x10000, 0}));

  EXPECT_EQ(IntLength3D(3, 4, 12), 13);
  EXPECT_EQ(IntLength2D(-M(30000), M(30000)), INT32_MIN);  // 42426 m does not fit in 16.16
  FixedVec3 huge{-M(30000), M(30000), 0};
  // The length overflows here as it did above, so a result of 0 means that no unit vector could be
  // made, not that the input was zero.
  EXPECT_EQ(huge.Normalise(), 0);
  EXPECT_EQ(IntLength2D(5, 5), 7);  // 7.07 rounds to 7
}

TEST(FixedVec3Test, CrossNormalDistances) {
  FixedVec3 n;
  // The lengths 2 and 5 cancel out because the normal has unit length. Swapping the operands flips
  // its sign, and parallel operands give the zero vector.
  FixedCrossNormal(FixedVec3{M(2), 0, 0}, FixedVec3{0, M(5), 0}, n);
  EXPECT_EQ(n, (FixedVec3{0, 0, 65536}));
  FixedCrossNormal(FixedVec3{0, M(5), 0}, FixedVec3{M(2), 0, 0}, n);
  EXPECT_EQ(n, (FixedVec3{0, 0, -65536}));
  FixedCrossNormal(FixedVec3{M(1), M(1), 0}, FixedVec3{M(2), M(2), 0}, n);  // parallel
  EXPECT_EQ(n, FixedVec3{});

  // The differences are 3, 4 and 12 m, which give 13; the 2D form leaves out z and gives 5.
  // Results are floats in metres.
  EXPECT_FLOAT_EQ(FixedDistance(FixedVec3{M(1), M(2), M(3)}, FixedVec3{M(4), M(6), M(15)}), 13.0f);
  EXPECT_FLOAT_EQ(FixedDistance2D(FixedVec3{M(1), M(2), M(3)}, FixedVec3{M(4), M(6), M(15)}), 5.0f);
  // Opposite ends of the world do not overflow the difference.
  EXPECT_FLOAT_EQ(FixedDistance2D(FixedVec3{INT32_MIN, 0, 0}, FixedVec3{INT32_MAX, 0, 0}), 65536.0f);
  float maxSq = 4.0f;
  // The running maximum is in square metres: 1 + 1 = 2 does not beat 4, but 9 + 16 = 25 does.
  RaiseMaxLengthSq(maxSq, FixedVec3{M(1), M(1), 0});
  EXPECT_EQ(maxSq, 4.0f);
  RaiseMaxLengthSq(maxSq, FixedVec3{M(3), 0, M(4)});
  EXPECT_EQ(maxSq, 25.0f);
}

TEST(FixedMat3Test, RotationsAndProducts) {
  FixedMat3 id;
  id.SetScaledIdentity(kFixedOne);
  // Uneven raw values would show any loss: multiplying by 65536 and shifting by 16 has to return
  // each one unchanged.
  FixedVec3 v{123456789, -987654, 42}, r;
  FixedMat3::Transform(id, v, r);
  EXPECT_EQ(r, v);

  // A quarter turn about z takes x to y.
  FixedMat3 rz;
  rz.SetRotationZ(16384);
  FixedMat3::Transform(rz, FixedVec3{M(1), 0, 0}, r);
  EXPECT_EQ(r, (FixedVec3{0, M(1), 0}));
  FixedMat3 rx;
  rx.SetRotationX(16384);  // y to z
  FixedMat3::Transform(rx, FixedVec3{0, M(1), 0}, r);
  EXPECT_EQ(r, (FixedVec3{0, 0, M(1)}));
  FixedMat3 ry;
  ry.SetRotationY(16384);  // z to x
  FixedMat3::Transform(ry, FixedVec3{0, 0, M(1)}, r);
  EXPECT_EQ(r, (FixedVec3{M(1), 0, 0}));

  // Composite rotations agree with the products of their factors (within the sign-after-product
  // rounding of the direct form).
  for (int32_t a : {0, 5000, 40000, -12345}) {
    for (int32_t b : {0, 16384, 777, -30000}) {
      FixedMat3 x, y, product, direct;
      x.SetRotationX(a);
      y.SetRotationY(b);
      FixedMat3::Multiply(x, y, product);
      direct.SetRotationXY(a, b);
      for (int i = 0; i < 9; i++) EXPECT_LE(std::abs(product.m[i] - direct.m[i]), 1) << a << "," << b << "@" << i;
      FixedMat3 z, zx, expect;
      z.SetRotationZ(b);
      FixedMat3::Multiply(z, x, expect);
      // The z angle comes first in the argument list, matching the order of the factors in z * x.
      MakeRotationZX(zx, b, a);
      EXPECT_EQ(zx, expect);
      FixedMat3 zxy, expect2;
      MakeRotationZXY(zxy, b, a, b);
      direct.SetRotationXY(a, b);
      // The expected matrix uses the direct XY form, not the product of x and y: those two may
      // differ by one unit, and this comparison is exact.
      FixedMat3::Multiply(z, direct, expect2);
      EXPECT_EQ(zxy, expect2);
    }
  }
  // Multiply may write over an operand.
  FixedMat3 a, b;
  a.SetRotationZ(1000);
  b.SetRotationZ(2000);
  FixedMat3 expect;
  FixedMat3::Multiply(a, b, expect);
  // Storing entries straight into the output would change a while later entries still read it.
  FixedMat3::Multiply(a, b, a);
  EXPECT_EQ(a, expect);
  FixedMat3 cols;
  cols.SetColumns(FixedVec3{1, 2, 3}, FixedVec3{4, 5, 6}, FixedVec3{7, 8, 9});
  FixedMat3 rows;
  // Set takes its values row by row, so the column (1, 2, 3) supplies the first value of each row.
  rows.Set(1, 4, 7, 2, 5, 8, 3, 6, 9);
  EXPECT_EQ(cols, rows);
}

TEST(FixedTransformTest, WorldAndLocalRoundTrip) {
  EXPECT_EQ(IdentityTransform.rotation.m[0], kFixedOne);
  EXPECT_EQ(IdentityTransform.rotation.m[4], kFixedOne);
  EXPECT_EQ(IdentityTransform.rotation.m[8], kFixedOne);
  EXPECT_EQ(IdentityTransform.position, FixedVec3{});

  FixedTransform t, u, tu;
  MakeRotationZXY(t.rotation, 9000, -3000, 21000);
  t.position = FixedVec3{M(120), M(-45), M(3)};
  MakeRotationZX(u.rotation, -15000, 4000);
  u.position = FixedVec3{M(-2), M(7), M(1)};
  // The composed transform applies u first and then t, as the two separate steps below do.
  FixedTransform::Compose(t, u, tu);
  for (FixedVec3 p : {FixedVec3{0, 0, 0}, FixedVec3{M(10), M(-3), M(2)}, FixedVec3{-123456, 654321, 99999}}) {
    FixedVec3 w, back;
    FixedTransform::ToWorld(t, p, w);
    FixedTransform::ToLocal(t, w, back);
    // Each step rounds, so the trip back is only close: 8 raw units are about 0.12 mm.
    EXPECT_LE(std::abs(back.x - p.x), 8);
    EXPECT_LE(std::abs(back.y - p.y), 8);
    EXPECT_LE(std::abs(back.z - p.z), 8);
    FixedVec3 viaU, twice, once;
    FixedTransform::ToWorld(u, p, viaU);
    FixedTransform::ToWorld(t, viaU, twice);
    FixedTransform::ToWorld(tu, p, once);
    EXPECT_LE(std::abs(once.x - twice.x), 8);
    EXPECT_LE(std::abs(once.y - twice.y), 8);
    EXPECT_LE(std::abs(once.z - twice.z), 8);
  }
}

TEST(FloatMath, MatricesAndConversions) {
  Mat3 z, axis;
  z.SetRotationZ(0.6f);
  axis.SetAxisRotation(Vec3{0.0f, 0.0f, 1.0f}, 0.6f);
  for (int i = 0; i < 9; i++) EXPECT_NEAR(z.m[i], axis.m[i], 1e-6f) << i;

  Mat3 rxy, rx, ry, prod;
  rxy.SetRotationXY(0.3f, -1.1f);
  rx.SetAxisRotation(Vec3{1.0f, 0.0f, 0.0f}, 0.3f);
  ry.SetAxisRotation(Vec3{0.0f, 1.0f, 0.0f}, -1.1f);
  Mat3::Multiply(rx, ry, prod);
  for (int i = 0; i < 9; i++) EXPECT_NEAR(rxy.m[i], prod.m[i], 1e-6f) << i;

  Mat3 m{{2.0f, 1.0f, 0.5f, -1.0f, 3.0f, 0.25f, 0.0f, 4.0f, 1.0f}}, inv, ident;
  Mat3::Invert(m, inv);
  Mat3::Multiply(m, inv, ident);
  for (int i = 0; i < 9; i++) EXPECT_NEAR(ident.m[i], (i % 4 == 0) ? 1.0f : 0.0f, 1e-6f) << i;

  FixedMat3 f;
  Mat3::ToFixed(rxy, f);
  Mat3 back;
  Mat3::FromFixed(f, back);
  // 1/131072 is half a fixed-point unit, the largest error that rounding to nearest can leave.
  for (int i = 0; i < 9; i++) EXPECT_NEAR(back.m[i], rxy.m[i], 1.0f / 131072.0f) << i;
  Mat3 half{{0.5f / 65536.0f, 1.5f / 65536.0f, 0, 0, 0, 0, 0, 0, 0}};
  Mat3::ToFixed(half, f);
  EXPECT_EQ(f.m[0], 0);  // ties to even
  EXPECT_EQ(f.m[1], 2);

  Mat3 ident3;
  ident3.SetIdentity();
  FixedVec3 out;
  // The rotated float vector is converted first and then added to the position as integers, so the
  // single raw unit in z survives: 0.25 * 65536 + 1 = 16385.
  Mat3::TransformToFixed(ident3, Vec3{1.5f, -2.0f, 0.25f}, FixedVec3{M(10), 0, 1}, out);
  EXPECT_EQ(out, (FixedVec3{M(10) + 98304, M(-2), 16385}));

  Vec2 v{3.0f, 4.0f};
  EXPECT_EQ(Vec2Length(v), 5.0f);
  EXPECT_EQ(Vec2LengthSquared(v), 25.0f);
  // Normalising returns the length from before the change, and a zero vector returns 0 and stays
  // as it was.
  EXPECT_EQ(Vec2Normalize(v), 5.0f);
  EXPECT_FLOAT_EQ(v.x, 0.6f);
  Vec2SetLength(v, 10.0f);
  EXPECT_FLOAT_EQ(v.y, 8.0f);
  Vec3 w{0.0f, 0.0f, 0.0f};
  EXPECT_EQ(Vec3Normalize(w), 0.0f);
  EXPECT_EQ(w, Vec3{});
}

// Prints the bit patterns of the deterministic math over a fixed table of inputs; the twin test
// compares this output between an -O2 and an -O0 build.
#include <cinttypes>
#include <cstdio>

#include "core/crc32.h"
#include "core/cubic.h"
#include "core/dmath.h"
#include "core/fixed.h"
#include "core/smooth.h"
#include "core/vecmath.h"

using namespace kvz;

namespace {

// Inputs spread over the ranges the simulation uses, with awkward values in between.
float FloatInput(int i) {
  float base = static_cast<float>(i - 100) * 0.1373f;
  return base + static_cast<float>(i % 7) * 1.1e-3f;
}

void PrintF(const char* name, float a, float r) {
  std::printf("%s %08" PRIx32 " %08" PRIx32 "\n", name, FloatBits(a), FloatBits(r));
}
void PrintD(const char* name, double a, double r) {
  std::printf("%s %016" PRIx64 " %016" PRIx64 "\n", name, DoubleBits(a), DoubleBits(r));
}

}  // namespace

int main() {
  BuildTrigTables();
  BuildCrcTable();
  for (int i = 0; i < 201; i++) {
    float x = FloatInput(i);
    float u = static_cast<float>(i - 100) * 0.00997f;  // -0.997..0.997 for asin and acos
    PrintF("sinf", x, DSin(x));
    PrintF("cosf", x, DCos(x));
    PrintF("tanf", x, DTan(x));
    PrintF("atan2f", x, DAtan2(x, 1.5f - u));
    PrintF("asinf", u, DAsin(u));
    PrintF("acosf", u, DAcos(u));
    PrintF("expf", x, DExp(x));
    PrintF("logf", x * x + 1e-3f, DLog(x * x + 1e-3f));
    PrintF("powf", x * x, DPow(x * x, 0.33333298563957214f));
    double d = static_cast<double>(x) * 1.0000001;
    PrintD("sin", d, DSin(d));
    PrintD("cos", d, DCos(d));
    PrintD("tan", d, DTan(d));
    PrintD("atan2", d, DAtan2(d, -0.5 + u));
    PrintD("asin", u, DAsin(static_cast<double>(u)));
    PrintD("acos", u, DAcos(static_cast<double>(u)));
    PrintD("exp", d, DExp(d));
    PrintD("log", d * d + 1e-3, DLog(d * d + 1e-3));
    PrintD("pow", d * d, DPow(d * d, 0.33333298563957214));
  }

  // Fixed-point tables and products.
  uint32_t reg = 0;
  for (int i = 0; i < 65536; i++) reg = Crc32AddInt(Crc32AddInt(reg, CosTable[i]), SinTable[i]);
  for (const AnglePair& p : ByteAngleTable) reg = Crc32AddInt(Crc32AddInt(reg, p.c), p.s);
  std::printf("tables %08" PRIx32 "\n", reg);
  FixedMat3 m;
  MakeRotationZXY(m, 12345, -4321, 40000);
  FixedVec3 v{0x12345678, -0x0ABCDEF0, 0x7FFFFFFF};
  FixedVec3 r;
  FixedMat3::Transform(m, v, r);
  std::printf("fixed %08" PRIx32 " %08" PRIx32 " %08" PRIx32 "\n", r.x, r.y, r.z);
  FixedCrossNormal(FixedVec3{123456, -654321, 99}, FixedVec3{-5, 77777, 300000}, r);
  std::printf("crossnormal %08" PRIx32 " %08" PRIx32 " %08" PRIx32 "\n", r.x, r.y, r.z);

  // Float matrices.
  Mat3 a, b, c;
  a.SetAxisRotation(Vec3{0.48f, 0.6f, 0.64f}, 0.7f);
  b.SetRotationXY(-1.3f, 2.2f);
  Mat3::Multiply(a, b, c);
  Mat3::Invert(c, a);
  for (float e : a.m) std::printf("%08" PRIx32 " ", FloatBits(e));
  std::printf("\n");

  // Smoothed values and float cubics, step by step.
  SmoothValue sv;
  sv.Init(1.25f, -0.5f);
  sv.SetTarget(-7.3f, 2.1f, 1.7f);
  CubicF cf;
  cf.SetHermite(0.3f, -1.7f, 2.9f, 0.11f);
  for (int i = 0; i < 200; i++) {
    sv.Update(0.01f);
    float t = static_cast<float>(i) * 0.005f;
    std::printf("smooth %08" PRIx32 " %08" PRIx32 " cubicf %08" PRIx32 "\n", FloatBits(sv.value),
                FloatBits(sv.rate), FloatBits(cf.Eval(t)));
  }
  return 0;
}

// Single-wheel tyre rig: scripted load, slip and torque in; forces, slip and temperatures out.
//   tyre_rig [sweep|peaks|brake|drive|hash] [--load N] [--speed m/s] [--slip deg] [--torque Nm]
//            [--brake Nm] [--surface n] [--tyre n] [--time s] [--size 205/55/16] [--pressure kPa]
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <string>

#include "devices/response_tables.h"
#include "vehicle/tyre_rig.h"

using namespace kvz;

namespace {

void Usage() {
  std::fprintf(stderr,
               "usage: tyre_rig [sweep|peaks|brake|drive|hash] [--load N] [--speed m/s] [--slip deg] [--torque Nm]\n"
               "                [--brake Nm] [--surface 0..13] [--tyre 0..7] [--time s] [--size 205/55/16]\n"
               "                [--pressure kPa]\n");
}

// Order and count of the columns must match the names Header prints. Temperature codes 4 and 5 are
// left out, so the last one shown, under Tr, is index 6.
void PrintRow(const TyreRig& rig) {
  const Wheel& w = rig.wheel;
  std::printf("%6.3f %9.1f %9.1f %9.1f %8.2f %7.4f %7.4f %3d %3d %3d %3d %3d %d\n", double(rig.time),
              double(rig.Longitudinal()), double(rig.Lateral()), double(rig.Vertical()), double(w.angularSpeed),
              double(w.slipLong), double(w.slipLat), w.temperatureCodes[0], w.temperatureCodes[1],
              w.temperatureCodes[2], w.temperatureCodes[3], w.temperatureCodes[6], w.failed);
}

void Header() {
  std::printf("# time  F_long    F_lat     F_vert    omega   slip_x  slip_y  Ti  Tm  To  Ta  Tr failed\n");
}

}  // namespace

// Exit status is 2 for arguments that are not understood or out of range, 1 when the tyre
// dimensions are refused, 0 otherwise. Options are parsed fully before any mode runs, so their
// order does not matter.
int main(int argc, char** argv) {
  std::string mode = "sweep";
  TyreRigConfig cfg;
  float seconds = 2.0f;
  float slipDeg = 0.0f;
  for (int i = 1; i < argc; ++i) {
    const std::string a = argv[i];
    // Consumes the following argument and succeeds only if strtof reads it to its end, so "12x" is
    // refused. The name is compared first in the chain below, so only the matching option takes a
    // value; a failed parse or range check falls through to the usage message.
    auto next = [&](float& out) {
      if (i + 1 >= argc) return false;
      char* end = nullptr;
      out = std::strtof(argv[++i], &end);
      return end && *end == 0;
    };
    float v = 0.0f;
    int w = 0, asp = 0, rim = 0;
    if (a == "sweep" || a == "peaks" || a == "brake" || a == "drive" || a == "hash") mode = a;
    else if (a == "--size" && i + 1 < argc && std::sscanf(argv[i + 1], "%d/%d/%d", &w, &asp, &rim) == 3 &&
             w >= 100 && w <= 400 && asp >= 20 && asp <= 90 && rim >= 8 && rim <= 22) {
      // Skips the value only now, since the condition read it in place. 205/55/16 gives a width of
      // 0.205 m, an aspect ratio of 0.55, a rim radius of 16 * 0.0127 = 0.2032 m (half of 16
      // inches) and a rim width of 0.174 m.
      ++i;
      cfg.tyreWidth = float(w) * 0.001f;
      cfg.aspectRatio = float(asp) * 0.01f;
      cfg.rimRadius = float(rim) * 0.0127f;
      cfg.rimWidth = cfg.tyreWidth * 0.85f;
    } else if (a == "--pressure" && next(v) && v >= 50 && v <= 500) cfg.pressure = v * 1000.0f;
    else if (a == "--load" && next(v)) cfg.load = v;
    else if (a == "--speed" && next(v)) cfg.speed = v;
    else if (a == "--slip" && next(v)) slipDeg = v;
    else if (a == "--torque" && next(v)) cfg.driveTorque = v;
    else if (a == "--brake" && next(v)) cfg.brakeTorque = v;
    else if (a == "--surface" && next(v) && v >= 0 && v <= 13) cfg.surfaceType = int(v);
    else if (a == "--tyre" && next(v) && v >= 0 && v <= 7) cfg.tyreType = int(v);
    else if (a == "--time" && next(v) && v > 0 && v <= 600) seconds = v;
    else {
      Usage();
      return 2;
    }
  }
  if (mode == "hash") {
    std::printf("%016llx\n", static_cast<unsigned long long>(TyreModelHash()));
    return 0;
  }
  BuildResponseTables();
  cfg.slipAngle = slipDeg * 3.14159265f / 180.0f;
  TyreRig rig;
  if (mode == "peaks") {
    TyrePeaks p;
    if (!SweepTyre(cfg, &p)) {
      std::fprintf(stderr, "tyre dimensions refused\n");
      return 1;
    }
    std::printf("load %.0f N, %.1f m/s, tyre %d: lateral %.3f at %.2f deg, driving %.3f at %.3f, braking %.3f at %.3f\n",
                double(cfg.load), double(cfg.speed), cfg.tyreType, double(p.lateral), double(p.slipAngle) * 57.29578,
                double(p.driving), double(p.drivingSlip), double(p.braking), double(p.brakingSlip));
    return 0;
  }
  if (mode == "sweep") {
    std::printf("# slip angle sweep: load %.0f N, speed %.1f m/s, surface %d, tyre %d\n", double(cfg.load),
                double(cfg.speed), cfg.surfaceType, cfg.tyreType);
    std::printf("# deg   F_lat     F_long    F_vert    slip    grip_limit  F_lat/limit\n");
    for (int d = 0; d <= 20; ++d) {
      // Each row is set up afresh from a copy, so no state is meant to carry over from the
      // previous angle. Half-degree steps cover 0 to 10 degrees and replace any --slip; d = 5 is
      // 2.5 degrees.
      TyreRigConfig c = cfg;
      c.slipAngle = float(d) * 0.5f * 3.14159265f / 180.0f;
      if (!rig.Setup(c)) return 1;
      // The run length is fixed here, so --time has no effect on a sweep.
      rig.Run(1.0f);
      const float lim = rig.wheel.gripLimit;
      std::printf("%5.1f %9.1f %9.1f %9.1f %7.4f %9.1f %8.3f\n", double(d) * 0.5, double(rig.Lateral()),
                  double(rig.Longitudinal()), double(rig.Vertical()), double(rig.wheel.slip), double(lim),
                  double(lim > 0 ? rig.Lateral() / lim : 0.0f));
    }
    return 0;
  }
  // An explicit --brake 0 gets this default too, while a negative --torque is kept in drive mode.
  if (mode == "brake" && cfg.brakeTorque <= 0.1f) cfg.brakeTorque = 4000.0f;
  if (mode == "drive" && cfg.driveTorque == 0.0f) cfg.driveTorque = 400.0f;
  if (!rig.Setup(cfg)) {
    std::fprintf(stderr, "tyre dimensions refused\n");
    return 1;
  }
  Header();
  // Adding 0.5 rounds to the nearest step; a quotient of 199.9999 would otherwise be cut to 199.
  const int steps = int(seconds / cfg.dt + 0.5f);
  // Tracked on every step, so a brief dip between printed rows still shows in the closing line.
  float least = rig.wheel.angularSpeed;
  for (int i = 0; i < steps; ++i) {
    rig.Step();
    if (rig.wheel.angularSpeed < least) least = rig.wheel.angularSpeed;
    // 200 steps print rows after steps 1, 51, 101, 151 and 200.
    if (i % 50 == 0 || i == steps - 1) PrintRow(rig);
  }
  std::printf("# lowest angular speed %.4f rad/s\n", double(least));
  return 0;
}

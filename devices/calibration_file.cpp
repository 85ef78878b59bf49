// The calibration file: magic "QJCALI", version 246, the lock flag, then minimum and maximum of each
// of the 64 axis records.
#include <string>

#include "core/datafile.h"
#include "devices/controllers.h"
#include "devices/device_file.h"

namespace kvz {

const char kCalibrationFile[] = "data/misc/cfg.clb";

namespace {
constexpr char kMagic[] = "QJCALI";
constexpr int kVersion = 246;
}  // namespace

void WriteCalibrationFile() {
  const ControlState& c = g_controlState;
  DataFile f;
  if (!f.Create(nullptr, kCalibrationFile, kMagic, kVersion)) return;
  f.WriteInt(c.calibrationLocked);
  for (const ControllerAxis& a : c.axes) {
    f.WriteShort(a.minimum);
    f.WriteShort(a.maximum);
  }
  f.Close();
}

void ReadCalibrationFile() {
  DataFile f;
  int version = 0;
  // Without a file the ranges build up from use.
  if (!LoadDeviceFile(f, kCalibrationFile, kMagic, &version, kVersion)) return;
  const int32_t locked = f.ReadInt();
  int16_t low[kMaxControllerAxes], high[kMaxControllerAxes];
  for (int i = 0; i < kMaxControllerAxes; ++i) {
    low[i] = int16_t(f.ReadShort());
    high[i] = int16_t(f.ReadShort());
  }
  if (f.Failed()) {
    ReportBadDeviceFile(kCalibrationFile);
    return;
  }
  ControlState& c = g_controlState;
  c.calibrationLocked = locked ? 1 : 0;
  for (int i = 0; i < kMaxControllerAxes; ++i) {
    // A range that runs backwards would invert the axis: it starts again from nothing.
    const bool backwards = low[i] > high[i];
    c.axes[i].minimum = backwards ? 0 : low[i];
    c.axes[i].maximum = backwards ? 0 : high[i];
  }
}

}  // namespace kvz

// The keyboard-steering file: magic "KVZKBS", version 0, then eight floats in the order of kSettings.
#include <cmath>
#include <string>

#include "core/config.h"
#include "core/datafile.h"
#include "core/fileutil.h"
#include "devices/device_file.h"
#include "devices/keyboard_steer.h"

namespace kvz {

namespace {

constexpr char kSteerMagic[] = "KVZKBS";
constexpr int kSteerVersion = 0;

struct SteerSetting {
  float* value;
  bool clamped;
  float low, high;
};
// File order. The unclamped ones are taken as stored.
const SteerSetting kSettings[8] = {
    {&g_thrBrkRate, true, 2.0f, 10.0f},
    {&g_kbSteerRate, false, 0.0f, 0.0f},
    {&g_kbReturnRate, false, 0.0f, 0.0f},
    {&g_kbFastMul, true, 1.0f, 3.0f},
    {&g_kbSlowMul, false, 0.0f, 0.0f},
    {&g_kbLimitMul, true, 0.4f, 1.2f},
    {&g_speedSteerReductionKb, false, 0.0f, 0.0f},
    {&g_halfReduceSpeedKb, true, 10.0f, 200.0f},
};

// Names come from typed and remote commands: only a plain name inside data/misc.
bool PathFor(const char* name, std::string* path) {
  if (!name || !IsPlainFileName(name)) return false;
  *path = std::string("data/misc/") + name + ".kbs";
  return true;
}

}  // namespace

int WriteKeyboardSteerFile(const char* name) {
  std::string path;
  if (!PathFor(name, &path)) return 0;
  DataFile f;
  if (!f.Create(nullptr, path, kSteerMagic, kSteerVersion)) return 0;
  for (const SteerSetting& s : kSettings) f.WriteFloat(*s.value);
  return f.Close() ? 1 : 0;
}

int ReadKeyboardSteerFile(const char* name) {
  std::string path;
  if (!PathFor(name, &path)) return 0;
  DataFile f;
  int version = 0;
  if (!LoadDeviceFile(f, path, kSteerMagic, &version, kSteerVersion)) return 0;
  float values[8];
  bool usable = true;
  for (int i = 0; i < 8; ++i) {
    const SteerSetting& s = kSettings[i];
    values[i] = s.clamped ? f.ReadFloatClamped(s.low, s.high) : f.ReadFloat();
    // A rate that is not a number would make the steering not a number.
    if (!s.clamped && !std::isfinite(values[i])) usable = false;
  }
  if (f.Failed() || !usable) {
    ReportBadDeviceFile(path);
    return 0;
  }
  for (int i = 0; i < 8; ++i) *kSettings[i].value = values[i];
  return 1;
}

}  // namespace kvz

// The custom view file of one car type: magic "KVZCVW", version 6, 84 bytes. Versions 3 to 5 are
// still read; their missing values keep the defaults.
#include "race/custom_view.h"

#include <algorithm>
#include <cmath>
#include <cctype>
#include <cstring>

#include "core/datafile.h"
#include "core/fileutil.h"
#include "core/fixed.h"
#include "core/log.h"
#include "core/services.h"
#include "race/race_services.h"

namespace kvz {

CustomView g_customView;

namespace {

constexpr char kMagic[] = "KVZCVW";
constexpr int kVersion = 6;

// A choice byte beyond its last value takes the last value.
int ReadChoice(DataFile& f, int last) { return std::min(f.ReadByte(), last); }

// A value the file may hold anything in: one that is not a number or lies outside what the view
// settings offer keeps the default.
float ReadChecked(DataFile& f, float low, float high, float fallback) {
  const float v = f.ReadFloat();
  return std::isfinite(v) && v >= low && v <= high ? v : fallback;
}

// The whole record from the file, or false (out untouched) for a file that ends early.
bool ReadRecord(DataFile& f, int version, CustomView* out) {
  CustomView v = *out;
  v.type = ReadChoice(f, 2);
  f.ReadByte(), f.ReadByte(), f.ReadByte();
  v.clocksMode = ReadChoice(f, 3);
  v.driverAndWheel = ReadChoice(f, 2);
  v.mirrorMode = ReadChoice(f, 3);
  v.accelerationShift = ReadChoice(f, 1);
  if (version >= 5) {
    v.lookFunction = ReadChoice(f, 3);
    f.ReadByte(), f.ReadByte(), f.ReadByte();
    v.fieldOfView = ReadChecked(f, 1.0f, 179.0f, 90.0f);
    v.wideFieldOfView = ReadChecked(f, 1.0f, 179.0f, 120.0f);
  }
  v.customOffset[0] = f.ReadFloatClamped(-2.0f, 2.0f);
  v.customOffset[1] = f.ReadFloatClamped(-3.0f, 3.0f);
  v.customOffset[2] = f.ReadFloatClamped(-0.6f, 0.6f);
  v.customPitch = ReadChecked(f, -kPi / 2, kPi / 2, 0.0f);
  v.customRotation = ReadChecked(f, -kPi, kPi, 0.0f);
  if (version == 6) {
    v.customMirrorOffset[0] = f.ReadFloatClamped(0.0f, 0.4f);
    v.customMirrorOffset[1] = f.ReadFloatClamped(-0.02f, 0.1f);
    v.cockpitOffset[0] = f.ReadFloatClamped(-0.05f, 0.05f);
    v.cockpitOffset[1] = f.ReadFloatClamped(0.0f, 0.2f);
    v.cockpitOffset[2] = f.ReadFloatClamped(-0.05f, 0.05f);
    v.cockpitPitch = ReadChecked(f, -kPi / 2, kPi / 2, 0.0f);
    v.cockpitRotation = ReadChecked(f, -kPi, kPi, 0.0f);
    v.cockpitMirrorOffset[0] = f.ReadFloatClamped(0.0f, 0.4f);
    v.cockpitMirrorOffset[1] = f.ReadFloatClamped(0.0f, 0.1f);
  } else {
    v.cockpitPitch = ReadChecked(f, -kPi / 2, kPi / 2, 0.0f);
    v.cockpitRotation = ReadChecked(f, -kPi, kPi, 0.0f);
    v.customMirrorOffset[0] = ReadChecked(f, 0.0f, 0.4f, 0.0f);
    v.customMirrorOffset[1] = ReadChecked(f, -0.02f, 0.1f, 0.0f);
    if (version >= 4) {
      v.cockpitMirrorOffset[0] = ReadChecked(f, 0.0f, 0.4f, 0.0f);
      v.cockpitMirrorOffset[1] = ReadChecked(f, 0.0f, 0.1f, 0.0f);
    }
  }
  if (f.Failed()) return false;
  *out = v;
  return true;
}

}  // namespace

std::string CustomViewPath(const char* code) { return std::string("data/views/") + code + ".cvw"; }

void ResetCustomView() {
  CustomView fresh;
  std::memcpy(fresh.carCode, g_customView.carCode, sizeof fresh.carCode);
  fresh.changed = g_customView.changed;
  g_customView = fresh;
}

bool HasCustomViewCar() { return g_customView.carCode[0] != 0; }

float CustomViewFieldOfView(int severalScreens) {
  return severalScreens ? g_customView.wideFieldOfView : g_customView.fieldOfView;
}

int CustomViewSteerLook() { return g_customView.lookFunction; }

int StepCustomViewMirror() {
  g_customView.mirrorMode = (g_customView.mirrorMode + 1) % 4;
  g_customView.changed = 1;
  return g_customView.mirrorMode;
}

void SaveCustomView() {
  CustomView& v = g_customView;
  if (!v.changed || !v.carCode[0]) return;
  // The changes are kept in memory until a write succeeds, so a failed save loses nothing.
  const std::string path = CustomViewPath(v.carCode);
  MakeFolder("data/views");
  DataFile f;
  if (!f.Create(nullptr, path, kMagic, kVersion)) {
    WriteLogFormat("Could not create file : %s", path.c_str());
    return;
  }
  f.WriteByte(v.type);
  f.WriteByte(0), f.WriteByte(1), f.WriteByte(0);
  f.WriteByte(v.clocksMode);
  f.WriteByte(v.driverAndWheel);
  f.WriteByte(v.mirrorMode);
  f.WriteByte(v.accelerationShift);
  f.WriteByte(v.lookFunction);
  f.WriteByte(0), f.WriteByte(0), f.WriteByte(0);
  f.WriteFloat(v.fieldOfView);
  f.WriteFloat(v.wideFieldOfView);
  for (float o : v.customOffset) f.WriteFloat(o);
  f.WriteFloat(v.customPitch);
  f.WriteFloat(v.customRotation);
  for (float o : v.customMirrorOffset) f.WriteFloat(o);
  for (float o : v.cockpitOffset) f.WriteFloat(o);
  f.WriteFloat(v.cockpitPitch);
  f.WriteFloat(v.cockpitRotation);
  for (float o : v.cockpitMirrorOffset) f.WriteFloat(o);
  if (!f.Close()) {
    WriteLogFormat("Could not save file : %s", path.c_str());
    return;
  }
  v.changed = 0;
}

void LoadCustomView(const char* shortName) {
  if (!shortName) return;
  CustomView& v = g_customView;
  if (std::strncmp(shortName, v.carCode, sizeof v.carCode) == 0) return;
  SaveCustomView();
  if (std::strlen(shortName) < 3) return;
  // The short name names a file: only letters and digits reach the path.
  for (int i = 0; i < 3; ++i)
    if (!std::isalnum(static_cast<unsigned char>(shortName[i]))) return;
  std::memcpy(v.carCode, shortName, 3);
  v.carCode[3] = 0;
  // Unsaved changes of the previous car that could not be written do not follow to this one.
  v.changed = 0;
  ResetCustomView();
  const std::string path = CustomViewPath(v.carCode);
  if (!FileExists(path)) return;
  DataFile f;
  int version = 0;
  // A foreign or newer file leaves the defaults, as a missing one does.
  if (!f.Load(nullptr, path, kMagic, &version, kVersion)) return;
  if (version < 3) return;
  if (!ReadRecord(f, version, &v))
    WriteLogFormat("Custom view file %s is damaged : defaults used", path.c_str());
}

}  // namespace kvz

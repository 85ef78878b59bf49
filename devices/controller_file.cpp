// The controller file "data/misc/<controller>.con": magic "KVZCON", version 2 written, 0..2 read.
// Version 0 has no wheel turn; versions 0 and 1 have no "Ignition" control (index 18).
#include <cmath>
#include <cstring>
#include <string>

#include "core/datafile.h"
#include "core/fileutil.h"
#include "core/input.h"
#include "devices/controls.h"
#include "devices/device_file.h"

namespace kvz {

namespace {

constexpr char kControllerMagic[] = "KVZCON";
constexpr int kControllerVersion = 2;
constexpr int kIgnition = kControlIgnition;
// The wheel-turn range the controls page offers.
constexpr float kWheelTurnLow = 90.0f, kWheelTurnHigh = 900.0f;

std::string g_controllerFilePath;

// Stores a mouse multiplier as tenths above 1 in one byte: 2.5 becomes 15, which
// ReadControllerFile turns back into 2.5. Rounding matters, since 1.3f comes out just under 3 and
// a plain cast would store 2. Results are held to 0..255, that is 1.0 to 26.5.
uint8_t MouseCode(float multiplier) {
  long code = std::lround((multiplier - 1.0f) * 10.0f);
  return uint8_t(code < 0 ? 0 : (code > 255 ? 255 : code));
}

// A stored value that names nothing in its table becomes "none".
int16_t CheckButton(int v) { return v >= 0 && v < kButtonStateSize ? int16_t(v) : -1; }
int16_t CheckKey(int v) { return v >= 0 && v < kKeyStateSize ? int16_t(v) : -1; }
// The lower bound is mouse X at -3, so the codes -3 to -1 pass along with the records 0 to 63; 64
// becomes -1.
int16_t CheckAxis(int v) { return v >= kAxisMouseX && v < kMaxControllerAxes ? int16_t(v) : kAxisNone; }

// Defaults for the one attached controller when it has no file yet.
void SetControllerDefaults(const ControllerDevice& d) {
  ControllerSettings& s = g_controlState.settings;
  if (d.kind != kControllerDriving) {
    s.axisMode = 0;
    s.wheelTurn = 90.0f;
    return;
  }
  s.axisMode = 1;
  s.wheelTurn = 270.0f;
  static const int kWheelButtons[15] = {
      kControlHandbrake, kControlHorn, kControlTractionControl, kControlSpeedLimiter, kControlShiftUp,
      kControlShiftDown, kControlRightView, kControlLeftView, kControlFirst, kControlSecond,
      kControlThird, kControlFourth, kControlFifth, kControlSixth, kControlReverse,
  };
  // Button b of the only device is also entry b of the button state array, because its buttonBase
  // is 0; b = 4 goes to kControlShiftUp.
  for (int b = 0; b < 15; ++b) AssignButton(kWheelButtons[b], b);
}

}  // namespace

std::string ControllerFileName() {
  if (g_controlState.deviceCount != 1) return "DEFAULT";
  std::string name;
  for (const char* p = g_controlState.devices[0].name; *p; ++p) {
    const unsigned char ch = static_cast<unsigned char>(*p);
    if (ch == '(' || ch == ')' || ch == '[' || ch == ']') continue;
    const bool blank = ch <= ' ' || ch == 127;  // control bytes too: they make no file name
    // "Wheel: X [2]" becomes "Wheel__X_2". Bytes above 127 pass unchanged, which keeps UTF-8 names
    // whole.
    name += blank || std::strchr("\\/:*?\"<>|", ch) ? '_' : char(ch);
  }
  return name.empty() ? "DEFAULT" : name;
}

const std::string& ControllerFilePath() { return g_controllerFilePath; }

void ReadControllerFile() {
  const std::string path = "data/misc/" + ControllerFileName() + ".con";
  // Kept before loading, so that a missing file still leaves a path at which WriteControllerFile
  // can create it.
  g_controllerFilePath = path;
  DataFile f;
  int version = 0;
  if (!LoadDeviceFile(f, path, kControllerMagic, &version, kControllerVersion)) {
    if (FileExists(path)) {
      g_controllerFilePath.clear();  // a file this program cannot read is not written over
    } else if (g_controlState.deviceCount == 1) {
      SetControllerDefaults(g_controlState.devices[0]);
    }
    return;
  }
  // Values are read into local copies and stored only after the last check, so a damaged file
  // leaves settings and bindings as they were. A version 0 file keeps the present wheel turn this
  // way.
  ControllerSettings s = g_controlState.settings;
  if (version >= 1) {
    const float turn = f.ReadFloat();
    // The negated comparison also sends a NaN from the file to 90; 1080 becomes 900.
    s.wheelTurn = !(turn >= kWheelTurnLow) ? kWheelTurnLow : (turn > kWheelTurnHigh ? kWheelTurnHigh : turn);
  }
  s.axisMode = f.ReadInt();
  s.clutchBy = f.ReadInt();
  s.handbrakeBy = f.ReadInt();
  s.mouseXMul = 1.0f + float(f.ReadByte()) * 0.1f;
  s.mouseYMul = 1.0f + float(f.ReadByte()) * 0.1f;
  // Two filler bytes, written as 0; they must be consumed or every later field would be read two
  // bytes early.
  f.ReadByte();
  f.ReadByte();
  s.removeDeadzones = f.ReadInt();
  s.ffSteerDevice = f.ReadInt();
  s.ffShiftDevice = f.ReadInt();
  s.forceFeedback = f.ReadInt();

  ControlBinding controls[kControlCount];
  const ControlBinding ignition = g_controlBindings[kIgnition];
  const int32_t controlCount = f.ReadInt();
  bool ok = f.HasRoom(controlCount, 4);
  for (int32_t e = 0; ok && e < controlCount; ++e) {
    const int button = f.ReadShort();
    const int key = f.ReadShort();
    // Older files lack "Ignition": their entries from 18 on belong one place further.
    const int32_t index = version >= 2 || e < kIgnition ? e : e + 1;
    // In a version 1 file entry 17 stays at 17 and entry 18 goes to 19. Entries past the table are
    // read and dropped so that the axis count is still found behind them; controls that a shorter
    // file does not reach end up unbound.
    if (index < kControlCount) controls[index] = ControlBinding{CheckButton(button), CheckKey(key)};
  }
  // The shift above skips index 18, so it gets back the binding in force before loading.
  if (version < 2) controls[kIgnition] = ignition;

  AxisBinding axes[kAxisFunctionCount];
  const int32_t axisCount = ok ? f.ReadInt() : 0;
  ok = ok && f.HasRoom(axisCount, 4);
  for (int32_t e = 0; ok && e < axisCount; ++e) {
    const int axis = f.ReadShort();
    const int invert = f.ReadShort();
    if (e < kAxisFunctionCount) axes[e] = AxisBinding{CheckAxis(axis), int16_t(invert)};
  }
  if (!ok || f.Failed()) {
    ReportBadDeviceFile(path);
    g_controllerFilePath.clear();
    return;
  }
  g_controlState.settings = s;
  for (int i = 0; i < kControlCount; ++i) g_controlBindings[i] = controls[i];
  for (int i = 0; i < kAxisFunctionCount; ++i) g_axisBindings[i] = axes[i];
}

void WriteControllerFile() {
  // The path is empty before the first ReadControllerFile and after a refused file.
  if (g_controllerFilePath.empty()) return;
  const ControllerSettings& s = g_controlState.settings;
  DataFile f;
  if (!f.Create(nullptr, g_controllerFilePath, kControllerMagic, kControllerVersion)) return;
  // Order and widths must match ReadControllerFile; a changed layout needs a higher
  // kControllerVersion and a branch there for older files.
  f.WriteFloat(s.wheelTurn);
  f.WriteInt(s.axisMode);
  f.WriteInt(s.clutchBy);
  f.WriteInt(s.handbrakeBy);
  f.WriteByte(MouseCode(s.mouseXMul));
  f.WriteByte(MouseCode(s.mouseYMul));
  f.WriteByte(0);
  f.WriteByte(0);
  f.WriteInt(s.removeDeadzones);
  f.WriteInt(s.ffSteerDevice);
  f.WriteInt(s.ffShiftDevice);
  f.WriteInt(s.forceFeedback);
  f.WriteInt(kControlCount);
  for (const ControlBinding& b : g_controlBindings) {
    f.WriteShort(b.button);
    f.WriteShort(b.key);
  }
  f.WriteInt(kAxisFunctionCount);
  for (const AxisBinding& b : g_axisBindings) {
    f.WriteShort(b.axis);
    f.WriteShort(b.invert);
  }
  f.Close();
}

}  // namespace kvz

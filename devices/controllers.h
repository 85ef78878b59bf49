#pragma once
// Game controllers: the attached devices, one flat table of axes and one flat array of button states
// shared by all of them, self-calibrating axes with a lock, and the calibration file "data/misc/cfg.clb".
// Main thread only.
#include <cstdint>
#include <string>

namespace kvz {

namespace platform {
struct Joystick;
}

constexpr int kMaxControllers = 8;
constexpr int kMaxControllerAxes = 64;
constexpr int kAxisSlots = 8;           // X, Y, Z, rotation X, Y, Z, slider 0, slider 1
constexpr int kButtonsPerController = 32;
constexpr int kMaxPovHats = 4;
constexpr int kButtonStateSize = kMaxControllers * (kButtonsPerController + 4 * kMaxPovHats);  // 384

// Axis numbers of the bindings besides the records 0..63.
constexpr int kAxisNone = -1;
constexpr int kAxisMouseY = -2;
constexpr int kAxisMouseX = -3;

// Controller kinds, as the controls page names them.
enum ControllerKind : uint8_t {
  kControllerOther = 0, kControllerFirstPerson = 1, kControllerDriving = 2, kControllerFlight = 3,
  kControllerJoystick = 4,
};

struct ControllerDevice {
  platform::Joystick* device = nullptr;  // owned; closed by ReleaseControllers
  char name[64] = {};
  uint8_t kind = kControllerOther;
  uint8_t pedalKind = 1;   // driving devices: 2 dual pedals, 3 three pedals, else 1
  uint8_t opened = 0;      // only opened devices are polled; an unplugged device is closed
  int32_t firstAxis = 0;   // its first record in the axis table
  uint8_t axisPresent[kAxisSlots] = {};
  int32_t povCount = 0;
  int32_t buttonBase = 0;  // its first entry in the button state array
};

struct ControllerAxis {
  int16_t slot = 0;     // which of the eight slots it reads
  int16_t value = 0;    // last raw value, -1000..1000
  int16_t minimum = 0;  // calibration: smallest value seen
  int16_t maximum = 0;  // calibration: largest value seen
  int8_t device = -1;   // owner in the device table

  void Init(int newSlot, int owner);
  // Locked calibration clamps to the range; unlocked widens the range to every value seen.
  void Update(int raw);
  float Value() const;          // -1..1; 0 while the range is empty
  float UnsignedValue() const;  // 0..1; 0 while the range is empty
};

// Settings kept per controller in the controller file.
struct ControllerSettings {
  int32_t axisMode = 0;        // throttle and brake: 0 combined axis, 1 separate axes, 2 buttons
  float wheelTurn = 90.0f;     // degrees of the controller's steering range
  int32_t clutchBy = 0;        // 0 axis, 1 button
  int32_t handbrakeBy = 0;     // 0 axis, 1 button
  float mouseXMul = 1.0f, mouseYMul = 1.0f;
  int32_t removeDeadzones = 0;
  int32_t ffSteerDevice = 0;   // numbers among the attached force-feedback devices
  int32_t ffShiftDevice = 0;
  int32_t forceFeedback = 0;   // force feedback on
};

struct ControlState {
  ControllerDevice devices[kMaxControllers];
  int deviceCount = 0;
  ControllerAxis axes[kMaxControllerAxes];
  int axisCount = 0;
  uint8_t buttons[kButtonStateSize] = {};  // nonzero while down
  int buttonBaseCounter = 0;
  int inputState = 0;         // 0 closed, 1 opened but no input seen yet, 2 input seen
  int32_t calibrationLocked = 0;
  ControllerSettings settings;
};
extern ControlState g_controlState;

// Results of the controller calls, named in the messages by GetInputErrorName.
enum InputResult : int {
  kInputOk = 0, kInputBufferOverflow = 1, kInputPolledDevice = 2, kInputDownloadSkipped = 3,
  kInputEffectRestarted = 4, kInputTruncated = 5, kInputSettingsNotSaved = 6,
  kInputTruncatedAndRestarted = 7, kInputWriteProtect = 8,
  kInputPending = -1, kInputUnsupported = -2, kInputNoInterface = -3, kInputPointer = -4,
  kInputGeneric = -5, kInputNoAggregation = -6, kInputDeviceNotRegistered = -7, kInputDeviceFull = -8,
  kInputMoreData = -9, kInputNotDownloaded = -10, kInputHasEffects = -11, kInputNotExclusiveAcquired = -12,
  kInputIncompleteEffect = -13, kInputNotBuffered = -14, kInputEffectPlaying = -15, kInputUnplugged = -16,
  kInputReportFull = -17, kInputMapFileFail = -18, kInputNotFound = -19, kInputHandleExists = -20,
  kInputBadHandle = -21, kInputNotAcquired = -22, kInputOutOfMemory = -23, kInputNotInitialised = -24,
  kInputLost = -25, kInputInvalidParam = -26, kInputBadDriverVersion = -27, kInputAcquired = -28,
  kInputOldVersion = -29, kInputBetaVersion = -30, kInputAlreadyInitialised = -31,
};
const char* GetInputErrorName(int result);
// "DI : call - result name" in the error colour.
void ReportInputError(const char* call, int result);
// "Controller n (name) : call - result name".
void ReportControllerError(int device, const char* call, int result);

// Opens every attached controller from scratch: 0 on success (also with none attached; a device that
// cannot be opened is skipped and logged), a negative result when the controller system could not be
// started. Reads the calibration file once a device is open.
int InitControllers();
// Closes every device, the force-feedback roles and the controller system; the input state becomes 0.
void ReleaseControllers();
// Empties the device and axis tables and the button states; the axes' calibration ranges stay.
void ClearControllerTables();
// Polls every opened device; true once input was seen, or when no device exists. A device that was
// plugged in since the controllers were opened asks the frame loop to reopen them.
bool PollAllControllers();
void PollController(int device);

// Axis numbers as the bindings use them (records, -2 mouse Y, -3 mouse X). An axis that no opened
// device delivers reads 0.
float ReadAxis(int n);
float ReadAxisUnsigned(int n);
// True for the mouse axes and for records of an opened device.
bool IsAxisLive(int n);

// Clears value, minimum and maximum of all 64 records, and the slot too when keepSlots is 0.
void ResetAxisCalibration(int keepSlots);
// The calibration buttons of the controls page.
void RecalibrateAxes();
void SetCalibrationLock(int locked);

// "data/misc/cfg.clb": lock flag and the ranges of all 64 records. A file that cannot be opened or is
// refused changes nothing.
void WriteCalibrationFile();
void ReadCalibrationFile();
extern const char kCalibrationFile[];

}  // namespace kvz

// The setup tabs of the garage: the tab bar and each tab's rows, every value with its unit, range and
// step, shown only where the car has what the row adjusts.
#include "screens/setup_tabs.h"

#include <algorithm>
#include <cmath>
#include <cstdio>
#include <cstring>

#include "core/cartable.h"
#include "core/config.h"
#include "core/fixed.h"
#include "core/profile.h"
#include "core/uitext.h"
#include "devices/controllers.h"
#include "display/wheel_shape.h"
#include "ui/furniture.h"
#include "ui/interface_colours.h"
#include "vehicle/apply_setup.h"
#include "vehicle/car.h"
#include "vehicle/engine.h"
#include "vehicle/vehicle_class.h"

namespace kvz {

// Builds the buttons, sliders and labels of the setup area anew on each call of DrawSetupTabs,
// which checks its input, falls back to the info tab if the car lacks the current one, adds the
// tab bar and runs one tab function. The tab functions stack rows down a Column and hand the row
// widgets pointers to the values to edit together with the garage's callbacks, so edits return
// through those and not through a result. Formatted labels live in a shared ring of buffers, and
// the strategy settings pass through a byte copy. Since rows are chosen from the current car and
// setup, a changed choice alters which rows the next call adds.
int g_setupTab = kTabInfo;
float g_setupTestSpeed = 40.0f;

namespace {

// The tab bar ends at 0.27 + 0.06 = 0.33, which leaves 0.03 above the first row at 0.36. The two
// columns are 0.75 wide each with 0.1 between them.
constexpr float kTabTop = 0.27f, kTabHeight = 0.06f;
constexpr float kRowsTop = 0.36f, kSetupTabsRowHeight = 0.05f, kGroupGap = 0.025f;
constexpr float kLeft0 = -0.65f, kLeft1 = 0.1f, kRight0 = 0.2f, kRight1 = 0.95f;

// Indexed by tab number, so the order must follow the SetupTab enum.
const char* const kSetupTabKeys[kSetupTabCount] = {"3a_grginfop", "3a_grgcolou", "3a_grgbrake", "3a_grgsuspe", "3a_grgsteer",
                                              "3a_grgfinal", "3a_grgtyres", "3a_grgdownf", "3a_grgpasse"};
// Indexed by an axle's diffType. DiffRows adds extra rows for types 2 and 3, so reordering this
// table would put the names out of step with those rows.
const char* const kDiffKeys[4] = {"3g_dif_open", "3g_dif_lock", "3g_dif_visc", "3g_dif_clsd"};
// Indexed by tyreType, the same index TyresTab uses for kTyreCompounds, so both tables must keep
// one order.
const char* const kSetupTyreKeys[8] = {"3g_tt_sl_s1", "3g_tt_sl_s2", "3g_tt_sl_s3", "3g_tt_sl_s4",
                                  "3a_tt_rdspt", "3a_tt_rdtrg", "3a_tt_allte", "3a_tt_offrd"};
// Indexed by tyreMaker and shown as they stand, without a lookup through Tx.
const char* const kMakers[7] = {"TEMBA_PLAIN", "TEMBA", "RAVIK", "VELMAR", "NOVASTEP", "KORVIN", "ALVEN"};
const char* const kDriveKeys[4] = {"3a_drv_none", "3a_drv_fron", "3a_drv_rear", "3a_drv_four"};
const char* const kGearboxKeys[6] = {"3a_smalnone", "3h_box_hpat", "3h_box_bike",
                                     "3h_box_sequ", "3h_box_seqi", "3h_box_semi"};
const char* const kGearKeys[7] = {"3a_grrat1st", "3a_grrat2nd", "3a_grrat3rd", "3a_grrat4th",
                                  "3a_grrat5th", "3a_grrat6th", "3a_grrat7th"};
const char* const kSeatKeys[4] = {"3a_pssfront", "3a_pssrleft", "3a_pssrmidd", "3a_pssrrght"};
const char* const kSeatChoiceKeys[3] = {"3a_smalnone", "3a_smallman", "3a_smallwmn"};
const char* const kAeroKeys[4] = {"3g_rearwing", "3g_frntwing", "3g_undrtray", "3g_bodyaero"};

// Texts made this frame live until the frame is drawn.
constexpr int kTextLines = 48;
char g_text[kTextLines][128];
int g_textUsed = 0;

// Returns a line of the ring g_text, which stays valid until 48 further calls have come round to
// it again. One frame must therefore not need more than 48 formatted lines, or its earliest labels
// would change before they are drawn. Text beyond 127 characters is cut off by snprintf.
template <typename... Args>
const char* Format(const char* format, Args... args) {
  // Through a local buffer: an argument may be an earlier line of this frame.
  char made[sizeof g_text[0]];
  std::snprintf(made, sizeof made, format, args...);
  char* line = g_text[g_textUsed];
  g_textUsed = (g_textUsed + 1) % kTextLines;
  std::memcpy(line, made, sizeof made);
  return line;
}

// The strategy rows edit configuration settings held as ints: they step bytes that are copied back.
uint8_t g_strategyBytes[3];
// Set by InfoTab on each call, since StrategyRowChanged has to stand between the rows and the
// garage's own callback.
ButtonCallback g_strategyCallback = nullptr;

// Copies all three bytes back whichever row was changed, then passes the arguments on unchanged.
// The settings are written first so that the garage's callback already finds the new values.
void StrategyRowChanged(Screen* owner, int a, intptr_t b) {
  g_fuelStart = g_strategyBytes[0];
  g_fuelPit = g_strategyBytes[1];
  g_tyreLimit = g_strategyBytes[2];
  if (g_strategyCallback) g_strategyCallback(owner, a, b);
}

void SelectSetupTab(Screen*, int, intptr_t tab) { g_setupTab = int(tab); }
// Changes only how pressures are displayed; the pressures stored in the setup keep their unit.
void SetPressureUnit(Screen*, int, intptr_t unit) { g_pressureDisplay = uint8_t(unit); }

// A column of rows from the top of the tab area.
struct Column {
  // The horizontal extent stays fixed while y is the top of the next free row. Helpers that take a
  // Column by reference advance the caller's position; a helper that takes a copy does not.
  float x0, x1, y;
  // Returns the top of the row and moves on by one row height. It is called only for rows that are
  // really added, so a row left out for a car leaves no hole.
  float Take() {
    const float at = y;
    y += kSetupTabsRowHeight;
    return at;
  }
  void Gap() { y += kGroupGap; }
};

const ColourBytes* Text() { return &g_uiColours.bigText; }
const ColourBytes* SetupTabsHeading() { return &g_uiColours.titleGrey; }
const ColourBytes* SetupTabsChosen(bool on) { return on ? &g_uiColours.textSelected : &g_uiColours.textUnselected; }

// A null owner and a null callback make the button plain text that reports nothing.
void Label(Column& c, const char* text, const ColourBytes* colour) {
  const float y = c.Take();
  AddButton(nullptr, c.x0, y, c.x1, y + kSetupTabsRowHeight, 0, text, 0, 0, 14, colour, nullptr);
}

// "<label>  < name >": the arrows call back with down and down + 1.
void ArrowChoice(Screen* owner, Column& c, const char* label, const char* name, int down, ButtonCallback cb) {
  const float y = c.Take(), split = c.x0 + (c.x1 - c.x0) * 0.4f;
  if (label) AddButton(nullptr, c.x0, y, split, y + kSetupTabsRowHeight, 0, label, 0, 0, 14, SetupTabsHeading(), nullptr);
  AddButtonPlain(owner, split, y + 0.005f, split + 0.05f, y + 0.045f, down, "\x8B", 0, 0, 4, Text(), cb);
  AddButton(nullptr, split + 0.05f, y, c.x1 - 0.05f, y + kSetupTabsRowHeight, 0, name, -1, 0, 12, Text(), nullptr);
  AddButtonPlain(owner, c.x1 - 0.05f, y + 0.005f, c.x1, y + 0.045f, down + 1, "\x9B", 0, 0, 4, Text(), cb);
}

// A label and two or three choices in one row; the chosen one is highlighted.
void Choices(Screen* owner, Column& c, const char* label, const char* const* keys, const int* values, int count,
             int chosen, ButtonCallback cb) {
  const float y = c.Take(), split = c.x0 + (c.x1 - c.x0) * 0.4f;
  if (label) AddButton(nullptr, c.x0, y, split, y + kSetupTabsRowHeight, 0, label, 0, 0, 14, SetupTabsHeading(), nullptr);
  const float w = (c.x1 - split) / float(count);
  for (int i = 0; i < count; ++i)
    AddButton(owner, split + w * float(i), y, split + w * float(i + 1), y + kSetupTabsRowHeight, values[i], Tx(keys[i]), 0, 0,
              26, SetupTabsChosen(values[i] == chosen), cb);
}

// Prefers the wheel index the axle state names for the side. If that is out of range, it takes the
// first wheel on the axle, so an axle with a single wheel gives that wheel for both sides. The
// result is -1 when the axle has no wheel, which callers must test before indexing.
int WheelOfAxle(const Car& car, int axle, bool right) {
  const int i = right ? car.axleState[axle].rightWheel : car.axleState[axle].leftWheel;
  if (i >= 0 && i < car.WheelCount()) return i;
  for (int k = 0; k < car.WheelCount(); ++k)
    if (car.wheels[size_t(k)].axle == axle) return k;
  return -1;
}

// Asking for the left side is enough, because WheelOfAxle falls back to any wheel on the axle.
bool AxleExists(const Car& car, int axle) { return WheelOfAxle(car, axle, false) >= 0; }

// Axle 1 is the front and axle 0 the rear throughout these tabs, which is why several loops count
// down to put the front first.
const char* AxleKey(int axle) { return axle == 1 ? "3g_frnt_txt" : "3g_rear_txt"; }

// ---- Tab 0: the car's figures, the race strategy and the voluntary handicaps.

void InfoTab(const SetupTabsInput& in) {
  Car& car = *in.car;
  CarSetup& s = *in.setup;
  Column left{kLeft0, kLeft1, kRowsTop};
  char t1[64], t2[64], t3[64];
  FormatEngineText(car.engine, t1, t2, t3, 64);
  Label(left, Format("%s / %s", t1, Tx(kDriveKeys[car.drivenAxles & 3])), Text());
  Label(left, Format("%s", t2), Text());
  Label(left, Format("%s", t3), Text());
  // Mass is in kilograms; the second figure is the same mass in pounds.
  const double mass = car.mass;
  Label(left, Format(Tx("3a_ttlmaskl"), mass, mass * 2.20462), Text());
  // Watts per kilogram, or 0 for a car without mass. The next line converts to horsepower per long
  // ton of 2240 pounds: 200 W/kg is 0.268 hp/kg, which gives about 273 hp per ton.
  const double pw = mass > 0.0 ? car.engine.maxPower / mass : 0.0;
  Label(left, Format(Tx("3a_pwrwtmti"), pw, pw * 0.0013413 / (2.204623 / 2240.0)), Text());
  // By moments about the rear axle, the front carries the distance from that axle to the centre of
  // mass divided by the wheelbase. A centre 1.2 m ahead of the rear axle on a 2.5 m wheelbase
  // gives 48% front and 52% rear. Without a wheelbase an even split is shown.
  const double front =
      car.wheelbase > 0.0f ? 100.0 * (car.centreOfMass.y - car.rearAxleY) / car.wheelbase : 50.0;
  Label(left, Format(Tx("3a_wdistrfr"), front, 100.0 - front), Text());
  const int index = FindCarCode(car.shortName);
  // A car missing from the table gets entry 0, and the clamp keeps a table value within the six
  // gearbox names.
  const int box = index >= 0 ? std::clamp(g_cars[index].gearbox, 0, 5) : 0;
  Label(left, Format(Tx("3h_s_coln_s"), Tx("3h_transmis"), Tx(kGearboxKeys[box])), Text());
  // With a single configuration there is nothing to choose, so the row is left out. The clamp
  // below keeps a stored number that this car does not have from reading past its configurations.
  if (car.configCount > 1) {
    const int k = std::clamp(int(s.configuration), 0, car.configCount - 1);
    ArrowChoice(in.owner, left, Tx("3g_configur"), Format("%s", car.configs[k].name), 0, in.configChoice);
  }

  Column right{kRight0, kRight1, kRowsTop};
  const char* capacity = Format(Tx("3g_cpct_x_l"), double(car.tankCapacity));
  // The estimate needs a known consumption and a tank to divide by; otherwise only the capacity is
  // shown. 2.4 litres a lap from a 96 litre tank is 2.5%, and the added 0.05 nudges the printed
  // figure upwards.
  if (in.fuelPerLap > 0.0f && car.tankCapacity > 0.0f) {
    const char* share = Format(Tx("3g_fl_pc_pl"), double(in.fuelPerLap * 100.0f / car.tankCapacity + 0.05f));
    Label(right, Format("%s (%s - %s %s)", Tx("3g_stra_txt"), capacity, Tx("3h_estcolon"), share), SetupTabsHeading());
  } else {
    Label(right, Format("%s (%s)", Tx("3g_stra_txt"), capacity), SetupTabsHeading());
  }
  // The bytes are loaded from the settings on each call, so outside changes show up. A setting
  // beyond its range, such as a g_fuelPit of 120, is shown as 100 and is itself replaced only when
  // a strategy row changes. The bytes are static so that their addresses outlive this function.
  g_strategyCallback = in.strategyChanged;
  g_strategyBytes[0] = uint8_t(std::clamp(g_fuelStart, 1, 100));
  g_strategyBytes[1] = uint8_t(std::clamp(g_fuelPit, 0, 100));
  g_strategyBytes[2] = uint8_t(std::clamp(g_tyreLimit, 0, 90));
  AddByteRow(in.owner, {Tx("3g_fuel_sta"), &g_strategyBytes[0], nullptr, 1, 100, 1, 100, false, false}, right.x0,
             right.x1, right.Take(), StrategyRowChanged);
  AddByteRow(in.owner, {Tx("3g_fuel_pit"), &g_strategyBytes[1], nullptr, 0, 100, 0, 100, false, false}, right.x0,
             right.x1, right.Take(), StrategyRowChanged);
  // Zero has a label of its own, so the text switches as soon as the value reaches or leaves 0.
  AddByteRow(in.owner,
             {Tx(g_strategyBytes[2] ? "3g_tyre_lim" : "3g_tyre_all"), &g_strategyBytes[2], nullptr, 0, 90, 0, 90,
              false, false},
             right.x0, right.x1, right.Take(), StrategyRowChanged);
  right.Gap();
  Label(right, Tx("3h_handicap"), SetupTabsHeading());
  // The upper end depends on the car. Passing the limit as both stored and shown maximum makes the
  // ballast row display its stored number.
  const int massLimit = BallastLimit(car);
  AddByteRow(in.owner, {Tx("3h_vol_tres"), &s.restriction, nullptr, 0, 50, 0, 50, false, s.restriction == 0},
             right.x0, right.x1, right.Take(), in.setupChanged);
  AddByteRow(in.owner,
             {Tx("3h_vol_mass"), &s.ballast, nullptr, 0, massLimit, 0, float(massLimit), false, s.ballast == 0},
             right.x0, right.x1, right.Take(), in.setupChanged);
  // Dimmed by the ballast, not by its own value: a position means nothing while no ballast is
  // carried.
  AddByteRow(in.owner, {Tx("3h_mass_pos"), &s.ballastPosition, nullptr, 0, 100, 0, 100, false, s.ballast == 0},
             right.x0, right.x1, right.Take(), in.setupChanged);
}

// ---- Tab 1: the body's and the wheels' colours, and the skin.

void ColourGroup(const SetupTabsInput& in, Column c, const char* heading, ColourBytes* colours, uint8_t slots,
                 ButtonCallback cb) {
  Label(c, heading, SetupTabsHeading());
  const float w = (c.x1 - c.x0 - 0.02f) / 2, h = 3 * kSetupTabsRowHeight;
  // Counts the sliders placed, not the slots, so unused slots leave no hole. Slots 1 and 3 alone,
  // mask 0b1010, land side by side on the first line, yet keep their own numbers and colours.
  int n = 0;
  for (int slot = 0; slot < 4; ++slot) {
    if (!(slots & (1 << slot))) continue;
    const float x = c.x0 + float(n % 2) * (w + 0.02f), y = c.y + float(n / 2) * (h + 0.02f);
    AddColourSliders(in.owner, slot, x, y, x + w, y + h, &colours[slot], 10, 160, cb);
    ++n;
  }
}

void ColoursTab(const SetupTabsInput& in) {
  // Both groups share one colour array: entries 0 to 3 belong to the body and 4 to 7 to the
  // wheels.
  ColourGroup(in, {kLeft0, kLeft1, kRowsTop}, Tx("3a_bodycolt"), &in.colours->colours[0], in.bodySlots,
              in.bodyColoursChanged);
  ColourGroup(in, {kRight0, kRight1, kRowsTop}, Tx("3a_whlscolt"), &in.colours->colours[4], in.wheelSlots,
              in.wheelColoursChanged);
  // Four sliders on two lines end at 0.41 + 0.15 + 0.02 + 0.15 = 0.73. The skin row starts at
  // 0.76, so it clears even a full group.
  Column c{kLeft0, kRight1, kRowsTop + 8 * kSetupTabsRowHeight};
  const float y = c.Take();
  AddButton(nullptr, kLeft0, y, kLeft0 + 0.35f, y + kSetupTabsRowHeight, 0, Tx("3a_texnamet"), 0, 0, 14, SetupTabsHeading(), nullptr);
  // The precision in %.4s, like the %.16s below, bounds how many characters are read, so the name
  // needs no terminator within that length. Both buttons open the same list.
  AddButtonPlain(in.owner, kLeft0 + 0.36f, y, kLeft0 + 0.56f, y + kSetupTabsRowHeight, 0, Format("%.4s", in.car->shortName), 0,
                 0, 4, Text(), in.skinList);
  AddButtonPlain(in.owner, kLeft0 + 0.57f, y, kLeft0 + 0.97f, y + kSetupTabsRowHeight, 0, Format("%.16s", in.colours->name), 0,
                 0, 4, Text(), in.skinList);
}

// ---- Tab 2: brakes and the driving aids.

void BrakesTab(const SetupTabsInput& in) {
  Car& car = *in.car;
  CarSetup& s = *in.setup;
  Column left{kLeft0, kLeft1, kRowsTop};
  const ValueRange torque = GetBrakeTorqueRange(car);
  AddFloatRow(in.owner, {Tx("3a_maxperwt"), &s.brakeTorque, 1.0f, torque.min, torque.max, 0}, left.x0, left.x1,
              left.Take(), in.setupChanged);
  const VehicleClass* vc = GetVehicleClass(car.typeIndex);
  // A car without a vehicle class gets no balance row, as does one whose class has a fixed
  // balance.
  if (vc && vc->brakeBalanceAdjustable)
    AddByteRow(in.owner, {Tx("3g_b_bal_fr"), &s.brakeBalance, nullptr, 5, 95, 5, 95, false, false}, left.x0, left.x1,
               left.Take(), in.setupChanged);
  if (car.aidFlags & 4)
    AddByteRow(in.owner, {Tx("3h_engbrred"), &s.engineBrakeReduction, nullptr, 0, 100, 0, 100, false, false}, left.x0,
               left.x1, left.Take(), in.setupChanged);
  Column right{kRight0, kRight1, kRowsTop};
  static const char* const kOffOn[2] = {"3a_off_butt", "3a_on_buttn"};
  if (car.aidFlags & 1) {
    // Buttons 2 and 3 here, 4 and 5 for ABS and 0 and 1 for tyre symmetry all reach the same
    // setupFlags callback, so the numbers must stay distinct.
    const int tc[2] = {2, 3};
    Choices(in.owner, right, Tx("3h_tc_title"), kOffOn, tc, 2, (s.flags & 2) ? 3 : 2, in.setupFlags);
    // Stored in tenths: 20 to 100 is shown as 2 to 10, so a stored 55 reads 5.5.
    AddByteRow(in.owner, {Tx("3h_tcmaxslp"), &s.tcSlip, nullptr, 20, 100, 2.0f, 10.0f, false, false}, right.x0,
               right.x1, right.Take(), in.setupChanged);
    AddByteRow(in.owner, {Tx("3h_tcminspd"), &s.tcMinSpeed, nullptr, 5, 20, 5, 20, false, false}, right.x0, right.x1,
               right.Take(), in.setupChanged);
    right.Gap();
  }
  // Whether the car has ABS comes from vehicleFlags2, not from aidFlags; whether it is on comes
  // from the setup's own flag.
  if (car.vehicleFlags2 & 1) {
    const int abs[2] = {4, 5};
    Choices(in.owner, right, Tx("3h_abs_text"), kOffOn, abs, 2, (s.flags & 4) ? 5 : 4, in.setupFlags);
  }
}

// ---- Tab 3: springs, dampers and anti-roll bars, rear on the left, front on the right.

// The ride height label carries no value of its own: the value follows in metres.
const char* RideHeightFormat() {
  // The result is itself a format for AddFloatRow. A translation that already holds a conversion
  // is used as it is; otherwise one is appended, and the doubled percent sign leaves a single one
  // after Format has run.
  const char* t = Tx("3g_ridehred");
  return std::strchr(t, '%') ? t : Format("%s %%.3f m", t);
}

void SuspensionTab(const SetupTabsInput& in) {
  Car& car = *in.car;
  CarSetup& s = *in.setup;
  const SuspensionRanges r = GetSuspensionRanges(car);
  for (int axle = 0; axle < 2; ++axle) {
    // Both columns start at the same height and the rows come in the same order, so front and rear
    // values line up where both axles have the same rows.
    Column c = axle == 0 ? Column{kLeft0, kLeft1, kRowsTop} : Column{kRight0, kRight1, kRowsTop};
    SetupAxle& a = s.axles[axle];
    Label(c, Tx(AxleKey(axle)), SetupTabsHeading());
    const ValueRange h = GetRideHeightRange(car, axle);
    AddFloatRow(in.owner, {RideHeightFormat(), &a.rideHeight, 0.001f, h.min, h.max, 0}, c.x0, c.x1, c.Take(),
                in.setupChanged);
    // A car with a fixed setup keeps only the ride height; the loop still goes on to the other
    // axle.
    if (car.fixedSetup) continue;
    const int w = WheelOfAxle(car, axle, false);
    // A figure from the car, not an editable value. The axle's left wheel stands for both, and an
    // axle without wheels shows 0.
    Label(c, Format(Tx("3a_brkmotrg"), w >= 0 ? double(car.wheels[size_t(w)].maxCompression) : 0.0), Text());
    // Stored per metre but shown per millimetre: 150000 reads 150, and a step of 1000 moves the
    // display by 1.
    AddFloatRow(in.owner, {Tx("3g_stif_val"), &a.spring, 1000.0f, r.springMin, r.springMax, 1}, c.x0, c.x1, c.Take(),
                in.setupChanged);
    // With one damper value only rebound is offered; bump is not edited here.
    if (car.vehicleFlags & kVehOneDamper) {
      AddFloatRow(in.owner, {Tx("3g_damp_val"), &a.rebound, 100.0f, r.dampingMin, r.dampingMax, 1}, c.x0, c.x1,
                  c.Take(), in.setupChanged);
    } else {
      AddFloatRow(in.owner, {Tx("3g_bump_val"), &a.bump, 100.0f, r.dampingMin, r.dampingMax, 1}, c.x0, c.x1,
                  c.Take(), in.setupChanged);
      AddFloatRow(in.owner, {Tx("3g_rebd_val"), &a.rebound, 100.0f, r.dampingMin, r.dampingMax, 1}, c.x0, c.x1,
                  c.Take(), in.setupChanged);
    }
    // Each axle has its own flag for a missing bar, and only the matching one hides the row.
    const uint32_t noBar = axle == 1 ? kVehNoFrontAntiRoll : kVehNoRearAntiRoll;
    if (!(uint32_t(car.vehicleFlags) & noBar))
      AddFloatRow(in.owner, {Tx("3g_arol_val"), &a.antiRoll, 1000.0f, 0.0f, r.antiRollMax, 1}, c.x0, c.x1, c.Take(),
                  in.setupChanged);
  }
}

// ---- Tab 4: steering lock and the wheels' alignment.

void SteeringTab(const SetupTabsInput& in) {
  Car& car = *in.car;
  CarSetup& s = *in.setup;
  Column c{kLeft0, kLeft1, kRowsTop};
  // The greatest lock found in the car's named setups is the slider's upper end: setups with 20
  // and 24 allow 9 to 24. Starting from 9 keeps the maximum from falling below the row's minimum.
  int lock = 9;
  for (const NamedSetup& n : car.namedSetups) lock = std::max(lock, int(n.setup.maxLock));
  for (int axle = 1; axle >= 0; --axle) {
    // Leaves before the rear heading is added, so a fixed setup shows the front rows only.
    if (axle == 0 && car.fixedSetup) break;
    if (axle == 0) c.Gap();
    Label(c, Tx(AxleKey(axle)), SetupTabsHeading());
    SetupAxle& a = s.axles[axle];
    if (axle == 1) {
      AddByteRow(in.owner, {Tx("3a_maxlkval"), &s.maxLock, nullptr, 9, lock, 9, float(lock), false, false}, c.x0,
                 c.x1, c.Take(), in.setupChanged);
      AddByteRow(in.owner, {Tx("3g_prllsval"), &s.parallelSteer, nullptr, 0, 100, 0, 100, false, false}, c.x0, c.x1,
                 c.Take(), in.setupChanged);
      const int type = car.axles[1].SuspensionType();
      // Only suspension types 0 and 4 offer caster, each with its own range. Values are stored in
      // tenths: 40 to 240 reads 4 to 24, and 10 to 60 reads 1 to 6.
      if (type == 0 || type == 4) {
        const int lo = type == 0 ? 40 : 10, hi = type == 0 ? 240 : 60;
        AddByteRow(in.owner,
                   {Tx("3g_castrval"), &a.caster, nullptr, lo, hi, float(lo) * 0.1f, float(hi) * 0.1f, false, false},
                   c.x0, c.x1, c.Take(), in.setupChanged);
      }
    }
    // Each stored step is 0.1 and the middle is zero: 0 reads -0.9, 9 reads 0 and 18 reads 0.9.
    AddByteRow(in.owner, {Tx("3g_toeinval"), &a.toe, nullptr, 0, 18, -0.9f, 0.9f, false, false}, c.x0, c.x1, c.Take(),
               in.setupChanged);
  }
  Column right{kRight0, kRight1, kRowsTop};
  // 360 / pi is twice the factor from radians to degrees, so the angle to one side becomes the
  // full turn: 7.854 radians gives 900 degrees.
  Label(right, Format(Tx("3g_car_tn_x"), double(car.steeringDefinition[1] * 360.0f / kPi)), Text());
  // This edits the player's controller settings in place rather than the car's setup, so there is
  // no garage callback to call.
  if (g_controlType == 1)
    AddFloatRow(in.owner, {Tx("3g_con_tn_x"), &g_controlState.settings.wheelTurn, 10.0f, 90.0f, 900.0f, 0}, right.x0,
                right.x1, right.Take(), nullptr);
}

// ---- Tab 5: differentials and gearing.

void DiffRows(const SetupTabsInput& in, Column& c, int axle) {
  Car& car = *in.car;
  SetupAxle& a = in.setup->axles[axle];
  ArrowChoice(in.owner, c, Tx(AxleKey(axle)), Tx(kDiffKeys[a.diffType & 3]), 2 * axle, in.diffChoice);
  if (a.diffType == 2) {
    AddByteRow(in.owner, {Tx("3g_fvistorq"), &a.diffViscousTorque, nullptr, 1, 20, 1, 20, false, false}, c.x0, c.x1,
               c.Take(), in.setupChanged);
  } else if (a.diffType == 3) {
    // Where coast follows power only the power lock is edited; otherwise one row carries both
    // values, which move independently.
    if (car.vehicleFlags & kVehCoastFollowsPower)
      AddByteRow(in.owner, {Tx("3g_lock_one"), &a.diffLockPower, nullptr, 10, 80, 10, 80, false, false}, c.x0, c.x1,
                 c.Take(), in.setupChanged);
    else
      AddByteRow(in.owner, {Tx("3g_lock_o_o"), &a.diffLockPower, &a.diffLockCoast, 10, 80, 10, 80, false, false},
                 c.x0, c.x1, c.Take(), in.setupChanged);
    // Stored in tens to fit a byte: 35 reads 350.
    AddByteRow(in.owner, {Tx("3h_dpreload"), &a.diffPreload, nullptr, 0, 80, 0, 800, false, false}, c.x0, c.x1,
               c.Take(), in.setupChanged);
  }
  c.Gap();
}

void FinalDriveTab(const SetupTabsInput& in) {
  Car& car = *in.car;
  CarSetup& s = *in.setup;
  Column left{kLeft0, kLeft1, kRowsTop};
  Column right{kRight0, kRight1, kRowsTop};
  // The front comes first. A driven axle without wheels gets no differential rows.
  for (int axle = 1; axle >= 0; --axle)
    if ((car.drivenAxles & (axle == 1 ? 2 : 1)) && AxleExists(car, axle)) DiffRows(in, left, axle);
  // A centre differential is offered only when both axles are driven. Its arrows use 4 and 5,
  // after the 0 to 3 taken by the two axles.
  if ((car.drivenAxles & 3) == 3) {
    static const char* const kCentre[2] = {"3g_dif_open", "3g_dif_visc"};
    ArrowChoice(in.owner, left, Tx("3g_cent_txt"), Tx(kCentre[s.centreDiffType & 1]), 4, in.diffChoice);
    const ByteRow split{Tx("3g_ftrqsplt"), &s.frontTorqueSplit, nullptr, 5, 95, 5, 95, false, false};
    // The torque split is one row with two possible places. A viscous centre puts its own torque
    // row on the left and the split above the gears on the right, with a gap after it; an open
    // centre keeps the split on the left.
    if (s.centreDiffType == 1) {
      AddByteRow(in.owner, {Tx("3g_fvistorq"), &s.centreViscousTorque, nullptr, 1, 20, 1, 20, false, false}, left.x0,
                 left.x1, left.Take(), in.setupChanged);
      AddByteRow(in.owner, split, right.x0, right.x1, right.Take(), in.setupChanged);
      right.Gap();
    } else {
      AddByteRow(in.owner, split, left.x0, left.x1, left.Take(), in.setupChanged);
    }
  }
  // The count includes two entries that are not forward gears, so a gearCount of 8 gives six rows.
  // The upper limit of 7 matches the labels in kGearKeys.
  const int gears = std::clamp(car.gearCount - 2, 0, 7);
  // The full word range maps onto the ratios 0.5 to 7.5, so a stored 32767 stands for 4.0.
  for (int g = 0; g < gears; ++g)
    AddWordRow(in.owner, {Tx(kGearKeys[g]), &s.gearRatios[g], nullptr, 0, 65534, true, false}, right.x0, right.x1,
               right.Take(), in.setupChanged);
  AddWordRow(in.owner, {Tx("3a_fnldvval"), &s.finalDrive, nullptr, 0, 65534, true, false}, right.x0, right.x1,
             right.Take(), in.setupChanged);
}

// ---- Tab 6: tyres, pressures and camber; front on the left, rear on the right.

void TyresTab(const SetupTabsInput& in) {
  Car& car = *in.car;
  CarSetup& s = *in.setup;
  const bool symmetric = s.flags & 1;
  Column top{kLeft0, kLeft1, kRowsTop};
  // A maker number above the table shows the last name instead of reading past the end.
  ArrowChoice(in.owner, top, Tx("3h_tyre_man"), kMakers[std::min<int>(s.tyreMaker, 6)], 4, in.tyreChoice);
  Column options{kRight0, kRight1, kRowsTop};
  static const char* const kSymmetry[2] = {"3g_symmetri", "3g_asymmetr"};
  const int symmetryValues[2] = {1, 0};
  Choices(in.owner, options, nullptr, kSymmetry, symmetryValues, 2, symmetric ? 1 : 0, in.setupFlags);
  static const char* const kUnits[2] = {"3a_brak_psi", "3a_brak_bar"};
  const int units[2] = {0, 1};
  Choices(in.owner, options, nullptr, kUnits, units, 2, g_pressureDisplay ? 1 : 0, SetPressureUnit);
  // The axle groups start below the taller of the two headers. One row on the left ends at 0.41
  // and two on the right end at 0.46, so both axles begin at 0.485.
  const float axlesTop = std::max(top.y, options.y) + kGroupGap;
  for (int axle = 1; axle >= 0; --axle) {
    Column c = axle == 1 ? Column{kLeft0, kLeft1, axlesTop} : Column{kRight0, kRight1, axlesTop};
    SetupAxle& a = s.axles[axle];
    ArrowChoice(in.owner, c, Tx(AxleKey(axle)), Tx(kSetupTyreKeys[a.tyreType & 7]), 2 * axle, in.tyreChoice);
    Label(c, Format(Tx("3g_optt_x_d"), double(kTyreCompounds[a.tyreType & 7].optimalTemperature)), Text());
    int lo = 0, hi = 0;
    GetTyrePressureRange(car, axle, &lo, &hi);
    // With a symmetric setup the right pressure is linked to the left, and one set of sliders
    // serves both.
    AddWordRow(in.owner, {Tx("3g_press_lr"), &a.pressureLeft, &a.pressureRight, lo, hi, false, symmetric}, c.x0, c.x1,
               c.Take(), in.setupChanged);
    // Pressures are stored in kilopascals and converted for display only: 200 reads 2.00 bar or
    // about 29.0 psi.
    if (g_pressureDisplay)
      Label(c, Format(Tx("3g_conv_bar"), a.pressureLeft * 0.01, a.pressureRight * 0.01), Text());
    else
      Label(c, Format(Tx("3g_conv_psi"), a.pressureLeft * 0.14498821, a.pressureRight * 0.14498821), Text());
    const int type = car.axles[axle].SuspensionType();
    // The suspension type picks the label: 3 and 4 use one wording, 0, 1 and 5 the other. Other
    // types have no camber adjustment, and the continue below then skips the live reading too.
    const char* camber = type == 3 || type == 4 ? "3g_camb_adj" : type == 0 || type == 1 || type == 5 ? "3g_camb_abs" : nullptr;
    if (!camber || (axle == 0 && car.fixedSetup)) continue;
    // Stored in tenths of a degree around 45: 45 reads 0, 30 reads -1.5 and 90 reads 4.5.
    AddByteRow(in.owner, {Tx(camber), &a.camberLeft, &a.camberRight, 0, 90, -4.5f, 4.5f, symmetric, false}, c.x0, c.x1,
               c.Take(), in.setupChanged);
    // Live camber in degrees, left then right, left at 0 for a missing wheel. The clamp keeps
    // rounding just past 1 from turning asin into NaN. A sine of 0.0349 reads 2.0 degrees on the
    // left and -2.0 on the right.
    double live[2] = {0.0, 0.0};
    for (int side = 0; side < 2; ++side) {
      const int w = WheelOfAxle(car, axle, side == 1);
      // The tyre model's camber sine is mirrored on the right: shown as the setup gives camber.
      if (w >= 0)
        live[side] = std::asin(std::clamp(car.wheels[size_t(w)].camberSine, -1.0f, 1.0f)) * 57.29578 * (side ? -1 : 1);
    }
    Label(c, Format(Tx("3g_livecamb"), live[0], live[1]), Text());
  }
}

// ---- Tab 7: wings and what the air does at a test speed.

void DownforceTab(const SetupTabsInput& in) {
  Car& car = *in.car;
  CarSetup& s = *in.setup;
  Column left{kLeft0, kLeft1, kRowsTop};
  // Element 1 is the front wing and element 0 the rear, each with its own pair of limits in
  // wingRanges. Without the flag the car has no such wing to set.
  if (car.aero[1].flags & 1)
    AddByteRow(in.owner,
               {Tx("3g_fwingang"), &s.frontWing, nullptr, car.wingRanges[4], car.wingRanges[5],
                float(car.wingRanges[4]), float(car.wingRanges[5]), false, false},
               left.x0, left.x1, left.Take(), in.setupChanged);
  if (car.aero[0].flags & 1)
    AddByteRow(in.owner,
               {Tx("3g_rwingang"), &s.rearWing, nullptr, car.wingRanges[0], car.wingRanges[1],
                float(car.wingRanges[0]), float(car.wingRanges[1]), false, false},
               left.x0, left.x1, left.Take(), in.setupChanged);
  left.Gap();
  // The test speed belongs to this display, not to the setup, so it changes without a callback.
  AddFloatRow(in.owner, {Tx("3g_tst_x_ms"), &g_setupTestSpeed, 0.1f, 0.0f, 100.0f, 0}, left.x0, left.x1, left.Take(),
              nullptr);
  Column right{kRight0, kRight1, kRowsTop};
  // Air forces grow with the square of speed, so the coefficients need only this factor. At 40 m/s
  // it is 1600, and a coefficient of 0.5 gives 800.
  const double v2 = double(g_setupTestSpeed) * g_setupTestSpeed;
  // Adds one row of three equal cells: name, lift and drag. It captures the column by reference so
  // that each call moves down a row.
  auto line = [&](const char* name, double lift, double drag) {
    const float y = right.Take(), w = (right.x1 - right.x0) / 3;
    AddButton(nullptr, right.x0, y, right.x0 + w, y + kSetupTabsRowHeight, 0, name, 0, 0, 14, SetupTabsHeading(), nullptr);
    AddButton(nullptr, right.x0 + w, y, right.x0 + 2 * w, y + kSetupTabsRowHeight, 0, Format(Tx("3g_lift_x_n"), v2 * lift), 0,
              0, 14, Text(), nullptr);
    AddButton(nullptr, right.x0 + 2 * w, y, right.x1, y + kSetupTabsRowHeight, 0, Format(Tx("3g_drag_x_n"), v2 * drag), 0, 0,
              14, Text(), nullptr);
  };
  for (int e = 0; e < 4; ++e)
    if (car.aero[e].flags & 1) line(Tx(kAeroKeys[e]), car.aero[e].liftCoefficient, car.aero[e].dragCoefficient);
  line(Tx("3g_totlaero"), car.aeroTotals[1], car.aeroTotals[0]);
  float rear = 0.0f, front = 0.0f;
  GetDownforceSplit(car, &rear, &front);
  // A share of the total, so the test speed does not enter: 300 front and 700 rear gives 30% and
  // 70%. With no net downforce the sum is zero, and an even split is shown instead of dividing by
  // it.
  const double share = rear + front != 0.0f ? 100.0 * front / (rear + front) : 50.0;
  right.Gap();
  Label(right, Format(Tx("3h_ddistrfr"), share, 100.0 - share), Text());
}

// ---- Tab 8: who sits in the other seats.

void PassengersTab(const SetupTabsInput& in) {
  Car& car = *in.car;
  bool seat = false, bench = false;
  GetDriverLayoutFlags(car, &seat, &bench);
  // In the order of kSeatKeys. A bench gives the left and right rear seats, and the middle one
  // only if benchPosition[0] is at least 0.35.
  const bool has[4] = {seat, bench, bench && car.benchPosition[0] >= 0.35f, bench};
  Column c{kLeft0, kLeft1, kRowsTop};
  for (int k = 0; k < 4; ++k) {
    if (!has[k]) continue;
    // passengers packs two bits per seat, while button numbers leave room for four per seat. A
    // value of 0b010010 puts choice 2 in seat 0, none in seat 1 and choice 1 in seat 2, which
    // highlights button 4 x 2 + 1 = 9.
    const int values[3] = {4 * k, 4 * k + 1, 4 * k + 2};
    Choices(in.owner, c, Tx(kSeatKeys[k]), kSeatChoiceKeys, values, 3, 4 * k + ((in.setup->passengers >> (2 * k)) & 3),
            in.passengers);
  }
}

}  // namespace

// Only two tabs depend on the car. Any other number within the enum is shown, and numbers outside
// it are refused, which also lets DrawSetupTabs recover from a stray g_setupTab.
bool SetupTabShown(const Car& car, int tab) {
  switch (tab) {
    case kTabDownforce: return ((car.aero[0].flags | car.aero[1].flags) & 1) != 0;
    case kTabPassengers: return (uint32_t(car.vehicleFlags) & (kVehPassengerSeat | kVehBench)) != 0;
    default: return tab >= 0 && tab < kSetupTabCount;
  }
}

// Both masks are cleared first, so a car without a body model reports no body slots. Body and
// wheels are searched differently: the body counts only entries its triangles use, the wheels
// every named entry.
void FindUsedColourSlots(const Car& car, uint8_t* body, uint8_t* wheels) {
  *body = *wheels = 0;
  // Turns "M1" to "M4", in either case, into 0 to 3 and other names into -1. Characters after the
  // digit are ignored, and the second character is read only once the first has matched.
  auto slotOf = [](const char* name) {
    return (name[0] == 'M' || name[0] == 'm') && name[1] >= '1' && name[1] <= '4' ? name[1] - '1' : -1;
  };
  if (const ObjectModel* m = car.model) {
    // Only the colour entries of the root's table that the body's triangles (in any part) use.
    std::vector<bool> used(m->parts.size(), false);
    // Walks the model tree with an explicit stack instead of recursion. Triangles of child objects
    // also index the root's table, so they mark the same vector; an index beyond it is skipped.
    std::vector<const ObjectModel*> parts{m};
    while (!parts.empty()) {
      const ObjectModel* p = parts.back();
      parts.pop_back();
      for (const ModelTriangle& t : p->triangles)
        if (t.part < used.size()) used[t.part] = true;
      for (const ObjectModel& child : p->children) parts.push_back(&child);
    }
    for (size_t i = 0; i < m->parts.size(); ++i) {
      const int slot = slotOf(m->parts[i].name);
      if (used[i] && slot >= 0) *body |= uint8_t(1 << slot);
    }
  }
  // Here each object's own table is read, and an entry counts even if no triangle uses it.
  std::vector<const ObjectModel*> stack{&car.wheelModel};
  while (!stack.empty()) {
    const ObjectModel* m = stack.back();
    stack.pop_back();
    for (const ModelPart& p : m->parts) {
      const int slot = slotOf(p.name);
      if (slot >= 0) *wheels |= uint8_t(1 << slot);
    }
    for (const ObjectModel& child : m->children) stack.push_back(&child);
  }
}

void DrawSetupTabs(const SetupTabsInput& in) {
  // Without any of these four pointers nothing is added, and the tab functions rely on having
  // them.
  if (!in.car || !in.setup || !in.colours || !in.owner) return;
  const Car& car = *in.car;
  // The tab is kept when the car changes, so the new car may not have it.
  if (!SetupTabShown(car, g_setupTab)) g_setupTab = kTabInfo;
  int shown[kSetupTabCount], count = 0;
  for (int t = 0; t < kSetupTabCount; ++t)
    if (SetupTabShown(car, t)) shown[count++] = t;
  // The shown tabs share the whole bar from -0.675 to 0.95: nine are about 0.181 wide each, seven
  // about 0.232. The info tab is shown for every car, so count is at least 1.
  const float w = 1.625f / float(count);
  for (int i = 0; i < count; ++i) {
    const int t = shown[i];
    // The brake tab gets another title if the car has any of the aids in aidFlags.
    const char* key = t == kTabBrakes && car.aidFlags != 0 ? "3h_grgbrktc" : kSetupTabKeys[t];
    const float x = -0.675f + w * float(i);
    AddButton(in.owner, x, kTabTop, x + w, kTabTop + kTabHeight, t, Tx(key), 0, 0, 26, SetupTabsChosen(t == g_setupTab),
              SelectSetupTab);
  }
  switch (g_setupTab) {
    case kTabInfo: InfoTab(in); break;
    case kTabColours: ColoursTab(in); break;
    case kTabBrakes: BrakesTab(in); break;
    case kTabSuspension: SuspensionTab(in); break;
    case kTabSteering: SteeringTab(in); break;
    case kTabFinalDrive: FinalDriveTab(in); break;
    case kTabTyres: TyresTab(in); break;
    case kTabDownforce: DownforceTab(in); break;
    case kTabPassengers: PassengersTab(in); break;
    default: break;
  }
}

}  // namespace kvz

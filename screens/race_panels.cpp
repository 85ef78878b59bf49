// The in-race panels of F12 (what the next pit stop does) and F11 (the settings that may change while
// driving), drawn at the lower right for the viewed car and worked with the arrow keys and Enter.
#include <algorithm>
#include <cstdio>
#include <cstring>

#include "core/config.h"
#include "core/input.h"
#include "core/profile.h"
#include "core/uitext.h"
#include "race/race_progress.h"
#include "race/race_services.h"
#include "race/session.h"
#include "render/colour.h"
#include "ui/button.h"
#include "ui/interface_colours.h"
#include "ui/text.h"
#include "vehicle/apply_setup.h"
#include "vehicle/car.h"
#include "vehicle/setup.h"
#include "screens/key_codes.h"

namespace kvz {

// Draws the two panels and applies their keys to the player's own car. The pit panel edits the
// car's pendingSetup and the global fuel, tyre limit and strategy values, and marks what differs
// from the active setup; the live panel edits the displayed brake balance and anti-roll values and
// copies them into the message fields of the car's progress. Drawing and keys ask the same two
// availability functions which rows exist, so the cursor skips hidden rows. Both panels share
// g_panelRow, so it is checked again before use.
int g_customPanelMode = 0;
int g_panelRow = 0;

namespace {

constexpr int kPitRows = 16, kLiveRows = 3;
// Key presses on the fuel, tyre limit, repair and live rows set their message counter back to this
// value, so repeated presses keep restarting the count.
constexpr int kSettingsCountdown = 100;
constexpr float kLeft = 0.36f, kTextX = 0.38f, kRightX = 0.98f, kRowStep = 0.05f;
constexpr float kCharWidth = 0.02f, kCharHeight = 0.04f;
// Stored pressures count hundredths of a bar: 180 is 1.80 bar, or about 26.1 psi.
constexpr float kPsiPerUnit = 0.14498821f;

const char* const kTyreKeys[8] = {"3g_tt_sl_s1", "3g_tt_sl_s2", "3g_tt_sl_s3", "3g_tt_sl_s4",
                                  "3a_tt_rdspt", "3a_tt_rdtrg", "3a_tt_allte", "3a_tt_offrd"};

// The mask keeps the index inside the table of eight names.
const char* TyreName(int type) { return Tx(kTyreKeys[type & 7]); }

uint32_t Named(int colour) {
  const ColourBytes& c = MessageColours[colour];
  return PackColour(c.r, c.g, c.b);
}

// One line of a panel, narrowed to fit its column.
void Line(const char* text, float x, float y, float width, uint32_t colour, bool right = false) {
  float size = kCharWidth;
  const float w = GetTextWidth(text, size, 0);
  // Narrows the characters but keeps their height: a text 0.6 wide in a 0.3 column goes from 0.02
  // to 0.01 per character.
  if (w > width && w > 0.0f) size *= width / w;
  if (right)
    DrawTextRightAligned(text, x, y, size, kCharHeight, colour, 0);
  else
    DrawTextColour(text, x, y, size, kCharHeight, colour, -1, 0);
}

float PanelTop(float rows) { return 1.0f - rows * kRowStep - 0.04f; }

void Box(float top) { DrawRoundedBox(&g_uiColours.bigCol, 0, kLeft, top, 1.0f, 1.0f, 0, 0); }

bool Symmetric(const CarSetup& s) { return s.flags & 1; }

bool CanSetWing(const Car& car, int axle) { return (car.aero[axle].flags & 1) != 0; }

// The axle (1 front, 0 rear) and the row within its group (0 tyre, 1 left camber, 2 left pressure,
// 3 right camber, 4 right pressure, 5 wing) of a setting row 4-15.
int AxleOf(int row) { return row < 10 ? 1 : 0; }
// Row 13, for example, gives (13 - 4) % 6 = 3, the right camber, and AxleOf puts it on the rear
// axle.
int SlotOf(int row) { return (row - 4) % 6; }

// One key press is 0.05 bar when bar is shown, and 7 units, about 1 psi, otherwise.
int PressureStep() { return g_pressureDisplay ? 5 : 7; }

void StepTyreType(Car& car, SetupAxle& a, int s) {
  int lo = 0, hi = 7;
  GetTyreTypeRange(car, &lo, &hi);
  // std::clamp needs a lower bound no greater than the upper one, hence the max; a range that
  // comes back reversed collapses to lo. A step of 0, from Enter, still pulls the type into range.
  a.tyreType = uint8_t(std::clamp(int(a.tyreType) + s, lo, std::max(lo, hi)));
}

void StepPressure(Car& car, int axle, uint16_t& p, int s) {
  int lo = 0, hi = 0xFFFF;
  GetTyrePressureRange(car, axle, &lo, &hi);
  // The sum is made in int, so a low pressure cannot wrap around: 3 - 7 gives -4, which is clamped
  // to lo.
  p = uint16_t(std::clamp(int(p) + PressureStep() * s, lo, std::max(lo, hi)));
}

void StepWing(Car& car, int axle, int s) {
  CarSetup& p = car.pendingSetup;
  uint8_t& wing = axle == 1 ? p.frontWing : p.rearWing;
  // The rear wing's limits are at 0 and 1 and the front wing's at 4 and 5. They apply to the
  // stored value, before the offset that PitRowText adds for display.
  const int lo = car.wingRanges[axle == 1 ? 4 : 0], hi = car.wingRanges[axle == 1 ? 5 : 1];
  wing = uint8_t(std::clamp(int(wing) + s, lo, std::max(lo, hi)));
}

// Tries the rows in turn with wrap-around and stops at the first one available. After a full round
// it is back at the starting row, which is returned if nothing else fits.
int NextRow(int row, int rows, int direction, bool (*available)(const Car&, int), const Car& car) {
  for (int i = 0; i < rows; ++i) {
    // Adding rows keeps the remainder from going negative: up from row 0 of 16 gives 15. This
    // needs a row already in range, so the callers clamp it.
    row = (row + direction + rows) % rows;
    if (available(car, row)) return row;
  }
  return row;
}

// Null without a session or an own car; the key handlers then do nothing.
Car* OwnCar() { return g_gameSession ? g_gameSession->ownCar : nullptr; }

// ---- Drawing.

const char* ViewName(int view) {
  static const char* const kViews[5] = {"3g_cvsfollo", "3g_cvshelic", "3b_cvsexter", "3a_vw_incar", "3b_vw_custm"};
  return Tx(view >= 0 && view < 5 ? kViews[view] : "3b_cvsnthng");
}

void DrawOtherCarPit(const Car& car) {
  // May be null, in which case the tyre names stay empty.
  const CarSetup* a = car.activeSetup;
  const float top = PanelTop(2);
  Box(top);
  char tyres[96], line[160];
  std::snprintf(tyres, sizeof tyres, "%s %s / %s %s", Tx("3g_frnt_txt"), a ? TyreName(a->axles[1].tyreType) : "",
                Tx("3g_rear_txt"), a ? TyreName(a->axles[0].tyreType) : "");
  std::snprintf(line, sizeof line, Tx("3h_s_coln_s"), Tx("3a_grgtyres"), tyres);
  Line(line, kTextX, top + 0.02f, 0.58f, Named(kColInfo));
  std::snprintf(line, sizeof line, Tx("3h_s_coln_s"), Tx("3a_sel_view"), ViewName(car.raceBytes[kCarViewFlagByte]));
  Line(line, kTextX, top + 0.02f + kRowStep, 0.58f, Named(kColInfo));
}

// The text of a pit row with its value against the active setup; false when the row shows nothing.
bool PitRowText(const Car& car, int row, char* out, size_t size, bool* differs) {
  const CarSetup& p = car.pendingSetup;
  // Without an active setup the pending one is compared with itself, so no value counts as
  // different.
  const CarSetup& a = car.activeSetup ? *car.activeSetup : car.pendingSetup;
  *differs = false;
  switch (row) {
    case 0: std::snprintf(out, size, Tx("3g_fuel_pit"), double(g_fuelPit)); return true;
    case 1:
      // A limit of 0 gets its own text instead of a number.
      if (g_tyreLimit == 0) std::snprintf(out, size, "%s", Tx("3g_tyre_all"));
      else std::snprintf(out, size, Tx("3g_tyre_lim"), double(g_tyreLimit));
      return true;
    case 2:
      // A pending setup change takes the place of the repair choice, and PitInstructionsKey
      // refuses to toggle the repair in the same case.
      if (SetupsDiffer(a, p)) std::snprintf(out, size, "%s", Tx("3h_setup_ch"));
      else std::snprintf(out, size, Tx("3h_rep_damg"), Tx((g_strategy & 1) ? "3a_smlysbrk" : "3a_smlnobrk"));
      return true;
    case 3:
      std::snprintf(out, size, Tx("3g_wheels_x"), Tx(Symmetric(p) ? "3g_symmetri" : "3g_asymmetr"));
      *differs = (p.flags & 1) != (a.flags & 1);
      return true;
    default: break;
  }
  const int axle = AxleOf(row), slot = SlotOf(row);
  const SetupAxle& pa = p.axles[axle];
  const SetupAxle& aa = a.axles[axle];
  const bool right = slot == 3 || slot == 4;
  // With symmetric wheels the right-hand rows are hidden and the left one stands for both, so no
  // side is named.
  const char* side = Symmetric(p) ? "" : Tx(right ? "3g_capsrigh" : "3g_capsleft");
  char value[96];
  switch (slot) {
    case 0:
      std::snprintf(out, size, Tx("3g_l_tt_x_x"), TyreName(pa.tyreType), TyreName(aa.tyreType));
      *differs = pa.tyreType != aa.tyreType;
      return true;
    case 1:
    case 3: {
      const int pc = right ? pa.camberRight : pa.camberLeft, ac = right ? aa.camberRight : aa.camberLeft;
      const int type = car.axles[axle].SuspensionType();
      // Camber is stored as 0 to 90 with 45 as zero, in tenths: 30 is shown as -1.5. The second
      // number is the change against the active setup.
      std::snprintf(value, sizeof value, Tx(type == 3 || type == 4 ? "3g_l_cr_adj" : "3g_l_cr_abs"), (pc - 45) * 0.1,
                    (pc - ac) * 0.1);
      *differs = pc != ac;
      break;
    }
    case 2:
    case 4: {
      const int pp = right ? pa.pressureRight : pa.pressureLeft, ap = right ? aa.pressureRight : aa.pressureLeft;
      if (g_pressureDisplay)
        std::snprintf(value, sizeof value, Tx("3g_l_pr_bar"), pp * 0.01, (pp - ap) * 0.01);
      else
        std::snprintf(value, sizeof value, Tx("3g_l_pr_psi"), pp * double(kPsiPerUnit), (pp - ap) * double(kPsiPerUnit));
      *differs = pp != ap;
      break;
    }
    default: {
      const int pw = axle == 1 ? p.frontWing : p.rearWing, aw = axle == 1 ? a.frontWing : a.rearWing;
      // The offset is read as a signed byte, so 251 means -5 and a stored wing of 12 is shown as
      // 7. The difference needs no offset, since it cancels out.
      const int offset = int8_t(car.wingRanges[axle == 1 ? 6 : 2]);
      std::snprintf(out, size, Tx("3g_l_wg_ang"), double(pw + offset), double(pw - aw));
      *differs = pw != aw;
      return true;
    }
  }
  // The camber and pressure slots arrive here; the others have already written their text and
  // returned.
  if (*side) std::snprintf(out, size, "%s %s", side, value);
  else std::snprintf(out, size, "%s", value);
  return true;
}

void DrawOwnPit(const Car& car) {
  int rows = 4;
  // Rows 0 to 3 are available on any car, so the count starts at 4 and adds the setting rows that
  // exist.
  for (int r = 4; r < kPitRows; ++r) rows += IsPitRowAvailable(car, r);
  // The cursor may sit on a row that has vanished, such as a right-hand one after the wheels
  // became symmetric, or come from the live panel.
  if (!IsPitRowAvailable(car, g_panelRow)) g_panelRow = 0;
  // The title and the two axle labels take a row each.
  const float top = PanelTop(float(rows + 3));
  Box(top);
  float y = top + 0.02f;
  char line[160];
  if (IsPitStopRequired()) {
    // The answer starts right after the measured label, so it follows the label's length in the
    // current language.
    const float x = kTextX + 0.01f + GetTextWidth(Tx("3g_pitstopr"), kCharWidth, 0);
    Line(Tx("3g_pitstopr"), kTextX, y, 0.3f, Named(kColInfo));
    if (car.pitStopCount > 0) Line(Tx("3a_capitlok"), x, y, 0.1f, Named(kColGreen));
    else Line(Tx("3a_smallyes"), x, y, 0.1f, Named(kColRed));
  } else {
    Line(Tx("3g_pit_inst"), kTextX, y, 0.3f, Named(kColInfo));
  }
  if (car.activeSetupIndex >= 0 && car.activeSetupIndex < int(car.namedSetups.size()))
    Line(car.namedSetups[size_t(car.activeSetupIndex)].name, kRightX, y, 0.25f, Named(kColInfo), true);
  // Fuel on the right: per lap once a lap is done, and in the tank.
  float ry = y + kRowStep;
  // Both divisions below are guarded: no percentages without a tank capacity, and no use per lap
  // before a lap has been counted. Using 12 over 4 laps with a tank of 60 gives 5 percent.
  if (car.tankCapacity > 0.0f) {
    if (car.timing.fuelLaps > 0) {
      std::snprintf(line, sizeof line, Tx("3g_fl_pc_pl"),
                    double(car.timing.fuelUsed / float(car.timing.fuelLaps) * 100.0f / car.tankCapacity));
      Line(line, kRightX, ry, 0.18f, Named(kColInfo), true);
      ry += kRowStep;
    }
    std::snprintf(line, sizeof line, Tx("3g_fl_pc_it"), double(car.fuel * 100.0f / car.tankCapacity));
    Line(line, kRightX, ry, 0.18f, Named(kColInfo), true);
  }
  y += kRowStep;
  for (int row = 0; row < kPitRows; ++row) {
    // The axle label is drawn ahead of the tyre row, which IsPitRowAvailable does not hide, so a
    // label is not left without rows.
    if (row == 4 || row == 10) {
      Line(Tx(row == 4 ? "3g_frnt_txt" : "3g_rear_txt"), kTextX, y, 0.3f, Named(kColInfo));
      y += kRowStep;
    }
    if (!IsPitRowAvailable(car, row)) continue;
    bool differs = false;
    PitRowText(car, row, line, sizeof line, &differs);
    // The cursor's yellow wins over the colour for a changed value.
    const uint32_t colour = row == g_panelRow ? Named(kColYellow) : differs ? Named(kColLightCyan) : Named(kColInfo);
    // The first four rows stop at about 0.79, because the fuel lines on the right reach back to
    // 0.8 on the same height.
    Line(line, kTextX + (row >= 4 ? 0.02f : 0.0f), y, row >= 4 ? 0.4f : 0.58f * 0.7f, colour);
    y += kRowStep;
  }
}

// Draws a block of heading and value for each available setting. The box is one row taller than
// the blocks need, for the handicap line that DrawLiveSettings adds underneath.
void DrawOwnLive(const Car& car) {
  int available = 0;
  for (int r = 0; r < kLiveRows; ++r) available += IsLiveRowAvailable(car, r);
  // Row 0 can itself be missing here; then no line is highlighted until up or down finds an
  // available one.
  if (!IsLiveRowAvailable(car, g_panelRow)) g_panelRow = 0;
  const float top = PanelTop(1.0f + 2.5f * float(available));
  Box(top);
  float y = top + 0.02f;
  const CarSetup* a = car.activeSetup;
  char line[96];
  if (IsLiveRowAvailable(car, 0)) {
    Line(Tx("3g_live_set"), kTextX, y, 0.58f, Named(kColInfo));
    std::snprintf(line, sizeof line, Tx("3g_b_bal_fr"), double(car.displayBrakeBalance));
    const bool differs = a && a->brakeBalance != car.displayBrakeBalance;
    Line(line, kTextX, y + kRowStep, 0.58f,
         g_panelRow == 0 ? Named(kColYellow) : differs ? Named(kColError) : Named(kColInfo));
    // Advances 0.125, the 2.5 rows per block that the height of the box counts on.
    y += kRowStep + 0.075f;
  }
  for (int row = 1; row <= 2; ++row) {
    if (!IsLiveRowAvailable(car, row)) continue;
    // Row 1 is the front axle, index 1, and row 2 the rear, index 0.
    const int axle = row == 1 ? 1 : 0;
    Line(Tx(row == 1 ? "3g_frnt_txt" : "3g_rear_txt"), kTextX, y, 0.58f, Named(kColInfo));
    std::snprintf(line, sizeof line, Tx("3g_arol_val"), double(car.displayAntiRoll[axle] * 0.001f));
    const bool differs = a && a->axles[axle].antiRoll != car.displayAntiRoll[axle];
    Line(line, kTextX, y + kRowStep, 0.58f,
         g_panelRow == row ? Named(kColYellow) : differs ? Named(kColError) : Named(kColInfo));
    y += kRowStep + 0.075f;
  }
}

}  // namespace

bool IsPitRowAvailable(const Car& car, int row) {
  if (row < 0 || row >= kPitRows) return false;
  // These are the right-hand camber and pressure rows, which have values of their own only with
  // asymmetric wheels.
  if (row == 7 || row == 8 || row == 13 || row == 14) return !Symmetric(car.pendingSetup);
  if (row == 9) return CanSetWing(car, 1);
  if (row == 15) return CanSetWing(car, 0);
  return true;
}

bool IsLiveRowAvailable(const Car& car, int row) {
  const uint32_t f = uint32_t(car.vehicleFlags);
  switch (row) {
    case 0: return f & kVehLiveBrakeBalance;
    case 1: return (f & kVehLiveAntiRoll) && !(f & kVehNoFrontAntiRoll);
    case 2: return (f & kVehLiveAntiRoll) && !(f & kVehNoRearAntiRoll);
    default: return false;
  }
}

// Up and down move the cursor; left, right and Enter act on its row. Enter gives a step of 0, so
// it matters for the two toggles, rows 2 and 3, which flip with any of the three keys.
void PitInstructionsKey(Car& car, int key) {
  if (key == kKeyUp || key == kKeyDown) {
    g_panelRow = NextRow(std::clamp(g_panelRow, 0, kPitRows - 1), kPitRows, key == kKeyUp ? -1 : 1, IsPitRowAvailable, car);
    return;
  }
  if (key != kKeyLeft && key != kKeyRight && key != kKeyEnter) return;
  const int s = key == kKeyRight ? 1 : key == kKeyLeft ? -1 : 0;
  const int row = g_panelRow;
  // Also covers a g_panelRow out of range, which counts as unavailable.
  if (!IsPitRowAvailable(car, row)) return;
  CarSetup& p = car.pendingSetup;
  switch (row) {
    case 0:
      g_fuelPit = std::clamp(g_fuelPit + s, 0, 100);
      car.progress.message8Counter = kSettingsCountdown;
      return;
    case 1:
      // Moves in steps of 5 from 0 to 90, with 0 shown as its own choice.
      g_tyreLimit = std::clamp(g_tyreLimit + 5 * s, 0, 90);
      car.progress.message8Counter = kSettingsCountdown;
      return;
    case 2:
      // The repair choice is fixed while the pending setup differs from the active one, as the row
      // then shows the setup change instead.
      if (car.activeSetup && SetupsDiffer(*car.activeSetup, p)) return;
      g_strategy ^= 1;
      car.progress.message8Counter = kSettingsCountdown;
      return;
    case 3:
      // Switching symmetry on evens out the two sides at once; switching it off leaves the values
      // as they are, to be set apart afterwards.
      p.flags ^= 1;
      if (Symmetric(p)) MakeSetupSymmetric(p);
      return;
    default: break;
  }
  const int axle = AxleOf(row);
  SetupAxle& a = p.axles[axle];
  switch (SlotOf(row)) {
    case 0: StepTyreType(car, a, s); break;
    // The addition is made in int, so stepping down from 0 gives -1 and is clamped, rather than
    // wrapping to 255.
    case 1: a.camberLeft = uint8_t(std::clamp(a.camberLeft + s, 0, 90)); break;
    case 3: a.camberRight = uint8_t(std::clamp(a.camberRight + s, 0, 90)); break;
    case 2: StepPressure(car, axle, a.pressureLeft, s); break;
    case 4: StepPressure(car, axle, a.pressureRight, s); break;
    default: StepWing(car, axle, s); break;
  }
  // Both sides of an axle stay alike while the wheels are symmetric.
  if (Symmetric(p)) MakeSetupSymmetric(p);
}

void LiveSettingsKey(Car& car, int key) {
  // Leaves before NextRow, which would have no row to find.
  if (!IsLiveRowAvailable(car, 0) && !IsLiveRowAvailable(car, 1) && !IsLiveRowAvailable(car, 2)) return;
  if (key == kKeyUp || key == kKeyDown) {
    g_panelRow = NextRow(std::clamp(g_panelRow, 0, kLiveRows - 1), kLiveRows, key == kKeyUp ? -1 : 1, IsLiveRowAvailable, car);
    return;
  }
  if (key != kKeyLeft && key != kKeyRight) return;
  const int s = key == kKeyRight ? 1 : -1;
  const int row = g_panelRow;
  if (!IsLiveRowAvailable(car, row)) return;
  if (row == 0) {
    // The front share stays between 5 and 95 percent.
    car.displayBrakeBalance = uint8_t(std::clamp(int(car.displayBrakeBalance) + s, 5, 95));
  } else {
    const int axle = row == 1 ? 1 : 0;
    const float most = GetSuspensionRanges(car).antiRollMax;
    // One step is 1000, shown as 1.0 on the panel. The inner max keeps the upper bound from
    // falling below 0, as std::clamp requires ordered bounds.
    car.displayAntiRoll[axle] = std::clamp(car.displayAntiRoll[axle] + 1000.0f * float(s), 0.0f, std::max(most, 0.0f));
  }
  CarProgress& p = car.progress;
  // The three values are written together whichever one changed, in the order brake balance,
  // front, rear.
  p.message16Values[0] = car.displayBrakeBalance;
  // Copies the bits of the float into the field; an assignment would convert the number instead.
  std::memcpy(&p.message16Values[1], &car.displayAntiRoll[1], 4);
  std::memcpy(&p.message16Values[2], &car.displayAntiRoll[0], 4);
  p.message16Counter = kSettingsCountdown;
}

void HandlePitPanelKey(int key) {
  if (Car* car = OwnCar()) PitInstructionsKey(*car, key);
}

void HandleLiveSettingKey(int key) {
  if (Car* car = OwnCar()) LiveSettingsKey(*car, key);
}

void FormatLiveSetting(const Car& car, char* buffer, int size) {
  // Guards the casts below, where a negative size would become a huge one.
  if (size <= 0) return;
  // The shared cursor may still be on a pit row: 12 is treated as 2, the rear anti-roll bar.
  const int row = std::clamp(g_panelRow, 0, kLiveRows - 1);
  // Bounded: the text fills a fixed field of the dashboard packet, whatever the value.
  if (row == 0)
    std::snprintf(buffer, size_t(size), "Brake Bal Fr %2d%%", int(car.displayBrakeBalance));
  else
    std::snprintf(buffer, size_t(size), row == 1 ? "Front ARB %6.1f" : "Rear ARB  %6.1f",
                  double(std::clamp(car.displayAntiRoll[row == 1 ? 1 : 0] * 0.001f, -99999.0f, 99999.0f)));
}

void DrawPitInstructions(const Car& car) {
  if (IsOwnCar(&car)) DrawOwnPit(car);
  else DrawOtherCarPit(car);
}

void DrawLiveSettings(const Car& car) {
  float top;
  float y;
  if (IsOwnCar(&car)) {
    DrawOwnLive(car);
    int available = 0;
    for (int r = 0; r < kLiveRows; ++r) available += IsLiveRowAvailable(car, r);
    // Repeats the sums of DrawOwnLive, because the handicap line has to land just below its last
    // block. The two must change together: with three settings the top is 0.535 and this line
    // starts at 0.93.
    top = PanelTop(1.0f + 2.5f * float(available));
    y = top + 0.02f + 2.5f * kRowStep * float(available);
  } else {
    // Another car shows no live settings, just a box for the handicap line.
    top = PanelTop(1.0f);
    Box(top);
    y = top + 0.02f;
  }
  // The handicaps, last.
  char mass[32] = {}, restriction[32] = {}, value[72], line[128];
  // A zero handicap leaves its text empty, and the choice below reads that as not present.
  if (car.appliedBallast) std::snprintf(mass, sizeof mass, Tx("3h_x_kilogr"), int(car.appliedBallast));
  if (car.appliedRestriction) std::snprintf(restriction, sizeof restriction, Tx("3h_x_pc_res"), int(car.appliedRestriction));
  if (mass[0] && restriction[0])
    std::snprintf(value, sizeof value, "%s / %s", mass, restriction);
  else
    std::snprintf(value, sizeof value, "%s", mass[0] ? mass : restriction[0] ? restriction : Tx("3h_hcapnone"));
  std::snprintf(line, sizeof line, Tx("3h_s_coln_s"), Tx("3h_handicap"), value);
  Line(line, kTextX, y, 0.58f, Named(kColInfo));
}

}  // namespace kvz

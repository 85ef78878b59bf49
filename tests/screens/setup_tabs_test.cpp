// Every value of the setup tabs, stepped with its arrows on a personal setup as a player steps it: the
// label's text with its unit, one step up and back down from the middle, the ends that do not move, and
// the setup file the garage writes on leaving read back identical to what was shown.
#include <gtest/gtest.h>

#include <cmath>
#include <cstring>

#include "core/dmath.h"
#include "devices/controllers.h"
#include "screens/setup_tabs.h"
#include "tests/screens/garage_fixture.h"
#include "vehicle/apply_setup.h"

namespace kvz {
namespace {

using test::Fmt;

struct Range {
  double lo, hi, step;  // stored units; step 0: a gear-ratio word, stepped by 0.001 of the shown ratio
};

enum Type { kU8, kU16, kF32, kI32 };
using FieldFn = void* (*)(CarSetup&);
using RangeFn = Range (*)(const Car&);
using ShownFn = double (*)(double);
using TextFn = std::string (*)(double left, double right);

struct SetupRow {
  const char* label;  // the start of the label's format
  int occurrence;     // among labels of that format on the tab (rear before front on two-column tabs)
  int tab;
  Type type;
  FieldFn left, right;  // right: the second value of a pair, null for one value
  int side;             // 0 the left value is stepped, 1 the right one
  RangeFn range;
  ShownFn shown;
  TextFn text;          // the label at shown values
  int gear;             // a forward gear (0..6) whose neighbours must stay in order, else -1
};

#define FIELD(expr) [](CarSetup& s) -> void* { return &(expr); }
#define GLOBAL(var) [](CarSetup&) -> void* { return &(var); }
#define RANGE(lo, hi, step) [](const Car&) { return Range{lo, hi, step}; }
#define SHOWN(expr) [](double v) -> double { return expr; }
#define TEXT1(format) [](double a, double) { return Fmt(format, a); }
#define TEXT2(format) [](double a, double b) { return Fmt(format, a, b); }

double AsIs(double v) { return v; }
double PerMm(double v) { return v * 0.001; }
double Ratio(double w) { return 0.5 + w * 7.0 / 65534.0; }
uint16_t RatioWord(double r) { return uint16_t(std::lround((r - 0.5) * 65534.0 / 7.0)); }

Range BrakeTorque(const Car& c) {
  const ValueRange r = GetBrakeTorqueRange(c);
  return {r.min, r.max, 1.0};
}
Range RideHeight(const Car& c, int axle) {
  const ValueRange r = GetRideHeightRange(c, axle);
  return {r.min, r.max, 0.001};
}
Range Pressure(const Car& c, int axle) {
  int lo = 0, hi = 0;
  GetTyrePressureRange(c, axle, &lo, &hi);
  return {double(lo), double(hi), 1.0};
}
// The stiffness range reaches 11 times the car's design load, rounded up to 10 kN/m; damping 1.1 times,
// rounded to 1 kNs/m; both from a tenth of the top.
Range Spring(const Car& c) {
  const double top = 10000.0 * std::ceil(11.0 * EstimateDesignLoad(c) / 10000.0 + 1e-9);
  return {0.1 * top, top, 1000.0};
}
Range Damping(const Car& c) {
  const double top = 1000.0 * std::ceil(1.1 * EstimateDesignLoad(c) / 1000.0 + 1e-9);
  return {0.1 * top, top, 100.0};
}
Range AntiRoll(const Car& c) { return {0.0, Spring(c).hi, 1000.0}; }
// Added mass: 10 kg for each 50 kg of the car's dry mass, at most 200 kg.
Range AddedMass(const Car& c) { return {0.0, std::min(200.0, 10.0 * std::nearbyint(0.02 * c.dryMass)), 1.0}; }
Range MaxLock(const Car& c) {
  int lock = 0;
  for (const NamedSetup& n : c.namedSetups) lock = std::max(lock, int(n.setup.maxLock));
  return {9.0, double(lock), 1.0};
}
Range FrontWing(const Car& c) { return {double(c.wingRanges[4]), double(c.wingRanges[5]), 1.0}; }
Range RearWing(const Car& c) { return {double(c.wingRanges[0]), double(c.wingRanges[1]), 1.0}; }

// Values of a road car with four-wheel drive, traction control and ABS.
const SetupRow kRoadRows[] = {
    {"Fuel load at start", 0, kTabInfo, kI32, GLOBAL(g_fuelStart), nullptr, 0, RANGE(1, 100, 1), AsIs,
     TEXT1("Fuel load at start : %.0f%%"), -1},
    {"Fuel to add", 0, kTabInfo, kI32, GLOBAL(g_fuelPit), nullptr, 0, RANGE(0, 100, 1), AsIs,
     TEXT1("Fuel to add in pit stop : %.0f%%"), -1},
    {"Tyre change", 0, kTabInfo, kI32, GLOBAL(g_tyreLimit), nullptr, 0, RANGE(0, 90, 1), AsIs,
     [](double a, double) { return a == 0 ? std::string("Tyre change : always") : Fmt("Tyre change : if wear > %.0f%%", a); },
     -1},
    {"Voluntary Intake", 0, kTabInfo, kU8, FIELD(s.restriction), nullptr, 0, RANGE(0, 50, 1), AsIs,
     TEXT1("Voluntary Intake Restriction %.0f%%"), -1},
    {"Voluntary Added Mass", 0, kTabInfo, kU8, FIELD(s.ballast), nullptr, 0, AddedMass, AsIs,
     TEXT1("Voluntary Added Mass %.0f kg"), -1},
    {"Added Mass Position", 0, kTabInfo, kU8, FIELD(s.ballastPosition), nullptr, 0, RANGE(0, 100, 1), AsIs,
     TEXT1("Added Mass Position (front) %.0f%%"), -1},
    {"Maximum Per Wheel", 0, kTabBrakes, kF32, FIELD(s.brakeTorque), nullptr, 0, BrakeTorque, AsIs,
     TEXT1("Maximum Per Wheel %.0f Nm"), -1},
    {"Brake Balance", 0, kTabBrakes, kU8, FIELD(s.brakeBalance), nullptr, 0, RANGE(5, 95, 1), AsIs,
     TEXT1("Brake Balance (front) %.0f%%"), -1},
    {"TC Allowed Slip", 0, kTabBrakes, kU8, FIELD(s.tcSlip), nullptr, 0, RANGE(20, 100, 1), SHOWN(v * 0.1),
     TEXT1("TC Allowed Slip %.1f%%"), -1},
    {"TC Minimum Speed", 0, kTabBrakes, kU8, FIELD(s.tcMinSpeed), nullptr, 0, RANGE(5, 20, 1), AsIs,
     TEXT1("TC Minimum Speed %.0f m/s"), -1},
    {"Ride Height", 0, kTabSuspension, kF32, FIELD(s.axles[0].rideHeight), nullptr, 0,
     [](const Car& c) { return RideHeight(c, 0); }, AsIs, TEXT1("Ride Height Reduction %.3f m"), -1},
    {"Ride Height", 1, kTabSuspension, kF32, FIELD(s.axles[1].rideHeight), nullptr, 0,
     [](const Car& c) { return RideHeight(c, 1); }, AsIs, TEXT1("Ride Height Reduction %.3f m"), -1},
    {"Stiffness", 0, kTabSuspension, kF32, FIELD(s.axles[0].spring), nullptr, 0, Spring, PerMm,
     TEXT1("Stiffness %.1f N/mm"), -1},
    {"Stiffness", 1, kTabSuspension, kF32, FIELD(s.axles[1].spring), nullptr, 0, Spring, PerMm,
     TEXT1("Stiffness %.1f N/mm"), -1},
    {"Bump Damping", 0, kTabSuspension, kF32, FIELD(s.axles[0].bump), nullptr, 0, Damping, PerMm,
     TEXT1("Bump Damping %.1f Ns/mm"), -1},
    {"Bump Damping", 1, kTabSuspension, kF32, FIELD(s.axles[1].bump), nullptr, 0, Damping, PerMm,
     TEXT1("Bump Damping %.1f Ns/mm"), -1},
    {"Rebound Damping", 0, kTabSuspension, kF32, FIELD(s.axles[0].rebound), nullptr, 0, Damping, PerMm,
     TEXT1("Rebound Damping %.1f Ns/mm"), -1},
    {"Rebound Damping", 1, kTabSuspension, kF32, FIELD(s.axles[1].rebound), nullptr, 0, Damping, PerMm,
     TEXT1("Rebound Damping %.1f Ns/mm"), -1},
    {"Anti Roll", 0, kTabSuspension, kF32, FIELD(s.axles[0].antiRoll), nullptr, 0, AntiRoll, PerMm,
     TEXT1("Anti Roll %.1f N/mm"), -1},
    {"Anti Roll", 1, kTabSuspension, kF32, FIELD(s.axles[1].antiRoll), nullptr, 0, AntiRoll, PerMm,
     TEXT1("Anti Roll %.1f N/mm"), -1},
    {"Maximum Lock", 0, kTabSteering, kU8, FIELD(s.maxLock), nullptr, 0, MaxLock, AsIs,
     TEXT1("Maximum Lock %.1f\xB0"), -1},
    {"Parallel Steer", 0, kTabSteering, kU8, FIELD(s.parallelSteer), nullptr, 0, RANGE(0, 100, 1), AsIs,
     TEXT1("Parallel Steer %.0f%%"), -1},
    {"Toe In", 0, kTabSteering, kU8, FIELD(s.axles[1].toe), nullptr, 0, RANGE(0, 18, 1), SHOWN((v - 9) * 0.1),
     TEXT1("Toe In %+.1f\xB0"), -1},
    {"Toe In", 1, kTabSteering, kU8, FIELD(s.axles[0].toe), nullptr, 0, RANGE(0, 18, 1), SHOWN((v - 9) * 0.1),
     TEXT1("Toe In %+.1f\xB0"), -1},
    {"Controller wheel", 0, kTabSteering, kF32, GLOBAL(g_controlState.settings.wheelTurn), nullptr, 0,
     RANGE(90, 900, 10), AsIs, TEXT1("Controller wheel turns %.0f\xB0"), -1},
    {"Viscous Torque", 0, kTabFinalDrive, kU8, FIELD(s.centreViscousTorque), nullptr, 0, RANGE(1, 20, 1), AsIs,
     TEXT1("Viscous Torque %.0f Nms/rad"), -1},
    {"Front Torque Split", 0, kTabFinalDrive, kU8, FIELD(s.frontTorqueSplit), nullptr, 0, RANGE(5, 95, 1), AsIs,
     TEXT1("Front Torque Split %.0f%%"), -1},
    {"First", 0, kTabFinalDrive, kU16, FIELD(s.gearRatios[0]), nullptr, 0, RANGE(0, 65534, 0), Ratio,
     TEXT1("First %.3f"), 0},
    {"Second", 0, kTabFinalDrive, kU16, FIELD(s.gearRatios[1]), nullptr, 0, RANGE(0, 65534, 0), Ratio,
     TEXT1("Second %.3f"), 1},
    {"Third", 0, kTabFinalDrive, kU16, FIELD(s.gearRatios[2]), nullptr, 0, RANGE(0, 65534, 0), Ratio,
     TEXT1("Third %.3f"), 2},
    {"Fourth", 0, kTabFinalDrive, kU16, FIELD(s.gearRatios[3]), nullptr, 0, RANGE(0, 65534, 0), Ratio,
     TEXT1("Fourth %.3f"), 3},
    {"Fifth", 0, kTabFinalDrive, kU16, FIELD(s.gearRatios[4]), nullptr, 0, RANGE(0, 65534, 0), Ratio,
     TEXT1("Fifth %.3f"), 4},
    {"Sixth", 0, kTabFinalDrive, kU16, FIELD(s.gearRatios[5]), nullptr, 0, RANGE(0, 65534, 0), Ratio,
     TEXT1("Sixth %.3f"), 5},
    {"Final Drive Ratio", 0, kTabFinalDrive, kU16, FIELD(s.finalDrive), nullptr, 0, RANGE(0, 65534, 0), Ratio,
     TEXT1("Final Drive Ratio %.3f"), -1},
    {"Pressure", 0, kTabTyres, kU16, FIELD(s.axles[1].pressureLeft), FIELD(s.axles[1].pressureRight), 0,
     [](const Car& c) { return Pressure(c, 1); }, AsIs, TEXT2("Pressure (L / R) %.0f kPa / %.0f kPa"), -1},
    {"Pressure", 0, kTabTyres, kU16, FIELD(s.axles[1].pressureLeft), FIELD(s.axles[1].pressureRight), 1,
     [](const Car& c) { return Pressure(c, 1); }, AsIs, TEXT2("Pressure (L / R) %.0f kPa / %.0f kPa"), -1},
    {"Pressure", 1, kTabTyres, kU16, FIELD(s.axles[0].pressureLeft), FIELD(s.axles[0].pressureRight), 0,
     [](const Car& c) { return Pressure(c, 0); }, AsIs, TEXT2("Pressure (L / R) %.0f kPa / %.0f kPa"), -1},
    {"Pressure", 1, kTabTyres, kU16, FIELD(s.axles[0].pressureLeft), FIELD(s.axles[0].pressureRight), 1,
     [](const Car& c) { return Pressure(c, 0); }, AsIs, TEXT2("Pressure (L / R) %.0f kPa / %.0f kPa"), -1},
    {"Camber", 0, kTabTyres, kU8, FIELD(s.axles[1].camberLeft), FIELD(s.axles[1].camberRight), 0, RANGE(0, 90, 1),
     SHOWN((v - 45) * 0.1), TEXT2("Camber (left / right) %+.1f\xB0 / %+.1f\xB0"), -1},
    {"Camber", 0, kTabTyres, kU8, FIELD(s.axles[1].camberLeft), FIELD(s.axles[1].camberRight), 1, RANGE(0, 90, 1),
     SHOWN((v - 45) * 0.1), TEXT2("Camber (left / right) %+.1f\xB0 / %+.1f\xB0"), -1},
    {"Camber", 1, kTabTyres, kU8, FIELD(s.axles[0].camberLeft), FIELD(s.axles[0].camberRight), 0, RANGE(0, 90, 1),
     SHOWN((v - 45) * 0.1), TEXT2("Camber (left / right) %+.1f\xB0 / %+.1f\xB0"), -1},
    {"Camber", 1, kTabTyres, kU8, FIELD(s.axles[0].camberLeft), FIELD(s.axles[0].camberRight), 1, RANGE(0, 90, 1),
     SHOWN((v - 45) * 0.1), TEXT2("Camber (left / right) %+.1f\xB0 / %+.1f\xB0"), -1},
};

// Values of a single-seater with wings and clutch-pack differentials.
const SetupRow kRaceRows[] = {
    {"Voluntary Added Mass", 0, kTabInfo, kU8, FIELD(s.ballast), nullptr, 0, AddedMass, AsIs,
     TEXT1("Voluntary Added Mass %.0f kg"), -1},
    {"Locking (power", 0, kTabFinalDrive, kU8, FIELD(s.axles[0].diffLockPower), FIELD(s.axles[0].diffLockCoast), 0,
     RANGE(10, 80, 1), AsIs, TEXT2("Locking (power / coast) %.0f%% / %.0f%%"), -1},
    {"Locking (power", 0, kTabFinalDrive, kU8, FIELD(s.axles[0].diffLockPower), FIELD(s.axles[0].diffLockCoast), 1,
     RANGE(10, 80, 1), AsIs, TEXT2("Locking (power / coast) %.0f%% / %.0f%%"), -1},
    {"Preload", 0, kTabFinalDrive, kU8, FIELD(s.axles[0].diffPreload), nullptr, 0, RANGE(0, 80, 1), SHOWN(v * 10),
     TEXT1("Preload %.0f Nm"), -1},
    {"Front Wing Angle", 0, kTabDownforce, kU8, FIELD(s.frontWing), nullptr, 0, FrontWing, AsIs,
     TEXT1("Front Wing Angle %.0f\xB0"), -1},
    {"Rear Wing Angle", 0, kTabDownforce, kU8, FIELD(s.rearWing), nullptr, 0, RearWing, AsIs,
     TEXT1("Rear Wing Angle %.0f\xB0"), -1},
    {"Test speed", 0, kTabDownforce, kF32, GLOBAL(g_setupTestSpeed), nullptr, 0, RANGE(0, 100, 0.1), AsIs,
     TEXT1("Test speed %.1f m/s"), -1},
};

// Rows only some definitions have, shown on the road car with those features switched on: engine brake
// reduction, caster of a front axle of suspension type 0, a single damper setting, one locking value, and
// viscous front differential.
const SetupRow kFeatureRows[] = {
    {"Engine Brake Reduction", 0, kTabBrakes, kU8, FIELD(s.engineBrakeReduction), nullptr, 0, RANGE(0, 100, 1), AsIs,
     TEXT1("Engine Brake Reduction %.0f%%"), -1},
    {"Caster", 0, kTabSteering, kU8, FIELD(s.axles[1].caster), nullptr, 0, RANGE(40, 240, 1), SHOWN(v * 0.1),
     TEXT1("Caster %.1f\xB0"), -1},
    {"Damping", 0, kTabSuspension, kF32, FIELD(s.axles[0].rebound), nullptr, 0, Damping, PerMm,
     TEXT1("Damping %.1f Ns/mm"), -1},
    {"Damping", 1, kTabSuspension, kF32, FIELD(s.axles[1].rebound), nullptr, 0, Damping, PerMm,
     TEXT1("Damping %.1f Ns/mm"), -1},
    {"Locking %", 0, kTabFinalDrive, kU8, FIELD(s.axles[1].diffLockPower), nullptr, 0, RANGE(10, 80, 1), AsIs,
     TEXT1("Locking %.0f%%"), -1},
    {"Viscous Torque", 0, kTabFinalDrive, kU8, FIELD(s.axles[0].diffViscousTorque), nullptr, 0, RANGE(1, 20, 1),
     AsIs, TEXT1("Viscous Torque %.0f Nms/rad"), -1},
};

// The tables' shorthands end here: the folder's other test files compile in the same unit.
#undef FIELD
#undef GLOBAL
#undef RANGE
#undef SHOWN
#undef TEXT1
#undef TEXT2

double Read(Type t, void* p) {
  switch (t) {
    case kU8: return *static_cast<uint8_t*>(p);
    case kU16: return *static_cast<uint16_t*>(p);
    case kF32: return *static_cast<float*>(p);
    default: return *static_cast<int*>(p);
  }
}
void Write(Type t, void* p, double v) {
  switch (t) {
    case kU8: *static_cast<uint8_t*>(p) = uint8_t(std::lround(v)); break;
    case kU16: *static_cast<uint16_t*>(p) = uint16_t(std::lround(v)); break;
    case kF32: *static_cast<float*>(p) = float(v); break;
    default: *static_cast<int*>(p) = int(std::lround(v)); break;
  }
}

class SetupTabsTest : public test::GarageFixture {
 protected:
  CarSetup& Record() { return g_garage->setup; }
  void* Stepped(const SetupRow& r) { return (r.side == 1 ? r.right : r.left)(Record()); }
  double Value(const SetupRow& r) { return Read(r.type, Stepped(r)); }

  // The value as a file or another row left it; a gear keeps its neighbours in order around it.
  void Put(const SetupRow& r, double v) {
    if (r.gear >= 0) {
      for (int g = 0; g < 7; ++g) {
        const double ratio = v == 0 ? 0.5 : v == 65534 ? 7.5 : Ratio(v) + 0.1 * (r.gear - g);
        Record().gearRatios[g] = g == r.gear ? uint16_t(v) : RatioWord(std::clamp(ratio, 0.5, 7.5));
      }
    } else {
      Write(r.type, Stepped(r), v);
    }
    Frame();
  }

  int Label(const SetupRow& r) {
    const int i = FindLabel(r.label, r.occurrence);
    EXPECT_GE(i, 0) << r.label << " #" << r.occurrence;
    return i;
  }
  // The label's text at the values now held.
  std::string Expected(const SetupRow& r) {
    const double left = r.shown(Read(r.type, r.left(Record())));
    const double right = r.right ? r.shown(Read(r.type, r.right(Record()))) : 0.0;
    return r.text(left, right);
  }
  // Arrows of the stepped value: after the label, down, slider, up (a pair's right set follows).
  void Step(const SetupRow& r, bool up) {
    const int i = Label(r);
    if (i < 0) return;
    ClickButton(i + 3 * r.side + (up ? 3 : 1));
  }

  void CheckRow(const SetupRow& r) {
    SCOPED_TRACE(std::string(r.label) + " #" + std::to_string(r.occurrence) + " side " + std::to_string(r.side));
    ClickTab(r.tab);
    const Range range = r.range(*g_garageCar);
    ASSERT_LT(range.lo, range.hi);
    const double step = range.step;
    // One step up from the middle and back.
    double mid = (range.lo + range.hi) / 2;
    if (step == 0)
      mid = RatioWord(std::round(Ratio(mid) * 1000.0) / 1000.0);
    else if (r.type == kF32)
      mid = step * std::round(mid / step);  // the arrows step on multiples of the step
    else
      mid = std::round(mid);
    Put(r, mid);
    if (Label(r) < 0) return;
    EXPECT_EQ(LabelText(Label(r)), Expected(r));
    Step(r, true);
    if (step == 0)
      EXPECT_NEAR(r.shown(Value(r)), r.shown(mid) + 0.001, 1e-4);
    else
      EXPECT_NEAR(Value(r), mid + step, step * 1e-3);
    EXPECT_EQ(LabelText(Label(r)), Expected(r));
    Step(r, false);
    EXPECT_NEAR(r.shown(Value(r)), r.shown(mid), step == 0 ? 1e-4 : 1e-3 * std::fabs(r.shown(mid + step) - r.shown(mid)));
    // The ends hold.
    for (const double end : {range.lo, range.hi}) {
      Put(r, end);
      Step(r, end == range.hi);
      EXPECT_NEAR(Value(r), end, 1e-4 * std::max(1.0, std::fabs(end)));
      EXPECT_EQ(LabelText(Label(r)), Expected(r));
    }
    // A value of the setup marks it changed; the strategy and the test speed are not the setup's.
    const char* field = static_cast<const char*>(r.left(Record()));
    const char* record = reinterpret_cast<const char*>(&Record());
    if (field >= record && field < record + sizeof(CarSetup)) {
      EXPECT_TRUE(g_garage->setupChanged);
    }
  }

  // Every row stepped on a personal setup; the garage, left, writes the setup, which reads back as shown.
  void CheckRows(const char* car, const char* name, const SetupRow* rows, size_t count,
                 void (*feature)(Car&, CarSetup&) = nullptr) {
    OpenGarage(car);
    NewSetup(name);
    ASSERT_EQ(g_setupIndex, -1);
    ASSERT_STREQ(g_setupName, name);
    if (feature) {
      feature(*g_garageCar, Record());
      Frame();
    }
    for (size_t i = 0; i < count; ++i) CheckRow(rows[i]);
    const CarSetup shown = Record();
    ASSERT_TRUE(ClickText(Tx("3a_capitlok")));
    Frame();
    EXPECT_EQ(g_garage, nullptr);
    CarSetup read{};
    ASSERT_TRUE(LoadSetupFile(read, (std::string("data/setups/") + g_cars[FindCarName(car)].code + "_" + name + ".set").c_str()));
    EXPECT_EQ(std::memcmp(&read, &shown, sizeof read), 0);
  }
};

TEST_F(SetupTabsTest, RoadCarRowsStepClampAndSave) {
  g_controlType = 1;
  CheckRows("TAVO GT", "road", kRoadRows, std::size(kRoadRows));
}

TEST_F(SetupTabsTest, RaceCarRowsStepClampAndSave) {
  CheckRows("FORMULA QR", "race", kRaceRows, std::size(kRaceRows));
}

TEST_F(SetupTabsTest, RowsOfOptionalFeaturesStepClampAndSave) {
  CheckRows("TAVO GT", "features", kFeatureRows, std::size(kFeatureRows), [](Car& car, CarSetup& s) {
    car.aidFlags |= 4;
    car.axles[1].rimBytes[0] = 0;
    car.vehicleFlags |= int32_t(kVehOneDamper | kVehCoastFollowsPower);
    s.axles[1].diffType = 3;
    s.axles[0].diffType = 2;
    s.axles[1].caster = 60;
  });
}

}  // namespace
}  // namespace kvz

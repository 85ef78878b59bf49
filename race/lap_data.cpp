// The lap-data file: a 1024-byte header (driver, car, track and the car's static data), then one
// 192-byte frame per physics step of the lap. The header's counts and times are completed when the lap
// ends. The file is written to a temporary name and only takes its own name once complete.
#include "race/lap_data.h"

#include <algorithm>
#include <cmath>
#include <cstdio>
#include <cstring>
#include <map>
#include <memory>
#include <string>

#include "core/datafile.h"
#include "core/dmath.h"
#include "core/fileutil.h"
#include "core/program.h"
#include "core/textutil.h"
#include "core/uitext.h"
#include "core/vecmath.h"
#include "race/race_state.h"
#include "race/session.h"
#include "ui/message.h"
#include "ui/text_entry.h"
#include "vehicle/car.h"
#include "world/ai_path_info.h"
#include "world/world.h"

namespace kvz {

namespace {

constexpr char kLapDataMagic[] = "KVZRAF";
constexpr int kVersion = 246;
constexpr int kNameBytes = 48;

// The open files, by car; a car has one at most, and only while its lap-data state is 2.
std::map<const Car*, std::unique_ptr<DataFile>>& OpenFiles() {
  // Built on the first call. The map owns the files, so erasing an entry destroys its DataFile.
  static std::map<const Car*, std::unique_ptr<DataFile>> files;
  return files;
}

// Uses find rather than the map's index operator, so asking about a car without a file adds no
// empty entry.
DataFile* FileOf(const Car& car) {
  auto it = OpenFiles().find(&car);
  return it == OpenFiles().end() ? nullptr : it->second.get();
}

// Counts the hot-lap check mode's frames: every tenth is written.
int g_checkStepCounter = 0;

std::string FileName(const Car& car) {
  // strnlen stops at 48 bytes, so a name that fills its buffer without a terminating zero is not
  // read past its end.
  return std::string("data/raf/") + std::string(car.timing.lapDataName, strnlen(car.timing.lapDataName, kNameBytes)) +
         ".raf";
}

// The car's point on its z axis at the height of its lowest collision point.
Vec3 ReferencePoint(const Car& car) { return Vec3{0.0f, 0.0f, car.lowestPoint}; }

void WriteFloats(DataFile& f, std::initializer_list<float> values) {
  for (float v : values) f.WriteFloat(v);
}

void WriteText(DataFile& f, const std::string& text, size_t n) { f.WritePaddedText(text.c_str(), n); }

// A wheel block is 128 bytes: 32 up to the short, 16 for the four rates, then 80 zeros.
// WriteHeaderBody fills absent wheels with the same 128, so a field added here must be taken out
// of the zeros. The centre is stored relative to the reference point.
void WriteWheelSetup(DataFile& f, const Car& car, const Wheel& w) {
  const WheelDef& d = car.axles[w.axle == 1 ? 1 : 0];
  const Vec3 p = ReferencePoint(car);
  WriteFloats(f, {w.centre.x - p.x, w.centre.y - p.y, w.centre.z - p.z, d.tyreRadius, d.tyreWidth, w.maxCompression});
  f.WriteInt(0);
  f.WriteByte(0);
  f.WriteByte(d.tyreType & 0xFF);
  f.WriteShort(0);
  WriteFloats(f, {w.springRate, w.bumpDamping, w.reboundDamping, w.baseHeight});
  f.WriteZeros(80);
}

// Gives 32 bytes: seven floats, two scaled bytes and a zero short. The inverse of the car's
// rotation turns the wheel force into the car's own axes.
void WriteWheelFrame(DataFile& f, const Wheel& w, const Mat3& inverse) {
  Vec3 force;
  Mat3::Transform(inverse, Vec3{w.force.x, w.force.y, w.force.z}, force);
  // Rounding can leave a sine slightly beyond 1; the clamp keeps the arcsine defined.
  const float incline = DAsin(std::clamp(w.camberSine, -1.0f, 1.0f));
  WriteFloats(f, {w.compression, w.steerAngle, force.x, force.y, force.z, w.angularSpeed, incline});
  // 353.4 K gives 80.25 and is stored as 80. Values outside 0 to 255 are clamped, and one that is
  // not finite becomes 0 because it has no valid conversion to int.
  const float celsius = TyreAirTemperature(w) - 273.15f;
  f.WriteByte(std::isfinite(celsius) ? std::clamp(RoundEven(celsius), 0, 255) : 0);
  const float horizontal = std::sqrt(w.force.x * w.force.x + w.force.y * w.force.y);
  // Horizontal force as a share of the load, with 255 for equal: 3000 over 4000 gives 191.25,
  // stored as 191. A wheel without load stores 0 instead of dividing by zero.
  const float ratio = w.normalForce > 0.0f ? 255.0f * horizontal / w.normalForce : 0.0f;
  f.WriteByte(std::isfinite(ratio) ? std::clamp(RoundEven(ratio), 0, 255) : 0);
  f.WriteShort(0);
}

// "unknown" without a configuration; a reversed one ends in "_REV" within the 16 bytes.
std::string ConfigurationText(const World* w) {
  std::string name = w ? w->GetConfigNameFromFile() : std::string("unknown");
  // 11 characters and the 4 of "_REV" make 15, which leaves the last of the 16 bytes for a
  // terminating zero.
  if (w && w->reversed) return name.substr(0, 11) + "_REV";
  return name.substr(0, 15);
}

void WriteHeaderStart(DataFile& f) {
  const World* w = g_trackWorld;
  f.WriteByte(2);
  // Ten times larger in the check mode, matching WriteLapDataFrame, which then keeps one frame in
  // ten.
  f.WriteByte(g_programMode == kModeReplayCheck ? 100 : 10);
  f.WriteShort(0);
  f.WriteShort(kLapDataHeaderBytes);
  f.WriteShort(kLapDataFrameBytes);
  f.WriteShort(kLapDataWheelBytes);
  f.WriteShort(kLapDataFirstWheel);
  // Holds the place of the frame count, which CloseLapDataFile writes at offset 20 when the lap
  // ends.
  f.WriteInt(0);
  char code[4] = {};
  if (w) {
    const std::string text = KnowledgeTrackCode(*w);
    std::memcpy(code, text.data(), std::min(text.size(), sizeof code));
  }
  f.WriteBytes(code, 4);
  float finish = 0.0f;
  if (w && w->timingPath) {
    const TrackPath& p = *w->timingPath;
    if (p.checkpointNode[0] >= 0 && p.checkpointNode[0] < p.nodeCount) finish = p.nodes[p.checkpointNode[0]].distance;
  }
  f.WriteFloat(finish);
}

void WriteHeaderBody(DataFile& f, const Car& car, const RaceEntry& e) {
  const World* w = g_trackWorld;
  // The name can fill all 24 bytes without a terminator; the 25th byte stays zero and ends it.
  char driver[25] = {};
  std::memcpy(driver, e.driver.name, 24);
  f.WriteTextNoColours(driver, 32);
  f.WritePaddedText(e.choice.carName, 32);
  WriteText(f, w ? w->siteName : "", 32);
  WriteText(f, ConfigurationText(w), 16);
  WriteText(f, w ? w->GetLightSchemeName(w->lightScheme) : "", 16);
  WriteText(f, g_versionText, 8);
  f.WriteByte(e.driver.playerFlags & 0xFF);
  f.WriteByte(car.WheelCount());
  // Offset 170, the lap validity; the 16 zero bytes two lines below start at 172 and take the
  // sector times. CloseLapDataFile fills both, so nothing before them may change size.
  f.WriteByte(0);
  f.WriteByte(w ? w->GetCheckpointCount() : 0);
  f.WriteZeros(16);
  float wheels = 0.0f;
  for (const Wheel& wh : car.wheels) wheels += wh.mass;
  const CarSetup* s = car.activeSetup;
  WriteFloats(f, {car.mass, car.mass - wheels, s ? s->axles[0].antiRoll : 0.0f, s ? s->axles[1].antiRoll : 0.0f,
                  car.finalDrive});
  // Gear slots 0 and 1 are not counted, and the ratios below start at slot 2. With gearCount 7
  // this writes 5, then the ratios of slots 2 to 6 and two zeros.
  f.WriteByte(std::max(car.gearCount - 2, 0));
  f.WriteByte(0);
  f.WriteShort(0);
  for (int g = 2; g <= 8; ++g) f.WriteFloat(g < car.gearCount && g < kMaxGearSlots ? car.gearRatios[g] : 0.0f);
  // Brings the header to byte 512; the four wheel blocks of 128 bytes then end it at exactly 1024,
  // where the frames begin.
  f.WriteZeros(272);
  for (int i = 0; i < 4; ++i) {
    if (i < car.WheelCount())
      WriteWheelSetup(f, car, car.wheels[size_t(i)]);
    else
      f.WriteZeros(128);
  }
}

// If several entries share the car, the last one wins. Null without a race or a matching entry.
RaceEntry* LastEntryOf(const Car& car) {
  RaceState* rs = g_raceState;
  RaceEntry* found = nullptr;
  for (int i = 0; rs && i < rs->entrantCount; ++i)
    if (rs->entrants[i].car == &car) found = &rs->entrants[i];
  return found;
}

}  // namespace

// Closing first completes a lap still being written and sets the lap-data state to 0. A successful
// start does not raise the state again; the returned 1 tells the caller that the file is open.
int StartLapData(Car& car) {
  CloseLapDataFile(car);
  // The driver is found first: a car nobody drives leaves no file behind.
  RaceEntry* e = LastEntryOf(car);
  if (!e) {
    AddErrorMessage("Output : Could not find car's driver");
    return 0;
  }
  auto f = std::make_unique<DataFile>();
  if (!MakeFolder("data/raf") || !f->Create(nullptr, FileName(car), kLapDataMagic, kVersion)) {
    AddErrorMessage("Output : Could not open file");
    return 0;
  }
  WriteHeaderStart(*f);
  WriteHeaderBody(*f, car, *e);
  // CloseLapDataFile writes this counter into the header, so it must start from zero with each
  // file.
  car.timing.lapDataFrames = 0;
  OpenFiles()[&car] = std::move(f);
  AddInfoMessage("Output : Started lap");
  return 1;
}

void WriteLapDataFrame(Car& car) {
  DataFile* f = FileOf(car);
  if (!f) return;
  if (g_programMode == kModeReplayCheck) {
    const int counter = g_checkStepCounter;
    g_checkStepCounter = (g_checkStepCounter + 1) % 10;
    if (counter != 0) return;
  }
  // The frame is 64 bytes for the car, then four wheels of 32. The field order and sizes below
  // must keep the first wheel at kLapDataFirstWheel.
  const Mat3& R = car.rotation;
  FixedVec3 at;
  Mat3::TransformToFixed(R, ReferencePoint(car), car.position, at);
  Mat3 inverse;
  Mat3::Invert(R, inverse);
  const CarDrive& d = car.drive;
  // The driver's steering, not the road wheels' angle (a bike's balance turns those on its own).
  WriteFloats(*f, {car.engine.throttle, d.brake, d.inputAngle, car.engine.clutchPedal, d.handbrake});
  f->WriteByte(car.gear);
  // Steps of 0.05 up to 6 either way: 1.5 is stored as 30, and 7 is held at 120.
  for (float g : {d.gForce.x, d.gForce.y, d.gForce.z})
    f->WriteByte(std::isfinite(g) ? std::clamp(RoundEven(g * 20.0f), -120, 120) : 0);
  // The odometer counts in 65536ths, so 131072 is written as 2.0.
  WriteFloats(*f, {car.speed, float(double(d.odometer) / 65536.0)});
  at.Write(*f);
  WriteFloats(*f, {car.engine.speed, car.progress.lapPosition});
  // Only the first two columns of the rotation are stored; the third is their cross product. A
  // component of 1.0 becomes 32767.
  for (int axis = 0; axis < 2; ++axis)
    for (int row = 0; row < 3; ++row)
      f->WriteShort(std::clamp(RoundEven(R.m[row * 3 + axis] * 32767.0f), -32767, 32767));
  for (int i = 0; i < 4; ++i) {
    if (i < car.WheelCount())
      WriteWheelFrame(*f, car.wheels[size_t(i)], inverse);
    else
      f->WriteZeros(kLapDataWheelBytes);
  }
  ++car.timing.lapDataFrames;
}

void CloseLapDataFile(Car& car) {
  car.timing.lapDataState = 0;
  auto it = OpenFiles().find(&car);
  if (it == OpenFiles().end()) return;
  // Taken out of the map before the header is completed, so the car no longer counts as writing a
  // file, whatever happens below.
  std::unique_ptr<DataFile> f = std::move(it->second);
  OpenFiles().erase(it);
  AddInfoMessage("Output : Finished");
  // These offsets count from the start of the file, 8 bytes before the first byte that
  // WriteHeaderStart writes.
  f->SeekWrite(20);
  f->WriteInt(car.timing.lapDataFrames);
  f->SeekWrite(170);
  f->WriteByte(car.timing.lapValidity);
  f->SeekWrite(172);
  for (int32_t t : car.timing.sectorTimes) f->WriteInt(t * 10);
  // A file that could not be written whole is not left under its name.
  if (!f->Close()) AddErrorMessage("Output : Could not write file");
}

bool ArmLapDataName(Car& car, const char* name) {
  char clean[kNameBytes] = {};
  CopyText(clean, name ? name : "", sizeof clean);
  RemoveFileNameChars(clean);
  if (!clean[0]) {
    AddInfoMessage("No data will be output to file");
    car.timing.lapDataState = 0;
    return true;
  }
  if (!IsPlainFileName(clean) || std::strcmp(clean, ".") == 0 || std::strcmp(clean, "..") == 0) return false;
  char text[96];
  std::snprintf(text, sizeof text, "Next lap data output to file %s.raf", clean);
  AddInfoMessage(text);
  // Reached only after the checks, so a refused name leaves an earlier name and its armed state as
  // they were.
  std::memcpy(car.timing.lapDataName, clean, sizeof clean);
  car.timing.lapDataState = 1;
  return true;
}

namespace {

// The car is the one viewed when the name is entered, which need not be the one viewed when the
// prompt opened.
void LapDataNameEntered(Screen*, const char* text, int) {
  Car* car = g_gameSession ? g_gameSession->viewedCar : nullptr;
  if (!car) {
    AddErrorMessage("no cars in race");
    return;
  }
  // Arming now would turn state 2 into 1 while the car's file is still open.
  if (car->timing.lapDataState == 2) {
    AddErrorMessage("Already outputting lap data");
    return;
  }
  if (!ArmLapDataName(*car, text)) AddErrorMessage("Output : Could not open file");
}

}  // namespace

void OpenLapDataPrompt(Screen* owner) {
  OpenTextEntry(owner, LapDataNameEntered, TranslateMessageText("Name of next lap data file"), kNameBytes, 0, nullptr, 0,
                kEntryFileName, "data/raf/%s.raf");
}

}  // namespace kvz

/*
 * Turns a binary vehicle definition into a ready Car and writes one back. CreateCar makes the path
 * from a name, ReadVehicleFile opens it, and ReadVehicleDefinition reads the fields in file order,
 * checks counts and codes, upgrades older data, builds the collision shape, applies the setup and
 * finally resets the car's state. The reader and WriteVehicleDefinition have to agree on field
 * order and on the flags that make a field optional, so a change to one needs the same change in
 * the other. The active setup and colours are pointers, into the car's own lists or to the
 * caller's data.
 */
#include "vehicle/vehdef.h"

#include <cmath>
#include <cstring>

#include "core/datafile.h"
#include "core/dmath.h"
#include "core/fileutil.h"
#include "core/log.h"
#include "render/colour.h"
#include "render/car_models.h"
#include "render/physics_shape.h"
#include "vehicle/apply_setup.h"
#include "vehicle/body.h"
#include "vehicle/contact.h"
#include "vehicle/engine_file.h"
#include "vehicle/track_progress.h"
#include "vehicle/vehicle_class.h"

namespace kvz {

namespace {

// Handles ASCII letters only and goes through unsigned char, so the result does not depend on the
// locale and is never negative.
int Upper(char c) {
  const unsigned char u = static_cast<unsigned char>(c);
  return (u >= 'a' && u <= 'z') ? u - 32 : u;
}

bool SameCode(const char* a, const char* b) {
  for (; *a && *b; ++a, ++b)
    if (Upper(*a) != Upper(*b)) return false;
  // The loop stops at the end of the shorter text, so this is true only when both have ended: "pl"
  // matches "PL", but "PL" does not match "PLX".
  return *a == *b;
}

// n bytes of text into an n + 1 buffer, always terminated.
void ReadText(DataFile& f, char* out, size_t n) {
  f.ReadBytes(out, n);
  out[n] = 0;
}

// Writes a field of exactly n bytes, cut or padded with zeros, which ReadText can take back. n
// must not exceed the 32 bytes of buf.
void WriteText(DataFile& f, const char* text, size_t n) {
  char buf[32] = {};
  std::memcpy(buf, text, strnlen(text, n));
  f.WriteBytes(buf, n);
}

void ReadFloats(DataFile& f, float* out, int n) {
  for (int i = 0; i < n; ++i) out[i] = f.ReadFloat();
}

void WriteFloats(DataFile& f, const float* v, int n) {
  for (int i = 0; i < n; ++i) f.WriteFloat(v[i]);
}

// Names that become parts of file names: letters and digits only.
bool IsCodeName(const char* s, bool allowEmpty) {
  if (!*s) return allowEmpty;
  for (; *s; ++s) {
    const unsigned char c = static_cast<unsigned char>(*s);
    // An underscore passes too; dots, slashes and spaces do not.
    if (!((c >= 'A' && c <= 'Z') || (c >= 'a' && c <= 'z') || (c >= '0' && c <= '9') || c == '_')) return false;
  }
  return true;
}

// Lets a reader set the reason and leave in one statement; in ReadVehicleDefinition the false
// becomes its 0 for failure.
bool Refuse(std::string* why, const char* reason) {
  if (why) *why = reason;
  return false;
}

// Converts the light colours of definitions before version 252. Bit 24 of vehicleFlags2 marks them
// as done, so a second call changes nothing.
void UpgradeLightColours(Car& car, int version) {
  if (version >= 252 || (car.vehicleFlags2 & (1 << 24))) return;
  car.vehicleFlags2 |= 1 << 24;
  for (int s = 0; s < 8; ++s) {
    uint8_t* c = car.lightColours[s];
    c[3] = 0;
    // These three entries lose only their fourth byte; the brightness limit below is not for them.
    if (s == 1 || s == 5 || s == 6) continue;
    const int largest = std::max(c[0], std::max(c[1], c[2]));
    // Scaling by the largest channel keeps the hue: {240, 120, 60} becomes {180, 90, 45}. The
    // largest value is taken beforehand because the channels are overwritten in place.
    if (largest > 180)
      for (int i = 0; i < 3; ++i) c[i] = uint8_t(c[i] * 180 / largest);
  }
  // Has to follow the loop, as it takes two thirds of the already limited entry 0: a channel of
  // 180 gives 120.
  for (int i = 0; i < 3; ++i) car.lightColours[2][i] = uint8_t(car.lightColours[0][i] * 2 / 3);
  const uint8_t amber[4] = {240, 40, 20, 0};
  std::memcpy(car.lightColours[5], amber, 4);
}

// Edits the model in place, and only its direct children of type 10. A moved child no longer
// matches either old position, so running this again on the same model moves nothing further.
void AdjustSharedModel(ObjectModel& m, const char* code) {
  if (SameCode(code, "PL") || SameCode(code, "ZO")) return;
  for (ObjectModel& c : m.children) {
    if (c.type != 10) continue;
    c.pitch = c.heading = 1280;
    if (c.position[1] == 8700 && c.position[2] == 60749) {
      c.position[1] = 11780;
      c.position[2] = 60740;
    } else if (c.position[1] == 16641 && c.position[2] == 70125) {
      c.position[1] = 25000;
      c.position[2] = 70000;
    }
  }
}


// Fills in rim data for definitions before version 252 and widens the wheel model to suit. It
// needs the axles, wheelStyle and wheelModel already read. A non-zero rimBytes[4] means the work
// is done, which keeps the model from being widened twice.
void UpgradeWheels(Car& car, int version) {
  WheelDef& rear = car.axles[0];
  WheelDef& front = car.axles[1];
  if (version >= 252 || rear.rimBytes[4] != 0) return;
  if (car.wheelStyle[0] < 2 || car.wheelStyle[0] > 22) car.wheelStyle[0] = 2;
  for (WheelDef* d : {&rear, &front}) {
    d->rimBytes[4] = 5;
    d->rimBytes[5] = 6;
    d->rimBytes[1] = 2;
  }
  // The rear tyre's aspect ratio decides for both axles, and the 4 replaces the 2 set just above.
  if (rear.aspectRatio < 0.355f)
    for (WheelDef* d : {&rear, &front}) {
      d->rimBytes[3] = 1;
      d->rimBytes[1] = 4;
    }
  const float r = front.rimWidth * 0.5f;
  // Written as a negated test so that a NaN width leaves here as well as zero or a negative one,
  // before the division.
  if (!(r > 0.0f)) return;
  // Adds 5 mm to half the front rim's width: a 0.178 m rim has r = 0.089 and k of about 1.056, so
  // a point at z = 1000 moves to 1056.
  const float k = (r + 0.005f) / r;
  std::vector<ObjectModel*> stack{&car.wheelModel};
  // Walks the whole tree with a stack of pointers. They stay valid because only point coordinates
  // change and no children list grows or shrinks meanwhile.
  while (!stack.empty()) {
    ObjectModel* m = stack.back();
    stack.pop_back();
    for (ModelPoint& p : m->points) p.z = RoundEven(double(p.z) * double(k));
    for (ObjectModel& c : m->children) stack.push_back(&c);
  }
}

// The sound part of the car's default engine file; the design values came with the definition and
// are kept (a temporary engine takes the file's header). A missing file leaves a silent car.
void LoadEngineSound(Car& car) {
  const std::string path = ResolvePath(std::string("data/engine/") + car.shortName + "_default.eng");
  Engine header;
  if (!LoadEngine(&header, path, 1, &car.engine)) WriteLogFormat("engine sound not loaded: %s", path.c_str());
}

}  // namespace

// Builds the contact points and faces from the body model, for the variant the active setup picks.
// Without a model, or when the shape is refused, the car keeps the shape it had; physicsShapeText
// then tells the reason for a refusal.
void BuildCarShape(Car& car) {
  if (!car.model) return;
  uint32_t mask = ~0u;
  if (car.activeSetup && car.configCount > 0) {
    int c = car.activeSetup->configuration;
    // A configuration number past the end falls back to the first one. A variant of 0 leaves the
    // mask with all bits set.
    if (c >= car.configCount) c = 0;
    if (car.configs[c].variant != 0) mask = uint32_t(car.configs[c].variant);
  }
  PhysicsShapeData shape;
  car.physicsShapeText = BuildPhysicsShapeData(*car.model, 1.0f, mask, shape);
  if (std::strcmp(car.physicsShapeText, ": OK") != 0) return;
  car.AllocateShape(int32_t(shape.points.size()), int32_t(shape.faces.size()));
  car.savedContactPoints = shape.points;
  for (size_t i = 0; i < shape.points.size(); ++i) {
    InitContactPoint(car.contacts[i]);
    car.contacts[i].bodyPosition = Vec3{shape.points[i][0], shape.points[i][1], shape.points[i][2]};
  }
  for (size_t i = 0; i < shape.faces.size(); ++i) {
    const ShapeFace& sf = shape.faces[i];
    car.faces[i].localNormal = Vec3{sf.normal[0], sf.normal[1], sf.normal[2]};
    // Faces point straight at the car's contacts, so whatever reallocates the contacts must set
    // these corners again.
    for (int k = 0; k < 3; ++k) car.faces[i].corners[k] = &car.contacts[sf.corners[size_t(k)]];
  }
  ComputeExtents(car);
}

bool ReadEngineBlock(Engine& e, DataFile& f) {
  Engine sound;  // older formats carry a sound part even here; it is read past
  // The sound read here is dropped on return; a full read gets the car's sound from
  // LoadEngineSound.
  return ReadEngine(&e, f, 0, &sound, true) != 0;
}

void WriteEngineBlock(const Engine& e, DataFile& f) { WriteEngineHeader(e, f); }

bool ReadWheelDefinition(WheelDef& d, DataFile& f, int version) { return d.Read(f, version); }

void WriteWheelDefinition(const WheelDef& d, DataFile& f) {
  f.WriteFloat(d.tyreWidth);
  f.WriteFloat(d.aspectRatio);
  f.WriteFloat(d.rimRadius);
  f.WriteFloat(d.rimWidth);
  // The eight rim bytes are stored as two halves, with the rest height and caster angle between
  // them.
  f.WriteBytes(d.rimBytes, 4);
  f.WriteFloat(d.restHeight);
  f.WriteFloat(d.casterAngle);
  f.WriteBytes(d.rimBytes + 4, 4);
  WriteFloats(f, d.geometry, 4);
  // A zero holds the place of a float between the geometry and the arm values.
  f.WriteFloat(0.0f);
  WriteFloats(f, d.armValues, 3);
}

bool ReadFrameLists(Car& car, DataFile& f, int version) {
  FreeFrameLists(car);
  return ReadFrameListsFrom(f, car.framePoints, car.frameTubes);
}

// Gives all three shift times one value by drive kind. A full definition read accepts only kinds 1
// to 5, so there it replaces the times from the file; a header-only read keeps the file's.
void SetShiftTimes(Car& car) {
  float t;
  switch (car.driveKind) {
    case 1: t = 0.2f; break;
    case 2: case 3: case 4: t = 0.1f; break;
    case 5: t = 0.05f; break;
    default: return;
  }
  car.shiftTimes[0] = car.shiftTimes[1] = car.shiftTimes[2] = t;
}

// Puts the car at rest at its present position, turned to the given heading, so the caller sets
// car.position first. A respawn of 0 also fits new tyres; any other value leaves the tyres out of
// it.
void ResetCarState(Car& car, float heading, int respawn, int wideProbe) {
  car.awake = 1;
  car.solid = 1;
  car.recentlyReset = 0;
  car.lastResetPosition[0] = car.position.x;
  car.lastResetPosition[1] = car.position.y;
  car.lastResetPosition[2] = car.position.z;
  car.gear = 1;
  car.gearByte = 1;
  {
    // The control step's working state starts again; the pit-limiter and held marks belong to the race.
    const uint8_t limiter = car.drive.pitLimiter, held = car.drive.held;
    car.drive = CarDrive{};
    car.drive.pitLimiter = limiter;
    car.drive.held = held;
  }
  car.rotation.SetRotationZ(heading);
  // The predicted pose is made equal to the real one, so no movement is left over from the old
  // place.
  car.predictedRotation = car.rotation;
  car.predictedPosition = car.position;
  ResetMotion(car);
  ResetEngineState(car.engine);
  std::memset(car.controls, 0, sizeof car.controls);
  car.controls[0] = 0x8000;
  car.controls[10] = 255;
  ClearRemoteMarks(car);
  for (Wheel& w : car.wheels) {
    const WheelDef& axle = car.axles[w.axle == 1 ? 1 : 0];
    ResetWheel(w);
    UpdateSuspensionGeometry(w, axle);
    // Comes after ResetWheel and the geometry update for the same wheel, and is skipped on a
    // respawn.
    if (!respawn) FitNewTyres(w, axle, car.isRemote != 0);
  }
  car.singleStep = uint8_t(car.isRemote);
  // The path progress starts again at the new place; the smoothed view starts there too.
  {
    // These three values outlive the reset, so they are saved before the whole record is replaced.
    // A new field that must survive needs the same treatment.
    const uint8_t rubber = car.progress.laysRubber, look = car.progress.look;
    const int32_t lastRequest = car.progress.lastResetRequest;
    car.progress = CarProgress{};
    car.progress.laysRubber = rubber;
    car.progress.look = look;
    car.progress.lastResetRequest = lastRequest;
    // The car's position counts 65536 to the unit, so 98304 becomes 1.5. The view starts higher by
    // the centre of mass's z.
    const float at[3] = {float(car.position.x) * (1.0f / 65536.0f), float(car.position.y) * (1.0f / 65536.0f),
                         float(car.position.z) * (1.0f / 65536.0f) + car.centreOfMass.z};
    for (int i = 0; i < 3; ++i) car.progress.view[i].Init(at[i], 0.0f);
    car.progress.lookSmooth.Init(0.0f, 0.0f);
  }
  car.timing.stoppedSteps = 0;
  ResetPathFollower(car.pathFollower);
  // Overrides the solid mark set at the top, for a remote car whose data is marked stale.
  if (car.isRemote && car.remote.stale == 1) car.solid = 0;
  car.remote.lastResetStep = car.raceClock;
  (void)wideProbe;
}

float LowestWheelBottom(Car& car) {
  float low = 0.0f;
  for (Wheel& w : car.wheels) {
    w.compression = 0.0f;
    UpdateSuspensionGeometry(w, car.axles[w.axle == 1 ? 1 : 0]);
    const float bottom = w.centre.z - car.axles[w.axle == 1 ? 1 : 0].tyreRadius;
    if (bottom < low) low = bottom;
  }
  return low;
}

// Returns 1 on success and 0 on refusal, with the reason in why. A refused car is left partly
// filled and has to be discarded, as ReadVehicleFile does.
int ReadVehicleDefinition(Car& car, DataFile& f, int v, const char* longName, const VehicleChoice& choice,
                          std::string* why) {
  if (!choice.headerOnly) {
    std::memset(car.plateText, 0, sizeof car.plateText);
    std::strncpy(car.plateText, choice.plateText ? choice.plateText : "", 8);
    car.plateSlot = -1;  // no number-plate slots without a display
    car.mirroredDriver = choice.mirrored & 1;
    car.animationSet = choice.animationSet;
  }
  car.vehicleFlags = f.ReadInt();
  // The sign bit of the first flag word tells whether a second one follows in the file.
  car.vehicleFlags2 = car.vehicleFlags < 0 ? f.ReadInt() : 0;
  car.typeIndex = f.ReadInt();
  // Checked here because the index is used below to look up the class's default spool factor.
  if (car.typeIndex < 0 || car.typeIndex >= kVehicleClassCount) return Refuse(why, "bad vehicle class");
  car.driveKind = f.ReadInt();
  if (car.driveKind < 1 || car.driveKind > 5) return Refuse(why, "bad drive kind");
  uint8_t b4[4];
  f.ReadBytes(b4, 4);
  car.drivenAxles = b4[0];
  f.ReadInt();
  if (!ReadEngineBlock(car.engine, f)) return Refuse(why, "bad engine block");
  if (car.engine.spoolFactor == 0.0f) car.engine.spoolFactor = GetVehicleClass(car.typeIndex)->defaultSpoolFactor;

  const int32_t setups = f.ReadInt();
  // The count is checked before the list is sized, so a damaged file cannot ask for a huge
  // allocation. At least one setup is required, which makes index 0 a valid fallback later.
  if (f.Failed() || setups < 1 || setups > kMaxNamedSetups) return Refuse(why, "bad setup count");
  car.namedSetups.assign(size_t(setups), NamedSetup{});
  for (NamedSetup& n : car.namedSetups)
    if (!ReadNamedSetup(n, f, v)) return Refuse(why, "bad named setup");
  const int32_t colours = f.ReadInt();
  if (f.Failed() || colours < 1 || colours > kMaxColourRecords) return Refuse(why, "bad colour count");
  car.colours.assign(size_t(colours), ColourConfig{});
  for (ColourConfig& c : car.colours) ReadColourConfig(&c, f);
  f.ReadInt();
  const int32_t configs = f.ReadInt();
  if (f.Failed() || configs < 0 || configs > kMaxConfigs) return Refuse(why, "bad configuration count");
  car.configCount = configs;
  std::memset(car.configs, 0, sizeof car.configs);
  for (int i = 0; i < configs; ++i) {
    ReadText(f, car.configs[i].name, 12);
    car.configs[i].variant = f.ReadInt();
  }
  ReadFloats(f, car.enginePosition, 3);
  ReadFloats(f, car.seatPosition, 3);
  // The bench position is in the file only when the flag is set; reading it regardless would shift
  // each field after it.
  if (car.vehicleFlags & kVehBench)
    ReadFloats(f, car.benchPosition, 3);
  else
    std::memset(car.benchPosition, 0, sizeof car.benchPosition);
  ReadFloats(f, car.tankDefinedPosition, 3);
  ReadFloats(f, car.extraMassPosition, 3);
  car.extraMass = f.ReadFloat();
  ReadFloats(f, car.spareWheelPosition, 3);
  ReadFloats(f, car.steeringDefinition, 4);
  car.frontAxleOffset = (car.vehicleFlags & kVehFrontAxleOffset) ? f.ReadFloat() : 0.0f;
  // Without the flag the tank capacity keeps the value the car already had, unlike the front axle
  // offset, which becomes 0.
  if (car.vehicleFlags & kVehTankCapacity) car.tankCapacity = f.ReadFloat();
  ReadFloats(f, car.shiftTimes, 3);
  car.aidFlags = f.ReadInt();
  // Two more integers follow only when the aid flags are not zero; they are read past to stay in
  // step with the file.
  if (car.aidFlags != 0) {
    f.ReadInt();
    f.ReadInt();
  }
  car.dashKind = uint8_t(f.ReadByte());
  car.dashRecordCount = uint8_t(f.ReadByte());
  car.dashBytes[0] = uint8_t(f.ReadByte());
  car.dashBytes[1] = uint8_t(f.ReadByte());
  // Must come before the read below, which uses this count as its length into a fixed array.
  if (car.dashRecordCount > kDashRecordBytes) return Refuse(why, "bad dashboard record count");
  std::memset(car.dashRecords, 0, sizeof car.dashRecords);
  f.ReadBytes(car.dashRecords, car.dashRecordCount);
  f.ReadInt();
  f.ReadInt();
  // A seat closer than 0.2 to x = 0 has no other side to go to, so the choice of a mirrored driver
  // is dropped; a seat at -0.35 keeps it.
  if (std::fabs(car.seatPosition[0]) < 0.2f || (car.vehicleFlags & kVehNeverMirrored)) car.mirroredDriver = 0;
  ReadText(f, car.shortName, 4);
  f.ReadBytes(car.wingRanges, 8);
  if (f.Failed()) return Refuse(why, "file too short");
  if (!IsCodeName(car.shortName, false)) return Refuse(why, "bad short name");
  // A header-only car ends here: it gets no active setup or colours, body shape, wheels or state
  // reset from this read.
  if (choice.headerOnly) return 1;

  LoadEngineSound(car);
  SetLastCarCode(car.shortName);
  car.gearCount = f.ReadInt();
  if (car.gearCount < 3 || car.gearCount > kMaxGearSlots) return Refuse(why, "bad gear count");
  car.gearRatios[0] = f.ReadFloat();
  ReadText(f, car.driverAnimName, 8);
  if (!IsCodeName(car.driverAnimName, true)) return Refuse(why, "bad animation name");
  SetShiftTimes(car);
  f.ReadBytes(car.lightColours, sizeof car.lightColours);
  UpgradeLightColours(car, v);

  if (choice.setupIndex < 0) {
    if (!choice.callerSetup) return Refuse(why, "no setup given");
    // The car keeps this pointer, so the caller's setup has to live as long as the car uses it. An
    // index of -1 marks that it is not one of the named setups.
    car.activeSetup = choice.callerSetup;
    car.activeSetupIndex = -1;
  } else {
    int i = choice.setupIndex;
    if (i >= int(car.namedSetups.size())) {
      AddMessage("Using default settings", kColError);
      i = 0;
    }
    // Points into namedSetups, so that list must not be resized while the setup is active. The
    // colours below follow the same rule.
    car.activeSetup = &car.namedSetups[size_t(i)].setup;
    car.activeSetupIndex = i;
  }
  car.colourValue = choice.colourValue;
  if (choice.colourIndex < 0) {
    if (!choice.callerColours) return Refuse(why, "no colours given");
    car.activeColour = choice.callerColours;
    car.activeColourIndex = -1;
  } else {
    int i = choice.colourIndex;
    if (i >= int(car.colours.size())) {
      AddMessage("Using default colour config", kColError);
      i = 0;
    }
    car.activeColour = &car.colours[size_t(i)];
    car.activeColourIndex = i;
  }

  ReadText(f, car.modelCode, 4);
  if (!IsCodeName(car.modelCode, false)) return Refuse(why, "bad model code");
  if (!SameCode(car.modelCode, "PL") && !SameCode(car.modelCode, "BU") && !SameCode(car.modelCode, "ZO") &&
      !SameCode(car.modelCode, "MO"))
    car.vehicleFlags |= kVehOwnModel;
  // A missing model is no refusal: the car is still read, but gets no shape.
  car.model = GetCarBodyModel(car.modelCode);
  if (car.model) AdjustSharedModel(*car.model, car.modelCode);
  // Needs the configurations and the active setup, which choose the variant, and the adjusted
  // model, so that the shape is built from the moved parts.
  BuildCarShape(car);

  if (!ReadFrameLists(car, f, v)) return Refuse(why, "bad frame lists");
  const int32_t wheelCount = f.ReadInt();
  if (f.Failed() || wheelCount < 1 || wheelCount > kMaxCarWheels) return Refuse(why, "bad wheel count");
  car.wheels.assign(size_t(wheelCount), Wheel{});
  for (Wheel& w : car.wheels) {
    if (!ReadWheelMount(w, f)) return Refuse(why, "bad wheel mount");
    // The working mount starts as a copy. The writer saves definedMount, so later changes to mount
    // do not reach the file.
    for (int i = 0; i < 3; ++i) w.mount[i] = w.definedMount[i];
  }
  for (WheelDef& d : car.axles)
    if (!ReadWheelDefinition(d, f, v)) return Refuse(why, "bad wheel definition");
  f.ReadBytes(car.wheelStyle, 4);
  FreeObjectModel(car.wheelModel);
  InitObjectModel(car.wheelModel);
  if (!ReadObjectModel(car.wheelModel, f, v, false, 2, false, nullptr)) return Refuse(why, "bad wheel model");
  // The axles, wheel style and wheel model have all been read by now, and this step changes all
  // three.
  UpgradeWheels(car, v);
  if (!car.rimDesign->Read(f, v)) return Refuse(why, "bad rim design");
  for (AeroElement& a : car.aero) {
    a.liftFactor = f.ReadFloat();
    a.dragFactor = f.ReadFloat();
    a.thirdFactor = f.ReadFloat();
  }
  if (f.Failed()) return Refuse(why, "file too short");
  std::string reason;
  // Runs once the whole definition has been read, and before the state reset, which works with the
  // wheels and engine as set up.
  if (!ApplySetup(car, false, &reason)) return Refuse(why, reason.empty() ? "setup refused" : reason.c_str());
  ResetCarState(car, 0.0f, 0, 1);
  (void)longName;
  return 1;
}

// Writes the fields in the order ReadVehicleDefinition takes them. Integers and bytes the reader
// skips go out as zeros, and optional fields depend on the same flags.
void WriteVehicleDefinition(const Car& car, DataFile& f) {
  f.WriteInt(car.vehicleFlags);
  if (car.vehicleFlags < 0) f.WriteInt(car.vehicleFlags2);
  f.WriteInt(car.typeIndex);
  f.WriteInt(car.driveKind);
  const uint8_t b4[4] = {car.drivenAxles, 0, 0, 0};
  f.WriteBytes(b4, 4);
  f.WriteInt(0);
  WriteEngineBlock(car.engine, f);
  f.WriteInt(int32_t(car.namedSetups.size()));
  for (const NamedSetup& n : car.namedSetups) WriteNamedSetup(n, f);
  f.WriteInt(int32_t(car.colours.size()));
  for (const ColourConfig& c : car.colours) WriteColourConfig(c, f);
  f.WriteInt(0);
  f.WriteInt(car.configCount);
  for (int i = 0; i < car.configCount && i < kMaxConfigs; ++i) {
    WriteText(f, car.configs[i].name, 12);
    f.WriteInt(car.configs[i].variant);
  }
  WriteFloats(f, car.enginePosition, 3);
  WriteFloats(f, car.seatPosition, 3);
  if (car.vehicleFlags & kVehBench) WriteFloats(f, car.benchPosition, 3);
  WriteFloats(f, car.tankDefinedPosition, 3);
  WriteFloats(f, car.extraMassPosition, 3);
  f.WriteFloat(car.extraMass);
  WriteFloats(f, car.spareWheelPosition, 3);
  WriteFloats(f, car.steeringDefinition, 4);
  if (car.vehicleFlags & kVehFrontAxleOffset) f.WriteFloat(car.frontAxleOffset);
  if (car.vehicleFlags & kVehTankCapacity) f.WriteFloat(car.tankCapacity);
  WriteFloats(f, car.shiftTimes, 3);
  f.WriteInt(car.aidFlags);
  if (car.aidFlags != 0) {
    f.WriteInt(0);
    f.WriteInt(0);
  }
  f.WriteByte(car.dashKind);
  f.WriteByte(car.dashRecordCount);
  f.WriteBytes(car.dashBytes, 2);
  // The length is limited to the size of the array, whatever the count says.
  f.WriteBytes(car.dashRecords, std::min<size_t>(car.dashRecordCount, kDashRecordBytes));
  f.WriteInt(0);
  f.WriteInt(0);
  WriteText(f, car.shortName, 4);
  f.WriteBytes(car.wingRanges, 8);
  f.WriteInt(car.gearCount);
  f.WriteFloat(car.gearRatios[0]);
  WriteText(f, car.driverAnimName, 8);
  f.WriteBytes(car.lightColours, sizeof car.lightColours);
  WriteText(f, car.modelCode, 4);
  WriteFrameLists(f, car.framePoints, car.frameTubes);
  f.WriteInt(int32_t(car.wheels.size()));
  for (const Wheel& w : car.wheels) WriteFloats(f, w.definedMount, 3);
  for (const WheelDef& d : car.axles) WriteWheelDefinition(d, f);
  f.WriteBytes(car.wheelStyle, 4);
  WriteObjectModel(car.wheelModel, f, false);
  car.rimDesign->Write(f);
  for (const AeroElement& a : car.aero) {
    f.WriteFloat(a.liftFactor);
    f.WriteFloat(a.dragFactor);
    f.WriteFloat(a.thirdFactor);
  }
}

// Success depends on Close as well as on Create, so a caller has to check the result before
// relying on the file.
bool SaveVehicleFile(const Car& car, const std::string& path) {
  DataFile f;
  if (!f.Create(nullptr, path, kVehicleMagic, kVehicleVersion)) return false;
  WriteVehicleDefinition(car, f);
  return f.Close();
}

// An empty string means that the name was null or not a plain file name; CreateCar reports that as
// a bad car name.
std::string VehicleFilePath(const char* longName) {
  if (!longName || !IsPlainFileName(longName)) return std::string();
  return ResolvePath(std::string("data/veh/") + longName + ".veh");
}

std::unique_ptr<Car> ReadVehicleFile(const std::string& path, const char* longName, const VehicleChoice& choice,
                                     std::string* why) {
  DataFile f;
  int version = 0;
  if (!f.Load(nullptr, path, kVehicleMagic, &version, kVehicleVersion)) {
    if (why) *why = f.LastError() ? f.LastError() : "cannot load";
    return nullptr;
  }
  // The car lives on the heap, so pointers into it, such as the active setup, stay good when the
  // unique_ptr is handed on.
  auto car = std::make_unique<Car>();
  std::string reason;
  if (!ReadVehicleDefinition(*car, f, version, longName, choice, &reason)) {
    f.Close();
    WriteLogFormat("vehicle definition refused: %s (%s)", path.c_str(), reason.c_str());
    if (why) *why = reason;
    return nullptr;
  }
  f.Close();
  return car;
}

std::unique_ptr<Car> CreateCar(const char* longName, const VehicleChoice& choice, std::string* why) {
  const std::string path = VehicleFilePath(longName);
  if (path.empty()) {
    if (why) *why = "bad car name";
    return nullptr;
  }
  return ReadVehicleFile(path, longName, choice, why);
}

// Reads the header only, so the result serves for looking up a car's data and not for driving it.
std::unique_ptr<Car> LoadCar(const char* longName) {
  VehicleChoice choice;
  choice.headerOnly = true;
  return CreateCar(longName, choice);
}

}  // namespace kvz

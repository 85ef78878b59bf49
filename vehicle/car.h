#pragma once
// One driven car: its vehicle definition, setups, engine, wheels and axles, mass model, race progress
// and model. A car needs no graphics: without a display its model parts stay empty.
#include <array>
#include <cstdint>
#include <memory>
#include <vector>

#include "core/smooth.h"
#include "display/wheel_shape.h"
#include "render/colour.h"
#include "render/object_file.h"
#include "vehicle/drive_state.h"
#include "vehicle/engine.h"
#include "vehicle/frame.h"
#include "vehicle/physics_object.h"
#include "vehicle/rim.h"
#include "vehicle/setup.h"
#include "vehicle/tyre.h"
#include "vehicle/wheel.h"

namespace kvz {

constexpr int kMaxCarWheels = 4;     // packed records carry four wheels
constexpr int kMaxGearSlots = 9;
constexpr int kMaxConfigs = 16;
constexpr int kCarLightSlots = 8;
constexpr int kMaxCarEnvMaterials = 24;
constexpr int kDashRecordBytes = 144;
constexpr int kControlWords = 18;
constexpr int kMaxNamedSetups = 32;
constexpr int kMaxColourRecords = 64;
constexpr float kDriverMass = 70.0f;

// Vehicle flag bits of the definition.
enum VehicleFlag : uint32_t {
  kVehOwnModel = 0x1,
  kVehNeverMirrored = 0x2,
  kVehSpareWheel = 0x4,
  kVehRearTakesFront = 0x10,
  kVehAsymmetricShading = 0x20,
  kVehTransverseEngine = 0x40,
  kVehTorqueSign = 0x80,
  kVehPassengerSeat = 0x100,
  kVehTubeFlag200 = 0x200,
  kVehBench = 0x400,
  kVehTubeFlag800 = 0x800,
  kVehTubeFlag1000 = 0x1000,
  kVehWingLoad = 0x2000,
  kVehFrontAxleOffset = 0x4000,
  kVehNoFrontAntiRoll = 0x8000,
  kVehNoRearAntiRoll = 0x10000,
  kVehDashLight1 = 0x40000,
  kVehTankCapacity = 0x80000,
  kVehOneDamper = 0x100000,
  kVehOpenDiffs = 0x200000,
  kVehCoastFollowsPower = 0x400000,
  kVehOpenRoofDrag = 0x800000,
  kVehLiveBrakeBalance = 0x10000000,  // the driver may change the brake balance while driving
  kVehLiveAntiRoll = 0x20000000,      // ... and the anti-roll bars
  kVehPitLimiter = 0x40000000,
  kVehSecondFlags = 0x80000000,
};

struct AeroElement {
  uint32_t flags;  // bit 0 in use; bits 1 and 2 wing adjuster marks
  float angle;     // radians
  float liftFactor;
  float dragFactor;
  float thirdFactor;
  float liftCoefficient;
  float dragCoefficient;
  float wakeFactor;
  float position[3];
  float working[8];
};

struct ConfigEntry {
  char name[13];  // 12 bytes from the file, terminated here
  int32_t variant;
};

// Lap and split timing kept on the car; times in steps of 0.01 s.
struct CarTiming {
  int32_t nextCheckpoint = 1;  // 1 the finish line starts lap 1; checkpoint count + 1 all splits passed
  int32_t lapStart = 0;
  int32_t raceStart = 0;
  int32_t lastSector = 0;
  int32_t ownTotalTime = 0;
  int32_t sectorTimes[4] = {};
  int32_t sinceRaceStart = 0;
  int32_t lapValidity = 0;  // the race state's current-lap validity at the lap end
  int32_t display = 0;      // ms the last time stays shown
  uint8_t lapDone = 0;      // 1 after a lap end, 0 after a split
  int32_t lapDataState = 0; // 0 off, 1 armed, 2 recording
  char lapDataName[48] = {}; // the lap-data file's name, without folder and extension
  int32_t lapDataFrames = 0; // frames written since the header
  float previousLapDistance = 0.0f;
  float fuelAtLapStart = 0.0f;
  int32_t fuelLaps = 0;
  float fuelUsed = 0.0f;
  uint8_t stoppedSteps = 0;  // steps after creation or reset in which the stopped state is not decided
  int32_t restTime = 0;
  uint8_t jumpStartReported = 0;  // 1 reported, 2 reported as far from the grid
  int32_t gridPlace[2] = {};      // 16.16
  int32_t remoteState = 0;        // 2 on a local car after a reset, 0 on a remote one
  int32_t penaltyTime = 0;        // hundredths added to the race time (autocross faults, jump starts)
};

// Where the car is on the track path and the small messages it has to send.
struct CarProgress {
  // The interpolated node at the car: 16.16 x and y, direction, outer limits and lap distance.
  int32_t nodeX = 0, nodeY = 0;
  float nodeDir[3] = {};
  float outerLeft = 0.0f, outerRight = 0.0f;
  float nodeDistance = 0.0f;
  float lapPosition = 0.0f;
  float lateralOffset = 0.0f;  // metres, positive to the right of the path
  int32_t lane = 0;            // 0..7 across the outer limits
  float segmentValue = 0.0f;
  int32_t backwardCrossings = 0;
  int32_t wrongWayWarning = 0;  // the warning counter of the online race
  SmoothValue view[3];          // smoothed view position, metres
  SmoothValue lookSmooth;
  float lookAngle = 0.0f;
  uint8_t look = 0;  // 4 and 5 left by 30 and 60 degrees, 6 and 7 right
  uint8_t nextMarker = 0;
  uint8_t lastArea = 255;
  uint8_t behindGate = 0;
  float checkpointSpeed = 0.0f;
  uint8_t laysRubber = 1;
  // Timed messages: counters count down to 0 and send.
  int32_t message16Counter = 0;
  int32_t message16Values[3] = {};
  int32_t message8Counter = 0;
  uint8_t message4Counter = 0;
  uint8_t message4Value = 0;
  int32_t pitStopDuration = 0;  // hundredths
  uint8_t pitLaneState = 0;
  uint32_t pitWorkFlags = 0;    // 0x10000: setup values changed
  int32_t lastResetRequest = -100000;
};

constexpr int kPositionRecordBytes = 68;

// A car driven on another computer or played back from a multiplayer replay.
struct RemoteState {
  int32_t lastRecordStep = 0;   // the car's step when the last record arrived
  int32_t lastAppliedStep = 0;  // the sender's step of the last record applied
  int32_t stale = -1;  // -1 no record yet, 0 fresh, 1 stale
  float staleTime = 0.0f;
  int32_t drawnMark = 0;  // drawn in detail in a multiplayer game; the next record reads and clears it
  uint8_t placed = 0;
  uint8_t held = 0;  // the held bit of the last record
  uint8_t starterSound = 0;
  uint8_t editorByte = 0;
  uint8_t flagByte = 0;
  int32_t lastResetStep = -1000;
  uint8_t lastRecord[kPositionRecordBytes] = {};
};

struct PathFollower;
struct Material;
struct RenderMesh;

// One lamp of a car: the model's colour entries that light, and the mesh they light in.
struct CarLightSlot {
  uint8_t kind = 0;      // 0 both sides, 1 only x < 0, 2 only x > 0
  uint8_t textured = 0;  // the material came from the first matching entry's texture
  uint8_t spare[2] = {};
  uint8_t colour[4] = {};
  const void* keys[4] = {};  // matching colour entries of the model
  Material* material = nullptr;
  RenderMesh* drawList = nullptr;  // owned
};

struct PassengerSlot {
  void* pose;
  float seat[3];
};

// Per-axle values derived from the setup and the frame points.
struct AxleState {
  int32_t attach[3][3];  // 16.16 attachment points from frame points of kind 1..3
  int leftWheel = -1;
  int rightWheel = -1;
  float brakeTorque = 0.0f;
};

class Car : public PhysicsObject {
 public:
  Car();
  ~Car() override;
  int GetKind() const override { return kPhysicsCar; }
  // The body points as chosen, then each wheel's search down to the ground and out through its rim.
  void TestPointsAgainst(const GroundObject* object, int upper, int lowerFront, int lowerRear) override;
  // The body points, then each wheel's ground and rim searches, against the other body's faces.
  void CollidePoints(PhysicsObject* other, const FixedVec3& separation) override;
  void UpdateContactPoints() override;
  void ProcessContacts() override;
  void Step(float dt, float gravity) override;
  void FindTrackContacts(float dt) override;
  void CommitMove() override;

  // Definition and identity
  int32_t vehicleFlags;
  int32_t vehicleFlags2;
  int32_t typeIndex;
  char modelCode[5];
  char shortName[5];
  int32_t isRemote;
  int32_t plateSlot;
  char plateText[9];
  int32_t envMaterialCount;

  // Mass model
  float baseInertia[9];
  float baseCentre[3];
  float baseMass;
  float baseSprungCentre[3];
  float baseSprungMass;
  float ballastInertia[9];
  float ballastCentre[3];
  float ballastMass;
  float ballastSprungCentre[3];
  float ballastSprungMass;

  // Race progress
  CarTiming timing;
  int32_t bestLapTime;
  int32_t lastLapTime;
  int32_t raceTotalTime;
  uint16_t timingLaps;  // laps done as the car's own timing counts them
  uint16_t raceLaps;
  uint8_t finished;
  uint8_t raceStatus;
  uint8_t controlBytes[4];
  uint8_t penalty;
  uint8_t penaltyByte;
  uint8_t penaltyReason;
  uint8_t flagBits;  // 1 a blue flag is shown to it, 2 it causes a yellow flag
  uint8_t tcOff;
  uint8_t tcBytes[2];
  uint8_t recentlyReset;
  uint8_t pitStopCount;
  uint8_t pitRequests[2];
  uint8_t singleStep;
  uint8_t skinPending;
  uint8_t openRoof;
  uint8_t raceBytes[21];  // [kCarViewFlagByte]: the view mode reported for the car
  uint8_t wheelMeshesBuilt;
  uint8_t absActive;
  uint8_t drawnLastFrame;  // set by the car drawing, counted and cleared by the session each frame
  int32_t lastResetPosition[3];
  CarProgress progress;
  RemoteState remote;
  PathFollower* pathFollower;  // owned

  // Engine and fuel
  Engine engine;
  float fuel;
  float tankHalfSize[3];
  float enginePosition[3];
  float seatPosition[3];
  float benchPosition[3];
  float tankDefinedPosition[3];
  float tankPosition[3];
  float extraMassPosition[3];
  float extraMass;
  float spareWheelPosition[3];
  float steeringDefinition[4];
  float frontAxleOffset;
  float engineMass;
  float tankMass;
  float tankCapacity;
  float tubeMassSum, wheelMassSum, driverMassSum, seatMassSum, hubMassSum;
  float dryMass;
  int32_t raceClock;
  float steeringFactors[3];
  float shiftTimes[3];
  int32_t aidFlags;
  uint8_t dashKind;
  uint8_t dashRecordCount;
  uint8_t dashBytes[2];
  uint8_t dashRecords[kDashRecordBytes];

  // Controls and setup
  uint16_t controls[kControlWords];
  float aeroTotals[4];
  std::vector<FramePoint> framePoints;
  std::vector<FrameTube> frameTubes;
  std::vector<NamedSetup> namedSetups;
  int32_t activeSetupIndex;
  CarSetup* activeSetup;
  std::vector<ColourConfig> colours;
  int32_t colourValue;
  int32_t activeColourIndex;
  ColourConfig* activeColour;
  CarSetup pendingSetup;
  int32_t configCount;
  ConfigEntry configs[kMaxConfigs];
  int32_t fixedSetup;
  int32_t driveKind;
  int32_t gearCount;
  float gearRatios[kMaxGearSlots];
  float frontTorqueSplit;
  float finalDrive;
  float halfWidth;

  // Model (shared, not owned) and graphics; all empty without a display
  ObjectModel* model;
  RenderMesh* drawLists[3] = {};  // solid, alpha and shadow meshes, owned
  uint32_t drawListGeneration = 0;  // the render meshes' generation the lists were built in
  CarLightSlot lightSlots[kCarLightSlots] = {};
  Material* envMaterials[kMaxCarEnvMaterials] = {};
  char skinTextureName[24] = {};  // "%s_%s" of the short name and the skin name
  int32_t modelDetail = 0;
  void* modelParts[4] = {};  // MeshNode trees, owned
  void* markerNodes[12] = {};  // lamp (type 1) and exhaust (type 5) markers of part 0, by side
  const char* physicsShapeText;
  int32_t statusTextTime;
  char statusText[32];
  char statusText2[64];
  uint8_t actionNotice[4] = {};  // the last race-control action notice about this car
  // The display's warnings: the host's wrong-way warning with its action (1 kick, 2 ban, 3 spectate),
  // shown until the car stands or drives the right way again, and a car out of the race.
  uint8_t wrongWayNotice = 0;
  uint8_t wrongWayAction = 0;
  uint8_t retired = 0;
  char helmetSkin[17];
  int32_t helmetValue;
  // The driver's head as drawn: the smoothed look angle (radians, positive to the left) and the
  // sideways acceleration that tilts it. Kept by the drawing; nothing of the simulation reads them.
  float headYaw = 0.0f;
  float headTiltInput = 0.0f;
  int32_t headClock = 0;  // the race clock the head was last moved at
  // Drawing: 0 in drawByte hides the car; the drawing's own state lives behind drawState and is freed
  // with the car through freeDrawState.
  uint8_t drawByte = 1;
  uint8_t skinDetail = 0;  // highest asked for since the session read it: 4 full, 2 medium, 1 low
  void* drawState = nullptr;
  void (*freeDrawState)(void*) = nullptr;

  // Motion summaries
  float speed;
  float sprungCentre[3];
  uint8_t gear;
  uint8_t gearByte;
  int32_t dashLightsAvailable;
  int32_t distanceAccum;
  int32_t fuelUsedAccum;

  // Wheels and axles
  std::vector<Wheel> wheels;
  uint8_t drivenAxles;
  uint8_t distanceReportSent;
  float drivetrainEfficiency;
  float axleDriveShare[2];
  float wheelbase;
  float rearAxleY, frontAxleY;
  WheelDef axles[2];  // 0 rear, 1 front
  AxleState axleState[2];
  uint8_t wheelStyle[4];
  ObjectModel wheelModel;
  std::unique_ptr<RimDesign> rimDesign;
  void* steerPose;
  int32_t animationSet;
  void* steerAnimation;
  char driverAnimName[9];
  uint8_t lightColours[8][4];
  uint8_t definitionBytes[8];
  PassengerSlot passengerPoses[4];
  uint8_t wingRanges[8];
  AeroElement aero[4];
  uint8_t appliedRestriction;
  uint8_t appliedBallast;
  uint8_t appliedBallastPosition;
  int32_t mirroredDriver;
  int32_t driveAids[5];
  int32_t impactCount;
  float impactThreshold;  // g of approach speed below which a touch leaves no dent
  float deformRange;      // metres; half of it is the deepest dent a touch can make
  std::vector<std::array<float, 3>> savedContactPoints;
  // Undamaged copies per model part: vertex position and normal (6 x 16.16 each), child positions (3 each).
  std::vector<int32_t> savedVertices[4];
  std::vector<int32_t> savedChildPositions[4];

  // Values derived by the setup for the driving model
  float steeringInertia;
  float massScaledRates[3];
  float topSpeedEstimate;
  // The engine's maximum power without the intake restriction: the setup ranges do not move with it.
  float designPower;
  float clearance;
  float lowestPoint;
  float crankAxis[3];
  float tyreRadiusRatio;
  uint8_t displayBrakeBalance;
  float displayAntiRoll[2];
  std::vector<std::array<float, 4>> wheelStopForces;  // force and rate, twice per wheel
  std::vector<float> wheelContactX;                    // per wheel, from the camber geometry

  // Control-step working state.
  CarDrive drive;
  // The tyre step's view of the first four wheels' definitions and setup values, gathered at each step's
  // first sub-step.
  TyreConstants tyreConstants{};
  // The wake this car leaves in the air, refreshed every step, and the share of the other cars' wakes
  // its body element felt in this step.
  CarWake wake;
  float receivedWake = 0.0f;

  int WheelCount() const { return int(wheels.size()); }
};

// 3 in-car, 4 the driver's custom view; set when the car is placed.
constexpr int kCarViewFlagByte = 10;

void ClearStatusTexts(Car& car);
void ClearAeroTotals(Car& car);
void ClearSteeringState(Car& car);
void ClearRemoteMarks(Car& car);
void FreeFrameLists(Car& car);
void ClearPitRequest(Car& car);
// The per-race state back to the start, with a full repair.
void ResetRaceState(Car& car);
void RepairCar(Car& car, int tyrePercent, bool repairEngine);
int TractionControlOff(const Car& car);
int IsRegularVehicleType(const Car& car);
void SetFuelPercent(Car& car, float percent);
void SetDashLightsAvailable(Car& car);
void SetWheelSpringRates(Car& car);

}  // namespace kvz

/*
 * Brings a car into its start state, back to it between races, and through repairs. The
 * constructor fills the fields and ends in ResetRaceState, which clears lap, penalty and pit state
 * and calls RepairCar; that undoes dents, renews engine and tyres as asked, and reapplies toe and
 * spring rates from the active setup. The chain reads many fields, so they need values before it
 * runs. The active setup and colour are borrowed pointers and may be null, in which case
 * setup-driven steps are skipped.
 */
#include "vehicle/car.h"

#include <cstring>

#include "vehicle/contact.h"
#include "vehicle/body_deform.h"
#include "vehicle/car_draw_lists.h"
#include "vehicle/car_model.h"
#include "vehicle/track_progress.h"
#include "core/fixed.h"

namespace kvz {

namespace {
}

// Fields without an initialiser in the header hold indeterminate values until set here, so a new
// one of that kind needs its own line.
Car::Car() : PhysicsObject(1, 1, nullptr) {
  // Every plain field starts at zero; the members that own something start empty.
  vehicleFlags = vehicleFlags2 = typeIndex = 0;
  std::memset(modelCode, 0, sizeof modelCode);
  std::memset(shortName, 0, sizeof shortName);
  isRemote = 0;
  std::memset(plateText, 0, sizeof plateText);
  envMaterialCount = 0;
  std::memset(baseInertia, 0, sizeof baseInertia);
  std::memset(baseCentre, 0, sizeof baseCentre);
  baseMass = baseSprungMass = 0.0f;
  std::memset(baseSprungCentre, 0, sizeof baseSprungCentre);
  std::memset(ballastInertia, 0, sizeof ballastInertia);
  std::memset(ballastCentre, 0, sizeof ballastCentre);
  std::memset(ballastSprungCentre, 0, sizeof ballastSprungCentre);
  ballastMass = ballastSprungMass = 0.0f;
  bestLapTime = lastLapTime = raceTotalTime = 0;
  timingLaps = raceLaps = 0;
  finished = raceStatus = penalty = penaltyByte = penaltyReason = flagBits = tcOff = 0;
  std::memset(controlBytes, 0, sizeof controlBytes);
  std::memset(tcBytes, 0, sizeof tcBytes);
  recentlyReset = pitStopCount = singleStep = skinPending = openRoof = 0;
  std::memset(pitRequests, 0, sizeof pitRequests);
  std::memset(raceBytes, 0, sizeof raceBytes);
  wheelMeshesBuilt = absActive = drawnLastFrame = 0;
  std::memset(lastResetPosition, 0, sizeof lastResetPosition);
  // Owned through a raw pointer; the destructor hands it to DeletePathFollower.
  pathFollower = NewPathFollower();
  fuel = 0.0f;
  std::memset(tankHalfSize, 0, sizeof tankHalfSize);
  std::memset(benchPosition, 0, sizeof benchPosition);
  std::memset(tankPosition, 0, sizeof tankPosition);
  std::memset(extraMassPosition, 0, sizeof extraMassPosition);
  extraMass = 0.0f;
  engineMass = tankMass = tankCapacity = 0.0f;
  tubeMassSum = wheelMassSum = driverMassSum = seatMassSum = hubMassSum = dryMass = 0.0f;
  raceClock = 0;
  std::memset(shiftTimes, 0, sizeof shiftTimes);
  aidFlags = 0;
  dashKind = dashRecordCount = 0;
  std::memset(dashBytes, 0, sizeof dashBytes);
  std::memset(dashRecords, 0, sizeof dashRecords);
  activeSetupIndex = 0;
  activeSetup = nullptr;
  colourValue = 0;
  activeColourIndex = 0;
  activeColour = nullptr;
  std::memset(&pendingSetup, 0, sizeof pendingSetup);
  fixedSetup = 0;
  std::memset(gearRatios, 0, sizeof gearRatios);
  frontTorqueSplit = finalDrive = halfWidth = 0.0f;
  physicsShapeText = nullptr;
  std::memset(helmetSkin, 0, sizeof helmetSkin);
  helmetValue = 0;
  speed = 0.0f;
  std::memset(sprungCentre, 0, sizeof sprungCentre);
  dashLightsAvailable = distanceAccum = fuelUsedAccum = 0;
  distanceReportSent = 0;
  drivetrainEfficiency = 0.0f;
  axleDriveShare[0] = axleDriveShare[1] = 0.0f;
  // Assigned rather than cleared with memset: AxleState{} zeroes the attachment points but sets
  // both wheel indices to -1, as 0 would name a real wheel.
  for (AxleState& a : axleState) a = AxleState{};
  std::memset(wheelStyle, 0, sizeof wheelStyle);
  std::memset(driverAnimName, 0, sizeof driverAnimName);
  std::memset(lightColours, 0, sizeof lightColours);
  std::memset(definitionBytes, 0, sizeof definitionBytes);
  std::memset(wingRanges, 0, sizeof wingRanges);
  std::memset(aero, 0, sizeof aero);
  std::memset(driveAids, 0, sizeof driveAids);
  mirroredDriver = 0;
  impactCount = 0;
  impactThreshold = 0.3f;
  deformRange = 0.4f;
  steeringInertia = topSpeedEstimate = designPower = clearance = lowestPoint = tyreRadiusRatio = 0.0f;
  std::memset(massScaledRates, 0, sizeof massScaledRates);
  std::memset(crankAxis, 0, sizeof crankAxis);
  displayBrakeBalance = 0;
  displayAntiRoll[0] = displayAntiRoll[1] = 0.0f;

  // Controls: steering centred, the eleventh word 255.
  std::memset(controls, 0, sizeof controls);
  // The middle of an unsigned 16-bit word, so a centred wheel is not zero.
  controls[0] = 0x8000;
  controls[10] = 255;

  // Start values of the object and its steering.
  steeringFactors[0] = steeringFactors[1] = steeringFactors[2] = 1.0f;
  ClearSteeringState(*this);
  mass = 1200.0f;
  drivenAxles = 3;
  gear = 1;
  gearByte = 1;
  ClearRemoteMarks(*this);
  ClearAeroTotals(*this);
  configCount = 1;
  std::memset(configs, 0, sizeof configs);

  // Paired with FreeObjectModel in the destructor.
  InitObjectModel(wheelModel);
  rimDesign = std::make_unique<RimDesign>();

  stiffness = 0.0f;
  friction = 0.5f;
  damping = 0.0f;
  driveKind = 0;
  gearCount = 7;
  wheelbase = rearAxleY = frontAxleY = frontAxleOffset = 0.0f;
  ClearShape();

  // Has to come before ResetRaceState, whose full repair passes this engine to RepairEngine.
  SetEngineBaseDefaults(engine);

  const float enginePos[3] = {0.0f, 1.5f, 0.0f}, tankPos[3] = {0.0f, -1.5f, 0.0f},
              sparePos[3] = {0.0f, -2.0f, 0.0f};
  std::memcpy(enginePosition, enginePos, sizeof enginePosition);
  std::memset(seatPosition, 0, sizeof seatPosition);
  std::memcpy(tankDefinedPosition, tankPos, sizeof tankDefinedPosition);
  std::memcpy(spareWheelPosition, sparePos, sizeof spareWheelPosition);
  // Angles in radians: the second is a full turn, the fourth 45 degrees.
  steeringDefinition[0] = 0.0f;
  steeringDefinition[1] = 2.0f * kPi;
  steeringDefinition[2] = 0.0f;
  steeringDefinition[3] = kPi / 4.0f;
  model = nullptr;

  // Reads isRemote, aidFlags, activeSetup, model and impactCount, so it must follow their
  // assignments. There are no wheels yet, so the wheel loops do nothing. It also replaces some
  // zeros set above: bestLapTime becomes -1 and both pit requests 255.
  ResetRaceState(*this);

  for (void*& p : modelParts) p = nullptr;  // no graphics until a display builds them
  steerPose = nullptr;
  animationSet = -1;
  steerAnimation = nullptr;
  std::memset(passengerPoses, 0, sizeof passengerPoses);
  ClearStatusTexts(*this);
  appliedRestriction = appliedBallast = appliedBallastPosition = 0;
  plateSlot = -1;
}

// Raw owned pointers are released by hand here; vectors and the unique_ptr follow after the body.
// drawState is opaque to this class, so it goes through the function stored beside it, if there is
// one.
Car::~Car() {
  // The owned members free themselves; the caller's setup and colours are never freed here.
  if (freeDrawState) freeDrawState(drawState);
  FreeFrameLists(*this);
  FreeCarModel(*this);
  FreeObjectModel(wheelModel);
  DeletePathFollower(pathFollower);
  pathFollower = nullptr;
  activeSetup = nullptr;
  activeColour = nullptr;
}

void ClearStatusTexts(Car& car) {
  car.statusTextTime = 0;
  std::memset(car.statusText, 0, sizeof car.statusText);
  std::memset(car.statusText2, 0, sizeof car.statusText2);
}

void ClearAeroTotals(Car& car) { std::memset(car.aeroTotals, 0, sizeof car.aeroTotals); }

void ClearSteeringState(Car& car) { car.steeringInertia = 0.0f; }

// Reaches further than ResetRaceState, which clears only controlBytes[3] and leaves raceBytes[18]
// to [20] as they are.
void ClearRemoteMarks(Car& car) {
  std::memset(car.controlBytes, 0, sizeof car.controlBytes);
  car.raceBytes[20] = 0;
  car.remote.held = 0;
}

// Empties the lists; clear keeps their capacity for refilling.
void FreeFrameLists(Car& car) {
  car.framePoints.clear();
  car.frameTubes.clear();
}

void ClearPitRequest(Car& car) { car.pitRequests[0] = car.pitRequests[1] = 255; }

// Gives 1 only when aidFlags is set and an active setup has flag bit 2 clear. A car with no
// aidFlags or no active setup gives 0 as well, so 0 alone does not show that the setup has it on.
int TractionControlOff(const Car& car) {
  return (car.aidFlags != 0 && car.activeSetup && !(car.activeSetup->flags & 2)) ? 1 : 0;
}

int IsRegularVehicleType(const Car& car) {
  return (car.typeIndex == 4 || car.typeIndex == 10 || car.typeIndex == 11) ? 0 : 1;
}

// tankCapacity must be set first, or the result is an empty tank. In an 80 unit tank 25 percent
// gives 20, and 150 percent is capped to 80.
void SetFuelPercent(Car& car, float percent) {
  float share = percent * 0.01f;
  if (share > 1.0f) share = 1.0f;
  car.fuel = car.tankCapacity * share;
}

// Copies spring and damper values from the active setup's axle, 1 for the front and 0 for the
// rest. A broken suspension gets zeros, so its spring and dampers carry no rate. Without a setup
// the wheels keep what they have.
void SetWheelSpringRates(Car& car) {
  if (!car.activeSetup) return;
  for (Wheel& w : car.wheels) {
    const SetupAxle& a = car.activeSetup->axles[w.axle == 1 ? 1 : 0];
    if (w.suspensionState == kBroken) {
      w.springRate = w.bumpDamping = w.reboundDamping = 0.0f;
    } else {
      w.springRate = a.spring;
      w.bumpDamping = a.bump;
      w.reboundDamping = a.rebound;
    }
  }
}

// The steps depend on their order. The impact count is tested before it is cleared, and clearing
// it keeps old dents from being applied again at the next reshape.
void RepairCar(Car& car, int tyrePercent, bool repairEngine) {
  // A dented car's lists still show the dents: rebuilt from the restored shape on the next draw.
  if (car.model && car.impactCount != 0) FreeDrawLists(car);
  car.impactCount = 0;
  RestoreUndamagedShape(car, true);
  if (repairEngine) RepairEngine(car.engine);
  for (Wheel& w : car.wheels) {
    // Asked before RestoreWheelMount, so the answer describes the wheel as it came in.
    const bool change = TyreNeedsChange(w, tyrePercent) != 0;
    RestoreWheelMount(w);
    if (change) FitNewTyres(w, car.axles[w.axle == 1 ? 1 : 0], car.isRemote != 0);
    if (car.activeSetup) {
      const int toe = car.activeSetup->axles[w.axle == 1 ? 1 : 0].toe;
      // The setup stores toe in steps of 0.1 degree with 9 as zero: 12 gives 0.3 degrees, about
      // 0.0052 radians.
      w.toe = float(toe - 9) * 0.1f * kPi / 180.0f;
    }
  }
  // After the loop, so it sees the suspension state the wheel repairs leave behind.
  SetWheelSpringRates(car);
}

void ResetRaceState(Car& car) {
  // Replaces the whole struct, including nextCheckpoint = 1, so remoteState can only be set
  // further down.
  car.timing = CarTiming{};
  car.drive.countLapDistance = 0;
  car.bestLapTime = -1;
  car.lastLapTime = 0;
  car.finished = car.raceStatus = 0;
  car.controlBytes[3] = 0;
  car.penalty = car.penaltyByte = car.penaltyReason = car.flagBits = 0;
  car.tcBytes[0] = 0;
  car.recentlyReset = car.pitStopCount = 0;
  // A snapshot: a setup changed later does not alter tcOff by itself.
  car.tcOff = uint8_t(TractionControlOff(car));
  car.tcBytes[1] = 255;
  std::memset(car.raceBytes, 0, 10);
  ClearPitRequest(car);
  // A remote car waits for its first record at -1; a local one counts as fresh.
  car.remote.stale = car.isRemote ? -1 : 0;
  car.raceTotalTime = 0;
  car.timingLaps = car.raceLaps = 0;
  car.timing.remoteState = car.isRemote ? 0 : 2;
  car.progress.wrongWayWarning = 0;
  // A tyrePercent of 0 with the engine included. With a setup active, this also rewrites toe and
  // spring rates.
  RepairCar(car, 0, true);
  // The tank is left empty; fuel for the race has to be set after the reset, for example with
  // SetFuelPercent.
  car.fuel = 0.0f;
  car.distanceAccum = car.fuelUsedAccum = 0;
  car.drive.fuelUsed = car.drive.lastFuelUsed = 0.0f;
  std::memset(car.raceBytes + 10, 0, 8);
  // Must follow the memset above, which covers bytes 10 to 17 and so this one at index 10.
  car.raceBytes[kCarViewFlagByte] = 3;
}

// Builds the mask from the definition's flags, the vehicle type and the first word of the dash
// records. A regular car with no flags, no aidFlags and dashKind 0 gets 4 | 2 | 0x80 | 0x100 =
// 0x186; types 4, 10 and 11 get 0x104.
void SetDashLightsAvailable(Car& car) {
  uint32_t w = 0;
  // memcpy reads the word from a byte array without alignment or aliasing trouble. For other kinds
  // w stays 0, which selects the 0x80 and 0x100 branches below.
  if (car.dashKind >= 1 && car.dashKind <= 3) std::memcpy(&w, car.dashRecords, 4);
  const bool regular = IsRegularVehicleType(car) != 0;
  const uint32_t flags = uint32_t(car.vehicleFlags);
  int32_t bits = 4;
  if (flags & kVehDashLight1) bits |= 1;
  if (regular) bits |= 2;
  if (flags & kVehPitLimiter) bits |= 8;
  if (car.aidFlags != 0) bits |= 0x10;
  // Bit 2 of w chooses between 0x60 and 0x80, so a regular car has one or the other, not both.
  if (regular && (w & 2)) bits |= 0x60;
  if (regular && !(w & 2)) bits |= 0x80;
  if (!(w & 0x200)) bits |= 0x100;
  car.dashLightsAvailable = bits;
}

}  // namespace kvz

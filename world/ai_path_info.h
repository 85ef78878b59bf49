#pragma once
// What an AI driver knows of one car on one track configuration: the racing line as one knowledge node
// per node of the AI line, stored in the knowledge file as a chain of curves, and the target speeds with
// the brake and throttle shares worked out from the ground under the line and the car's data.
#include <cstdint>
#include <memory>
#include <string>

#include "world/path_spline.h"

namespace kvz {

class Car;
struct CarSetup;
class DataFile;
class World;

constexpr const char* kKnowledgeMagic = "KVZKNW";
constexpr int kKnowledgeVersion = 5;
constexpr float kGravityAccel = 9.81f;

struct AiPathInfo {
  Car* car = nullptr;
  float fullBrakeDecel = 0.0f;
  float rearDownforce = 0.0f, frontDownforce = 0.0f;
  float rearRoll = 0.0f, frontRoll = 0.0f;
  float frontBrakeShare = 0.5f;  // of the full brake force, from the axles' brake torques
  uint8_t key[4] = {};
  int16_t keyValue = 0;
  int16_t secondValue = 0;
  float fuelPerLap = 0.0f;  // in the unit of the car's tank size
  float spareValue = 0.0f;
  float lapTime = 0.0f;     // s
  float tankSize = 0.0f;
  int32_t nodeCount = 0;
  std::unique_ptr<AiPathNode[]> nodes;
  int32_t linkCount = 0;
  std::unique_ptr<PathSpline[]> links;

  AiPathInfo() = default;
  AiPathInfo(const AiPathInfo&) = delete;
  AiPathInfo& operator=(const AiPathInfo&) = delete;

  void Clear();
  // The whole file or nothing; false with the reason in *why ("Wrong number of nodes" is shown).
  bool Load(const std::string& fileName, int pathNodeCount, std::string* why = nullptr);
  bool Read(DataFile& f, int version, int pathNodeCount, std::string* why = nullptr);
  bool Save(const std::string& fileName) const;
  // Places the stored curves on the path and fits the nodes to the ground; false when the line no
  // longer fits inside the drive limits.
  bool Build(const TrackPath& path, float halfWidth);
  void ComputeGeometry(bool closed);
  // The car-dependent values (car must be set).
  void Prepare();
  // Target speeds for the speed factor; exitNode >= 0: an open pit line whose last node takes the speed
  // of exitLine's node there. generate: set-up pressures, no tyre temperatures and the throttle pass.
  void ComputeSpeeds(bool generate, float factor, int exitNode, bool closed, const AiPathInfo* exitLine);
  // Sum of the step times round a closed line (or along an open one), s.
  float LapTimeOfSpeeds(bool closed) const;

  float EffectiveMass() const;
  float RearShare() const;
  float BrakeDecel(const AiPathNode& n, float factor, float v2) const;
  float BiasedBrakeGrip(const AiPathNode& n, float factor, float v2, float shift) const;
  float TractionAccel(const AiPathNode& n, float factor, float v2, float rearShare, float frontShare,
                      float powerLimit) const;
  float ResistanceDecel(bool generate, const AiPathNode& n, float v2, float rearShare) const;
  // The set-up the file was made for (wings and final drive): copied into a set-up, or compared with one.
  void GetKey(CarSetup* setup) const;
  bool MatchesKey(const CarSetup& setup) const;
  // Starting fuel percentage for the race, with the stints it needs.
  int PlanFuel(bool flag, int* stints) const;
  // The line as a strip on the road from node start to node end (the whole loop when they are equal).
  void DrawLine(int start, int end) const;
};

// Fixed-table grip helpers of a knowledge node (m/s^2).
float CorneringAccel(const AiPathNode& n, float a, float v2, float rear, float front);
float AxleGripAccel(const AiPathNode& n, float a, float v2, float rear);
float BrakeGrip(const AiPathNode& n, float a, float v2, float rear, float front, float shift);
// Node at fraction t from a to b; with curve, points of two curved nodes lie on their mean arc.
void InterpolateAiNode(AiPathNode& out, const AiPathNode& a, const AiPathNode& b, float t, bool curve);

// "DO1", "DO1R": the site's two letters, the configuration and R when reversed.
std::string KnowledgeTrackCode(const World& world);
std::string MakeKnowledgeFilePath(const std::string& trackCode, const char* carCode);
// The knowledge of a car (by its short code) on the world's driven line; false when the world has none
// or the file cannot be read. path gets the file's path.
bool LoadCarKnowledge(const World& world, const char* carCode, AiPathInfo* info, std::string* path = nullptr);

// Engine speeds the AI holds for a start: lower in the early start-light phases, higher before green.
float LowerHoldSpeed(const Car& car);
float HigherHoldSpeed(const Car& car);
// Rear weight share of the car (centre of mass between the axles).
float CarRearShare(const Car& car);

}  // namespace kvz

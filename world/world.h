#pragma once
// The one loaded track environment: the site with its configurations and their paths, the track
// materials, the model table, every placed object and the light schemes, and the lists a configuration
// builds from them (start places, pit boxes, garages, zones, start-light objects). Opened from the site
// table, then loaded stage by stage by LoadStep once per frame (world_load.cpp).
#include <cstdint>
#include <memory>
#include <string>
#include <vector>

#include "core/datafile.h"
#include "core/fixed.h"
#include "core/track_sites.h"
#include "vehicle/ground.h"
#include "world/bump_map.h"
#include "world/light_scheme.h"
#include "world/material.h"
#include "world/path.h"
#include "world/world_model.h"
#include "world/world_object.h"

namespace kvz {

class Car;
class ModelInstance;
class PhysicsObject;
class StartRowObject;
class ZoneObject;
struct WorldDrawing;

constexpr int kWorldFileVersion = 251;
constexpr int kOldestWorldVersion = 250;
constexpr const char* kWorldFileMagic = "QJWORL";
constexpr const char* kLightingFileMagic = "QJLGHT";
constexpr int kMaxConfigurations = 15;
constexpr int kMaxWorldObjects = 16384;
constexpr int kMaxLampRegionPoints = 256;
constexpr int kMaxLampRegionTriangles = 256;
constexpr int kMaxStartObjects = 32;
constexpr int kMaxStartLightObjects = 16;
constexpr int kMaxSpeedZones = 8;
constexpr int kMaxVisibilityZones = 16;
constexpr int kMaxLightSchemes = 64;
constexpr int kMaxWorldModels = 4096;
constexpr uint32_t kWorldFlagsColourBands = 0x08;  // clear: the older colour-index bands

// What a contact query found: where a point moving along a motion first meets a surface.
struct WorldContact {
  FixedVec3 position;
  float normal[3] = {0.0f, 0.0f, 1.0f};
  const TrackMaterial* material = nullptr;
  int32_t word = 0;
  int32_t fraction = 0;  // 16.16 along the motion from its end back; 0: no contact
  int32_t checkpoint = 0;
  // The surface kind under the contact (13, no surface, without a material).
  int SurfaceKind() const { return material ? material->surfaceKind : 13; }
};

struct WorldConfiguration {
  char name[32] = {};
  TrackPath path;
  int32_t gridBlockWidth = 24, gridBlockHeight = 6;
};

struct StartLight {
  uint8_t offColour[4] = {};
  uint8_t onColour[4] = {};
  uint8_t* lamps[4] = {};  // colour words of the lamp materials
};

// What the world's clock needs of a race that starts.
struct RaceClockStart {
  int32_t startDelay = 0;      // seconds
  int32_t wind = 0;            // 0 none, 1 low, 2 high
  int32_t raceLengthCode = 0;  // 0 practice
  int32_t setupPhase = 0;      // 2 qualifying
  int32_t multiplayer = 0;     // a guest takes the wind from the host
  int32_t routeStart = 0;      // an autocross route gives the start
};

// The wandering wind: directions in radians, strengths in m/s, rates per second.
struct WindState {
  float baseDirection = 0.0f, direction = 0.0f, directionRate = 0.0f;
  float baseStrength = 0.0f;
  float gustScale = 0.0f;  // square root of the base strength, for the sound and display
  float strength = 0.0f, strengthRate = 0.0f;
  float vector[3] = {};    // m/s; z stays 0
};

struct LampRegionTriangle {
  int32_t point[3] = {};
  int32_t lamp = -1;
  float floorHeight = 0.0f;
};

// One square of the 16 x 16 division of the grid: the static objects whose box overlaps it (the contact
// query asks them) and those whose contact radius reaches it (round obstacles of the physics).
struct MapSquare {
  uint16_t boxCount = 0;
  uint16_t radiusCount = 0;
  int32_t boxFirst = 0;     // first entry in the square lists
  int32_t radiusFirst = 0;
};

// A world object as the physics' collision grid holds it: its box, its end-line test and its contact.
class ObjectCollider : public GroundObject {
 public:
  explicit ObjectCollider(const WorldObject& o);
  bool IsNear(int32_t x, int32_t y, int32_t radius) const override;
  void FindContact(const FixedVec3& point, const FixedVec3& spoke, ContactPoint& record, BumpState* bump,
                   void* unused2, void* unused3) const override;

  const WorldObject* object;
};

// Results of LoadStep.
enum WorldLoadResult : int {
  kLoadWorking = 0,
  kLoadFinished = 1,
  // The load was abandoned (bad header, missing lighting file, damaged file): the World has no contents.
  kLoadFailed = -1,
};

class World : public WorldGround {
 public:
  World();
  ~World();
  World(const World&) = delete;
  World& operator=(const World&) = delete;

  // Looks the site up, opens its world file and makes this the global world (load stage 1). Returns 1,
  // or 0 with the message shown ("Unknown track", "Track not found", "Obsolete track").
  int Open(const char* site, const char* code, int rebuildAfterLoad, int rebuildMode, int configuration,
           int reversed, int lightScheme);
  // One stage, or as much of a sliced stage as the time budget allows.
  int LoadStep();
  bool IsLoading() const { return loadStage >= 1 && loadStage <= 15; }
  void FreeContents();

  void SelectConfiguration(int configuration, int reversed);
  void SelectLightScheme(int index);
  void Reverse();
  void SelectPath();
  void RebuildConfiguration(bool allObjects);
  void BuildConfiguration();
  void ClassifyModelInstance(ModelInstance& instance);
  void CountCheckpoints();
  void InitObjects(bool allObjects);
  void ResetStartLightsAndColours();

  // The autocross route's lines while it stands, else the track's own checkpoints.
  int GetCheckpointCount() const;
  bool CheckRallycross() const { return timingPath && timingPath->roadShare < 0.7f; }
  std::string GetConfigName() const;
  std::string GetConfigNameFromFile() const;
  // "%s %s" of the scheme's time of day and weather; an index outside the schemes gives "".
  std::string GetLightSchemeName(int index) const;
  // The bit of the current configuration and direction in the objects' masks (0 without one).
  uint32_t ConfigurationBit() const;
  WorldConfiguration* CurrentConfiguration();
  int StaticObjectCount() const { return objectCount - dynamicObjectCount; }
  WorldObject* Object(int index) const { return index >= 0 && index < objectCount ? objects[index].get() : nullptr; }
  // The first surface met by a point moving along the motion (the point given is where it ends): the
  // objects listed in the point's square whose box holds it are asked. False outside the grid.
  bool FindContactAt(const FixedVec3& point, const FixedVec3& motion, WorldContact& contact) const;
  // Map squares of the current configuration; the physics' collision grid is filled from them.
  void BuildSquareTable();
  void FreeSquareTable();
  // The movable model instances of the configuration get their bodies and rest in the object grid.
  void BuildObjectGrid();
  void FreeObjectGrid();
  // Frees and builds the grid again, the race cars' physics list cleared and refilled around it.
  void RebuildObjectGrid();
  // The cells a physics object's bounding circle covers; false when it lies outside the grid.
  bool GetObjectGridRange(const PhysicsObject& body, int32_t* x0, int32_t* x1, int32_t* y0, int32_t* y1) const;
  // Inside one of the configuration's speed zones.
  bool InSpeedZone(int32_t x, int32_t y) const { return FindSpeedZone(x, y) != nullptr; }
  // The first listed zone that strictly holds the point (speed zones: largest across first).
  ZoneObject* FindSpeedZone(int32_t x, int32_t y) const;
  ZoneObject* FindVisibilityZone(int32_t x, int32_t y) const;
  // Object index of the lamp lighting the point (the highest floor below it), or -1.
  int FindLampRegion(const FixedVec3& point) const;
  // Lights the current camera from lamp object `lampIndex` as seen from `point`; `brightness` gets the
  // lamp's strength there. Anything but a lamp leaves both alone.
  void PickLampLight(const FixedVec3& point, int lampIndex, float* brightness) const;
  // Reported to the user as a message in the error colour and, while loading, stops the load.
  void Abort(const char* message);

  // The rubber of the lapped path, one file per configuration and direction: "data/knw/<code>.trs".
  std::string GetRubberFileName() const;
  // 0 when the file was read; otherwise every node has the default rubber (none laid).
  int LoadRubber();
  void SaveRubber();
  // Objects are named by their index in the paths' object lists; these keep every configuration's
  // lists in step when objects come and go (reset: the drivers are reset first).
  void AddObjectToNodeLists(int index, bool resetDrivers);
  void RemoveObjectFromNodeLists(int index, bool resetDrivers);
  void SwapObjectInNodeLists(int a, int b);
  // The last object takes the removed one's slot. Returns 1, or 0 for an index outside the list.
  int RemoveObject(int index, bool resetDrivers);
  // Every layout object, the circles and the route go; the object grid is freed.
  void ClearLayoutObjects();

  // The world's clock, wind, start lights and start places. Without a race the lights show green.
  void ResetClock(const RaceClockStart* race);
  // 10 ms of simulated time.
  void Step();
  void DrawStartDelay();
  void DrawRandomWind(float* strength, float* direction);
  void SetWind(float strength, float direction);
  void ResetStartLights();
  void ClearStartLightLamps();
  void SetStartLightLamps(int light, bool on);
  void UpdateStartLightObjects();
  // Green: the sequence ends; with a race the entrants' timing restarts through the session's hook.
  void StopStartLights();
  int GetStartPositionCount() const;
  void GetStartPosition(FixedVec3* position, float* heading, int slot, int ignoreLayout, FixedVec3* worldPosition) const;
  // A car given here with located 0 has its path follower placed at the box.
  void GetPitBoxPose(FixedVec3* position, float* heading, int slot, Car* car, int located) const;
  int GetLowestSpeedLimit() const;  // km/h, 255 without speed zones
  // The message for a world that cannot place cars where asked (no start places, no pit boxes), or null.
  const char* MissingStartPlaces(bool inPits) const;

  char siteName[32] = {};
  int32_t loadStage = 0;
  int32_t loadPosition = 0;
  int32_t fileVersion = 0;
  int32_t rebuildAfterLoad = 0;
  int32_t rebuildMode = 0;
  DataFile worldFile;
  DataFile lightingFile;
  char progressText[64] = {};
  char trackCode[4] = {};
  uint8_t abortFlag = 0;
  uint8_t colourIndexMode = 0;
  bool failed = false;  // the last load was abandoned
  int32_t configuration = 1;
  int32_t reversed = 0;
  int32_t configurationCount = 0;
  std::unique_ptr<WorldConfiguration[]> configurations;
  uint32_t worldFlags = 0;
  MaterialList materials;
  int32_t checkpointCount = 0;
  float shapeParameter = 0.5f;
  FixedVec3 boundsCentre;
  int32_t boundsRadius = 0;
  uint8_t rubberChanged = 0;
  uint8_t lapCompleted = 0;  // set by a car that completes a lap
  float defaultSchemeValue = 0.0f;
  float oldSchemeValues[2] = {1.0f, 0.0f};
  StartRowObject* startRow = nullptr;
  // The start of the autocross layout's route; set only while a layout with a start is loaded.
  struct {
    bool set = false;
    FixedVec3 position{};
    float heading = 0.0f;
  } routeStart;
  int32_t startObjectCount = 0;
  WorldObject* startObjects[kMaxStartObjects] = {};
  int32_t pitBoxCount = 0;
  WorldObject* pitBoxes[kMaxStartObjects] = {};
  int32_t garageCount = 0;
  WorldObject* garages[kMaxStartObjects] = {};
  float startOrientation[9] = {1, 0, 0, 0, 1, 0, 0, 0, 1};
  int32_t lightScheme = 0;
  int32_t lightSchemeCount = 0;
  std::unique_ptr<LightScheme[]> lightSchemes;
  uint32_t worldClock = 0;
  StartLight startLights[4];
  int32_t startLightModel = -1;
  int32_t startLightObjectCount = 0;
  WorldObject* startLightObjects[kMaxStartLightObjects] = {};
  int32_t startLightState = 4;
  int32_t speedZoneCentre[2] = {};
  float speedZoneReach = 0.0f;
  int32_t speedZoneCount = 0;
  ZoneObject* speedZones[kMaxSpeedZones] = {};
  int32_t visibilityZoneCount = 0;
  ZoneObject* visibilityZones[kMaxVisibilityZones] = {};
  WindState wind;
  uint32_t nextLightEvent = 0;    // world-clock ms
  uint32_t randomStartDelay = 0;  // ms taken off the reds
  bool raceRunning = false;       // the clock was reset for a race
  RaceClockStart raceStart;
  TrackPath* currentPath = nullptr;
  TrackPath* drivenPath = nullptr;
  TrackPath* lappedPath = nullptr;
  TrackPath* timingPath = nullptr;
  int32_t lampPointCount = 0;
  int32_t lampTriangleCount = 0;
  int32_t lampPoints[kMaxLampRegionPoints][2] = {};
  LampRegionTriangle lampTriangles[kMaxLampRegionTriangles];
  // Built once, at the first load: the road surfaces' bumps read it.
  BumpMap bumpMap;
  bool bumpMapBuilt = false;
  // The lit colours of the four lights as the world file gives them (red, green, blue, flags): the
  // three reds and the green of a new world.
  uint32_t startLightRecords[4] = {0x011E1EFFu, 0x011E1EFFu, 0x011E1EFFu, 0x011EFF1Eu};
  int32_t dynamicObjectCount = 0;
  int32_t objectCount = 0;
  std::vector<std::unique_ptr<WorldObject>> objects;
  int32_t modelCount = 0;
  std::unique_ptr<WorldModel[]> models;
  int32_t gridBox[6] = {};  // min x, min y, max x, max y, cell width, cell height (16.16)
  MapSquare squares[kWorldGridSize * kWorldGridSize];
  std::vector<WorldObject*> squareLists;  // every square's box list, then every square's radius list
  std::vector<std::unique_ptr<ObjectCollider>> colliders;
  // Bound materials and the applied light (world/world_draw.h); none until the world is drawn.
  std::shared_ptr<WorldDrawing> drawing;

 private:
  int StageHeader();
  int StageMaterials();
  int StageModels();
  int StageLightSchemes();
  int StageObjects(uint32_t deadline);
  int StageLighting();
  void Finish(const char* nextText, int nextStage);

 public:
  // The load's progress text (translated).
  void SetProgress(const char* text);
};

// What the world asks of the code above it (the race session fills these when it lands).
struct WorldHooks {
  void (*setOneLapRace)() = nullptr;  // an open timing line: the race is one lap
  bool timeBeforeWeather = false;     // the language's word order in light scheme names
  // The lights went green: the false start is forgotten and, in a race, the entrants' timing restarts.
  void (*startLightsGreen)(bool race) = nullptr;
  // A car joins while an autocross route is set: it starts at the route's start, not in a pit box.
  bool (*allAtStart)() = nullptr;
  // The session's drivers forget where they were (objects of the paths' lists are about to change).
  void (*resetDrivers)() = nullptr;
};
extern WorldHooks g_worldHooks;

// The loaded world, or null.
extern World* g_trackWorld;
// The world's 16-bit random state (x = 5x + 1): wind, start delay, figures. It must agree on every
// computer of a race, so the race saves it and replays put it back; nothing local draws from it.
extern int32_t g_worldRandomState;
int NextWorldRandom();
// Milliseconds of loading per LoadStep call: 50, 100 while the intro loads.
extern uint32_t g_worldLoadBudget;

// The race set-up's choice of track (set by the track screens; the settings give the first).
extern TrackChoice g_trackChoice;

// Frees the loaded world and opens the chosen track (the load then runs through LoadStep).
// Nothing while a game session exists. Returns the World::Open result.
int LoadTrackWorld();
void FreeTrackWorld();
// Track code of a site name: its first two letters in upper case.
void MakeTrackCode(const char* site, char code[4]);
// The code of the loaded configuration: "%s%d" with "R" when reversed ("DO1", "AU2R").
std::string FormatTrackCode(const World& world);

// Writer of the world file beside its reader (used by the data generator and tests): everything a World
// holds from a file, written in the version-251 layout with the paths and lighting records inline, or,
// given a lighting file name, in that file.
bool SaveWorldFile(const std::string& fileName, const World& world, const std::string& lightingFileName = "");

}  // namespace kvz

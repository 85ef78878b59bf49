/*
 * Opens and frees the loaded track and switches its configuration, direction and light scheme.
 * Open checks the site name and file version, makes the world global and leaves it at load stage
 * 1; LoadStep then brings in the contents. Changing the configuration turns reversed path data
 * back first, switches, turns the new path if asked, and rebuilds what depends on it. The path
 * pointers and object lists point into configurations and objects without owning them, so
 * FreeContents clears them along with their owners.
 */
#include "world/world.h"
#include "world/world_draw.h"

#include <algorithm>
#include <cctype>
#include <cstdio>
#include <cstring>
#include <utility>

#include "core/log.h"
#include "core/program.h"
#include "core/services.h"
#include "core/textutil.h"
#include "core/uitext.h"
#include "render/colour.h"
#include "world/layout.h"
#include "world/model_instance.h"
#include "world/road_section.h"
#include "world/scenery.h"

namespace kvz {

World* g_trackWorld = nullptr;
uint32_t g_worldLoadBudget = 50;
TrackChoice g_trackChoice;
WorldHooks g_worldHooks;

namespace {

const char* const kTimeOfDayNames[8] = {"Dawn", "Sunrise", "Morning", "Day", "Afternoon", "Sunset", "Dusk", "Night"};
const char* const kWeatherNames[3] = {"Clear", "Cloudy", "Overcast"};

// A display text through its text slot where the table has one with exactly this English default.
const char* Shown(const char* english) { return TranslateMessageText(english); }

void SetColour(uint8_t c[4], int r, int g, int b, int flags) {
  c[0] = static_cast<uint8_t>(r), c[1] = static_cast<uint8_t>(g), c[2] = static_cast<uint8_t>(b);
  c[3] = static_cast<uint8_t>(flags);
}

}  // namespace

void MakeTrackCode(const char* site, char code[4]) {
  std::memset(code, 0, 4);
  for (int i = 0; i < 2 && site[i]; ++i) code[i] = static_cast<char>(std::toupper(static_cast<unsigned char>(site[i])));
}

std::string FormatTrackCode(const World& world) {
  char code[4];
  MakeTrackCode(world.siteName, code);
  char text[16];
  std::snprintf(text, sizeof text, "%s%d%s", code, int(world.configuration), world.reversed ? "R" : "");
  return text;
}

World::World() {
  gravity = -9.81f;
  // The bytes are red, green, blue and flags. Read as a little-endian word, 255, 30, 30, 1 is
  // 0x011E1EFF, the value that startLightRecords starts with for the reds.
  SetColour(startLights[0].onColour, 255, 30, 30, 1);
  SetColour(startLights[1].onColour, 255, 30, 30, 1);
  SetColour(startLights[2].onColour, 255, 30, 30, 1);
  SetColour(startLights[3].onColour, 30, 255, 30, 1);
  std::strcpy(progressText, "Paths");
}

World::~World() {
  if (drawing) FreeWorldDrawing(*this);
  // Must run while g_trackWorld still names this world, because FreeContents clears the layout
  // only for the global one.
  FreeContents();
  materials.Free();
  if (g_trackWorld == this) g_trackWorld = nullptr;
  if (g_world == this) g_world = nullptr;
}

void World::SetProgress(const char* text) { CopyText(progressText, Shown(text), sizeof progressText); }

int World::Open(const char* site, const char* code, int rebuild, int mode, int config, int reverse, int scheme) {
  std::memset(trackCode, 0, sizeof trackCode);
  for (int i = 0; i < 3 && code[i]; ++i) trackCode[i] = code[i];
  CopyText(siteName, site, sizeof siteName);
  // The name may come from another computer: only a name of the site table reaches a path, and the
  // path is made from the table's own spelling.
  const int entry = FindTrackSite(siteName);
  if (entry < 0) {
    AddMessage(Shown("Unknown track"), kColError);
    return 0;
  }
  CopyText(siteName, g_trackSites[entry].name, sizeof siteName);
  FreeContents();
  int version = 0;
  std::string fileName = std::string("data/wld/") + g_trackSites[entry].name + ".wld";
  // The whole body is read into memory, so that every count can be checked against the bytes left.
  if (!worldFile.Load(nullptr, fileName, kWorldFileMagic, &version, kWorldFileVersion)) {
    AddMessage(Shown("Track not found"), kColError);
    return 0;
  }
  if (version < kOldestWorldVersion) {
    worldFile.Close();
    AddMessage(Shown("Obsolete track"), kColError);
    return 0;
  }
  fileVersion = version;
  rebuildAfterLoad = g_displayFlag ? rebuild : 0;
  rebuildMode = mode;
  // Direction, configuration and scheme are stored as given, since there are no counts to check
  // them against yet. CurrentConfiguration and ConfigurationBit test the configuration's range at
  // each use.
  reversed = reverse;
  configuration = config;
  lightScheme = scheme;
  failed = false;
  abortFlag = 0;
  g_trackWorld = this;
  // The physics stands on this world from now on: on nothing (the plane z = 0) until its squares exist.
  g_world = this;
  SetProgress("Paths");
  loadStage = 1;
  return 1;
}

void World::Abort(const char* message) {
  if (message) AddMessage(message, kColError);
  abortFlag = 1;
}

void World::FreeContents() {
  // The layout goes with the track it was placed on: its circles and route too.
  if (g_trackWorld == this) {
    ClearLayoutCircles();
    ClearLayoutRoute();
    g_layoutState.status = kLayoutNoName;
    g_layoutState.layoutName[0] = 0;
  }
  // The grid and the square table go before the objects, because the square lists and colliders
  // hold plain pointers to them.
  FreeObjectGrid();
  FreeSquareTable();
  loadStage = 0;
  loadPosition = 0;
  configurations.reset();
  configurationCount = 0;
  models.reset();
  modelCount = 0;
  for (auto& o : objects)
    if (o) o->Free();
  objects.clear();
  objectCount = 0;
  dynamicObjectCount = 0;
  lightSchemes.reset();
  lightSchemeCount = 0;
  lightScheme = std::max(lightScheme, 0);
  currentPath = drivenPath = lappedPath = timingPath = nullptr;
  startLightObjectCount = 0;
  startRow = nullptr;
  startObjectCount = pitBoxCount = garageCount = 0;
  speedZoneCount = visibilityZoneCount = 0;
  std::fill(std::begin(startObjects), std::end(startObjects), nullptr);
  std::fill(std::begin(pitBoxes), std::end(pitBoxes), nullptr);
  std::fill(std::begin(garages), std::end(garages), nullptr);
  std::fill(std::begin(startLightObjects), std::end(startLightObjects), nullptr);
  // The lamps point at colour words of the materials freed below. A pointer left here would make
  // the next ResetStartLightsAndColours write into released memory.
  for (StartLight& l : startLights) std::fill(std::begin(l.lamps), std::end(l.lamps), nullptr);
  startLightModel = -1;
  lampPointCount = lampTriangleCount = 0;
  checkpointCount = 0;
  materials.Free();
  worldFile.Close();
  lightingFile.Close();
}

WorldConfiguration* World::CurrentConfiguration() {
  if (configuration < 1 || configuration > configurationCount) return nullptr;
  return &configurations[configuration - 1];
}

uint32_t World::ConfigurationBit() const {
  if (configuration < 1 || configuration > configurationCount) return 0;
  // Forward directions use bits 1 to 15 and reversed ones 17 to 31: configuration 3 gives 0x8, or
  // 0x80000 when reversed. A configuration above 15 would not fit.
  return 1u << (configuration + (reversed ? 16 : 0));
}

void World::SelectPath() {
  WorldConfiguration* c = CurrentConfiguration();
  currentPath = c ? &c->path : nullptr;
  drivenPath = lappedPath = timingPath = nullptr;
  // Each further pointer needs more of the path: drivenPath needs nodes, timingPath also a timing
  // line, and lappedPath a closed path as well. Code that uses one of them must expect null.
  if (!currentPath || currentPath->nodeCount <= 0) return;
  drivenPath = currentPath;
  if (!(currentPath->flags & kPathTimingLine)) return;
  timingPath = currentPath;
  if (currentPath->flags & kPathClosed) lappedPath = currentPath;
  // An open timing line (a drag strip) is one lap: the race length follows through the session's hook.
  else if (g_worldHooks.setOneLapRace)
    g_worldHooks.setOneLapRace();
}

void World::Reverse() {
  WorldConfiguration* c = CurrentConfiguration();
  if (!c) {
    reversed = 0;
    return;
  }
  TrackPath& p = c->path;
  if (!(p.flags & kPathReversible)) return;
  ReversePathNodes(p.nodes.get(), p.nodeCount);
  ReversePathNodes(p.pitNodes.get(), p.pitNodeCount);
  for (IdList& l : p.initialMasks) l.MirrorMasks();
  reversed = !reversed;
  int64_t k = static_cast<int64_t>(c->gridBlockWidth) * c->gridBlockHeight;
  for (int g = 0; g < p.lightGridCount; ++g) {
    LightGrid& lg = p.lightGrids[g];
    int64_t n = lg.Cells();
    // The block size comes from the file; the loader refuses one larger than a grid.
    if (n == 0 || k < 0 || k > n) continue;
    // Reverses the order of the cells, then rotates left by k, so the last k cells stay at the end
    // as a block, reversed within itself. With n = 6 and k = 2, cells 0 1 2 3 4 5 become 5 4 3 2 1
    // 0 and then 3 2 1 0 5 4. A second turn restores the first order, which is why Reverse can
    // undo itself. Offsets are in bytes, so k is multiplied by the cell size.
    auto turn = [n, k](uint8_t* data, int size) {
      for (int64_t i = 0; i < n / 2; ++i)
        std::swap_ranges(data + i * size, data + (i + 1) * size, data + (n - 1 - i) * size);
      std::rotate(data, data + k * size, data + n * size);
    };
    turn(lg.samples4.get(), 4);
    turn(lg.samples8.get(), 8);
  }
}

void World::SelectConfiguration(int config, int reverse) {
  config = config >= 1 ? std::min(config, configurationCount) : 1;
  if (config == configuration && (reverse != 0) == (reversed != 0)) return;
  // Reverse changes the stored nodes, masks and light grids of the current configuration in place.
  // They are turned back before the switch, or this configuration would be left backwards while
  // the flag goes on to describe another one.
  if (reversed) Reverse();
  ResetStartLightsAndColours();
  configuration = config;
  WorldConfiguration* c = CurrentConfiguration();
  if (c && reverse && (c->path.flags & kPathReversible)) Reverse();
  RebuildConfiguration(false);
  if (c && lappedPath) LoadRubber();
  if (c && currentPath) currentPath->FindCheckpoints();
}

void World::SelectLightScheme(int index) {
  index = std::clamp(index, 0, std::max(lightSchemeCount - 1, 0));
  if (index == lightScheme) return;
  // The choice is kept even when nothing is drawn yet; only an existing drawing needs relighting.
  lightScheme = index;
  if (drawing) RelightWorld(*this);
}

std::string World::GetConfigNameFromFile() const {
  if (configuration >= 1 && configuration <= configurationCount) return configurations[configuration - 1].name;
  return Shown("unknown");
}

std::string World::GetConfigName() const { return GetConfigNameFromFile(); }

std::string World::GetLightSchemeName(int index) const {
  if (index < 0 || index >= lightSchemeCount) return "";
  const LightScheme& s = lightSchemes[index];
  // Values past the tables show their last name. Time 3 with weather 1 reads "Cloudy Day", or "Day
  // Cloudy" when the hook puts the time first.
  const char* time = Shown(kTimeOfDayNames[std::min<int>(s.timeOfDay, 7)]);
  const char* weather = Shown(kWeatherNames[std::min<int>(s.weather, 2)]);
  return g_worldHooks.timeBeforeWeather ? std::string(time) + " " + weather : std::string(weather) + " " + time;
}

// The order matters: Init can set an object's box, and the squares are filled by testing boxes, so
// BuildSquareTable comes last. With allObjects false the solid objects are not initialised again.
void World::RebuildConfiguration(bool allObjects) {
  ResetStartLightsAndColours();
  CountCheckpoints();
  InitObjects(allObjects);
  BuildConfiguration();
  BuildSquareTable();
}

void World::ResetStartLightsAndColours() {
  for (StartLight& l : startLights) {
    // The off colour goes back into the material before the pointer is dropped, and the averages
    // are computed afterwards, so that a lit lamp does not colour them.
    for (uint8_t* lamp : l.lamps)
      if (lamp) std::memcpy(lamp, l.offColour, 4);
    std::fill(std::begin(l.lamps), std::end(l.lamps), nullptr);
  }
  materials.ComputeAverageColours(colourIndexMode);
}

void World::CountCheckpoints() {
  checkpointCount = 0;
  if (configuration < 1 || configuration > 15) return;
  uint32_t bit = 1u << configuration;
  for (int i = 0; i < objectCount; ++i) {
    WorldObject* o = objects[i].get();
    if (o->GetType() != kObjCurve) continue;
    const CurveObject& c = static_cast<const CurveObject&>(*o);
    // The result is the highest checkpoint number, not the number of curves: curves numbered 1 and
    // 3 give 3. The mask has no direction bit here, so both directions share the count.
    if (static_cast<uint32_t>(c.configMaskCheckpoint) & bit) checkpointCount = std::max<int>(checkpointCount, c.checkpoint);
  }
}

void World::InitObjects(bool allObjects) {
  // Profiles first, the joined ones after their sources, so that every road section finds its ends set up
  // whatever the order of the file.
  auto pass = [&](int order) {
    for (int i = 0; i < objectCount; ++i) {
      WorldObject& o = *objects[i];
      bool profile = o.GetType() == kObjProfile;
      // 0 is a profile of its own, 1 a joined profile, 2 anything else. An object matches one pass
      // only, so Init runs at most once for it in a call.
      int mine = profile ? (static_cast<ProfileObject&>(o).IsJoined() ? 1 : 0) : 2;
      if (mine == order && (allObjects || !o.IsSolid())) o.Init();
    }
  };
  for (int order = 0; order < 3; ++order) pass(order);
}

int LoadTrackWorld() {
  if (SessionExists()) return 0;
  bool paused = false;
  if (g_trackWorld) paused = PauseMusic();
  FreeTrackWorld();
  World* w = new World();
  char code[4];
  MakeTrackCode(g_trackChoice.name, code);
  int ok = w->Open(g_trackChoice.name, code, 1, 0, g_trackChoice.configuration, g_trackChoice.reversed,
                   g_trackChoice.lightScheme);
  // Open makes the world global only when it succeeds. After a failure this pointer is the only
  // one to it, and the previous world is already gone.
  if (!ok) delete w;
  if (paused) ResumeMusic();
  return ok;
}

bool IsWorldLoading() { return g_trackWorld && g_trackWorld->IsLoading(); }

void FreeTrackWorld() {
  if (!g_trackWorld) return;
  bool paused = PauseMusic();
  if (g_world == g_trackWorld) g_world = nullptr;
  delete g_trackWorld;
  g_trackWorld = nullptr;
  if (g_displayFlag) FreeEnvironmentTexture();
  if (paused) ResumeMusic();
}

}  // namespace kvz

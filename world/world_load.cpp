// Loading a world in slices: each LoadStep call does one stage, or as much of the object stage as the
// time budget allows, so that the screen keeps drawing with the progress text.
#include <algorithm>
#include <cmath>
#include <cstdio>
#include <cstring>
#include <strings.h>

#include "core/dmath.h"
#include "core/log.h"
#include "core/program.h"
#include "core/services.h"
#include "core/textutil.h"
#include "core/uitext.h"
#include "platform/clock.h"
#include "render/device.h"
#include "render/colour.h"
#include "world/crowd.h"
#include "world/model_instance.h"
#include "world/path_follower.h"
#include "world/road_section.h"
#include "world/scenery.h"
#include "world/world.h"
#include "world/world_draw.h"

namespace kvz {

// Runs a world load as a state machine: loadStage names the stage to run and Finish moves it on.
// Stages 1 to 6 read the files strictly in order, since every field's place depends on those
// before it, and call Abort on data that breaks a limit. Stages 7 to 13 derive the run-time
// tables; BuildConfiguration gives the objects their roles and works out gridBox, which
// BuildSquareTable then needs. The last stages bind textures, finish the path and, if asked for,
// rebuild the meshes.
bool g_creatingWorldObjects = false;

namespace {
constexpr char kDamagedName[] = "Track file damaged";
}

// The text names the stage about to run, so it is what the screen shows while that stage works.
void World::Finish(const char* nextText, int nextStage) {
  SetProgress(nextText);
  loadStage = nextStage;
}

// A stage that fails does not advance loadStage and still returns kLoadWorking; a raised abortFlag
// is dealt with at the start of the next call, which frees the contents and returns kLoadFailed.
int World::LoadStep() {
  if (abortFlag) {
    FreeContents();
    abortFlag = 0;
    failed = true;
    return kLoadFailed;
  }
  uint32_t start = platform::TimeMs();
  uint32_t budget = g_worldLoadBudget;
  auto deadlinePassed = [start, budget] { return platform::TimeMs() - start >= budget; };
  switch (loadStage) {
    case 1:
      if (StageHeader()) Finish("Colours", 2);
      return kLoadWorking;
    case 2:
      if (StageMaterials()) Finish("Duplicators", 3);
      return kLoadWorking;
    case 3:
      if (StageModels()) Finish("Light schemes", 4);
      return kLoadWorking;
    case 4:
      if (StageLightSchemes()) Finish("Reading objects", 5);
      return kLoadWorking;
    case 5: {
      bool done = false;
      // The deadline is tested after each object, so even a budget of 0 reads one per call. Only a
      // positive result moves on to the next stage; -1 leaves the loop without finishing.
      while (!abortFlag) {
        int r = StageObjects(0);
        if (r) {
          done = r > 0;
          break;
        }
        if (deadlinePassed()) break;
      }
      if (done) Finish("Lighting info", 6);
      return kLoadWorking;
    }
    case 6:
      if (StageLighting()) Finish("Bump textures", 7);
      return kLoadWorking;
    case 7:
      // The flag keeps a second pass through this stage from building the map again.
      if (!bumpMapBuilt) BuildBumpMap(bumpMap);
      bumpMapBuilt = true;
      Finish("Initialising colours", 8);
      return kLoadWorking;
    case 8:
      ResetStartLightsAndColours();
      Finish("Check points", 9);
      return kLoadWorking;
    case 9:
      CountCheckpoints();
      Finish("Extra data", 10);
      return kLoadWorking;
    case 10:
      InitObjects(true);
      Finish("Start objects", 11);
      return kLoadWorking;
    case 11:
      BuildConfiguration();
      // The rubber laid on this configuration in earlier sessions.
      LoadRubber();
      Finish("Map squares", 12);
      return kLoadWorking;
    case 12:
      BuildSquareTable();
      Finish("Path initialisation", 13);
      return kLoadWorking;
    case 13: {
      ResetClock(nullptr);
      if (g_bodyCatalogue && g_displayFlag) BuildWorldFigures(*this, *g_bodyCatalogue, shapeParameter);
      // loadPosition counted objects down in stage 5; from here it counts materials up. The text
      // is set by hand because it carries a percentage.
      loadPosition = 0;
      char text[64];
      std::snprintf(text, sizeof text, "%s %d%%", TranslateMessageText("Loading textures"), 0);
      CopyText(progressText, text, sizeof progressText);
      loadStage = 14;
      return kLoadWorking;
    }
    case 14:
      // Binding a material to its texture needs the display; without one the list is simply walked.
      if (loadPosition == 0 && g_engine.state == 2) BindWorldMaterials(*this);
      // The binding is done as a whole in the first slice, while loadPosition is still 0; this
      // loop only advances the count, by at least one per call. At 37 of 150 materials the text
      // shows 25%.
      while (loadPosition < materials.count) {
        ++loadPosition;
        if (deadlinePassed()) break;
      }
      if (loadPosition < materials.count) {
        char text[64];
        std::snprintf(text, sizeof text, "%s %d%%", TranslateMessageText("Loading textures"),
                      RoundEven(static_cast<float>(loadPosition) * 100.0f / static_cast<float>(materials.count)));
        CopyText(progressText, text, sizeof progressText);
        return kLoadWorking;
      }
      Finish("Path adjustment", 15);
      return kLoadWorking;
    case 15:
      if (currentPath) currentPath->FindCheckpoints();
      if (rebuildAfterLoad) {
        // The rebuild runs as stage 16 and ends the load itself, so neither the light scheme nor
        // the FINISHED text is set on this way out.
        BeginWorldRebuild(*this, rebuildMode);
        return kLoadWorking;
      }
      if (drawing) ApplyWorldLightScheme(*this);
      SetProgress("FINISHED");
      loadStage = 0;
      return kLoadFinished;
    case 16:
      if (!WorldRebuildStep(*this, budget)) return kLoadWorking;
      loadStage = 0;
      return kLoadFinished;
    default:
      // With no load running, a call simply reports that it is finished.
      SetProgress("FINISHED");
      loadStage = 0;
      return kLoadFinished;
  }
}

// Returns 1 when the header and all configurations are read, 0 after Abort. The twelve integers at
// the front are read only to get past them.
int World::StageHeader() {
  DataFile& f = worldFile;
  for (int i = 0; i < 12; ++i) f.ReadInt();
  int count = f.ReadByte();
  int headerFlags = f.ReadByte();
  int lightingFlag = f.ReadByte();
  int reserved = f.ReadByte();
  // Failed() is tested together with the values, so bytes from a short read never pass as a
  // header. Of headerFlags only bit 0 may be set.
  if (f.Failed() || count > kMaxConfigurations || (headerFlags & ~1) || lightingFlag > 1 || reserved != 0) {
    // A header this program does not know: the load is abandoned and reported.
    Abort(kDamagedName);
    return 0;
  }
  configurationCount = count;
  if (lightingFlag == 1) {
    int version = 0;
    std::string name = std::string("data/wld/") + trackCode + ".lgh";
    if (!lightingFile.Load(nullptr, name, kLightingFileMagic, &version, kWorldFileVersion)) {
      worldFile.Close();
      Abort("WLD : MISSING FILE");
      return 0;
    }
  }
  size_t nameBytes = (headerFlags & 1) ? 32 : 16;
  // At least one element is allocated, so the array exists even when the file has no
  // configurations.
  configurations.reset(new WorldConfiguration[std::max(count, 1)]);
  for (int i = 0; i < count; ++i) {
    WorldConfiguration& c = configurations[i];
    // One byte longer than the longest stored name and zeroed, so a name that fills all 32 bytes
    // is still terminated.
    char name[33] = {};
    f.ReadBytes(name, nameBytes);
    CopyText(c.name, name, sizeof c.name);
    // The path comes from the lighting file when one is open, but the name and the block size come
    // from the world file in either case.
    DataFile& pathFile = lightingFile.IsOpen() ? lightingFile : f;
    if (!c.path.Read(pathFile, fileVersion)) {
      Abort(kDamagedName);
      return 0;
    }
    c.gridBlockWidth = f.ReadShort();
    c.gridBlockHeight = f.ReadShort();
    int64_t block = static_cast<int64_t>(c.gridBlockWidth) * c.gridBlockHeight;
    // A block may not have more cells than any light grid that has cells: 20 x 30 is 600 and is
    // refused beside a grid of 500.
    bool blockFits = block >= 0;
    for (int g = 0; g < c.path.lightGridCount; ++g)
      if (c.path.lightGrids[g].Cells() > 0 && block > c.path.lightGrids[g].Cells()) blockFits = false;
    if (f.Failed() || !blockFits) {
      Abort(kDamagedName);
      return 0;
    }
    // Files before version 251 may lack the pit nodes; they are then looked for in a separate path
    // file, numbered from 1.
    if (fileVersion < 251 && c.path.pitNodeCount == 0) {
      char name2[64];
      std::snprintf(name2, sizeof name2, "data/pth/%s%d.pth", trackCode, i + 1);
      c.path.ReadOldPathFile(name2);
    }
  }
  if (count == 0) {
    configuration = 1;
    reversed = 0;
    return 1;
  }
  configuration = std::clamp(configuration, 1, count);
  // The wish to drive in reverse is set aside and the flag cleared, since the paths just read run
  // forward. Only a path marked reversible is turned by Reverse(); otherwise the wish is dropped.
  int wantReverse = reversed;
  reversed = 0;
  if (wantReverse && (configurations[configuration - 1].path.flags & kPathReversible)) Reverse();
  return 1;
}

int World::StageMaterials() {
  worldFlags = static_cast<uint32_t>(worldFile.ReadInt());
  // Taken before the next line forces the flag on; in the other order the mode would be 0 for
  // every file.
  colourIndexMode = (worldFlags & kWorldFlagsColourBands) ? 0 : 1;
  worldFlags |= kWorldFlagsColourBands;
  if (!materials.Read(worldFile, fileVersion)) {
    Abort(kDamagedName);
    return 0;
  }
  return 1;
}

int World::StageModels() {
  DataFile& f = worldFile;
  oldSchemeValues[0] = f.ReadFloat();
  oldSchemeValues[1] = f.ReadFloat();
  float a = oldSchemeValues[0], b = oldSchemeValues[1];
  // The default is the second value as a share of the first, kept between 0.5 and 1: 2 and 1.5
  // give 0.75, 2 and 0.5 give 25% and so 0.5. A second value of 0 leaves it at 0, and a quotient
  // that is not finite counts as 100%. The light scheme stage passes it to each scheme it reads.
  defaultSchemeValue = 0.0f;
  if (b != 0.0f) {
    float q = b * 100.0f / a;
    int n = std::isfinite(q) ? RoundEven(std::clamp(q, -1e6f, 1e6f)) : 100;
    if (n <= 50) n = 50;
    else if (n >= 99) n = 100;
    defaultSchemeValue = static_cast<float>(n) * 0.01f;
  }
  // A count from the file is held against the limit and the room left in the file before it sizes
  // an allocation.
  int32_t count = f.ReadInt();
  // A model record takes at least its 24 fixed bytes.
  if (count < 0 || count > kMaxWorldModels || !f.HasRoom(count, 24)) {
    Abort(kDamagedName);
    return 0;
  }
  models.reset(new WorldModel[std::max(count, 1)]);
  modelCount = 0;
  for (int32_t i = 0; i < count; ++i) {
    if (!models[i].Read(f, fileVersion)) {
      Abort(kDamagedName);
      return 0;
    }
    // Raised only after a whole model is read, so a failure part way leaves the count covering
    // just the complete ones.
    modelCount = i + 1;
  }
  return 1;
}

int World::StageLightSchemes() {
  DataFile& f = worldFile;
  f.ReadInt();
  int32_t count = f.ReadInt();
  if (count < 0 || count > kMaxLightSchemes || !f.HasRoom(count, 68)) {
    Abort(kDamagedName);
    return 0;
  }
  lightSchemes.reset(new LightScheme[std::max(count, 1)]);
  for (int32_t i = 0; i < count; ++i)
    if (!lightSchemes[i].Read(f, fileVersion, defaultSchemeValue)) {
      Abort(kDamagedName);
      return 0;
    }
  lightSchemeCount = count;
  // Records of the old layout get fixed values for the fields set here, and the mark is cleared so
  // that they pass as current ones.
  if (fileVersion < 251) {
    for (int32_t i = 0; i < count; ++i) {
      LightScheme& s = lightSchemes[i];
      if (!s.oldLayout) continue;
      s.oldLayout = 0;
      s.timeOfDay = 3;
      s.weather = 0;
      s.byte3 = 0;
    }
  }
  for (int32_t i = 0; i < count; ++i) {
    LightScheme& s = lightSchemes[i];
    // Under this weather the sun stands straight overhead: the elevation is a quarter turn in
    // radians.
    if (s.weather == 2) {
      s.sunHeading = 0.0f;
      s.sunElevation = 1.5707964f;
    }
  }
  // With no schemes in the file the upper limit is 0, so the index stays at 0.
  lightScheme = std::clamp(lightScheme, 0, std::max(count - 1, 0));
  // The object count closes the scheme section. It is read here so that stage 5 can start with
  // loadPosition set and count it down.
  int32_t objectsInFile = f.ReadInt();
  // Every object record takes at least its 4-byte header.
  if (objectsInFile < 0 || objectsInFile > kMaxWorldObjects || !f.HasRoom(objectsInFile, 4)) {
    Abort(kDamagedName);
    return 0;
  }
  objects.clear();
  objects.reserve(static_cast<size_t>(objectsInFile));
  objectCount = 0;
  dynamicObjectCount = 0;
  loadPosition = objectsInFile;  // objects still to read
  return 1;
}

// One object per call; 1 when the stage is complete, -1 on failure, 0 while objects remain.
int World::StageObjects(uint32_t) {
  DataFile& f = worldFile;
  // Once the count is down to 0, the next call reads all that follows the objects in one go; a
  // world of three objects therefore takes four calls.
  if (loadPosition > 0) {
    int type = 0;
    g_creatingWorldObjects = true;
    std::unique_ptr<WorldObject> o = CreateWorldObject(f, fileVersion, &type);
    // Lowered before the result is looked at, so a failed object does not leave the flag up.
    g_creatingWorldObjects = false;
    if (!o) {
      char text[64];
      std::snprintf(text, sizeof text, "%s (object type %d)", kDamagedName, type);
      Abort(text);
      return -1;
    }
    objects.push_back(std::move(o));
    objectCount = static_cast<int32_t>(objects.size());
    --loadPosition;
    return 0;
  }
  lampPointCount = f.ReadInt();
  if (lampPointCount < 0 || lampPointCount > kMaxLampRegionPoints || !f.HasRoom(lampPointCount, 8)) {
    // Zeroed before Abort so that no refused count stays behind for a reader of lampPoints.
    lampPointCount = 0;
    Abort(kDamagedName);
    return -1;
  }
  for (int i = 0; i < lampPointCount; ++i) lampPoints[i][0] = f.ReadInt(), lampPoints[i][1] = f.ReadInt();
  lampTriangleCount = f.ReadInt();
  // A triangle is five fields of 4 bytes, hence 20.
  if (lampTriangleCount < 0 || lampTriangleCount > kMaxLampRegionTriangles || !f.HasRoom(lampTriangleCount, 20)) {
    lampTriangleCount = 0;
    Abort(kDamagedName);
    return -1;
  }
  for (int i = 0; i < lampTriangleCount; ++i) {
    LampRegionTriangle& t = lampTriangles[i];
    for (int32_t& p : t.point) p = f.ReadInt();
    t.lamp = f.ReadInt();
    t.floorHeight = f.ReadFloat();
    // -1 is accepted as well as an object index. The objects are all read by now, so both the lamp
    // and the three points can be checked against their final counts.
    bool ok = t.lamp >= -1 && t.lamp < objectCount;
    for (int32_t p : t.point) ok = ok && p >= 0 && p < lampPointCount;
    if (!ok) {
      lampTriangleCount = 0;
      Abort(kDamagedName);
      return -1;
    }
  }
  for (int i = 0; i < 4; ++i) {
    // The colour is packed with its first channel lowest: 0x00FF8040 gives 0x40, 0x80, 0xFF, and a
    // fourth byte of 1, because its lowest bit is forced on. startLightRecords keeps the value as
    // read.
    uint32_t c = static_cast<uint32_t>(f.ReadInt());
    startLightRecords[i] = c;
    startLights[i].onColour[0] = static_cast<uint8_t>(c);
    startLights[i].onColour[1] = static_cast<uint8_t>(c >> 8);
    startLights[i].onColour[2] = static_cast<uint8_t>(c >> 16);
    startLights[i].onColour[3] = static_cast<uint8_t>((c >> 24) | 1);
  }
  f.ReadInt();
  f.ReadInt();
  shapeParameter = f.ReadFloat();
  if (f.Failed()) {
    Abort(kDamagedName);
    return -1;
  }
  return 1;
}

int World::StageLighting() {
  // Room for every scheme is made before any reading, as the loops below fill schemeLighting
  // scheme by scheme. Only solid objects are cast to LodMeshObject.
  for (auto& o : objects)
    if (o->IsSolid()) static_cast<LodMeshObject&>(*o).AllocateLighting(lightSchemeCount);
  DataFile& f = lightingFile.IsOpen() ? lightingFile : worldFile;
  for (int s = 0; s < lightSchemeCount; ++s)
    for (auto& o : objects) {
      if (!o->IsSolid()) continue;
      if (!static_cast<LodMeshObject&>(*o).schemeLighting[s].Read(f, fileVersion)) {
        Abort(kDamagedName);
        return 0;
      }
    }
  if (f.Failed()) {
    Abort(kDamagedName);
    return 0;
  }
  // Nothing more is read; the rest turns indices into pointers. That waits until now because an
  // index may name an object that comes later in the file.
  worldFile.Close();
  lightingFile.Close();
  // Road sections find their end profiles; an index that names no profile refuses the file.
  for (auto& o : objects) {
    if (o->GetType() != kObjCurve) continue;
    CurveObject& c = static_cast<CurveObject&>(*o);
    for (int i = 0; i < 2; ++i) {
      WorldObject* end = Object(c.endIndex[i]);
      if (!end || end->GetType() != kObjProfile) {
        Abort(kDamagedName);
        return 0;
      }
      c.endProfile[i] = static_cast<ProfileObject*>(end);
      // Every curve starts and ends on a point of its profiles.
      for (int k = 0; k < c.curveCount; ++k)
        if (c.curves[k].endPoint[i] >= c.endProfile[i]->pointCount) {
          Abort(kDamagedName);
          return 0;
        }
    }
  }
  // Joined profiles name their source profiles the same way.
  for (auto& o : objects) {
    if (o->GetType() != kObjProfile) continue;
    ProfileObject& p = static_cast<ProfileObject&>(*o);
    if (!p.IsJoined()) continue;
    for (int j = 0; j < 2; ++j) {
      WorldObject* src = Object(p.source[j]);
      // A source may not be a joined profile itself, so joins are one level deep and cannot form a
      // chain or a circle.
      if (!src || src->GetType() != kObjProfile || static_cast<ProfileObject*>(src)->IsJoined()) {
        Abort(kDamagedName);
        return 0;
      }
      p.sourceProfile[j] = static_cast<ProfileObject*>(src);
    }
  }
  loadPosition = 0;
  return 1;
}

// Files one instance of the current configuration as a start light, a pit box or a start place.
// BuildConfiguration empties the lists first and calls this in object order, which decides between
// duplicates.
void World::ClassifyModelInstance(ModelInstance& m) {
  if ((m.instanceFlags & kInstanceSpecial) && m.model >= 0) {
    // startLightModel is -1 before the first start light, then that light's model index. A second
    // model or one object too many turns it to -2, and further start lights are ignored until
    // BuildConfiguration resets it.
    if (startLightModel == -2) return;
    if ((startLightModel >= 0 && startLightModel != m.model) || startLightObjectCount >= kMaxStartLightObjects) {
      startLightModel = -2;
      return;
    }
    // The lamp parts belong to the shared model, so they are looked up only for its first
    // instance.
    if (startLightModel < 0) {
      startLightModel = m.model;
      const WorldModel* entry = m.model < modelCount ? &models[m.model] : nullptr;
      if (entry && entry->kind == 0 && entry->model) {
        bool firstRed = true, firstGreen = true;
        for (ModelPart& part : entry->model->parts) {
          static const char* const kLamps[4] = {"l_red1", "l_red2", "l_red3", "l_green"};
          for (int l = 0; l < 4; ++l) {
            if (strcasecmp(part.name, kLamps[l]) != 0) continue;
            // A first lamp part that is bright in its own channel is dimmed before its colour is
            // taken as the off colour: red 200 becomes 50, 20, 20, while red 90 stays. Only lights
            // 0 and 3 need this, as BuildConfiguration copies light 0's colours to lights 1 and 2.
            if (l == 0 && firstRed) {
              if (part.red > 96) part.red = 50, part.green = 20, part.blue = 20;
              firstRed = false;
            }
            if (l == 3 && firstGreen) {
              if (part.green > 96) part.red = 20, part.green = 50, part.blue = 20;
              firstGreen = false;
            }
            StartLight& light = startLights[l];
            int slot = 0;
            while (slot < 4 && light.lamps[slot]) ++slot;
            // A light has room for four lamps; further lamp parts keep their own colour.
            if (slot == 4) continue;
            // The first lamp sets the light's off colour. The copy takes three bytes from red on,
            // so red, green and blue must stay adjacent in ModelPart.
            if (slot == 0) std::memcpy(light.offColour, &part.red, 3), light.offColour[3] = part.flags;
            // A pointer into the model part, valid only as long as models is not replaced.
            light.lamps[slot] = &part.red;
          }
        }
      }
    }
    startLightObjects[startLightObjectCount++] = &m;
    return;
  }
  // Numbers start at 1 and slots at 0. The first instance with a number keeps the slot; a later
  // one is neither stored nor counted.
  int n = m.Number();
  if (!(m.instanceFlags & kInstanceNumbered) || n < 1 || n > kMaxStartObjects) return;
  if (m.instanceFlags & kInstancePitBox) {
    if (pitBoxes[n - 1]) return;
    if (strcasecmp(trackCode, "AU") == 0) m.instanceFlags |= kInstanceFixedPitHeading;
    pitBoxes[n - 1] = &m;
    ++pitBoxCount;
  } else {
    if (startObjects[n - 1]) return;
    startObjects[n - 1] = &m;
    ++startObjectCount;
  }
}

// Empties every per-configuration list before filling it, so it can run again for another choice.
// Without a configuration bit the roles are skipped and the path pointers cleared, but the bounds
// and the grid box are still worked out.
void World::BuildConfiguration() {
  uint32_t bit = ConfigurationBit();
  bool haveConfig = bit != 0;
  if (haveConfig) SelectPath();
  startLightModel = -1;
  startLightObjectCount = 0;
  speedZoneCount = visibilityZoneCount = 0;
  startRow = nullptr;
  startObjectCount = pitBoxCount = garageCount = 0;
  std::fill(std::begin(startObjects), std::end(startObjects), nullptr);
  std::fill(std::begin(pitBoxes), std::end(pitBoxes), nullptr);
  std::fill(std::begin(garages), std::end(garages), nullptr);
  // Starting from 0 keeps the origin inside the box: objects between 100 and 200 give 0 to 200.
  // Objects of other configurations count too, since the bounds are taken before the configuration
  // test.
  int32_t minX = 0, maxX = 0, minY = 0, maxY = 0;
  for (int i = 0; i < objectCount; ++i) {
    WorldObject* o = objects[i].get();
    if (o->HasBounds()) {
      minX = std::min(minX, o->boxMinX), maxX = std::max(maxX, o->boxMaxX);
      minY = std::min(minY, o->boxMinY), maxY = std::max(maxY, o->boxMaxY);
    }
    if (!haveConfig || !o->InConfiguration(bit)) continue;
    switch (o->GetType()) {
      case kObjModelInstance:
        ClassifyModelInstance(static_cast<ModelInstance&>(*o));
        break;
      case kObjZone: {
        ZoneObject& z = static_cast<ZoneObject&>(*o);
        if (currentPath && currentPath->nodeCount > 0) z.zoneFlags &= ~2;
        // Kept sorted with the greatest halfAcross first; an equal one goes in front of those
        // already there. Adding 5 to 8, 5, 3 puts it at index 1. Zones beyond the limit are left
        // out.
        if (z.speedLimit && speedZoneCount < kMaxSpeedZones) {
          int at = 0;
          while (at < speedZoneCount && speedZones[at]->halfAcross > z.halfAcross) ++at;
          for (int k = speedZoneCount; k > at; --k) speedZones[k] = speedZones[k - 1];
          speedZones[at] = &z;
          ++speedZoneCount;
        }
        if ((z.zoneFlags & 1) && visibilityZoneCount < kMaxVisibilityZones && currentPath) {
          // The zone keeps the follower's second mask table at its reference point.
          auto follower = std::make_unique<PathFollower>();
          int node = follower->FindPosition(z.referencePoint, true);
          // A zone whose reference point finds no node is not listed, and bit 2 of its flags is
          // not set.
          if (node >= 0) {
            visibilityZones[visibilityZoneCount++] = &z;
            z.zoneFlags |= 2;
            std::memcpy(z.visibilityTable, follower->tables[1], kZoneTableBytes);
            const PathNode& n = currentPath->nodes[node];
            float a = n.Across(z.referencePoint.x, z.referencePoint.y);
            float width = n.outerRight - n.outerLeft;
            // The width between the outer edges is cut into eight bands: with edges at -10 and 10,
            // a point at 3 gives 8 * 13 / 20 = 5.2, band 5. Points beyond an edge are held to 0 or
            // 7, and a path without width gives 0.
            float band = width > 0.0f ? 8.0f * (a - n.outerLeft) / width : 0.0f;
            z.lateralBand = band < 0.0f ? 0 : (band > 7.0f ? 7 : static_cast<int32_t>(band));
          }
        }
        break;
      }
      case kObjStartRow:
        if (!startRow) startRow = static_cast<StartRowObject*>(o);
        break;
      default:
        break;
    }
  }
  // Start orientation: the heading of start place 0.
  float h = 0.0f;
  // The start row's heading comes before that of the first start place; with neither, the heading
  // is 0 and the matrix below is the identity.
  if (startRow) h = startRow->heading;
  else if (startObjects[0]) h = static_cast<ModelInstance*>(startObjects[0])->heading;
  float s = DSin(h), c = DCos(h);
  float m[9] = {c, -s, 0.0f, s, c, 0.0f, 0.0f, 0.0f, 1.0f};
  std::copy(std::begin(m), std::end(m), startOrientation);
  if (speedZoneCount > 0) {
    int64_t sx = 0, sy = 0;
    for (int i = 0; i < speedZoneCount; ++i) sx += speedZones[i]->x / speedZoneCount, sy += speedZones[i]->y / speedZoneCount;
    speedZoneCentre[0] = static_cast<int32_t>(sx), speedZoneCentre[1] = static_cast<int32_t>(sy);
    speedZoneReach = 0.0f;
    for (int i = 0; i < speedZoneCount; ++i) {
      const ZoneObject& z = *speedZones[i];
      float dx = static_cast<float>(static_cast<int64_t>(z.x) - sx) * kFixedToFloat;
      float dy = static_cast<float>(static_cast<int64_t>(z.y) - sy) * kFixedToFloat;
      float r = std::sqrt(dx * dx + dy * dy) + std::sqrt(z.halfAlong * z.halfAlong + z.halfAcross * z.halfAcross);
      // The reach is kept squared, so it must be compared with squared distances. A zone 30 from
      // the centre with half sides 3 and 4 gives (30 + 5) squared, 1225.
      speedZoneReach = std::max(speedZoneReach, r * r);
    }
  }
  // Garages: pit-garage instances inside a speed zone, farthest ahead of the start row first.
  float rowHeading = startRow ? startRow->heading : 0.0f;
  int32_t rowX = startRow ? startRow->x : 0, rowY = startRow ? startRow->y : 0;
  float keys[kMaxStartObjects] = {};
  float rs = DSin(rowHeading), rc = DCos(rowHeading);
  // This needs a pass of its own because InSpeedZone is asked only once the zones and their reach
  // are complete. The walk stops when the list is full, so object order decides which garages get
  // in and the key only where they stand.
  for (int i = 0; haveConfig && i < objectCount && garageCount < kMaxStartObjects; ++i) {
    WorldObject* o = objects[i].get();
    if (o->GetType() != kObjModelInstance || !o->InConfiguration(bit)) continue;
    ModelInstance& m = static_cast<ModelInstance&>(*o);
    if (m.model < 0 || m.model >= modelCount || !models[m.model].garageFlag || !InSpeedZone(m.x, m.y)) continue;
    // The distance along the start heading, whose forward direction is (-sin, cos): at heading 0 a
    // garage 50 up the y axis has key 50, and one behind the row has a negative key.
    float key = static_cast<float>(static_cast<int64_t>(m.x) - rowX) * kFixedToFloat * -rs +
                static_cast<float>(static_cast<int64_t>(m.y) - rowY) * kFixedToFloat * rc;
    int at = 0;
    while (at < garageCount && keys[at] > key) ++at;
    for (int k = garageCount; k > at; --k) garages[k] = garages[k - 1], keys[k] = keys[k - 1];
    garages[at] = &m;
    keys[at] = key;
    ++garageCount;
  }
  boundsCentre = {static_cast<int32_t>((static_cast<int64_t>(minX) + maxX) >> 1),
                  static_cast<int32_t>((static_cast<int64_t>(minY) + maxY) >> 1), 0};
  // The largest absolute coordinate, measured from the origin and not from boundsCentre: an extent
  // of -300 to 200 gives 300.
  boundsRadius = std::max({std::abs(minX), std::abs(maxX), std::abs(minY), std::abs(maxY)});
  int32_t gMinX = minX, gMinY = minY, gMaxX = maxX, gMaxY = maxY;
  if (haveConfig && drivenPath) {
    const TrackPath& p = *drivenPath;
    int32_t pMinX = p.nodes[0].position.x, pMaxX = pMinX, pMinY = p.nodes[0].position.y, pMaxY = pMinY;
    for (int i = 0; i < p.nodeCount; ++i) {
      const PathNode& n = p.nodes[i];
      // Each node contributes two points, 20 beyond its outer edges, along the direction's
      // right-hand normal (dir[1], -dir[0]). For a node facing +y with outerRight 12, that is 32
      // toward +x. The grid then covers only where this strip's box and the object bounds overlap.
      for (float w : {n.outerLeft - 20.0f, n.outerRight + 20.0f}) {
        int32_t wx = RoundEven(w * 65536.0f);
        int32_t px = Low32(static_cast<int64_t>(n.position.x) + FixMul(wx, RoundEven(n.dir[1] * 65536.0f)));
        int32_t py = Low32(static_cast<int64_t>(n.position.y) + FixMul(wx, RoundEven(-n.dir[0] * 65536.0f)));
        pMinX = std::min(pMinX, px), pMaxX = std::max(pMaxX, px);
        pMinY = std::min(pMinY, py), pMaxY = std::max(pMaxY, py);
      }
    }
    gMinX = std::max(gMinX, pMinX), gMaxX = std::min(gMaxX, pMaxX);
    gMinY = std::max(gMinY, pMinY), gMaxY = std::min(gMaxY, pMaxY);
  } else if (!haveConfig) {
    currentPath = drivenPath = lappedPath = timingPath = nullptr;
  }
  // A sixteenth of the extent, but at least 655360, which is 10 in 16.16: 3200 gives cells of 200,
  // while 80 would give 5 and is raised to 10. The minimum also keeps the size positive when the
  // two boxes do not overlap, as BuildSquareTable requires.
  int32_t cw = std::max<int32_t>(static_cast<int32_t>((static_cast<int64_t>(gMaxX) - gMinX) / 16), 655360);
  int32_t ch = std::max<int32_t>(static_cast<int32_t>((static_cast<int64_t>(gMaxY) - gMinY) / 16), 655360);
  gridBox[0] = gMinX, gridBox[1] = gMinY;
  gridBox[2] = Low32(static_cast<int64_t>(gMinX) + 16 * static_cast<int64_t>(cw));
  gridBox[3] = Low32(static_cast<int64_t>(gMinY) + 16 * static_cast<int64_t>(ch));
  gridBox[4] = cw, gridBox[5] = ch;
  // Lights 1 and 2 take both colours of light 0, replacing the on colours read for them from the
  // file; light 3 keeps its own.
  std::memcpy(startLights[1].onColour, startLights[0].onColour, 4);
  std::memcpy(startLights[2].onColour, startLights[0].onColour, 4);
  std::memcpy(startLights[1].offColour, startLights[0].offColour, 4);
  std::memcpy(startLights[2].offColour, startLights[0].offColour, 4);
}

}  // namespace kvz

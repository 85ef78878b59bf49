// Layout files (KVZLYT): the body shared with replays (count, race-length code, flags, records), the
// writers and readers, the training layouts, and the layout's name and status.
#include <strings.h>

#include <cmath>
#include <cstring>
#include <vector>

#include "core/dmath.h"
#include "core/fileutil.h"
#include "core/log.h"
#include "core/program.h"
#include "core/textutil.h"
#include "render/colour.h"
#include "world/layout.h"
#include "world/layout_services.h"
#include "world/model_instance.h"
#include "world/world.h"

namespace kvz {

namespace {

// Bit 0 of the body's flags: the records are at the current scale.
constexpr int kCurrentScale = 1;

// Old bodies on the first site were drawn at a larger scale.
bool OldScaleSite() {
  // With no world loaded there is no site code to compare, so old records are then read unscaled.
  if (!g_trackWorld) return false;
  char code[4];
  MakeTrackCode(g_trackWorld->siteName, code);
  return strcasecmp(code, "DO") == 0;
}

// The factor is below 1, so a scaled coordinate still fits 16 bits: 1000 (62.5 m) becomes 927.
int16_t Scaled16(int v) { return int16_t(RoundEven(float(v) * 0.927f)); }

}  // namespace

std::string LayoutFilePath(const std::string& baseName) { return "data/" + g_layoutFolder + "/" + baseName + ".lyt"; }

std::string DefaultLayoutName() { return g_trackWorld ? FormatTrackCode(*g_trackWorld) + "_" : std::string("_"); }

std::string MakeLayoutSearchPattern() { return LayoutFilePath(DefaultLayoutName() + "*"); }

std::string TrainingLayoutPath(const std::string& name) { return "data/training/" + name + ".lyt"; }

void ClearLayoutName() {
  g_layoutState.status = kLayoutSaved;
  g_layoutState.layoutName[0] = 0;
}

// The count in front covers objects and circles together, since the reader takes one run of 8-byte
// records and tells them apart by their kind byte. Three objects and two circles give a count of 5
// and 40 bytes of records.
void WriteLayoutBody(DataFile& f, bool grouped) {
  World* w = g_trackWorld;
  const int objects = LayoutObjectCount();
  f.WriteShort(objects + g_layoutState.circleCount);
  f.WriteByte(SessionRaceLengthCode());
  f.WriteByte(kCurrentScale);
  std::vector<bool> written(size_t(objects), false);
  auto put = [&](int i) {
    LayoutObject o;
    PackLayoutObject(o, *LayoutObjectAt(i));
    uint8_t bytes[8];
    o.Write(bytes);
    f.WriteBytes(bytes, 8);
    written[size_t(i)] = true;
  };
  // Grouping writes the layout models in model-table order. Route markers have model -1 and match
  // no table entry, so the pass below writes them, along with whatever else is not yet marked in
  // written.
  if (grouped && w)
    for (int model = 0; model < w->modelCount; ++model) {
      if (!w->models[model].layoutFlag) continue;
      for (int i = 0; i < objects; ++i)
        if (LayoutObjectAt(i)->model == model) put(i);
    }
  for (int i = 0; i < objects; ++i)
    if (!written[size_t(i)]) put(i);
  for (int i = 0; i < g_layoutState.circleCount; ++i) {
    uint8_t bytes[8];
    g_layoutState.circles[i].Write(bytes);
    f.WriteBytes(bytes, 8);
  }
}

bool SaveLayout(const char* baseName, Screen* screen) {
  if (!g_trackWorld) return false;
  // The name is joined into a path: a plain file name only.
  if (!baseName || !IsPlainFileName(baseName) || std::strlen(baseName) >= sizeof g_layoutState.layoutName) {
    AddMessage("Invalid layout name", kColError);
    return false;
  }
  DataFile f;
  if (!f.Create(screen, LayoutFilePath(baseName), kLayoutMagic, kLayoutFileVersion)) return false;
  WriteLayoutBody(f, true);
  // Name and status change only after a successful close, so a failed save leaves the layout with
  // its earlier name and status.
  if (!f.Close()) {
    AddMessage((std::string(kTextCouldNotCreate) + " " + LayoutFilePath(baseName)).c_str(), kColError);
    return false;
  }
  g_layoutState.status = kLayoutSaved;
  CopyText(g_layoutState.layoutName, baseName, sizeof g_layoutState.layoutName);
  return true;
}

bool WriteEmptyLayout(const std::string& path) {
  DataFile f;
  if (!f.Create(nullptr, path, kLayoutMagic, kLayoutFileVersion)) return false;
  // A count of 0 is a valid body: ReadLayoutRecords returns an empty list and race-length code 1
  // for it.
  f.WriteShort(0);
  f.WriteByte(1);
  f.WriteByte(kCurrentScale);
  return f.Close();
}

void ReadLayoutObject(DataFile& f, LayoutObject& out) {
  uint8_t bytes[8];
  f.ReadBytes(bytes, 8);
  out.Read(bytes);
  // The scale is shared state that ReadLayoutRecords sets for each body, so it must be right
  // before a record is read here.
  if (!g_layoutState.oldScale) return;
  out.x = Scaled16(out.x);
  out.y = Scaled16(out.y);
  // The height shrinks by the same factor as X and Y: 100 (25 m) becomes 93 (23.25 m).
  out.z = int8_t(RoundEven(float(out.z) * 0.927f));
}

bool ReadLayoutRecords(DataFile& f, std::vector<LayoutObject>* records, int* raceLength) {
  const int count = f.ReadShort();
  const int code = f.ReadByte();
  const int flags = f.ReadByte();
  // A count of 0 or less reads no records; more than the bytes left refuses the body whole.
  if (f.Failed() || (count > 0 && !f.HasRoom(count, 8))) return false;
  // Only a body with bit 0 clear, read on the old-scale site, gets its records scaled.
  g_layoutState.oldScale = !(flags & kCurrentScale) && OldScaleSite();
  // Records gather in a local list and the outputs are filled last, so a refused body leaves the
  // caller's values untouched.
  std::vector<LayoutObject> read(size_t(count > 0 ? count : 0));
  for (LayoutObject& o : read) ReadLayoutObject(f, o);
  if (f.Failed()) return false;
  if (records) *records = std::move(read);
  if (raceLength) *raceLength = code;
  return true;
}

void PlaceLayoutRecords(const std::vector<LayoutObject>& records) {
  bool rebuild = false;
  // With fromHere and byEdit false, no overlap test runs and no marker rebuilds the route. One
  // movable model is enough to set rebuild, and the grid is then rebuilt once after the whole
  // batch.
  for (const LayoutObject& o : records) AddLayoutObject(o, false, false, &rebuild, nullptr, 0);
  if (rebuild && g_trackWorld) g_trackWorld->RebuildObjectGrid();
}

bool ReadLayoutBody(DataFile& f, int version, bool setRaceLength, bool place) {
  (void)version;
  std::vector<LayoutObject> records;
  int raceLength = 0;
  // The body is read whole before the race length or the world changes. With place false the
  // records are read and dropped.
  if (!ReadLayoutRecords(f, &records, &raceLength)) return false;
  if (setRaceLength) SetSessionRaceLength(raceLength);
  if (place) PlaceLayoutRecords(records);
  return true;
}

bool LoadTrainingLayout(const char* name) {
  DataFile f;
  int version = 0;
  // The name buffer holds 32 bytes, so a name may have at most 31 characters. This is tested
  // before the name is joined into a path.
  const bool plain = name && IsPlainFileName(name) && std::strlen(name) < sizeof g_layoutState.layoutName;
  if (!plain || !f.Load(nullptr, TrainingLayoutPath(name), kLayoutMagic, &version, kLayoutFileVersion) ||
      !ReadLayoutBody(f, version, true, true)) {
    g_layoutState.status = kLayoutNoName;
    g_layoutState.layoutName[0] = 0;
    return false;
  }
  f.Close();
  g_layoutState.status = kLayoutSaved;
  CopyText(g_layoutState.layoutName, name, sizeof g_layoutState.layoutName);
  return true;
}

}  // namespace kvz

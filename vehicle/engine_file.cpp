/*
 * Loads and saves engines in a binary layout that has grown over several formats. ReadEngine takes
 * the header, whose format number then decides which waves and settings ReadEngineSound expects;
 * LoadEngine and SaveEngine add opening and closing the file. Values are read in sequence with no
 * field tags, so even unwanted ones must be consumed, and the writers must keep the readers'
 * order. Functions that can fail return 0.
 */
#include "vehicle/engine_file.h"

#include <cmath>
#include <cctype>
#include <cstring>
#include <initializer_list>

#include "core/datafile.h"
#include "core/log.h"
#include "vehicle/engine.h"

namespace kvz {

namespace {

constexpr int kMessageError = 9;  // the error entry of the named message colours

void CouldNotRead() { AddMessage("Could not read engine", kMessageError); }

// The sound settings in file order: the setting's index (-1 for an unused float) and the formats
// that carry it.
struct SettingSlot {
  int index;
  int minFormat, maxFormat;
};
constexpr int kAny = 99;
// The order of the rows is the order in the file, so moving one shifts every later value. From
// format 12 on the unused floats are gone and settings 0 to 28 come once each in index order,
// which is what lets WriteEngineSound write the array with a plain loop.
const SettingSlot kSettingSlots[] = {
    {0, 0, kAny},  {1, 12, kAny}, {2, 0, kAny},  {3, 0, kAny},  {4, 0, kAny},  {5, 0, kAny},  {6, 0, kAny},
    {7, 9, kAny},  {-1, 0, 5},    {8, 5, kAny},  {9, 0, kAny},  {10, 0, kAny}, {11, 6, kAny}, {12, 6, kAny},
    {-1, 5, 7},    {-1, 5, 7},    {-1, 5, 7},    {13, 5, kAny}, {14, 3, kAny}, {15, 3, kAny}, {16, 3, kAny},
    {17, 6, kAny}, {18, 7, kAny}, {19, 7, kAny}, {20, 8, kAny}, {21, 8, kAny}, {-1, 0, 9},   {22, 0, kAny},
    {23, 9, kAny}, {24, 6, kAny}, {25, 6, kAny}, {26, 11, kAny}, {27, 11, kAny}, {28, 11, kAny},
};

// Must not exceed kEngineWaves, as the result bounds the index into waves. Formats 6 and 7 carry
// as many waves as their number.
int WaveCount(int format) {
  if (format < 6) return 4;
  if (format < 8) return format;
  return 8;
}

// Refusing dots and slashes keeps the path within data/engine, and EngineFilePath returns an empty
// string instead. The cast matters because isalnum is undefined for negative char values.
bool PlainName(const std::string& n) {
  if (n.empty() || n.size() > 31 || n[0] == '.') return false;
  for (char c : n) {
    const unsigned char u = static_cast<unsigned char>(c);
    if (!(std::isalnum(u) || u == '_' || u == '-' || u == ' ')) return false;
  }
  return true;
}

}  // namespace

std::string EngineFilePath(const std::string& name) {
  return PlainName(name) ? "data/engine/" + name + ".eng" : std::string();
}

int LoadEngine(Engine* header, const std::string& path, int waveMode, Engine* sound) {
  DataFile file;
  int version = 0;
  if (!file.Load(nullptr, path, kEngineMagic, &version, kEngineFileVersion)) {
    WriteLogFormat("%s %s", file.LastError() ? file.LastError() : "Could not open file :", path.c_str());
    return 0;
  }
  const int result = ReadEngine(header, file, waveMode, sound, false);
  file.Close();
  return result;
}

int ReadEngine(Engine* e, DataFile& f, int waveMode, Engine* sound, bool headerOnly) {
  int32_t flags = f.ReadInt();
  int format = 0;
  // Without this flag the file has no format byte and counts as format 0. The flag is then set, so
  // an engine in memory carries it either way.
  if (flags & kEngineFormatByte) {
    format = f.ReadByte();
    f.ReadByte();
    f.ReadByte();
    f.ReadByte();
  } else {
    flags |= kEngineFormatByte;
  }
  if (f.Failed() || format > kEngineFormat) {
    CouldNotRead();
    return 0;
  }
  // Read into locals first: a corrupt header changes nothing.
  const float size = f.ReadFloat();
  const int cylinders = f.ReadByte();
  const int layout = f.ReadByte();
  f.ReadShort();
  const float maxBoost = f.ReadFloat();
  // Fields the format lacks keep the value the engine already has, so the caller should set
  // defaults before reading.
  float spoolFactor = e->spoolFactor;
  if (format >= 13) spoolFactor = f.ReadFloat();
  const float torqueFactor = f.ReadFloat();
  float widthFactor = e->widthFactor, torqueLimit = e->torqueLimit, maxSpeed = e->maxSpeed;
  // Format 14 puts torqueLimit between the other two; earlier formats have just the pair, and only
  // when the flag says so.
  if (format == 14) {
    widthFactor = f.ReadFloat();
    torqueLimit = f.ReadFloat();
    maxSpeed = f.ReadFloat();
  } else if (flags & kEngineOldWidthSpeed) {
    widthFactor = f.ReadFloat();
    maxSpeed = f.ReadFloat();
  } else {
    flags |= kEngineOldWidthSpeed;
  }
  const float peakSpeedFactor = f.ReadFloat();
  if (format <= 1) f.ReadInt();
  bool finite = true;
  for (float v : {size, maxBoost, spoolFactor, torqueFactor, widthFactor, torqueLimit, maxSpeed, peakSpeedFactor})
    finite = finite && std::isfinite(v);
  if (f.Failed() || !finite) {
    CouldNotRead();
    return 0;
  }
  // The header is stored from here on, so a failure in the sound part returns 0 with these values
  // already changed.
  e->flags = flags;
  e->size = size;
  e->cylinders = cylinders;
  e->layout = layout;
  e->maxBoost = maxBoost;
  e->spoolFactor = spoolFactor;
  e->torqueFactor = torqueFactor;
  e->widthFactor = widthFactor;
  e->torqueLimit = torqueLimit;
  e->maxSpeed = maxSpeed;
  e->peakSpeedFactor = peakSpeedFactor;
  if (headerOnly && format >= 8) return 1;
  if (!sound) {
    // Older embedded headers carry a sound part even when the caller wants none: read past it.
    Engine scratch;
    return ReadEngineSound(&scratch, f, 0, format);
  }
  return ReadEngineSound(sound, f, waveMode, format);
}

// Settings missing from the format keep their present values, and none change unless all were
// read. With waveMode 0 the waves are read into a scratch object and dropped, which still moves
// the file on to the settings.
int ReadEngineSound(Engine* s, DataFile& f, int waveMode, int format) {
  std::memset(s->name, 0, sizeof s->name);
  if (format <= 1) f.ReadFloat();
  for (int i = 0; i < WaveCount(format); ++i) {
    if (waveMode) {
      if (!s->waves[i].Read(f)) return 0;
    } else {
      Wave scratch;
      if (!scratch.Read(f)) return 0;
    }
  }
  float values[kEngineSoundParameters];
  std::memcpy(values, s->soundParameters, sizeof values);
  for (const SettingSlot& slot : kSettingSlots) {
    if (format < slot.minFormat || format > slot.maxFormat) continue;
    const float v = f.ReadFloat();
    if (slot.index >= 0) values[slot.index] = v;
  }
  if (f.Failed()) {
    CouldNotRead();
    return 0;
  }
  std::memcpy(s->soundParameters, values, sizeof values);
  return 1;
}

void WriteEngineHeader(const Engine& e, DataFile& f) {
  // Keeps the four named flags and forces the format bit, since the byte is written every time: a
  // plain turbo engine, 1, is stored as 9.
  f.WriteInt((e.flags & 15) | kEngineFormatByte);
  f.WriteByte(kEngineFormat);
  f.WriteByte(0);
  f.WriteByte(0);
  f.WriteByte(0);
  f.WriteFloat(e.size);
  f.WriteByte(e.cylinders);
  f.WriteByte(e.layout);
  f.WriteShort(0);
  f.WriteFloat(e.maxBoost);
  f.WriteFloat(e.spoolFactor);
  f.WriteFloat(e.torqueFactor);
  f.WriteFloat(e.widthFactor);
  f.WriteFloat(e.torqueLimit);
  f.WriteFloat(e.maxSpeed);
  f.WriteFloat(e.peakSpeedFactor);
}

// Takes the engine by non-const reference because the two waves are freed in the caller's engine,
// not just left out of the file. They are still written, as the reader expects all eight.
void WriteEngineSound(Engine& e, DataFile& f) {
  if (!(e.flags & kEngineTurbo)) {
    // The turbo whistle and the dump valve are stored empty for an engine without turbo.
    e.waves[1].Free(false);
    e.waves[5].Free(false);
  }
  for (const Wave& w : e.waves) w.Write(f);
  for (float v : e.soundParameters) f.WriteFloat(v);
}

void WriteEngine(Engine& e, DataFile& f) {
  WriteEngineHeader(e, f);
  WriteEngineSound(e, f);
}

int SaveEngine(Engine& e, const std::string& path) {
  DataFile f;
  if (!f.Create(nullptr, path, kEngineMagic, kEngineFileVersion)) {
    AddMessage((std::string("Could not create file : ") + path).c_str(), kMessageError);
    return 0;
  }
  WriteEngine(e, f);
  // The writes are not checked one by one, so the result of Close decides whether the save
  // succeeded.
  if (!f.Close()) {
    AddMessage((std::string("Could not save file : ") + path).c_str(), kMessageError);
    return 0;
  }
  return 1;
}

}  // namespace kvz

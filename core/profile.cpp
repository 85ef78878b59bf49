/*
 * Keeps one driver's options in globals and moves them to and from a file named after the driver.
 * SavePlayerProfile writes the fields in a fixed order that LoadPlayerProfile must read back in
 * step, with the shorter layouts of versions 5 and 6 still accepted. Loading fills locals first
 * and copies them to the globals only after the last read succeeded, so a cut file never leaves a
 * mixture. GetControlFlags condenses the same options into the flag word for one car.
 */
#include "core/fileutil.h"
#include "core/profile.h"

#include <cstdlib>
#include <cstring>
#include <string>

#include "core/cartable.h"
#include "core/datafile.h"
#include "core/textutil.h"

namespace kvz {

int32_t g_profileReserved = 0;
int32_t g_driverBodyModel = 32;
uint8_t g_hornType = 0;
uint8_t g_driverPosition = 0;
uint8_t g_gearShiftMode = 0;
uint8_t g_autoGearShift = 1;
uint8_t g_autoClutchSequential = 1;
uint8_t g_autoClutchHSequential = 1;
uint8_t g_autoClutchHShifter = 0;
uint8_t g_brakeHelpMouse = 0, g_brakeHelpWheel = 0;
uint8_t g_speedDisplay = 0;
uint8_t g_pressureDisplay = 0;
uint8_t g_lessonBlock[kLessonBlockBytes];
char g_driverSkin[16];
char g_numberPlate[8];
CarColourChoice g_carColourChoices[20];

namespace {
constexpr const char* kDefaultSkin = "BLUE";          // a skin of the GP1
constexpr const char* kDefaultColourName = "DEFAULT";  // colour files of GP1 and JNR
// Bits of the content word: they tell the loader whether the colour bytes and the lesson block are
// to be kept. A version 5 file has no such word and counts as 0, so both are cleared.
constexpr int kContentColours = 1, kContentLessons = 2;

void ReadFixed(DataFile& f, void* out, size_t n) { f.ReadBytes(out, n); }
}  // namespace

std::string ProfilePath(const char* driverName) {
  if (!driverName || !*driverName) return "";
  // Room for 23 characters and the terminator, the same limit the check below uses. An empty
  // result makes both save and load stop without touching a file.
  char name[24];
  CopyText(name, driverName, sizeof name);
  RemoveFileNameChars(name);
  if (!IsPlainFileName(std::string(name), 23)) return "";
  return std::string("data/misc/") + name + ".ply";
}

// Resets the choice and the name only; the eight colours stay until ClearCarColours is called.
void ClearCarColourChoice(CarColourChoice& entry) {
  entry.choice = 0;
  std::memset(entry.colours.name, 0, sizeof entry.colours.name);
}

void ClearCarColours(CarColourChoice& entry) {
  for (ColourBytes& c : entry.colours.colours) c = ColourBytes{};
}

// Leaves the gear shift, clutch, brake help, driver side and unit options alone, so a failed
// profile load keeps the side and units that ResetLanguageOptions chose at start-up.
void SetProfileDefaults() {
  g_profileReserved = 0;
  g_driverBodyModel = 32;
  g_hornType = 0;
  std::memset(g_lessonBlock, 0, sizeof g_lessonBlock);
  CopyText(g_driverSkin, kDefaultSkin, sizeof g_driverSkin);
  for (int i : {18, 19}) {
    g_carColourChoices[i].choice = -1;
    CopyText(g_carColourChoices[i].colours.name, kDefaultColourName, sizeof g_carColourChoices[i].colours.name);
  }
  std::memset(g_numberPlate, 0, sizeof g_numberPlate);
}

void ResetLanguageOptions() {
  const char* locale = nullptr;
  // The first variable that is set and not empty decides, and later ones are not consulted: LC_ALL
  // "de_DE" with LANG "en_GB" gives 1.
  for (const char* v : {"LC_ALL", "LC_MESSAGES", "LANG"}) {
    const char* s = std::getenv(v);
    if (s && *s) {
      locale = s;
      break;
    }
  }
  // A C or POSIX locale says nothing about the user's language: English.
  bool english = !locale || std::strncmp(locale, "en", 2) == 0 || std::strcmp(locale, "C") == 0 ||
                 std::strncmp(locale, "C.", 2) == 0 || std::strcmp(locale, "POSIX") == 0;
  uint8_t v = english ? 0 : 1;
  g_driverPosition = v;
  g_speedDisplay = v;
  g_pressureDisplay = v;
}

int SavePlayerProfile() {
  std::string path = ProfilePath(g_plyName);
  if (path.empty()) return 0;
  DataFile f;
  if (!f.Create(nullptr, path, "KVZPLY", kProfileVersion)) return 0;
  f.WriteInt(g_profileReserved);
  f.WriteInt(g_driverBodyModel);
  for (uint8_t b : {g_hornType, g_driverPosition, g_gearShiftMode, g_autoGearShift, g_autoClutchSequential,
                    g_autoClutchHSequential, g_autoClutchHShifter})
    f.WriteByte(b);
  // Five filler bytes; the loader reads them into a scratch buffer, so they must stay for the
  // later fields to line up.
  for (int i = 0; i < 5; ++i) f.WriteByte(0);
  for (uint8_t b : {g_brakeHelpMouse, g_brakeHelpWheel, g_speedDisplay, g_pressureDisplay}) f.WriteByte(b);
  f.WriteBytes(g_lessonBlock, sizeof g_lessonBlock);
  f.WriteInt(kContentColours | kContentLessons);
  f.WriteString(g_driverSkin, sizeof g_driverSkin);
  f.WriteBytes(g_numberPlate, sizeof g_numberPlate);
  // The number of car entries, then three filler bytes that the loader skips.
  f.WriteByte(20);
  for (int i = 0; i < 3; ++i) f.WriteByte(0);
  for (const CarColourChoice& e : g_carColourChoices) {
    f.WriteInt(e.choice);
    f.WriteString(e.colours.name, sizeof e.colours.name);
    for (const ColourBytes& c : e.colours.colours) {
      f.WriteByte(c.r);
      f.WriteByte(c.g);
      f.WriteByte(c.b);
      f.WriteByte(c.a);
    }
  }
  return f.Close() ? 1 : 0;
}

int LoadPlayerProfile(bool setDefaults) {
  std::string path = ProfilePath(g_plyName);
  DataFile f;
  int version = 0;
  // The order matters: an empty path is never opened, and version is tested only once Load has
  // succeeded.
  if (path.empty() || !f.Load(nullptr, path, "KVZPLY", &version, kProfileVersion) || version < 5) {
    if (setDefaults) SetProfileDefaults();
    return 0;
  }
  // Read everything first and take it only when the whole file was there.
  int32_t reserved = f.ReadInt();
  int32_t body = f.ReadInt();
  uint8_t bytes[7];
  for (uint8_t& b : bytes) b = static_cast<uint8_t>(f.ReadByte());
  // Before version 7 these three bytes are not taken from the file; the automatic clutch options
  // get their start values 1, 1 and 0 instead.
  if (version < 7) bytes[4] = 1, bytes[5] = 1, bytes[6] = 0;
  uint8_t skip[5];
  ReadFixed(f, skip, 5);
  uint8_t help[4];
  for (uint8_t& b : help) b = static_cast<uint8_t>(f.ReadByte());
  uint8_t lessons[kLessonBlockBytes];
  ReadFixed(f, lessons, sizeof lessons);
  int32_t content = version >= 6 ? f.ReadInt() : 0;
  char skin[16];
  ReadFixed(f, skin, sizeof skin);
  skin[15] = 0;
  char plate[8];
  ReadFixed(f, plate, sizeof plate);
  int count = f.ReadByte();
  ReadFixed(f, skip, 3);
  // Checked before the loop so that a count from a cut file is never used.
  if (f.Failed()) {
    if (setDefaults) SetProfileDefaults();
    return 0;
  }
  // Starts from the current choices, so a file with fewer than 20 entries leaves the remaining
  // cars as they are.
  CarColourChoice entries[20];
  for (int i = 0; i < 20; ++i) entries[i] = g_carColourChoices[i];
  for (int i = 0; i < count; ++i) {
    CarColourChoice e;
    e.choice = f.ReadInt();
    ReadFixed(f, e.colours.name, sizeof e.colours.name);
    e.colours.name[15] = 0;
    // Version 5 entries hold only the choice and the name, 4 + 16 = 20 bytes; later ones add eight
    // colours of 4 bytes, 52 in all.
    if (version >= 6) {
      for (ColourBytes& c : e.colours.colours) {
        c.r = static_cast<uint8_t>(f.ReadByte());
        c.g = static_cast<uint8_t>(f.ReadByte());
        c.b = static_cast<uint8_t>(f.ReadByte());
        c.a = static_cast<uint8_t>(f.ReadByte());
      }
    }
    if (!(content & kContentColours)) ClearCarColours(e);
    // Entries past the twentieth are still read, but dropped.
    if (i < 20) entries[i] = e;
  }
  if (f.Failed()) {
    if (setDefaults) SetProfileDefaults();
    return 0;
  }
  f.Close();

  g_profileReserved = reserved;
  g_driverBodyModel = body;
  g_hornType = bytes[0];
  g_driverPosition = bytes[1];
  g_gearShiftMode = bytes[2];
  g_autoGearShift = bytes[3];
  g_autoClutchSequential = bytes[4];
  g_autoClutchHSequential = bytes[5];
  g_autoClutchHShifter = bytes[6];
  g_brakeHelpMouse = help[0];
  g_brakeHelpWheel = help[1];
  g_speedDisplay = help[2];
  g_pressureDisplay = help[3];
  if (content & kContentLessons)
    std::memcpy(g_lessonBlock, lessons, sizeof lessons);
  else
    std::memset(g_lessonBlock, 0, sizeof g_lessonBlock);
  std::memcpy(g_driverSkin, skin, sizeof skin);
  std::memcpy(g_numberPlate, plate, sizeof plate);
  for (int i = 0; i < 20; ++i) g_carColourChoices[i] = entries[i];
  return 1;
}

// Points into the global array, so changes through it are what the next save writes; null when the
// selected car is unknown.
CarColourChoice* GetCarColourChoice() {
  int i = FindCarName(g_selectedCar);
  return i < 0 ? nullptr : &g_carColourChoices[i];
}

CarColourChoice* FindCarColourChoice(const char* carCode) {
  int i = FindCarCode(carCode);
  return i < 0 ? nullptr : &g_carColourChoices[i];
}

// Bit 0x0200 is set wherever the clutch is worked automatically, and 0x0008 joins it for automatic
// shifting. Example: a wheel in shift mode 2, gearbox 1, g_autoClutchHShifter 0 and the clutch on
// an axis gives 0x0010 | 0x0080 = 0x0090, before the view and brake help bits.
int GetControlFlags(int gearbox, bool clutchOnAxis) {
  const bool wheel = g_controlType == 1;
  const bool automatic = wheel ? g_gearShiftMode == 0 : g_autoGearShift != 0;
  int flags = g_driverPosView ? 0x2000 : 0;
  if (automatic) {
    flags |= 0x0008 | 0x0200;
  } else if (gearbox < 1 || gearbox > 4) {
    // Gearbox types outside 1 to 4 get the automatic clutch whatever the options say.
    flags |= 0x0200;
  } else if (gearbox == 1) {
    if (wheel && g_gearShiftMode == 2) {
      flags |= 0x0010;
      if (g_autoClutchHShifter) flags |= 0x0200;
    } else if (g_autoClutchHSequential) {
      flags |= 0x0200;
    }
  } else if (g_autoClutchSequential) {
    flags |= 0x0200;
  }
  // Must follow the branches above: the clutch axis counts only with a wheel and when none of them
  // chose the automatic clutch.
  if (!(flags & 0x0200) && wheel && clutchOnAxis) flags |= 0x0080;
  if (wheel ? g_brakeHelpWheel : g_brakeHelpMouse) flags |= 0x0040;
  return flags;
}

}  // namespace kvz

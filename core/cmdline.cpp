/*
 * Turns the start-up text into global settings, and files a replay, setup or layout given as an
 * argument in the data folder. ParseCommandLine cuts the text into name and value pairs and passes
 * them to Apply, which checks each value before storing it; the text of a cfg file takes the place
 * of the text being parsed and runs through the same loop. A refusal sets g_programMode to
 * kModeRefused and leaves the reason in g_commandLineError. Options act in the order given, and
 * some depend on earlier ones. HandOverFile works apart from this and either lets start-up go on
 * or ends it.
 */
#include "core/cmdline.h"
#include "core/services.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <cctype>
#include <cerrno>
#include <climits>
#include <cstdarg>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <strings.h>
#include <vector>

#include "core/cartable.h"
#include "core/config.h"
#include "core/fileutil.h"
#include "core/log.h"
#include "core/track_sites.h"
#include "core/program.h"
#include "core/startup.h"
#include "core/textutil.h"
#include "platform/handover.h"
#include "platform/msgbox.h"

namespace kvz {

// The index of a name is its Option value and its row in kOptionHelp, so the three lists must
// change together and keep one order.
const char* const g_optionNames[kOptionCount] = {
    "cfg",     "host",       "join",       "hlc",       "kill",     "gamepass",    "usemaster",    "pass",
    "admin",   "ip",         "port",       "track",     "weather",  "cars",        "maxguests",    "adminslots",
    "carsmax", "carshost",   "carsguest",  "pps",       "qual",     "laps",        "hours",        "wind",
    "dedicated", "vote",     "select",     "midrace",   "pitrequired", "resetallowed", "fcv",       "cruise",
    "restartmin", "restartend", "autokick", "start",    "zizuv",    "player",      "windowed",     "welcome",
    "tracks",  "log",        "ndebug",     "autosave",  "mpreplaydir", "layoutdir",
};

namespace {

struct OptionHelp {
  const char* values;
  const char* meaning;
};
// In the order of g_optionNames.
const OptionHelp kOptionHelp[kOptionCount] = {
    {"file", "read the options from a file (at most 4096 bytes, starting with '/')"},
    {"name", "host an online race under this name (up to 31 characters)"},
    {"name", "join the online race of that host"},
    {"replay", "check the hot lap of data/spr/<replay>.spr and end with its exit code"},
    {"", "end the program that runs already"},
    {"text", "password of the online game (up to 23 characters)"},
    {"no|yes|hidden", "list the hosted race on the master server"},
    {"text", "host: the guests' password; join: the host's password (up to 15 characters)"},
    {"text", "host: the admin password; join: log in as admin (up to 15 characters)"},
    {"address", "address to host on or to join"},
    {"1..65535", "port to host on or to join"},
    {"XXn[R]", "track code, configuration and R for reversed, e.g. DO1 or VA2R"},
    {"1..4", "light scheme of the track"},
    {"list", "cars allowed in the hosted race: codes and groups joined by + and -, e.g. ROAD-KOT or VEC+KOG"},
    {"1..47", "most guests"},
    {"0..8", "slots kept for admins"},
    {"1..32", "most cars in a race"},
    {"0..3", "most cars driven on the host"},
    {"0..3", "most cars per guest"},
    {"3..12", "position packets per second"},
    {"0..60", "qualifying minutes"},
    {"0..1000", "race laps (0 practice)"},
    {"1..48", "race hours"},
    {"0..2", "wind: none, low, high"},
    {"no|yes|nogfx|invisible", "run as a dedicated host"},
    {"no|yes", "guests may vote"},
    {"no|yes", "guests may choose the track"},
    {"no|yes", "guests may join a race under way"},
    {"no|yes", "a pit stop is required"},
    {"no|yes", "cars may be reset to the track"},
    {"no|yes", "force the cockpit view"},
    {"no|yes", "cruise: no race rules"},
    {"0..300", "seconds after the start before a restart vote counts"},
    {"0..300", "seconds after the first finisher before a restart vote counts"},
    {"no|kick|ban|spec", "what happens to a car driving the wrong way"},
    {"fixed|finish|reverse|random", "grid order"},
    {"0..65535", "port for outside programs (ZiZuv)"},
    {"name", "driver name (up to 23 characters)"},
    {"no|yes", "start in a window"},
    {"file", "welcome text of the host"},
    {"file", "track rotation of the host"},
    {"name.log", "log to this file instead of deb.log"},
    {"no|yes", "log the network"},
    {"0..2", "save online replays: no, ask, always"},
    {"folder", "folder of the online replays under data/"},
    {"folder", "folder of the autocross layouts under data/"},
};

}  // namespace

std::string CommandLineHelp() {
  std::string text =
      "Usage: kvz [/option=value]...\n"
      "       kvz FILE            hand a replay (.spr, .mpr), setup (.set) or layout (.lyt) to the program\n"
      "       kvz --help | -h     this text\n"
      "\n"
      "The first option is a start option (cfg, host, join, hlc or kill; player and zizuv may stand\n"
      "anywhere); the others follow it. Without options the program starts alone.\n"
      "\n";
  // The option column is 34 characters wide, which the longest entry, /start with its four values,
  // fills exactly. A longer one would push its meaning out of line.
  for (int i = 0; i < kOptionCount; ++i) {
    char line[160];
    const std::string option = std::string("/") + g_optionNames[i] + "=" +
                               kOptionHelp[i].values;
    std::snprintf(line, sizeof line, "  %-34s %s\n", option.c_str(), kOptionHelp[i].meaning);
    text += line;
  }
  text +=
      "\n"
      "Exit codes of /hlc: 1 the lap checks out, 2 the file cannot be opened, 3 later version, 4 obsolete,\n"
      "5 not a hot-lap replay, 7 the track cannot be loaded, 8 no best hot lap, 9 not enough start places,\n"
      "10 the playback does not follow the recording, 11 a valid lap of another time, 12 an invalid lap.\n";
  return text;
}

bool IsHelpArgument(const char* argument) {
  return argument && (std::strcmp(argument, "--help") == 0 || std::strcmp(argument, "-h") == 0);
}

// Holds at most 63 characters; longer messages are cut.
char g_commandLineError[64];
std::string g_onlinePassword;
// These settings start at -1, a value their options refuse, because 0 is a valid entry for most of
// them.
int g_cmdQualifyMinutes = -1;
int g_cmdRaceLength = -1;
int g_cmdWind = -1;
int g_cmdRestartMin = -1;
int g_cmdRestartEnd = -1;
// 0 can stand for no /cars option, since ParseCarList refuses a list that leaves no car.
unsigned g_cmdHostCars = 0;
int g_zizuvPort = 0;
std::string g_welcomeFile;
std::string g_tracksFile;
int g_networkDebug = 0;

namespace {

enum Option {
  kCfg, kHost, kJoin, kHlc, kKill, kGamePass, kUseMaster, kPass, kAdmin, kIp, kPort, kTrack, kWeather, kCars,
  kMaxGuests, kAdminSlots, kCarsMax, kCarsHost, kCarsGuest, kPps, kQual, kLaps, kHours, kWind, kDedicated,
  kVote, kSelect, kMidrace, kPitRequired, kResetAllowed, kFcv, kCruise, kRestartMin, kRestartEnd, kAutoKick,
  kStart, kZizuv, kPlayer, kWindowed, kWelcome, kTracks, kLog, kNDebug, kAutoSave, kMprDir, kLayoutDir,
};
// Catches an option added to one list and not the other, but not two entries in a different order.
static_assert(kLayoutDir + 1 == kOptionCount);

constexpr int kNameMax = 96;
constexpr int kErrorColour = 9;  // the error entry of the named message colours

// At returns 0 past the end, so callers can look at the next character without checking the length
// first.
struct Parser {
  std::vector<char> buffer;  // the text being parsed; a cfg file's text replaces the rest
  size_t pos = 0;
  bool done = false;

  char At(size_t i) const { return i < buffer.size() ? buffer[i] : 0; }
};

void Fail(Parser& p, const char* format, ...) __attribute__((format(printf, 2, 3)));
// Stops the parse loop through done as well as recording the refusal. It returns nothing, which
// lets void callers write return Fail(...).
void Fail(Parser& p, const char* format, ...) {
  va_list ap;
  va_start(ap, format);
  std::vsnprintf(g_commandLineError, sizeof g_commandLineError, format, ap);
  va_end(ap);
  g_programMode = kModeRefused;
  p.done = true;
}

// Whole decimal numbers only: "12x" or "" are out of bounds rather than read as 12 or 0.
bool ParseNumber(const char* text, long low, long high, int* out) {
  // Without this test strtol would stop at the terminating zero of an empty text and the result
  // would pass as 0.
  if (!*text) return false;
  char* end = nullptr;
  // strtol sets errno on overflow but does not clear it on success, so an old error would
  // otherwise refuse a good number.
  errno = 0;
  long v = std::strtol(text, &end, 10);
  if (errno || *end || v < low || v > high) return false;
  *out = static_cast<int>(v);
  return true;
}

// Takes the array size from the target's type, so a value that is too long is cut and still ends
// in a zero.
template <size_t N>
void Store(char (&target)[N], const std::string& value) {
  std::snprintf(target, N, "%s", value.c_str());
}

// stat follows symbolic links, so a link to a regular file counts as one.
bool IsRegularFile(const std::string& name) {
  struct stat st;
  return ::stat(name.c_str(), &st) == 0 && S_ISREG(st.st_mode);
}

// With dots and slashes excluded, the name cannot lead out of the folder it is joined to.
bool IsFolderName(const std::string& name) {
  if (name.empty() || name.size() > 15) return false;
  for (unsigned char c : name)
    if (!(std::isalnum(c) || c == '_' || c == '-')) return false;
  return true;
}

// The length test demands at least one character before the extension, so ".log" alone is refused.
bool IsLogName(const std::string& name) {
  return IsPlainFileName(name, 31) && name.size() > 4 && strcasecmp(name.c_str() + name.size() - 4, ".log") == 0;
}

// Expects pos just after the '/' that opens an option; a second '/' there marks a comment. It
// skips to the end of that line, then to just after the next '/'. In "//note", a line break and
// "/pass=x", parsing resumes at "pass". The loop handles several comments in a row. Slashes inside
// a comment do no harm, because the line end is found first.
void SkipComments(Parser& p) {
  while (p.At(p.pos) == '/') {
    while (p.pos < p.buffer.size() && p.At(p.pos) != '\r' && p.At(p.pos) != '\n') ++p.pos;
    while (p.pos < p.buffer.size() && p.At(p.pos) != '/') ++p.pos;
    if (p.pos < p.buffer.size()) ++p.pos;
  }
}

void ApplyCfg(Parser& p, const std::string& name) {
  if (name.size() > 31) return Fail(p, "Config file name is too long");
  FILE* f = std::fopen(name.c_str(), "rb");
  if (!f) return Fail(p, "Config file not found : %.40s", name.c_str());
  std::vector<char> text;
  char chunk[1024];
  size_t got;
  bool tooLong = false;
  while ((got = std::fread(chunk, 1, sizeof chunk, f)) > 0) {
    text.insert(text.end(), chunk, chunk + got);
    // Tested after every chunk, so a huge file is not read whole. Exactly 4096 bytes still pass.
    if (text.size() > 4096) {
      tooLong = true;
      break;
    }
  }
  std::fclose(f);
  if (tooLong) return Fail(p, "Config file is too long");
  if (text.empty()) return Fail(p, "Config file is empty");
  if (text[0] != '/') return Fail(p, "Config file is not valid");
  // Whatever followed the cfg option on the command line is dropped here. Parsing goes on after
  // the file's first '/', just as ParseCommandLine begins.
  p.buffer = std::move(text);
  p.pos = 1;
  SkipComments(p);
}

// Returns the index in the list, which callers store as the setting, or -1 after the refusal has
// been recorded; callers must then leave the setting alone.
int ListValue(Parser& p, const char* option, const char* value, const char* const* list, int count) {
  int i = FindNameNoCase(value, list, count);
  if (i < 0) Fail(p, "Unknown %s option", option);
  return i;
}

// Expects a value below kNameMax characters with trailing spaces removed, empty only for pass and
// admin. Most cases return directly; those that call SetOptionBit break instead, to reach the
// check at the end.
void Apply(Parser& p, int option, const std::string& value) {
  const char* name = g_optionNames[option];
  const char* v = value.c_str();
  static const char* const yesNo[] = {"no", "yes"};
  int n = 0;
  auto range = [&](long low, long high) {
    if (ParseNumber(v, low, high, &n)) return true;
    Fail(p, "Out of bounds : %s", name);
    return false;
  };
  // Decides whether pass and admin mean the host's own passwords or the one sent when joining, so
  // those options have to come after host or join.
  const bool joining = g_programMode == kModeJoin;
  switch (option) {
    case kCfg:
      return ApplyCfg(p, value);
    case kHost:
      g_programMode = kModeHost;
      if (value.size() > 31) AddMessage("Host name truncated to 31 chars", kErrorColour);
      // A long host name is shortened with a message, while a long name for join is refused, since
      // a shortened one would name another host.
      Store(g_gameName, value.substr(0, 31));
      // Clears any earlier password and allows all cars again; pass and cars options that follow
      // set them anew.
      g_gamePass[0] = 0;
      g_mpRules = static_cast<int>(kAllCarsMask);
      return;
    case kJoin:
      if (value.size() > 31) return Fail(p, "Host name is too long");
      g_programMode = kModeJoin;
      Store(g_serverName, value);
      g_serverPass[0] = 0;
      g_addressName = 1;
      return;
    case kHlc:
      if (value.size() > 47) return Fail(p, "Replay name is too long");
      // The name becomes a path inside the replay folder.
      if (!IsPlainFileName(value, 47)) return Fail(p, "Replay name is not valid");
      g_programMode = kModeReplayCheck;
      g_displayFlag = 0;
      g_handOverName = value;
      return;
    case kGamePass:
      if (value.size() > 23) return Fail(p, "Game password is too long");
      g_onlinePassword = value;
      return;
    case kUseMaster: {
      static const char* const l[] = {"no", "yes", "hidden"};
      int i = ListValue(p, name, v, l, 3);
      if (i >= 0) g_connToMaster = i;
      return;
    }
    case kPass:
      if (value.size() > 15) return Fail(p, "Password is too long");
      if (joining)
        Store(g_serverPass, value);
      else
        Store(g_gamePass, value);
      return;
    case kAdmin:
      // When joining, admin and pass fill the same field, so the later of the two wins.
      if (value.size() > 15) return Fail(p, "Admin password is too long");
      if (joining)
        Store(g_serverPass, value);
      else
        Store(g_gameAdmin, value);
      return;
    case kIp:
      if (value.size() > 15) return Fail(p, "IP address is too long");
      Store(g_gameIp, value);
      return;
    case kPort:
      if (value.size() > 5) return Fail(p, "Port is too long");
      if (!range(1, 65535)) return;
      // Stored as text again from the parsed number, so "00080" becomes "80".
      std::snprintf(g_gamePort, sizeof g_gamePort, "%d", n);
      return;
    case kTrack: {
      if (value.size() < 3 || value.size() > 4) return Fail(p, "Unknown track");
      const int site = FindTrackSiteByCode(v);
      // VA2R has a fourth character, which must be R in either case; its configuration is the
      // digit 2 in third place.
      bool reverse = value.size() == 4;
      if (site < 0 || (reverse && v[3] != 'r' && v[3] != 'R')) return Fail(p, "Unknown track");
      int config = v[2] - '0';
      if (!IsSiteConfiguration(site, config, 0)) return Fail(p, "Unknown track config");
      Store(g_mapName, g_trackSites[site].name);
      g_config = config;
      // A configuration without a reversed form is not refused: the track is set to run forward.
      g_flip = reverse && IsSiteConfiguration(site, config, 1) ? 1 : 0;
      return;
    }
    case kWeather:
      // The option counts from 1 and the setting from 0, so 1..4 is stored as 0..3.
      if (range(1, 4)) g_lightingSetting = n - 1;
      return;
    case kCars: {
      uint32_t mask = 0;
      if (!ParseCarList(v, &mask)) return Fail(p, "Invalid cars option");
      g_mpRules = static_cast<int>(mask);
      g_cmdHostCars = mask;
      return;
    }
    case kMaxGuests:
      if (!range(1, 47)) return;
      // g_maxConns is one more than the guests. Admin slots are held to one less than the guests:
      // with 8 slots set, maxguests 5 gives 6 connections and 4 slots.
      g_maxConns = n + 1;
      if (g_adminSlots > n - 1) g_adminSlots = n - 1;
      return;
    case kAdminSlots:
      if (!range(0, 8)) return;
      // The same limit as in maxguests, written from g_maxConns, so both options give the same
      // result in either order. With one guest no slot is left.
      g_adminSlots = n < g_maxConns - 2 ? n : g_maxConns - 2;
      if (g_adminSlots < 0) g_adminSlots = 0;
      return;
    case kCarsMax:
      if (range(1, 32)) g_carsInRace = n;
      return;
    case kCarsHost:
      if (range(0, 3)) g_carsPerHost = n;
      return;
    case kCarsGuest:
      if (range(0, 3)) g_carsPerGuest = n;
      return;
    case kPps:
      if (range(3, 12)) g_packsPerSec = n;
      return;
    case kQual:
      if (range(0, 60)) g_cmdQualifyMinutes = n;
      return;
    case kLaps:
      // Up to 100 laps are stored as they are, longer races in steps of ten, rounded down: 155
      // laps become 105 and 1000 become 190.
      if (range(0, 1000)) g_cmdRaceLength = n <= 100 ? n : (n - 100) / 10 + 100;
      return;
    case kHours:
      // Hours continue the scale where laps end at 190, so 1 hour is 191 and 48 hours are 238. One
      // number thus holds either kind of length.
      if (range(1, 48)) g_cmdRaceLength = n + 190;
      return;
    case kWind:
      if (range(0, 2)) g_cmdWind = n;
      return;
    case kDedicated: {
      static const char* const l[] = {"no", "yes", "nogfx", "invisible"};
      int i = ListValue(p, name, v, l, 4);
      if (i < 0) return;
      g_dedicatedMode = i;
      // Both nogfx and invisible clear the display flag; a plain "yes" leaves it as it was.
      if (i >= kDedicatedNoGfx) g_displayFlag = 0;
      return;
    }
    case kVote:
      SetOptionBit(v, option, 0x1);
      break;
    case kSelect:
      SetOptionBit(v, option, 0x2);
      break;
    case kMidrace:
      SetOptionBit(v, option, 0x20);
      break;
    case kPitRequired:
      SetOptionBit(v, option, 0x40);
      break;
    case kResetAllowed:
      SetOptionBit(v, option, 0x80);
      break;
    case kFcv:
      SetOptionBit(v, option, 0x100);
      break;
    case kCruise:
      SetOptionBit(v, option, 0x200);
      break;
    case kRestartMin:
      if (range(0, 300)) g_cmdRestartMin = n;
      return;
    case kRestartEnd:
      if (range(0, 300)) g_cmdRestartEnd = n;
      return;
    case kAutoKick: {
      static const char* const l[] = {"no", "kick", "ban", "spec"};
      int i = ListValue(p, name, v, l, 4);
      if (i >= 0) g_autoKick = i;
      return;
    }
    case kStart: {
      static const char* const l[] = {"fixed", "finish", "reverse", "random"};
      int i = ListValue(p, name, v, l, 4);
      if (i >= 0) g_raceStart = i;
      return;
    }
    case kZizuv:
      // Unlike the port option this accepts 0, the value g_zizuvPort starts with.
      if (!ParseNumber(v, 0, 65535, &n)) return Fail(p, "ZiZuv port out of bounds");
      g_zizuvPort = n;
      return;
    case kPlayer: {
      if (value.size() > 23) AddMessage("Player name truncated to 23 chars", kErrorColour);
      Store(g_plyName, value.substr(0, 23));
      RemoveFileNameChars(g_plyName);  // the name also names the profile file
      return;
    }
    case kWindowed: {
      int i = ListValue(p, name, v, yesNo, 2);
      if (i >= 0) g_startWindowed = i;
      return;
    }
    case kWelcome:
      if (value.size() > 31) return Fail(p, "Welcome filename is too long");
      // Checks now that the file exists, so a wrong name is refused at start-up; its text is not
      // read here.
      if (!IsRegularFile(value)) return Fail(p, "Welcome file not found");
      g_welcomeFile = value;
      return;
    case kTracks:
      if (value.size() > 31) return Fail(p, "Tracks filename is too long");
      if (!IsRegularFile(value)) return Fail(p, "Tracks file not found");
      g_tracksFile = value;
      return;
    case kLog: {
      if (value.size() > 31) return Fail(p, "Log filename is too long");
      // Only a plain ".log" name: the file is emptied, so it must not be able to name a settings
      // file, a profile or the program.
      if (!IsLogName(value)) return Fail(p, "Log file error");
      // Opened without truncation and emptied in a separate step, so that a failure of either is
      // noticed before the log moves to this file.
      int fd = ::open(v, O_WRONLY | O_CREAT | O_APPEND | O_CLOEXEC, 0644);
      if (fd < 0) return Fail(p, "Log file error");
      bool ok = ::ftruncate(fd, 0) == 0;
      ::close(fd);
      if (!ok) return Fail(p, "Log file error");
      SetLogFileName(value);
      LogVersion();
      return;
    }
    case kNDebug: {
      int i = ListValue(p, name, v, yesNo, 2);
      if (i >= 0) g_networkDebug = i;
      return;
    }
    case kAutoSave:
      if (range(0, 2)) g_mprAutoSave = n;
      return;
    case kMprDir:
    case kLayoutDir: {
      // The two options share their checks and differ in the messages and in the global that
      // receives the name.
      bool mpr = option == kMprDir;
      if (value.size() > 15) return Fail(p, mpr ? "MPR folder name is too long" : "LYT folder name is too long");
      // The folder is joined into paths: letters, digits, '_' and '-' only.
      if (!IsFolderName(value)) return Fail(p, mpr ? "MPR folder name is not valid" : "LYT folder name is not valid");
      // The folder is made before its name is stored, so a failure leaves the previous setting in
      // place.
      if (CreateDataFolder(v) != 0)
        return Fail(p, mpr ? "Could not create the MPR folder" : "Could not create the LYT folder");
      (mpr ? g_mprFolder : g_layoutFolder) = value;
      return;
    }
  }
  // SetOptionBit does not know the parser, so a refusal it recorded is turned into a stop here.
  if (g_programMode == kModeRefused && !p.done) p.done = true;
}

}  // namespace

// Returns the index of the first match, or -1 for no match or a null text.
int FindNameNoCase(const char* text, const char* const* list, int count) {
  if (!text) return -1;
  for (int i = 0; i < count; ++i)
    if (strcasecmp(text, list[i]) == 0) return i;
  return -1;
}

namespace {
// Tells ParseCommandLine that SetOptionBit refused a value. It is cleared at the start of each
// parse, so an old refusal does not end a new one.
bool g_bitRefused = false;
}

// Returns 0 after setting or clearing the bit in g_mpFlags. Any value other than yes or no returns
// 1, records the refusal and leaves the flags unchanged.
int SetOptionBit(const char* value, int optionIndex, int bit) {
  static const char* const yesNo[] = {"no", "yes"};
  int i = FindNameNoCase(value, yesNo, 2);
  if (i < 0) {
    std::snprintf(g_commandLineError, sizeof g_commandLineError, "Unknown %s option",
                  optionIndex >= 0 && optionIndex < kOptionCount ? g_optionNames[optionIndex] : "?");
    g_programMode = kModeRefused;
    g_bitRefused = true;
    return 1;
  }
  if (i)
    g_mpFlags |= bit;
  else
    g_mpFlags &= ~bit;
  return 0;
}

// An empty text leaves all settings alone. Each loop pass reads a name, checks its place in the
// order, reads the value and applies it; the first refusal ends the loop, but settings already
// applied stay.
void ParseCommandLine(const char* text) {
  if (!text || !*text) return;
  Parser p;
  p.buffer.assign(text, text + std::strlen(text));
  if (text[0] != '/') {
    std::snprintf(g_commandLineError, sizeof g_commandLineError, "Invalid command line");
    g_programMode = kModeRefused;
    return;
  }
  p.pos = 1;
  SkipComments(p);
  bool started = false;
  g_bitRefused = false;
  // The number counts parameters for the error messages, starting at 1.
  for (int number = 1; !p.done && p.pos < p.buffer.size(); ++number) {
    std::string name;
    bool ended = true;
    while (p.pos < p.buffer.size()) {
      char c = p.At(p.pos);
      // Either character ends a name, and one must be there: a name that runs to the end of the
      // text is invalid. Hence kill, which needs no value, is written "/kill=".
      if (c == '=' || c == '/') {
        ended = false;
        break;
      }
      // Control characters are dropped from names and, further down, from values, so line breaks
      // in a cfg file do not become part of either.
      if (static_cast<unsigned char>(c) >= 32) name += c;
      ++p.pos;
      if (name.size() >= kNameMax) break;
    }
    if (ended) {
      Fail(p, "Parameter %d is invalid", number);
      break;
    }
    ++p.pos;  // the separator
    int option = FindNameNoCase(name.c_str(), g_optionNames, kOptionCount);
    if (option < 0) {
      Fail(p, "Parameter %d is invalid", number);
      break;
    }
    bool startParam = option == kCfg || option == kHost || option == kJoin || option == kHlc || option == kKill;
    // These two count as a start, so ordinary options may follow them without host or join.
    if (option == kZizuv || option == kPlayer) {
      started = true;
    } else if (startParam) {
      if (started) {
        Fail(p, "Too many start parameters");
        break;
      }
      started = true;
    } else if (!started) {
      Fail(p, "Info parameter before start parameter");
      break;
    }
    // Ends parsing at once: no value is read and later options are ignored.
    if (option == kKill) {
      g_programMode = kModeKill;
      break;
    }
    std::string value;
    bool tooLong = false;
    while (p.pos < p.buffer.size() && p.At(p.pos) != '/') {
      char c = p.At(p.pos++);
      if (static_cast<unsigned char>(c) < 32) continue;
      value += c;
      if (value.size() >= kNameMax) {
        tooLong = true;
        break;
      }
    }
    if (tooLong) {
      Fail(p, "Parameter %d is too long", number);
      break;
    }
    while (!value.empty() && value.back() == ' ') value.pop_back();
    // Trailing spaces are gone by now, so "/host=Ann /laps=5" gives the name "Ann" and a value of
    // spaces counts as empty. An empty pass or admin is allowed and clears that password.
    if (value.empty() && option != kPass && option != kAdmin) {
      Fail(p, "Parameter %d contains no info", number);
      break;
    }
    // The file's text now stands in the buffer with pos already placed, so the steps below that
    // move past a value must be skipped. Clearing started lets the file bring its own start
    // option, and lowering the number makes its first parameter take the number of the cfg option.
    if (option == kCfg) {
      Apply(p, option, value);
      started = false;
      --number;
      continue;
    }
    Apply(p, option, value);
    if (g_bitRefused) break;
    if (p.pos < p.buffer.size()) ++p.pos;  // the '/' that ended the value
    SkipComments(p);
  }
  if (g_programMode != kModeRefused) {
    // Applied after the loop because usemaster may follow pps: "/pps=10" and then "/usemaster=yes"
    // ends at 6. A hidden listing lowers the limit too.
    int cap = g_connToMaster != 0 ? 6 : 12;
    if (g_packsPerSec > cap) g_packsPerSec = cap;
  }
}

// ---- hand-over ----

namespace {

// The extension selects the row, the folder lies under data/, and the magic is the 6 characters a
// file of that kind must begin with.
struct HandOverKind {
  const char* extension;
  const char* folder;
  const char* magic;
};
// The row number is the kind that is sent to a running instance. Row 0 means no known kind, 1 and
// 2 are replays, which are also started, and 3 and 4 are only copied.
const HandOverKind kKinds[5] = {
    {"", "", ""}, {"SPR", "spr", "KVZSPR"}, {"MPR", "mpr", "KVZMPR"}, {"SET", "setups", "QJSETT"}, {"LYT", "layout", "KVZLYT"},
};

// The yes/no box; without a desktop to ask on, the file is kept.
bool AskInBox(const char* caption, const char* text) {
  if (platform::AskYesNo(caption, text)) return true;
  std::fprintf(stderr, "KVZ: %s - not overwritten\n", text);
  return false;
}
YesNoQuestion g_ask = AskInBox;

void Info(const char* caption, const char* text) {
  std::fprintf(stderr, "KVZ: %s: %s\n", caption, text);
  platform::ShowMessageBox(platform::MessageBoxKind::Info, caption, text);
}

// A hand-over that fails ends this instance with a failure code, so that whatever started it knows.
void HandOverError(const char* format, const char* arg = "") {
  // Keeps a failure code that was set earlier.
  if (g_exitCode == 0) g_exitCode = 1;
  char text[128];
  std::snprintf(text, sizeof text, format, arg);
  ShowError(text);
}

}  // namespace

// Replaces the overwrite question, for instance to answer it without a box; null brings the box
// back.
void SetHandOverQuestion(YesNoQuestion ask) { g_ask = ask ? ask : AskInBox; }

namespace {
// Options begin with '/' as absolute paths do: "/name=..." has no second '/' before its '='.
bool IsOptionText(const char* text) {
  // "/home/a/lap.spr" has a second '/' and no '=', so it is a path. In "/home/a=b.spr" a '/' comes
  // before the '=', which makes it a path too.
  if (text[0] != '/') return false;
  const char* eq = std::strchr(text, '=');
  if (!eq) return !std::strchr(text + 1, '/');
  return std::find(text + 1, eq, '/') == eq;
}
}  // namespace

// Returns 1 when start-up should go on, either because the argument is no file to hand over or
// because this instance is to play the replay. Returns 0 when the work is finished or has failed.
int HandOverFile(bool instanceRunning, const char* argument) {
  if (!argument || !*argument || IsOptionText(argument)) return 1;
  // Last three letters, read backwards with other characters skipped.
  char ext[4] = {0, 0, 0, 0};
  int got = 0;
  for (int i = static_cast<int>(std::strlen(argument)) - 1; i >= 0 && got < 3; --i) {
    unsigned char c = static_cast<unsigned char>(argument[i]);
    // Fills ext from the back: for lap.spr, r goes to place 2, p to 1 and s to 0. Skipping other
    // characters lets a closing quote after the extension pass.
    if (std::isalpha(c)) ext[2 - got++] = static_cast<char>(c);
  }
  if (got < 3) return 1;
  int kind = 0;
  for (int k = 1; k <= 4; ++k)
    if (strcasecmp(ext, kKinds[k].extension) == 0) kind = k;
  if (kind == 0) return 1;
  const HandOverKind& K = kKinds[kind];

  if (std::strlen(argument) >= 256) return HandOverError("%s file name is too long", K.extension), 0;
  char path[256];
  CopyWithoutQuotes(path, argument, sizeof path);
  FILE* f = std::fopen(path, "rb");
  if (!f) return HandOverError("Could not open %s file", K.extension), 0;
  unsigned char head[8];
  size_t n = std::fread(head, 1, 8, f);
  std::fclose(f);
  // Eight bytes must be there although only the first six are compared.
  if (n < 8) return HandOverError("%s file is too short", K.extension), 0;
  if (std::memcmp(head, K.magic, 6) != 0) return HandOverError("%s file of unknown format", K.extension), 0;

  // The source may be relative to where the user started us; resolve it before changing folder.
  char source[PATH_MAX];
  if (!::realpath(path, source)) return HandOverError("Could not open %s file", K.extension), 0;
  std::string folder = ProgramFolder();
  if (folder.empty()) return HandOverError("KVZ folder error"), 0;
  if (folder.size() > 255) return HandOverError("Path is too long"), 0;
  if (::chdir(folder.c_str()) != 0) return HandOverError("Could not change to KVZ folder"), 0;

  const char* base = path;
  for (const char* p = path; *p; ++p)
    if (*p == '/' || *p == '\\') base = p + 1;
  std::string name = base;
  if (name.size() >= 68) return HandOverError("%s file name is too long", K.extension), 0;
  if (!IsPlainFileName(name, 67) || std::strpbrk(base, "*?\"<>|")) return HandOverError("Could not open %s file", K.extension), 0;
  std::string target = ResolvePath(std::string("data/") + K.folder + "/" + name);

  bool copy = true;
  if (IsRegularFile(target)) {
    // CompareFiles gives 0 when the check fails and 1 for equal files; any other result is treated
    // as different.
    int same = CompareFiles(source, target);
    if (same == 0) return HandOverError("Error checking files"), 0;
    if (same == 1) {
      // An equal setup or layout needs nothing more, so it ends here without a message to the
      // running instance.
      if (kind >= 3) return Info("No need to save", "The same file already exists"), 0;
      copy = false;  // an equal replay is simply started
    } else if (!g_ask("Overwrite the existing file?", "A different file with the same name already exists")) {
      return 0;
    }
  }
  // On a fresh data set start-up has not made the kind's folder yet.
  if (copy && (!MakeFolder(std::string("data/") + K.folder) || !CopyWholeFile(source, target)))
    return HandOverError("Error copying file"), 0;

  // A setup or layout is finished once copied. The running instance is told its kind with an empty
  // name.
  if (kind >= 3) {
    if (instanceRunning) platform::SendHandOver(kind, "");
    Info("Copied file", target.c_str());
    return 0;
  }
  g_handOverKind = kind;
  // Takes off the last four characters, the dot and extension, so lap1.spr is passed on as lap1.
  g_handOverName = name.substr(0, name.size() >= 4 ? name.size() - 4 : 0);
  // With no other instance running, this one goes on and finds the replay in the two globals just
  // set.
  if (!instanceRunning) return 1;
  // An answer of 1 means the running instance took the replay; every other answer is reported as
  // an error, and this instance ends either way.
  int answer = platform::SendHandOver(kind, g_handOverName);
  if (answer == 2 || answer == 3)
    HandOverError("KVZ is not in the entry screen");
  else if (answer == 4)
    HandOverError("Atom error");
  else if (answer != 1)
    HandOverError("Could not process message");
  return 0;
}

// Returns 0 when the folder is there and 1 on failure. Opening a probe file for writing shows that
// it exists; if that fails, the folder is made, but not any missing parent.
int CreateDataFolder(const char* name) {
  if (!name || !IsPlainFileName(name, 63)) return 1;
  std::string dir = std::string("data/") + name;
  std::string probe = dir + "/file.fl";
  if (FILE* f = std::fopen(probe.c_str(), "w")) {
    std::fclose(f);
    std::remove(probe.c_str());
    return 0;
  }
  // Another instance starting at the same time may have made it meanwhile: a folder that exists will do.
  if (::mkdir(dir.c_str(), 0755) == 0) return 0;
  return errno == EEXIST && FolderExists(dir) ? 0 : 1;
}

}  // namespace kvz

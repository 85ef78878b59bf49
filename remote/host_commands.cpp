// The host commands of a hosted game: track, race length, wind, limits, rules, race control messages,
// kicks and bans, messages and scripts, for this computer (connection 0) or a guest's "/" line. The
// issuer's admin flag decides what it may do; refusals are English message texts in g_hostReply.
#include <algorithm>
#include <cstdio>
#include <cstring>
#include <string>

#include "core/bytes.h"
#include "core/cartable.h"
#include "core/config.h"
#include "core/cmdline.h"
#include "core/fileutil.h"
#include "core/program.h"
#include "core/services.h"
#include "core/textutil.h"
#include "core/track_sites.h"
#include "core/uitext.h"
#include "net/admission.h"
#include "net/bans.h"
#include "net/chat_guard.h"
#include "net/embedded_data.h"
#include "net/host_settings.h"
#include "net/master_link.h"
#include "net/requests.h"
#include "net/session_rules.h"
#include "net/net_context.h"
#include "net/players.h"
#include "net/session_callees.h"
#include "race/race_services.h"
#include "race/replay_services.h"
#include "race/race_state.h"
#include "race/session.h"
#include "remote/commands.h"
#include "remote/host_console.h"
#include "remote/zizuv.h"
#include "ui/message.h"
#include "ui/file_list.h"
#include "world/layout.h"
#include "world/world.h"

namespace kvz {
namespace {

// Turns one "/" line into a host action and reports how it ended: 0 hands the line back to the
// caller, 1 is done, 2 leaves a text in g_hostReply. The line passes gates of rising privilege:
// chat words and the layout list first, then track, weather, layout and race-length words, then
// the words for admins. Race changes mostly leave as short game messages that are queued and
// flushed, or as a track choice sent to the host, while plain settings are written straight into
// globals. g_hostReply is shared, so it must be read before the next command.
constexpr int kHostDone = 1, kHostReplied = 2;
// The master server's record-times request.
constexpr int kMasterRecordRequest = 20;

// Host option flags of "vote", "select", ...
struct OptionWord {
  const char* word;
  uint32_t bit;
};
// The bits are those of g_netSession.hostOptions and g_mpFlags. The "select" bit 0x2 is also the
// one ExecuteHostCommand tests to let guests without the admin flag use the track and race-length
// words.
constexpr OptionWord kOptionWords[] = {{"vote", 0x1},           {"select", 0x2},         {"midrace", 0x20},
                                       {"pitrequired", 0x40},   {"resetallowed", 0x80},  {"fcv", 0x100},
                                       {"cruise", 0x200}};

// The position of a word is its case number in ExecuteHostCommand and its index into
// kEntrantPenalties, so the two arrays and the switch must keep the same order.
constexpr const char* kEntrantWords[] = {"spec", "pitlane", "rcm_ply", "rcc_ply", "p_dt", "p_sg", "p_30", "p_45", "p_clear"};
// The first four places are fillers, because those words have their own switch cases. From index 4
// on the value goes into the penalty message: "p_sg" is index 5 and sends 4, "p_clear" is index 8
// and sends 0.
constexpr int kEntrantPenalties[] = {0, 0, 0, 0, 2, 4, 5, 6, 0};

constexpr const char* kHelpLines[] = {
    ": restart qualify end names reinit exit track weather qual laps",
    ": hours wind maxguests adminslots carsmax carshost carsguest",
    ": pps msg vote select midrace pitrequired resetallowed fcv cruise",
    ": restartmin restartend autokick start pass cars welcome tracks log",
    ": spec kick ban unban layoutlist layoutload layoutsave layoutlaps layoutclear w ws",
    ": pitlane pit_all rcm rcm_all rcc_all rcm_ply rcc_ply",
    ": p_dt p_sg p_30 p_45 p_clear hlog ndebug",
};

// Set by "rcm" and kept until the next "rcm", so one text can go to several entrants in turn.
// While it is empty, SendRaceControl sends the same message as the "rcc" words.
char g_raceControlText[64] = {};

// Takes the default text and not the one in the current language, because ExecuteCommandLine looks
// the reply up again with TranslateMessage. It returns kHostReplied, so a command can refuse with
// a single return statement.
int Reply(int number) {
  CopyText(g_hostReply, GetMessageDefault(number), sizeof g_hostReply);
  return kHostReplied;
}

// Compares without case and gives the position, or -1. For "autokick" and "start" that position is
// itself the stored setting, so the order of their lists matters.
int FindWord(const char* word, const char* const* list, int count) {
  for (int i = 0; i < count; ++i)
    if (EqualsNoCase(word, list[i])) return i;
  return -1;
}

// A decimal number; false for anything else.
bool ParseInt(const char* text, int* out) {
  char* end = nullptr;
  // strtol stops at the largest or smallest long on overflow, and the clamp below narrows that to
  // plus or minus 1000000000. Callers can therefore add small amounts such as n + 1 or 190 + n
  // without overflowing an int.
  const long v = std::strtol(text, &end, 10);
  // Refuses a text without digits and one with anything after them, so "12" passes and "12a" does
  // not.
  if (end == text || *end) return false;
  *out = int(std::clamp<long>(v, -1000000000L, 1000000000L));
  return true;
}

// True on the host of a live session; a replay being played does not count, even with the
// multiplayer flag set. Commands use it to choose between telling the session and just storing a
// setting.
bool ActiveOnline() { return g_netSession.multiplayer && !g_netSession.mprPlayback && g_net.hosting; }

// The recorded flag selects the queue function that also records the message; race control texts
// and penalties use it. The flush follows at once, as part of the same command.
void QueueAndFlush(const uint8_t* message, int length, bool recorded) {
  if (recorded) QueueGameMessageRecorded(message, length, 0);
  else QueueGameMessage(message, length);
  FlushGameMessages(1);
}

void QueueFour(uint8_t a, uint8_t b, uint8_t c, uint8_t d, bool recorded = false) {
  const uint8_t m[4] = {a, b, c, d};
  QueueAndFlush(m, 4, recorded);
}

// Laps 0..1000 as the race-length code.
int RaceLengthCode(int laps) { return laps <= 100 ? laps : std::min((laps - 100) / 10 + 100, 190); }

// The user names of the connections are 3 to 23 characters.
bool BadUserName(const char* name) {
  // Checks the length only, not whether such a user exists.
  const size_t n = std::strlen(name);
  return n < 3 || n > 23;
}

// "name number": the number is the last word (digits, '^' or '-', at most 6 characters); the name the
// text before it. 0, or the reply number.
int SplitNameAndNumber(const char* text, std::string* name, int* number) {
  std::string s = text;
  while (!s.empty() && s.back() == ' ') s.pop_back();
  // Splitting at the last blank lets the name contain blanks: "Max Power 7" gives "Max Power" and
  // 7. Trailing blanks are removed first, or the last word would be empty.
  const size_t space = s.rfind(' ');
  if (space == std::string::npos) return 41;
  std::string last = s.substr(space + 1);
  // Drops the '^' and the character after it, so "^312" becomes "12", while "^3" becomes empty and
  // is refused below.
  if (last.size() >= 2 && last[0] == '^') last = last.substr(2);  // a colour code before the digits
  // Digits alone pass, so "-5" gives 41. Six digits at most also keep atoi within the range of an
  // int.
  if (last.empty() || last.size() > 6 ||
      last.find_first_not_of("0123456789") != std::string::npos)
    return 41;
  *number = std::atoi(last.c_str());
  *name = s.substr(0, space);
  while (!name->empty() && name->back() == ' ') name->pop_back();
  // Both outputs are already written when 46 is returned, so callers use them only on 0.
  return BadUserName(name->c_str()) ? 46 : 0;
}

// A plain file name in the program's folder (no drive, folder part or "..").
bool PlainName(const char* name) { return IsPlainFileName(name); }

void HostReplyLine(const char* text, int connection) {
  if (connection == 0) {
    AddMessageLine(text, &MessageColours[kColInfo], -1);
    return;
  }
  // The array starts zeroed and at most 63 bytes are copied behind the 4-byte head, so the last
  // byte stays 0 and the text is always terminated.
  uint8_t packet[68] = {43, 0, 0, 0};
  std::strncpy(reinterpret_cast<char*>(packet + 4), text, 63);
  // A connection number is not a client record index, hence the lookup; without a record the line
  // is dropped.
  const int c = FindClient(connection, "REPORT");
  if (c >= 0) SendCommandPacket(c, packet, sizeof packet);
}

// The entrant a name means: the one connection whose user name it is, else the single entrant of that
// name; null when none.
RaceEntry* FindTargetEntrant(const char* name) {
  RaceState* rs = g_raceState;
  if (!rs) return nullptr;
  if (g_netSession.multiplayer) {
    // Two connections with the same user name make the match ambiguous, so neither is taken and
    // the search falls through to the entrant's own name. The same happens when the one matching
    // connection drives no entrant.
    int found = -1, matches = 0;
    for (int n = 0; n < PlayerCount(); ++n)
      if (PlayerAt(n).userName[0] && EqualsNoCase(PlayerAt(n).userName, name)) found = n, ++matches;
    if (matches == 1)
      for (int i = 0; i < rs->entrantCount; ++i)
        if (rs->entrants[i].driver.connection == found) return &rs->entrants[i];
  }
  return rs->FindLocalByName(name, true);
}

void SendRaceControl(int entrantId) {
  if (g_raceControlText[0]) {
    // The whole 64-byte text field is sent, its terminator included, which makes the message 68
    // bytes. Entrant id 0 is what "rcm_all" passes.
    uint8_t m[68] = {73, uint8_t(entrantId), 0, 0};
    std::memcpy(m + 4, g_raceControlText, sizeof g_raceControlText);
    QueueAndFlush(m, sizeof m, true);
  } else {
    QueueFour(17, 12, uint8_t(entrantId), 0, true);
  }
}

// A track code: site code, configuration digit and an optional "r" or "R" for reversed, naming a
// configuration of a site; false for anything else.
bool ParseTrackCode(const char* code, int* site, int* configuration, int* reversed) {
  const size_t n = std::strlen(code);
  *site = n == 3 || n == 4 ? FindTrackSiteByCode(code) : -1;
  // The length test above must come first: another length gives site -1, and this line then
  // returns before reading code[2].
  if (*site < 0 || code[2] < '1' || code[2] > '9') return false;
  *configuration = code[2] - '0';
  *reversed = n == 4 ? (code[3] == 'r' || code[3] == 'R' ? 1 : -1) : 0;
  // A fourth character other than 'r' or 'R' has set reversed to -1 and fails here. The outputs
  // may be written even when the result is false, so they count only on true.
  return *reversed >= 0 && IsSiteConfiguration(*site, *configuration, *reversed);
}

int TrackCommand(const char* code) {
  int site = -1, configuration = 0, reversed = 0;
  if (!ParseTrackCode(code, &site, &configuration, &reversed)) return Reply(43);
  // The autocross site is refused in hot lap mode with the same reply as an unknown code.
  if (site == kAutocrossSite && HotLapModeOn()) return Reply(43);
  TrackChoice choice;
  choice.configuration = uint8_t(configuration);
  choice.reversed = uint8_t(reversed);
  // A light scheme number counts within the schemes of one site, so it is kept only when the
  // configuration changes on the same site; another site starts with scheme 0.
  const bool current = g_trackWorld && FindTrackSite(g_trackWorld->siteName) == site;
  choice.lightScheme = current ? g_trackChoice.lightScheme : 0;
  CopyText(choice.name, g_trackSites[site].name, sizeof choice.name);
  SendCommandToHost(&choice, sizeof choice);
  return kHostDone;
}

// A file name for "welcome" and "tracks": 48 when too long, 47 when not plain, 49 when missing.
int CheckNamedFile(const char* name) {
  if (std::strlen(name) >= 32) return 48;
  // The name is checked before FileExists, so the file system is not asked about a name with a
  // folder part.
  if (!PlainName(name)) return 47;
  if (!FileExists(name)) return 49;
  return 0;
}

// Refuses (with its reply) while a guest connects, the track changes or loads, or a layout is sent;
// a non-admin also outside the lobby.
int CheckHostBusy(bool admin) {
  // The result is 0 or the code of Reply, so a caller can return any non-zero value as it is.
  if (!admin && g_gameMode != kModeNoSession) return Reply(50);
  if (g_netSession.guestConnecting) return Reply(2);
  if (g_net.messages.changingTrack || IsWorldLoading() || LayoutTransferRunning()) return Reply(1);
  return 0;
}

// The layouts of a track code (the current track's when empty), ": " lines of at most 63 characters.
int ListLayouts(const std::string& code, int connection) {
  // The default prefix is the one "layoutload" puts before its parameter, so a name listed without
  // a code can be typed back to load that layout.
  const std::string prefix = code.empty() ? DefaultLayoutName() : code + "_";
  FileList list;
  list.Fill(LayoutFilePath(prefix + "*").c_str(), kSortByName, 64);
  std::string line;
  int shown = 0;
  for (const FileListEntry& e : list.entries) {
    std::string name = e.name;
    // A file name no longer than the prefix has nothing left to show once the prefix is cut off.
    if (name.size() <= prefix.size()) continue;
    name = name.substr(prefix.size());
    // The 2 is the ", " before the name. With 55 characters in the line a name of 6 still fits,
    // making 63, and one of 7 starts a new line. The limit is what HostReplyLine can carry to a
    // guest.
    if (!line.empty() && line.size() + 2 + name.size() > 63) {
      HostReplyLine(line.c_str(), connection);
      line.clear();
    }
    line += line.empty() ? ": " + name : ", " + name;
    ++shown;
  }
  // With at least one name shown the line is never empty here, because a flush in the loop is
  // followed by adding the next name.
  if (shown == 0) return Reply(52);
  HostReplyLine(line.c_str(), connection);
  return kHostDone;
}

// The entrant a connection drives; null when it has none.
const RaceEntry* EntrantOf(int connection) {
  const RaceState* rs = g_raceState;
  // The first match wins when a connection has several entrants. Without a race state the loop
  // does not run and the result is null.
  for (int i = 0; rs && i < rs->entrantCount; ++i)
    if (rs->entrants[i].driver.connection == connection) return &rs->entrants[i];
  return nullptr;
}

// A text of at most 63 characters into a 64-byte field, always terminated.
void PutText64(uint8_t* field, const char* text) {
  // Clearing the whole field first leaves no old bytes behind the text and keeps the last byte 0
  // after a 63-character text.
  std::memset(field, 0, 64);
  std::memcpy(field, text, std::min<size_t>(std::strlen(text), 63));
}

// The chat words for the master server: a message to a user, a user search, and the world-record
// requests for the current track and car or for a named one. Nothing unless this host is registered
// there and the issuer's master user id is known.
int MasterChatCommand(const char* word, const std::string& param, const char* line, int connection) {
  // Stays 0 for a connection outside the player table, and 0 ends the command without sending
  // below.
  const uint32_t userId = connection >= 0 && connection < PlayerCount() ? PlayerAt(connection).masterUserId : 0;
  const bool ws = EqualsNoCase(word, "ws");
  int site = -1, configuration = 0, reversed = 0, car = 255;
  std::string text = param;
  if (ws) {
    // "ws" track car text
    const size_t space = param.find(' ');
    // Without a blank substr takes the whole parameter, so a wrong track code is reported as 43
    // before the missing car as 42.
    if (!ParseTrackCode(param.substr(0, space).c_str(), &site, &configuration, &reversed)) return Reply(43);
    if (space == std::string::npos) return Reply(42);
    std::string rest = param.substr(space + 1);
    while (!rest.empty() && rest.front() == ' ') rest.erase(0, 1);
    const size_t carEnd = rest.find(' ');
    const std::string carCode = rest.substr(0, carEnd);
    if (carCode.empty()) return Reply(42);
    // 255 stands for no car in the request and -1 for an unknown code, so the two must stay apart;
    // -1 is refused on the next line.
    car = carCode.size() == 3 ? FindCarCode(carCode.c_str()) : -1;
    if (car < 0) return Reply(44);
    text = carEnd == std::string::npos ? "" : rest.substr(carEnd + 1);
  }
  // Comes after the "ws" parsing, so a mistyped track or car is reported even when nothing can be
  // sent. From here on the command ends quietly.
  if (!IsHostOnMaster() || !userId) return kHostDone;
  if (EqualsNoCase(word, "m") || EqualsNoCase(word, "find")) {
    uint8_t p[72] = {'U', 'M', 'P', 0};
    PutLe32(p + 4, userId);
    // "find" sends its own word along, so "/find abc" goes out as "find abc"; "m" sends only the
    // text after the word.
    const char* whole = line[0] == '/' ? line + 1 : line;
    PutText64(p + 8, EqualsNoCase(word, "find") ? whole : param.c_str());
    SendMasterPacket(p, sizeof p);
    return kHostDone;
  }
  if (!ws) {
    // "w": the current track and the issuer's car.
    if (!g_trackWorld) return kHostDone;
    site = FindTrackSite(g_trackWorld->siteName);
    if (site < 0) return kHostDone;
    configuration = g_trackChoice.configuration;
    reversed = g_trackChoice.reversed;
    // An issuer who drives nothing, or whose car name is not in the table, still gets the request
    // sent, with car 255.
    const RaceEntry* e = EntrantOf(connection);
    const int index = e ? FindCarName(e->choice.carName) : -1;
    car = index >= 0 ? index : 255;
  }
  uint8_t body[72] = {};
  PutLe32(body, userId);
  body[4] = uint8_t(site);
  // Configurations count from 1 in the program and from 0 in this request, so configuration 1 is
  // sent as 0.
  body[5] = uint8_t(configuration - 1);
  body[6] = uint8_t(reversed);
  body[7] = uint8_t(car);
  PutText64(body + 8, text.c_str());
  SendToMaster(body, kMasterRecordRequest, sizeof body, -1);
  return kHostDone;
}

// The game password, embedded-data and hidden flags for the master server's host list.
void SendHostFlagsToMaster() {
  if (g_masterLink.socket == platform::kNoSocket) return;
  uint8_t p[8] = {'H', 'U', 'F', 0};
  // Tells only whether a password is set, never the password itself. With a password, intact data
  // and g_connToMaster at 2 the byte is 1 + 4 + 0x80 = 0x85.
  p[4] = uint8_t((g_gamePass[0] ? 1 : 0) | (CheckEmbeddedDataIntact() ? 4 : 0) | (g_connToMaster == 2 ? 0x80 : 0));
  SendMasterPacket(p, sizeof p);
}

// The autokick word's effect on a running online game: off for "no"; otherwise on while the race
// has no result yet, or while qualifying has time left.
void ApplyAutoKickToSession() {
  if (!ActiveOnline()) return;
  // Switching off needs no race, so it comes before the race checks.
  if (g_autoKick == 0) {
    g_autoKickActive = 0;
    return;
  }
  const RaceState* rs = g_raceState;
  // Outside a running race or qualifying the active flag keeps its value. The qualifying limit
  // below is in hundredths of a second: 10 minutes and a countdown of 5 give (600 + 5) * 100 =
  // 60500, and the flag is on while raceClock is below that.
  if (!rs || !g_trackWorld || !g_trackWorld->timingPath || g_gameMode != kModeRunning) return;
  if (g_racePhase == kPhaseRace)
    g_autoKickActive = rs->resultCount == 0 ? 1 : 0;
  else if (g_racePhase == kPhaseQualifying)
    g_autoKickActive = (int32_t(rs->qualifyingMinutes) * 60 + g_startCountdown) * 100 > rs->raceClock ? 1 : 0;
}

}  // namespace

void SendHostReply(const char* text, int connection) { HostReplyLine(text, connection); }

// The order of the tests is the permission scheme: a word placed above a gate is open to those the
// gate would stop. Move a branch only with that in mind.
int ExecuteHostCommand(const char* line, int connection) {
  char word[16];
  const char* rest = SplitCommandWord(sizeof word, word, line);
  // Works on a copy without trailing blanks. The pointer p below points into it, so param must not
  // be changed after that.
  std::string param = rest ? rest : "";
  while (!param.empty() && param.back() == ' ') param.pop_back();
  const char* p = param.c_str();
  const bool hasParam = !param.empty();
  // This computer, connection 0, is always admin; a guest needs the flag in its player record.
  const bool admin = connection == 0 || (connection < PlayerCount() && PlayerAt(connection).admin);
  const bool select = (g_netSession.hostOptions & 2) != 0;
  // Answers 40 and returns true when the parameter is missing; r then holds the code to return.
  auto need = [&](int* result) {
    if (hasParam) return false;
    *result = Reply(40);
    return true;
  };
  int r = 0;

  // The only word that returns 0: ExecuteCommandLine then sends the line on as chat.
  if (EqualsNoCase(word, "me")) return 0;
  if (ChatCommandIndex(word) > 0 && !EqualsNoCase(word, "i")) {
    if (need(&r)) return r;
    return MasterChatCommand(word, param, line, connection);
  }
  if (EqualsNoCase(word, "i")) {
    if (!IsZiZuvOpen()) return Reply(38);
    const RaceEntry* e = EntrantOf(connection);
    const int connId = connection >= 0 && connection < PlayerCount() ? PlayerAt(connection).connId : 0;
    SendZiZuvUserText(connId, e ? e->driver.entrantId : 0, p);
    return kHostDone;
  }

  // Placed before the permission gate because it only reads, so guests can list layouts as well.
  if (EqualsNoCase(word, "layoutlist")) {
    if (hasParam && param.size() != 3 && param.size() != 4) return Reply(43);
    if (hasParam && FindTrackSiteByCode(p) < 0) return Reply(43);
    return ListLayouts(hasParam ? param : std::string(), connection);
  }

  // From here on the issuer must be an admin, or the "select" option must be on.
  if (!admin && !select) return Reply(45);
  if (EqualsNoCase(word, "layoutload") || EqualsNoCase(word, "layoutclear")) {
    const bool load = EqualsNoCase(word, "layoutload");
    if (load && need(&r)) return r;
    if (load && !PlainName(p)) return Reply(47);
    if (const int busy = CheckHostBusy(admin)) return busy;
    if (!load) {
      SendLayoutClear();
      FlushGameMessages(1);
      return kHostDone;
    }
    const std::string base = DefaultLayoutName() + param;
    // The file is tested first, so sending is tried only for a layout that exists; a non-zero
    // result of the sending gives the same reply 51.
    if (!FileExists(ResolvePath(LayoutFilePath(base))) || SendLayoutToGuests(base.c_str())) return Reply(51);
    return kHostDone;
  }
  if (EqualsNoCase(word, "layoutlaps")) {
    if (need(&r)) return r;
    if (const int busy = CheckHostBusy(admin)) return busy;
    int laps = 0;
    if (!ParseInt(p, &laps) || laps < 0 || laps > 1000) return Reply(47);
    if (g_layoutRoute.routeCount == 0) return kHostDone;
    g_layoutState.status = kLayoutChanged;
    // 0 laps is sent as code 1. Up to 100 the code is the lap count, above that it steps in tens:
    // 250 laps give 115, and 1000 give 190.
    const int code = laps == 0 ? 1 : RaceLengthCode(laps);
    QueueFour(52, uint8_t(code), 0, 0);
    return kHostDone;
  }
  if (EqualsNoCase(word, "track")) return need(&r) ? r : TrackCommand(p);
  if (EqualsNoCase(word, "weather")) {
    if (need(&r)) return r;
    // The weather changes only outside a session, for admins too; otherwise the command ends
    // without a reply.
    if (!g_trackWorld || IsTrackBusy() || g_gameMode != kModeNoSession) return kHostDone;
    int index = 0;
    if (!ParseInt(p, &index)) return Reply(47);
    const int site = FindTrackSite(g_trackWorld->siteName);
    if (site < 0) return kHostDone;
    TrackChoice choice = g_trackChoice;
    choice.type = kTrackChoiceType;
    // Typed numbers count from 1. With 4 schemes, 3 selects index 2, 0 selects index 0 and 9 is
    // held at index 3.
    choice.lightScheme = uint8_t(std::clamp(index - 1, 0, int(g_trackSites[site].lightSchemeCount) - 1));
    SendCommandToHost(&choice, sizeof choice);
    return kHostDone;
  }
  if (RaceLengthWordIndex(word) > 0) {
    if (need(&r)) return r;
    // An issuer let in by the "select" option may not change the length once the session runs; an
    // admin may.
    if (!admin && g_gameMode == kModeRunning) return Reply(45);
    int n = 0;
    if (!ParseInt(p, &n)) return Reply(47);
    if (EqualsNoCase(word, "qual")) {
      // Qualifying minutes are pulled into range, so 90 becomes 60, while laps and hours outside
      // their range are refused with 47.
      QueueFour(27, uint8_t(std::clamp(n, 0, 60)), 0, 0);
    } else if (EqualsNoCase(word, "laps")) {
      if (n < 0 || n > 1000) return Reply(47);
      const int code = RaceLengthCode(n);
      QueueFour(28, 0, uint8_t(code), uint8_t(code >> 8));
    } else if (EqualsNoCase(word, "hours")) {
      if (n < 1 || n > 48) return Reply(47);
      // Hours lie above the highest lap code of 190, so one byte holds either kind: 24 hours are
      // sent as 214.
      QueueFour(28, 0, uint8_t(190 + n), 0);
    } else {
      QueueFour(29, uint8_t(std::clamp(n, 0, 2)), 0, 0);
    }
    return kHostDone;
  }

  // From here on the "select" option no longer helps; the issuer must be an admin.
  if (!admin) return Reply(45);
  if (EqualsNoCase(word, "restart")) return RequestStartRace(), kHostDone;
  if (EqualsNoCase(word, "qualify")) return RequestQualify(), kHostDone;
  if (EqualsNoCase(word, "end")) return RequestEndRace(), kHostDone;
  if (EqualsNoCase(word, "names")) return ToggleConsoleNames(), kHostDone;
  if (EqualsNoCase(word, "reinit")) {
    if (!ActiveOnline()) return Reply(38);
    g_net.sessionOver = 4;
    return kHostDone;
  }
  if (EqualsNoCase(word, "help") || EqualsNoCase(word, "?")) {
    for (const char* l : kHelpLines) HostReplyLine(l, connection);
    return kHostDone;
  }
  if (EqualsNoCase(word, "maxguests") || EqualsNoCase(word, "adminslots") || EqualsNoCase(word, "carsmax") ||
      EqualsNoCase(word, "carshost") || EqualsNoCase(word, "carsguest") || EqualsNoCase(word, "pps")) {
    if (need(&r)) return r;
    int n = 0;
    if (!ParseInt(p, &n)) return Reply(47);
    if (EqualsNoCase(word, "maxguests")) {
      // The typed number leaves out the host, so 5 guests make 6 connections. The lower bound of 2
      // keeps room for one guest.
      g_maxConns = std::clamp(n + 1, 2, kMaxPlayers);
      // Must follow the new connection limit. Admin slots stay at least 2 below it, for the host
      // and one ordinary guest: a limit of 6 allows 4, a limit of 2 none.
      g_adminSlots = std::min(g_adminSlots, g_maxConns - 2);
      if (ActiveOnline()) SendHostLimits();
    } else if (EqualsNoCase(word, "adminslots")) {
      g_adminSlots = std::clamp(n, 0, std::min(g_maxConns - 2, 8));
    } else if (EqualsNoCase(word, "carsmax")) {
      g_carsInRace = std::clamp(n, 1, 32);
      if (ActiveOnline()) SendHostLimits();
    } else if (EqualsNoCase(word, "carshost")) {
      g_carsPerHost = std::clamp(n, 0, 3);
    } else if (EqualsNoCase(word, "carsguest")) {
      g_carsPerGuest = std::clamp(n, 0, 3);
    } else {
      // The upper bound is lower, 6 and not 12, while g_connToMaster is set.
      g_packsPerSec = std::clamp(n, 3, g_connToMaster ? 6 : 12);
    }
    return kHostDone;
  }

  const bool raceExists = g_raceState != nullptr;
  const int entrantWord = FindWord(word, kEntrantWords, 9);
  if (entrantWord >= 0) {
    if (!raceExists) return Reply(38);
    if (need(&r)) return r;
    // The entrant's id is looked up now and sent in the message, not the name.
    RaceEntry* e = FindTargetEntrant(p);
    if (!e) return Reply(47);
    const uint8_t id = e->driver.entrantId;
    switch (entrantWord) {
      case 0: QueueFour(17, 9, id, 0); break;
      case 1: QueueFour(17, 10, id, 1); break;
      case 2: SendRaceControl(id); break;
      case 3: QueueFour(17, 12, id, 0, true); break;
      // Reached by indexes 4 to 8 only, so the filler values of kEntrantPenalties are never sent.
      default: QueueFour('B', id, uint8_t(kEntrantPenalties[entrantWord]), 1, true); break;
    }
    return kHostDone;
  }
  if (EqualsNoCase(word, "rcm")) {
    // An empty parameter is accepted and clears the text; the next "rcm_ply" or "rcm_all" then
    // sends the textless form.
    if (param.size() > 63) return Reply(48);
    CopyText(g_raceControlText, p, sizeof g_raceControlText);
    return kHostDone;
  }
  if (EqualsNoCase(word, "rcm_all")) return SendRaceControl(0), kHostDone;
  if (EqualsNoCase(word, "rcc_all")) return QueueFour(17, 12, 0, 0, true), kHostDone;
  if (EqualsNoCase(word, "pit_all")) return QueueFour(17, 11, 0, 1), kHostDone;
  if (EqualsNoCase(word, "kick")) {
    if (need(&r)) return r;
    if (!ActiveOnline()) return kHostDone;
    if (BadUserName(p)) return Reply(46);
    // Uses the same callee as "ban", with 0 in place of the ban's 1 and no days.
    g_sessionCallees.banUser(p, 0, 0, 0);
    return kHostDone;
  }
  if (EqualsNoCase(word, "ban")) {
    // Answers 41 and not 40, because the word needs both a name and a number.
    if (!hasParam) return Reply(41);
    if (!ActiveOnline()) return kHostDone;
    std::string name;
    int days = 0;
    if (const int refused = SplitNameAndNumber(p, &name, &days)) return Reply(refused);
    // SplitNameAndNumber lets up to six digits through, so the days are limited here: 5000 becomes
    // 999.
    g_sessionCallees.banUser(name.c_str(), 1, std::clamp(days, 0, 999), 0);
    return kHostDone;
  }
  if (EqualsNoCase(word, "unban")) {
    if (need(&r)) return r;
    if (!ActiveOnline()) return kHostDone;
    if (BadUserName(p)) return Reply(46);
    UnbanUser(p);
    return kHostDone;
  }
  if (EqualsNoCase(word, "pass")) {
    if (param.size() > 15) return Reply(48);
    // The copy must come before the flags are sent, since SendHostFlagsToMaster reads g_gamePass.
    // An empty parameter removes the password.
    CopyText(g_gamePass, p, sizeof g_gamePass);
    SendHostFlagsToMaster();
    return kHostDone;
  }
  for (const OptionWord& o : kOptionWords) {
    if (!EqualsNoCase(word, o.word)) continue;
    if (need(&r)) return r;
    const int yes = EqualsNoCase(p, "yes") ? 1 : EqualsNoCase(p, "no") ? 0 : -1;
    if (yes < 0) return Reply(47);
    // The other bits are kept: from 0x22, "select no" gives 0x20 and "fcv yes" gives 0x122.
    const uint32_t options = yes ? (g_netSession.hostOptions | o.bit) : (g_netSession.hostOptions & ~o.bit);
    g_mpFlags = yes ? (g_mpFlags | int(o.bit)) : (g_mpFlags & ~int(o.bit));
    // In a session the guests take the new word at the step that executes it, as the host does.
    if (ActiveOnline()) {
      ChangeSessionRuleFlags(int(options));
      g_mpFlags = int(options);
      FlushGameMessages(1);
    } else {
      // With no online game hosted there are no guests to keep in step, so the option takes effect
      // at once.
      g_netSession.hostOptions = options;
    }
    return kHostDone;
  }
  if (EqualsNoCase(word, "restartmin") || EqualsNoCase(word, "restartend")) {
    if (need(&r)) return r;
    int n = 0;
    // The conditional expression below picks which of the two settings receives the value, held
    // between 0 and 300.
    if (!ParseInt(p, &n)) return Reply(47);
    (EqualsNoCase(word, "restartmin") ? g_cmdRestartMin : g_cmdRestartEnd) = std::clamp(n, 0, 300);
    return kHostDone;
  }
  if (EqualsNoCase(word, "autokick") || EqualsNoCase(word, "start")) {
    static constexpr const char* kAutoKick[] = {"no", "kick", "ban", "spec"};
    static constexpr const char* kStart[] = {"fixed", "finish", "reverse", "random"};
    if (need(&r)) return r;
    const bool kick = EqualsNoCase(word, "autokick");
    // The position is stored as the setting, so "spec" sets g_autoKick to 3 and "reverse" sets
    // g_raceStart to 2. Both lists must keep 4 words for the count passed here.
    const int i = FindWord(p, kick ? kAutoKick : kStart, 4);
    if (i < 0) return Reply(47);
    if (!kick) return g_raceStart = i, kHostDone;
    g_autoKick = i;
    ApplyAutoKickToSession();
    return kHostDone;
  }
  if (EqualsNoCase(word, "cars")) {
    if (need(&r)) return r;
    uint32_t mask = 0;
    if (!ParseCarList(p, &mask)) return Reply(47);
    if (ActiveOnline()) {
      ChangeSessionAllowedCars(int(mask));
      FlushGameMessages(1);
      SendHostLimits();
    } else {
      // An empty mask is replaced by 1, so the stored rule never allows no car at all.
      g_mpRules = mask ? int(mask) : 1;
    }
    return kHostDone;
  }
  if (EqualsNoCase(word, "welcome")) {
    if (need(&r)) return r;
    if (const int refused = CheckNamedFile(p)) return Reply(refused);
    ReadWelcomeText(p);
    return kHostDone;
  }
  if (EqualsNoCase(word, "tracks")) {
    // Without a parameter the file is dropped, which is why this word does not ask for one.
    if (!hasParam) return g_tracksFile.clear(), kHostDone;
    if (const int refused = CheckNamedFile(p)) return Reply(refused);
    g_tracksFile = param;
    return kHostDone;
  }
  if (EqualsNoCase(word, "autosave")) {
    if (need(&r)) return r;
    int n = 0;
    if (!ParseInt(p, &n) || n < 0 || n > 2) return Reply(47);
    g_mprAutoSave = n;
    return kHostDone;
  }
  if (EqualsNoCase(word, "save_mpr")) {
    if (need(&r)) return r;
    if (!ActiveOnline() || !IsMprRecording()) return Reply(49);
    if (param.size() >= 32) return Reply(48);
    if (!PlainName(p)) return Reply(47);
    // Recording ends before the replay is saved and is not started again here, not even when the
    // save fails and 49 is returned.
    StopMprRecording();
    if (!SaveMprReplay(p, false)) return Reply(49);
    return kHostDone;
  }
  if (EqualsNoCase(word, "layoutsave")) {
    if (need(&r)) return r;
    if (!PlainName(p)) return Reply(47);
    // Unlike CheckHostBusy, this does not stop for a layout transfer that is still running.
    if (g_netSession.guestConnecting) return Reply(2);
    if (g_net.messages.changingTrack || IsWorldLoading()) return Reply(1);
    // Saved under the same prefix that "layoutload" adds and "layoutlist" cuts off, so both find
    // it by the typed name.
    SaveLayout((DefaultLayoutName() + param).c_str(), nullptr);
    return kHostDone;
  }
  if (EqualsNoCase(word, "msg")) {
    if (need(&r)) return r;
    // 63 characters leave the last byte of the zeroed packet as terminator, which AddRawMessage
    // relies on below when it reads the text.
    if (param.size() > 63) return Reply(48);
    uint8_t packet[68] = {43, 0, 0, 0};
    std::memcpy(packet + 4, p, param.size());
    SendCommandToAll(packet, sizeof packet);
    // The host's own copy is not taken back by the command table: it is shown here.
    AddRawMessage(reinterpret_cast<const char*>(packet + 4), nullptr);
    return kHostDone;
  }
  if (EqualsNoCase(word, "hrun")) {
    if (need(&r)) return r;
    if (param.size() >= 32) return Reply(48);
    if (!PlainName(p)) return Reply(47);
    if (!FileExists(ResolvePath("data/script/" + param + ".kvz"))) return Reply(49);
    // A remote admin's script runs as outside lines: it can start no program.
    RunScriptAs(p, connection == 0 ? kLocalLine : kOutsideLine);
    return kHostDone;
  }
  if (EqualsNoCase(word, "hlog")) {
    const std::string log = "/log " + param;
    // Goes back through the text interpreter as "/log". A guest's line is marked as an outside
    // line, for which "log" is refused.
    ExecuteCommandLine(log.c_str(), 0, connection == 0 ? kLocalLine : kOutsideLine);
    return kHostDone;
  }
  if (EqualsNoCase(word, "ndebug")) {
    if (need(&r)) return r;
    const int yes = EqualsNoCase(p, "yes") ? 1 : EqualsNoCase(p, "no") ? 0 : -1;
    if (yes < 0) return Reply(47);
    g_networkDebug = yes;
    return kHostDone;
  }
  // An unknown word from an admin gets a reply and not 0, so a mistyped command is not sent out as
  // chat.
  return Reply(38);
}

}  // namespace kvz

/*
 * Describes the running session as key=value lines and keeps them in a file whose name depends on
 * this computer's role. MakeStatusText builds the text from the session globals, and
 * WriteStatusFile replaces the file with it. Nothing here watches for changes, so callers write
 * again after one.
 */
#include "net/status_file.h"

#include <cstdio>
#include <cstring>

#include "core/cartable.h"
#include "core/config.h"
#include "core/fileutil.h"
#include "core/program.h"
#include "net/connections.h"
#include "net/join_sequence.h"
#include "net/players.h"
#include "race/race_services.h"
#include "race/race_state.h"
#include "race/session.h"
#include "world/world.h"

namespace kvz {
namespace {

// Names and host names are written raw otherwise: a line break in one would forge further lines.
std::string LineValue(const char* text, size_t size) {
  std::string out;
  for (size_t i = 0; i < size && text[i]; ++i) {
    const unsigned char c = static_cast<unsigned char>(text[i]);
    // Bytes from 0x80 up pass unchanged, so names in other encodings keep their letters.
    out += c < 0x20 || c == 0x7F ? ' ' : char(c);
  }
  return out;
}

void Line(std::string& out, const char* key, const std::string& value) {
  out += key;
  out += '=';
  out += value;
  out += '\n';
}

std::string TrackChoiceCode() {
  char code[4] = {};
  MakeTrackCode(g_trackChoice.name, code);
  char text[16];
  std::snprintf(text, sizeof text, "%s%d%s", code, int(g_trackChoice.configuration), g_trackChoice.reversed ? "R" : "");
  return text;
}

}  // namespace

std::string StatusFilePath() {
  // The role and port are read at call time, so RemoveStatusFile finds the file written earlier
  // only while both are unchanged.
  if (!g_net.hosting) return "data/guest.txt";
  return "data/host" + LineValue(g_gamePort, sizeof g_gamePort) + ".txt";
}

std::string MakeStatusText() {
  std::string out;
  Line(out, "kvz", g_versionText);
  const char* status = g_gameMode == kModeRunning ? "ingame" : "online";
  if (!g_net.hosting) {
    Line(out, "status", status);
    Line(out, "joined", LineValue(g_join.hostName, sizeof g_join.hostName));
    return out;
  }
  if (!g_netSession.multiplayer) {
    Line(out, "status", "offline");
    return out;
  }
  Line(out, "status", status);
  // Player 0 is this host, so it is taken off the count; the conn lines further down do include
  // it.
  Line(out, "guests", std::to_string(PlayerCount() - 1));
  Line(out, "maxguests", std::to_string(g_maxConns - 1));
  Line(out, "host", LineValue(g_gameName, sizeof g_gameName));
  static const char* const kMaster[3] = {"no", "yes", "hidden"};
  // A value outside 0 to 2 is written as "no", which keeps the index inside the table.
  Line(out, "usemaster", kMaster[g_connToMaster >= 0 && g_connToMaster <= 2 ? g_connToMaster : 0]);
  Line(out, "trackcfg", TrackChoiceCode());
  std::string cars;
  // Character i shows bit i, lowest first: rules of 5 begin "101".
  for (int i = 0; i < kCarCount; ++i) cars += (uint32_t(g_mpRules) >> i) & 1 ? '1' : '0';
  Line(out, "cars", cars);
  const RaceState* rs = g_raceState;
  const int length = rs ? rs->raceLengthCode : 0;
  Line(out, "qual", std::to_string(rs ? rs->qualifyingMinutes : 0));
  if (length > 190)
    Line(out, "hours", std::to_string(HoursFromLengthCode(length)));
  else
    Line(out, "laps", std::to_string(LapsFromLengthCode(length)));
  for (int n = 0; n < PlayerCount(); ++n) Line(out, "conn", LineValue(PlayerAt(n).driverName, sizeof PlayerAt(n).driverName));
  return out;
}

void WriteStatusFile() {
  // Playback of a multiplayer replay leaves an existing file alone, here and in RemoveStatusFile.
  if (g_netSession.mprPlayback) return;
  const std::string text = MakeStatusText();
  // A file that cannot be written is left as it was: outside tools see the last whole state.
  WriteFileAtomic(StatusFilePath(), text.data(), text.size());
}

void RemoveStatusFile() {
  if (g_netSession.mprPlayback) return;
  std::remove(ResolvePath(StatusFilePath()).c_str());
}

}  // namespace kvz

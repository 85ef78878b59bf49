#pragma once
// What the command packets and the session messages ask of session services that are built later:
// the ban list, the master server link, the join screen, skin downloads, the integrity check, removal
// messages, votes, the race progress of joining guests, host commands, outside programs and the race
// setup screen. Each entry points at the least that keeps a session honest until its service lands
// (net/session_callees.cpp); the service then puts its own function there. Tests put recording fakes
// in.
#include <cstdint>

namespace kvz {

struct Connection;
struct Player;

struct SessionCallees {
  // Ban list: a ban (or, without `ban`, a kick) of the user of that name, searched among the
  // connections from firstConnection on.
  void (*banUser)(const char* userName, int ban, int days, int firstConnection);
  // Bans the user of Player n and tells the master server.
  void (*banAndReport)(int n);
  // Master server link: a packet of a type for the master, on behalf of Player `player` (-1 none);
  // 1 when it went.
  int (*sendToMaster)(const void* body, int type, int size, int player);
  void (*sendJoinerResultToMaster)(const Connection& joiner, int result);
  void (*sendJoinedToMaster)(uint32_t masterUserId);
  // The join screen: a report that ends the join; non-zero when a join was in progress.
  int (*failJoin)(const char* text);
  // Skin downloads: 1 when the skin is present, held or queued.
  int (*queueSkinDownload)(const char* carCode, const char* skinName, int onlineOnly, int highResolution, int probe);
  // The peer integrity check: a new Player's check starts afresh; commands 61 and 62.
  void (*resetIntegrityCheck)(Player& p);
  void (*integrityPacket)(int n, const uint8_t* bytes, int length);
  // Removal: the departure line of a Player for a leave reason (also kept as its leave reason), and
  // whether any guest is on its way out.
  void (*showRemovalMessage)(Player& p, int reason);
  bool (*isAnyGuestLeaving)();
  // Kick and ban votes: the running vote shown; a vote that reached its count completes.
  void (*showVoteMessage)();
  void (*completeVote)(int voter);
  // A joining guest's race progress block (command 59).
  void (*applyRaceProgress)(const uint8_t* block, int length);
  // Host commands: a chat line starting with "/" from connection n; 0 not a host command, 2 with a
  // reply (64 bytes) for the sender.
  int (*executeHostCommand)(const char* text, int n, char reply[64]);
  // Outside programs: a new Player (its index), a renamed driver, and the relayed button packets
  // (command types 42, 45, 46 and 47 with type and size back in their own order).
  void (*sendZiZuvNewConnection)(int index);
  void (*sendZiZuvDriverRenamed)(int n, const char* nameAndPlate);
  void (*relayedButtonPacket)(uint8_t* packet, int length, int connId);
  // The race setup screen: the chosen track applied, and the start check when votes change.
  void (*applyTrackChange)();
  void (*checkAllReady)();
};

extern SessionCallees g_sessionCallees;

}  // namespace kvz

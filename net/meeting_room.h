#pragma once
// The meeting room on the master server: the users in it, its last 60 lines of chat and news, and the
// users on the host selected in the list with their car and lap. Names come from the user name cache
// or, one at a time, from the master server.
#include <cstdint>

namespace kvz {

constexpr int kRoomUsers = 32;
constexpr int kRoomLines = 60;
constexpr int kRoomDetails = 48;
constexpr int kRoomNewestScroll = 44;  // the newest 16 of the 60 lines
constexpr int kHostDetailsBytes = 196;

enum RoomLineType : uint8_t { kRoomNormal = 0, kRoomServerRaw = 1, kRoomChat = 2, kRoomAction = 3 };

struct RoomUser {
  int32_t id = 0;
  char name[24] = {};
};

struct RoomLine {
  int32_t userId = 0;
  uint8_t type = kRoomNormal;
  char name[24] = {};
  char text[96] = {};
  bool own = false;
};

struct RoomDetail {
  int32_t userId = 0;
  uint8_t car = 0;
  uint8_t laps = 0;
  char name[24] = {};
};

struct RoomRecord {
  int scroll = kRoomNewestScroll;
  int userCount = 0;
  RoomUser users[kRoomUsers];
  RoomLine lines[kRoomLines];
  int detailsShown = 0;
  char hostName[32] = {};
  int raceLength = 0;
  int qualifyMinutes = 0;
  int detailCount = 0;
  RoomDetail details[kRoomDetails];
};
extern RoomRecord g_room;
extern bool g_roomSoundsOff;

void ClearRoom();
void AddRoomUser(int32_t id, const char* name);
void RemoveRoomUser(int32_t id);
void AddRoomLine(int32_t id, int type, const char* text);
void SetRoomUserName(int32_t id, const char* name);
// Asks the master for the first name still missing (users first, then details); false when all are
// named.
bool RequestNextMissingName();
// The 196-byte details packet of the selected host.
void ReceiveHostDetails(const uint8_t* packet);
// The cached name of a user id, or "".
const char* CachedUserName(int32_t id);

}  // namespace kvz

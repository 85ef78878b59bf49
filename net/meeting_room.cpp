/*
 * Maintains the single room record g_room: users packed at the front of their table, a fixed
 * window of lines, and the details of one host. Entries may be stored before their name is known,
 * with an empty name marking the gap. RequestNextMissingName looks for that mark among users and
 * details, and SetRoomUserName fills the name into all three tables.
 */
#include "net/meeting_room.h"

#include <strings.h>

#include <cstring>

#include "core/bytes.h"
#include "core/config.h"
#include "core/services.h"
#include "core/textutil.h"
#include "core/uitext.h"
#include "net/master_link.h"
#include "net/user_names.h"
#include "ui/message.h"

namespace kvz {

RoomRecord g_room;
bool g_roomSoundsOff = false;

namespace {

const char* RoomUserName(int32_t id) {
  for (int i = 0; i < g_room.userCount; ++i)
    if (g_room.users[i].id == id) return g_room.users[i].name;
  return "";
}

void RequestName(int32_t id) {
  uint8_t p[8] = {1, 0, 0, 0};
  PutLe32(p + 4, uint32_t(id));
  SendMasterPacket(p, sizeof p);
}

}  // namespace

const char* CachedUserName(int32_t id) {
  const UserNameRecord* r = FindUserName(id);
  return r ? r->name : "";
}

void ClearRoom() {
  g_room = RoomRecord{};
  g_room.scroll = kRoomNewestScroll;
}

void AddRoomUser(int32_t id, const char* name) {
  if (g_room.userCount >= kRoomUsers) {
    // This must come before the shift, because AddRoomLine finds the leaving user's name in the
    // table.
    AddRoomLine(g_room.users[0].id, kRoomNormal, Tx("3b_leftroom"));
    std::memmove(g_room.users, g_room.users + 1, sizeof(RoomUser) * (kRoomUsers - 1));
    --g_room.userCount;
  }
  RoomUser& u = g_room.users[g_room.userCount++];
  u = RoomUser{};
  u.id = id;
  CopyText(u.name, name ? name : "", sizeof u.name);
}

// Closes the gaps in order, drops every entry with this id and blanks the slots freed at the end.
void RemoveRoomUser(int32_t id) {
  int kept = 0;
  for (int i = 0; i < g_room.userCount; ++i)
    if (g_room.users[i].id != id) g_room.users[kept++] = g_room.users[i];
  for (int i = kept; i < g_room.userCount; ++i) g_room.users[i] = RoomUser{};
  g_room.userCount = kept;
}

void AddRoomLine(int32_t id, int type, const char* text) {
  std::memmove(g_room.lines, g_room.lines + 1, sizeof(RoomLine) * (kRoomLines - 1));
  RoomLine& l = g_room.lines[kRoomLines - 1];
  l = RoomLine{};
  l.userId = id;
  l.type = uint8_t(type);
  // Setting bit 0x20 ignores the case of the letters: "/ME waves" becomes an action with the text
  // "waves". Shorter text fails at its terminator, before anything beyond it is read.
  if (type == kRoomChat && text[0] == '/' && (text[1] | 0x20) == 'm' && (text[2] | 0x20) == 'e' && text[3] == ' ') {
    text += 4;
    l.type = kRoomAction;
  }
  CopyText(l.text, text, sizeof l.text);
  CopyText(l.name, RoomUserName(id), sizeof l.name);
  // A sender who is not in the user table has an empty name, and the line is then not marked as
  // own.
  l.own = l.name[0] && strcasecmp(l.name, g_userName) == 0;
  if (l.type == kRoomChat || l.type == kRoomAction) {
    // The chat reaches the message history and the log without covering the room.
    if (l.type == kRoomAction)
      AddMessageFormat("%s^8 %s", l.name, l.text);
    else
      AddMessageFormat("%s^8 : %s", l.name, l.text);
    ClearMessages();
    if (!l.own && !g_roomSoundsOff) PlayUiSound(1);
  }
}

void SetRoomUserName(int32_t id, const char* name) {
  for (int i = 0; i < g_room.userCount; ++i)
    if (g_room.users[i].id == id) CopyText(g_room.users[i].name, name, sizeof g_room.users[i].name);
  for (RoomLine& l : g_room.lines)
    if (l.userId == id) {
      CopyText(l.name, name, sizeof l.name);
      // Worked out again because the name may have been unknown when the line was added.
      l.own = strcasecmp(l.name, g_userName) == 0;
    }
  for (int i = 0; i < g_room.detailCount; ++i)
    if (g_room.details[i].userId == id) CopyText(g_room.details[i].name, name, sizeof g_room.details[i].name);
}

bool RequestNextMissingName() {
  for (int i = 0; i < g_room.userCount; ++i)
    if (!g_room.users[i].name[0]) {
      RequestName(g_room.users[i].id);
      return true;
    }
  for (int i = 0; i < g_room.detailCount; ++i)
    if (!g_room.details[i].name[0]) {
      RequestName(g_room.details[i].userId);
      return true;
    }
  return false;
}

void ReceiveHostDetails(const uint8_t* p) {
  g_room.raceLength = p[1];
  g_room.qualifyMinutes = p[2];
  // Type 9 starts a new table and other types append. Each packet has 24 records of 8 bytes after
  // a 4-byte header, so two full ones fill the 48 entries.
  if (p[0] == 9) g_room.detailCount = 0;
  for (int r = 0; r < 24; ++r) {
    const uint8_t* rec = p + 4 + 8 * r;
    const int32_t id = int32_t(GetLe32(rec));
    // A third continuation would overrun the table: its records are dropped.
    if (id == 0 || g_room.detailCount >= kRoomDetails) continue;
    RoomDetail& d = g_room.details[g_room.detailCount++];
    d = RoomDetail{};
    d.userId = id;
    d.car = rec[4];
    d.laps = rec[5];
    // An uncached name stays empty, which lets the request below find it.
    CopyText(d.name, CachedUserName(id), sizeof d.name);
  }
  // A zero in byte 3 ends the list; until then the records only accumulate.
  if (p[3] == 0) {
    g_room.detailsShown = 1;
    RequestNextMissingName();
  }
}

}  // namespace kvz

// Whatever the master server sends to the list of hosts and the meeting room, as a byte stream on the
// master link split into its packets: the host-list chunks, the room's users, names, texts and
// announcements, and a host's details. The list may never hold more entries than the first chunk
// announced, and the room's tables stay within their sizes with terminated texts.
//
// Input: [state and room mode], then chunks [length][that many bytes] added to the link's buffer.
#include <cstdint>
#include <cstring>

#include "fuzz/fields.h"
#include "fuzz/net_fuzz.h"
#include "net/connections.h"
#include "net/master_link.h"
#include "net/meeting_room.h"
#include "net/user_names.h"
#include "screens/meeting_room.h"

using namespace kvz;

namespace {

MeetingRoomScreen* g_screen = nullptr;

void CheckLobby() {
  const MeetingRoomScreen& m = *g_screen;
  if (m.hostsReceived < 0 || size_t(m.hostsReceived) > m.masterList.size()) __builtin_trap();
  if (g_room.userCount < 0 || g_room.userCount > kRoomUsers) __builtin_trap();
  if (g_room.detailCount < 0 || g_room.detailCount > kRoomDetails) __builtin_trap();
  for (const RoomLine& l : g_room.lines)
    if (!fuzz::Terminated(l.text, sizeof l.text) || !fuzz::Terminated(l.name, sizeof l.name)) __builtin_trap();
  for (const RoomUser& u : g_room.users)
    if (!fuzz::Terminated(u.name, sizeof u.name)) __builtin_trap();
  if (!fuzz::Terminated(m.notice, sizeof m.notice)) __builtin_trap();
}

}  // namespace

extern "C" int LLVMFuzzerInitialize(int*, char***) {
  fuzz::InitNetFuzzer(fuzz::g_sink);
  g_screen = new MeetingRoomScreen;
  return 0;
}

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  if (size < 1) return 0;
  *g_screen = MeetingRoomScreen{};
  g_meetingRoom = g_screen;
  g_screen->state = data[0] % 9;
  static const uint8_t kModes[4] = {0, 1, 3, 1};
  g_lobbyState = kModes[(data[0] >> 4) & 3];
  ClearRoom();
  g_userNames = UserNameTable{};
  Connection& link = g_masterLink;
  link.socket = fuzz::g_sink.Connected();
  fuzz::FeedMasterLink(link, data, size, 1, LobbyPacketHandler, CheckLobby);
  CloseMasterConnection();
  fuzz::g_sink.Drain();
  g_meetingRoom = nullptr;
  return 0;
}

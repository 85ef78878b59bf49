#pragma once
// The list of hosts and the meeting room: the master server's list of addresses, every host checked
// from here, the list filtered and sorted, and the chat room of the online players with the users on a
// chosen host. Clicking a host's name joins it.
#include <cstdint>
#include <vector>

#include "net/host_list.h"
#include "ui/screen.h"

namespace kvz {

enum MeetingState : int {
  kMeetStart = 0, kMeetConnecting = 1, kMeetFirstChunk = 2, kMeetMoreChunks = 3, kMeetListComplete = 4,
  kMeetChecking = 5, kMeetNoHosts = 6, kMeetList = 7, kMeetJoiningFromRoom = 8,
};

struct MeetingRoomScreen {
  Screen screen;
  int state = kMeetStart;
  int hostTotal = 0;     // the master's count
  int hostsReceived = 0;
  std::vector<HostEntry> masterList;
  int racers = -1;
  uint32_t lastRequest = 0;
  char notice[96] = {};
  HostCheck check;
  int entering = 0;  // 1 start the room look-up, 2 waiting for it
  bool detailsPending = false;
  uint16_t detailsPort = 0;
  uint32_t detailsAddress = 0;
  int joiningIndex = -1;
  int joinAtOnce = -1;  // a host of the list to hand over to the join screen this frame
  int selectedHost = -1;
  uint32_t lastChat = 0;
  uint32_t lastDetails = 0;
  bool closing = false;
  bool closeAfterMessage = false;
  bool disconnectAsked = false;
  // The master announced an update: its screen opens over the list (1), is open (2).
  int updateStage = 0;
  int listScroll = 0;
  int userScroll = 0;
  // Texts of this frame's buttons.
  char roomButton[64] = {};
  char closingText[64] = {};
};
extern MeetingRoomScreen* g_meetingRoom;

Screen* CreateMeetingRoomScreen(Screen* parent);
void LobbyPacketHandler(int number, int length, const uint8_t* bytes);
void EnterRoom(int mode);
void JoinHostFromList(int index);
void ClickHostName(int index);
void RefreshHostList();
void CloseMeetingRoom();
bool CanChat(const MeetingRoomScreen* m);
// The chat line as Enter sends it.
void SendRoomChatLine(MeetingRoomScreen* m);

// Drawing of the list and the room (host_list_view.cpp).
void DrawHostListStatus(MeetingRoomScreen* m, bool checking);
void DrawHostList(MeetingRoomScreen* m);
void DrawRoomPanel(MeetingRoomScreen* m, float x0, float y0, float x1, float y1);

}  // namespace kvz

// The screen of the list of hosts and the meeting room: its states from the master's list through the
// host check to the list, the master's lobby packets, the chat line and joining a host.
#include <strings.h>

#include <cstdio>
#include <cstring>

#include "core/bytes.h"
#include "core/config.h"
#include "core/profile.h"
#include "core/input.h"
#include "core/frame.h"
#include "core/program.h"
#include "core/services.h"
#include "core/textutil.h"
#include "core/uitext.h"
#include "net/client_connect.h"
#include "net/connections.h"
#include "net/master_link.h"
#include "net/meeting_room.h"
#include "net/net_context.h"
#include "net/players.h"
#include "net/update.h"
#include "net/user_names.h"
#include "platform/clock.h"
#include "race/race_services.h"
#include "screens/meeting_room.h"
#include "screens/online_screens.h"
#include "screens/update_screen.h"
#include "ui/furniture.h"
#include "ui/line_edit.h"
#include "ui/message.h"
#include "ui/message_box.h"

namespace kvz {

// Runs the list of hosts and the meeting room over one link to the master server.
// UpdateMeetingRoom handles closing, joining and room entry each frame, then lets StateMachine do
// one step from look-up through list chunks and host check to the finished list.
// LobbyPacketHandler is the path for what the master sends, sorted by packet length, and it
// changes the state while ReceiveFromMaster runs. Button and packet handlers mostly set fields
// that the next update acts on, because closing and joining delete the screen. g_lobbyState tells
// whether a room is wanted or open, and g_hostLists outlives the screen.
MeetingRoomScreen* g_meetingRoom = nullptr;

namespace {

// Counts from the last request, so each chunk that asks for another starts the wait afresh.
constexpr uint32_t kMasterReplyLimitMs = 20000;
constexpr uint32_t kKeepAliveMs = 60000;
constexpr uint32_t kChatGapMs = 1000;
// Four header bytes, then for 16 hosts one byte, a four-byte address and a two-byte port each: 4 +
// 16 + 64 + 32.
constexpr int kHostListChunkBytes = 116;
constexpr int kHostsPerChunk = 16;

// Valid only while screen stays the first member of MeetingRoomScreen.
MeetingRoomScreen* AsMeetingRoomScreen(Screen* s) { return reinterpret_cast<MeetingRoomScreen*>(s); }

uint32_t Now() { return platform::TimeMs(); }

void StartChatLine() { StartLineEdit(kLineCells, "", 0, kEditAny); }

// A message over the screen; the screen closes once it has been read.
void FailWith(MeetingRoomScreen* m, const char* text) {
  // The flag also makes LobbyPacketHandler drop further packets, so a second fault cannot put
  // another message on top of this one.
  ShowMessage(&m->screen, text);
  m->closeAfterMessage = true;
}

void FreeMasterList(MeetingRoomScreen* m) {
  // The check points into masterList, so it has to be given up before the list is emptied.
  AbandonHostCheck(m->check);
  m->check = HostCheck{};
  m->masterList.clear();
  m->hostTotal = m->hostsReceived = 0;
}

// True from the moment EnterRoom is called, before the link is up. Code that wants to send
// therefore tests g_masterConnected as well.
bool InRoom() { return g_lobbyState != 0; }

void SendDetailsRequest(uint16_t port, uint32_t address) {
  // The port lies at byte 2 and the address at byte 4, both little-endian; the answer comes as a
  // packet of kHostDetailsBytes.
  uint8_t p[8] = {8, 0};
  PutLe16(p + 2, port);
  PutLe32(p + 4, address);
  SendMasterPacket(p, sizeof p);
}

// The master's list is complete: the arrays are made and the check starts.
void StartHostCheck(MeetingRoomScreen* m) {
  // The list alone needs the link no longer, but a room keeps it for its chat.
  if (!InRoom()) CloseMasterConnection();
  CreateHostLists(int(m->masterList.size()));
  m->check = HostCheck{};
  // The check works directly on masterList, which must not grow or shrink while it runs.
  m->check.hosts = m->masterList.data();
  m->check.hostCount = int(m->masterList.size());
  m->check.listScroll = &m->listScroll;
  m->listScroll = 0;
  // Shorter frames let the check step more often. The usual 25 returns when the check ends or the
  // screen closes.
  g_minFrameTime = 10;
  m->state = kMeetChecking;
}

void HostListChunk(MeetingRoomScreen* m, const uint8_t* p) {
  // A chunk is expected only while the list is being awaited; at any other time it counts as a
  // protocol fault and closes the screen.
  if (m->state != kMeetFirstChunk && m->state != kMeetMoreChunks) {
    FailWith(m, Tx("3a_unexsrvr"));
    return;
  }
  // The count covers the hosts still to come, this chunk included. For 40 hosts the chunks say 40,
  // 24 and 8 and bring 16, 16 and 8.
  const int left = GetLe16(p);
  if (m->state == kMeetFirstChunk) {
    FreeMasterList(m);
    FreeHostLists();
    m->hostTotal = left;
    m->racers = p[2];
    // An empty list has its own state, which skips the check and still leaves lists that exist.
    if (left == 0) {
      m->state = kMeetNoHosts;
      return;
    }
    // Room for the whole list is made once, so the later chunks only fill entries in.
    m->masterList.assign(size_t(left), HostEntry{});
  } else if (left > m->hostTotal - m->hostsReceived) {
    // A later chunk may not announce more hosts than the first one left room for.
    FailWith(m, Tx("3a_unexsrvr"));
    return;
  }
  // Limited by the chunk's size, by its announced count and by the room left, so the index stays
  // within masterList.
  const int take = std::min(std::min(kHostsPerChunk, left), m->hostTotal - m->hostsReceived);
  for (int i = 0; i < take; ++i) {
    HostEntry& e = m->masterList[size_t(m->hostsReceived++)];
    e.masterByte = p[4 + i];
    e.address = GetLe32(p + 20 + 4 * i);
    e.port = GetLe16(p + 84 + 2 * i);
  }
  if (left <= kHostsPerChunk) {
    m->state = kMeetListComplete;
    return;
  }
  m->lastRequest = Now();
  m->state = kMeetMoreChunks;
  // The next chunk comes only on request, and the request is the same greeting as for the first.
  if (!SendMasterHello(kMasterHostList)) FailWith(m, Tx("3a_masterro"));
}

// Finds only hosts whose check is complete, since the others have no name to show. The pointer
// belongs to the shown list and must be used before that list changes.
const char* HostNameAt(uint32_t address, uint16_t port) {
  for (const HostEntry& e : g_hostLists.shown)
    if (e.address == address && e.port == port && e.status == kHostComplete) return e.name;
  return nullptr;
}

// The room's first data has come: a room entered beside the list is open; a room asked for by the
// screen's own connection shows the list kept from before.
void EndEntering(MeetingRoomScreen* m) {
  if (m->entering) {
    m->entering = 0;
  } else if (m->state == kMeetFirstChunk || m->state == kMeetMoreChunks) {
    // This is the way back after EnterRoom sent a finished list to kMeetStart: the list is still
    // there and need not be asked for again.
    if (g_hostLists.exist) {
      m->state = kMeetList;
    } else {
      // No list yet: it is asked for on the room's link.
      m->lastRequest = Now();
      m->state = kMeetFirstChunk;
      if (!SendMasterHello(kMasterHostList)) FailWith(m, Tx("3a_masterro"));
    }
  }
}

void AddUserWithCachedName(int32_t id) {
  const char* cached = CachedUserName(id);
  // Without a cached name the user is added nameless, and RequestNextMissingName can ask for it
  // afterwards.
  AddRoomUser(id, cached[0] ? cached : nullptr);
}

void ServerText(MeetingRoomScreen* m, const uint8_t* p, int length) {
  char text[100];
  std::memcpy(text, p + 4, size_t(length - 4));
  // The last byte is overwritten with a zero whatever was sent: a packet of 28 carries 24 text
  // bytes, of which 23 can be characters.
  text[length - 5] = 0;
  const int32_t id = int32_t(GetLe32(p));
  if (!InRoom()) {
    // Outside a room only the server's own text, with id 0, is kept as the notice. Text of users
    // is dropped.
    if (id == 0) CopyText(m->notice, text, sizeof m->notice);
    return;
  }
  if (id != 0) {
    AddRoomLine(id, kRoomChat, text);
    return;
  }
  bool known = false;
  const char* translated = TranslateMessage(text, &known);
  // Text that the translation knows is shown in the player's language; other server text is shown
  // raw.
  if (known)
    AddRoomLine(0, kRoomNormal, translated);
  else
    AddRoomLine(0, kRoomServerRaw, text);
}

}  // namespace

bool CanChat(const MeetingRoomScreen* m) {
  // States up to 3 are still waiting for the connection or the list, so chat starts with
  // kMeetListComplete.
  return m && g_masterConnected.load(std::memory_order_acquire) && InRoom() && m->entering == 0 && m->state > 3;
}

// The length selects the kind of packet and, for several lengths, the first byte selects the
// meaning. An unknown length closes the screen with a message. The null test covers packets that
// arrive without a screen.
void LobbyPacketHandler(int, int length, const uint8_t* p) {
  MeetingRoomScreen* m = g_meetingRoom;
  if (!m || m->closeAfterMessage) return;
  switch (length) {
    case 4:
      if (p[1] != 0) return;
      if (p[0] == 4) {
        // Only noted here, because this runs inside the receive loop; the next update closes the
        // link.
        m->disconnectAsked = true;
      } else if (p[0] == 10) {
        EndEntering(m);
        // A click on a host outside a room had to open the room first. Its question for details
        // could not be sent before this reply.
        if (m->detailsPending) {
          m->detailsPending = false;
          SendDetailsRequest(m->detailsPort, m->detailsAddress);
          m->lastDetails = Now();
        }
      }
      return;
    case 8: {
      const int32_t id = int32_t(GetLe32(p + 4));
      // News of users makes sense only in a room, so it is treated as a fault elsewhere.
      if ((p[0] == 2 || p[0] == 3) && !InRoom()) {
        FailWith(m, "Unexpected meeting packet");
        return;
      }
      if (p[0] == 2) {
        if (!g_roomSoundsOff) PlayUiSound(0);
        // The line is added while the user is still in the room's list, and the removal follows.
        AddRoomLine(id, kRoomNormal, Tx("3b_leftroom"));
        RemoveRoomUser(id);
      } else if (p[0] == 3) {
        const char* cached = CachedUserName(id);
        AddRoomUser(id, cached[0] ? cached : nullptr);
        if (!cached[0]) {
          // The request for a name carries the user's id at byte 4. It is answered by the 32-byte
          // packet of type 7.
          uint8_t q[8] = {1, 0, 0, 0};
          PutLe32(q + 4, uint32_t(id));
          SendMasterPacket(q, sizeof q);
        }
        AddRoomLine(id, kRoomNormal, Tx("3b_entrroom"));
        if (!g_roomSoundsOff) PlayUiSound(2);
      } else {
        FailWith(m, Tx("3a_unexrepl"));
      }
      return;
    }
    case 12: {
      if (p[0] != 6) return;
      // A user leaves to join a host. If that host is not among the checked ones, a general phrase
      // stands in for its name.
      const char* name = HostNameAt(GetLe32(p + 4), GetLe16(p + 2));
      char host[48];
      std::snprintf(host, sizeof host, "^L%s^8", name ? name : Tx("3b_somehost"));
      char line[96];
      // The second byte selects the female or the male wording, as JoinHostFromList sends it.
      std::snprintf(line, sizeof line, Tx(p[1] ? "3b_f_host_x" : "3b_m_host_x"), host);
      if (!g_roomSoundsOff) PlayUiSound(0);
      const int32_t id = int32_t(GetLe32(p + 8));
      AddRoomLine(id, kRoomNormal, line);
      RemoveRoomUser(id);
      return;
    }
    case 28: case 68: case 100:
      ServerText(m, p, length);
      return;
    case 32: {
      // Any other packet of this length is plain text from the master, shown as the reason for
      // closing.
      if (p[0] != 7) {
        char text[32];
        std::memcpy(text, p, 31);
        text[31] = 0;
        FailWith(m, TranslateMessageText(text));
        return;
      }
      const int32_t id = int32_t(GetLe32(p + 4));
      char name[24];
      std::memcpy(name, p + 8, 23);
      name[23] = 0;
      // An empty name is neither cached nor shown, but the request for the next missing name still
      // goes out.
      if (name[0]) {
        if (!FindUserName(id)) AddUserName(id, name);
        SetRoomUserName(id, name);
      }
      RequestNextMissingName();
      return;
    }
    case kHostListChunkBytes:
      HostListChunk(m, p);
      return;
    case 132: {
      // The packet has 32 places for ids, and unused ones are zero.
      for (int i = 0; i < 32; ++i) {
        const int32_t id = int32_t(GetLe32(p + 4 + 4 * i));
        if (id) AddUserWithCachedName(id);
      }
      RequestNextMissingName();
      if (InRoom()) {
        char line[96];
        // A count below two means that nobody else is there, which has its own welcome.
        if (g_room.userCount < 2)
          CopyText(line, Tx("3b_wlcmu1st"), sizeof line);
        else
          std::snprintf(line, sizeof line, Tx("3b_wlcmxinr"), g_room.userCount);
        AddRoomLine(0, kRoomNormal, line);
      }
      EndEntering(m);
      return;
    }
    case 136:
    case 144:
      // The first record announces an update: the update screen shows it while the rest arrives.
      if (HandleUpdateRecord(p, size_t(length)) && m->updateStage == 0 && g_updateInfo.headerSeen) m->updateStage = 1;
      return;
    case kHostDetailsBytes:
      if (InRoom()) ReceiveHostDetails(p);
      return;
    default:
      FailWith(m, Tx("3a_unexpack"));
      return;
  }
}

void EnterRoom(int mode) {
  MeetingRoomScreen* m = g_meetingRoom;
  // One link serves both list and room, so nothing is done while it is open or a look-up is
  // running.
  if (!m || g_masterConnected.load(std::memory_order_acquire) || MasterWorkerBusy()) return;
  m->lastRequest = Now();
  g_lobbyState = uint8_t(mode);
  g_showMessageHistory = false;
  ClearRoom();
  // A finished list can go through the connecting states again and come back by EndEntering.
  // During a host check the look-up has to run beside it, which is what entering is for.
  if (m->state == kMeetList) {
    m->state = kMeetStart;
  } else if (m->state != kMeetFirstChunk && m->state != kMeetMoreChunks) {
    m->entering = 1;
  }
}

// Outside a room the join is left to the next update. Inside one, the master is told first and the
// join waits until the link has closed.
void JoinHostFromList(int index) {
  MeetingRoomScreen* m = g_meetingRoom;
  if (!m || index < 0 || index >= int(g_hostLists.shown.size())) return;
  if (!InRoom()) {
    m->joinAtOnce = index;
    return;
  }
  const HostEntry& e = g_hostLists.shown[size_t(index)];
  // The master tells the room who goes where, as "his" or "her" way.
  uint8_t p[8] = {5, uint8_t(BodyModelGender(g_driverBodyModel) == 1 ? 1 : 0)};
  PutLe16(p + 2, e.port);
  PutLe32(p + 4, e.address);
  SendMasterPacket(p, sizeof p);
  m->joiningIndex = index;
  // joiningIndex becomes joinAtOnce when this state ends, so the lists must keep their order until
  // then.
  m->state = kMeetJoiningFromRoom;
}

void ClickHostName(int index) {
  MeetingRoomScreen* m = g_meetingRoom;
  if (!m || index < 0 || index >= int(g_hostLists.shown.size())) return;
  const HostEntry& e = g_hostLists.shown[size_t(index)];
  // Details come only over a room's link, so a small room is opened and the question is kept for
  // the moment it answers.
  if (!InRoom()) {
    m->detailsPending = true;
    m->detailsPort = e.port;
    m->detailsAddress = e.address;
    m->selectedHost = index;
    CopyText(g_room.hostName, e.name, sizeof g_room.hostName);
    EnterRoom(3);
    // The room record was cleared: the name of the host asked about stays.
    CopyText(g_room.hostName, e.name, sizeof g_room.hostName);
    return;
  }
  // Clicks within a second of the last request are ignored, which limits how often the master is
  // asked.
  if (m->entering || Now() - m->lastDetails < 1000) return;
  m->lastDetails = Now();
  // A second click on the selected host puts its details away.
  if (m->selectedHost == index) {
    m->selectedHost = -1;
    g_room.detailsShown = 0;
    return;
  }
  SendDetailsRequest(e.port, e.address);
  m->selectedHost = index;
  CopyText(g_room.hostName, e.name, sizeof g_room.hostName);
}

void RefreshHostList() {
  MeetingRoomScreen* m = g_meetingRoom;
  if (!m) return;
  FreeMasterList(m);
  FreeHostLists();
  // The selection is an index into the lists just freed and would point to another host in the new
  // ones.
  m->selectedHost = -1;
  // Without a link the look-up starts over; with one, the list is asked for on it and the room
  // stays open.
  if (!g_masterConnected.load(std::memory_order_acquire)) {
    m->state = kMeetStart;
    return;
  }
  m->lastRequest = Now();
  m->state = kMeetFirstChunk;
  if (!SendMasterHello(kMasterHostList)) FailWith(m, Tx("3a_masterro"));
}

void CloseMeetingRoom() {
  MeetingRoomScreen* m = g_meetingRoom;
  if (!m) return;
  m->entering = 0;
  m->detailsPending = false;
  // Only marks the close, since this is called from button and key handlers that still use the
  // screen. CloseAll does the work in the next update.
  m->closing = true;
  AbandonHostCheck(m->check);
  for (int i = 0; i < kConnectThreadSlots; ++i) CancelThreadSlot(i);
}

void SendRoomChatLine(MeetingRoomScreen* m) {
  g_room.scroll = kRoomNewestScroll;
  // A line entered less than a second after the last one sent is thrown away, and the edit line
  // starts empty.
  if (Now() - m->lastChat < kChatGapMs) {
    StartChatLine();
    return;
  }
  TrimLineEdit();
  char text[kLineCells];
  CopyText(text, g_lineEdit.text, sizeof text);
  // The two commands are handled here and not sent, so they work even when chat is not possible.
  if (strcasecmp(text, "/exit") == 0) {
    RequestQuit(0);
  } else if (strcasecmp(text, "/entry") == 0) {
    RequestQuit(1);
  } else if (text[0] && CanChat(m)) {
    const size_t n = std::strlen(text);
    // The smallest of three sizes that leaves a closing zero is used: 10 characters go in 28
    // bytes, 24 in 68 and 64 in 100. Longer text is cut to 95.
    const int size = n < 24 ? 28 : n < 64 ? 68 : 100;
    uint8_t p[100] = {};
    std::memcpy(p + 4, text, std::min(n, size_t(size - 5)));
    SendMasterPacket(p, size);
    m->lastChat = Now();
  }
  StartChatLine();
}

namespace {

Screen* Destroy(MeetingRoomScreen* m) {
  // The packet handler and the public functions test this pointer, so it is cleared together with
  // the screen.
  if (g_meetingRoom == m) g_meetingRoom = nullptr;
  delete m;
  return nullptr;
}

// The orderly close: the master link, the probes and the network go; this computer is alone again.
Screen* CloseAll(MeetingRoomScreen* m) {
  // The probes are given up before the network they use is closed.
  FreeMasterList(m);
  CloseMasterConnection();
  ReleaseConnectThreads();
  // The value is read before the network and session are reset, and -1 is put back afterwards so
  // that it outlasts them.
  const int32_t over = g_net.sessionOver;
  CloseNetwork();
  ResetSessionAsHost();
  if (over == -1) g_net.sessionOver = -1;
  SaveUserNames();
  g_minFrameTime = 25;
  CloseScreen(&m->screen);
  return Destroy(m);
}

// A host of the list is joined: the join screen takes this screen's place.
Screen* HandOverToJoin(MeetingRoomScreen* m, int index) {
  // A copy is taken because the entry is still needed after this screen and its check are gone.
  // The network stays open here, unlike in CloseAll.
  const HostEntry e = g_hostLists.shown[size_t(index)];
  char ip[16], port[8], name[32];
  HostAddressText(e.address, ip);
  std::snprintf(port, sizeof port, "%u", unsigned(e.port));
  CopyText(name, e.name, sizeof name);
  FreeMasterList(m);
  CloseMasterConnection();
  SaveUserNames();
  g_minFrameTime = 25;
  // Read before Destroy deletes the screen that holds it.
  Screen* parent = m->screen.parent;
  Destroy(m);
  ResetSessionAsHost();
  // A host on this network is joined by its address; one beyond it through the master by its name.
  Screen* join = CreateJoinScreen(parent, name, IsPrivateAddress(ip) ? ip : nullptr, port, kJoinHost);
  // A private host asks for its password on the form first.
  if (!(e.masterByte & kMasterPrivate)) StartJoin(join);
  return join;
}

void StateMachine(MeetingRoomScreen* m) {
  Screen* s = &m->screen;
  switch (m->state) {
    case kMeetStart:
      DrawScreenTitle(Tx("3a_connmast"), 0, 1);
      // The old link's state is cleared first. Whether a room is wanted decides which service the
      // look-up asks for.
      ResetMasterLink();
      if (!StartMasterLookup(InRoom() ? kMasterLobby : kMasterHostList)) {
        FailWith(m, Tx("3a_errmthrd"));
        return;
      }
      m->state = kMeetConnecting;
      return;
    case kMeetConnecting:
      DrawScreenTitle(Tx("3a_connmast"), 0, 1);
      // The connection is made by a worker, so the screen keeps drawing and tests each frame
      // whether it has finished.
      if (MasterWorkerBusy()) return;
      if (!g_masterConnected.load(std::memory_order_acquire)) {
        ReportMasterConnectError(s);
        m->closeAfterMessage = true;
        return;
      }
      m->lastRequest = Now();
      m->state = kMeetFirstChunk;
      return;
    case kMeetFirstChunk:
    case kMeetMoreChunks: {
      DrawScreenTitle(Tx(InRoom() ? "3a_waitmrep" : "3a_waitlist"), 0, 1);
      // The handler can change the state during the receive. The time limit counts only if it did
      // not, and a failure is reported only if the handler has not done so already.
      const int before = m->state;
      if (!ReceiveFromMaster(LobbyPacketHandler)) {
        if (!m->closeAfterMessage) FailWith(m, Tx("3a_masterro"));
        return;
      }
      if (m->state == before && Now() - m->lastRequest > kMasterReplyLimitMs) FailWith(m, Tx("3a_mnoreply"));
      return;
    }
    case kMeetListComplete:
      StartHostCheck(m);
      return;
    case kMeetChecking:
      DrawScreenTitle(Tx("3a_tit_list"), 0, 1);
      if (HostCheckStep(m->check)) {
        g_minFrameTime = 25;
        m->state = kMeetList;
      }
      DrawHostListStatus(m, true);
      AddButton(nullptr, -0.5f, 0.78f, 0.5f, 0.83f, 0, Tx(m->check.stop ? "3a_stophost" : "3a_spctostp"), 0, 0, 17,
                &MessageColours[kColBlack], nullptr);
      return;
    case kMeetNoHosts:
      FreeMasterList(m);
      // Empty lists are made as well, so that this counts as a finished list and not as one still
      // to be fetched.
      CreateHostLists(0);
      if (!InRoom()) CloseMasterConnection();
      m->state = kMeetList;
      return;
    case kMeetList: {
      DrawScreenTitle(Tx("3a_tit_list"), 0, 1);
      // Connections left from the check are closed one per frame, last first, and the list's
      // status and refresh button wait until none remains.
      const int open = ConnectionsInUse();
      if (open > 0) {
        char* line = m->closingText;
        if (open == 1)
          CopyText(line, Tx("3a_cls1conn"), sizeof m->closingText);
        else
          std::snprintf(line, sizeof m->closingText, Tx("3a_clsxconn"), open);
        AddButton(nullptr, -0.5f, -0.5f, 0.5f, -0.4f, 0, line, 0, 0, 17, &g_uiColours.textSelected, nullptr);
        // Records left behind by an abandoned probe are closed here.
        RemoveConnectionAt(open - 1);
        return;
      }
      DrawHostListStatus(m, false);
      // Finds conditions the list was fetched with that have since been lifted: saved 6 and
      // current 4 leave bit 2, so hosts may be missing. A condition added later, saved 4 and
      // current 6, leaves 0. The refresh button then changes colour.
      const bool changed = (g_hostLists.savedFilter & ~g_mpFilter) || (g_hostLists.savedRequired & ~g_carsY) ||
                           (g_hostLists.savedExcluded & ~g_carsN);
      AddButton(s, 0.55f, 0.85f, 0.75f, 1.0f, 0, Tx("3a_rfrshlst"), 0, 0, 3,
                changed ? &g_uiColours.buttonAlt : &g_uiColours.buttonGreen, [](Screen*, int, intptr_t) { RefreshHostList(); });
      return;
    }
    case kMeetJoiningFromRoom:
      DrawScreenTitle(Tx("3a_waitmrep"), 0, 1);
      ReceiveFromMaster(LobbyPacketHandler);
      // The wait ends when either the room or the link has gone, for instance after the master
      // asked for the close.
      if (InRoom() && g_masterConnected.load(std::memory_order_acquire)) return;
      g_lobbyState = 0;
      CloseMasterConnection();
      m->state = kMeetList;
      // The next update finds the list state and this index together and hands over to the join
      // screen.
      m->joinAtOnce = m->joiningIndex;
      return;
    default:
      return;
  }
}

void LeaveRoom(Screen*, int, intptr_t) { CloseMasterConnection(); }

void FindUser(Screen*, int, intptr_t) {
  if (g_meetingRoom && CanChat(g_meetingRoom)) StartLineEdit(kLineCells, "/find ", 0, kEditAny);
}

void ToggleSound(Screen*, int, intptr_t) {
  g_roomSoundsOff = !g_roomSoundsOff;
  char line[96];
  std::snprintf(line, sizeof line, Tx("3h_s_coln_s"), Tx("3b_mr_sound"), g_roomSoundsOff ? Tx("3a_smalloff") : "on");
  AddRoomLine(0, kRoomNormal, line);
}

void RefreshDetails(Screen*, int, intptr_t) {
  MeetingRoomScreen* m = g_meetingRoom;
  // The selection may be empty or older than the list, so it is checked before use.
  if (!m || m->selectedHost < 0 || m->selectedHost >= int(g_hostLists.shown.size())) return;
  const HostEntry& e = g_hostLists.shown[size_t(m->selectedHost)];
  SendDetailsRequest(e.port, e.address);
}

void PickRoomUser(Screen*, int, intptr_t index) {
  // Users still shown as "?" cannot be addressed, because the chat line would begin with an empty
  // name.
  if (index < 0 || index >= g_room.userCount || !g_room.users[index].name[0]) return;
  char line[64];
  std::snprintf(line, sizeof line, "^3%s^7 - ^8", g_room.users[index].name);
  StartLineEdit(kLineCells, line, 0, kEditAny);
}

void DrawRoom(MeetingRoomScreen* m) {
  Screen* s = &m->screen;
  // Mode 1 fills 16 rows. The room opened by a click on a host has 8 and leaves space for the
  // list.
  const bool full = g_lobbyState == 1;
  // The buttons of the room along the top.
  AddButton(s, -1.0f, -0.83f, -0.85f, -0.78f, 0, Tx("3b_mr_leave"), 0, 0, 4, &g_uiColours.buttonRed, LeaveRoom);
  AddButton(s, -0.85f, -0.83f, -0.7f, -0.78f, 0, Tx("3b_mr_findb"), 0, 0, 4, &g_uiColours.bigText, FindUser);
  AddButton(s, -0.7f, -0.83f, -0.55f, -0.78f, 0, Tx("3b_mr_sound"), 0, 0, 4,
            g_roomSoundsOff ? &g_uiColours.textUnavailable : &g_uiColours.bigText, ToggleSound);
  if (g_room.detailsShown)
    AddButton(s, -0.55f, -0.83f, -0.4f, -0.78f, 0, Tx("3b_mr_refre"), 0, 0, 4, &g_uiColours.bigText, RefreshDetails);
  // Users at the right, messages at the left.
  const int rows = full ? 16 : 8;
  const float top = -0.77f, h = 0.04f;
  const bool twoColumns = g_room.userCount > 16;
  for (int i = 0; i < g_room.userCount && i < (twoColumns ? 2 * rows : rows); ++i) {
    // In two columns of 16 rows, user 20 lands in column 1, row 4, which begins at 0.8.
    const int col = i / rows, row = i % rows;
    const float x0 = twoColumns ? 0.6f + 0.2f * col : 0.7f, x1 = twoColumns ? x0 + 0.2f : 1.0f;
    const RoomUser& u = g_room.users[i];
    // The player's own name is found by comparing without case. It is blue and cannot be clicked.
    const bool own = strcasecmp(u.name, g_userName) == 0;
    AddButtonPlain(own ? nullptr : s, x0, top + h * row, x1, top + h * (row + 1), i, u.name[0] ? u.name : "?", 0, 1, 16,
                   &MessageColours[own ? kColBlue : kColBlack], own ? nullptr : PickRoomUser);
  }
  DrawRoomPanel(m, -1.0f, top, twoColumns ? 0.59f : 0.69f, top + h * rows);
  // The chat line under the room.
  const float y = top + h * rows + 0.005f;
  AddButtonPlain(nullptr, -1.0f, y, 1.0f, y + 0.045f, 0, g_lineEdit.text, CanChat(m) ? g_lineEdit.cursorInText : -1, 1,
                 11, &MessageColours[kColBlack], nullptr);
}

Screen* UpdateMeetingRoom(Screen* s) {
  MeetingRoomScreen* m = AsMeetingRoomScreen(s);
  if (!s->active) return Destroy(m);
  // 2. The master asked to close the link.
  if (m->disconnectAsked) {
    m->disconnectAsked = false;
    CloseMasterConnection();
  }
  // 1. The update's records come on the list's link while its screen is open.
  if (m->updateStage == 2 && s->child && g_masterConnected.load(std::memory_order_acquire) && !MasterWorkerBusy())
    ReceiveFromMaster(LobbyPacketHandler);
  // 3.
  UpdateChildScreen(s);
  // An open child, such as a message, stops everything below. This is why closeAfterMessage takes
  // effect only when the message is gone.
  if (s->child) return s;
  if (m->updateStage == 1) {
    // Set before the child opens: stage 2 lets the update's records be read while it is open and
    // marks its closing afterwards.
    m->updateStage = 2;
    OpenChildScreen(s, OpenUpdateScreen(s));
    return s;
  }
  if (m->updateStage == 2) {
    // The update screen closed without the program ending: the list is asked for again.
    m->updateStage = 0;
    ResetUpdateInfo();
    if (!QuitRequested()) RefreshHostList();
  }
  if (m->closeAfterMessage) return CloseAll(m);
  // A multiplayer session has begun, so the screen goes but the network stays open for it.
  if (g_netSession.multiplayer) {
    FreeMasterList(m);
    SaveUserNames();
    CloseScreen(s);
    return Destroy(m);
  }
  if (QuitRequested()) {
    // Quitting stops a running check first and closes on a later frame.
    if (m->state == kMeetChecking && !m->check.stop) {
      m->check.stop = true;
    } else {
      m->closing = true;
    }
  }
  // 4.
  if (m->closing || g_net.sessionOver) return CloseAll(m);
  // Nothing after this may use m, because the hand-over deletes it.
  if (m->joinAtOnce >= 0 && m->state == kMeetList) return HandOverToJoin(m, m->joinAtOnce);
  // 5.
  if (!g_net.open && !InitNetwork(0, s)) return CloseAll(m);
  // 6. Keep the room's link alive.
  if (InRoom() && g_masterConnected.load(std::memory_order_acquire) && Now() - m->lastRequest > kKeepAliveMs) {
    const uint8_t alive[4] = {11, 0, 0, 0};
    SendMasterPacket(alive, sizeof alive);
    // Set one second back, so the next packet is due after 59 seconds without another request.
    m->lastRequest = Now() - 1000;
  }
  // 7.
  if (!InRoom() && m->state >= kMeetListComplete) {
    char* text = m->roomButton;
    // The count comes with the first chunk of a list. Until then it is -1 and only the name is
    // shown.
    if (m->racers >= 0)
      std::snprintf(text, sizeof m->roomButton, "%s (%d)", Tx("3b_meetroom"), m->racers);
    else
      CopyText(text, Tx("3b_meetroom"), sizeof m->roomButton);
    AddButton(s, 0.3f, 0.85f, 0.55f, 1.0f, 0, text, 0, 0, 3, &g_uiColours.buttonAlt, [](Screen*, int, intptr_t) { EnterRoom(1); });
    AddButton(s, 0.25f, 0.9f, 0.3f, 0.95f, 0, 0, HelpTopicId("meet_room"), 0, 27, &g_uiColours.textUnselected,
              OpenHelpCallback);
  }
  // 8. The room's look-up.
  if (m->entering == 1) {
    ResetMasterLink();
    if (!StartMasterLookup(kMasterLobby)) {
      FailWith(m, Tx("3a_errmthrd"));
      return s;
    }
    // Stage 2 waits for the worker. The stage returns to 0 in EndEntering, when the room's first
    // data arrives.
    m->entering = 2;
  } else if (m->entering == 2 && !MasterWorkerBusy()) {
    if (!g_masterConnected.load(std::memory_order_acquire)) {
      ReportMasterConnectError(s);
      m->closeAfterMessage = true;
      return s;
    }
  }
  // The room's link is read in every state the state machine does not read it in.
  if (InRoom() && g_masterConnected.load(std::memory_order_acquire) && !MasterWorkerBusy() &&
      m->state >= kMeetListComplete && m->state <= kMeetList) {
    // A lost link ends only the room; the list and its check go on.
    if (!ReceiveFromMaster(LobbyPacketHandler)) g_lobbyState = 0;
  }
  // 9.
  StateMachine(m);
  // 10.
  if (InRoom() && m->state != kMeetJoiningFromRoom) DrawRoom(m);
  AddBackButton(s, 0, [](Screen*, int, intptr_t) { CloseMeetingRoom(); });
  return s;
}

void MeetingRoomKey(Screen* s, int key) {
  MeetingRoomScreen* m = AsMeetingRoomScreen(s);
  // Keys do nothing while a room is being entered.
  if (m->entering) return;
  // With chat possible, keys belong to the chat line. Escape empties it and does not close the
  // screen.
  if (CanChat(m)) {
    if (key == 13) {
      SendRoomChatLine(m);
    } else if (key == 27) {
      StartChatLine();
    } else if (key == ' ' && LineEditLength() == 0) {
      // A space stops the check only on an empty line, so that it can still be typed inside a
      // message.
      if (m->state == kMeetChecking) m->check.stop = true;
    } else {
      LineEditKey(key);
    }
    return;
  }
  if (key == 27) {
    // Without chat, Escape first stops a running check and closes the screen only from the
    // finished list.
    if (m->state == kMeetChecking)
      m->check.stop = true;
    else if (m->state == kMeetList)
      CloseMeetingRoom();
  } else if (key == ' ') {
    if (m->state == kMeetChecking) m->check.stop = true;
  } else if (key == 'h' || key == 'H') {
    ToggleMessageHistory();
  }
}

}  // namespace

Screen* CreateMeetingRoomScreen(Screen* parent) {
  MeetingRoomScreen* m = new MeetingRoomScreen;
  Screen* s = &m->screen;
  InitScreen(s, parent, UpdateMeetingRoom, MeetingRoomKey, HandleScreenMouse, "multi", 0);
  g_meetingRoom = m;
  g_lobbyState = 0;
  // Lists kept from an earlier visit are shown at once; only without them is the master asked.
  m->state = g_hostLists.exist ? kMeetList : kMeetStart;
  StartChatLine();
  LoadUserNames();
  SetFocusScreen(s);
  // A failed start is only marked, so the caller still gets a valid screen and the first update
  // closes it.
  if (!InitNetwork(0, s)) m->closing = true;
  return s;
}

}  // namespace kvz

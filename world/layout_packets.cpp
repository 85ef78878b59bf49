// Layout messages: edit requests (add, remove, clear) and objects packets of 16 records, executed on
// every computer of the session in stream order, and the transfer of a layout file packet by packet,
// each packet sent when the previous one has come back through this computer's own stream.
#include <strings.h>

#include <algorithm>
#include <cstring>
#include <string>

#include "core/fileutil.h"
#include "core/log.h"
#include "core/services.h"
#include "core/textutil.h"
#include "core/uitext.h"
#include "ui/message.h"
#include "vehicle/physics_object.h"
#include "world/layout.h"
#include "world/layout_services.h"
#include "world/model_instance.h"
#include "world/world.h"

namespace kvz {

namespace {

constexpr int kInvalidKeySound = 3;

bool FromHere(int sender) { return sender == LayoutOwnConnection(); }

void QueueTrackReady() {
  const uint8_t m[4] = {kMsgTrackReady, 0, 0, 0};
  QueueLayoutMessage(m, sizeof m);
  FlushLayoutMessages();
}

// This computer's own transfer ends before its last packet.
void AbandonTransfer(const char* key) {
  PlayUiSound(kInvalidKeySound);
  AddErrorMessage(Tx(key));
  // With the count at 0, the next PaceLayoutTransfer takes its second branch: the transfer byte,
  // still 2, goes to 0 and the track-ready message is sent.
  g_layoutState.objectsLeft = 0;
  g_layoutState.sendFile.Close();
  SendLayoutClear();
}

void RebuildGrid() {
  if (g_trackWorld) g_trackWorld->RebuildObjectGrid();
}

}  // namespace

bool LayoutTransferRunning() { return g_layoutState.objectsLeft != 0; }

void SendLayoutClear() {
  uint8_t m[kLayoutEditBytes] = {kMsgLayoutEdit, kLayoutClear};
  QueueLayoutMessage(m, sizeof m);
}

// Returns an error text or null, but null does not promise a transfer: a version too old to play
// and an empty layout give it too, with objectsLeft at 0, so the caller asks
// LayoutTransferRunning. Otherwise the file stays open, since SendLayoutPacket reads its records
// from it call by call.
const char* OpenLayoutForSending(const char* baseName) {
  LayoutState& s = g_layoutState;
  if (!g_trackWorld) return Tx("3a_cnocolon");
  // The name comes from a typed entry or a command: a plain file name only.
  if (!baseName || !IsPlainFileName(baseName) || std::strlen(baseName) >= sizeof s.layoutName) return Tx("3a_cnocolon");
  s.sendFile.Close();
  s.objectsLeft = 0;
  int version = 0;
  const std::string path = LayoutFilePath(baseName);
  if (!s.sendFile.Load(nullptr, path, kLayoutMagic, &version, kLayoutFileVersion)) {
    const char* error = s.sendFile.LastError() ? s.sendFile.LastError() : Tx("3a_cnocolon");
    AddMessagePair(error, path.c_str(), &MessageColours[kColError]);
    return error;
  }
  s.sendVersion = version;
  // An old version ends here without a clear request, so the layout in place stays.
  if (version < kOldestPlayableLayoutVersion) {
    s.sendFile.Close();
    return nullptr;
  }
  int count = s.sendFile.ReadShort();
  const int raceLength = s.sendFile.ReadByte();
  const int flags = s.sendFile.ReadByte();
  if (count < 0) count = 0;
  // A damaged file is refused whole, before anything is cleared or sent.
  if (s.sendFile.Failed() || !s.sendFile.HasRoom(count, 8)) {
    s.sendFile.Close();
    AddMessagePair(Tx("3a_corruptf"), path.c_str(), &MessageColours[kColError]);
    return Tx("3a_corruptf");
  }
  if (strcasecmp(baseName, DefaultLayoutName().c_str()) != 0) {
    s.status = kLayoutSaved;
    CopyText(s.layoutName, baseName, sizeof s.layoutName);
  } else {
    ClearLayoutName();
  }
  // Queued before the first objects packet, so that in stream order a computer empties its layout
  // before the new records arrive.
  SendLayoutClear();
  s.objectsLeft = count;
  s.sendRaceLength = std::max(raceLength, 1);
  char code[4];
  MakeTrackCode(g_trackWorld->siteName, code);
  s.oldScale = !(flags & 1) && strcasecmp(code, "DO") == 0;
  // An empty layout sends no objects packet, whose end would otherwise close the file.
  if (s.objectsLeft == 0) s.sendFile.Close();
  return nullptr;
}

// Sends up to 16 records and marks the last packet in byte 2: 40 objects go as 16, 16 and 8 with
// the third marked, and 32 go as two packets with the second marked.
void SendLayoutPacket() {
  LayoutState& s = g_layoutState;
  uint8_t m[kLayoutObjectsBytes] = {kMsgLayoutObjects};
  int n = std::min(s.objectsLeft, kLayoutPacketRecords);
  for (int i = 0; i < n; ++i) {
    LayoutObject o;
    ReadLayoutObject(s.sendFile, o);
    // A file that ends early sends what it held, as the last packet.
    if (s.sendFile.Failed()) {
      // Both counts are cut to the records read, so the subtraction below gives 0 and marks the
      // packet as last: a failure at i = 5 with 40 left sends 5 records.
      n = i;
      s.objectsLeft = n;
      AddErrorMessage(Tx("3h_unexpend"));
      break;
    }
    o.Write(m + 4 + 8 * i);
  }
  s.objectsLeft -= n;
  m[1] = uint8_t(n);
  if (s.objectsLeft <= 0) {
    s.objectsLeft = 0;
    m[2] = 1;
    s.sendFile.Close();
  }
  QueueLayoutMessage(m, sizeof m);
  FlushLayoutMessages();
}

// With nothing to send, a failed opening included, the track-ready message goes out at once, so
// that guests do not wait for records that will not come.
const char* SendLayoutToGuests(const char* baseName) {
  if (!g_trackWorld) return Tx("3a_cnocolon");
  ClearTrackLoadedFlags();
  const char* error = OpenLayoutForSending(baseName);
  if (LayoutTransferRunning()) {
    SetLayoutTransferByte(2);
    SendLayoutPacket();
  } else {
    SetLayoutTransferByte(0);
    QueueTrackReady();
  }
  return error;
}

// A call sends one packet. The call after the last packet finds the count at 0 and the byte still
// 2, resets it and sends track ready once; later calls do nothing.
void PaceLayoutTransfer() {
  if (LayoutTransferRunning()) {
    SendLayoutPacket();
  } else if (LayoutTransferByte() == 2) {
    SetLayoutTransferByte(0);
    QueueTrackReady();
  }
}

void HandleLayoutObjectsPacket(const uint8_t* m, int length, int sender) {
  const int n = m[1];
  if (length != kLayoutObjectsBytes || n > kLayoutPacketRecords) {
    WriteLogFormat("HandleLayoutObjectsPacket : refused packet of %d bytes, %d records", length, n);
    return;
  }
  bool rebuild = false, start = false;
  for (int i = 0; i < n; ++i) {
    LayoutObject o;
    o.Read(m + 4 + 8 * i);
    AddLayoutObject(o, false, false, &rebuild, &start, sender);
  }
  // Only the sender queues the race length, so it is not repeated by every computer that executes
  // the packet. The low byte goes first: 300 is sent as 44, 1.
  if (n > 0 && start && FromHere(sender)) {
    const int code = g_layoutState.sendRaceLength;
    const uint8_t race[4] = {kMsgRaceLength, 0, uint8_t(code), uint8_t(code >> 8)};
    QueueLayoutMessage(race, sizeof race);
  }
  if (g_trackWorld && g_activeObjectList && rebuild) RebuildGrid();
  if (!m[2]) return;
  // SendLayoutPacket zeroes the count before it queues its last packet, so a count still above 0
  // here means that this packet ended some other transfer.
  if (LayoutTransferRunning()) AbandonTransfer("3h_unexpend");
  if (FromHere(sender)) {
    BuildLayoutRoute(true);
  } else {
    g_layoutState.status = kLayoutNoName;
    g_layoutState.layoutName[0] = 0;
    BuildLayoutRoute(false);
  }
  ReportLayoutToOutside(false);
}

void HandleLayoutEditPacket(const uint8_t* m, int length, int sender) {
  World* w = g_trackWorld;
  if (!w) return;
  // A sub-type above clear must stop here, because the default branch below would run it as a
  // clear and empty the layout.
  if (length != kLayoutEditBytes || m[1] > kLayoutClear) {
    WriteLogFormat("HandleLayoutEditPacket : refused request of %d bytes, sub-type %d", length, int(m[1]));
    return;
  }
  LayoutObject o;
  o.Read(m + 4);
  switch (m[1]) {
    case kLayoutAdd: {
      bool rebuild = false;
      if (AddLayoutObject(o, FromHere(sender), true, &rebuild, nullptr, sender)) {
        if (rebuild) RebuildGrid();
      } else if (FromHere(sender)) {
        PlayUiSound(kInvalidKeySound);
      }
      return;
    }
    case kLayoutRemove:
      if (o.IsCircle()) {
        for (int i = 0; i < g_layoutState.circleCount; ++i)
          if (g_layoutState.circles[i].SameExceptHeight(o)) {
            RemoveLayoutCircle(i);
            return;
          }
        return;
      }
      for (int i = 0; i < LayoutObjectCount(); ++i) {
        LayoutObject placed;
        PackLayoutObject(placed, *LayoutObjectAt(i));
        if (placed.SameExceptHeight(o)) {
          RemoveLayoutObject(i);
          return;
        }
      }
      return;
    default:
      // This computer's own clear is expected: OpenLayoutForSending queues it just before the
      // records, so it can come back while the transfer runs.
      if (LayoutTransferRunning() && !FromHere(sender)) AbandonTransfer("3h_unexpclr");
      ReportLayoutToOutside(true);
      w->ClearLayoutObjects();
      // With the objects already gone, this resets the route and the start position without a
      // message.
      BuildLayoutRoute(false);
      ClearRaceResults();
      w->RebuildObjectGrid();
      return;
  }
}

}  // namespace kvz

// Buttons of the outside programs: labels, clickable buttons and type-in fields on a 200 x 200 grid
// over the screen. Local programs place local buttons here; programs of an online game's host place
// host buttons on any computer of the game, carried there in command packets with the type and size
// bytes swapped. Clicks and typed texts go back to the program that placed the button.
#include <algorithm>
#include <cstdio>
#include <cstring>
#include <utility>

#include "core/services.h"
#include "net/net_context.h"
#include "net/players.h"
#include "race/race_services.h"
#include "remote/zizuv.h"
#include "ui/button.h"
#include "ui/interface_colours.h"
#include "ui/message.h"
#include "ui/text_entry.h"

namespace kvz {
namespace {

// Keeps a fixed table of buttons, turns it into interface buttons and sends clicks and typed texts
// back to the programs that placed them. A local guest's ZZ_BTN is stored at once, while one from
// any other guest is relayed and stored by the computer that receives it. The interface callbacks
// carry the record index, and the record's inst byte then tells SendToOwner which way the answer
// goes. Records are reused in place, so both handlers check that the record is still in use.
// Whoever frees a record must also recompute the shared g_buttonState.
ZiZuvButton g_records[kZiZuvButtonRecords];
// OR of StateBits over the records in use. Adding a button can simply OR its bits in, but removing
// one needs a full recompute, because another button may hold the same bit.
uint32_t g_buttonState = 0;
int g_buttonsShown = 0;

constexpr int kLocalBit = 8;
constexpr int kAlwaysOn = 0x80;
constexpr int kStyleClickable = 8, kStyleLeft = 16, kStyleRight = 32, kStyleLight = 64, kStyleDark = 128;

// The local bit picks the upper half: inst 0x0A with ClickId 5 gives record 261, inst 0x02 gives
// record 5. ClickId must already be checked, or a host button could not be told from the range
// limits.
int RecordOf(int inst, int clickId) { return ((inst & kLocalBit) ? 256 : 0) + clickId; }

uint32_t StateBits(const ZiZuvButton& b) {
  uint32_t bits = 1;
  if (b.style & kStyleClickable) bits |= 2;
  // The test is on grid units: a button with t 10 and h 20 ends at 30 and does not count, with h
  // 21 it does.
  if (b.l <= 110 && b.t <= 170 && b.t + b.h > 30) bits |= 4;
  if (b.inst & kAlwaysOn) bits |= 8;
  return bits;
}

// Leaves g_buttonState stale on purpose of speed in loops: the caller recomputes once after its
// last Free.
void Free(int record) {
  ZiZuvButton& b = g_records[record];
  b.storedSize = 0;
  // The text stays terminated: a button list of this frame may still point at it.
  b.text[0] = 0;
  b.hasText = 0;
}

// The caption (for the text entry's title) and the text shown of a record; either may be empty. A
// text that starts with a zero byte holds a caption up to its zero, then the text shown.
void SplitText(const ZiZuvButton& b, const char** caption, const char** shown) {
  // Static, so the returned pointers stay valid after the call.
  static const char kNone[1] = {0};
  *caption = kNone;
  *shown = b.hasText ? b.text : kNone;
  if (!b.hasText || b.text[0] != 0) return;
  // For the bytes 0 A b 0 x 0 the caption is "Ab", captionEnd is 3 and the shown text starts at 4.
  // The bounds keep both pointers inside the record when the caption fills it.
  const size_t captionEnd = 1 + strnlen(b.text + 1, sizeof b.text - 2);
  *caption = b.text + 1;
  *shown = captionEnd + 1 < sizeof b.text ? b.text + captionEnd + 1 : kNone;
}

const ColourBytes* StyleColour(int style) {
  // Only the low three bits choose the colour; the higher bits are the clickable, alignment and
  // box flags.
  switch (style & 7) {
    case 1: return &g_uiColours.titleGrey;
    case 2: return &g_uiColours.textUnselected;
    case 3: return &g_uiColours.textSelected;
    case 4: return &g_uiColours.buttonGreen;
    case 5: return &g_uiColours.buttonRed;
    case 6: return &g_uiColours.textString;
    case 7: return &g_uiColours.textUnavailable;
    default: return MessageSinkColour(0);
  }
}

// A packet for the host in the relayed form (type first, then size).
void SendRelayedToHost(const uint8_t* packet) {
  // The size byte sets how much is copied, so it must not exceed this buffer. The callers here
  // pass 8 or 104 byte packets.
  uint8_t relayed[kZiZuvMaxPacket];
  const int size = packet[0];
  std::memcpy(relayed, packet, size_t(size));
  std::swap(relayed[0], relayed[1]);
  SendCommandToHost(relayed, size);
}

// A button packet of a program connected to the host, to the computer of connection id connId (255 all,
// 0 the host itself). Only the host relays.
void Relay(const uint8_t* packet, int connId) {
  // On a computer that is not the host the packet is dropped without a message.
  if (!g_net.hosting) return;
  uint8_t relayed[kZiZuvMaxPacket];
  const int size = packet[0];
  std::memcpy(relayed, packet, size_t(size));
  std::swap(relayed[0], relayed[1]);
  if (connId == 255) {
    SendCommandToAll(relayed, size);
  } else if (connId == 0) {
    SendCommandToHost(relayed, size);
  } else if (Player* p = FindGuestByConnId(connId)) {
    // The guest's connection record, which is not its place in the player table.
    const int client = FindClient(int(p - g_net.players), "BUTTON");
    if (client >= 0) SendCommandPacket(client, relayed, size);
  }
}

// A click or typed text back to the program that placed the button.
void SendToOwner(const ZiZuvButton& b, uint8_t* packet) {
  // For a local button the low three bits of inst are the guest slot here. For a host button they
  // are a slot on the host, which HandleRelayedButtonPacket looks up when the packet arrives
  // there.
  if (b.inst & kLocalBit)
    SendZiZuvToGuest(packet, b.inst & 7);
  else
    SendRelayedToHost(packet);
}

void OnButtonClick(Screen* owner, int flags, intptr_t record) { HandleZiZuvButtonClick(owner, flags, int(record)); }
void OnButtonText(Screen* owner, const char* text, int record) { HandleZiZuvButtonText(owner, text, record); }

// One toggle for half the table, from `first` on. If any button is there, all are cleared and the
// programs get subtype 2; if none is there, they get subtype 3.
void UserToggle(int first, bool local) {
  bool any = false;
  for (int i = first; i < first + 256; ++i) any = any || g_records[i].storedSize != 0;
  uint8_t p[8];
  InitZiZuvPacket(p, sizeof p, ZZP_BFN, 0);
  p[3] = any ? 2 : 3;
  if (any) {
    if (local) ClearLocalButtons();
    else ClearHostButtons();
  }
  if (local) SendZiZuvToLocal(p);
  else SendRelayedToHost(p);
}

}  // namespace

// An index out of range gives the first or last record, so the reference is always valid.
const ZiZuvButton& ZiZuvButtonRecord(int record) { return g_records[std::clamp(record, 0, kZiZuvButtonRecords - 1)]; }
uint32_t ZiZuvButtonState() { return g_buttonState; }
bool ZiZuvButtonsExist() { return g_buttonState & 1; }
bool ZiZuvButtonsWantMouse() { return g_buttonState & 2; }
int GetZiZuvButtonsVisible() { return g_buttonsShown; }
void SetZiZuvButtonsVisible(int visible) { g_buttonsShown = visible; }

void RecomputeButtonState() {
  g_buttonState = 0;
  for (const ZiZuvButton& b : g_records)
    if (b.storedSize) g_buttonState |= StateBits(b);
}

// `length` is what the caller holds and packet[0] what the packet claims. The claim must fit in
// the length and lie between 12 and 252, the header plus 240 text bytes.
bool StoreZiZuvButton(const uint8_t* packet, int length) {
  const int size = length >= 1 ? packet[0] : 0;
  if (size < 12 || size > length || size - 12 > kZiZuvButtonTextBytes) {
    ZiZuvMessage("ZZ_BTN", "- invalid size");
    return false;
  }
  if (packet[4] > 239) {
    ZiZuvMessage("ZZ_BTN", "- invalid ClickId");
    return false;
  }
  const int record = RecordOf(packet[5], packet[4]);
  ZiZuvButton& b = g_records[record];
  // A zero width or height means an update: only the text and stored size of an existing record
  // change, and place, style and owner stay.
  const bool isNew = packet[10] != 0 && packet[11] != 0;
  if (!isNew && !b.storedSize) {
    ZiZuvMessage("ZZ_BTN", "- invalid dimensions");
    return false;
  }
  // Recomputing before the new bits are added drops those only the old button had, such as
  // clickable when its replacement is a plain label.
  if (isNew && b.storedSize) {
    Free(record);
    RecomputeButtonState();
  }
  const int textBytes = size - 12;
  int stored = size;
  // Clearing all 248 bytes first leaves at least 8 zeros after the longest text, so it is
  // terminated even if the packet's is not.
  std::memset(b.text, 0, sizeof b.text);
  std::memcpy(b.text, packet + 12, size_t(textBytes));
  b.hasText = textBytes > 0;
  if (textBytes > 0 && packet[size - 1] != 0) stored += 4;
  if (isNew) {
    b.type = packet[1], b.reqId = packet[2], b.connId = packet[3], b.clickId = packet[4], b.inst = packet[5];
    b.style = packet[6], b.entryLen = packet[7], b.l = packet[8], b.t = packet[9], b.w = packet[10], b.h = packet[11];
    g_buttonState |= StateBits(b);
  }
  // A 252 byte packet without a final zero counts as 256, which would wrap to 0 and mark the
  // record free; the cap at 255 prevents that.
  b.storedSize = uint8_t(std::min(stored, 255));
  return true;
}

// In a ZZP_BFN packet ClickId is byte 5 and inst byte 6, one further on than in ZZ_BTN. An unknown
// or unused id is ignored without a message.
void DeleteZiZuvButton(const uint8_t* packet) {
  if (packet[5] > 239) return;
  const int record = RecordOf(packet[6], packet[5]);
  if (!g_records[record].storedSize) return;
  Free(record);
  RecomputeButtonState();
}

void ClearZiZuvButtons(int inst) {
  // Compares guest slot and local bit only, so always-on buttons go too: 0x8A matches inst 0x0A.
  for (int i = 0; i < kZiZuvButtonRecords; ++i)
    if (g_records[i].storedSize && (g_records[i].inst & 15) == (inst & 15)) Free(i);
  RecomputeButtonState();
}

void ClearHostButtons() {
  for (int i = 0; i < 256; ++i) Free(i);
  RecomputeButtonState();
}

void ClearLocalButtons() {
  for (int i = 256; i < kZiZuvButtonRecords; ++i) Free(i);
  RecomputeButtonState();
}

void ToggleHostButtons() { UserToggle(0, false); }
void ToggleLocalButtons() { UserToggle(256, true); }

void HandleZiZuvButtonFunction(int guest, const uint8_t* p) {
  if (p[5] > 239) return ZiZuvMessage("ZZP_BFN", "- invalid ClickId");
  const bool local = g_zizuvGuests[guest].flags & kZziLocal;
  uint8_t packet[8];
  std::memcpy(packet, p, sizeof packet);
  // The sender's own value is replaced by its slot and local bit, so subtype 1 clears the buttons
  // of the guest that asked.
  packet[6] = uint8_t(guest | (local ? kLocalBit : 0));
  if (local) {
    if (packet[3] == 0) DeleteZiZuvButton(packet);
    else if (packet[3] == 1) ClearZiZuvButtons(packet[6]);
    return;
  }
  // From a guest that is not local, subtypes 0 and 1 are relayed to the connection in byte 4 and
  // others are dropped.
  if (packet[3] <= 1) Relay(packet, packet[4]);
}

void HandleZiZuvButtonPacket(int guest, int size, const uint8_t* p) {
  const ZiZuvGuest& g = g_zizuvGuests[guest];
  if (size < 12) return ZiZuvMessage("ZZ_BTN", "- invalid size");
  if (p[2] == 0) {
    char line[64];
    std::snprintf(line, sizeof line, "%s with no ReqId - %s", "ZZ_BTN", g.name);
    return ZiZuvMessage("ZiZuv :", line);
  }
  if (p[4] > 239) return ZiZuvMessage("ZZ_BTN", "- invalid ClickId");
  if (p[7] != 0 && (p[5] & kAlwaysOn)) return ZiZuvMessage("ZZ_BTN", "- EntryLen buttons can't be always on");
  const bool local = g.flags & kZziLocal;
  uint8_t packet[kZiZuvMaxPacket];
  std::memcpy(packet, p, size_t(size));
  // Keeps the high bits, always-on among them, and writes the real owner below: 0x80 from local
  // guest 2 becomes 0x8A. Answers are routed by this value.
  packet[5] = uint8_t((p[5] & 0xF0) | guest | (local ? kLocalBit : 0));
  if (local)
    StoreZiZuvButton(packet, size);
  else
    Relay(packet, packet[3]);
}

// The claimed size may be smaller than the received length but not larger. The packet is changed
// in place.
void HandleRelayedButtonPacket(uint8_t* packet, int length, int) {
  if (length < 8 || packet[0] > length) return;
  switch (packet[1]) {
    case ZZP_BFN:
      packet[6] &= uint8_t(~kLocalBit);  // only host buttons come this way
      if (packet[3] == 0) DeleteZiZuvButton(packet);
      else if (packet[3] == 1) {
        for (int i = 0; i < 256; ++i)
          if (g_records[i].storedSize && (g_records[i].inst & 15) == (packet[6] & 15)) Free(i);
        RecomputeButtonState();
      } else if (g_net.hosting) {
        SendZiZuvToNonLocal(packet);
      }
      return;
    case ZZ_BTN:
      // Without the local bit the button lands in records 0-255 and cannot replace a local one.
      if (length >= 12) packet[5] &= uint8_t(~kLocalBit);
      StoreZiZuvButton(packet, length);
      return;
    case ZZ_BCK:
    case ZZ_BTX:
      // The sizes must match exactly, since the forwarded packet is read by its size byte: 8 for a
      // click, 104 for a text.
      if (packet[0] != (packet[1] == ZZ_BCK ? 8 : 104)) return;
      if (packet[1] == ZZ_BTX) packet[103] = 0;
      SendZiZuvToGuest(packet, packet[5] & 7);
      return;
    default: return;
  }
}

// With `all` 0 only always-on buttons are added. Records go in order, so when the button list is
// full the local buttons, in the upper half, are the ones left out.
void AddZiZuvButtons(Screen* screen, int all) {
  if (all) g_buttonsShown = 1;
  for (int i = 0; i < kZiZuvButtonRecords && g_buttonCount < kMaxButtons; ++i) {
    const ZiZuvButton& b = g_records[i];
    if (!b.storedSize || (!all && !(b.inst & kAlwaysOn))) continue;
    // Grid units become screen units from -1 to 1: l 0 gives -1, 100 gives 0 and 200 gives 1, and
    // a width of 50 spans 0.5.
    const float left = b.l * 0.01f - 1.0f, top = b.t * 0.01f - 1.0f;
    const char *caption, *shown;
    SplitText(b, &caption, &shown);
    // When both alignment bits are set right wins, and below dark wins over light.
    const int kind = (b.style & kStyleRight) ? 18 : (b.style & kStyleLeft) ? 16 : 17;
    const int box = (b.style & kStyleDark) ? 2 : (b.style & kStyleLight) ? 1 : 0;
    const bool clickable = b.style & kStyleClickable;
    AddButton(clickable ? screen : nullptr, left, top, left + b.w * 0.01f, top + b.h * 0.01f, i,
              shown[0] ? shown : nullptr, 0, box, kind, StyleColour(b.style), clickable ? OnButtonClick : nullptr);
  }
}

void HandleZiZuvButtonClick(Screen* screen, int flags, int record) {
  const ZiZuvButton* b = record >= 0 && record < kZiZuvButtonRecords ? &g_records[record] : nullptr;
  // The button may have been deleted between being shown and being clicked.
  if (!b || !b->storedSize) return ZiZuvMessage("ZiZuv :", "button click on invalid button");
  if (b->entryLen) {
    // A type-in button answers only after the text is entered, so no ZZ_BCK is sent for it. With
    // another child screen open the click does nothing.
    if (!screen || screen->child) return;
    const char *caption, *shown;
    SplitText(*b, &caption, &shown);
    const char* title = b->text[0] == 0 && b->hasText ? caption : (shown[0] ? shown : "?");
    // The low seven bits are the longest text and bit 7 asks for the shown text as the start
    // value. EntryLen 148 allows 20 characters and starts with the shown text if it is no longer
    // than 20.
    const int maxLength = std::min(b->entryLen & 127, kZiZuvTypedTextBytes - 1);
    const char* initial = (b->entryLen & 128) && int(std::strlen(shown)) <= maxLength ? shown : nullptr;
    OpenTextEntry(screen, OnButtonText, title, maxLength + 1, record, initial, 0, kEntryText, nullptr);
    return;
  }
  uint8_t p[8];
  InitZiZuvPacket(p, sizeof p, ZZ_BCK, b->reqId);
  p[4] = b->clickId;
  p[5] = b->inst;
  p[6] = uint8_t(flags);
  SendToOwner(*b, p);
}

void HandleZiZuvButtonText(Screen*, const char* text, int record) {
  const ZiZuvButton* b = record >= 0 && record < kZiZuvButtonRecords ? &g_records[record] : nullptr;
  const size_t length = text ? std::strlen(text) : 0;
  // Checked against the record as it is now, because a program may have deleted or replaced the
  // button while the user was typing.
  if (!b || !b->storedSize || (b->entryLen & 127) == 0 || size_t(b->entryLen & 127) < length)
    return ZiZuvMessage("ZiZuv :", "invalid text entry");
  uint8_t p[104];
  InitZiZuvPacket(p, sizeof p, ZZ_BTX, b->reqId);
  p[4] = b->clickId;
  p[5] = b->inst;
  p[6] = b->entryLen;
  // At most 95 bytes go in from byte 8, so the text stops before byte 103, the packet's last.
  std::memcpy(p + 8, text, std::min(length, size_t(kZiZuvTypedTextBytes - 1)));
  SendToOwner(*b, p);
}

}  // namespace kvz

// The drawing of the list of hosts (status line, sort and car buttons, rows, filters) and of the
// meeting room's messages with the selected host's users above them.
#include <algorithm>
#include <cstdio>
#include <cstring>
#include <string>

#include "core/cartable.h"
#include "core/config.h"
#include "core/textutil.h"
#include "core/uitext.h"
#include "net/host_list.h"
#include "net/master_link.h"
#include "net/meeting_room.h"
#include "screens/meeting_room.h"
#include "ui/furniture.h"
#include "ui/line_edit.h"

namespace kvz {
namespace {

// Draws the host list and the room panel anew each frame from shared state: g_hostLists, g_room,
// the sort key, the car masks and the filter bits. Clicks change that state and call
// RefilterHostList, and the next frame shows the result. Hosts are passed to the click handlers as
// positions in the shown list, so an index is good only for the list it was drawn from. The
// vertical layout follows g_lobbyState, which moves the header and with it the status line and
// rows. Composed texts sit in file-level buffers because the buttons receive pointers to them.
constexpr int kCarButtonOrder[kCarCount] = {8, 0, 1, 5, 6, 3, 4, 2, 9, 10, 13, 12, 15, 16, 17, 7, 19, 11, 14, 18};

// Both masks hold one bit per car index and replace g_carsY and g_carsN as a whole. TBO requires
// 0x1C, that is cars 2, 3 and 4. No preset has a car in both masks, and new ones should keep to
// that, as CarButton does. The first text is a key for Tx; the others are shown as written.
struct CarPreset {
  const char* text;
  uint32_t required, excluded;
};
constexpr CarPreset kCarPresets[] = {{"3g_all_caps", 0, 0},   {"STD", 0, 0xFFEFC},     {"TBO", 0x1C, 0xFFEC0},
                                     {"PZS", 0x640, 0xFF880}, {"FWD", 0, 0xFCEEE},     {"GTR", 0x38000, 0xC4880},
                                     {"S-S", 0, 0x3B77F}};

// The bit doubles as the button's id, which ToggleFilter flips in g_mpFilter. An entry's place in
// the table sets its place along the bottom.
struct FilterButton {
  int bit;
  const char* key;
};
constexpr FilterButton kFilters[] = {{kHidePrivate, "3b_sr_privt"}, {kHidePublic, "3b_mr_publc"},
                                     {kHideEmpty, "3b_mr_empty"},   {kHideCanReset, "3h_sr_arcad"},
                                     {kHideCruise, "3h_sr_cruis"}};

// Columns of the list.
constexpr float kNumX = -1.0f, kVerX = -0.95f, kNameX = -0.88f, kInfoX = -0.5f, kPingX = -0.38f, kTrackX = -0.27f,
                kCarsX = 0.05f, kFlagsX = 0.45f, kQX = 0.56f, kConnsX = 0.61f, kConnsEnd = 0.72f;
// With 20 cars each code gets 0.4 / 20 = 0.02 of width.
constexpr float kCarW = (kFlagsX - kCarsX) / kCarCount;
// Distance from row to row; Row makes its boxes 0.005 lower, which leaves a gap between them.
constexpr float kRowH = 0.045f;

// Joining by name, the car buttons, the presets and the filter toggles depend on this state.
// Sorting and the "?" buttons work without it.
bool ListShown(const MeetingRoomScreen* m) { return m->state == kMeetList; }

const ColourBytes* Pick(bool on) { return on ? &g_uiColours.textSelected : &g_uiColours.bigText; }

// The list's header line: lower when the room is shown above it.
float HeaderY() { return g_lobbyState == 1 ? 0.05f : g_lobbyState == 3 ? -0.3f : -0.6f; }
// Upper limit on visible rows for each layout; DrawHostList also checks how many fit above the
// filter buttons.
int ListRows() { return g_lobbyState == 1 ? 14 : g_lobbyState == 3 ? 22 : 28; }

void SortBy(Screen*, int, intptr_t key) {
  g_hostSortKey = int(key);
  RefilterHostList();
}

// Works out the car's next state, 0 neutral, 1 required or 2 excluded, from the two masks. For the
// first button, neutral gives 1, required gives 2 and excluded gives 0.
void CarButton(int car, bool right) {
  if (!g_meetingRoom || !ListShown(g_meetingRoom)) return;
  const uint32_t bit = 1u << car;
  const bool required = uint32_t(g_carsY) & bit, excluded = uint32_t(g_carsN) & bit;
  // First button: neutral, required, excluded; the other: neutral, excluded, required.
  const int next = required ? (right ? 0 : 2) : excluded ? (right ? 1 : 0) : (right ? 2 : 1);
  // Both bits are cleared before one is set, so a car can never end up required and excluded at
  // once.
  g_carsY = int(uint32_t(g_carsY) & ~bit);
  g_carsN = int(uint32_t(g_carsN) & ~bit);
  if (next == 1) g_carsY = int(uint32_t(g_carsY) | bit);
  if (next == 2) g_carsN = int(uint32_t(g_carsN) | bit);
  RefilterHostList();
  // The filtered list may hold quite different hosts, so it is shown from the top again.
  g_meetingRoom->listScroll = 0;
}

// The second mouse button cycles the other way round.
void CarClick(Screen*, int code, intptr_t car) { CarButton(int(car), (code & 3) == 2); }

// Overwrites both masks, so choices made on single car buttons are lost. The index comes from
// Header's loop over kCarPresets and is therefore in range.
void UsePreset(Screen*, int, intptr_t preset) {
  if (!g_meetingRoom || !ListShown(g_meetingRoom)) return;
  g_carsY = int(kCarPresets[preset].required);
  g_carsN = int(kCarPresets[preset].excluded);
  RefilterHostList();
  g_meetingRoom->listScroll = 0;
}

// Exclusive or flips this one filter and leaves the others alone; a second click restores it. The
// scroll position is kept, and DrawHostList pulls it back if the list has become shorter.
void ToggleFilter(Screen*, int, intptr_t bit) {
  g_mpFilter ^= int(bit);
  RefilterHostList();
}

void ClickName(Screen*, int, intptr_t index) {
  if (g_meetingRoom && ListShown(g_meetingRoom)) JoinHostFromList(int(index));
}

void ClickQuestion(Screen*, int, intptr_t index) { ClickHostName(int(index)); }

// Codes follow the button order, not the car number, and have no separator: mask 0x101 gives car
// 8's code before car 0's. Bits outside kAllCarsMask do not prevent the single text for a full
// mask, and an empty mask gives an empty string.
std::string CarCodes(uint32_t mask) {
  if ((mask & kAllCarsMask) == kAllCarsMask) return Tx("3g_all_caps");
  std::string codes;
  for (int car : kCarButtonOrder)
    if (mask & (1u << car)) codes += g_cars[car].code;
  return codes;
}

// The first match wins, so the order is a ranking: a private host that is also a cruise host shows
// "private".
const char* InfoText(const HostEntry& e) {
  if (e.masterByte & kMasterPrivate) return "private";
  if (e.masterByte & kMasterModified) return "modified";
  if (e.flags & kHostCruise) return "cruise";
  if (e.flags & kHostCanReset) return "can reset";
  return "";
}

void Header(MeetingRoomScreen* m) {
  Screen* s = &m->screen;
  const float y0 = HeaderY(), y1 = y0 + 0.04f;
  // The key is the id handed to SortBy and is also compared with g_hostSortKey to light the
  // current column.
  struct Column {
    float x0, x1;
    const char* text;
    int key;
  } const columns[] = {{kVerX, kNameX, "V", 0},
                       {kNameX, kInfoX, Tx("3a_glc_name"), 1},
                       {kPingX, kTrackX, Tx("3a_glc_ping"), 2},
                       {kTrackX, kCarsX, Tx("3a_glc_trak"), 3},
                       {kFlagsX, kQX, Tx("3a_glc_info"), 4},
                       {kConnsX, kConnsEnd, Tx("3a_glc_cons"), 5}};
  for (const Column& c : columns)
    AddButton(s, c.x0, y0, c.x1, y1, c.key, c.text, 0, 0, 4, Pick(g_hostSortKey == c.key), SortBy);
  AddButtonPlain(nullptr, kQX, y0, kConnsX, y1, 0, "?", 0, 0, 17, &g_uiColours.bigText, nullptr);
  for (int i = 0; i < kCarCount; ++i) {
    // The button's id must be the car index, not its place in the header: place 1 belongs to car
    // 0.
    const int car = kCarButtonOrder[i];
    const uint32_t bit = 1u << car;
    const ColourBytes* c = (uint32_t(g_carsY) & bit)   ? &MessageColours[kColLightGreen]
                           : (uint32_t(g_carsN) & bit) ? &MessageColours[kColRed]
                                                       : &g_uiColours.bigText;
    AddButton(s, kCarsX + kCarW * i, y0, kCarsX + kCarW * (i + 1), y1, car, g_cars[car].code, 0, 0, 0, c, CarClick);
  }
  // The presets, unless an input method's candidates cover that side.
  if (g_lineEdit.composing) return;
  const float top = y0;
  AddButtonPlain(nullptr, 0.8f, top, 1.0f, top + 0.04f, 0, Tx("3a_glc_cars"), 0, 0, 17, &g_uiColours.bigText, nullptr);
  bool shownOne = false;
  for (int p = 0; p < int(std::size(kCarPresets)); ++p) {
    const CarPreset& c = kCarPresets[p];
    // The match is on the masks, so choices made car by car light a preset too once they equal it.
    // At most the first match is lit.
    const bool current = !shownOne && uint32_t(g_carsY) == c.required && uint32_t(g_carsN) == c.excluded;
    shownOne |= current;
    const float y = top + 0.045f + 0.05f * p;
    AddButton(s, 0.8f, y, 1.0f, y + 0.045f, p, p == 0 ? Tx(c.text) : c.text, 0, 0, 4, Pick(current), UsePreset);
  }
}

// Row texts live until the frame is drawn.
char g_rowTexts[64][5][64];

// The index is the place in the whole shown list, used for the number and the clicks; the slot is
// the visible row and picks the text buffers. ListRows allows at most 28 rows, so no two rows of a
// frame share one of the 64 buffers.
void Row(MeetingRoomScreen* m, int index, int slot, float y) {
  Screen* s = &m->screen;
  const HostEntry& e = g_hostLists.shown[size_t(index)];
  const float y1 = y + kRowH - 0.005f;
  // Dark text on the light row boxes.
  const ColourBytes* ink = &MessageColours[kColBlack];
  char(*t)[64] = g_rowTexts[slot % 64];
  // A host whose status is not complete shows just its name, the version notice and its port, and
  // none of these can be clicked.
  if (e.status != kHostComplete) {
    AddButtonPlain(nullptr, kNameX, y, kInfoX, y1, 0, e.name, 0, 1, 16, &MessageColours[kColDark32], nullptr);
    AddButtonPlain(nullptr, kInfoX, y, kTrackX, y1, 0, Tx("3a_wrongver"), 0, 1, 16, &MessageColours[kColDark32],
                   nullptr);
    std::snprintf(t[0], 64, "[%d]", int(e.port));
    AddButtonPlain(nullptr, kTrackX, y, kCarsX, y1, 0, t[0], 0, 1, 16, &MessageColours[kColDark32], nullptr);
    return;
  }
  const bool selected = g_lobbyState != 0 && m->selectedHost == index;
  std::snprintf(t[0], 64, "%d", index + 1);
  AddButtonPlain(nullptr, kNumX, y, kVerX, y1, 0, t[0], 0, 1, 18, ink, nullptr);
  AddButtonPlain(nullptr, kVerX, y, kNameX, y1, 0, e.version, 0, 1, 16, ink, nullptr);
  AddButtonPlain(ListShown(m) ? s : nullptr, kNameX, y, kInfoX, y1, index, e.name, 0, 1, 16,
                 &g_uiColours.textSelected, ClickName);
  AddButtonPlain(nullptr, kInfoX, y, kPingX, y1, 0, InfoText(e), 0, 1, 16, ink, nullptr);
  std::snprintf(t[1], 64, Tx("3g_txt_x_ms"), int(e.ping));
  AddButtonPlain(nullptr, kPingX, y, kTrackX, y1, 0, t[1], 0, 1, 18, ink, nullptr);
  AddButtonPlain(nullptr, kTrackX, y, kCarsX, y1, 0, e.track, 0, 1, 16, ink, nullptr);
  // CarCodes returns a temporary string, so its text is copied into the row's buffer before the
  // button gets a pointer.
  CopyText(t[2], CarCodes(e.allowedCars).c_str(), 64);
  AddButtonPlain(nullptr, kCarsX, y, kFlagsX, y1, 0, t[2], 0, 1, 16, ink, nullptr);
  FlagLetters(e.flags, t[3]);
  AddButtonPlain(nullptr, kFlagsX, y, kQX, y1, 0, t[3], 0, 1, 16, ink, nullptr);
  AddButtonPlain(s, kQX, y, kConnsX, y1, index, "?", 0, 1, 17, selected ? &MessageColours[kColRed] : ink, ClickQuestion);
  // Admin slots are kept free of guests: the maximum never shows below 0.
  const int most = std::max(0, int(e.maxGuests) - int(e.freeAdmins));
  // With 5 connections, a maximum of 12 guests and 2 free admin slots this shows "5/10".
  std::snprintf(t[4], 64, "%d/%d", int(e.connections), most);
  AddButtonPlain(nullptr, kConnsX, y, kConnsEnd, y1, 0, t[4], 0, 1, 17, ink, nullptr);
}

char g_statusLine[200];
char g_detailTitle[335];
// Six rows of up to eight entries have room for 48 details.
char g_detailRows[6][335];
// Indexed by the line's place in the room record, not by the visible row.
char g_roomTexts[kRoomLines][160];

}  // namespace

void DrawHostListStatus(MeetingRoomScreen* m, bool checking) {
  const HostLists& l = g_hostLists;
  // The formats come from Tx, so the arguments must keep the order and types those texts expect: a
  // string, two host numbers and three counts while checking; three counts and a string at the
  // end.
  if (checking)
    std::snprintf(g_statusLine, sizeof g_statusLine, Tx("3a_liststat"),
                  Tx(m->check.allBusy ? "3a_waitingw" : "3a_checking"), m->check.nextHost, m->check.hostCount,
                  l.canJoin, l.noReply, l.wrongVersion);
  else
    std::snprintf(g_statusLine, sizeof g_statusLine, Tx("3a_end_stat"), l.canJoin, l.noReply, l.wrongVersion,
                  l.canJoin > 0 ? Tx("3a_clikjoin") : "");
  // In lobby state 0 the header is at -0.6 and the status line starts at -0.65, which leaves space
  // for the notice above them.
  if (g_lobbyState == 0 && m->notice[0])
    AddButtonPlain(nullptr, -1.0f, -0.72f, 0.78f, -0.68f, 0, m->notice, 0, 0, 16, &MessageColours[kColBlack], nullptr);
  const float y = HeaderY() - 0.05f;
  AddButtonPlain(nullptr, -1.0f, y, 0.78f, y + 0.045f, 0, g_statusLine, 0, 0, 16, &MessageColours[kColBlack], nullptr);
  DrawHostList(m);
}

void DrawHostList(MeetingRoomScreen* m) {
  Header(m);
  const int count = int(g_hostLists.shown.size());
  const float top = HeaderY() + 0.045f;
  // The lower of two limits. In lobby state 1 the rows start at 0.095, so 15 would fit above 0.79,
  // but ListRows allows 14.
  const int visible = std::min(ListRows(), int((0.79f - top) / kRowH));
  // Refiltering can shorten the list under an old scroll position. With 40 hosts and 28 rows the
  // furthest scroll is 12; a list that fits gives 0.
  m->listScroll = std::clamp(m->listScroll, 0, std::max(0, count - visible));
  for (int r = 0; r < visible && m->listScroll + r < count; ++r) Row(m, m->listScroll + r, r, top + kRowH * r);
  if (count > visible)
    AddScrollBar(&m->screen, kNumX, kConnsEnd + 0.01f, top, kConnsEnd + 0.05f, top + kRowH * visible, &m->listScroll,
                 visible, count);
  // The filter toggles along the bottom; a set bit hides that kind of host and dims its button.
  if (!ListShown(m)) return;
  for (int i = 0; i < int(std::size(kFilters)); ++i) {
    const bool hidden = g_mpFilter & kFilters[i].bit;
    AddButton(&m->screen, -0.7f + 0.2f * i, 0.8f, -0.51f + 0.2f * i, 0.845f, kFilters[i].bit, Tx(kFilters[i].key), 0,
              0, 4, hidden ? &g_uiColours.textUnavailable : &g_uiColours.bigText, ToggleFilter);
  }
}

// Splits the panel into rows of 0.04: messages at the top and, when details are shown, a title and
// up to several rows of users at the bottom. The details are composed first because their row
// count decides how many messages fit.
void DrawRoomPanel(MeetingRoomScreen* m, float x0, float y0, float x1, float y1) {
  RoomRecord& r = g_room;
  const float h = 0.04f;
  // Adding a half rounds to the nearest row; plain truncation would lose a row when the division
  // lands just below a whole number.
  const int lineRows = int((y1 - y0) / h + 0.5f);
  int rows = 0;
  if (r.detailsShown) {
    const int n = r.detailCount;
    // Eight users to a row, rounded up: 17 users need 3 rows, and none need 0.
    rows = n > 0 ? (n + 7) / 8 : 0;
    char length[48];
    if (r.qualifyMinutes)
      std::snprintf(length, sizeof length, "%d min qualifying", r.qualifyMinutes);
    else
      std::snprintf(length, sizeof length, "%d laps", r.raceLength);
    char conns[32];
    std::snprintf(conns, sizeof conns, Tx("3a_cons_num"), n);
    std::snprintf(g_detailTitle, sizeof g_detailTitle, "^L%.31s^8 : %.47s (%.31s)", r.hostName, length, conns);
    // Spreads the users evenly instead of filling rows to eight: 17 users in 3 rows give 16 / 3 +
    // 1 = 6, so the rows hold 6, 6 and 5. The test on rows avoids dividing by zero.
    const int perRow = rows ? (n - 1) / rows + 1 : 0;
    // Clearing bit 0x20 makes an ASCII small letter a capital, "l" to "L".
    const char lap = char(Tx("3a_smalllap")[0] & ~0x20);
    for (int row = 0; row < rows; ++row) {
      std::string text;
      for (int k = 0; k < perRow; ++k) {
        const int i = row * perRow + k;
        if (i >= n) break;
        const RoomDetail& d = r.details[i];
        const bool last = k == perRow - 1 || i == n - 1;
        const char* name = d.name[0] ? d.name : "?";
        char entry[96];
        // This test must come before g_cars is indexed; a car number above 19 shows the name
        // alone.
        if (d.car > 19) {
          std::snprintf(entry, sizeof entry, "%s%s", name, last ? "" : ", ");
        } else {
          // Colour 6 marks a user with more laps than the race has: in a 5-lap race 6 laps get it
          // and 5 do not. Qualifying keeps colour 3.
          const char colour = r.qualifyMinutes == 0 && r.raceLength >= 1 && d.laps > r.raceLength ? '6' : '3';
          std::snprintf(entry, sizeof entry, "%s ^%c(%s-%c%d)%s", name, colour, g_cars[d.car].code, lap, int(d.laps),
                        last ? "" : "^8 ");
        }
        text += entry;
      }
      CopyText(g_detailRows[row], text.c_str(), sizeof g_detailRows[row]);
    }
  }
  // The extra row is for the title, which is drawn even when there are no users.
  const int reserved = r.detailsShown ? rows + 1 : 0;
  const int shown = std::max(0, lineRows - reserved);
  // The scroll limit depends on the visible rows, so it is applied anew each frame. std::clamp
  // needs an upper bound not below 0, so the panel must not show more than kRoomLines rows.
  r.scroll = std::clamp(r.scroll, 0, kRoomLines - shown);
  // At the newest lines the newest stay in view when the details take rows.
  const int first = r.scroll >= kRoomNewestScroll ? kRoomLines - shown : r.scroll;
  for (int k = 0; k < shown; ++k) {
    const RoomLine& l = r.lines[first + k];
    // A skipped line still uses up its row, because y follows k and not the number of lines drawn.
    if (!l.text[0]) continue;
    char* t = g_roomTexts[first + k];
    // Lines with a user id get that user's name, or "?" when it is empty, and chat adds a colon.
    // Lines without one are drawn only for types up to kRoomServerRaw.
    if (l.userId)
      std::snprintf(t, 160, "%s%s^8%s%s", l.type == kRoomAction ? "^5" : l.type == kRoomChat ? "^4" : "^1",
                    l.name[0] ? l.name : "?", l.type == kRoomChat ? " : " : " ", l.text);
    else if (l.type <= kRoomServerRaw)
      std::snprintf(t, 160, "^1%s", l.text);
    else
      continue;
    const float y = y0 + h * k;
    AddButtonPlain(nullptr, x0, y, x1 - 0.04f, y + h, 0, t, 0, 1, 16, &MessageColours[kColBlack], nullptr);
  }
  // Covers the message rows alone, so the details below stay put while the messages scroll.
  AddScrollBar(&m->screen, x0, x1 - 0.04f, y0, x1, y0 + h * shown, &r.scroll, shown, kRoomLines);
  if (!r.detailsShown) return;
  const float dy = y0 + h * shown;
  AddButtonPlain(nullptr, x0, dy, x1, dy + h, 0, g_detailTitle, 0, 1, 16, &MessageColours[kColBlack], nullptr);
  for (int row = 0; row < rows; ++row)
    AddButtonPlain(nullptr, x0, dy + h * (row + 1), x1, dy + h * (row + 2), 0, g_detailRows[row], 0, 1, 16,
                   &MessageColours[kColBlack], nullptr);
}

}  // namespace kvz

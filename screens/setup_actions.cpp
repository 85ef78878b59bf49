// What the race setup screen draws in its entrant area and the actions behind its buttons: the AI
// skill, the start grid and its entrants, the race settings with the start or ready button, the
// online connections with kick, ban and message, and the single-player host options. Every change
// that affects the race travels as a game message, so that every computer applies it alike; alone,
// this computer is the host.
#include <algorithm>
#include <cstdio>
#include <cstring>
#include <string>

#include "core/cartable.h"
#include "core/config.h"
#include "core/input.h"
#include "core/program.h"
#include "core/services.h"
#include "core/textutil.h"
#include "core/uitext.h"
#include "net/connections.h"
#include "net/net_context.h"
#include "net/players.h"
#include "net/requests.h"
#include "net/session_rules.h"
#include "race/ai_entrants.h"
#include "race/car_messages.h"
#include "race/grid_file.h"
#include "race/race_services.h"
#include "race/race_state.h"
#include "race/session.h"
#include "screens/entry_screen.h"
#include "screens/setup_screen.h"
#include "ui/button.h"
#include "ui/message.h"
#include "ui/message_box.h"
#include "ui/text_entry.h"
#include "world/ai_names.h"
#include "world/ai_path_info.h"
#include "world/layout.h"
#include "world/world.h"

namespace kvz {
namespace {

// First bytes of game messages sent from here. kMsgReady carries 1 for ready or 0 for withdrawn in
// its second byte; the other two go through SendSetting.
constexpr uint8_t kMsgReady = 14, kMsgQualifying = 27, kMsgWind = 29;
// The race limit is a length code, not a lap count: 238 reads as 48 hours in FormatRaceSettings.
// The qualifying limit is in minutes.
constexpr int kLongestRace = 238, kLongestQualifying = 60;
constexpr ColourBytes kReadyColour{160, 255, 160, 0};
constexpr const char* kSkillKeys[5] = {"3a_rsk_noob", "3a_rsk_lrnr", "3a_rsk_okok", "3a_rsk_quik", "3a_rsk_prof"};
// Indexed by a driver's playerType, which DrawStartGrid caps at 3, so the order here must follow
// the numbering of the player types.
constexpr const char* kTypeKeys[4] = {"3a_ptp_locl", "3a_ptp_remt", "3a_ptp_lcai", "3a_ptp_rmai"};

// The cast holds only for the Screen that sits at the start of a SetupScreen. AddressPlayer
// therefore compares its pointer with g_setupScreen before calling this.
SetupScreen* ActionScreen(Screen* s) { return reinterpret_cast<SetupScreen*>(s); }

// Flushes only when the queue took the message. Nothing is reported back, so callers don't learn
// whether it went out.
void ActionsSend(const uint8_t* m, int length) {
  if (QueueGameMessage(m, length)) FlushGameMessages(1);
}

bool ActionsWorldReady() { return g_trackWorld && !g_trackWorld->failed && !g_trackWorld->IsLoading() && g_trackWorld->loadStage != 16; }
bool AutocrossRoute() { return g_trackWorld && g_trackWorld->routeStart.set; }
// Besides answering, this tells the player that a race is in progress, so it belongs in button
// actions. Drawing code tests g_racePhase itself, or the message would repeat with every frame.
bool RaceRunning() {
  if (g_racePhase == kPhaseNone) return false;
  AddInfoMessage(Tx("3a_araceinp"));
  return true;
}

// The start positions the grid may fill.
int GridLimit() {
  // A world that isn't ready counts as one position, and so does a track that reports none; the
  // session's car limit then caps the result. With a limit of 20, a track with 16 positions gives
  // 16 and one with 40 gives 20.
  const int positions = ActionsWorldReady() ? g_trackWorld->GetStartPositionCount() : 1;
  return std::min(SessionMaxCars(), std::max(positions, 1));
}

bool IsLocalType(int type) { return type == kLocalHuman || type == kLocalAi; }

// Text of a driver name of 24 bytes, kept until the frame is drawn.
const char* RowText(int row, const char* name, int size) {
  // One slot per row keeps the names of a frame from overwriting one another: the start grid uses
  // its row number, the connections list adds kMaxEntrants to its own.
  static char texts[kMaxEntrants + kMaxPlayers][28];
  const int i = std::clamp(row, 0, kMaxEntrants + kMaxPlayers - 1);
  // The name may fill its whole field without a closing zero, so strnlen and the precision bound
  // the read. 24 characters and a zero fit the 28-byte slot.
  std::snprintf(texts[i], sizeof texts[i], "%.*s", int(strnlen(name, size)), name);
  return texts[i];
}

// The race length travels as 16 bits, low byte first, in bytes 2 and 3; any other setting goes in
// byte 1 and must fit 0 to 255. Race code 238 is sent as 238, 0.
void SendSetting(uint8_t type, int value) {
  uint8_t m[4] = {type, 0, 0, 0};
  if (type == kMsgRaceLength) {
    m[2] = uint8_t(value & 0xFF);
    m[3] = uint8_t(value >> 8);
  } else {
    m[1] = uint8_t(value);
  }
  ActionsSend(m, 4);
}

// ---- Drawing.

void Label(float x0, float y0, float x1, float y1, const char* text, const ColourBytes* colour) {
  // With neither screen nor callback the button just shows its text. Callers that format text keep
  // it in static or screen buffers, because it must last until the frame is drawn.
  AddButton(nullptr, x0, y0, x1, y1, 0, text, -1, 0, 12, colour, nullptr);
}

// The left arrow passes 0 and the right arrow 1, which the Step callbacks read as down and up.
// When inactive, the arrows are left out and the text is drawn in the unavailable colour.
void Arrows(Screen* s, float x0, float x1, float mid0, float mid1, float y, const char* text, ButtonCallback cb,
            bool active) {
  const ColourBytes* c = &g_uiColours.textUnselected;
  if (active) {
    // Kind 0 hands the click flags over: the right button steps by ten.
    AddButtonPlain(s, x0, y, mid0, y + 0.05f, 0, "\x8B", 0, 0, 0, c, cb);
    AddButtonPlain(s, mid1, y, x1, y + 0.05f, 1, "\x9B", 0, 0, 0, c, cb);
  }
  AddButton(nullptr, mid0, y, mid1, y + 0.05f, 0, text, 0, 0, 4, active ? c : &g_uiColours.textUnavailable, nullptr);
}

void DrawStartGrid(SetupScreen* s, float y) {
  Screen* screen = &s->screen;
  RaceState* rs = g_raceState;
  const int count = rs ? rs->entrantCount : 0;
  static char header[64];
  if (g_hotLapMode)
    CopyText(header, Tx("3a_starthdr"), sizeof header);
  else
    std::snprintf(header, sizeof header, "%s (%d/%d)", Tx("3a_starthdr"), count, GridLimit());
  // Grid files are offered offline only: loading one writes the entrants and settings straight
  // into this computer's state, without game messages.
  const bool offline = !s->multiplayer;
  Label(-0.95f, y, offline ? -0.7f : -0.45f, y + 0.05f, header, &g_uiColours.titleGrey);
  if (offline && !g_net.messages.changingTrack) {
    // Both buttons share AskGridName; the value 1 means save and 0 means load.
    AddButton(screen, -0.7f, y, -0.575f, y + 0.05f, 1, Tx("3a_sml_save"), 0, 0, 4, &g_uiColours.textUnselected,
              AskGridName);
    AddButton(screen, -0.575f, y, -0.45f, y + 0.05f, 0, Tx("3a_sml_load"), 0, 0, 4, &g_uiColours.textUnselected,
              AskGridName);
  }
  // Above 24 entrants the rows shrink so that the list keeps the height of 24 full rows: 40
  // entrants give 0.05 * 24 / 40 = 0.03 each.
  const float row = count > 24 ? 0.05f * 24 / count : 0.05f;
  y += 0.05f;
  for (int i = 0; i < count; ++i, y += row) {
    const RaceEntry& e = rs->entrants[i];
    const bool hasCar = e.choice.carName[0] != 0;
    // Later assignments win: a missing car overrides the ready colour, which overrides the
    // selection colour.
    const ColourBytes* colour = i == rs->selectedEntrant ? &g_uiColours.textSelected : &g_uiColours.textUnselected;
    if (PlayerAt(std::min<int>(e.driver.connection, kMaxPlayers - 1)).entryVote) colour = &kReadyColour;
    if (!hasCar) colour = &g_uiColours.textUnavailable;
    // An entrant whose car name is still empty gets no owner screen and no callbacks, so its row
    // can be neither selected nor removed.
    Screen* owner = hasCar ? screen : nullptr;
    const int type = std::min<int>(e.driver.playerType, 3);
    AddButtonPlain(owner, -0.95f, y, -0.9f, y + row, i, "-", 0, 0, 4, colour, hasCar ? RemoveEntrant : nullptr);
    AddButtonPlain(owner, -0.9f, y, -0.75f, y + row, i, Tx(kTypeKeys[type]), 0, 0, 26, colour,
                   hasCar ? SelectEntrant : nullptr);
    AddButtonPlain(owner, -0.75f, y, -0.45f, y + row, i, RowText(i, e.driver.name, 24), 0, 0, 26, colour,
                   hasCar ? SelectEntrant : nullptr);
  }
}

bool OwnIsAdmin() { return PlayerAt(OwnConnection()).admin != 0; }

void DrawConnections(SetupScreen* s, float y) {
  Screen* screen = &s->screen;
  const int count = PlayerCount();
  // Scales widths as well as heights, keeping the list within the room of 24 rows. With 48
  // connections k is 0.5, a row is 0.025 high and the name column 0.15 wide.
  const float k = count > 24 ? 24.0f / count : 1.0f;
  const bool admin = OwnIsAdmin();
  // Guests without admin rights see the column too when bit 1 of the host options is set; their
  // clicks then become vote requests in AdminQuestion.
  const bool kickColumn = admin || (g_netSession.hostOptions & 1);
  static char header[64];
  std::snprintf(header, sizeof header, "%s (%d)", Tx("3a_connects"), count);
  const float x = -0.4f;
  const float width = 0.5f * k + (kickColumn ? 0.2f * k : 0.0f);
  Label(x, y, x + width, y + 0.05f * k, header, &g_uiColours.titleGrey);
  y += 0.05f * k;
  const bool userNames = g_control && g_shift;
  const int own = OwnConnection();
  for (int i = 0; i < count; ++i, y += 0.05f * k) {
    // playerOrder maps the displayed row to a connection number. An entry beyond the current count
    // falls back to connection 0, so PlayerAt gets a number within the list.
    int n = g_net.playerOrder[i];
    if (n >= count) n = 0;
    const Player& p = PlayerAt(n);
    // Connection 0 gets no kick or ban buttons, and an admin isn't offered them against a fellow
    // admin.
    const bool plain = n == 0 || (admin && p.admin);
    const ColourBytes* colour = plain ? &g_uiColours.textUnselected : &g_uiColours.bigText;
    const char* name = RowText(kMaxEntrants + i, userNames ? p.userName : p.driverName, 24);
    AddButtonPlain(n == own ? nullptr : screen, x, y, x + 0.3f * k, y + 0.05f * k, n, name, 0, 0, 0, colour,
                   n == own ? nullptr : AddressPlayer);
    float status = x + 0.3f * k;
    if (kickColumn) {
      // On connection 0's own row the space of the kick and ban buttons opens the host options
      // instead.
      if (n == 0 && own == 0) {
        AddButton(screen, status, y, status + 0.2f * k, y + 0.05f * k, 0, Tx("3a_hoptions"), 0, 0, 4,
                  &g_uiColours.titleGrey, OpenHostOptionsPanel);
      } else if (n != own && !plain) {
        AddButton(screen, status, y, status + 0.1f * k, y + 0.05f * k, n, Tx("3a_smlb_kik"), 0, 0, 4,
                  &g_uiColours.bigText, KickGuest);
        AddButton(screen, status + 0.1f * k, y, status + 0.2f * k, y + 0.05f * k, n, Tx("3a_smlb_ban"), 0, 0, 4,
                  &g_uiColours.bigText, BanGuest);
      }
      status += 0.2f * k;
    }
    const char* key = "3a_ptp_remt";
    const ColourBytes* statusColour = &g_uiColours.bigText;
    // Readiness comes first and hides the kind of connection; the remaining tests run from the
    // most specific to the plain remote guest.
    if (p.entryVote) {
      key = "3a_readybtn";
      statusColour = &kReadyColour;
    } else if (n == own) {
      key = "3a_localsml";
    } else if (n == 0) {
      key = "3a_dirctsml";
    } else if (admin && p.admin) {
      key = "3g_adminsml";
    }
    Label(status, y, x + width, y + 0.05f * k, Tx(key), statusColour);
  }
}

void DrawHostOptions(SetupScreen* s, float y) {
  Screen* screen = &s->screen;
  Label(-0.4f, y, 0.1f, y + 0.05f, Tx("3a_opselect"), &g_uiColours.titleGrey);
  static char lines[2][64];
  // The bit doubles as the button's value, which ToggleHostOption flips, so both bits must lie
  // within the 0xC0 mask used there and in ApplyHostOptions.
  const struct {
    const char* key;
    int bit;
  } options[2] = {{"3g_carreset", 0x80}, {"3g_pitstopr", 0x40}};
  for (int i = 0; i < 2; ++i) {
    y += 0.05f;
    std::snprintf(lines[i], sizeof lines[i], "%s %s", Tx(options[i].key),
                  (g_singleHostOptions & options[i].bit) ? "[yes]" : "[no]");
    AddButtonPlain(screen, -0.4f, y, 0.1f, y + 0.05f, options[i].bit, lines[i], 0, 0, 26, &g_uiColours.textUnselected,
                   ToggleHostOption);
  }
}

}  // namespace

// ---- Settings texts and the start corner.

void FormatRaceSettings(SetupScreen* s) {
  const int q = g_netSession.qualifyingMinutes;
  if (q == 0)
    CopyText(s->qualifyText, Tx("3a_no_quali"), sizeof s->qualifyText);
  else if (q == 1)
    CopyText(s->qualifyText, Tx("3a_qual1min"), sizeof s->qualifyText);
  else
    std::snprintf(s->qualifyText, sizeof s->qualifyText, Tx("3a_qualxmin"), q);
  // One code covers practice, laps and hours. 0 is practice and 1 to 100 are laps; 101 to 190 go
  // on in tens, so 101 is 101 * 10 - 900 = 110 laps and 190 is 1000. From 191 the code minus 190
  // gives hours: 191 is one hour, 238 is 48.
  const int code = g_netSession.raceLengthCode;
  if (code == 0)
    CopyText(s->raceLengthText, Tx("3a_practice"), sizeof s->raceLengthText);
  else if (code == 1)
    CopyText(s->raceLengthText, Tx("3a_race1lap"), sizeof s->raceLengthText);
  else if (code <= 100)
    std::snprintf(s->raceLengthText, sizeof s->raceLengthText, Tx("3a_racexlap"), code);
  else if (code <= 190)
    std::snprintf(s->raceLengthText, sizeof s->raceLengthText, Tx("3a_racexlap"), code * 10 - 900);
  else if (code == 191)
    CopyText(s->raceLengthText, Tx("3a_race1hou"), sizeof s->raceLengthText);
  else
    std::snprintf(s->raceLengthText, sizeof s->raceLengthText, Tx("3a_racexhou"), code - 190);
  static const char* const kWind[3] = {"3a_zerowind", "3a_low_wind", "3a_highwind"};
  // The clamp keeps the index within the three wind texts whatever value the session holds.
  CopyText(s->windText, Tx(kWind[std::clamp(g_netSession.wind, 0, 2)]), sizeof s->windText);
}

// Draws the settings and the start corner from the session's current values, so the texts are
// formatted first. enterAction records the button on offer: 2 for start or ready, 3 for cancel,
// while DrawEntrantArea sets 1 for joining.
void DrawStartButton(SetupScreen* s) {
  Screen* screen = &s->screen;
  FormatRaceSettings(s);
  // Qualifying is shown only when a race follows it, hence not for practice, nor on an autocross
  // route.
  const bool qualifyRow = g_netSession.raceLengthCode != 0 && !AutocrossRoute();
  const bool ownReady = PlayerAt(OwnConnection()).entryVote != 0;
  bool anyReady = false;
  for (int n = 0; n < PlayerCount(); ++n) anyReady |= PlayerAt(n).entryVote != 0;
  const ColourBytes* active = anyReady ? &g_uiColours.buttonAlt : &g_uiColours.buttonGreen;
  const ColourBytes* text = &g_uiColours.bigText;
  // The settings become plain text once this player is ready, in hot lap mode, and for a guest
  // unless bit 2 of the host options lets guests change them.
  const bool labelsOnly = ownReady || g_hotLapMode || (!g_net.hosting && !(g_netSession.hostOptions & 2));
  if (labelsOnly) {
    Label(0.4f, 0.85f, 0.6f, 0.9f, s->raceLengthText, text);
    Label(0.4f, 0.9f, 0.6f, 0.95f, s->windText, text);
    if (qualifyRow) Label(0.15f, 0.9f, 0.35f, 0.95f, s->qualifyText, text);
  } else {
    Arrows(screen, 0.3f, 0.7f, 0.4f, 0.6f, 0.85f, s->raceLengthText, StepRaceLength, true);
    Arrows(screen, 0.3f, 0.7f, 0.4f, 0.6f, 0.9f, s->windText, StepWind, true);
    if (qualifyRow) Arrows(screen, -0.15f, 0.25f, -0.05f, 0.15f, 0.9f, s->qualifyText, StepQualifying, true);
  }
  if (ownReady) {
    s->enterAction = 3;
    AddButton(screen, 0.65f, 0.85f, 1.0f, 1.0f, 0, Tx("3a_cancelbt"), 0, 0, 3, &g_uiColours.buttonRed, CancelReady);
    return;
  }
  // A player who has not yet declared ready reaches this point. Those who may alter the settings
  // get the go label, the others a wider ready button; both call SetReady.
  const bool ready = labelsOnly;
  const char* label = Tx(ready ? "3a_readybtn" : "3a_capitlgo");
  const float left = ready ? 0.65f : 0.75f;
  // The button stays visible but can't be clicked, and enterAction is left as it was, so 2 is
  // never set while an own entrant lacks its car.
  if (LocalEntrantNotReady()) {
    AddButton(nullptr, left, 0.85f, 1.0f, 1.0f, 0, label, 0, 0, 3, &g_uiColours.textUnavailable, nullptr);
    return;
  }
  s->enterAction = 2;
  AddButton(screen, left, 0.85f, 1.0f, 1.0f, 0, label, 0, 0, 3, active, SetReady);
}

void DrawEntrantArea(SetupScreen* s) {
  Screen* screen = &s->screen;
  const float g = -0.75f;
  if (!g_hotLapMode) {
    Label(-0.95f, g, -0.45f, g + 0.05f, Tx("3a_skillhdr"), &g_uiColours.titleGrey);
    Arrows(screen, -0.95f, -0.45f, -0.9f, -0.5f, g + 0.05f, Tx(kSkillKeys[std::clamp(g_skillLevel, 0, 4)]), StepAiSkill,
           true);
  }
  RaceState* rs = g_raceState;
  // Adding, joining and swapping are offered only before a race and outside a track change; the
  // grid below is drawn regardless.
  if (!g_dedicatedMode && !g_net.messages.changingTrack && g_racePhase == kPhaseNone) {
    const float y = g + 0.125f;
    Label(-0.95f, y, -0.45f, y + 0.05f, Tx("3a_race_hdr"), &g_uiColours.titleGrey);
    const float y1 = y + 0.05f;
    float x = -0.95f;
    // AI drivers need the track's driven path. Without this button the next one starts further
    // left and takes the whole row.
    if (!g_hotLapMode && g_trackWorld && g_trackWorld->drivenPath) {
      AddButton(screen, x, y1, -0.7f, y1 + 0.05f, 1, Tx("3a_addaidrv"), 0, 0, 4, &g_uiColours.bigText, AddAiDriver);
      x = -0.7f;
    }
    if (rs && rs->HasLocalDriver()) {
      // The selection can point past the end after entrants have left, so it is checked before
      // use. With nothing or a local entrant selected the button offers spectating; any other
      // entrant can be swapped with.
      const RaceEntry* selected =
          rs->selectedEntrant >= 0 && rs->selectedEntrant < rs->entrantCount ? &rs->entrants[rs->selectedEntrant] : nullptr;
      if (!selected || IsLocalType(selected->driver.playerType))
        AddButton(screen, x, y1, -0.45f, y1 + 0.05f, 0, Tx("3g_spec_btn"), 0, 0, 4, &g_uiColours.bigText, SpectateAll);
      else
        AddButton(screen, x, y1, -0.45f, y1 + 0.05f, 1, Tx("3a_swap_pos"), 0, 0, 4, &g_uiColours.bigText, JoinOrSwap);
    } else {
      AddButton(screen, x, y1, -0.45f, y1 + 0.05f, 0, Tx("3a_joinrace"), 0, 0, 4, &g_uiColours.bigText, JoinOrSwap);
      s->enterAction = 1;
    }
  }
  const float gridY = g + 0.3f;
  DrawStartGrid(s, gridY);
  if (s->multiplayer)
    DrawConnections(s, gridY);
  else if (!g_hotLapMode)
    DrawHostOptions(s, gridY);
}

// ---- Entrant actions.

void StepAiSkill(Screen*, int, intptr_t value) {
  // The skill is set directly on this computer, with no game message; value 0 lowers it and 1
  // raises it, within 0 to 4.
  g_skillLevel = std::clamp(g_skillLevel + (value ? 1 : -1), 0, 4);
}

// Only remembers the row. Entrants may leave later, so code that uses the selection as an index
// must compare it with entrantCount first, as JoinOrSwap does.
void SelectEntrant(Screen*, int, intptr_t index) {
  if (!g_raceState) return;
  g_raceState->selectedEntrant = int(index);
  g_raceState->selectionTimer = 4000;
}

void RemoveEntrant(Screen*, int, intptr_t index) {
  if (RaceRunning()) return;
  if (g_netSession.guestConnecting) {
    SayCantWhileGuestConnecting("3a_remvplyr", OwnConnection());
    return;
  }
  RaceState* rs = g_raceState;
  if (!rs || index < 0 || index >= rs->entrantCount) return;
  // The entrant is named by its id rather than its row, because rows may have moved by the time
  // the message is applied. The second byte is 0 for removal; JoinOrSwap sends 1 for a swap.
  const uint8_t m[4] = {kMsgGridChange, 0, rs->entrants[index].driver.entrantId, 0};
  ActionsSend(m, 4);
}

// Value 1 swaps the local driver with the selected entrant, 0 asks to join with the selected car.
// Both work by message, so the grid isn't touched here.
void JoinOrSwap(Screen*, int, intptr_t value) {
  RaceState* rs = g_raceState;
  // An autocross route takes a single entrant, so anyone already on the grid blocks a join.
  if (AutocrossRoute() && rs && rs->entrantCount > 0) {
    AddInfoMessage(Tx("3a_ac_onest"));
    return;
  }
  if (RaceRunning() || !rs) return;
  if (value == 1) {
    if (RefuseDuringJoinOrTrackChange("3a_swap_pos")) return;
    int local = -1;
    if (!rs->FindLocalDriver(&local) || rs->selectedEntrant < 0 || rs->selectedEntrant >= rs->entrantCount) return;
    const uint8_t m[4] = {kMsgGridChange, 1, rs->entrants[local].driver.entrantId,
                          rs->entrants[rs->selectedEntrant].driver.entrantId};
    ActionsSend(m, 4);
    return;
  }
  CheckSelectedCarAllowed();
  // A join request needs a car found in the car table; otherwise a kMsgToPits message goes out in
  // its place.
  if (FindCarName(g_selectedCar) < 0) {
    const uint8_t m[4] = {kMsgToPits, 0, 0, 0};
    ActionsSend(m, 4);
    return;
  }
  if (RefuseDuringJoinOrTrackChange("3a_joinrace")) return;
  if (rs->entrantCount < SessionMaxCars()) SendJoinRequest(g_selectedCar);
  else AddInfoMessage(TranslateMessageText("Race is full"));
}

// Hands out names in rotation: the search starts after the last name given and wraps round,
// skipping names already used by AI entrants, without regard to case. If the search starts at 2
// and name 2 is taken, it returns 3 and next begins at 4. The result is -1 when every name is in
// use.
int PickNextAiName() {
  static int next = 0;
  const RaceState* rs = g_raceState;
  for (int tries = 0; tries < kAiNameCount; ++tries) {
    const int i = (next + tries) % kAiNameCount;
    bool used = false;
    for (int e = 0; rs && e < rs->entrantCount && !used; ++e)
      used = rs->entrants[e].driver.playerType >= kLocalAi &&
             strncasecmp(rs->entrants[e].driver.name, g_aiNames[i].name, 24) == 0;
    if (!used) {
      next = (i + 1) % kAiNameCount;
      return i;
    }
  }
  return -1;
}

// Returns the reason for refusing, or null when AI drivers may drive. Wind counts only when the
// caller asks about a race.
const char* AiDriveRefusal(bool race) {
  const World* w = g_trackWorld;
  if (!w || !w->drivenPath) return Tx("3h_ainodriv");
  if (race && g_netSession.wind != 0) return TranslateMessageText("AI drivers can't yet drive in windy conditions");
  return nullptr;
}

void AddAiDriver(Screen* s, int, intptr_t) {
  RaceState* rs = g_raceState;
  if (AutocrossRoute() && rs && rs->entrantCount > 0) {
    AddInfoMessage(Tx("3a_ac_onest"));
    return;
  }
  if (RaceRunning() || !rs) return;
  CheckSelectedCarAllowed();
  if (FindCarName(g_selectedCar) < 0) {
    const uint8_t m[4] = {kMsgToPits, 0, 0, 0};
    ActionsSend(m, 4);
    return;
  }
  if (RefuseDuringJoinOrTrackChange("3a_addaidrv")) return;
  if (rs->entrantCount >= g_carsInRace) return;
  // An empty first name is taken to mean that the list isn't filled, so the defaults must be set
  // before a name is picked.
  if (!g_aiNames[0].name[0]) SetDefaultAiNames();
  const int name = PickNextAiName();
  if (name < 0) return;
  // PickNextAiName compares with AI entrants only, so a clash with a local human's name is caught
  // here.
  for (int i = 0; i < rs->entrantCount; ++i)
    if (IsLocalType(rs->entrants[i].driver.playerType) && rs->entrants[i].driver.playerType == kLocalHuman &&
        strncasecmp(rs->entrants[i].driver.name, g_aiNames[name].name, 24) == 0) {
      OpenMessageBox(s, nullptr, Tx("3a_nosamenm"), nullptr, 0, 0, 0);
      return;
    }
  SendAIJoinRequest(name, g_selectedCar);
}

void SpectateAll(Screen* s, int, intptr_t) {
  RaceState* rs = g_raceState;
  // Runs from the last row to the first, so that a removal which closes up the rows doesn't shift
  // those still to be visited. Going through RemoveEntrant applies its refusals to each one.
  for (int i = rs ? rs->entrantCount - 1 : -1; i >= 0; --i)
    if (IsLocalType(rs->entrants[i].driver.playerType) && rs->entrants[i].driver.connection == OwnConnection())
      RemoveEntrant(s, 0, i);
}

// One own entrant without a car is enough to hold the start button back. A player with no entrants
// gets false, so a spectator can still declare ready.
bool LocalEntrantNotReady() {
  const RaceState* rs = g_raceState;
  for (int i = 0; rs && i < rs->entrantCount; ++i) {
    const RaceEntry& e = rs->entrants[i];
    if (e.driver.connection == OwnConnection() && IsLocalType(e.driver.playerType) &&
        (!e.choice.carName[0] || (e.driver.playerFlags & kPlayerNoCar)))
      return true;
  }
  return false;
}

// Goes through this computer's AI drivers and stops at the first that can't drive, after telling
// the player why. Fuel messages for drivers checked before it have then already gone out.
bool CheckAiDrivers() {
  RaceState* rs = g_raceState;
  const World* w = g_trackWorld;
  // Qualifying minutes may stay set while the race length is practice; they don't count for the
  // fuel plan then.
  const bool qualifying = g_netSession.qualifyingMinutes > 0 && g_netSession.raceLengthCode != 0;
  for (int i = 0; rs && i < rs->entrantCount; ++i) {
    RaceEntry& e = rs->entrants[i];
    if (e.driver.playerType != kLocalAi || e.driver.connection != OwnConnection()) continue;
    // Must come before the knowledge is loaded: it also rules out a null world, which is
    // dereferenced below.
    if (const char* why = AiDriveRefusal(true)) {
      AddInfoMessage(why);
      return false;
    }
    AiPathInfo k;
    std::string path;
    if (!LoadCarKnowledge(*w, GetCarCode(e.choice.carName), &k, &path)) {
      char line[160];
      std::snprintf(line, sizeof line, "%s %s", Tx("3a_cnocolon"), path.c_str());
      AddErrorMessage(line);
      return false;
    }
    // The fuel for this race and its stints, sent when it differs from what the driver carries.
    int stints = 1;
    // Fuel is a percentage. The clamp keeps the plan within 1 to 100, so it fits the message's
    // single bytes.
    const int total = std::clamp(k.PlanFuel(qualifying, &stints), 1, 100);
    if (total != e.driver.fuelStart) {
      const uint8_t m[8] = {kMsgAiFuel, e.driver.entrantId, 0, 0, uint8_t(total), uint8_t(total), 30, 1};
      ActionsSend(m, sizeof m);
    }
    // One byte more than the name field, zeroed, so a name of the full 24 bytes is still
    // terminated.
    char name[25] = {};
    std::memcpy(name, e.driver.name, 24);
    char line[160];
    std::snprintf(line, sizeof line, "%s : total %d%% (%d stint%s)", name, total, stints, stints == 1 ? "" : "s");
    AddInfoMessage(line);
  }
  return true;
}

void SetReady(Screen*, int, intptr_t) {
  // The order matters: CheckAiDrivers prints lines and sends fuel messages, so it runs last, when
  // the other checks have passed, and its fuel messages precede the ready message.
  if (RefuseDuringTrackChange("3a_setready") || LocalEntrantNotReady() || !CheckAiDrivers()) return;
  const uint8_t m[4] = {kMsgReady, 1, 0, 0};
  ActionsSend(m, 4);
}

void CancelReady(Screen*, int, intptr_t) {
  if (RefuseDuringTrackChange("3a_setready")) return;
  const uint8_t m[4] = {kMsgReady, 0, 0, 0};
  ActionsSend(m, 4);
}

void StepQualifying(Screen*, int flags, intptr_t value) {
  if (RefuseDuringJoinOrTrackChange("3a_cf_chqul")) return;
  // Bit 2 of the click flags marks the right button. Steps of ten stop at the limits: 55 goes up
  // to 60, and 4 goes down to 0.
  const int step = (flags & 2) ? 10 : 1;
  int q = g_netSession.qualifyingMinutes;
  if (value == 1 && q < kLongestQualifying) q = std::min(q + step, kLongestQualifying);
  if (value == 0 && q > 0) q = std::max(q - step, 0);
  SendSetting(kMsgQualifying, q);
}

void StepRaceLength(Screen*, int flags, intptr_t value) {
  if (AutocrossRoute()) {
    AddInfoMessage(Tx("3a_ac_fixlp"));
    return;
  }
  if (RefuseDuringJoinOrTrackChange("3a_cf_chlap")) return;
  const int step = (flags & 2) ? 10 : 1;
  // Steps count in codes, not laps, so their size grows along the scale: ten up from 95 is code
  // 105, which is 150 laps, and one up from 100 adds ten laps.
  const int code = std::clamp(g_netSession.raceLengthCode + (value == 1 ? step : -step), 0, kLongestRace);
  SendSetting(kMsgRaceLength, code);
}

void StepWind(Screen*, int, intptr_t value) {
  if (RefuseDuringJoinOrTrackChange("3a_cf_chwin")) return;
  SendSetting(kMsgWind, std::clamp(g_netSession.wind + (value == 1 ? 1 : -1), 0, 2));
}

// Builds the single-player option word from fixed bits and the two the player can toggle; hot lap
// mode leaves those two out. With only 0x80 chosen the word is 0x23 | 0x80 = 0xA3.
void ApplyHostOptions() {
  uint32_t word = 0x23;
  if (!g_hotLapMode) word |= uint32_t(g_singleHostOptions & 0xC0);
  g_netSession.hostOptions = word;
  SetGameCarsAndFlags(g_net.allowedCars, word);
}

void ToggleHostOption(Screen*, int, intptr_t bit) {
  g_singleHostOptions ^= int(bit) & 0xC0;
  ApplyHostOptions();
}

// ---- Start grids.

namespace {

void LoadGridFile(Screen*, const char* name, int) {
  RaceState* rs = g_raceState;
  // A grid that fails to load ends the action here, leaving the session settings and the selected
  // car as they were.
  if (!rs || !LoadGrid(*rs, name, nullptr, true)) return;
  TakeGridSettings();
  rs->CheckStart();
  // Comes after TakeGridSettings, which may have changed the selected car.
  ResetPreviewCar();
}

void SaveGridFile(Screen*, const char* name, int) {
  if (g_raceState) SaveGrid(*g_raceState, name);
}

}  // namespace

void AskGridName(Screen* s, int, intptr_t value) {
  if (g_net.messages.changingTrack) return;
  if (value == 1)
    OpenTextEntry(s, SaveGridFile, Tx("3h_gridsave"), 32, 0, "", 0, kEntrySave, "data/grids/%s.rac");
  else
    OpenTextEntry(s, LoadGridFile, Tx("3h_gridload"), 32, 0, "", 0, kEntryLoad, "data/grids/%s.rac");
}

// Carries the settings stored with the grid into the session directly, without messages. The local
// driver's car becomes the selected one only if the car table knows it.
void TakeGridSettings() {
  RaceState* rs = g_raceState;
  if (!rs) return;
  if (const RaceEntry* e = rs->FindLocalDriver()) {
    if (FindCarName(e->choice.carName) >= 0) CopyText(g_selectedCar, e->choice.carName, sizeof g_selectedCar);
  }
  // The grid's drivers arrived without join messages: outside programs hear of each one here.
  if (IsZiZuvOpen())
    for (int i = 0; i < rs->entrantCount; ++i) SendZiZuvNewPlayer(0, i);
  g_netSession.qualifyingMinutes = rs->qualifyingMinutes;
  g_netSession.raceLengthCode = rs->raceLengthCode;
  // Wind has three levels, 0 to 2, so a higher stored value is taken as the strongest.
  g_netSession.wind = std::min<int>(rs->wind, 2);
}

// The flags and the pending mark are cleared before the message leaves, so that nothing brought
// about by sending it is wiped afterwards.
void SendTrackLoadedState() {
  ClearTrackLoadedFlags();
  g_net.messages.trackChangePending = 0;
  const uint8_t m[4] = {23, 0, 0, 0};
  ActionsSend(m, 4);
}

// ---- Connections.

namespace {

char g_addressText[100];
// The connection number a kick or ban question is about: the question may be asked over the race.
uint8_t g_adminTarget = 0;

void EnterMessage(Screen* s, const char* text, int value) { ExecuteCommand(s, text, value); }

// Runs when the question is answered, so the target comes from g_adminTarget. Byte 2 tells kick
// (0) from ban (1) in this packet type.
void AnswerKick(Screen*, int, int) {
  const uint8_t packet[4] = {83, PlayerAt(g_adminTarget).connId, 0, 0};
  SendCommandToHost(packet, 4);
}

void AnswerBan(Screen*, const char* text, int) {
  // The ban length has one byte in the packet, so longer entries are cut: 1000 days is sent as
  // 255. Negative numbers become 0.
  const int days = std::clamp(TextToInt(text), 0, 9999);
  const uint8_t packet[4] = {83, PlayerAt(g_adminTarget).connId, 1, uint8_t(std::min(days, 255))};
  SendCommandToHost(packet, 4);
}

void SendVoteRequest(int kind, int n) {
  const uint8_t packet[4] = {21, uint8_t(kind), PlayerAt(n).connId, 0};
  SendCommandPacket(0, packet, 4);
}

}  // namespace

void AddressPlayer(Screen* s, int flags, intptr_t connection) {
  const int n = int(connection);
  if (n < 0 || n >= PlayerCount()) return;
  const Player& p = PlayerAt(n);
  char name[25] = {};
  std::memcpy(name, (g_control && g_shift) ? p.userName : p.driverName, 24);
  // The flag belongs to SetupScreen, so it is set only when the click came from that screen; for
  // any other Screen the cast would be wrong.
  if (g_setupScreen && s == &g_setupScreen->screen) ActionScreen(s)->textEntryOpen = 1;
  // Bit 1 of the click flags opens the chat entry with the name already in the text. Otherwise a
  // text box opens, and its answer goes to ExecuteCommand through EnterMessage.
  if (flags & 1) {
    std::snprintf(g_addressText, sizeof g_addressText, "^3%s^7 - ^8", name);
    OpenChatEntry(s, g_addressText);
  } else {
    OpenTextEntry(s, EnterMessage, Tx("3a_entermsg"), 96, 0, name, 0, kEntryText, nullptr);
  }
  SetTextEntryOpened();
}

namespace {

// An administrator's question about guest n ("%s" driver and user name), or, without the rights, the
// vote request of that kind (1 kick, 2 ban). Null when nothing is to be asked.
const char* AdminQuestion(int n, int voteKind, const char* key) {
  // Connection 0 can be neither kicked nor banned, and a number past the list may belong to a
  // guest who has left.
  if (n < 1 || n >= PlayerCount()) return nullptr;
  if (!OwnIsAdmin()) {
    SendVoteRequest(voteKind, n);
    return nullptr;
  }
  g_adminTarget = uint8_t(n);
  // Static because the text is handed to a box that outlives this call; the next question
  // overwrites it.
  static char question[128];
  const Player& p = PlayerAt(n);
  char driver[25] = {}, user[25] = {};
  std::memcpy(driver, p.driverName, 24);
  std::memcpy(user, p.userName, 24);
  std::snprintf(question, sizeof question, Tx(key), driver, user);
  return question;
}

}  // namespace

// A null question means that the vote request has already been sent or that the target doesn't
// qualify, so no box opens.
void KickGuest(Screen* s, int, intptr_t connection) {
  if (const char* question = AdminQuestion(int(connection), 1, "3h_kickplyr"))
    OpenMessageBox(s, AnswerKick, question, Tx("3a_plydisco"), 0, 0, 0);
}

// Same path as KickGuest, but the question asks for a number of days, entered in up to four
// characters and read by AnswerBan.
void BanGuest(Screen* s, int, intptr_t connection) {
  if (const char* question = AdminQuestion(int(connection), 2, "3h_howlongb"))
    OpenTextEntry(s, AnswerBan, question, 4, 0, "", 0, kEntryText, nullptr);
}

}  // namespace kvz

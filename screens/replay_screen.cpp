// The replay selection screen.
#include "screens/replay_screen.h"

#include <algorithm>
#include <cerrno>
#include <cstdio>
#include <cstring>
#include <string>

#include "core/config.h"
#include "core/fileutil.h"
#include "core/input.h"
#include "core/program.h"
#include "core/services.h"
#include "core/track_sites.h"
#include "core/uitext.h"
#include "race/race_services.h"
#include "race/race_state.h"
#include "race/replay_services.h"
#include "ui/button.h"
#include "ui/codepage.h"
#include "ui/furniture.h"
#include "ui/message.h"
#include "ui/message_box.h"
#include "ui/text_entry.h"
#include "screens/key_codes.h"

namespace kvz {

ReplayScreen* g_replayScreen = nullptr;
int g_replaySort = kSortNewest;

namespace {

// A replay name may have at most 63 characters: play refuses 64 or more, and delete and rename
// pass 63 to the name check.
constexpr int kNameLimit = 64;
constexpr float kReplayRowHeight = 0.05f, kReplayListTop = -0.875f;

// The replay the list selects when it is next built: 0 single-player, 1 multiplayer.
int g_rememberedKind = 0;
char g_rememberedName[64] = {};

// The cast works because the Screen is the first member of ReplayScreen; it must stay there.
ReplayScreen* AsReplayScreen(Screen* s) { return reinterpret_cast<ReplayScreen*>(s); }

std::string SprFolder() { return "data/spr"; }
std::string MprFolder() { return "data/" + g_mprFolder; }

// The flag picks both folder and extension, so the single-player replay "abc" gives
// "data/spr/abc.spr".
std::string ReplayPath(bool multiplayer, const char* name) {
  return (multiplayer ? MprFolder() + "/" + name + ".mpr" : SprFolder() + "/" + name + ".spr");
}

// Null when nothing is selected (-1) or the index lies past the list. The pointer leads into the
// list, so do not keep it across BuildReplayList.
const FileListEntry* Selected(const ReplayScreen* r) {
  if (r->selected < 0 || r->selected >= r->list.count) return nullptr;
  return &r->list.entries[size_t(r->selected)];
}

// The listed name (a cut name cannot name the file and is refused where it would be used).
const char* FullName(const FileListEntry& e) { return e.fullName.empty() ? e.name : e.fullName.c_str(); }

const char* WindText(int wind) { return Tx(wind == 0 ? "3a_zerowind" : (wind == 1 ? "3a_low_wind" : "3a_highwind")); }

std::string RaceLengthText(int code) {
  char line[64];
  // Codes from 191 up are read as hours, the rest as laps, with zero laps meaning practice. One
  // hour and one lap have texts of their own; the other texts are formats that take the number.
  if (code > 190) {
    const int hours = HoursFromLengthCode(code);
    if (hours == 1)
      std::snprintf(line, sizeof line, "%s", Tx("3a_race1hou"));
    else
      std::snprintf(line, sizeof line, Tx("3a_racexhou"), hours);
  } else {
    const int laps = LapsFromLengthCode(code);
    if (laps == 0)
      std::snprintf(line, sizeof line, "%s", Tx("3a_practice"));
    else if (laps == 1)
      std::snprintf(line, sizeof line, "%s", Tx("3a_race1lap"));
    else
      std::snprintf(line, sizeof line, Tx("3a_racexlap"), laps);
  }
  return line;
}

void SetLine(TextPage& page, int line, const std::string& text) {
  // A line outside the page is dropped, so FillInfo can count its lines up without checking them.
  if (line >= 0 && line < TextPage::kLines) CopyText(page.lines[line], text.c_str(), TextPage::kLineSize);
}

// The header of the selected replay line by line, or the reason it cannot be read.
void FillInfo(ReplayScreen* r, const FileListEntry& e) {
  TextPage& page = r->info;
  page.Clear(0);
  std::string failure;
  ReplayInfo info;
  // The flag decides which reader gets the name. Result 6 means the file could not be opened, and
  // other non-zero results are shown as an obsolete replay.
  const int result = e.inSecondFolder ? ReadMprInfo(FullName(e), &info) : ReadSprInfo(FullName(e), &info);
  if (result == 6)
    failure = TranslateMessageText("Could not open file :");
  else if (result != 0)
    failure = TranslateMessageText("Obsolete replay");
  if (!failure.empty()) {
    // A text that ends in a colon expects the file name after it; the obsolete text has no colon
    // and stands alone.
    if (failure.back() == ':') failure += std::string(" ") + e.name;
    SetLine(page, 0, failure);
    return;
  }
  char track[33];
  CopyText(track, info.trackName, sizeof track);
  SetLine(page, 0, std::string("^7") + e.name);
  SetLine(page, 2, track);
  int line = 3;
  const int site = GetTrackSiteIndex(track);
  // An unknown track has no site entry to look up, so the configuration and weather lines are left
  // out and the count stays at 3.
  if (site >= 0) {
    const TrackSite& t = g_trackSites[site];
    // Configurations count from 1, and the stored number is forced into the site's range. With
    // three configurations, 0 becomes 1 and 7 becomes 3.
    const int configuration = std::clamp(int(info.configuration) - 1, 0, t.configurationCount - 1) + 1;
    std::string c = ConfigurationName(site, configuration);
    if (info.reversed) c += std::string(" ") + Tx(kReversedKey);
    SetLine(page, 3, c);
    // The upper bound is held at 0 or more, so a site without light schemes still gives a valid
    // range to clamp to.
    const int scheme = std::clamp(int(info.weather), 0, std::max(t.lightSchemeCount - 1, 0));
    const char* weather = Tx(kWeatherKeys[t.lightWeathers[scheme] % 3]);
    const char* time = Tx(kTimeOfDayKeys[t.lightTimes[scheme] % 8]);
    SetLine(page, 4, g_wordOrderFlag ? std::string(time) + " " + weather : std::string(weather) + " " + time);
    line = 5;
  }
  ++line;  // an empty line
  if (info.hotLapping) {
    SetLine(page, line++, Tx("3a_hlselect"));
  } else {
    std::string kind = Tx("3a_spselect");
    // The number of entrants is added unless it is exactly one.
    if (info.entrantCount != 1) kind += " (" + std::to_string(int(info.entrantCount)) + ")";
    SetLine(page, line++, kind);
    SetLine(page, line++, WindText(info.wind));
    SetLine(page, line++, RaceLengthText(info.raceLengthCode));
  }
  ++line;
  char version[9];
  CopyText(version, info.versionText, sizeof version);
  char prefix[32];
  std::snprintf(prefix, sizeof prefix, "KVZ %s -", version);
  SetLine(page, line, FormatRaceTime(prefix, true, info.length, 0));
}

void CloseReplayScreen(Screen* s, int, intptr_t) { CloseScreen(s); }
// Callback of the question box. The fixed answer 1 takes DeleteReplay past its question to the
// removal itself.
void ConfirmDelete(Screen* s, int, int) { DeleteReplay(s, 1, 0); }

void DrawList(ReplayScreen* r) {
  Screen* s = &r->screen;
  const int n = r->list.count;
  float rowEnd = 0.95f;
  if (n > kReplayRows) {
    // The list can shrink between frames, so the scroll position is limited again before use: 40
    // replays allow a first row of 5 at most.
    r->firstRow = std::clamp(r->firstRow, 0, n - kReplayRows);
    AddScrollBar(s, 0.2f, 0.925f, kReplayListTop, 0.95f, -kReplayListTop, &r->firstRow, kReplayRows, n);
    rowEnd = 0.925f;
  } else {
    r->firstRow = 0;
  }
  const bool all = g_allSprMpr == 0;
  float y = kReplayListTop;
  for (int k = 0; k < kReplayRows && r->firstRow + k < n; ++k, y += kReplayRowHeight) {
    const int i = r->firstRow + k;
    const FileListEntry& e = r->list.entries[size_t(i)];
    const ColourBytes* c = i == r->selected ? &g_uiColours.textSelected : &g_uiColours.textUnselected;
    // The button carries the list index, not the row on the page, and SelectReplayRow gets it as
    // its row. With both kinds listed the name cell ends at 0.65 to leave room for the type.
    AddButtonPlain(s, 0.2f, y, all ? 0.65f : 0.75f, y + kReplayRowHeight, i, e.name, 0, 0, 0, c, SelectReplayRow);
    if (all)
      AddButtonPlain(s, 0.65f, y, 0.75f, y + kReplayRowHeight, i, e.inSecondFolder ? "MPR" : "SPR", 0, 0, 0, c,
                     SelectReplayRow);
    // The date cell gets no screen and no handler, so selecting is left to the name and type
    // cells.
    AddButtonPlain(nullptr, 0.75f, y, rowEnd, y + kReplayRowHeight, 0, e.dateText, 0, 0, 0, c, nullptr);
  }
}

void DrawChoices(ReplayScreen* r) {
  Screen* s = &r->screen;
  auto pick = [](bool on) { return on ? &g_uiColours.textSelected : &g_uiColours.textUnselected; };
  // The button values are a contract with the handlers: 1 and 2 are the sort choices SetReplaySort
  // accepts, while the kind buttons below pass the g_allSprMpr value itself.
  AddButton(s, 0.2f, -0.95f, 0.75f, -0.9f, 1, Tx("3a_namesort"), 0, 0, 4, pick(g_replaySort == kSortByName),
            SetReplaySort);
  AddButton(s, 0.75f, -0.95f, 0.95f, -0.9f, 2, Tx("3a_datesort"), 0, 0, 4, pick(g_replaySort == kSortNewest),
            SetReplaySort);
  AddButton(s, 0.2f, 0.9f, 0.45f, 0.95f, 0, Tx("3g_all_caps"), 0, 0, 4, pick(g_allSprMpr == 0), SetReplayKind);
  AddButton(s, 0.45f, 0.9f, 0.7f, 0.95f, 1, "SPR", 0, 0, 4, pick(g_allSprMpr == 1), SetReplayKind);
  AddButton(s, 0.7f, 0.9f, 0.95f, 0.95f, 2, "MPR", 0, 0, 4, pick(g_allSprMpr == 2), SetReplayKind);
  if (Selected(r))
    AddButton(s, -1.0f, 0.675f, -0.75f, 0.825f, 0, Tx("3g_play_btn"), 0, 0, 3, &g_uiColours.buttonGreen,
              PlaySelectedReplay);
  AddButton(s, -1.0f, 0.85f, -0.75f, 1.0f, 0, Tx("3a_cancelbt"), 0, 0, 3, &g_uiColours.buttonRed, CloseReplayScreen);
}

void DrawInfo(ReplayScreen* r) {
  if (!Selected(r) || !r->info.lines[0][0]) return;
  Screen* s = &r->screen;
  const int lines = r->info.CountLines();
  // The text starts 0.02 below the top of the box and takes 0.05 a line, so the extra 0.04 leaves
  // the same margin below. Eleven lines put the bottom at -0.06.
  const float bottom = -0.65f + 0.05f * float(lines) + 0.04f;
  DrawRoundedBoxNow(&MessageColours[kColDark32], 0, -0.5f, -0.65f, 0.1f, bottom, 0, 0);
  r->info.AddButtons(-0.48f, 0.08f, -0.63f, 0.05f, &MessageColours[kColWhite]);
  const float y = bottom + 0.025f;
  // Answer 0 makes DeleteReplay open its question instead of removing the file.
  AddButton(s, -0.2f, y, -0.05f, y + 0.05f, 0, Tx("3a_del_butt"), 0, 0, 4, &g_uiColours.bigText,
            [](Screen* o, int, intptr_t) { DeleteReplay(o, 0, 0); });
  AddButton(s, -0.05f, y, 0.1f, y + 0.05f, 0, Tx("3g_rename_b"), 0, 0, 4, &g_uiColours.bigText, PromptRenameReplay);
}

Screen* UpdateReplayScreen(Screen* s) {
  ReplayScreen* r = AsReplayScreen(s);
  // A closed screen is freed here, and the null result tells the caller that the pointer is gone.
  if (!s->active) {
    // A newer replay screen may have taken over the pointer, so it is cleared only while it still
    // names this one.
    if (g_replayScreen == r) g_replayScreen = nullptr;
    delete r;
    return nullptr;
  }
  UpdateChildScreen(s);
  // A replay asked for from outside the menus starts once this screen is out of the way.
  if (g_handOverKind != 0 && !s->child) {
    // The object outlives this call; it is deleted when a later update finds it inactive.
    CloseScreen(s);
    return s;
  }
  // A covered screen stays alive but adds no buttons of its own.
  if (IsScreenCovered(s)) return s;
  const char* title = g_allSprMpr == 1 ? Tx("3a_tit_sprs") : (g_allSprMpr == 2 ? Tx("3a_tit_mprs") : Tx("3g_repl_sel"));
  DrawScreenTitle(title, 0, 0);
  DrawList(r);
  DrawChoices(r);
  DrawInfo(r);
  return s;
}

void HandleReplayKey(Screen* s, int key) {
  switch (key) {
    // Enter does the same as the play button, and nothing happens when no row is selected.
    case kKeyEnter: PlaySelectedReplay(s); return;
    case kKeyEsc:
    case 'Q':
    case 'X': CloseScreen(s); return;
    case 'H': ToggleMessageHistory(); return;
    case 'T': OpenChatEntry(s, nullptr); return;
    case kKeySlash:
    case kKeyNumpadSlash: OpenChatEntry(s, "/"); return;
    default: return;
  }
}

}  // namespace

void RememberReplay(int kind, const char* name) {
  // A non-zero kind is stored as 1 because BuildReplayList compares it directly with the list's
  // folder flag. A null name is stored as empty.
  g_rememberedKind = kind ? 1 : 0;
  CopyText(g_rememberedName, name ? name : "", sizeof g_rememberedName);
}

Screen* OpenReplayScreenOnce(Screen* owner, ReplayChosenFn chooseSpr, ReplayChosenFn chooseMpr) {
  // The child is returned whatever screen it is, and the two callbacks are then not used.
  if (owner->child) return owner->child;
  return OpenChildScreen(owner, OpenReplayScreen(owner, chooseSpr, chooseMpr));
}

Screen* OpenReplayScreen(Screen* owner, ReplayChosenFn chooseSpr, ReplayChosenFn chooseMpr) {
  auto* r = new ReplayScreen();
  g_replayScreen = r;
  InitScreen(&r->screen, owner, UpdateReplayScreen, HandleReplayKey, HandleScreenMouse, "replay", 1);
  r->chooseSpr = chooseSpr;
  r->chooseMpr = chooseMpr;
  // The setting must be 0, 1 or 2 for one of the kind buttons to be marked.
  g_allSprMpr = std::clamp(g_allSprMpr, 0, 2);
  // This may select the remembered replay at once, so the screen and its callbacks are set up
  // first.
  BuildReplayList(r);
  SetFocusScreen(&r->screen);
  return &r->screen;
}

// False as well while a child such as the delete question or the rename entry is open on top.
bool IsReplayScreenOpen() { return g_replayScreen && !g_replayScreen->screen.child; }
bool IsReplayScreenIdle() { return IsReplayScreenOpen(); }

int BuildReplayList(ReplayScreen* r) {
  const std::string spr = SprFolder() + "/*.spr", mpr = MprFolder() + "/*.mpr";
  switch (g_allSprMpr) {
    case 1: r->list.Fill(spr.c_str(), g_replaySort, kNameLimit); break;
    case 2:
      r->list.Fill(mpr.c_str(), g_replaySort, kNameLimit);
      // Here the multiplayer folder is the first and sole folder of the fill, so the flag has to
      // be set by hand. The path, the header reader and the play callback are all chosen by it.
      r->list.FlagAllSecondFolder();
      break;
    default: r->list.Fill(spr.c_str(), g_replaySort, kNameLimit, nullptr, false, mpr.c_str()); break;
  }
  r->firstRow = 0;
  // This must come before the search below: SelectReplayRow plays a row that is already selected,
  // so an old index could start a replay during a rebuild.
  r->selected = -1;
  for (int i = 0; i < r->list.count; ++i) {
    const FileListEntry& e = r->list.entries[size_t(i)];
    // The kind is compared too, since a single-player and a multiplayer replay may share a name.
    if (!EqualsNoCase(e.name, g_rememberedName) || e.inSecondFolder != g_rememberedKind) continue;
    SelectReplayRow(&r->screen, 0, i);
    // Scrolls just far enough to make the selected replay the last visible row: index 40 gives a
    // first row of 6.
    if (i >= kReplayRows) r->firstRow = i - (kReplayRows - 1);
  }
  return r->list.count;
}

void SelectReplayRow(Screen* s, int, intptr_t row) {
  ReplayScreen* r = AsReplayScreen(s);
  if (row < 0 || row >= r->list.count) return;
  // A second click on the selected row plays it.
  if (row == r->selected) {
    PlaySelectedReplay(s);
    return;
  }
  r->info.Clear(0);
  r->selected = int(row);
  const FileListEntry& e = r->list.entries[size_t(row)];
  // Remembering the row lets the selection survive the rebuild after a change of sort or kind.
  RememberReplay(e.inSecondFolder, e.name);
  FillInfo(r, e);
}

void PlaySelectedReplay(Screen* s, int, intptr_t) {
  ReplayScreen* r = AsReplayScreen(s);
  const FileListEntry* e = Selected(r);
  if (!e) return;
  // A cut name would point to no file or to a different one, so the replay is refused and the
  // screen stays open.
  if (e->truncated || std::strlen(FullName(*e)) >= size_t(kNameLimit)) {
    AddErrorMessage(Tx("3a_namelong"));
    return;
  }
  const std::string name = FullName(*e);
  ReplayChosenFn choose = e->inSecondFolder ? r->chooseMpr : r->chooseSpr;
  // The callback gets the parent, not this screen, and a copy of the name that does not depend on
  // the list. Without a callback the screen just closes.
  if (choose) choose(s->parent, name.c_str());
  CloseScreen(s);
}

void SetReplaySort(Screen* s, int, intptr_t value) {
  if (value != 1 && value != 2) return;
  g_replaySort = value == 1 ? kSortByName : kSortNewest;
  BuildReplayList(AsReplayScreen(s));
}

void SetReplayKind(Screen* s, int, intptr_t value) {
  // Choosing the kind already shown does nothing, which keeps the scroll position.
  if (value < 0 || value > 2 || value == g_allSprMpr) return;
  g_allSprMpr = int(value);
  BuildReplayList(AsReplayScreen(s));
}

void DeleteReplay(Screen* s, int answer, int) {
  ReplayScreen* r = AsReplayScreen(s);
  // The selection is looked up again on each call, so the confirmed call works on the row selected
  // at that moment, not on one stored with the question.
  const FileListEntry* e = Selected(r);
  if (!e) return;
  if (answer == 0) {
    OpenMessageBox(s, ConfirmDelete, Tx("3g_deletrep"), e->name, 0, 0, 1);
    return;
  }
  const std::string path = ReplayPath(e->inSecondFolder, FullName(*e));
  // The name check comes first, so a name that fails it never reaches the removal. Both failures
  // give the same message and leave the list as it was.
  if (!IsPlainFileName(FullName(*e), kNameLimit - 1) || std::remove(ResolvePath(path).c_str()) != 0) {
    ShowMessage(s, Tx("3g_repnodel"));
    return;
  }
  BuildReplayList(r);
}

void PromptRenameReplay(Screen* s, int, intptr_t) {
  const FileListEntry* e = Selected(AsReplayScreen(s));
  if (!e) return;
  OpenTextEntry(s, RenameReplay, Tx("3g_newnmrep"), kNameLimit, 0, e->name, 0, kEntryText, nullptr);
}

void RenameReplay(Screen* s, const char* newName, int) {
  if (!newName || !newName[0]) {
    ShowMessage(s, Tx("3g_repnonam"));
    return;
  }
  ReplayScreen* r = AsReplayScreen(s);
  const FileListEntry* e = Selected(r);
  if (!e) return;
  // The kind is taken from the selected entry, so a rename keeps the folder and the extension.
  const bool multiplayer = e->inSecondFolder != 0;
  // A typed name stays a file of the replay folder.
  if (!IsPlainFileName(newName, kNameLimit - 1)) {
    ShowMessage(s, TranslateMessageText("Invalid characters"));
    return;
  }
  const std::string to = ReplayPath(multiplayer, newName);
  if (FileExists(to)) {
    ShowMessage(s, GetMessageText(34));
  } else if (RenameNoReplace(ReplayPath(multiplayer, FullName(*e)), to)) {
    // Stored before the rebuild below, so that the renamed replay is found and selected again.
    RememberReplay(multiplayer, newName);
  } else if (FileExists(to)) {
    // Taken between the look and the rename: nothing was overwritten.
    ShowMessage(s, GetMessageText(34));
  }
  // The list is also read again after a refused rename, which shows files that have appeared
  // meanwhile.
  BuildReplayList(r);
}

// 76 rows give 0.5, so that the page still takes the height of 38 full rows. Zero rows give 1
// without a division.
float GetListScale(int rows) { return rows > 38 ? 38.0f / float(rows) : 1.0f; }

}  // namespace kvz

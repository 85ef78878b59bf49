// The track selection screen: the seven sites in a column, the chosen site's configurations and light
// schemes, its layouts on the host, the length of the highlighted route; OK applies the choice here
// or sends it to the host.
#include "screens/track_screen.h"

#include <algorithm>
#include <cstdio>
#include <strings.h>

#include "core/config.h"
#include "core/fileutil.h"
#include "core/frame.h"
#include "core/input.h"
#include "core/profile.h"
#include "core/services.h"
#include "core/textutil.h"
#include "core/uitext.h"
#include "net/net_context.h"
#include "race/race_services.h"
#include "race/session.h"
#include "screens/entry_screen.h"
#include "screens/menu_screens.h"
#include "ui/button.h"
#include "ui/button_mouse.h"
#include "ui/furniture.h"
#include "ui/message.h"
#include "ui/message_box.h"
#include "world/layout.h"
#include "world/world.h"
#include "screens/key_codes.h"

namespace kvz {

// Lets the player pick a site, a route, a light scheme and a layout, and turns the pick into a
// loaded track or a command to the host. The buttons edit the screen's own TrackChoice;
// g_trackChoice changes only when a local commit reaches ApplyTrackChoice. A commit runs over
// several updates of UpdateTrackScreen, which keeps the screen alive after closing until the work
// is over. Layouts work differently: the newest file of a route is the selected one, so selecting
// means changing file times and reading the list again. The global pointer limits the program to
// one such screen and lets RefreshTrackScreen find it.
TrackScreen* g_trackScreen = nullptr;

namespace {

constexpr uint32_t kCommandBusyMs = 1500;
constexpr ColourBytes kHighlight{224, 224, 224, 0};
constexpr ColourBytes kGreyed{148, 148, 148, 0};

TrackScreen* AsTrackScreen(Screen* s) { return reinterpret_cast<TrackScreen*>(s); }

// Stage 16 counts as loading even when IsLoading says otherwise, so the screen goes on calling
// LoadStep and blocking input through it.
bool TrackLoading() { return g_trackWorld && (g_trackWorld->IsLoading() || g_trackWorld->loadStage == 16); }
// Comparing the signed difference keeps this right when the 32-bit clock wraps: with busyUntil at
// 500 and the clock at 4294967000, the difference is 796 and the screen is still busy.
bool Busy(const TrackScreen* t) { return int32_t(t->busyUntil - g_timeNow) > 0; }
// A local choice whose track is loading takes no input.
bool LocalLoading(const TrackScreen* t) { return !t->fromSetup && TrackLoading(); }

// This computer decides the layouts: alone or hosting, and not hot lapping.
bool ListsLayouts() { return g_net.hosting && !g_hotLapMode; }

// Builds the route's prefix for layout files: for a site code AB, configuration 2 reversed gives
// AB2R. An unknown or empty site gives an empty string.
std::string ChoiceCode(const TrackChoice& c) {
  const int site = FindTrackSite(c.name);
  if (site < 0) return "";
  char code[16];
  std::snprintf(code, sizeof code, "%s%d%s", g_trackSites[site].code, c.configuration, c.reversed ? "R" : "");
  return code;
}

std::string LayoutPath(const char* name) { return LayoutFilePath(name); }

// The layouts of the chosen route; the newest is preselected unless it is the unnamed one.
int RefreshLayoutList(TrackScreen* t) {
  t->layouts.Clear();
  t->selectedLayout = -1;
  t->defaultLayout[0] = 0;
  if (!ListsLayouts() || !t->choice.name[0]) return 0;
  const std::string code = ChoiceCode(t->choice);
  std::snprintf(t->defaultLayout, sizeof t->defaultLayout, "%s_", code.c_str());
  const std::string unnamed = LayoutPath(t->defaultLayout);
  // The unnamed layout must exist on disk, since "no layout selected" is expressed by that file
  // being the newest.
  if (!FileExists(unnamed)) WriteEmptyLayout(unnamed);
  // The underscore keeps the directions apart: AB1_* does not match the files of AB1R.
  const std::string pattern = LayoutPath((code + "_*").c_str());
  t->layouts.Fill(pattern.c_str(), kSortByName, 32);
  if (t->layouts.count == 0) return 1;
  const int newest = t->layouts.FindNewest();
  // When the unnamed layout is the newest, selectedLayout stays -1 and the screen shows that none
  // is selected.
  const bool unnamedNewest = newest >= 0 && strcasecmp(t->layouts.entries[size_t(newest)].name, t->defaultLayout) == 0;
  char keep[64] = {};
  if (newest >= 0 && !unnamedNewest) CopyText(keep, t->layouts.entries[size_t(newest)].name, sizeof keep);
  // The unnamed layout is not offered as a row. Removing it can shift the indices, so the newest
  // entry is looked up again instead of reusing the earlier index.
  t->layouts.Remove(t->defaultLayout);
  if (keep[0]) t->selectedLayout = t->layouts.FindNewest();
  t->layouts.selected = t->selectedLayout;
  return 1;
}

// Copies the current track into the screen. SelectTrackSite comes first because a change of site
// resets the whole choice; the other fields would be lost if they were set before it. The list is
// read again at the end, as it depends on the configuration and direction just copied.
void SyncTrackScreen(TrackScreen* t) {
  const int site = FindTrackSite(g_trackChoice.name);
  if (site >= 0) {
    SelectTrackSite(&t->screen, 0, site);
    t->choice.configuration = g_trackChoice.configuration;
    t->choice.reversed = g_trackChoice.reversed;
    t->choice.lightScheme = g_trackChoice.lightScheme;
  }
  RefreshLayoutList(t);
}

// True only when site, configuration, direction and light scheme all match a world that did not
// fail. The layout is not compared, so changing only the layout leaves OK as a plain close.
bool ChoiceIsLoaded(const TrackScreen* t) {
  const World* w = g_trackWorld;
  return w && !w->failed && strncasecmp(w->siteName, t->choice.name, sizeof w->siteName) == 0 &&
         w->configuration == t->choice.configuration && w->reversed == t->choice.reversed &&
         w->lightScheme == t->choice.lightScheme;
}

void CloseTrack(Screen* s, int, intptr_t) { CloseScreen(s); }

void CommitTrackChoice(TrackScreen* t) {
  if (!t->fromSetup) {
    ApplyTrackChoice(t->choice);
    return;
  }
  uint8_t packet[kTrackChoiceBytes];
  WriteTrackChoice(t->choice, packet);
  SendCommandToHost(packet, sizeof packet);
  // The deadline keeps the screen up and without choices for 1.5 seconds after sending;
  // UpdateTrackScreen frees it once that time has passed.
  t->busyUntil = g_timeNow + kCommandBusyMs;
}

void DeleteLayoutAnswer(Screen* s, int, int) {
  TrackScreen* t = AsTrackScreen(s);
  // Checked again, because the list may have been read anew while the question was open.
  if (t->selectedLayout < 0 || t->selectedLayout >= t->layouts.count) return;
  std::remove(ResolvePath(LayoutPath(t->layouts.entries[size_t(t->selectedLayout)].name)).c_str());
  RefreshLayoutList(t);
}

void DeleteLayout(Screen* s, int, intptr_t) {
  TrackScreen* t = AsTrackScreen(s);
  if (t->selectedLayout < 0 || t->selectedLayout >= t->layouts.count) return;
  OpenMessageBox(s, DeleteLayoutAnswer, Tx("3g_delete_l"), t->layouts.entries[size_t(t->selectedLayout)].name, 0, 0, 1);
}

void DrawChoices(TrackScreen* t, int site) {
  Screen* s = &t->screen;
  const TrackSite& ts = g_trackSites[site];
  const ColourBytes* on = &g_uiColours.textSelected;
  const ColourBytes* off = &g_uiColours.textUnselected;
  if (ts.lightSchemeCount >= 2) {
    AddButton(nullptr, -0.6f, -0.95f, -0.2f, -0.9f, 0, Tx("3a_weth_hdr"), -1, 0, 12, &g_uiColours.titleGrey, nullptr);
    static char names[kMaxSiteLightSchemes][64];
    // Each button needs a text that is still there after this function returns, hence a static
    // line for each scheme.
    for (int i = 0; i < ts.lightSchemeCount; ++i) {
      std::snprintf(names[i], sizeof names[i], "%s %s", Tx(kWeatherKeys[ts.lightWeathers[i]]),
                    Tx(kTimeOfDayKeys[ts.lightTimes[i]]));
      const float y = -0.9f + 0.05f * float(i);
      AddButtonPlain(s, -0.6f, y, -0.2f, y + 0.05f, i, names[i], 0, 0, 26, i == t->choice.lightScheme ? on : off,
                     SelectLightScheme);
    }
  }
  AddButton(nullptr, -0.1f, -0.95f, 0.3f, -0.9f, 0, Tx("3a_cnfg_hdr"), -1, 0, 12, &g_uiColours.titleGrey, nullptr);
  // Route buttons carry twice the configuration, plus one for reversed: configuration 1 uses 2 and
  // 3, configuration 2 uses 4 and 5. SelectConfiguration takes the same number apart.
  const int chosen = 2 * t->choice.configuration + t->choice.reversed;
  float y = -0.9f;
  for (int i = 0; i < ts.configurationCount; ++i, y += 0.05f) {
    const int value = 2 * (i + 1);
    const bool reversible = ts.reversible[i] != 0;
    // A reversible route gives up the right 0.1 of its row to the button for the reversed
    // direction.
    AddButtonPlain(s, -0.1f, y, reversible ? 0.2f : 0.3f, y + 0.05f, value, Tx(ts.configurationNames[i]), 0, 0, 26,
                   chosen == value ? on : off, SelectConfiguration);
    if (reversible)
      AddButtonPlain(s, 0.2f, y, 0.3f, y + 0.05f, value + 1, Tx(kReversedKey), 0, 0, 26,
                     chosen == value + 1 ? on : off, SelectConfiguration);
  }
  if (t->layouts.count > 0) {
    if (t->selectedLayout >= 0) {
      AddButton(nullptr, -0.1f, y, 0.1f, y + 0.05f, 0, Tx("3h_layt_hdr"), -1, 0, 12, &g_uiColours.titleGrey, nullptr);
      AddButton(s, 0.1f, y, 0.2f, y + 0.05f, 0, Tx("3a_del_butt"), 0, 0, 4, &g_uiColours.bigText, DeleteLayout);
      // The value -1 stands for the unnamed layout in SelectLayout, so clearing uses the same path
      // as choosing.
      AddButton(s, 0.2f, y, 0.3f, y + 0.05f, -1, Tx("3h_clear_bt"), 0, 0, 4, &g_uiColours.bigText, SelectLayout);
    } else {
      std::snprintf(t->layoutHeader, sizeof t->layoutHeader, "%s : %s", Tx("3h_layt_hdr"), Tx("3h_none_sel"));
      AddButton(nullptr, -0.1f, y, 0.3f, y + 0.05f, 0, t->layoutHeader, -1, 0, 12, &g_uiColours.titleGrey, nullptr);
    }
    // Start and limit move together: with 3 configurations the list begins at -0.7 with a limit of
    // 32, and one more configuration lowers it by 0.05 and takes one off the limit.
    t->layouts.Draw(s, SelectLayout, -0.1f, 0.3f, y + 0.05f, 0.05f, 35 - ts.configurationCount, t->selectedLayout);
  }
  // The highlighted route's length.
  const int c = t->choice.configuration - 1;
  if (c >= 0 && c < kMaxSiteConfigurations && t->outlines[c].pointCount > 0) {
    const float metres = t->outlines[c].length;
    const bool metric = g_speedDisplay != 0;
    // A route of 5000 metres reads as 5.0 in kilometres, or about 3.11 in miles when
    // g_speedDisplay is 0.
    const float value = metric ? metres / 1000.0f : metres * 0.00062138814f;
    const char* word = Tx("3a_info_cir");
    std::snprintf(t->status, sizeof t->status, Tx(metric ? "3g_x_x_km__" : "3g_x_x_mile"), word, double(value));
    AddButton(nullptr, -0.65f, 0.85f, 0.0f, 0.95f, 0, t->status, 0, 0, 14, &g_uiColours.textSelected, nullptr);
  }
}

void DrawSites(TrackScreen* t) {
  Screen* s = &t->screen;
  const float h = 2.0f / kTrackSiteCount;
  const int chosen = FindTrackSite(t->choice.name);
  for (int i = 0; i < kTrackSiteCount; ++i) {
    const float y0 = -1.0f + h * float(i);
    // Autocross cannot be hot lapped. The button gets neither screen nor callback here, and
    // SelectTrackSite refuses the site as well.
    const bool greyed = g_hotLapMode && i == kAutocrossSite;
    const ColourBytes* colour = greyed ? &kGreyed : (i == chosen ? &kHighlight : &g_uiColours.bigText);
    AddButton(greyed ? nullptr : s, 0.4f, y0 + 0.01f, 1.0f, y0 + h - 0.01f, i, g_trackSites[i].name, 0, 0, 4, colour,
              greyed ? nullptr : SelectTrackSite);
  }
}

void FreeTrackScreen(TrackScreen* t) {
  if (g_trackScreen == t) g_trackScreen = nullptr;
  delete t;
}

Screen* UpdateTrackScreen(Screen* s) {
  TrackScreen* t = AsTrackScreen(s);
  if (g_gameMode == kModeRunning && s->active && !s->child) CloseScreen(s);
  // A closed screen is freed only when no commit is pending, the busy time has run out and, for a
  // local choice, the track has finished loading. Freeing it sooner would leave nobody here to
  // call LoadStep.
  if (!s->active && !t->commitState && !Busy(t) && (t->fromSetup || !TrackLoading())) {
    FreeTrackScreen(t);
    return nullptr;
  }
  // Cleared on each update and set again only when the green OK is drawn, so Enter commits only
  // what the screen currently offers.
  t->okKind = 0;
  UpdateChildScreen(s);
  if (IsScreenCovered(s)) return s;
  const int site = FindTrackSite(t->choice.name);
  DrawScreenTitle(site >= 0 ? g_trackSites[site].name : Tx("3a_tit_trak"), 0, 0);
  auto loadingLabel = [] {
    AddButton(nullptr, -0.95f, 0.85f, 0.0f, 0.95f, 0, Tx("3a_loadtrak"), 0, 0, 14, &g_uiColours.textSelected, nullptr);
  };
  if (Busy(t)) {
    loadingLabel();
    return s;
  }
  // The commit waits one more update, so the loading label is put up before CommitTrackChoice
  // starts its work.
  if (t->commitState == 1) {
    t->commitState = 2;
    loadingLabel();
    return s;
  }
  // Both commit states are handled before the test for a closed screen, so a commit that was
  // already requested still runs if the screen is closed meanwhile.
  if (t->commitState == 2) {
    CommitTrackChoice(t);
    t->commitState = 0;
    CloseScreen(s);
    loadingLabel();
    return s;
  }
  if (!s->active) {
    // Closed after a local choice: the track it started loads here.
    if (TrackLoading()) g_trackWorld->LoadStep();
    if (g_trackWorld)
      AddButton(nullptr, -0.95f, 0.85f, 0.0f, 0.95f, 0, g_trackWorld->progressText, 0, 0, 14, &g_uiColours.textSelected,
                nullptr);
    return s;
  }
  if (LocalLoading(t)) {
    g_trackWorld->LoadStep();
    AddButton(nullptr, -0.95f, 0.85f, 0.0f, 0.95f, 0, g_trackWorld->progressText, 0, 0, 14, &g_uiColours.textSelected,
              nullptr);
    return s;
  }
  // Drawn only when a site is chosen, since DrawChoices uses the index without checking it.
  if (site >= 0) DrawChoices(t, site);
  DrawSites(t);
  if (site >= 0) {
    if (ChoiceIsLoaded(t)) {
      AddButton(s, -1.0f, 0.675f, -0.75f, 0.825f, 0, Tx("3a_capitlok"), 0, 0, 3, &g_uiColours.buttonAlt, CloseTrack);
    } else {
      t->okKind = 1;
      AddButton(s, -1.0f, 0.675f, -0.75f, 0.825f, 1, Tx("3a_capitlok"), 0, 0, 3, &g_uiColours.buttonGreen,
                RequestTrackCommit);
    }
  }
  AddButton(s, -1.0f, 0.85f, -0.75f, 1.0f, 0, Tx("3a_cancelbt"), 0, 0, 3, &g_uiColours.buttonRed, CloseTrack);
  return s;
}

void HandleTrackKey(Screen* s, int key) {
  TrackScreen* t = AsTrackScreen(s);
  // A child such as the delete question also blocks the keys here, so Enter cannot commit behind
  // it.
  if (LocalLoading(t) || Busy(t) || s->child) return;
  if (key == kKeyEnter) {
    if (t->okKind == 1)
      RequestTrackCommit(s, 0, 1);
    else
      CloseScreen(s);
  } else if (key == kKeyEsc || key == 'Q' || key == 'X') {
    CloseScreen(s);
  } else {
    HandleMenuMessageKey(s, key);
  }
}

int HandleTrackMouse(Screen* s, const MouseRecord& mouse) {
  TrackScreen* t = AsTrackScreen(s);
  if (LocalLoading(t) || Busy(t)) return 0;
  return HandleButtonMouse(s, mouse);
}

}  // namespace

Screen* OpenTrackScreen(Screen* parent, int fromSetup) {
  // One screen at a time: a second request gets null, and the open screen stays as it is.
  if (g_trackScreen) return nullptr;
  auto* t = new TrackScreen();
  g_trackScreen = t;
  Screen* s = &t->screen;
  InitScreen(s, parent, UpdateTrackScreen, HandleTrackKey, HandleTrackMouse, "track", 1);
  t->fromSetup = fromSetup;
  // An empty name matches no site, so SelectTrackSite sees a change during the sync and loads the
  // outlines.
  t->choice.name[0] = 0;
  SyncTrackScreen(t);
  // Zero would not do as "not busy": with the clock at 3000000000 the signed difference in Busy
  // comes out positive, and the screen would stay blocked.
  t->busyUntil = g_timeNow;
  SetFocusScreen(s);
  return s;
}

void RefreshTrackScreen() {
  if (g_trackScreen) SyncTrackScreen(g_trackScreen);
}

void ApplyTrackChoice(const TrackChoice& choice) {
  // Only a configuration the site has, with the table's spelling of its name, reaches the world.
  uint8_t bytes[kTrackChoiceBytes];
  WriteTrackChoice(choice, bytes);
  TrackChoice checked;
  // Writing and reading back is the check: a choice that does not survive it changes nothing,
  // neither g_trackChoice nor the world.
  if (!ReadTrackChoice(bytes, sizeof bytes, &checked)) return;
  g_trackChoice = checked;
  World* w = g_trackWorld;
  // Another site, or a world that failed, needs a full load. LoadTrackWorld takes no argument, so
  // g_trackChoice has to be set before it. For the same site the loaded world is only switched
  // over.
  if (!w || w->failed || strncasecmp(w->siteName, checked.name, sizeof w->siteName) != 0) {
    LoadTrackWorld();
    return;
  }
  w->SelectConfiguration(checked.configuration, checked.reversed);
  w->SelectLightScheme(checked.lightScheme);
}

void SelectTrackSite(Screen* s, int, intptr_t site) {
  TrackScreen* t = AsTrackScreen(s);
  if (site < 0 || site >= kTrackSiteCount) return;
  if (g_hotLapMode && site == kAutocrossSite) return;
  // Choosing the current site again is ignored, which keeps the configuration and light scheme
  // already picked.
  if (FindTrackSite(t->choice.name) == site) return;
  t->choice = TrackChoice{};
  CopyText(t->choice.name, g_trackSites[site].name, sizeof t->choice.name);
  // Devar opens on its third configuration.
  t->choice.configuration = strcasecmp(g_trackSites[site].name, "Devar") == 0 ? 3 : 1;
  // Emptied first, so no outline of the previous site can supply a length for the new one.
  for (TrackOutline& o : t->outlines) o = TrackOutline{};
  LoadSiteOutlines(int(site), t->outlines, &t->box);
  RefreshLayoutList(t);
}

void SelectConfiguration(Screen* s, int, intptr_t value) {
  TrackScreen* t = AsTrackScreen(s);
  const int site = FindTrackSite(t->choice.name);
  // Checked before the narrowing to bytes, so only a route the site really has is stored. Value 5
  // means configuration 2 reversed. Layouts belong to one route and direction, hence the refresh
  // afterwards.
  if (site < 0 || !IsSiteConfiguration(site, int(value / 2), int(value % 2))) return;
  t->choice.configuration = uint8_t(value / 2);
  t->choice.reversed = uint8_t(value % 2);
  RefreshLayoutList(t);
}

void SelectLightScheme(Screen* s, int, intptr_t index) {
  TrackScreen* t = AsTrackScreen(s);
  const int site = FindTrackSite(t->choice.name);
  if (site < 0 || index < 0 || index >= g_trackSites[site].lightSchemeCount) return;
  t->choice.lightScheme = uint8_t(index);
}

// Selects by file time: touching a layout, or rewriting the unnamed one as empty for -1, makes it
// the newest, and RefreshLayoutList then finds it selected. If the touch fails, nothing changes.
void SelectLayout(Screen* s, int, intptr_t index) {
  TrackScreen* t = AsTrackScreen(s);
  if (index == -1) {
    WriteEmptyLayout(LayoutPath(t->defaultLayout));
  } else if (index < 0 || index >= t->layouts.count ||
             !TouchFile(LayoutPath(t->layouts.entries[size_t(index)].name))) {
    // Made the newest by its time, not by copying it onto itself: a failed copy could lose it.
    return;
  }
  RefreshLayoutList(t);
  World* w = g_trackWorld;
  // Guests are sent the layout only when the track on screen is the one loaded. For another track
  // the file time alone keeps the selection.
  if (!w || w->failed || TrackLoading() || !ChoiceIsLoaded(t)) return;
  const char* name = t->selectedLayout >= 0 ? t->layouts.entries[size_t(t->selectedLayout)].name : t->defaultLayout;
  if (const char* error = SendLayoutToGuests(name)) AddErrorMessage(error);
}

// Only the green OK passes 1. The request is refused while a guest is connecting; otherwise it
// just sets the state, and UpdateTrackScreen carries it out.
void RequestTrackCommit(Screen* s, int, intptr_t value) {
  if (value != 1) return;
  if (g_netSession.guestConnecting) {
    AddInfoMessage(Tx("3g_waitplyc"));
    return;
  }
  AsTrackScreen(s)->commitState = 1;
}

}  // namespace kvz

/*
 * Finds the car and helmet skins a replay names but the disk lacks, and downloads them if the user
 * agrees. LoadReplaySkins fills a shared list that has to be ready before CreateReplaySkinsScreen,
 * which copies its count for the progress display. A yes moves the screen from stage 0 to stage 1,
 * where Update takes the network slot, queues the names and goes on to stage 2. There Fetch starts
 * one download at a time until the queue is empty or the server is out of reach. A closed screen
 * is cleaned up and freed by the Update call that finds it inactive.
 */
#include "screens/replay_skins_screen.h"

#include <cstdio>
#include <cstring>
#include <string>
#include <strings.h>

#include "core/config.h"
#include "core/fileutil.h"
#include "core/frame.h"
#include "core/textutil.h"
#include "core/uitext.h"
#include "display/skins.h"
#include "net/connections.h"
#include "net/downloads.h"
#include "core/input.h"
#include "core/pending.h"
#include "ui/button_mouse.h"
#include "ui/button.h"
#include "ui/furniture.h"
#include "ui/interface_colours.h"
#include "ui/message.h"
#include "screens/key_codes.h"

namespace kvz {

namespace {

constexpr int kSkinSlot = 4;  // the network user slot of this screen

// An entry has room for three characters of code, the bar, fifteen of skin name and the final
// zero. Entries from g_missingCount on are stale.
char g_missing[kMissingSkinsMax][20];
int g_missingCount = 0;

ReplaySkinsScreen* AsReplaySkinsScreen(Screen* s) { return reinterpret_cast<ReplaySkinsScreen*>(s); }

// "CODE_SKIN" into its checked halves; false for a name that must not reach a path or a request.
bool SplitSkin(const char* name, char code[4], char skin[16]) {
  const char* bar = std::strchr(name, '_');
  // The code buffer holds three characters and a zero, so a bar further along is refused before
  // the copy.
  if (!bar || bar - name > 3) return false;
  std::memset(code, 0, 4);
  std::memcpy(code, name, size_t(bar - name));
  std::snprintf(skin, 16, "%.15s", bar + 1);
  // The copy above is cut to 15 characters, so the length of the original is tested here;
  // otherwise a longer name would pass as a different skin.
  return std::strlen(bar + 1) <= 15 && IsValidCarCode(code) && IsValidSkinName(skin);
}

bool IsHelmet(const char* code) { return std::strcmp(code, kHelmetCodeText) == 0; }

int OptionFor(const char* code) { return IsHelmet(code) ? g_helmetSkins : g_autoGetSkins; }

bool SkinPresent(const char* code, const char* skin) {
  if (CarSkinFileExists(code, skin)) return true;
  const std::string pair = std::string(code) + "_" + skin;
  // The cache folder follows the option for this kind of skin, on the same test by which
  // QueueMissing chooses the download variant.
  return FileExists((OptionFor(code) == 2 ? "data/skins_y/" : "data/skins_x/") + pair + ".dds");
}

void Close(ReplaySkinsScreen* r) {
  r->closing = 1;
  CloseScreen(&r->screen);
}

void QueueMissing() {
  // The user's options are saved here and put back after the loop, so the change lasts only while
  // the names are queued.
  const int car = g_autoGetSkins, helmet = g_helmetSkins;
  // Asked for here: the downloads are on for the moment even where the options keep them off.
  if (g_autoGetSkins == 0) g_autoGetSkins = 1;
  if (g_helmetSkins == 0) g_helmetSkins = 1;
  for (int i = 0; i < g_missingCount; ++i) {
    char code[4], skin[16];
    if (!SplitSkin(g_missing[i], code, skin)) continue;
    QueueSkinDownload(code, skin, 0, OptionFor(code) == 2 ? 1 : 0, 0);
  }
  g_autoGetSkins = car, g_helmetSkins = helmet;
}

void AnswerButton(Screen* s, int, intptr_t answer) { ReplaySkinsAnswer(AsReplaySkinsScreen(s), int(answer)); }

void ToggleWindowed(Screen*, int, intptr_t) { g_windowedLink = g_windowedLink ? 0 : 1; }

void DrawQuestion(ReplaySkinsScreen* r) {
  Screen* s = &r->screen;
  const bool one = g_missingCount == 1;
  g_rowGeometry = &g_rowGeometries[2];
  DrawScreenTitle(Tx("3g_re_sk_dl"), 0, 0);
  const float h = g_rowGeometry->rowHeight;
  AddRowFramedButton(nullptr,
                     TranslateMessageText(one ? "One of the skins in the replay has not been found on your computer"
                                              : "Some of the skins in the replay have not been found on your computer"),
                     -0.5f, 0, nullptr, &g_uiColours.bigText);
  AddRowFramedButton(nullptr,
                     TranslateMessageText(one ? "Would you like to download the missing skin?"
                                              : "Would you like to download the missing skins?"),
                     -0.5f + h, 0, nullptr, &g_uiColours.bigText);
  std::snprintf(r->line, sizeof r->line, "%s %s", Tx("3a_windocon"), Tx(g_windowedLink ? "3a_smallyes" : "3a_small_no"));
  AddRowButtonWithNote(s, r->line, Tx("3a_shf4togg"), -0.5f + 2.5f * h, 0, ToggleWindowed);
  static const char* const kKeys[4] = {"3a_small_no", "3h_smallnev", "3a_smallyes", "3h_smallalw"};
  // The buttons read no, never, yes, always from left to right, while the answer codes count no,
  // yes, never, always; this table joins the two orders.
  static const int kAnswers[4] = {0, 2, 1, 3};
  for (int i = 0; i < 4; ++i) {
    const float x0 = -0.6f + 0.3f * float(i);
    AddButton(s, x0, 0.35f, x0 + 0.27f, 0.35f + h, kAnswers[i], Tx(kKeys[i]), 0, 0, 1, &g_uiColours.bigText,
              AnswerButton);
  }
}

void Fetch(ReplaySkinsScreen* r) {
  ShowResumeNote();
  std::string message;
  if (TakeDownloadMessage(&message)) AddErrorMessage(message.c_str());
  const DownloadStatus& d = Download();
  if (d.busy) {
    // Counts from 1: with 5 skins at the start and 4 still queued the display says 2.
    const int done = r->skinsAtStart - SkinQueueCount() + 1;
    ShowDownloadProgress(r->line, sizeof r->line, done, r->skinsAtStart);
    g_rowGeometry = &g_rowGeometries[2];
    DrawScreenTitle(Tx("3g_re_sk_dl"), 0, 0);
    AddRowFramedButton(nullptr, r->line, 0.0f, 0, nullptr, &g_uiColours.bigText);
    return;
  }
  // A server that cannot be reached ends the whole list at once.
  const bool unreachable = d.result == kDlNoAddress || d.result == kDlNoSocket || d.result == kDlNoConnect ||
                           d.result == kDlConnectionFailed;
  // No transfer is running at this point, since the busy case has returned above. After an
  // unreachable server the remaining names are cleared instead of being tried in turn.
  if (SkinQueueCount() == 0 || unreachable) {
    if (unreachable) ClearSkinDownloads();
    Close(r);
    return;
  }
  StartNextSkinDownload();
}

Screen* Update(Screen* s) {
  ReplaySkinsScreen* r = AsReplaySkinsScreen(s);
  if (!s->active) {
    ReleaseWinsock(kSkinSlot);
    // Full screen is asked for again only if this screen left it and the program is not set to
    // start windowed.
    if (r->switchedToWindow && !g_startWindowed) g_pendingFullScreenMode = SelectedModeIndex();
    delete r;
    return nullptr;
  }
  switch (r->stage) {
    case 0:
      if (!IsScreenCovered(s)) DrawQuestion(r);
      break;
    case 1:
      // Without the network slot nothing is queued and the screen closes.
      if (!AcquireWinsock(kSkinSlot)) {
        Close(r);
        break;
      }
      // The queue must be filled before stage 2, because Fetch closes the screen when it finds the
      // queue empty.
      QueueMissing();
      r->stage = 2;
      break;
    default:
      Fetch(r);
      break;
  }
  return s;
}

void Key(Screen* s, int key) {
  ReplaySkinsScreen* r = AsReplaySkinsScreen(s);
  switch (key) {
    case kKeyEsc:
    case 'N':
    case 'Q':
    case 'X': ReplaySkinsAnswer(r, 0); return;
    case 'Y':
      // Yes counts only while the question is open, whereas the no keys also end a running
      // download stage.
      if (r->stage == 0) ReplaySkinsAnswer(r, 1);
      return;
    default: return;
  }
}

int Mouse(Screen* s, const MouseRecord& mouse) { return HandleButtonMouse(s, mouse); }

}  // namespace

int LoadReplaySkins(const char (*names)[20], int count) {
  g_missingCount = 0;
  for (int i = 0; i < count && g_missingCount < kMissingSkinsMax; ++i) {
    char name[20];
    std::memcpy(name, names[i], 20);
    // A name may fill its 20 bytes without a final zero, so the local copy is ended by force.
    name[19] = 0;
    // An empty name ends the list, even if the count goes further.
    if (!name[0]) break;
    char code[4], skin[16];
    if (!SplitSkin(name, code, skin) || IsDefaultSkin(skin) || SkinPresent(code, skin)) continue;
    bool listed = false;
    // Names that differ only in letter case count as one skin, so it is queued once.
    for (int j = 0; j < g_missingCount; ++j) listed = listed || strcasecmp(g_missing[j], name) == 0;
    if (!listed) std::memcpy(g_missing[g_missingCount++], name, 20);
  }
  return g_missingCount;
}

int MissingSkinCount() { return g_missingCount; }
// An index out of range gives an empty string, not null.
const char* MissingSkin(int index) { return index >= 0 && index < g_missingCount ? g_missing[index] : ""; }

Screen* CreateReplaySkinsScreen(Screen* parent) {
  auto* r = new ReplaySkinsScreen;
  InitScreen(&r->screen, parent, Update, Key, Mouse, "multi", 1);
  r->skinsAtStart = g_missingCount;
  SetFocusScreen(&r->screen);
  // The "always" setting answers yes at once, so the question is not drawn.
  if (g_replaySkins == 2) ReplaySkinsAnswer(r, 1);
  return &r->screen;
}

void ReplaySkinsAnswer(ReplaySkinsScreen* r, int answer) {
  switch (answer) {
    case 0: Close(r); return;
    case 2:
      g_replaySkins = 0;
      Close(r);
      return;
    // "Always" is stored as 2 and then goes on like a yes; "never" above is stored as 0 and
    // closes.
    case 3: g_replaySkins = 2; break;
    default: break;
  }
  // A second yes after the start is ignored, so the names are not queued twice.
  if (r->stage != 0) return;
  if (g_windowedLink && !IsWindowed()) {
    g_pendingWindowed = 1;
    // Remembered so that closing the screen can undo the switch; a program that was already
    // windowed is left alone.
    r->switchedToWindow = 1;
  }
  r->stage = 1;
}

}  // namespace kvz

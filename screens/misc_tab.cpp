// The Misc tab: frame-rate limits, sound lag, AI and path options, gearshift debounce, steering
// smoothing, skin downloads, the multiplayer speed-up, dynamic detail, a few display flags and the
// shadow method; on the right the skins held in memory. The high-resolution skin download first shows
// an explanation the player must accept.
#include <algorithm>
#include <cstdio>

#include "core/config.h"
#include "core/input.h"
#include "core/services.h"
#include "core/startup.h"
#include "core/uitext.h"
#include "screens/options_screen.h"
#include "screens/options_tabs.h"
#include "screens/replay_screen.h"
#include "ui/button.h"
#include "ui/furniture.h"
#include "ui/help_panel.h"

namespace kvz {
namespace {

// Lays out one options page afresh on each pass, with rows that point straight at the global
// settings, so a change lands in the global itself. OpenMiscTab allocates the page and hands
// UpdateMiscTab to the screen system; UpdateMiscTab later saves the configuration and frees the
// page once it is inactive. Skin download values take a detour: value 2 opens a help panel, and
// the copies held in the page let a refusal restore the earlier choice. The step functions at the
// end change the frame time, the sleep and the debounce within fixed limits.
constexpr float kMiscTabH = kTabRow;
// Frame times in milliseconds, slowest first, so a higher index means a higher rate: 100 ms is 10
// fps, 20 ms is 50 fps. Below 20 ms StepFrameRateLimit moves by single milliseconds instead.
constexpr int kFrameSteps[12] = {100, 83, 67, 55, 50, 40, 33, 30, 28, 25, 22, 20};

// The screen must stay the first member, because AsMiscTab casts a Screen pointer straight to this
// type.
struct MiscTab {
  Screen screen;
  int pending = 0;  // 0 none, 1 car skins, 2 helmet skins: waiting for the explanation's answer
  int carSkins = 0, helmetSkins = 0;  // as last applied
  SkinInUse skins[kMaxSkinsInUse];
  int skinCount = 0;
};

MiscTab* AsMiscTab(Screen* s) { return reinterpret_cast<MiscTab*>(s); }

// Car (helmet: 0) skin downloads take a new value; high resolution waits for the explanation.
void ApplySkinDownloads(MiscTab* t, bool cars) {
  // The new value is read from the global. With carSkins at 1 and the global now 2, pending
  // becomes 1, the panel opens and carSkins stays 1, ready for a refusal.
  const int value = cars ? g_autoGetSkins : g_helmetSkins;
  if (value == 2 && t->pending == 0) {
    t->pending = cars ? 1 : 2;
    OpenChildScreen(&t->screen, OpenHelpPanel(&t->screen, Tx("3g_highresd"), "skin_info", 2));
    return;
  }
  (cars ? t->carSkins : t->helmetSkins) = value;
}

void ApplyCarSkinDownloads(Screen* s, int, intptr_t) { ApplySkinDownloads(AsMiscTab(s), true); }
void ApplyHelmetSkinDownloads(Screen* s, int, intptr_t) { ApplySkinDownloads(AsMiscTab(s), false); }

// The explanation has closed: accepted, the value stands; otherwise both go back.
void AnswerExplanation(MiscTab* t) {
  if (g_helpConfirmed) {
    // pending must still be set during this call: it makes ApplySkinDownloads skip the panel and
    // record the 2. Cleared earlier, the explanation would open again.
    const bool cars = t->pending == 1;
    ApplySkinDownloads(t, cars);
  } else {
    g_autoGetSkins = t->carSkins;
    g_helmetSkins = t->helmetSkins;
  }
  t->pending = 0;
}

void DrawSkinList(MiscTab* t) {
  t->skinCount = ListSkinsInUse(t->skins, kMaxSkinsInUse);
  if (t->skinCount <= 0) return;
  // The scale shrinks both row height and column width to suit the number of skins. At scale 1 the
  // names start at x 0.65 and the heading ends just left of them, at 0.64.
  const float scale = GetListScale(t->skinCount);
  const float r = kMiscTabH * scale, x0 = 0.95f - 0.3f * scale;
  AddButton(nullptr, x0 - 0.5f, -0.95f, x0 - 0.01f, -0.95f + kMiscTabH, 0, Tx("3h_skin_use"), 0, 0, 15,
            &g_uiColours.titleGrey, nullptr);
  float y = -0.95f;
  for (int i = 0; i < t->skinCount; ++i, y += r)
    AddButton(nullptr, x0, y, 0.95f, y + r, 0, t->skins[i].name, 0, 0, 16,
              t->skins[i].marker == 0xFFFF ? &g_uiColours.textSelected : &g_uiColours.textUnselected, nullptr);
}

Screen* UpdateMiscTab(Screen* s) {
  MiscTab* t = AsMiscTab(s);
  // The page owns itself and is freed here, so the caller must drop its pointer when null comes
  // back.
  if (!s->active) {
    SaveConfig();
    delete t;
    return nullptr;
  }
  // Noted before the child runs, since the child may close during UpdateChildScreen. Only the
  // change from covered to uncovered, with an answer pending, reads g_helpConfirmed.
  const bool covered = s->child != nullptr;
  UpdateChildScreen(s);
  if (covered && !s->child && t->pending) AnswerExplanation(t);
  if (IsScreenCovered(s)) return s;
  DrawScreenTitle(Tx("3a_tit_misc"), 6, 0);
  // Static, so the label pointers given to the rows outlive this call; the texts are fetched again
  // on each pass that draws the page.
  static const char* paths[3];
  static const char* carSkins[3];
  static const char* helmetSkins[3];
  static const char* replays[3];
  static const char* shadows[2];
  static const char* load[2];
  const char* const* noYes = NoYesTexts();
  load[0] = noYes[1], load[1] = noYes[0];  // the bit set means "do not load"
  paths[0] = Tx("3a_smalloff"), paths[1] = Tx("3a_puusrcar"), paths[2] = Tx("3a_puallcar");
  carSkins[0] = Tx("3a_smalloff"), carSkins[1] = "512", carSkins[2] = "1024";
  helmetSkins[0] = Tx("3a_smalloff"), helmetSkins[1] = "256", helmetSkins[2] = "512";
  replays[0] = Tx("3h_smallnev"), replays[1] = Tx("3h_smallask"), replays[2] = Tx("3h_smallalw");
  shadows[0] = Tx("3h_opt_defa"), shadows[1] = Tx("3h_opt_alte");
  const float gap = 0.5f * kMiscTabH;
  float y = kTabFirstRow;
  AddCycleRow(s, Tx("3a_flsvsync"), y, &g_verticalSync, 2, noYes, ApplyDeviceSetting, nullptr);
  y += kMiscTabH;
  AddCycleRow(s, Tx("3a_limitfps"), y, &g_gameLimitFps, 2, noYes, nullptr, nullptr);
  y += kMiscTabH;
  // Stored as a frame time but shown as a rate: 22 ms gives 1000 / 22 = 45. The max keeps a zero
  // time from dividing by zero, and with the limit off the row gets no step function.
  AddSpinRow(s, Tx("3a_maxfrmrt"), Tx("3g_tx_x_fps"), y, 0, 1000 / std::max(g_minFrameTime, 1),
             g_gameLimitFps ? StepFrameRateLimit : nullptr, nullptr);
  y += kMiscTabH;
  AddSpinRow(s, Tx("3a_minsleep"), Tx("3g_txt_x_ms"), y, 0, g_minSleep, StepSleepOrDebounce, nullptr);
  y += kMiscTabH;
  AddFloatSliderRow(s, Tx("3a_sndlgval"), y, &g_soundDelay, 0.05f, 0.2f, nullptr);
  y += kMiscTabH + gap;
  AddCycleRow(s, Tx("3a_useplset"), y, &g_aiUsePlySetup, 2, noYes, nullptr, nullptr);
  y += kMiscTabH;
  AddCycleRow(s, Tx("3a_useplcol"), y, &g_aiUsePlyColours, 2, noYes, nullptr, nullptr);
  y += kMiscTabH;
  AddChoiceRow(s, Tx("3a_updtpath"), y, &g_updatePath, 3, paths, nullptr, nullptr, 0);
  y += kMiscTabH + gap;
  // The 2 here, like the 0 in the sleep row, is the first of that setting's pair of cases in
  // StepSleepOrDebounce.
  AddSpinRow(s, Tx("3g_debounce"), Tx("3g_txt_x_ms"), y, 2, g_debounce, StepSleepOrDebounce, nullptr);
  y += kMiscTabH;
  AddFloatSliderRow(s, Tx("3a_anlgsval"), y, &g_steerSmooth, 0.0f, 0.95f, nullptr);
  y += kMiscTabH + gap;
  AddChoiceRow(s, Tx("3g_car_skin"), y, &g_autoGetSkins, 3, carSkins, ApplyCarSkinDownloads, nullptr, 0);
  y += kMiscTabH;
  AddChoiceRow(s, Tx("3g_hel_skin"), y, &g_helmetSkins, 3, helmetSkins, ApplyHelmetSkinDownloads, nullptr, 0);
  y += kMiscTabH;
  AddChoiceRow(s, Tx("3h_replaysk"), y, &g_replaySkins, 3, replays, nullptr, nullptr, 0);
  y += kMiscTabH + gap;
  AddCycleRow(s, Tx("3a_multispd"), y, &g_mpSpeedupOpt, 2, noYes, nullptr, nullptr);
  y += kMiscTabH;
  // The distance row takes up space only while the speed-up is on, so y advances inside the block
  // and the rows below move up when it is off.
  if (g_mpSpeedupOpt) {
    AddFloatSliderRow(s, Tx("3g_multidst"), y, &g_mpDrawDist, 80.0f, 240.0f, nullptr);
    y += kMiscTabH;
  }
  AddFloatSliderRow(s, Tx("3g_dynamlod"), y, &g_dynamicLod, 0.0f, 1.0f, nullptr);
  y += kMiscTabH + gap;
  AddFlagRow(s, Tx("3g_introopt"), y, &g_editorOptions, 0x4, load, nullptr);
  y += kMiscTabH;
  AddFlagRow(s, Tx("3g_local_12"), y, &g_editorOptions, 0x80, noYes, nullptr);
  y += kMiscTabH;
  AddFlagRow(s, Tx("3g_time_fps"), y, &g_editorOptions, 0x100, noYes, nullptr);
  y += kMiscTabH;
  AddFlagRow(s, Tx("3g_shfflags"), y, &g_editorOptions, 0x8000, noYes, nullptr);
  y += kMiscTabH + gap;
  AddChoiceRow(s, Tx("3h_shadogen"), y, &g_testShadows, 2, shadows, nullptr, "shadow_gen", 0);
  DrawSkinList(t);
  return s;
}

}  // namespace

// Only exact matches count; any other time gives index 0, the slowest step.
int FindFrameTimeStep(int ms) {
  for (int i = 0; i < 12; ++i)
    if (kFrameSteps[i] == ms) return i;
  return 0;
}

// Direction 1 raises the rate by shortening the frame time, anything else lowers it. From 33 ms a
// raise goes to 30; 22 goes to 20, then 19, 18 and so on down to 10 ms, which is 100 fps. Lowering
// from 19 gives 20, then the table takes over with 22, up to 100 ms.
void StepFrameRateLimit(Screen*, int, intptr_t direction) {
  int& t = g_minFrameTime;
  if (direction == 1) {
    t = t > 21 ? kFrameSteps[std::min(FindFrameTimeStep(t) + 1, 11)] : std::max(t - 1, 10);
  } else {
    t = t > 19 ? kFrameSteps[std::max(FindFrameTimeStep(t) - 1, 0)] : std::min(t + 1, 100);
  }
}

// Even cases lower and odd ones raise. The sleep stays within 1 to 20 ms in steps of 1, the
// debounce within 20 to 250 ms in steps of 10.
void StepSleepOrDebounce(Screen*, int, intptr_t k) {
  switch (k) {
    case 0: g_minSleep = std::max(g_minSleep - 1, 1); break;
    case 1: g_minSleep = std::min(g_minSleep + 1, 20); break;
    case 2: g_debounce = std::max(g_debounce - 10, 20); break;
    case 3: g_debounce = std::min(g_debounce + 10, 250); break;
    default: break;
  }
}

Screen* OpenMiscTab(Screen* parent) {
  MiscTab* t = new MiscTab;
  InitScreen(&t->screen, parent, UpdateMiscTab, HandleScreenKey, HandleScreenMouse, nullptr, 0);
  // Values found on opening count as applied, so a first refusal has something to go back to, and
  // a 2 already set asks nothing until a row changes.
  t->carSkins = g_autoGetSkins;
  t->helmetSkins = g_helmetSkins;
  SetFocusScreen(&t->screen);
  return &t->screen;
}

}  // namespace kvz

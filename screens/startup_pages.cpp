// The start-up pages of the first run and the tips page.
#include "screens/startup_pages.h"

#include <cstdio>

#include "core/input.h"
#include "core/program.h"
#include "core/services.h"
#include "core/startup.h"
#include "core/uitext.h"
#include "devices/music.h"
#include "render/display_mode.h"
#include "screens/credits_screen.h"
#include "screens/entry_screen.h"
#include "screens/garage_screen.h"
#include "screens/menu_screens.h"
#include "ui/button.h"
#include "ui/furniture.h"
#include "ui/help_panel.h"
#include "ui/message.h"
#include "screens/key_codes.h"

namespace kvz {

namespace {

// Leads a new player through a fixed series of pages and ends in the entry screen or the credits.
// A corner button only records a step and closes the current page; the next StepStartupPages
// applies the step and opens the following page as its child, or replaces itself when the series
// ends. Closing the controller itself by key, stop request or quit skips both endings and returns
// null. The tips page is a plain child screen whose object owns its title text.
constexpr int kTipCount = 5;
constexpr const char* kTipKeys[kTipCount] = {"3h_tip_pesc", "3h_tip_prst", "3h_tip_ffwr", "3h_tip_rtcg",
                                             "3h_tip_brak"};

StartupPages* AsStartupPages(Screen* s) { return reinterpret_cast<StartupPages*>(s); }

struct TipsPage {
  // First member, because DrawTipsPage casts the Screen pointer back to TipsPage.
  Screen screen;
  char title[32] = {};
};

Screen* DrawTipsPage(Screen* s) {
  auto* page = reinterpret_cast<TipsPage*>(s);
  if (!s->active) {
    delete page;
    return nullptr;
  }
  if (IsScreenCovered(s)) return s;
  DrawScreenTitle(page->title, 0, 0);
  AddButton(nullptr, -0.87f, -0.75f, 0.87f, -0.25f, 0, nullptr, 0, 0, 0, &g_uiColours.buttonCol, nullptr);
  // Five tips at a spacing of 0.1 fill the panel: the last starts at -0.33 and ends at -0.27, just
  // above the panel's edge at -0.25. A sixth would fall outside, so the panel must grow with
  // kTipKeys.
  float y = -0.73f;
  for (const char* key : kTipKeys) {
    AddButton(nullptr, -0.85f, y, 0.85f, y + 0.06f, 0, Tx(key), 0, 0, 14, &MessageColours[kColInfo], nullptr);
    y += 0.1f;
  }
  return s;
}

void IgnoreKey(Screen*, int) {}

Screen* OpenPage(Screen* parent, int page) {
  switch (page) {
    case kPageDriver: return OpenDriverTab(parent, 1);
    case kPageAgreement: return OpenHelpPanel(parent, Tx("3a_agre_kvz"), "agreement", 1);
    case kPageGarage: return OpenGarageScreen(parent, 1);
    case kPageControls: return OpenControlsTab(parent, 1);
    case kPageTips: return OpenTipsPage(parent);
    default: return nullptr;
  }
}

}  // namespace

Screen* OpenStartupPages(Screen* parent) {
  auto* pages = new StartupPages();
  Screen* s = &pages->screen;
  InitScreen(s, parent, StepStartupPages, HandleStartupPagesKey, HandleScreenMouse, nullptr, 1);
  SetFocusScreen(s);
  OpenChildScreen(s, OpenPage(s, kPageDriver));
  return s;
}

Screen* StepStartupPages(Screen* s) {
  StartupPages* pages = AsStartupPages(s);
  // The request is cleared as it is applied, so one press moves exactly one page. From the tips, 4
  // + 1 gives kPageDone; from the agreement, 1 - 1 gives 0, which counts as a cancel and does not
  // reopen the driver page.
  if (pages->stepRequest != 0) {
    pages->page += pages->stepRequest;
    pages->stepRequest = 0;
    // Going back from the first pages cancels.
    if (pages->page <= 0) pages->page = kPageCancel;
    if (pages->page == kPageDone) {
      // The next screen takes this one's parent, so it is opened before pages is deleted; s lies
      // inside pages and is gone after that.
      Screen* entry = OpenEntryScreen(s->parent);
      SaveConfig();
      WriteControllerFile();
      WriteCalibrationFile();
      delete pages;
      return entry;
    }
    if (pages->page == kPageCancel) {
      FreeTrackWorld();
      Screen* credits = OpenCreditsScreen(s->parent);
      delete pages;
      return credits;
    }
    OpenChildScreen(s, OpenPage(s, pages->page));
  }
  if (!s->active) {
    delete pages;
    return nullptr;
  }
  UpdateChildScreen(s);
  // Corner buttons are offered only while the page has no screen of its own on top, the same
  // condition HandleStartupPagesButton checks.
  if (s->child && !s->child->child && !g_display.noDraw && g_interfaceUp) {
    const int p = pages->page;
    // Pages 0 and 1 label the button as an exit, because stepping back from either one cancels.
    AddBackButton(s, 0, HandleStartupPagesButton, p <= kPageAgreement ? Tx("3a_exit_btn") : nullptr);
    const char* next = p == kPageAgreement ? Tx("3g_agre_btn") : (p == kPageTips ? nullptr : Tx("3a_next_btn"));
    AddGoButton(s, 1, HandleStartupPagesButton, next, 0.0f);
  }
  // A host stop request or a quit ends the program here, without credits.
  if ((!s->child && g_hostStopRequest) || g_quitState != 0) CloseScreen(s);
  UpdateMusic(false);
  return s;
}

void HandleStartupPagesKey(Screen* s, int key) {
  if (key == kKeyEsc || key == 'Q' || key == 'X') CloseScreen(s);
}

void HandleStartupPagesButton(Screen* s, int, intptr_t value) {
  Screen* page = s->child;
  if (!page || page->child) return;
  AsStartupPages(s)->stepRequest = value == 0 ? -1 : 1;
  // The closed page gets its update right away, so it can finish before StepStartupPages opens the
  // next page in its place.
  CloseScreen(page);
  UpdateChildScreen(s);
}

Screen* OpenTipsPage(Screen* parent) {
  auto* page = new TipsPage();
  InitScreen(&page->screen, parent, DrawTipsPage, IgnoreKey, HandleScreenMouse, nullptr, 1);
  SetFocusScreen(&page->screen);
  std::snprintf(page->title, sizeof page->title, Tx("3h_num_tips"), kTipCount);
  return &page->screen;
}

}  // namespace kvz

// The intro screen and the title logo with its version banner, which the main menu and the credits
// draw too.
#include "screens/intro_screen.h"

#include <cstdio>

#include "core/config.h"
#include "core/frame.h"
#include "core/input.h"
#include "core/log.h"
#include "core/program.h"
#include "core/services.h"
#include "core/pending.h"
#include "core/textutil.h"
#include "core/uitext.h"
#include "devices/music.h"
#include "devices/sound.h"
#include "display/skins.h"
#include "platform/clock.h"
#include "platform/window.h"
#include "race/session.h"
#include "render/material.h"
#include "render/shared_textures.h"
#include "render/texture.h"
#include "screens/entry_screen.h"
#include "screens/menu_screens.h"
#include "screens/startup_pages.h"
#include "ui/button.h"
#include "ui/message.h"
#include "ui/prims.h"
#include "ui/text.h"
#include "world/world.h"
#include "screens/key_codes.h"

namespace kvz {

namespace {

// Carries the program from start to its first menu through a state machine stepped once per frame.
// OpenIntroScreen blackens the background and begins the track load; StepIntroScreen then moves
// from track (2) through skins (3, if there are some) to sound (4), hold (5) and leave (7).
// Leaving closes the screen, and the next step lets LeaveIntro restore the shared settings, free
// the intro and return its successor. The logo and banner functions keep no intro state, so other
// screens can call them.
constexpr ColourBytes kIntroWhite{255, 255, 255, 0};
constexpr char kWebLine[] = "www.vantor.example";

IntroScreen* AsIntroScreen(Screen* s) { return reinterpret_cast<IntroScreen*>(s); }

// Stage 16 counts as loading even when IsLoading says no, so LoadStep keeps being called for it.
// Without a world the answer is false and the intro can move on.
bool WorldLoading() { return g_trackWorld && (g_trackWorld->IsLoading() || g_trackWorld->loadStage == 16); }

// A null colour gives opaque white. The fourth byte of ColourBytes is not passed on, so the 0 in
// kIntroWhite does not matter here.
uint32_t Argb(const ColourBytes* c) { return c ? PackColour(c->r, c->g, c->b) : 0xFFFFFFFFu; }

// The track of the settings starts loading with the intro's larger time budget; what the world made of
// the choice goes back into the settings.
void LoadIntroTrack(IntroScreen* intro) {
  // Set even without a track, because StepIntroScreen reaches the skins and the sound through
  // state 2.
  intro->state = 2;
  if (intro->noTrack) return;
  CopyText(g_trackChoice.name, g_mapName, sizeof g_trackChoice.name);
  g_trackChoice.configuration = uint8_t(g_config);
  g_trackChoice.reversed = uint8_t(g_flip);
  g_trackChoice.lightScheme = uint8_t(g_lightingSetting);
  WriteLog(g_mapName);
  // On failure the settings keep their values, since the write-back below needs a world to read
  // from.
  if (!LoadTrackWorld() || !g_trackWorld) {
    FreeTrackWorld();
    return;
  }
  g_worldLoadBudget = 100;
  g_config = g_trackWorld->configuration;
  g_flip = g_trackWorld->reversed;
  g_lightingSetting = g_trackWorld->lightScheme;
}

// Sound starts with the intro, never for a dedicated host or a run nobody watches.
void StartIntroSound(IntroScreen* intro) {
  // The state changes before the test, so a run without sound still goes on to the hold and leave
  // states.
  intro->state = 4;
  intro->stateTime = 0;
  if (!IsInteractiveRun()) return;
  WriteLog("init sound");
  StartSound();
  SeedMusicRandom(uint16_t(platform::TimeMs()));
}

void DrawIntro(IntroScreen* intro) {
  // State 3 shows the logo even when no track is loaded; states 4 and 5 need both normal mode and
  // a track.
  const bool logo = intro->state == 3 || (intro->state == 2 && !intro->noTrack) ||
                    ((intro->state == 4 || intro->state == 5) && g_programMode == kModeNormal && !intro->noTrack);
  if (logo) DrawTitleLogo(&kIntroWhite, 0, 3);
  char line[128];
  line[0] = 0;
  if (intro->state == 3) {
    int number = 0;
    const char* name = "";
    ConvertingSkin(&number, &name);
    // A translation must keep the two numbers and the name in this order, because the arguments
    // are matched by position.
    std::snprintf(line, sizeof line, TranslateMessageText("Converting skin %d of %d : %s"), number,
                  intro->skinsToConvert, name);
  } else if (WorldLoading()) {
    CopyText(line, g_trackWorld->progressText, sizeof line);
  }
  if (line[0]) DrawTextColour(line, -1.0f, 0.95f, 0.02f, 0.04f, Argb(&MessageColours[kColInfo]), -1, 0);
}

// The parent is read before the delete. The returned screen takes the intro's place in the caller,
// which must not touch the old pointer again.
Screen* LeaveIntro(IntroScreen* intro) {
  Screen* parent = intro->screen.parent;
  g_worldLoadBudget = 50;
  StopMusic(true);
  ReadPlaylist();
  Screen* next = g_welcomeK && IsInteractiveRun() ? OpenStartupPages(parent) : OpenEntryScreen(parent);
  if (g_displayFlag) platform::ShowMouseCursor(true);
  g_background = intro->savedBackground;
  delete intro;
  return next;
}

}  // namespace

bool IsInteractiveRun() {
  return g_displayFlag && g_dedicatedMode == kDedicatedNo && g_programMode != kModeReplayCheck;
}

Screen* OpenIntroScreen() {
  auto* intro = new IntroScreen();
  Screen* s = &intro->screen;
  InitScreen(s, nullptr, StepIntroScreen, HandleIntroKey, HandleIntroMouse, nullptr, 1);
  SetFocusScreen(s);
  intro->skinsToConvert = g_localSkinsDds ? ScanSkinsToConvert(false) : 0;
  // A replay, another mode or the settings decide the track; the first run's pages come first.
  intro->noTrack = (g_handOverKind != 0 || g_programMode != kModeNormal || (g_editorOptions & 4)) && !g_welcomeK &&
                   g_programMode != kModeHost;
  // A hand-over is dropped when the intro loads its own track. With g_handOverKind 1 in normal
  // mode it is kept if g_welcomeK is 0, but cleared if g_welcomeK is set.
  if (!intro->noTrack) g_handOverKind = 0;
  intro->savedBackground = g_background;
  g_background = ColourBytes{0, 0, 0, 0};
  // Set from the start, so state 5 does not hold for its 3000 ms, and state 4 waits for a loading
  // world without the 14000 ms limit.
  intro->skip = 1;
  // Needs noTrack to be decided already, as it returns early on it.
  LoadIntroTrack(intro);
  if (g_displayFlag) {
    platform::ShowMouseCursor(false);
    if (!IsWindowed()) CentreCursor();
  }
  return s;
}

Screen* StepIntroScreen(Screen* s) {
  IntroScreen* intro = AsIntroScreen(s);
  if (!s->active) return LeaveIntro(intro);
  if (WorldLoading()) g_trackWorld->LoadStep();
  if (g_hostStopRequest) intro->skip = 1;
  intro->stateTime += g_frameTime;
  switch (intro->state) {
    case 2:
      // The break leaves only the switch, so music and drawing still run on frames spent waiting.
      if (WorldLoading()) break;
      intro->stateTime = 0;
      g_worldLoadBudget = 50;
      if (intro->skinsToConvert > 0)
        intro->state = 3;
      else
        StartIntroSound(intro);
      break;
    case 3:
      // The conversion call comes first in the test, so one more call is made even when a stop was
      // requested.
      if (ConvertNextSkins(false) == 0 || g_hostStopRequest) StartIntroSound(intro);
      break;
    case 4:
      if (WorldLoading() && (intro->skip || intro->stateTime < 14000)) break;
      intro->state = 5;
      intro->stateTime = 0;
      break;
    case 5:
      if (g_dedicatedMode == kDedicatedNo && !intro->skip && intro->stateTime < 3000) break;
      intro->state = 7;
      break;
    default:
      // The layout objects are cleared before the close; LeaveIntro runs on the following step,
      // when the screen is found inactive.
      if (g_trackWorld) g_trackWorld->ClearLayoutObjects();
      CloseScreen(s);
      break;
  }
  UpdateMusic(true);
  if (s->active && g_interfaceUp && !IsScreenCovered(s)) DrawIntro(intro);
  return s;
}

// A running session takes every key, so Esc and space do not reach the intro then.
void HandleIntroKey(Screen* s, int key) {
  if (g_gameSession) {
    g_gameSession->HandleKey(key);
    return;
  }
  if (key == kKeyEsc || key == kKeySpace)
    AsIntroScreen(s)->skip = 1;
  else if (key == 'H')
    ToggleMessageHistory();
}

int HandleIntroMouse(Screen*, const MouseRecord& mouse) {
  if (!g_gameSession) return 0;
  g_gameSession->HandleMouse(mouse);
  return 1;
}

// Returns the height of the black band, which is 0 unless placement is 2 and the logo texture is
// available. Text lines are drawn even without the logo.
float DrawTitleLogo(const ColourBytes* colour, int placement, int kind) {
  float band = 0.0f;
  const Material* m = g_shared.nameLogo;
  const uint32_t logo = m && m->texture && m->texture->image ? RegisterUiTexture(m->texture->name) : 0;
  if (logo) {
    float w = placement == 2 ? 0.44f : 0.88f;
    float e = g_viewAspect * w * 0.32f;
    // Caps the half height at 0.32 and shrinks the width by the same factor to keep the shape. At
    // an aspect of 16:9, placement 1 starts with w 0.88 and e about 0.50, and ends with w about
    // 0.56 and e 0.32.
    if (placement != 0 && e > 0.32f) {
      w *= 0.32f / e;
      e = 0.32f;
    }
    float cx = 0.0f, cy = 0.0f;
    if (placement == 1) {
      cy = -0.54f;
    } else if (placement == 2) {
      cx = 0.57f;
      cy = e - 1.0f;
      const float px = g_pixelScaleX, py = g_pixelScaleY;
      DrawFlatQuad(-1.0f - px, -1.0f - py, 1.0f + px, 1.67f * e - 1.0f, 0xFF000000u);
      // At 16:9, e is about 0.25 here, so the band is about 0.42 high and messages start near
      // -0.58.
      band = 1.67f * e;
    }
    UiSetBlend(true);
    UiBindTexture(logo);
    const uint32_t c = Argb(colour);
    const UiVertex v[4] = {{cx - w, cy - e, 0.0f, 0.0f, c}, {cx - w, cy + e, 0.0f, 0.32f, c},
                           {cx + w, cy - e, 1.0f, 0.0f, c}, {cx + w, cy + e, 1.0f, 0.32f, c}};
    UiAddQuad(v);
    // Flushed while the logo texture and blending are still set, since both are put back right
    // after.
    UiFlush();
    UiBindTexture(0);
    UiSetBlend(false);
  }
  if (kind == 3) {
    const float width = GetTextWidth(kWebLine, 0.02875f, 0);
    DrawTextColour(kWebLine, -width / 2, 0.76f, 0.02875f, 0.05f, Argb(colour), -1, 0);
  }
  if (kind == 1 || kind == 3) DrawVersionBanner(colour);
  // Message lines start below the band.
  if (placement == 2 && band > 0.0f) g_messageTop = band - 1.0f;
  return band;
}

void DrawVersionBanner(const ColourBytes* colour) {
  char line[48];
  // The prefix takes 7 of the 47 usable characters, so a version text longer than 40 is cut.
  std::snprintf(line, sizeof line, "Vantor %s", g_versionText.c_str());
  const float width = GetTextWidth(line, 0.02875f, 0);
  DrawTextColour(line, -width / 2, 0.9f, 0.02875f, 0.05f, Argb(colour), -1, 0);
}

}  // namespace kvz

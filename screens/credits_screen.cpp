// The credits: a slowly scrolling table under the title logo, the last screen of the program.
#include "screens/credits_screen.h"

#include <cmath>

#include "core/frame.h"
#include "core/input.h"
#include "devices/music.h"
#include "race/session.h"
#include "render/colour.h"
#include "screens/menu_screens.h"
#include "ui/text.h"
#include "screens/key_codes.h"

namespace kvz {

namespace {

// Scrolls a fixed table of text endlessly upwards through a window of 22 rows, fading rows in at
// the bottom and out at the top. The position is a single number counted in table rows: its whole
// part picks the first row shown and its fraction shifts and fades the rows. Opening asks for a
// restart, each uncovered frame advances the position and then draws, and a key or click closes
// the screen. The update after that sets the game mode back and frees the screen.
constexpr int kShownRows = 22;
constexpr float kCreditsRowStep = 0.05f;
constexpr ColourBytes kCreditsWhite{255, 255, 255, 0};

// Section, what, role, where: the people and tools behind the program.
const char* const kCreditRows[kCreditRowCount][4] = {
    {"", "", "", ""},
    {"Vantor", "a racing simulator", "", ""},
    {"", "", "", ""},
    {"Programming", "The Vantor team", "simulation", ""},
    {"", "", "interface", ""},
    {"", "", "network", ""},
    {"", "", "sound", ""},
    {"", "", "", ""},
    {"Physics", "Car and tyre models", "vehicle dynamics", ""},
    {"", "Suspension and drive", "", ""},
    {"", "", "", ""},
    {"Tracks", "Dozezedov", "circuit and rallycross", ""},
    {"", "Generated scenery", "trees, crowds, flags", ""},
    {"", "", "", ""},
    {"Cars", "Twenty generated cars", "models and skins", ""},
    {"", "Engines", "torque and sound", ""},
    {"", "", "", ""},
    {"Artificial drivers", "Racing lines", "knowledge files", ""},
    {"", "Race craft", "overtaking, pits", ""},
    {"", "", "", ""},
    {"Interface", "Menus and screens", "", ""},
    {"", "Vector font", "outlines", ""},
    {"", "", "", ""},
    {"Sound", "Engine sound", "synthesis", ""},
    {"", "Music", "generated tracks", ""},
    {"", "", "", ""},
    {"Training", "Lessons", "texts and checks", ""},
    {"", "", "", ""},
    {"Replays", "Recording and playback", "", ""},
    {"", "", "", ""},
    {"Online", "Hosts and guests", "lock step", ""},
    {"", "Outside programs", "telemetry", ""},
    {"", "", "", ""},
    {"Testing", "Headless sessions", "offscreen pictures", ""},
    {"", "Fuzzing", "file readers", ""},
    {"", "", "", ""},
    {"Libraries", "SDL2", "window and input", ""},
    {"", "libepoxy", "OpenGL", ""},
    {"", "FreeType", "glyphs", ""},
    {"", "libjpeg-turbo", "pictures", ""},
    {"", "Ogg Vorbis", "music", ""},
    {"", "SLEEF", "repeatable maths", ""},
    {"", "GoogleTest", "tests", ""},
    {"", "", "", ""},
    {"Thanks", "Everyone who drove", "", ""},
    {"", "the early versions", "", ""},
    {"", "", "", ""},
    {"", "", "", ""},
    {"Vantor", "Thank you for playing", "", "www.vantor.example"},
    {"", "", "", ""},
    {"", "", "", ""},
    {"", "", "", ""},
    {"", "", "", ""},
};

// Works only while screen is the first member of CreditsScreen.
CreditsScreen* AsCreditsScreen(Screen* s) { return reinterpret_cast<CreditsScreen*>(s); }

// The alpha is limited to 0 to 255 and rounded into the top byte, replacing whatever PackColour
// put there: 63.75 becomes 64.
uint32_t WithAlpha(const ColourBytes& c, float alpha) {
  const uint32_t a = uint32_t(std::lround(std::fmin(std::fmax(alpha, 0.0f), 255.0f)));
  return (a << 24) | (PackColour(c.r, c.g, c.b) & 0xFFFFFFu);
}

void DrawCredits(CreditsScreen* c) {
  AdvanceCredits(c, g_frameTime, g_control != 0, g_shift != 0);
  // Floor rather than a plain cast, because the scroll starts below zero: -19.5 must give row -20
  // and a fraction of 0.5.
  const int g = int(std::floor(c->scroll));
  const float m = std::fmin(std::fmax(c->scroll - float(g), 0.0f), 1.0f);
  static const ColourBytes kColours[4] = {{150, 180, 250, 0}, kCreditsWhite, {250, 200, 80, 0}, kCreditsWhite};
  static const float kX[4] = {-0.53f, -0.5f, -0.1f, 0.3f};
  const int cut = int(std::lround(100.0f * m));
  for (int i = 0; i < kShownRows; ++i) {
    const int row = g + i;
    // Rows before the table stay blank on the first pass, and a negative number must not reach the
    // remainder below.
    if (row < 0) continue;
    // Rows past the end start over, so the table follows itself without a break: row 55 shows row
    // 2.
    const char* const* cells = kCreditRows[row % kCreditRowCount];
    // As m nears 1, a row reaches the place where the row above it began, so nothing jumps when g
    // steps on.
    const float y = -0.2f - kCreditsRowStep * m + kCreditsRowStep * float(i);
    float top = 255.0f, bottom = 255.0f;
    int slide = 0;
    // The edge rows share one fade over two rows. At scroll 3.25, m is 0.25: the first row runs
    // from 0 to 191.25, the second starts at 191.25, the last but one ends at 63.75 and the last
    // runs from 63.75 to 0. The slide is 25 on the first row and -25 on the last.
    if (i == 0) top = 0.0f, bottom = (1.0f - m) * 255.0f, slide = cut;
    if (i == 1) top = (1.0f - m) * 255.0f;
    if (i == kShownRows - 2) bottom = m * 255.0f;
    if (i == kShownRows - 1) top = m * 255.0f, bottom = 0.0f, slide = -cut;
    for (int col = 0; col < 4; ++col) {
      const char* text = cells[col];
      // Cells must be empty strings, not null; a table with fewer rows than kCreditRowCount would
      // leave null pointers here.
      if (!text[0]) continue;
      float x = kX[col];
      // The first column is right-aligned, ending at -0.53; the width must be measured at the same
      // letter size as it is drawn.
      if (col == 0) x -= GetTextWidth(text, 0.02875f, 0);
      DrawText(text, x, y, 0.02875f, 0.05f, slide, WithAlpha(kColours[col], top), WithAlpha(kColours[col], bottom),
               -1, 0);
    }
  }
}

}  // namespace

void AdvanceCredits(CreditsScreen* c, int frameMs, bool ctrl, bool shift) {
  if (c->restart) {
    c->restart = 0;
    // At -20 the table's first row enters as the last but one of the 22 shown. Ctrl does not hold
    // this step back.
    c->scroll = -20.0f;
  } else if (!ctrl) {
    // 0.0015 rows per millisecond is 1.5 rows a second, about 35 seconds for all 53 rows; a 16 ms
    // frame moves 0.024 rows.
    c->scroll += float(frameMs) * (shift ? 0.009f : 0.0015f);
  }
  while (c->scroll >= float(kCreditRowCount)) c->scroll -= float(kCreditRowCount);
}

Screen* OpenCreditsScreen(Screen* parent) {
  auto* c = new CreditsScreen();
  InitScreen(&c->screen, parent, UpdateCreditsScreen, HandleCreditsKey, HandleCreditsMouse, "credits", 1);
  c->restart = 1;
  SetFocusScreen(&c->screen);
  // Holds while the credits are open; UpdateCreditsScreen sets kModeNoSession when they close.
  g_gameMode = kModeStartUp;
  return &c->screen;
}

Screen* UpdateCreditsScreen(Screen* s) {
  if (!s->active) {
    g_gameMode = kModeNoSession;
    delete AsCreditsScreen(s);
    return nullptr;
  }
  // The scroll advances inside DrawCredits, so a covered screen also pauses it.
  if (IsScreenCovered(s)) return s;
  DrawTitleLogo(&kCreditsWhite, 1, 1);
  DrawCredits(AsCreditsScreen(s));
  UpdateMusic(false);
  return s;
}

void HandleCreditsKey(Screen* s, int key) {
  if (key == kKeyEnter || key == kKeyEsc || key == kKeySpace || key == 'Q' || key == 'X') CloseScreen(s);
}

int HandleCreditsMouse(Screen* s, const MouseRecord& mouse) {
  // Mouse records without a click are left unhandled, so moving the mouse does not end the
  // credits.
  if (!mouse.click) return 0;
  CloseScreen(s);
  return 1;
}

}  // namespace kvz

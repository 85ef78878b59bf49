// The real program with its mouse and keys worked through its own input handlers, as the window
// reports them, for tests of other processes: it clicks the button showing a given text
// (KVZ_CLICK_TEXT) once each time that button appears, a few frames after it was first drawn, and with
// KVZ_CLICK_ROW only the one on the row of the button showing that text (a list's row of one driver); and once
// its own car has driven for a while, it presses the keys named in KVZ_RACE_KEYS ("F11 Right Right")
// one every few frames.
#include <algorithm>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <sstream>
#include <string>
#include <vector>

#include "core/frame.h"
#include "core/input.h"
#include "core/startup.h"
#include "platform/events.h"
#include "race/session.h"
#include "render/display_mode.h"
#include "ui/button.h"

namespace {

// The window's key codes of the keys the tests name.
constexpr int kVkLeft = 0x25, kVkUp = 0x26, kVkRight = 0x27, kVkDown = 0x28, kVkF1 = 0x70;

const char* g_text = "";
const char* g_row = "";
int g_shownFrames = 0;
std::vector<int> g_keys;
int g_drivenFrames = 0;

void Mouse(kvz::platform::MouseEvent e, int x, int y, bool left) {
  kvz::HandleMouse(kvz::platform::MouseMessage{e, x, y, left, false, 0});
}

const kvz::Button* Shown(const char* text) {
  for (int i = 0; i < kvz::g_buttonCount && text[0]; ++i) {
    const kvz::Button& b = kvz::g_buttons[i];
    if (b.text.p && std::strcmp(b.text.Text(), text) == 0) return &b;
  }
  return nullptr;
}

void ClickButton() {
  const kvz::Button* shown = nullptr;
  if (!g_row[0]) {
    shown = Shown(g_text);
  } else if (const kvz::Button* row = Shown(g_row)) {
    const float middle = (row->y0 + row->y1) * 0.5f;
    for (int i = 0; i < kvz::g_buttonCount && !shown && g_text[0]; ++i) {
      const kvz::Button& b = kvz::g_buttons[i];
      if (b.text.p && std::strcmp(b.text.Text(), g_text) == 0 && std::min(b.y0, b.y1) < middle &&
          middle < std::max(b.y0, b.y1))
        shown = &b;
    }
  }
  if (!shown) {
    g_shownFrames = 0;
    return;
  }
  if (++g_shownFrames != 5) return;
  const int w = kvz::g_display.interfaceWidth, h = kvz::g_display.interfaceHeight;
  const int x = int(((shown->x0 + shown->x1) * 0.5f + 1.0f) * 0.5f * float(w));
  const int y = int(((shown->y0 + shown->y1) * 0.5f + 1.0f) * 0.5f * float(h));
  Mouse(kvz::platform::MouseEvent::Move, x, y, false);
  Mouse(kvz::platform::MouseEvent::LeftDown, x, y, true);
  Mouse(kvz::platform::MouseEvent::LeftUp, x, y, false);
  std::fprintf(stderr, "clicked the button %s at (%d, %d)\n", g_text, x, y);
}

void PressRaceKeys() {
  const kvz::GameSession* s = kvz::g_gameSession;
  if (g_keys.empty() || !s || !s->ownCar || kvz::g_gameMode != kvz::kModeRunning) return;
  ++g_drivenFrames;
  if (g_drivenFrames < 100 || g_drivenFrames % 5 != 0) return;
  const int key = g_keys.front();
  g_keys.erase(g_keys.begin());
  kvz::HandleKeyDown(key);
  kvz::HandleKeyUp(key);
  std::fprintf(stderr, "pressed the key %d\n", key);
}

void OnFrame(kvz::Screen*) {
  ClickButton();
  PressRaceKeys();
}

int KeyCode(const std::string& name) {
  if (name == "Up") return kVkUp;
  if (name == "Down") return kVkDown;
  if (name == "Left") return kVkLeft;
  if (name == "Right") return kVkRight;
  if (name.size() >= 2 && name[0] == 'F') return kVkF1 + std::atoi(name.c_str() + 1) - 1;
  return 0;
}

}  // namespace

int main(int argc, char** argv) {
  if (const char* text = std::getenv("KVZ_CLICK_TEXT")) g_text = text;
  if (const char* row = std::getenv("KVZ_CLICK_ROW")) g_row = row;
  if (const char* keys = std::getenv("KVZ_RACE_KEYS")) {
    std::istringstream in(keys);
    for (std::string name; in >> name;)
      if (const int code = KeyCode(name)) g_keys.push_back(code);
  }
  kvz::g_framePresentedHook = OnFrame;
  return kvz::RunProgram(argc, argv);
}

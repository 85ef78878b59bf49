#pragma once
// Drives screens as the frame loop and the window do: a frame rebuilds the button list through the
// top screen's update, and mouse, key and character events go through the program's own input
// handlers to the focused screen. No window is needed.
#include <gtest/gtest.h>
#include <unistd.h>

#include <cstring>
#include <string>

#include "core/input.h"
#include "core/log.h"
#include "core/program.h"
#include "platform/events.h"
#include "render/colour.h"
#include "render/display_mode.h"
#include "tests/temp_folder.h"
#include "ui/button.h"
#include "ui/message.h"
#include "ui/screen.h"

namespace kvz::test {

constexpr int kDriveW = 800, kDriveH = 600;

inline int PixelX(float x) { return int((x + 1.0f) * 0.5f * kDriveW); }
inline int PixelY(float y) { return int((y + 1.0f) * 0.5f * kDriveH); }

// A page that shows nothing of its own, for popups to open over.
inline Screen* UpdateBarePage(Screen* s) {
  if (!s->active) return nullptr;
  UpdateChildScreen(s);
  IsScreenCovered(s);
  return s;
}

class UiDriver : public ::testing::Test {
 protected:
  void SetUp() override {
    InitNamedColours();
    InitMessageLines();
    ClearMessages();
    g_displayFlag = 1;
    g_interfaceUp = 1;
    g_quitState = 0;
    g_popupOpen = 0;
    g_layerMode = 0;
    g_control = g_shift = g_alt = 0;
    g_display.interfaceWidth = kDriveW;
    g_display.interfaceHeight = kDriveH;
    g_display.noDraw = 0;
  }
  void TearDown() override {
    g_control = g_shift = 0;
    SetMessageSink(nullptr);
  }

  // One frame: the button list is rebuilt by the top screen (which updates its children).
  void Frame(Screen* top) {
    ResetButtonInput();
    if (top && top->update) top->update(top);
  }
  void Mouse(platform::MouseEvent e, float x, float y, bool left, bool right, int wheel = 0) {
    platform::MouseMessage m{e, PixelX(x), PixelY(y), left, right, wheel};
    HandleMouse(m);
  }
  void Move(float x, float y, bool left = false, bool right = false) {
    Mouse(platform::MouseEvent::Move, x, y, left, right);
  }
  // A move to a pixel, for drags measured in pixels.
  void MoveTo(int px, int py, bool left = true, bool right = false) {
    platform::MouseMessage m{platform::MouseEvent::Move, px, py, left, right, 0};
    HandleMouse(m);
  }
  void Press(float x, float y) { Mouse(platform::MouseEvent::LeftDown, x, y, true, false); }
  // The window reports a release where the mouse last moved to.
  void Release(float x, float y) {
    Move(x, y, true);
    Mouse(platform::MouseEvent::LeftUp, x, y, false, false);
  }
  void Click(float x, float y) {
    Press(x, y);
    Release(x, y);
  }
  void RightClick(float x, float y) {
    Move(x, y);
    Mouse(platform::MouseEvent::RightDown, x, y, false, true);
    Mouse(platform::MouseEvent::RightUp, x, y, false, false);
  }
  void Wheel(float x, float y, int dir) {
    Move(x, y);
    Mouse(platform::MouseEvent::Wheel, x, y, false, false, dir);
  }
  // A click on the centre of the first button (in list order) whose text is the given one.
  bool ClickText(const char* text) {
    const Button* b = FindText(text);
    if (!b) return false;
    Click((b->x0 + b->x1) / 2, (b->y0 + b->y1) / 2);
    return true;
  }
  // Kinds whose text field holds a text (others carry numbers or arrays there).
  static bool HoldsText(int kind) { return (kind >= 0 && kind <= 18 && kind != 2 && kind != 7) || kind == 26; }
  const Button* FindText(const char* text) const {
    for (int i = 0; i < g_buttonCount; ++i) {
      const char* t = g_buttons[i].text.Text();
      if (t && HoldsText(g_buttons[i].kind) && std::strcmp(t, text) == 0) return &g_buttons[i];
    }
    return nullptr;
  }
  bool Shows(const char* text) const { return FindText(text) != nullptr; }
  void Key(int vk) {
    HandleKeyDown(vk);
    HandleKeyUp(vk);
  }
  void CtrlKey(int vk) {
    HandleKeyDown(0x11);
    Key(vk);
    HandleKeyUp(0x11);
  }
  void Type(const char* text) {
    for (const char* p = text; *p; ++p) HandleCharacter(uint8_t(*p));
  }
};


}  // namespace kvz::test

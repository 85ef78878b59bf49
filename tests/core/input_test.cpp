/*
 * Feeds key, character, mouse, activation and file requests straight to their handlers and checks
 * what reaches the focused screen or the global state. The screen's key-down mode picks the route:
 * mode 1 takes ordinary keys from key-down events, mode 0 takes them as characters, and special
 * codes arrive in either mode. The callbacks record what they receive, and tests compare the
 * records. Much of the input state is global and outlives a test, so Focus resets part of it and
 * some tests put back what they changed.
 */
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "core/frame.h"
#include "core/config.h"
#include "core/input.h"
#include "core/log.h"
#include "core/program.h"
#include "core/startup.h"
#include "core/services.h"
#include "screens/entry_screen.h"
#include "platform/events.h"
#include "render/adapters.h"
#include "render/device.h"
#include "render/display_mode.h"
#include "ui/screen.h"

using namespace kvz;

namespace {
// The screen callbacks are plain functions that get no pointer to the fixture, so their records
// live at file level.
std::vector<int> g_keys;
std::vector<MouseRecord> g_mice;

void RecordKey(Screen*, int key) { g_keys.push_back(key); }
int RecordMouse(Screen*, const MouseRecord& m) {
  g_mice.push_back(m);
  return 1;
}
Screen* Stay(Screen* s) { return s->active ? s : nullptr; }

struct InputFixture : ::testing::Test {
  Screen screen;
  // Can be called again inside a test to switch the mode and start with empty records. It does not
  // clear g_keyState.
  void Focus(int keyDownMode) {
    InitScreen(&screen, nullptr, Stay, RecordKey, RecordMouse, nullptr, keyDownMode);
    SetFocusScreen(&screen);
    g_keys.clear();
    g_mice.clear();
    g_shift = g_control = g_alt = 0;
    g_quitState = 0;
    g_popupOpen = 0;
    g_dropNextChar = 0;
  }
};
}  // namespace

TEST_F(InputFixture, SpecialKeysReachEveryScreen) {
  Focus(0);  // character mode still receives the special codes
  struct Case {
    int vk, control, shift, code;
  } cases[] = {{0x26, 0, 0, 256}, {0x28, 0, 0, 257}, {0x27, 0, 0, 258}, {0x25, 0, 0, 259}, {0x21, 0, 0, 260},
               {0x22, 0, 0, 261}, {0x2E, 0, 0, 262}, {0x2D, 1, 0, 263}, {0x24, 0, 0, 264}, {0x23, 0, 0, 265},
               {0x2D, 0, 1, 266}, {'V', 1, 0, 266}, {0x2D, 0, 0, 270}};
  for (const Case& c : cases) {
    g_keys.clear();
    // Modifiers are set directly so that no extra key events are recorded. Insert (0x2D) shows why
    // they matter: it gives 270 alone, 263 with Ctrl and 266 with Shift, the same code as Ctrl+V.
    g_control = c.control;
    g_shift = c.shift;
    HandleKeyDown(c.vk);
    HandleKeyUp(c.vk);
    ASSERT_EQ(g_keys.size(), 1u) << c.vk;
    EXPECT_EQ(g_keys[0], c.code) << c.vk;
  }
}

TEST_F(InputFixture, KeyModesAndKeyState) {
  Focus(1);
  HandleKeyDown('A');
  EXPECT_EQ(g_keys, std::vector<int>{'A'});
  EXPECT_EQ(g_keyState['A'], 1);
  HandleKeyUp('A');
  EXPECT_EQ(g_keyState['A'], 0);
  HandleCharacter('a');  // key-down screens take no characters
  EXPECT_EQ(g_keys.size(), 1u);

  Focus(0);
  // In character mode the key-down has to stay silent, or one press would arrive twice, as a key
  // and again as a character.
  HandleKeyDown('A');
  EXPECT_TRUE(g_keys.empty());
  HandleCharacter('a');
  EXPECT_EQ(g_keys, std::vector<int>{'a'});
  HandleCharacter(300);  // no code-page byte: reported, not delivered
  EXPECT_EQ(g_keys.size(), 1u);
}

TEST_F(InputFixture, AltDigitsMakeOneCharacter) {
  Focus(0);
  HandleKeyDown(0x12);
  for (char d : {'2', '5', '5', '7'}) HandleCharacter(d);  // the fourth digit is refused
  // Releasing Alt delivers the number typed so far: 2, 25, 255. Taking the fourth digit would make
  // 2557, more than one byte can hold.
  HandleKeyUp(0x12);
  EXPECT_EQ(g_keys, std::vector<int>{255});
}

TEST_F(InputFixture, DeactivationReleasesHeldKeys) {
  Focus(1);
  HandleKeyDown(0x10);
  HandleKeyDown('W');
  // The key-up events of held keys may go to another window once this one loses focus, so without
  // the release Shift and W would stay down.
  HandleActivate(false);
  EXPECT_EQ(g_shift, 0);
  EXPECT_EQ(g_keyState['W'], 0);
  HandleActivate(true);
}

TEST_F(InputFixture, ClickCodesAndWheel) {
  Focus(1);
  g_display.interfaceWidth = 800;
  g_display.interfaceHeight = 600;
  struct Case {
    int control, shift, click;
  } cases[] = {{0, 0, 1}, {1, 0, 5}, {0, 1, 9}, {1, 1, 13}};
  for (const Case& c : cases) {
    g_mice.clear();
    g_control = c.control;
    g_shift = c.shift;
    // The left button gives 1, Ctrl adds 4 and Shift adds 8, so both together give 13.
    HandleMouse({platform::MouseEvent::LeftDown, 400, 300, true, false, 0});
    ASSERT_EQ(g_mice.size(), 1u);
    EXPECT_EQ(g_mice[0].click, c.click);
  }
  // Pixel 400 is the middle of an interface 800 wide, and the scaled position is 0 there.
  EXPECT_NEAR(g_mouseX, 0.0f, 1e-6f);
  g_control = g_shift = 0;
  HandleMouse({platform::MouseEvent::Wheel, 400, 300, false, false, 1});
  // A wheel step sets an entry of the key state as well as reaching the screen in the mouse
  // record.
  EXPECT_EQ(g_keyState[4], 1);
  EXPECT_EQ(g_mice.back().wheel, 1);
  // Outside the interface the position is kept.
  HandleMouse({platform::MouseEvent::Move, 900, 300, false, false, 0});
  EXPECT_EQ(g_mousePixelX, 400);
}

// Ctrl and a digit reach a character-mode screen as a character would: when that opens another
// character-mode screen, the next character is not swallowed (only key-down delivery does that).
TEST_F(InputFixture, CtrlDigitToATextScreenKeepsTheNextCharacter) {
  // Static because the handler below captures nothing and so cannot reach a local object of the
  // test.
  static Screen opened;
  Focus(0);
  screen.onKey = [](Screen* s, int key) {
    g_keys.push_back(key);
    InitScreen(&opened, s, Stay, RecordKey, RecordMouse, nullptr, 0);
  };
  g_control = 1;
  HandleKeyDown('1');
  HandleKeyUp('1');
  g_control = 0;
  EXPECT_EQ(g_keys, std::vector<int>{'1'});
  EXPECT_EQ(g_dropNextChar, 0);
}

// Shift+F9..F12 ask for the full-screen mode that each preset found at start-up, not for the
// mode with the preset's own number.
TEST_F(InputFixture, ShiftFunctionKeysAskForThePresetModes) {
  Focus(1);
  const int saved[4] = {g_presetModeIndex[0], g_presetModeIndex[1], g_presetModeIndex[2], g_presetModeIndex[3]};
  const int presets[4] = {5, -1, 2, 7};
  for (int i = 0; i < 4; ++i) g_presetModeIndex[i] = presets[i];
  struct Case {
    int windowed, chosen, key, pending;
  } cases[] = {{1, 0, 0x78, 5}, {1, 0, 0x79, -1}, {1, 0, 0x7A, 2}, {1, 0, 0x7B, 7},
               {0, 2, 0x7A, -1}, {0, 2, 0x78, 5}};
  const int windowed = g_engine.windowed, chosen = GetCurrentAdapter()->chosenMode;
  // Keys 0x78 to 0x7B are F9 to F12 and pick presets 0 to 3. In a window F9 asks for mode 5, and
  // F10, whose preset is -1, asks for nothing. In full screen a request for the mode already
  // chosen is dropped: with mode 2 chosen, F11 leaves -1 while F9 still asks for 5.
  for (const Case& c : cases) {
    g_engine.windowed = c.windowed;
    GetCurrentAdapter()->chosenMode = c.chosen;
    // Reset for each case, so that a request left by the case before cannot pass for a new one.
    g_pendingFullScreenMode = -1;
    g_shift = 1;
    HandleKeyDown(c.key);
    HandleKeyUp(c.key);
    EXPECT_EQ(g_pendingFullScreenMode, c.pending) << c.key << " windowed " << c.windowed;
  }
  g_shift = 0;
  g_pendingFullScreenMode = -1;
  g_engine.windowed = windowed;
  GetCurrentAdapter()->chosenMode = chosen;
  for (int i = 0; i < 4; ++i) g_presetModeIndex[i] = saved[i];
}

// An unknown character shows in light yellow, the click line in the information colour and the
// second-instance warning in the error colour.
TEST_F(InputFixture, InputMessagesInTheirColours) {
  // The sink is a function without captures, so it needs a static list; clearing it keeps repeated
  // runs of the test apart.
  static std::vector<std::pair<std::string, int>> lines;
  lines.clear();
  SetMessageSink([](const char* text, int colour) { lines.emplace_back(text, colour); });
  Focus(0);
  HandleCharacter(300);
  EXPECT_TRUE(g_keys.empty());
  g_display.interfaceWidth = 800;
  g_display.interfaceHeight = 600;
  HandleMouse({platform::MouseEvent::LeftDown, 400, 300, true, false, 0});
  WarnAnotherInstance();
  // Removed before the ASSERT, which leaves the test on failure and would otherwise keep the sink
  // in place for later tests.
  SetMessageSink(nullptr);
  ASSERT_EQ(lines.size(), 3u);
  EXPECT_EQ(lines[0].first, "Unknown key 300");
  EXPECT_EQ(lines[0].second, 11);  // (255, 255, 160)
  // Only the start of the line is compared: rfind with position 0 returns 0 just when the text
  // begins with it.
  EXPECT_EQ(lines[1].first.rfind("CLICK : raw (400, 300)", 0), 0u) << lines[1].first;
  EXPECT_EQ(lines[1].second, 0);   // (200, 200, 200)
  EXPECT_EQ(lines[2].first, "Warning : Another instance of KVZ is running");
  EXPECT_EQ(lines[2].second, 9);   // the error colour, (250, 140, 120)
}

TEST_F(InputFixture, QuitIsRequestedOnceAndInputStops) {
  Focus(1);
  RequestQuit(7);
  EXPECT_EQ(g_quitState, 1);
  EXPECT_EQ(g_quitReason, 7);
  // The first reason stays; a second request changes nothing while the quit state is set.
  RequestQuit(9);
  EXPECT_EQ(g_quitReason, 7);
  HandleKeyDown('A');
  EXPECT_TRUE(g_keys.empty());
  // Put back by hand, because input is ignored while a quit is pending.
  g_quitState = 0;
  g_quitReason = 0;
}

TEST(KeyNames, WordsAndNames) {
  EXPECT_EQ(FindKeyCode("F1"), 0x70);
  EXPECT_EQ(FindKeyCode("f12"), 0x7B);
  // Names ignore case, and 0 stands for an unknown one, so a number past F12 is refused rather
  // than counted on from 0x7B.
  EXPECT_EQ(FindKeyCode("F13"), 0);
  EXPECT_EQ(FindKeyCode("ESC"), 0x1B);
  EXPECT_EQ(FindKeyCode("nothing"), 0);
  EXPECT_EQ(GetKeyName(256), "Up Arrow");
  EXPECT_EQ(GetKeyName(-1), "[none]");
  EXPECT_EQ(GetKeyName('K'), "K");
}

TEST(KeyTranslation, SdlKeysBecomeVirtualKeys) {
  EXPECT_EQ(platform::VirtualKeyFromSdl('a'), 'A');
  EXPECT_EQ(platform::VirtualKeyFromSdl('7'), '7');
  uint8_t b[2] = {};
  EXPECT_EQ(platform::MapCharacter(0x20AC, b), 1);  // euro sign in the Western page
  EXPECT_EQ(b[0], 0x80);
  EXPECT_EQ(platform::MapCharacter(0xE9, b), 1);
  EXPECT_EQ(b[0], 0xE9);
  EXPECT_EQ(platform::MapCharacter(0x3042, b), 0);  // no byte for it
}

// A replay named by another process is taken only as a plain name inside the replay folder, and
// only while the entry screen waits.
TEST(HandOverRequest, ReplayNamesFromAnotherProcess) {
  Screen* entry = OpenEntryScreen(nullptr);
  ASSERT_TRUE(entry);
  g_handOverKind = 0;
  g_handOverName.clear();
  // The names cover a parent path, both slashes, a leading dot, a control character, an empty name
  // and one of 64 characters. Each is answered with 4 and leaves the pending request alone.
  for (const std::string& bad : std::vector<std::string>{"../cfg", "a/b", "a\\b", ".hidden", "x\x01y", "", std::string(64, 'n')})
    EXPECT_EQ(HandleFileRequest(2, bad), 4) << bad;
  EXPECT_EQ(g_handOverKind, 0);
  EXPECT_EQ(HandleFileRequest(1, "race_01"), 1);
  EXPECT_EQ(g_handOverKind, 1);
  EXPECT_EQ(g_handOverName, "race_01");
  // With the entry screen inactive the same kind of request gets 3, and the name accepted earlier
  // is kept.
  entry->active = 0;
  EXPECT_EQ(HandleFileRequest(1, "race_02"), 3);
  EXPECT_EQ(g_handOverName, "race_01");
}

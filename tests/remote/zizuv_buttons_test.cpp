// Buttons that outside programs place: the table's rules for placing, updating and refusing them, the
// button list a screen builds from them, and clicks and typed texts made through the program's own
// mouse and key handling that reach the program that placed the button, locally and relayed as host
// buttons.
#include <gtest/gtest.h>

#include <string>

#include "core/frame.h"
#include "core/services.h"
#include "tests/remote/remote_fixture.h"
#include "tests/ui/ui_drive.h"
#include "ui/button.h"
#include "ui/screen.h"

namespace kvz::test {
namespace {

Packet Button(int reqId, int clickId, int inst, int style, int entryLen, int l, int t, int w, int h,
              const std::string& text, int connId = 255) {
  const size_t textBytes = text.size();
  const int size = int(12 + ((textBytes + 3) & ~size_t(3)));
  Packet p = Sized(size, ZZ_BTN, reqId, connId);
  p[4] = uint8_t(clickId), p[5] = uint8_t(inst), p[6] = uint8_t(style), p[7] = uint8_t(entryLen);
  p[8] = uint8_t(l), p[9] = uint8_t(t), p[10] = uint8_t(w), p[11] = uint8_t(h);
  std::memcpy(p.data() + 12, text.data(), textBytes);
  return p;
}

Packet Function(int subtype, int connId, int clickId) {
  Packet p = Sized(8, ZZP_BFN, 0, subtype);
  p[4] = uint8_t(connId), p[5] = uint8_t(clickId);
  return p;
}

constexpr int kClickable = 8, kLight = 64;

Screen* UpdatePage(Screen* s) {
  if (!s->active) return nullptr;
  UpdateChildScreen(s);
  if (!s->child) AddZiZuvButtons(s, 1);
  return s;
}

class ZiZuvButtons : public RemoteTest {
 protected:
  void SetUp() override {
    RemoteTest::SetUp();
    InitNamedColours();
    g_displayFlag = 1;
    g_interfaceUp = 1;
    g_popupOpen = 0;
    g_layerMode = 0;
    g_display.interfaceWidth = kDriveW;
    g_display.interfaceHeight = kDriveH;
    InitScreen(&page_, nullptr, UpdatePage, nullptr, HandleScreenMouse, "page", 0);
    SetFocusScreen(&page_);
  }
  void TearDown() override {
    CloseChildScreens(&page_);
    ClearHostButtons();
    ClearLocalButtons();
    g_buttonCount = 0;
    RemoteTest::TearDown();
  }

  // The packets sent so far have been handled once a ping sent after them is answered.
  static void Settle(ZiZuvClient& c, int reqId) {
    c.Send(Tiny(reqId, 3));
    ASSERT_FALSE(c.Await(3, reqId).empty());
  }
  void Frame() {
    ResetButtonInput();
    page_.update(&page_);
  }
  static const ::kvz::Button* Find(const char* text) {
    for (int i = 0; i < g_buttonCount; ++i)
      if (g_buttons[i].text.p && std::strcmp(g_buttons[i].text.Text(), text) == 0) return &g_buttons[i];
    return nullptr;
  }
  static void Mouse(platform::MouseEvent e, float x, float y, bool left) {
    HandleMouse(platform::MouseMessage{e, PixelX(x), PixelY(y), left, false, 0});
  }
  // A left click in the middle of the button showing the text, as the window reports it.
  void Click(const char* text) {
    Frame();
    const ::kvz::Button* b = Find(text);
    ASSERT_NE(b, nullptr) << text;
    const float x = (b->x0 + b->x1) / 2, y = (b->y0 + b->y1) / 2;
    Mouse(platform::MouseEvent::Move, x, y, false);
    Mouse(platform::MouseEvent::LeftDown, x, y, true);
    Mouse(platform::MouseEvent::Move, x, y, true);
    Mouse(platform::MouseEvent::LeftUp, x, y, false);
  }

  Screen page_;
};

TEST_F(ZiZuvButtons, AClickAndATypedTextReachTheLocalProgramThatPlacedTheButton) {
  const int port = Open();
  ZiZuvClient c;
  ASSERT_TRUE(Join(c, port, Zzi(1, "buttons", 0, kZziLocal)));
  c.Send(Button(7, 5, 0x80, kClickable | kLight, 0, 20, 30, 40, 10, "Go"));
  // A type-in field: caption "Name", shown text "Bob", which also starts the entry.
  c.Send(Button(9, 6, 0, kClickable, 0x80 | 10, 20, 50, 40, 10, std::string("\0Name\0Bob", 9)));
  Settle(c, 2);
  EXPECT_EQ(ZiZuvButtonState(), 1u | 2u | 4u | 8u);
  EXPECT_TRUE(ZiZuvButtonsWantMouse());

  Frame();
  const ::kvz::Button* go = Find("Go");
  ASSERT_NE(go, nullptr);
  // The grid's 200 units span the screen: L 20, T 30, W 40, H 10.
  EXPECT_FLOAT_EQ(go->x0, -0.8f);
  EXPECT_FLOAT_EQ(go->y0, -0.7f);
  EXPECT_FLOAT_EQ(go->x1, -0.4f);
  EXPECT_FLOAT_EQ(go->y1, -0.6f);
  EXPECT_EQ(go->param2.i, 1) << "a light box";
  EXPECT_EQ(GetZiZuvButtonsVisible(), 1);

  Click("Go");
  const Packet click = c.Await(ZZ_BCK, 7);
  ASSERT_EQ(click.size(), 8u);
  EXPECT_EQ(click[4], 5);
  EXPECT_EQ(click[5], 0x80 | 8 | 0) << "always on, local, guest 0";
  EXPECT_EQ(click[6] & 1, 1) << "a left click";

  Click("Bob");
  ASSERT_NE(page_.child, nullptr) << "the text entry opened";
  Frame();
  for (char ch : std::string("by")) HandleCharacter(uint8_t(ch));
  HandleCharacter(13);
  const Packet typed = c.Await(ZZ_BTX, 9);
  ASSERT_EQ(typed.size(), 104u);
  EXPECT_EQ(typed[4], 6);
  EXPECT_EQ(typed[6], 0x80 | 10);
  EXPECT_EQ(TextAt(typed, 8, 96), "Bobby");
  EXPECT_EQ(typed[103], 0);
}

TEST_F(ZiZuvButtons, PlacingAndUpdatingFollowTheTableRules) {
  const int port = Open();
  ZiZuvClient c;
  ASSERT_TRUE(Join(c, port, Zzi(1, "placer", 0, kZziLocal)));
  struct Case {
    const char* what;
    Packet packet;
    const char* message;  // null: placed
  };
  Packet unterminated = Button(3, 12, 0, 0, 0, 0, 0, 10, 10, "abcd");
  const Case cases[] = {
      {"ClickId 240", Button(3, 240, 0, 0, 0, 0, 0, 10, 10, "x"), "ZZ_BTN - invalid ClickId"},
      {"ClickId 239", Button(3, 239, 0, 0, 0, 0, 0, 10, 10, "x"), nullptr},
      {"no ReqId", Button(0, 1, 0, 0, 0, 0, 0, 10, 10, "x"), "ZZ_BTN with no ReqId - placer"},
      {"always-on entry", Button(3, 2, 0x80, 0, 5, 0, 0, 10, 10, "x"), "EntryLen buttons can't be always on"},
      {"text update of a free ClickId", Button(3, 3, 0, 0, 0, 0, 0, 0, 10, "x"), "ZZ_BTN - invalid dimensions"},
      {"no text", Button(3, 10, 0, 0, 0, 0, 0, 10, 10, ""), nullptr},
      {"unterminated text", unterminated, nullptr},
  };
  for (const Case& k : cases) {
    SCOPED_TRACE(k.what);
    ClearMessages();
    c.Send(k.packet);
    Settle(c, 2);
    const ZiZuvButton& b = ZiZuvButtonRecord(256 + k.packet[4] % 256);
    if (k.message) {
      EXPECT_TRUE(Saw(k.message));
      if (k.packet[4] <= 239) {
        EXPECT_EQ(b.storedSize, 0);
      }
    } else {
      EXPECT_NE(b.storedSize, 0);
    }
  }
  EXPECT_EQ(ZiZuvButtonRecord(256 + 10).hasText, 0);
  EXPECT_EQ(ZiZuvButtonRecord(256 + 12).storedSize, 16 + 4) << "a terminating zero was added";
  EXPECT_STREQ(ZiZuvButtonRecord(256 + 12).text, "abcd");

  // W = 0 on a used ClickId replaces only the text; position and style stay.
  c.Send(Button(3, 12, 0, kClickable, 0, 90, 90, 0, 0, "new"));
  Settle(c, 2);
  const ZiZuvButton& b = ZiZuvButtonRecord(256 + 12);
  EXPECT_STREQ(b.text, "new");
  EXPECT_EQ(b.l, 0);
  EXPECT_EQ(b.w, 10);
  EXPECT_EQ(b.style, 0);

  // A caption with nothing after it: the button shows no text, the caption is its entry's title.
  c.Send(Button(3, 20, 0, kClickable, 200, 0, 100, 10, 10, std::string("\0ab\0", 4)));
  Settle(c, 2);
  Frame();
  int withNoText = 0;
  for (int i = 0; i < g_buttonCount; ++i) withNoText += g_buttons[i].value.i == 256 + 20 && !g_buttons[i].text.p;
  EXPECT_EQ(withNoText, 1);
}

TEST_F(ZiZuvButtons, ButtonsGoWhenDeletedClearedToggledOrTheirProgramLeaves) {
  const int port = Open();
  ZiZuvClient a, b;
  ASSERT_TRUE(Join(a, port, Zzi(1, "first", 0, kZziLocal)));
  ASSERT_TRUE(Join(b, port, Zzi(1, "second", 0, kZziLocal)));
  for (int id : {1, 2, 3}) a.Send(Button(4, id, 0, 0, 0, 0, 0, 10, 10, "a"));
  b.Send(Button(4, 50, 0, 0, 0, 0, 0, 10, 10, "b"));
  Settle(a, 5);
  Settle(b, 5);
  a.Send(Function(0, 0, 2));
  Settle(a, 6);
  EXPECT_EQ(ZiZuvButtonRecord(256 + 2).storedSize, 0);
  EXPECT_NE(ZiZuvButtonRecord(256 + 1).storedSize, 0);
  a.Send(Function(1, 0, 0));
  Settle(a, 7);
  EXPECT_EQ(ZiZuvButtonRecord(256 + 1).storedSize, 0);
  EXPECT_EQ(ZiZuvButtonRecord(256 + 3).storedSize, 0);
  EXPECT_NE(ZiZuvButtonRecord(256 + 50).storedSize, 0) << "another program's button stays";

  // The user's request: with buttons shown they go and the programs hear so (2); without, they are asked
  // for (3).
  ToggleLocalButtons();
  EXPECT_FALSE(ZiZuvButtonsExist());
  Packet cleared = a.Await(ZZP_BFN, 0);
  ASSERT_EQ(cleared.size(), 8u);
  EXPECT_EQ(cleared[3], 2);
  ToggleLocalButtons();
  cleared = b.Await(ZZP_BFN, 0);
  ASSERT_EQ(cleared.size(), 8u);
  EXPECT_EQ(cleared[3], 2);
  const Packet asked = b.Await(ZZP_BFN, 0);
  ASSERT_EQ(asked.size(), 8u);
  EXPECT_EQ(asked[3], 3);

  b.Send(Button(4, 60, 0, 0, 0, 0, 0, 10, 10, "b"));
  a.Send(Button(4, 61, 0, 0, 0, 0, 0, 10, 10, "a"));
  Settle(b, 8);
  Settle(a, 8);
  b.Close();
  for (int i = 0; i < 50 && ZiZuvButtonRecord(256 + 60).storedSize; ++i) Updates(1);
  EXPECT_EQ(ZiZuvButtonRecord(256 + 60).storedSize, 0) << "the leaving program's button went with it";
  EXPECT_NE(ZiZuvButtonRecord(256 + 61).storedSize, 0);
}

TEST_F(ZiZuvButtons, AHostButtonIsPlacedByConnectionAndItsClickComesBackToItsProgram) {
  const int port = Open();
  ZiZuvClient host;
  ASSERT_TRUE(Join(host, port, Zzi(1, "on the host")));
  // For connection 0, this computer; and a button relayed from elsewhere cannot claim to be local.
  host.Send(Button(11, 7, 0, kClickable, 0, 100, 100, 30, 10, "Host", 0));
  Settle(host, 2);
  const ZiZuvButton& b = ZiZuvButtonRecord(7);
  ASSERT_NE(b.storedSize, 0) << "a host button";
  EXPECT_EQ(b.inst & 8, 0);
  EXPECT_EQ(ZiZuvButtonRecord(256 + 7).storedSize, 0);

  Click("Host");
  const Packet click = host.Await(ZZ_BCK, 11);
  ASSERT_EQ(click.size(), 8u);
  EXPECT_EQ(click[4], 7);
  EXPECT_EQ(click[3], 0) << "the connection id of the computer clicked on";

  uint8_t relayed[16] = {16, ZZ_BTN, 11, 0, 9, 8 | 1, 0, 0, 0, 0, 10, 10, 'r', 'e', 'l', 0};
  HandleRelayedButtonPacket(relayed, 16, 0);
  EXPECT_NE(ZiZuvButtonRecord(9).storedSize, 0);
  EXPECT_EQ(ZiZuvButtonRecord(256 + 9).storedSize, 0);
  // Relayed packets are checked again here: a size beyond the bytes that came is refused.
  uint8_t overlong[12] = {200, ZZ_BTN, 11, 0, 10, 0, 0, 0, 0, 0, 10, 10};
  HandleRelayedButtonPacket(overlong, 12, 0);
  EXPECT_EQ(ZiZuvButtonRecord(10).storedSize, 0);
  host.Send(Function(1, 0, 0));
  Settle(host, 3);
  EXPECT_EQ(ZiZuvButtonRecord(7).storedSize, 0);
}

// On a guest computer the host buttons belong to the host's programs: a program of this computer with
// the same number that leaves takes none of them.
TEST_F(ZiZuvButtons, AProgramLeavingAGuestComputerLeavesTheHostsButtons) {
  const int port = Open();
  g_netSession.multiplayer = 1;
  g_net.hosting = 0;
  uint8_t relayed[16] = {16, ZZ_BTN, 11, 0, 9, 0, 0, 0, 0, 0, 10, 10, 'h', 'o', 's', 't'};
  HandleRelayedButtonPacket(relayed, 16, 0);
  ASSERT_NE(ZiZuvButtonRecord(9).storedSize, 0);
  ZiZuvClient here;
  ASSERT_TRUE(Join(here, port, Zzi(1, "guest's own")));
  ASSERT_EQ(g_zizuvGuests[0].state, kGuestTcp);
  here.Close();
  for (int i = 0; i < 50 && g_zizuvGuests[0].state != kGuestFree; ++i) Updates(1);
  ASSERT_EQ(g_zizuvGuests[0].state, kGuestFree);
  EXPECT_NE(ZiZuvButtonRecord(9).storedSize, 0);
  g_netSession = NetSessionState{};
  g_net.hosting = 1;
}

}  // namespace
}  // namespace kvz::test

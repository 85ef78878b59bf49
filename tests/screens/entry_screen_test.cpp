// The entry screen as the program runs it, drawn offscreen on the small generated data set: the first
// screen the start-up opens, passes of the frame loop (update, then the frame's drawing with the
// program's own screenshots), clicks and keys through the program's input handlers, replays handed over
// as a second instance hands them over.
#include "tests/screens/menu_fixture.h"
#include "core/textutil.h"
#include "core/config.h"
#include "net/connections.h"
#include "race/race_services.h"
#include "core/profile.h"
#include "core/startup.h"
#include "devices/controllers.h"
#include "devices/controls.h"
#include "devices/response_tables.h"
#include "platform/joystick.h"
#include "screens/controls_tab.h"
#include "vehicle/drive_state.h"
#include "vehicle/car.h"
#include "vehicle/setup.h"

namespace kvz {
namespace {

using EntryScreenTest = test::MenuTest;
using test::g_lines;

TEST_F(EntryScreenTest, PracticeOnTheLoadedTrackIsOneClickAwayAndEscComesBack) {
  ASSERT_TRUE(FramesUntil([&] { return TrackLoaded() && MenuShown(); }));
  EXPECT_STREQ(g_trackWorld->trackCode, "DO");
  EXPECT_EQ(g_trackWorld->configuration, 1);
  EXPECT_EQ(g_welcomeK, 0);
  // The menu as drawn: the six rows' labels on the right, the red exit corner, nothing on the left.
  const std::vector<uint32_t> menu = Screenshot();
  ASSERT_FALSE(menu.empty());
  for (const char* key : {"3g_tr_selct", "3a_mpselect", "3a_spselect", "3a_hlselect", "3g_repl_sel", "3a_opselect"})
    EXPECT_TRUE(Shows(Tx(key))) << key;
  EXPECT_GT(BrightIn(menu, 0.35f, -0.37f, 0.9f, 0.37f), 200);
  const uint32_t exitCorner = At(menu, -0.97f, 0.97f);
  EXPECT_GT(int(exitCorner >> 16 & 0xFF), 150) << std::hex << exitCorner;
  EXPECT_LT(int(exitCorner & 0xFF), 100) << std::hex << exitCorner;
  EXPECT_EQ(BrightIn(menu, -0.9f, -0.5f, 0.0f, 0.5f), 0);

  ASSERT_TRUE(ClickText(Tx("3a_spselect")));
  StartFromSetup();
  ASSERT_NE(g_gameSession, nullptr);
  EXPECT_EQ(g_gameSession->owner, &g_setupScreen->screen);
  ASSERT_NE(g_raceState, nullptr);
  EXPECT_EQ(g_raceState->raceLengthCode, 3);  // a first visit races three laps
  EXPECT_EQ(g_raceState->hotLapping, 0);
  ASSERT_GE(g_raceState->entrantCount, 1);
  EXPECT_EQ(g_raceState->entrants[0].driver.playerType, kLocalHuman);
  EXPECT_NE(g_raceState->entrants[0].car, nullptr);
  for (int i = 0; i < 40; ++i) Frame();
  EXPECT_GT(g_raceState->raceClock, 150);
  EXPECT_FALSE(IsEntryScreenIdle());
  // The track is drawn over the whole screen where the menu was black.
  const std::vector<uint32_t> driving = Screenshot();
  ASSERT_FALSE(driving.empty());
  EXPECT_NE(At(driving, -0.5f, -0.5f), 0u);
  EXPECT_FALSE(MenuShown());

  EndSession();
  Frame();
  EXPECT_TRUE(MenuShown());
  EXPECT_EQ(g_raceState, nullptr);
  EXPECT_TRUE(IsEntryScreenIdle());
  EXPECT_TRUE(TrackLoaded());
}

// From the menu to the garage as a new player goes: the car drawn on its stand, another car chosen,
// a new setup typed in with a longer top gear and other tyre pressures; "OK" saves it and the practice
// builds the car with it. Back in the menu and in the garage again, the setup is listed, chosen and holds
// the values typed.
TEST_F(EntryScreenTest, GarageSetupIsKeptForThePracticeAndTheNextVisit) {
  ASSERT_TRUE(FramesUntil([&] { return TrackLoaded() && MenuShown(); }));
  ASSERT_TRUE(ClickText(Tx("3a_spselect")));
  ASSERT_TRUE(FramesUntil([&] { return g_setupScreen && Shows(Tx("3a_garagbtn")); }, 20));
  ASSERT_TRUE(ClickText(Tx("3a_garagbtn")));
  Frame();
  ASSERT_NE(g_garage, nullptr);
  ASSERT_NE(g_garageCar, nullptr);
  const std::vector<uint32_t> stand = Screenshot();
  ASSERT_FALSE(stand.empty());
  // The car fills the middle of the black frame.
  int drawn = 0;
  for (float x = -0.4f; x < 0.4f; x += 0.02f)
    for (float y = -0.3f; y < 0.1f; y += 0.02f) drawn += At(stand, x, y) != 0;
  EXPECT_GT(drawn, 300) << "the car on its stand";
  EXPECT_EQ(At(stand, 0.0f, -0.7f), 0u) << "nothing above it";

  ASSERT_TRUE(ClickText(Tx("3a_car_caps")));
  Frame();
  ASSERT_TRUE(ClickText("TAVO GT"));
  Frame();
  Frame();
  ASSERT_NE(g_garageCar, nullptr);
  EXPECT_STREQ(g_garageCar->shortName, "TA4");

  ASSERT_TRUE(ClickText(Tx("3a_new_setb")));
  Frame();
  Type("Track1\r");
  Frame();
  ASSERT_EQ(g_setupIndex, -1);
  auto arrow = [&](const char* prefix, int occurrence, int which, bool right) {
    for (int i = 0, seen = 0; i < g_buttonCount; ++i) {
      const char* t = g_buttons[i].text.Text();
      if (g_buttons[i].kind != 20 || !t || std::strncmp(t, prefix, std::strlen(prefix)) != 0 || seen++ != occurrence)
        continue;
      const Button& b = g_buttons[i + which];
      if (right)
        RightClick((b.x0 + b.x1) / 2, (b.y0 + b.y1) / 2);
      else
        Click((b.x0 + b.x1) / 2, (b.y0 + b.y1) / 2);
      Frame();
      return;
    }
    ADD_FAILURE() << prefix;
  };
  ASSERT_TRUE(ClickText(Tx("3a_grgfinal")));
  Frame();
  const int top = g_garageCar->gearCount - 3;
  const uint16_t topBefore = g_garage->setup.gearRatios[top];
  arrow(Tx("3a_grrat6th"), 0, 1, true);  // ten steps down: a longer top gear
  const uint16_t topGear = g_garage->setup.gearRatios[top];
  EXPECT_LT(topGear, topBefore);
  ASSERT_TRUE(ClickText(Tx("3a_grgtyres")));
  Frame();
  const SetupAxle before[2] = {g_garage->setup.axles[0], g_garage->setup.axles[1]};
  arrow("Pressure", 0, 3, true);   // front left, ten up
  arrow("Pressure", 1, 1, false);  // rear left, one down
  const CarSetup typed = g_garage->setup;
  EXPECT_EQ(typed.axles[1].pressureLeft, before[1].pressureLeft + 10);
  EXPECT_EQ(typed.axles[0].pressureLeft, before[0].pressureLeft - 1);

  ASSERT_TRUE(ClickText(Tx("3a_capitlok")));
  Frame();
  EXPECT_EQ(g_garage, nullptr);
  StartFromSetup();
  ASSERT_NE(g_gameSession, nullptr);
  CarSetup saved{};
  ASSERT_TRUE(LoadSetupFile(saved, "data/setups/TA4_Track1.set"));
  EXPECT_EQ(std::memcmp(&saved, &typed, sizeof saved), 0);
  ASSERT_GE(g_raceState->entrantCount, 1);
  const RaceEntry& me = g_raceState->entrants[0];
  EXPECT_STREQ(me.choice.carName, "TAVO GT");
  EXPECT_EQ(std::memcmp(&me.choice.setup, &typed, sizeof typed), 0);
  ASSERT_NE(me.car, nullptr);
  EXPECT_EQ(me.car->gearRatios[me.car->gearCount - 1], GearRatioValue(topGear));
  for (int i = 0; i < 20; ++i) Frame();

  EndSession();
  ASSERT_TRUE(FramesUntil([] { return g_gameSession == nullptr; }, 50));
  ASSERT_TRUE(FramesUntil([&] { return MenuShown(); }, 5));
  ASSERT_TRUE(ClickText(Tx("3a_spselect")));
  ASSERT_TRUE(FramesUntil([&] { return g_setupScreen && Shows(Tx("3a_garagbtn")); }, 20));
  ASSERT_TRUE(ClickText(Tx("3a_garagbtn")));
  ASSERT_TRUE(FramesUntil([&] { return g_garage && Shows("Track1"); }, 3));
  EXPECT_EQ(g_setupIndex, -1);
  EXPECT_STREQ(g_setupName, "Track1");
  EXPECT_EQ(std::memcmp(&g_garage->setup, &typed, sizeof typed), 0);
  EXPECT_STREQ(g_garageCar->shortName, "TA4");
}

// The multiplayer menu offers the list of hosts, joining a host, starting one and finding a user; the
// join and start-host forms open with their row labels drawn over the page, and backing out of both
// returns to the idle menu.
TEST_F(EntryScreenTest, MultiplayerMenuOpensTheJoinAndStartHostForms) {
  ASSERT_TRUE(FramesUntil([&] { return MenuShown(); }));
  ASSERT_TRUE(ClickText(Tx("3a_mpselect")));
  Frame();
  ASSERT_NE(top_->child, nullptr);
  for (const char* key : {"3a_dispgame", "3a_joingame", "3a_startnew", "3a_finduser"}) EXPECT_TRUE(Shows(Tx(key))) << key;
  ASSERT_TRUE(ClickText(Tx("3a_joingame")));
  EXPECT_TRUE(FramesUntil([&] { return Shows("Join host on :") && Shows("Host password :"); }, 10));
  ASSERT_TRUE(ClickText("back"));
  ASSERT_TRUE(FramesUntil([&] { return Shows(Tx("3a_startnew")); }, 10));
  ASSERT_TRUE(ClickText(Tx("3a_startnew")));
  EXPECT_TRUE(FramesUntil([&] { return Shows("Max guests :") && Shows("Smoothness (packets per sec) :"); }, 10));
  // The labels are dark text on a light page: the row of "Max guests :" has dark pixels at its left.
  const Button* label = FindText("Max guests :");
  ASSERT_NE(label, nullptr);
  const float lx0 = label->x0, lx1 = label->x0 + 0.2f, ly0 = label->y0, ly1 = label->y1;
  const std::vector<uint32_t> shot = Screenshot();
  int dark = 0, light = 0;
  for (float x = lx0; x < lx1; x += 0.004f)
    for (float y = ly0; y < ly1; y += 0.004f) {
      const uint32_t p = At(shot, x, y);
      const int sum = int((p >> 16) & 255) + int((p >> 8) & 255) + int(p & 255);
      dark += sum < 150;
      light += sum > 300;
    }
  EXPECT_GT(dark, 5);
  EXPECT_GT(light, dark);
  ASSERT_TRUE(ClickText("back"));
  ASSERT_TRUE(FramesUntil([&] { return Shows(Tx("3a_startnew")); }, 10));
  ASSERT_TRUE(ClickText("back"));
  EXPECT_EQ(g_gameSession, nullptr);
  EXPECT_TRUE(FramesUntil([&] { return IsEntryScreenIdle() && MenuShown(); }, 20));
}

// A new player with a wheel: the Controls tab shows it, the wheel's axis is made the steering by turning
// it and its range is recorded, a button is made shift up by pressing it; in the practice that follows
// the wheel steers and the button shifts; after a restart (the settings, the controller file and the
// calibration read again as start-up reads them) the bindings are still there.
TEST_F(EntryScreenTest, AWheelBoundInTheOptionsDrivesThePracticeAndIsKeptForTheNextStart) {
  // The offscreen window never has the focus, and the controller layer drops input without it.
  setenv("SDL_JOYSTICK_ALLOW_BACKGROUND_EVENTS", "1", 1);
  std::string why;
  if (!platform::OpenJoystickSystem(&why)) GTEST_SKIP() << why;
  const bool real = platform::CountJoysticks() > 0;
  platform::CloseJoystickSystem();
  if (real) GTEST_SKIP() << "a real controller is attached";
  platform::VirtualJoystick* wheel = platform::AttachVirtualJoystick(platform::JoystickType::Wheel, 3, 16, 0, &why);
  ASSERT_NE(wheel, nullptr) << why;
  struct Unplug {
    platform::VirtualJoystick* w;
    ~Unplug() {
      ReleaseControllers();
      platform::DetachVirtualJoystick(w);
    }
  } unplug{wheel};
  platform::SetVirtualAxis(wheel, 1, 32767);  // pedals released
  platform::SetVirtualAxis(wheel, 2, 32767);
  // As start-up opens them.
  SetDefaultBindings();
  ResetAxisCalibration(0);
  RequestControllerFileReload();
  StartControllers();
  // The frame loop polls the controllers between sessions.
  auto frame = [&] {
    PollInputWhenIdle();
    Frame();
  };
  auto click = [&](const char* text) {
    ASSERT_TRUE(ClickText(text)) << text;
    frame();
    frame();
  };
  ASSERT_TRUE(FramesUntil([&] { return TrackLoaded() && MenuShown(); }));

  click(Tx("3a_opselect"));
  click(Tx("3a_sel_cont"));
  ASSERT_NE(g_controlsTab, nullptr);
  EXPECT_TRUE(Shows("Virtual Wheel")) << "the controller's name";
  click(Tx("3a_wheel_js"));
  click(Tx("3a_shftsequ"));
  EXPECT_EQ(g_gearShiftMode, 1);
  click(Tx("3a_mdaxesff"));
  // Steering unbound, then bound again by turning the wheel to both ends.
  click(Tx("3a_aasteera"));
  HandleKeyDown(0x2E);
  HandleKeyUp(0x2E);
  frame();
  EXPECT_EQ(g_axisBindings[kAxisFunctionSteer].axis, -1);
  click(Tx("3a_aasteera"));
  for (int16_t v : {int16_t(-32767), int16_t(32767), int16_t(0)}) {
    platform::SetVirtualAxis(wheel, 0, v);
    frame();
  }
  EXPECT_EQ(g_axisBindings[kAxisFunctionSteer].axis, 0);
  EXPECT_EQ(g_controlState.axes[0].minimum, -1000);
  EXPECT_EQ(g_controlState.axes[0].maximum, 1000);
  // The wheel's bar as drawn: yellow up to its value (the middle), blue after it.
  const std::vector<uint32_t> axes = Screenshot();
  ASSERT_FALSE(axes.empty());
  const Button* bar = nullptr;
  for (int i = 0; i < g_buttonCount && !bar; ++i)
    if (g_buttons[i].kind == 46 && uint32_t(g_buttons[i].value.i) == 0xFFB4B43Cu) bar = &g_buttons[i];
  ASSERT_NE(bar, nullptr);
  const float mid = (bar->y0 + bar->y1) / 2;
  EXPECT_NEAR(bar->x1, 0.9f, 0.001f);
  EXPECT_EQ(At(axes, 0.85f, mid), 0xB4B43Cu);
  EXPECT_EQ(At(axes, 0.95f, mid), 0x3C3CC8u);
  // Shift up on button 9.
  click(Tx("3a_msbutt_1"));
  const Button* name = FindText(Tx("3a_kashiftu"));
  ASSERT_NE(name, nullptr);
  const Button& cell = name[1];
  Click((cell.x0 + cell.x1) / 2, (cell.y0 + cell.y1) / 2);
  frame();
  platform::SetVirtualButton(wheel, 9, true);
  frame();
  platform::SetVirtualButton(wheel, 9, false);
  frame();
  EXPECT_EQ(g_controlBindings[kControlShiftUp].button, 9);
  click(Tx("3a_capitlok"));
  EXPECT_EQ(top_->child, nullptr);
  EXPECT_TRUE(MenuShown());

  ASSERT_TRUE(ClickText(Tx("3a_spselect")));
  JoinFromGarage();
  ASSERT_NE(g_gameSession, nullptr);
  Car* car = g_gameSession->ownCar;
  ASSERT_NE(car, nullptr);
  for (int i = 0; i < 20; ++i) Frame();
  const int before = car->gear;
  platform::SetVirtualButton(wheel, 9, true);
  for (int i = 0; i < 4; ++i) Frame();
  platform::SetVirtualButton(wheel, 9, false);
  for (int i = 0; i < 4; ++i) Frame();
  EXPECT_EQ(car->gear, before + 1) << "button 9 shifted up";
  platform::SetVirtualAxis(wheel, 1, -32767);  // throttle down
  platform::SetVirtualAxis(wheel, 0, -32767);  // full left
  EXPECT_TRUE(FramesUntil([&] { return car->speed > 1.0f; }, 150)) << "the throttle drives it";
  EXPECT_LT(car->controls[kCtlSteer], 16384) << "steered left";
  platform::SetVirtualAxis(wheel, 0, 32767);
  for (int i = 0; i < 20; ++i) Frame();
  EXPECT_GT(car->controls[kCtlSteer], 49152) << "steered right";
  platform::SetVirtualAxis(wheel, 1, 32767);
  EndSession();

  // The next start reads the files again.
  ReleaseControllers();
  SetDefaultBindings();
  ResetAxisCalibration(0);
  g_controlType = 0;
  ReadConfig();
  ASSERT_EQ(LoadPlayerProfile(false), 1);
  RequestControllerFileReload();
  StartControllers();
  EXPECT_EQ(g_controlType, 1);
  EXPECT_EQ(g_gearShiftMode, 1);
  EXPECT_EQ(g_axisBindings[kAxisFunctionSteer].axis, 0);
  EXPECT_EQ(g_controlBindings[kControlShiftUp].button, 9);
  EXPECT_EQ(g_controlState.axes[0].minimum, -1000);
  EXPECT_EQ(g_controlState.axes[0].maximum, 1000);
}

// A replay handed over by a second instance plays in a session of this screen; a second one asked while
// the first is still being started is refused as busy; one asked while a replay plays ends it and is
// taken; one that cannot be opened leaves the menu with the reader's message; one of a track that is not
// loaded loads the track first, with its progress as the status line.
TEST_F(EntryScreenTest, ReplaysHandedOverArePlayedHere) {
  PracticeAndLeave(60);
  ASSERT_TRUE(SaveSprReplay("entry_lap", false));
  ASSERT_TRUE(FileExists("data/spr/entry_lap.spr"));

  Frame();
  ASSERT_TRUE(IsEntryScreenIdle());
  EXPECT_EQ(HandleFileRequest(1, "entry_lap"), 1);
  // Taken at once; the frame shows the status line instead of the menu.
  Frame();
  EXPECT_EQ(g_entryScreen->startState, 2);
  EXPECT_TRUE(Shows(Tx("3a_loadinfo")));
  EXPECT_FALSE(MenuShown());
  EXPECT_EQ(HandleFileRequest(1, "other_lap"), 3);
  Frame();
  ASSERT_NE(g_gameSession, nullptr);
  EXPECT_TRUE(g_gameSession->replay);
  EXPECT_TRUE(g_gameSession->entryScreenSession);
  EXPECT_STREQ(PlayingSprName(), "entry_lap");
  for (int i = 0; i < 10; ++i) Frame();

  g_lines.clear();
  EXPECT_EQ(HandleFileRequest(1, "missing_lap"), 1);
  ASSERT_TRUE(FramesUntil([] { return g_gameSession == nullptr && g_handOverKind == 0 && IsEntryScreenIdle(); }, 20));
  Frame();
  EXPECT_TRUE(MenuShown());
  EXPECT_TRUE(std::any_of(g_lines.begin(), g_lines.end(),
                          [](const std::string& l) { return l.find("missing_lap") != std::string::npos; }));

  FreeTrackWorld();
  EXPECT_EQ(HandleFileRequest(1, "entry_lap"), 1);
  bool loadingShown = false;
  ASSERT_TRUE(FramesUntil([&] {
    loadingShown = loadingShown || (g_entryScreen->startState == 3 && g_trackWorld &&
                                    Shows(g_trackWorld->progressText));
    return g_gameSession != nullptr;
  }));
  EXPECT_TRUE(loadingShown);
  EXPECT_TRUE(g_gameSession->replay);
  EXPECT_TRUE(TrackLoaded());
}

// The hot-lapping row drives alone on the loaded track; the mode ends with the setup screen.
TEST_F(EntryScreenTest, HotLappingIsASessionAlone) {
  ASSERT_TRUE(FramesUntil([&] { return TrackLoaded() && MenuShown(); }));
  ASSERT_TRUE(ClickText(Tx("3a_hlselect")));
  JoinFromGarage();
  ASSERT_NE(g_gameSession, nullptr);
  EXPECT_EQ(g_raceState->hotLapping, 1);
  EXPECT_EQ(g_raceState->entrantCount, 1);
  EXPECT_EQ(g_hotLapMode, 1);
  EndSession();
  EXPECT_EQ(g_hotLapMode, 0);
  ASSERT_TRUE(FramesUntil([&] { return MenuShown(); }, 5));
  ASSERT_TRUE(ClickText(Tx("3a_spselect")));
  ASSERT_TRUE(FramesUntil([&] { return g_setupScreen && Shows(Tx("3a_addaidrv")); }, 20));
  for (int i = 0; i < 3; ++i) {
    ASSERT_TRUE(ClickText(Tx("3a_addaidrv")));
    Frame();
  }
  JoinFromGarage();
  ASSERT_NE(g_gameSession, nullptr);
  EXPECT_EQ(g_raceState->hotLapping, 0);
  EXPECT_EQ(g_raceState->entrantCount, 4);
}

// Esc asks first; yes closes the menu with the track freed and the credits follow; any of their keys
// ends the program (the frame loop gets no screen).
TEST_F(EntryScreenTest, ExitIsAskedAndTheCreditsEndTheProgram) {
  ASSERT_TRUE(FramesUntil([&] { return MenuShown(); }));
  Key(27);
  Frame();
  EXPECT_TRUE(Shows(Tx("3a_exitprog")));
  EXPECT_FALSE(MenuShown());
  ASSERT_TRUE(ClickText(Tx("3a_small_no")));
  Frame();
  Frame();
  EXPECT_TRUE(MenuShown());
  Key('Q');
  Frame();
  ASSERT_TRUE(ClickText(Tx("3a_smallyes")));
  Frame();
  Frame();
  EXPECT_EQ(g_entryScreen, nullptr);
  EXPECT_EQ(g_trackWorld, nullptr);
  ASSERT_NE(next_, nullptr);
  EXPECT_STREQ(top_->name, "credits");
  Key(' ');
  Frame();
  EXPECT_EQ(next_, nullptr);
}

// Restarts asked by the host commands: announced, carried out once three seconds later (the host screen
// is not there yet, so the menu stays); a quit word or a stop request without restart ends the program.
TEST_F(EntryScreenTest, HostRestartWordsAreCarriedOutOnce) {
  ASSERT_TRUE(FramesUntil([&] { return MenuShown(); }));
  g_hostRestartWord = kRestartRemoveGuests;
  Frame();
  EXPECT_TRUE(Said("Host will restart in 3 seconds"));
  EXPECT_EQ(g_hostRestartWord, kRestartPending);
  // The host opens again through the start-host screen, here on a free loopback port and not listed.
  CopyText(g_gameIp, "127.0.0.1", sizeof g_gameIp);
  CopyText(g_gamePort, "0", sizeof g_gamePort);
  CopyText(g_gameName, "Restarted", sizeof g_gameName);
  g_connToMaster = 0;
  for (int i = 0; i < 50; ++i) Frame();  // 2.5 s
  EXPECT_EQ(g_netSession.multiplayer, 0);
  for (int i = 0; i < 100; ++i) Frame();
  EXPECT_EQ(g_netSession.multiplayer, 1);
  EXPECT_TRUE(g_net.open);
  EXPECT_EQ(g_hostRestartWord, kRestartNone);
  EXPECT_EQ(g_programMode, kModeNormal);
  // Once: the host's session ends and the menu is idle again.
  g_net.sessionOver = 1;
  Frame();
  EXPECT_EQ(g_netSession.multiplayer, 0);
  EXPECT_TRUE(FramesUntil([&] { return IsEntryScreenIdle(); }, 20));

  g_hostStopRequest = 1;
  g_hostRestartFlag = 1;
  Frame();
  EXPECT_EQ(g_hostStopRequest, 0);
  EXPECT_TRUE(top_->active);
  g_hostStopRequest = 1;
  Frame();
  Frame();
  EXPECT_EQ(next_, nullptr);
  g_hostStopRequest = 0;
  g_hostRestartWord = kRestartNone;
}

// The multiplayer menu's questions: a user name too short to search for is refused, and declining the
// notice about high-resolution skins puts the previous choice back.
TEST_F(EntryScreenTest, MultiplayerMenuRefusesAShortUserNameAndRestoresADeclinedSkinChoice) {
  ASSERT_TRUE(FramesUntil([&] { return MenuShown(); }));
  ASSERT_TRUE(ClickText(Tx("3a_mpselect")));
  Frame();
  ASSERT_TRUE(ClickText(Tx("3a_finduser")));
  ASSERT_TRUE(FramesUntil([&] { return Shows(Tx("3a_userfind")); }, 10));
  Type("ab\r");
  EXPECT_TRUE(FramesUntil([&] { return Shows(Tx("3a_validnam")); }, 10));
  ASSERT_TRUE(ClickText(Tx("3a_capitlok")));
  ASSERT_TRUE(FramesUntil([&] { return Shows(Tx("3a_finduser")); }, 10));

  g_autoGetSkins = 1;
  Frame();
  ASSERT_TRUE(ClickText("1024"));
  ASSERT_TRUE(FramesUntil([&] { return Shows(Tx("3a_cancelbt")); }, 10));
  EXPECT_EQ(g_autoGetSkins, 2);
  ASSERT_TRUE(ClickText(Tx("3a_cancelbt")));
  ASSERT_TRUE(FramesUntil([&] { return Shows(Tx("3a_finduser")); }, 10));
  EXPECT_EQ(g_autoGetSkins, 1);
  // Accepted, the choice stays.
  ASSERT_TRUE(ClickText("1024"));
  ASSERT_TRUE(FramesUntil([&] { return Shows(Tx("3a_cancelbt")); }, 10));
  ASSERT_TRUE(ClickText(Tx("3a_capitlok")));
  ASSERT_TRUE(FramesUntil([&] { return Shows(Tx("3a_finduser")); }, 10));
  EXPECT_EQ(g_autoGetSkins, 2);
}

}  // namespace
}  // namespace kvz

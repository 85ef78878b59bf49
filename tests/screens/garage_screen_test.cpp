// The garage as a player uses it: built-in setups refuse edits, personal setups and colours are created,
// chosen, renamed and deleted with their names checked, the car selection changes the car, and a setup
// saved in the garage is what the race's car is built with: its top gear moves the car's top speed.
#include <gtest/gtest.h>

#include <cstring>
#include <string>

#include "core/cartable.h"
#include "core/fileutil.h"
#include "race/race_state.h"
#include "screens/car_select_screen.h"
#include "screens/setup_tabs.h"
#include "tests/screens/garage_fixture.h"
#include "vehicle/drive_rig.h"
#include "vehicle/vehdef.h"

namespace kvz {
namespace {

using test::Fmt;

class GarageTest : public test::GarageFixture {
 protected:
  std::string SetupFile(const char* code, const char* name) {
    return std::string("data/setups/") + code + "_" + name + ".set";
  }
  // The arrows of the n-th label of a format: after the label, down, slider, up.
  void StepLabel(const char* prefix, int occurrence, int arrow) {
    const int i = FindLabel(prefix, occurrence);
    ASSERT_GE(i, 0) << prefix;
    ClickButton(i + arrow);
  }
  int CountKind(int kind) const {
    int n = 0;
    for (int i = 0; i < g_buttonCount; ++i) n += g_buttons[i].kind == kind;
    return n;
  }
  // Drags a slider by a number of pixels, as a player does with the left button held.
  void DragSlider(int index, int pixels) {
    const Button& b = g_buttons[index];
    const float x = (b.x0 + b.x1) / 2, y = (b.y0 + b.y1) / 2;
    Press(x, y);
    MoveTo(test::PixelX(x) + pixels, test::PixelY(y));
    Mouse(platform::MouseEvent::LeftUp, x, y, false, false);
    Frame();
  }
  void ClickLastText(const char* text) {
    for (int i = g_buttonCount - 1; i >= 0; --i) {
      const char* t = g_buttons[i].text.Text();
      if (t && HoldsText(g_buttons[i].kind) && std::strcmp(t, text) == 0) {
        ClickButton(i);
        return;
      }
    }
    ADD_FAILURE() << "no " << text;
  }
  void Answer(const char* key) {
    ASSERT_TRUE(ClickText(Tx(key))) << key;
    Frame();
    Frame();
  }
};

// A built-in setup is the car's own: every change is undone and the two-line hint says how to make a
// personal one; nothing is marked changed and nothing is written.
TEST_F(GarageTest, BuiltInSetupRefusesEditsWithTheHint) {
  OpenGarage("DE VEV");
  ASSERT_EQ(g_setupIndex, 0);
  const CarSetup before = g_garage->setup;
  ClickTab(kTabBrakes);
  StepLabel("Brake Balance", 0, 3);
  EXPECT_TRUE(Shows(Tx("3a_selplset")));
  EXPECT_TRUE(Shows(Tx("3a_newbtset")));
  EXPECT_EQ(std::memcmp(&g_garage->setup, &before, sizeof before), 0);
  EXPECT_EQ(g_garage->setupChanged, 0);
  Answer("3a_capitlok");
  EXPECT_FALSE(Shows(Tx("3a_selplset")));
  EXPECT_TRUE(ListFiles("data/setups", ".set").empty());
}

// Names typed for a new setup: empty and taken ones (whatever their case) are refused and leave the
// choice as it was; a good one becomes the personal setup, listed after the built-in ones and chosen.
TEST_F(GarageTest, NewSetupNamesAreCheckedBeforeTheyBecomeFiles) {
  OpenGarage("DE VEV");
  NewSetup("Wet");
  ASSERT_EQ(g_setupIndex, -1);
  EXPECT_TRUE(FileExists(SetupFile("VEC", "Wet")));
  EXPECT_TRUE(Shows("Wet"));
  ASSERT_TRUE(ClickText("DEFAULT"));
  Frame();
  ASSERT_EQ(g_setupIndex, 0);
  struct Case {
    const char* typed;
    std::string said;
  } const cases[] = {{"", Tx("3a_setnonam")}, {"WET", GetMessageText(34)}, {"wet", GetMessageText(34)}};
  for (const Case& c : cases) {
    SCOPED_TRACE(c.typed);
    NewSetup(c.typed);
    EXPECT_TRUE(Shows(c.said.c_str()));
    Answer("3a_capitlok");
    EXPECT_EQ(g_setupIndex, 0);
    EXPECT_EQ(ListFiles("data/setups", ".set").size(), 1u);
  }
}

// A name of 16 characters found in the list is refused; the list holds each file's name without the
// car's prefix, and a name that is not a plain file name never reaches a path.
TEST_F(GarageTest, ListedNamesTooLongOrNotPlainAreRefused) {
  ASSERT_TRUE(MakeFolder("data/setups"));
  CarSetup s{};
  ASSERT_TRUE(SaveSetupFile(s, "data/setups/VEC_sixteen_chars_16.set"));
  OpenGarage("DE VEV");
  ASSERT_TRUE(ClickText("sixteen_chars_16"));
  Frame();
  EXPECT_TRUE(Shows(Tx("3a_namelong")));
  EXPECT_EQ(g_setupIndex, 0);
  EXPECT_TRUE(GarageSetupPath(g_garage, "../VEC_x").empty());
  EXPECT_TRUE(GarageColourPath(g_garage, "a/b").empty());
  EXPECT_EQ(SelectGarageColoursByName("../../cfg"), 0);
  EXPECT_NE(g_coloursIndex, -1);
}

// The garage closed from outside (the host's answer to its join) while a question is open over it:
// the question closes with it and hands back the layer, and the next garage asks again.
TEST_F(GarageTest, ClosingTheGarageClosesTheQuestionOverIt) {
  OpenGarage("DE VEV");
  NewSetup("gone");
  ASSERT_TRUE(ClickText(Tx("3a_del_butt")));
  Frame();
  ASSERT_TRUE(Shows(Tx("3a_deletset")));
  ASSERT_EQ(g_popupOpen, 1);
  CloseScreen(&g_garage->screen);
  Frame();
  EXPECT_EQ(g_garage, nullptr);
  EXPECT_EQ(g_popupOpen, 0);
  EXPECT_EQ(g_layerMode, 0);
  EXPECT_TRUE(FileExists(SetupFile("VEC", "gone")));
  OpenGarage("DE VEV");
  ASSERT_EQ(g_setupIndex, -1);
  ASSERT_TRUE(ClickText(Tx("3a_del_butt")));
  Frame();
  EXPECT_TRUE(Shows(Tx("3a_deletset")));
  Answer("3a_smallyes");
  EXPECT_FALSE(FileExists(SetupFile("VEC", "gone")));
}

// Rename moves the file only to a free name (compared without case) and the choice follows; delete asks
// first, "no" keeps the file, "yes" removes it and the first built-in setup is chosen again.
TEST_F(GarageTest, RenameAndDeleteOfASetup) {
  OpenGarage("DE VEV");
  NewSetup("Dry");
  NewSetup("Wet");
  ASSERT_STREQ(g_setupName, "Wet");
  ASSERT_TRUE(ClickText(Tx("3g_rename_b")));
  Frame();
  Type("\b\b\bDRY\r");
  Frame();
  EXPECT_TRUE(Shows(GetMessageText(34)));
  Answer("3a_capitlok");
  EXPECT_STREQ(g_setupName, "Wet");
  EXPECT_TRUE(FileExists(SetupFile("VEC", "Wet")));
  ASSERT_TRUE(ClickText(Tx("3g_rename_b")));
  Frame();
  Type("\b\b\bRain\r");
  Frame();
  EXPECT_STREQ(g_setupName, "Rain");
  EXPECT_TRUE(FileExists(SetupFile("VEC", "Rain")));
  EXPECT_FALSE(FileExists(SetupFile("VEC", "Wet")));
  EXPECT_TRUE(Shows("Rain"));

  ASSERT_TRUE(ClickText(Tx("3a_del_butt")));
  Frame();
  EXPECT_TRUE(Shows(Tx("3a_deletset")));
  Answer("3a_small_no");
  EXPECT_TRUE(FileExists(SetupFile("VEC", "Rain")));
  ASSERT_TRUE(ClickText(Tx("3a_del_butt")));
  Frame();
  Answer("3a_smallyes");
  EXPECT_FALSE(FileExists(SetupFile("VEC", "Rain")));
  EXPECT_TRUE(FileExists(SetupFile("VEC", "Dry")));
  EXPECT_EQ(g_setupIndex, 0);
  EXPECT_FALSE(Shows("Rain"));
}

// With the setup symmetric one slider set edits both sides of an axle; asymmetric, each side its own.
TEST_F(GarageTest, SymmetricSetupHasOneSliderSetAndTheRightFollows) {
  OpenGarage("DE VEV");
  NewSetup("sym");
  ClickTab(kTabTyres);
  ASSERT_TRUE(ClickText(Tx("3g_symmetri")));
  Frame();
  EXPECT_EQ(CountKind(33), 2);  // one pressure slider per axle
  const int before = g_garage->setup.axles[1].pressureLeft;
  StepLabel("Pressure", 0, 3);
  EXPECT_EQ(g_garage->setup.axles[1].pressureLeft, before + 1);
  EXPECT_EQ(g_garage->setup.axles[1].pressureRight, before + 1);
  ASSERT_TRUE(ClickText(Tx("3g_asymmetr")));
  Frame();
  EXPECT_EQ(CountKind(33), 4);
  StepLabel("Pressure", 0, 6);
  EXPECT_EQ(g_garage->setup.axles[1].pressureLeft, before + 1);
  EXPECT_EQ(g_garage->setup.axles[1].pressureRight, before + 2);
  // The unit of the converted line changes at once.
  ASSERT_TRUE(ClickText(Tx("3a_brak_bar")));
  Frame();
  EXPECT_TRUE(Shows(Fmt("bar (L / R) %.2f bar / %.2f bar", (before + 1) * 0.01, (before + 2) * 0.01).c_str()));
}

// The voluntary added mass reaches 10 kg for each 50 kg of dry mass, never more than 200 kg.
TEST_F(GarageTest, AddedMassLimitFollowsTheCarsMass) {
  struct Case {
    const char* car;
    int limit;
  } const cases[] = {{"TAVO GT", 200}, {"FORMULA QR", 100}, {"FORMULA NOVA", 50}};
  for (const Case& c : cases) {
    SCOPED_TRACE(c.car);
    OpenGarage(c.car);
    NewSetup("mass");
    ClickTab(kTabInfo);
    const int i = FindLabel("Voluntary Added Mass");
    ASSERT_GE(i, 0);
    const Button& slider = g_buttons[i + 2];
    EXPECT_EQ(slider.byteMax, c.limit);
    g_garage->setup.ballast = uint8_t(c.limit);
    Frame();
    StepLabel("Voluntary Added Mass", 0, 3);
    EXPECT_EQ(g_garage->setup.ballast, c.limit);
    EXPECT_EQ(LabelText(FindLabel("Voluntary Added Mass")), Fmt("Voluntary Added Mass %d kg", c.limit));
    CloseScreen(&g_garage->screen);
    Frame();
  }
}

// New colours from a skin: grey body colours written under the skin's name, chosen; a colour changed
// on the tab is saved on leaving; asking for a name that is taken asks before the file is replaced.
TEST_F(GarageTest, NewColoursFromASkinAreSavedAndReplacingAsks) {
  OpenGarage("DE VEV");
  ASSERT_TRUE(ClickText(Tx("3a_new_colb")));
  Frame();
  ASSERT_TRUE(ClickText("VEC_DEFAULT"));
  Frame();
  ASSERT_EQ(g_coloursIndex, -1);
  EXPECT_STREQ(g_coloursName, "DEFAULT");
  EXPECT_EQ(g_setupTab, kTabColours);
  ColourConfig c;
  ASSERT_TRUE(LoadColourConfig(&c, "data/colours/VEC_DEFAULT.col"));
  EXPECT_STREQ(c.name, "DEFAULT");
  for (int i = 0; i < 4; ++i) EXPECT_EQ(c.colours[i].r, 160);
  const CarColourChoice* profile = FindCarColourChoice("VEC");
  ASSERT_NE(profile, nullptr);
  EXPECT_EQ(profile->choice, -1);
  EXPECT_STREQ(profile->colours.name, "DEFAULT");

  // The generated body's triangles use no "M" colour entry; its wheels use slot 2 ("M2spoke"), which
  // has a picker: its red slider dragged down.
  EXPECT_EQ(g_garage->bodySlots, 0);
  EXPECT_EQ(g_garage->wheelSlots, 1 << 1);
  ColourBytes& spokes = g_garage->colours.colours[4 + 1];
  const int before = spokes.r;
  int red = -1;
  for (int i = 0; i < g_buttonCount && red < 0; ++i)
    if (g_buttons[i].kind == 31 && g_buttons[i].value.p == &spokes.r) red = i;
  ASSERT_GE(red, 0);
  DragSlider(red, -60);
  const int dragged = spokes.r;
  EXPECT_LT(dragged, before);
  EXPECT_EQ(g_garage->coloursChanged, 1);
  EXPECT_EQ(g_garage->wheelCountdown, 7);  // rebuilt 8 frames after the change

  auto newColoursFromSkin = [&] {
    ASSERT_TRUE(ClickText(Tx(g_garage->coloursChanged ? "3a_new_butt" : "3a_new_colb")));
    Frame();
    ASSERT_TRUE(ClickText("VEC_DEFAULT"));
    Frame();
    Frame();
  };
  newColoursFromSkin();
  EXPECT_TRUE(Shows(Tx("3a_overwrex")));
  // The changed colours were saved before the question; "no" keeps them.
  ASSERT_TRUE(LoadColourConfig(&c, "data/colours/VEC_DEFAULT.col"));
  EXPECT_EQ(c.colours[5].r, dragged);
  Answer("3a_small_no");
  ASSERT_TRUE(LoadColourConfig(&c, "data/colours/VEC_DEFAULT.col"));
  EXPECT_EQ(c.colours[5].r, dragged);
  // "yes" writes the new colours over them: grey body colours again.
  c.colours[0].r = 7;
  ASSERT_TRUE(SaveColourConfig(c, "data/colours/VEC_DEFAULT.col"));
  newColoursFromSkin();
  Answer("3a_smallyes");
  ASSERT_TRUE(LoadColourConfig(&c, "data/colours/VEC_DEFAULT.col"));
  EXPECT_EQ(c.colours[0].r, 160);
  EXPECT_EQ(g_garage->colours.colours[0].r, 160);
}

// Tabs follow the car: no Downforce tab without wings (a garage opened on it shows Info), Passengers
// where there is a passenger seat; the configuration arrows cycle the car's configurations; a seat's
// choice writes its two bits.
TEST_F(GarageTest, TabsFollowTheCarsFeatures) {
  g_setupTab = kTabDownforce;
  OpenGarage("PELIX 4");
  EXPECT_EQ(g_setupTab, kTabInfo);
  EXPECT_FALSE(Shows(Tx("3a_grgdownf")));
  EXPECT_TRUE(Shows(Tx("3a_grgpasse")));
  NewSetup("open");
  ClickTab(kTabInfo);
  ASSERT_EQ(g_garageCar->configCount, 2);
  EXPECT_TRUE(Shows(g_garageCar->configs[0].name));
  ClickLastText("\x9B");  // the configuration's, after the turn row's
  EXPECT_EQ(g_garage->setup.configuration, 1);
  EXPECT_TRUE(Shows(g_garageCar->configs[1].name));
  EXPECT_EQ(g_garageCar->openRoof, 1);
  ClickLastText("\x9B");
  EXPECT_EQ(g_garage->setup.configuration, 0);

  ClickTab(kTabPassengers);
  ASSERT_TRUE(ClickText(Tx("3a_smallwmn")));
  Frame();
  EXPECT_EQ(g_garage->setup.passengers, 2);
  ASSERT_TRUE(ClickText(Tx("3a_smalnone")));
  Frame();
  EXPECT_EQ(g_garage->setup.passengers, 0);

  CloseScreen(&g_garage->screen);
  Frame();
  OpenGarage("FORMULA QR");
  EXPECT_TRUE(Shows(Tx("3a_grgdownf")));
  EXPECT_FALSE(Shows(Tx("3a_grgpasse")));
}

// Ctrl and Shift with an arrow turn the car to 45 or 315 degrees and stop; "Stop" with both: 0.
TEST_F(GarageTest, TurnRowSetsTheHeadingWithCtrlAndShift) {
  OpenGarage("DE VEV");
  ASSERT_TRUE(ClickText("\x9B"));
  Frame();
  EXPECT_EQ(g_garage->rotation, 2);
  const uint16_t turned = g_garage->heading;
  Frame();
  EXPECT_EQ(uint16_t(turned - g_garage->heading), 200);  // 4 units a millisecond
  g_control = g_shift = 1;
  ASSERT_TRUE(ClickText(Tx("3a_stop_btn")));
  Frame();
  EXPECT_EQ(g_garage->heading, 0);
  ASSERT_TRUE(ClickText("\x8B"));
  Frame();
  EXPECT_EQ(g_garage->heading, 0x2000);
  EXPECT_EQ(g_garage->rotation, 0);
  g_control = g_shift = 0;
}

// The car selection over the garage: a changed personal setup is saved before the car changes; the
// current car closes it untouched; a car the game does not allow is refused with its name.
TEST_F(GarageTest, CarSelectionChangesTheCar) {
  OpenGarage("DE VEV");
  NewSetup("fast");
  ClickTab(kTabBrakes);
  StepLabel("Brake Balance", 0, 3);
  ASSERT_EQ(g_garage->setupChanged, 1);
  const int balance = g_garage->setup.brakeBalance;
  ASSERT_TRUE(ClickText(Tx("3a_car_caps")));
  Frame();
  ASSERT_NE(g_carSelectScreen, nullptr);
  for (const CarInfo& car : g_cars) EXPECT_TRUE(Shows(car.longName)) << car.longName;
  CarSetup saved{};
  ASSERT_TRUE(LoadSetupFile(saved, SetupFile("VEC", "fast").c_str()));
  EXPECT_EQ(saved.brakeBalance, balance);

  ASSERT_TRUE(ClickText("DE VEV"));
  Frame();
  EXPECT_EQ(g_carSelectScreen, nullptr);
  EXPECT_STREQ(g_garage->carName, "DE VEV");
  EXPECT_EQ(g_setupIndex, -1);

  g_gameCars = kAllCarsMask & ~(1u << FindCarName("KORA GT"));
  ASSERT_TRUE(ClickText(Tx("3a_car_caps")));
  Frame();
  ASSERT_TRUE(ClickText("KORA GT"));
  Frame();
  EXPECT_TRUE(Shows(Fmt(Tx("3g_host_dis"), "KORA GT").c_str()));
  Answer("3a_capitlok");
  g_gameCars = kAllCarsMask;
  ASSERT_TRUE(ClickText("TAVO GT"));
  Frame();
  Frame();
  EXPECT_STREQ(g_selectedCar, "TAVO GT");
  ASSERT_NE(g_garageCar, nullptr);
  EXPECT_STREQ(g_garageCar->shortName, "TA4");
  EXPECT_STREQ(g_garage->carCode, "TA4");
  EXPECT_EQ(g_setupIndex, 0);
}

// A setup saved in the garage is the one the race builds the car with (the choice the practice takes):
// a shorter top gear lowers the top speed on the flat, the rev limit reached sooner.
TEST_F(GarageTest, TopGearOfTheSavedSetupMovesTheTopSpeed) {
  OpenGarage("DE VEV");
  NewSetup("short");
  ClickTab(kTabFinalDrive);
  const int top = g_garageCar->gearCount - 3;
  const uint16_t before = g_garage->setup.gearRatios[top];
  // Ten right clicks: 100 steps of 0.001.
  ASSERT_GE(FindLabel(Tx("3a_grrat5th")), 0);
  for (int i = 0; i < 10; ++i) {
    const Button& up = g_buttons[FindLabel(Tx("3a_grrat5th")) + 3];
    RightClick((up.x0 + up.x1) / 2, (up.y0 + up.y1) / 2);
    Frame();
  }
  const uint16_t after = g_garage->setup.gearRatios[top];
  EXPECT_NEAR(GearRatioValue(after) - GearRatioValue(before), 0.1, 0.002);
  ASSERT_TRUE(ClickText(Tx("3a_capitlok")));
  Frame();
  ASSERT_EQ(g_garage, nullptr);

  auto drive = [](bool personal) {
    g_setupIndex = personal ? -1 : 0;
    CopyText(g_setupName, personal ? "short" : "", sizeof g_setupName);
    CarChoice choice;
    EXPECT_TRUE(SetCarChoice(choice, "DE VEV"));
    VehicleChoice v;
    v.setupIndex = -1;
    v.callerSetup = &choice.setup;
    v.colourIndex = -1;
    v.callerColours = &choice.colours;
    std::unique_ptr<Car> car = CreateCar("DE VEV", v);
    EXPECT_NE(car, nullptr);
    if (!car) return std::make_pair(0.0f, 0.0f);
    const float ratio = car->gearRatios[car->gearCount - 1];
    PlaceRigCar(*car, 0.0f, 0.0f, 0.0f, 8 | 0x200, 50.0f);
    const StraightRunResult r = RunStraight(*car, 0, nullptr);
    EXPECT_EQ(r.highestGear, car->gearCount - 1) << "reached the top gear";
    return std::make_pair(r.topSpeed, ratio);
  };
  const auto [standard, standardRatio] = drive(false);
  const auto [shortTop, shortRatio] = drive(true);
  EXPECT_NEAR(shortRatio, GearRatioValue(after), 1e-6);
  EXPECT_NEAR(standardRatio, GearRatioValue(before), 1e-6);
  EXPECT_LT(shortTop, standard - 5.0f) << standard << " " << shortTop;
  std::printf("top speed %.1f km/h with top gear %.3f, %.1f km/h with %.3f\n", standard, standardRatio, shortTop, shortRatio);
}

}  // namespace
}  // namespace kvz

// The options tabs tried as a player does, on the program's own menus and frame loop: a display mode of
// another size and back to the window, the texture detail changed in a race (the world drawn again,
// the race going on), a language chosen, and the music silenced while the engine is still heard.
#include <gtest/gtest.h>

#include <cmath>
#include <cstdlib>
#include <fstream>
#include <set>
#include <string>
#include <unistd.h>
#include <vector>

#include "core/pending.h"
#include "devices/car_sound.h"
#include "devices/music.h"
#include "display/engine_panel.h"
#include "devices/sound.h"
#include "platform/window.h"
#include "render/adapters.h"
#include "render/texture.h"
#include "screens/options_screen.h"
#include "screens/options_tabs.h"
#include "tests/screens/menu_fixture.h"
#include "ui/file_list.h"
#include "ui/furniture.h"
#include "vehicle/car.h"
#include "vehicle/engine_file.h"

namespace kvz {
namespace {

class OptionsTabsTest : public test::MenuTest {
 protected:
  void TearDown() override {
    SelectLanguage("English");
    g_halfTexRes = 0;
    test::MenuTest::TearDown();
  }
  void ShiftKey(int vk) {
    HandleKeyDown(0x10);
    Key(vk);
    HandleKeyUp(0x10);
  }
  // SHIFT+O opens the options over the menu or the race; then the tab's button.
  void OpenTab(const char* tabKey) {
    ShiftKey('O');
    Frame();
    Frame();
    ASSERT_NE(g_optionsScreen, nullptr);
    ASSERT_TRUE(ClickText(Tx(tabKey))) << tabKey;
    Frame();
    Frame();
  }
  void CloseOptions() {
    ASSERT_TRUE(ClickText(Tx("3a_capitlok")));
    ASSERT_TRUE(FramesUntil([] { return g_optionsScreen == nullptr; }, 5));
  }
  // The first button of a kind (-1 any) whose text begins with prefix, or -1.
  static int Find(const char* prefix, int kind = -1) {
    for (int i = 0; i < g_buttonCount; ++i) {
      const char* t = g_buttons[i].text.Text();
      if ((kind < 0 ? HoldsText(g_buttons[i].kind) : g_buttons[i].kind == kind) && t &&
          std::strncmp(t, prefix, std::strlen(prefix)) == 0)
        return i;
    }
    return -1;
  }
  void ClickButton(int i) {
    ASSERT_GE(i, 0);
    const Button& b = g_buttons[i];
    Click((b.x0 + b.x1) / 2, (b.y0 + b.y1) / 2);
    Frame();
  }
  // Distinct colours in the middle of a screenshot: a drawn world has many, a cleared screen one.
  static size_t Colours(const std::vector<uint32_t>& shot) {
    std::set<uint32_t> seen;
    for (int y = test::kDriveH / 4; y < test::kDriveH / 2; y += 2)
      for (int x = test::kDriveW / 4; x < 3 * test::kDriveW / 4; x += 2)
        seen.insert(shot[size_t(y) * test::kDriveW + size_t(x)] & 0xFFFFFF);
    return seen.size();
  }
  static bool TitleShown(const char* text) {
    for (int i = 0; i < g_buttonCount; ++i)
      if (g_buttons[i].kind == 7 && std::strcmp(g_buttons[i].text.Text(), text) == 0) return true;
    return false;
  }
  void StartPractice() {
    ASSERT_TRUE(FramesUntil([&] { return TrackLoaded() && MenuShown(); }));
    ASSERT_TRUE(ClickText(Tx("3a_spselect")));
    JoinFromGarage();
    ASSERT_NE(g_gameSession, nullptr);
  }
};

TEST_F(OptionsTabsTest, AModeOfAnotherSizeIsTakenAfterTheFrameAndShiftF4GoesBackToTheWindow) {
  ASSERT_TRUE(FramesUntil([&] { return MenuShown(); }));
  ASSERT_EQ(g_engine.windowed, 1);
  OpenTab("3a_sel_scrn");
  // A listed mode of another size than the window.
  const AdapterInfo* a = GetCurrentAdapter();
  int pick = -1;
  char text[64] = "";
  for (int i = 0; i < a->modeCount && pick < 0; ++i) {
    const DisplayMode& m = a->modes[size_t(i)];
    if (m.width != test::kDriveW && FormatModeText(text, sizeof text, i, false, false) && Shows(text)) pick = i;
  }
  ASSERT_GE(pick, 0) << "no other mode listed";
  const DisplayMode mode = a->modes[size_t(pick)];
  ASSERT_TRUE(ClickText(text));
  Frame();
  EXPECT_EQ(g_engine.windowed, 0);
  EXPECT_EQ(g_engine.width, mode.width);
  EXPECT_EQ(g_display.interfaceWidth, mode.width);
  EXPECT_EQ(SelectedModeIndex(), pick);
  Frame();
  ASSERT_NE(g_optionsScreen, nullptr) << "the options stay open over the new mode";
  const Button* chosen = FindText(text);
  ASSERT_NE(chosen, nullptr);
  EXPECT_EQ(chosen->colour, &g_uiColours.textSelected) << "the list shows the mode in use";
  // The mode in use again: no request.
  ASSERT_TRUE(ClickText(text));
  EXPECT_EQ(g_pendingFullScreenMode, -1);

  // SHIFT+F4: back to a window, which the player then drags to its old size.
  ShiftKey(0x73);
  Frame();
  EXPECT_EQ(g_engine.windowed, 1);
  EXPECT_EQ(g_gfxSettings.startWindowed, 1);
  ASSERT_TRUE(platform::SetWindowMode(test::kDriveW, test::kDriveH, false));
  ResizeWindow();
  Frame();
  EXPECT_EQ(g_engine.width, test::kDriveW);
  const std::vector<uint32_t> shot = Screenshot();
  ASSERT_FALSE(shot.empty());
  CloseOptions();
}

TEST_F(OptionsTabsTest, LowResolutionTexturesReloadTheWorldWhileTheRaceGoesOn) {
  StartPractice();
  for (int i = 0; i < 20; ++i) Frame();
  GameSession* session = g_gameSession;
  const Car* car = session->viewedCar;
  ASSERT_NE(car, nullptr);
  const std::vector<uint32_t> before = Screenshot();
  const uint32_t memory = GetTextureMemory();
  ASSERT_GT(memory, 0u);

  OpenTab("3a_sel_grfx");
  const int row = Find("Textures (excluding skins)", 14);
  ASSERT_GE(row, 0);
  ClickButton(row + 1);  // "low res", shown first
  EXPECT_EQ(g_halfTexRes, 1);
  CloseOptions();
  for (int i = 0; i < 10; ++i) Frame();
  EXPECT_EQ(g_gameSession, session) << "the race is the same";
  EXPECT_EQ(session->viewedCar, car);
  const std::vector<uint32_t> after = Screenshot();
  ASSERT_FALSE(after.empty());
  EXPECT_GT(Colours(before), 20u);
  EXPECT_GT(Colours(after), 20u) << "the world is drawn again";
  EXPECT_LT(GetTextureMemory(), memory) << "textures at half their size";
  EXPECT_NE(after, before);
}

TEST_F(OptionsTabsTest, ALanguageChosenOnTheGameTabTranslatesTheMenus) {
  // A small translation beside the generated set's files.
  std::ofstream("data/language/Deutsch.txt") << "tx_codepage 1252\n3a_tit_game Optionen - Spiel\n"
                                                "3a_sel_audi Klang\n3a_sel_game Spiel\n";
  ASSERT_TRUE(FramesUntil([&] { return MenuShown(); }));
  OpenTab("3a_sel_game");
  ASSERT_TRUE(TitleShown("Options - Game"));
  ASSERT_TRUE(ClickText("Deutsch"));
  Frame();
  EXPECT_STREQ(g_language, "Deutsch");
  EXPECT_TRUE(TitleShown("Optionen - Spiel"));
  EXPECT_TRUE(Shows("Klang")) << "the tab column too";
  EXPECT_FALSE(TitleShown("Options - Game"));
  const std::vector<uint32_t> shot = Screenshot();
  ASSERT_FALSE(shot.empty());
  CloseOptions();
  ReadConfig();
  EXPECT_STREQ(g_language, "Deutsch") << "kept for the next start";
}

// The disk audio driver writes what the device plays; its last half second, as 16-bit stereo.
class AudioOut {
 public:
  explicit AudioOut(std::string path) : path_(std::move(path)) {}
  size_t Size() const {
    std::ifstream f(path_, std::ios::binary | std::ios::ate);
    return f ? size_t(f.tellg()) : 0;
  }
  // Peak of the last n bytes once the file has grown by at least `more` bytes from now.
  template <typename Step>
  int PeakAfter(size_t more, size_t n, Step step) {
    const size_t start = Size();
    for (int i = 0; i < 4000 && Size() < start + more; ++i) step();
    const size_t end = Size();
    if (end < start + more) return -1;
    std::ifstream f(path_, std::ios::binary);
    f.seekg(std::streamoff(end - n));
    std::vector<int16_t> samples(n / 2);
    f.read(reinterpret_cast<char*>(samples.data()), std::streamsize(n));
    int peak = 0;
    for (int16_t v : samples) peak = std::max(peak, std::abs(int(v)));
    return peak;
  }

 private:
  std::string path_;
};

TEST_F(OptionsTabsTest, MusicAtVolumeZeroIsSilentWhileTheEngineIsHeard) {
  setenv("SDL_AUDIODRIVER", "disk", 1);
  setenv("SDL_DISKAUDIODELAY", "10", 1);
  const std::string raw = folder_ + "/out.raw";
  setenv("SDL_DISKAUDIOFILE", raw.c_str(), 1);
  g_musicSetup = 1;
  g_musicGame = 1;
  g_musicVolume = 10.0f;
  StartSound();
  struct SoundOff {
    ~SoundOff() { EndSound(); }
  } soundOff;
  ASSERT_TRUE(SoundOn());
  AudioOut out(raw);
  const size_t second = 44100 * 4;
  auto idle = [&] {
    Frame();
    usleep(10000);
  };
  ASSERT_TRUE(FramesUntil([&] { return MenuShown() && MusicPlaying(); }, 400));
  EXPECT_GT(out.PeakAfter(2 * second, second / 2, idle), 1000) << "music in the menu";

  OpenTab("3a_sel_audi");
  // The music volume's slider down to its bottom, one step at a time.
  for (int k = 0; k < 250 && g_musicVolume > 0.0f; ++k) ClickButton(Find("Music volume", 20) + 1);
  EXPECT_EQ(g_musicVolume, 0.0f);
  CloseOptions();
  // What was decoded before plays out first (the music ring holds 1.5 s): within 8 s of output a half
  // second of silence.
  int quietest = 1 << 16;
  for (int k = 0; k < 16 && quietest != 0; ++k) {
    const int peak = out.PeakAfter(second / 2, second / 2, idle);
    if (peak >= 0) quietest = std::min(quietest, peak);
  }
  EXPECT_EQ(quietest, 0) << "music at volume 0";
  EXPECT_TRUE(MusicPlaying()) << "the music still runs, silently";

  StartPractice();
  // The engine once the race has started its sound (later on a slow build): a half second above a whisper.
  int loudest = -1;
  for (int k = 0; k < 16 && loudest <= 100; ++k) loudest = std::max(loudest, out.PeakAfter(second / 2, second / 2, idle));
  EXPECT_GT(loudest, 100) << "the engine is heard";
  ReadConfig();
  EXPECT_EQ(g_musicVolume, 0.0f) << "kept for the next start";
}

// SHIFT+A while driving: the viewed car's engine sound tuned on the panel, heard by the next block,
// and saved to an engine file that loads back.
TEST_F(OptionsTabsTest, TheEngineSoundPanelTunesTheViewedCarAndSavesItsEngine) {
  StartPractice();
  // The race drawn, as the panel is part of its display.
  for (int i = 0; i < 20; ++i) Frame();
  Car* car = g_gameSession->viewedCar;
  ASSERT_NE(car, nullptr);
  ShiftKey('A');
  Frame();
  const int row = Find("Gear whine recorded @", 20);
  ASSERT_GE(row, 0) << "the panel is up";
  EXPECT_LT(Find("Turbo recorded @", 20), 0) << "no turbo rows for an engine without one";
  float* whine = &car->engine.soundParameters[13];
  // One step up from 1,234 rpm is kept on the 500 rpm steps.
  *whine = 1234.0f;
  Frame();
  ClickButton(Find("Gear whine recorded @", 20) + 2);
  EXPECT_EQ(*whine, 1000.0f);
  ClickButton(Find("Gear whine recorded @", 20) + 2);
  EXPECT_EQ(*whine, 1000.0f) << "a step of 1 rpm rounds back";
  ClickButton(Find("Exhaust volume", 20) + 2);
  const float volume = car->engine.soundParameters[22];
  Frame();
  const CarSoundInput* heard = GetCarSoundInput(g_soundListener.viewCar);
  ASSERT_NE(heard, nullptr);
  EXPECT_EQ(heard->settings[22], volume) << "the next block is mixed with the new value";

  // A layer's name alone, then all layers again.
  car->engine.soundFlags = -1;
  ASSERT_TRUE(ClickText("gear whine"));
  Frame();
  EXPECT_EQ(car->engine.soundFlags, 1 << 3);
  ASSERT_TRUE(ClickText("gear whine"));
  Frame();
  EXPECT_EQ(car->engine.soundFlags, -1);

  // Saved under a name: the file holds the tuned sound.
  ASSERT_TRUE(EngineSoundChanged());
  ASSERT_TRUE(ClickText("save"));
  Frame();
  Type("tuned\r");
  Frame();
  Frame();
  EXPECT_FALSE(EngineSoundChanged());
  EXPECT_STREQ(car->engine.name, "tuned");
  Engine header, sound;
  ASSERT_EQ(LoadEngine(&header, EngineFilePath("tuned"), 1, &sound), 1);
  EXPECT_EQ(sound.soundParameters[13], 1000.0f);
  EXPECT_EQ(sound.soundParameters[22], volume);
  ShiftKey('A');
  Frame();
  EXPECT_LT(Find("Gear whine recorded @", 20), 0) << "SHIFT+A again takes the panel away";
}

}  // namespace
}  // namespace kvz

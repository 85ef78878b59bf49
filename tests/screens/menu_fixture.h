#pragma once
// The menus as the program runs them, drawn offscreen on the small generated data set: the start-up's
// own first screen, passes of the frame loop (update, then the frame's drawing with the program's own
// screenshots), clicks and keys through the program's input handlers.
#include <gtest/gtest.h>

#include <algorithm>
#include <chrono>
#include <thread>
#include <cstdlib>
#include <filesystem>
#include <cstring>
#include <string>
#include <type_traits>
#include <vector>

#include "core/config.h"
#include "core/crc32.h"
#include "core/dmath.h"
#include "core/fileutil.h"
#include "core/frame.h"
#include "core/input.h"
#include "core/program.h"
#include "core/services.h"
#include "core/startup.h"
#include "core/uitext.h"
#include "devices/response_tables.h"
#include "race/race_services.h"
#include "race/race_state.h"
#include "race/replay_services.h"
#include "race/session.h"
#include "render/bmp.h"
#include "render/camera.h"
#include "render/car_models.h"
#include "render/device.h"
#include "render/display_mode.h"
#include "render/screen_layout.h"
#include "render/shared_textures.h"
#include "screens/entry_screen.h"
#include "screens/garage_screen.h"
#include "screens/setup_screen.h"
#include "tests/render/gfx_test_util.h"
#include "tests/ui/ui_drive.h"
#include "ui/font.h"
#include "world/world.h"

namespace kvz::test {

inline std::vector<std::string> g_lines;

class MenuTest : public test::UiDriver {
 protected:
  static void SetUpTestSuite() {
    BuildTrigTables();
    BuildResponseTables();
    BuildCrcTable();
  }

  void SetUp() override {
    folder_ = test::GeneratedDataCopy("--small");
    ASSERT_FALSE(folder_.empty()) << "generator failed";
    in_ = std::make_unique<test::WorkIn>(folder_);
    if (!test::EnsureGlWindow()) GTEST_SKIP() << "no OpenGL context";
    test::StartTestDevice(test::kDriveW, test::kDriveH);
    if (HasFatalFailure()) return;
    UiDriver::SetUp();
    graphics_ = true;
    g_lines.clear();
    // Every message line as it is added.
    g_messageForward = [](const char* text, int, int, int, int) { g_lines.push_back(text); };
    g_messageForwarding = true;
    ReadConfig();
    // Past the first run's pages unless the test wants them.
    g_welcomeK = firstRun_ ? 1 : 0;
    g_programMode = kModeNormal;
    g_quitFlag = 0;
    g_handOverKind = 0;
    ASSERT_TRUE(LoadFont("data/abc/kvz.abc"));
    BuildFontTextures();
    LoadCommonTextures();
    for (int i = 0; i < kCarModelCount; ++i)
      ASSERT_TRUE(LoadCarBodyModel(i, std::string("data/veh/") + kCarModelCodes[i] + ".vob"));
    UpdateScreenLayoutFor(test::kDriveW, test::kDriveH);
    ResetClearModes();
    InitStartupCamera();
    BeforeIntro();
    // The start-up's own first screen, which hands over to the menu once the track is loaded.
    top_ = OpenIntroScreen();
    if (firstRun_) return;
    ASSERT_TRUE(FramesUntil([] { return g_entryScreen != nullptr; }, 400));
    ASSERT_EQ(top_, &g_entryScreen->screen);
  }

  void TearDown() override {
    if (graphics_) {
      if (g_gameSession) {
        ReturnToSinglePlayer();
        Frame();
      }
      // A menu left open over the entry screen closes as the menus close it.
      const bool entryOnTop = g_entryScreen && top_ == &g_entryScreen->screen;
      for (int i = 0; i < 4 && entryOnTop && top_->child; ++i) {
        if (top_->child->active) CloseScreen(top_->child);
        Frame();
      }
      FreeTrackWorld();
      ShutdownGraphics();
    }
    FreeFont();
    FreeCarBodyModels();
    g_messageForwarding = false;
    g_messageForward = nullptr;
    g_quitState = 0;
    g_quitFlag = 0;
    // The entry screen is the program's one record of its menu: the next test's start-up makes it again
    // (a test runs after others of its suite in one process).
    g_entryScreen = nullptr;
    UiDriver::TearDown();
    in_.reset();
  }

  // One pass of the frame loop: the clocks move by 50 ms, the top screen updates, the frame is drawn, the
// music is refilled and the mode changes asked for are carried out.
  void Frame(int ms = 50) {
    g_frameTime = g_scaledFrameTime = ms;
    g_totalTime += uint32_t(ms);
    g_timeNow += uint32_t(ms);
    g_display.frameBegun = 0;
    g_display.noDraw = 0;
    BeginFrameWithBackground();
    ResetButtonInput();
    next_ = top_ && top_->update ? top_->update(top_) : nullptr;
    const bool drawn = !g_display.noDraw;
    DrawFrame();
    // The start-up's later work follows the first frame drawn, as in the frame loop.
    if (drawn && !g_display.noDraw && !startupFinished_) {
      FinishStartup();
      startupFinished_ = true;
    }
    // As the frame loop does after the frame: the download moves on, a finished skin is taken in.
    if (SkinDownloadFinished()) ApplyFinishedSkinDownload();
    if (next_ && SoundOn() && MusicPlaying()) RefillMusicStream();
    CarryOutDisplayRequests();
    // The frame loop goes on with the screen the update returned.
    if (next_) top_ = next_;
  }
  template <typename Pred>
  bool FramesUntil(Pred done, int most = 2000) {
    for (int i = 0; i < most; ++i) {
      if (done()) return true;
      Frame();
    }
    return done();
  }
  // Frames whose clocks move as the real one does (10 ms apart at least), for work of other processes
  // and threads, until done or ms have passed. Computers of a session keep pace with each other so.
  template <typename Pred>
  bool RealFramesUntil(Pred done, uint64_t ms) {
    using Clock = std::chrono::steady_clock;
    const auto end = Clock::now() + std::chrono::milliseconds(ms);
    auto last = Clock::now();
    while (!done()) {
      if (Clock::now() > end) return false;
      std::this_thread::sleep_for(std::chrono::milliseconds(10));
      const auto now = Clock::now();
      const auto step = std::chrono::duration_cast<std::chrono::milliseconds>(now - last).count();
      last = now;
      Frame(int(std::clamp<long long>(step, 1, 100)));
    }
    return true;
  }
  bool MenuShown() const { return Shows(Tx("3a_spselect")); }
  bool TrackLoaded() const { return g_trackWorld && g_trackWorld->loadStage == 0 && !g_trackWorld->failed; }
  bool Said(const std::string& text) const { return std::count(g_lines.begin(), g_lines.end(), text) > 0; }

  // Ctrl+S, as a player takes a screenshot; the picture the frame saved.
  std::vector<uint32_t> Screenshot() {
    const std::vector<std::string> before = ListFiles("data/shots", ".bmp");
    CtrlKey('S');
    Frame();
    std::vector<std::string> after = ListFiles("data/shots", ".bmp");
    EXPECT_EQ(after.size(), before.size() + 1);
    std::vector<uint8_t> bytes;
    std::vector<uint32_t> pixels;
    int w = 0, h = 0;
    std::string why;
    for (const std::string& name : after) {
      if (std::find(before.begin(), before.end(), name) != before.end()) continue;
      EXPECT_TRUE(ReadWholeFile("data/shots/" + name, bytes));
      EXPECT_TRUE(DecodeBmp(bytes.data(), bytes.size(), &w, &h, &pixels, &why)) << why;
    }
    EXPECT_EQ(w, test::kDriveW);
    EXPECT_EQ(h, test::kDriveH);
    return pixels;
  }
  // A screenshot, kept as a BMP under that name where KVZ_LOBBY_SHOTS names a folder, to be looked at.
  void KeepShot(const char* name) {
    Screenshot();
    const char* folder = std::getenv("KVZ_LOBBY_SHOTS");
    if (!folder) return;
    std::vector<std::string> shots = ListFiles("data/shots", ".bmp");
    std::sort(shots.begin(), shots.end());
    std::error_code ec;
    if (!shots.empty())
      std::filesystem::copy_file("data/shots/" + shots.back(), std::string(folder) + "/" + name + ".bmp",
                                 std::filesystem::copy_options::overwrite_existing, ec);
  }
  static uint32_t At(const std::vector<uint32_t>& shot, float x, float y) {
    const size_t i = size_t(test::PixelY(y)) * test::kDriveW + size_t(test::PixelX(x));
    return i < shot.size() ? shot[i] & 0xFFFFFF : 0;
  }
  // Pixels brighter than grey in a box of interface units.
  static int BrightIn(const std::vector<uint32_t>& shot, float x0, float y0, float x1, float y1) {
    int n = 0;
    for (int y = test::PixelY(y0); y < test::PixelY(y1); ++y)
      for (int x = test::PixelX(x0); x < test::PixelX(x1); ++x) {
        const uint32_t p = shot[size_t(y) * test::kDriveW + size_t(x)];
        n += (p & 0xFF) > 160 && (p >> 8 & 0xFF) > 160 && (p >> 16 & 0xFF) > 160;
      }
    return n;
  }

  // The single-player row opens the race setup screen, where the local driver has entered the grid with
  // the selected car; GO starts the race.
  void StartFromSetup() {
    ASSERT_TRUE(FramesUntil([] { return g_setupScreen && g_raceState && g_raceState->HasLocalDriver(); }, 20));
    // Hot lapping declares ready where a race has GO.
    const char* start = Tx(g_hotLapMode ? "3a_readybtn" : "3a_capitlgo");
    ASSERT_TRUE(FramesUntil([&] { return Shows(start); }, 20));
    ASSERT_TRUE(ClickText(start));
    ASSERT_TRUE(FramesUntil([] { return g_gameSession != nullptr; }, 20));
  }

  // From the setup screen to the garage and back: its "OK" enters the driver with the car, setup and
  // colours chosen there, then GO starts the race.
  // inGarage, if given, acts on the open garage before its "OK".
  template <typename Fn = void (*)()>
  void JoinFromGarage(Fn inGarage = nullptr) {
    ASSERT_TRUE(FramesUntil([&] { return g_setupScreen && Shows(Tx("3a_garagbtn")); }, 20));
    ASSERT_TRUE(ClickText(Tx("3a_garagbtn")));
    Frame();
    ASSERT_NE(g_garage, nullptr);
    if constexpr (!std::is_pointer_v<Fn>) {
      inGarage();
    } else if (inGarage) {
      inGarage();
    }
    ASSERT_TRUE(FramesUntil([&] { return Shows(Tx("3a_capitlok")); }, 3));
    ASSERT_TRUE(ClickText(Tx("3a_capitlok")));
    Frame();
    EXPECT_EQ(g_garage, nullptr);
    StartFromSetup();
  }

  void PracticeAndLeave(int frames) {
    ASSERT_TRUE(FramesUntil([&] { return TrackLoaded() && MenuShown(); }));
    ASSERT_TRUE(ClickText(Tx("3a_spselect")));
    StartFromSetup();
    ASSERT_NE(g_gameSession, nullptr);
    for (int i = 0; i < frames; ++i) Frame();
    EndSession();
  }

  // Esc opens the in-race menu over the session; its "end race" ends it, back in the race setup.
  void EndRace() {
    Key(27);
    Frame();
    ASSERT_TRUE(ClickText(Tx("3g_endr_btn")));
    ASSERT_TRUE(FramesUntil([] { return g_gameSession == nullptr; }, 50));
  }
  // The session ended and a race's setup screen left with Esc: back in the menu.
  void EndSession() {
    const bool race = g_setupScreen != nullptr;
    EndRace();
    if (!race) return;
    ASSERT_TRUE(FramesUntil([] { return g_setupScreen && IsSetupScreenIdle(); }, 5));
    Key(27);
    ASSERT_TRUE(FramesUntil([] { return g_setupScreen == nullptr; }, 5));
  }

  // On the open setup screen: AI drivers added with "add AI driver", the race length stepped down to a
  // practice when asked.
  void PrepareRace(int aiDrivers, bool practice) {
    ASSERT_TRUE(FramesUntil([&] { return g_setupScreen && Shows(Tx("3a_addaidrv")); }, 20));
    for (int i = 0; i < aiDrivers; ++i) {
      ASSERT_TRUE(ClickText(Tx("3a_addaidrv")));
      Frame();
    }
    for (int i = 0; i < 10 && practice && g_netSession.raceLengthCode > 0; ++i) {
      ASSERT_TRUE(StepArrow(g_setupScreen->raceLengthText, false));
      Frame();
    }
  }
  // An arrow of a setup row showing the text (its left and right arrows come before it), clicked with
  // the left or the right mouse button.
  bool StepArrow(const char* text, bool right, bool rightButton = false) {
    for (int i = 2; i < g_buttonCount; ++i) {
      const char* t = g_buttons[i].text.Text();
      if (!t || std::strcmp(t, text) != 0) continue;
      const Button& b = g_buttons[i - (right ? 1 : 2)];
      if (rightButton)
        RightClick((b.x0 + b.x1) / 2, (b.y0 + b.y1) / 2);
      else
        Click((b.x0 + b.x1) / 2, (b.y0 + b.y1) / 2);
      return true;
    }
    return false;
  }

  // Files a test wants in the data folder before the program's first screen looks at it.
  virtual void BeforeIntro() {}

  bool firstRun_ = false;
  bool startupFinished_ = false;
  std::string folder_;
  std::unique_ptr<test::WorkIn> in_;
  bool graphics_ = false;
  Screen* top_ = nullptr;
  Screen* next_ = nullptr;
};

}  // namespace kvz::test

// Training as a player meets it: the lessons of the generated data set started from the main menu's
// training menu, driven through the program's own wheel input by a scripted driver, judged, and the
// standard kept in the player profile and shown in the lesson list. Every generated lesson is passed by
// the scripted drive; wrong-way and too-slow drives fail.
#include <cmath>

#include "core/config.h"
#include "core/dmath.h"
#include "core/profile.h"
#include "devices/controllers.h"
#include "devices/controls.h"
#include "screens/lesson_screen.h"
#include "screens/training_screen.h"
#include "tests/screens/menu_fixture.h"
#include "vehicle/car.h"
#include "world/path.h"
#include "world/path_follower.h"

namespace kvz {
namespace {

using test::g_lines;

enum class Drive { Lap, WrongWay, Crawl, JumpStart };

class TrainingTest : public test::MenuTest {
 protected:
  void SetUp() override {
    MenuTest::SetUp();
    if (HasFatalFailure() || IsSkipped()) return;
    // A wheel and pedals the test moves; automatic gears and clutch, the wheel's angle as it is.
    g_controlType = 1;
    g_gearShiftMode = 0;
    savedShiftUp_ = g_controlBindings[kControlShiftUp];
    g_controlBindings[kControlShiftUp].key = 'S';
    g_controlState.settings.axisMode = 1;
    g_turnCompensation = 0.0f;
    g_steerSmooth = 0.0f;
    g_speedSteerReductionWm = 0.0f;
    ASSERT_TRUE(FramesUntil([&] { return TrackLoaded() && MenuShown(); }));
  }
  void TearDown() override {
    g_controlOutputs = ControlOutputs{};
    g_controlType = 0;
    g_controlBindings[kControlShiftUp] = savedShiftUp_;
    MenuTest::TearDown();
  }
  ControlBinding savedShiftUp_{};

  // The wheel and pedals for one frame: towards the path five nodes ahead (or behind), holding a speed.
  static void Steer(Drive how) {
    Car* car = g_gameSession ? g_gameSession->ownCar : nullptr;
    ControlOutputs& o = g_controlOutputs;
    o = ControlOutputs{};
    const PathFollower* f = car ? car->pathFollower : nullptr;
    if (!f || !f->path || f->currentNode < 0) return;
    const TrackPath& p = *f->path;
    const int ahead = how == Drive::WrongWay ? p.nodeCount - 5 : 5;
    const PathNode& target = p.nodes[(f->currentNode + ahead) % p.nodeCount];
    const float dx = float(int64_t(target.position.x) - car->position.x) / 65536.0f;
    const float dy = float(int64_t(target.position.y) - car->position.y) / 65536.0f;
    const float want = DAtan2(dy, dx), facing = DAtan2(car->rotation.m[4], car->rotation.m[1]);
    const float error = std::remainder(want - facing, 2.0f * 3.14159265f);
    const float lock = car->activeSetup ? float(car->activeSetup->maxLock) * 3.14159265f / 180.0f : 0.5f;
    o.steer = -std::fmax(-1.0f, std::fmin(1.0f, 2.0f * error / lock));
    const float kmh = how == Drive::Lap ? 80.0f : (how == Drive::Crawl ? 15.0f : 40.0f);
    const float v = car->speed * 3.6f;
    // Nobody moves before the green light, unless the drive is to jump the start.
    static int sinceGreen = 0;
    if (how != Drive::JumpStart && (!g_trackWorld || g_trackWorld->startLightState != 4)) {
      o.brake = 1.0f;
      sinceGreen = 0;
      return;
    }
    // Among AI drivers the script lets them get away first: it keeps to its line and would drive into them.
    if (how == Drive::Lap && g_raceState && g_raceState->entrantCount > 1 && ++sinceGreen < 60) {
      o.brake = 1.0f;
      return;
    }
    o.throttle = v < kmh ? 0.8f : 0.0f;
    o.brake = v > kmh + 10.0f ? 0.5f : 0.0f;
  }

  // One frame of the drive. The automatic gearbox changes between the forward gears: the driver puts it
  // into first to pull away.
  void DrivenFrame() {
    const Car* car = g_gameSession ? g_gameSession->ownCar : nullptr;
    const int shiftKey = g_controlBindings[kControlShiftUp].key;
    const bool shift = car && car->gear == 1 && g_controlOutputs.throttle > 0.0f;
    if (shift) HandleKeyDown(shiftKey);
    Frame();
    if (shift) HandleKeyUp(shiftKey);
  }

  void OpenTraining() {
    ASSERT_TRUE(ClickText(Tx("3g_tr_selct")));
    Frame();
    ASSERT_NE(top_->child, nullptr);
    ASSERT_STREQ(top_->child->name, "training");
  }

  // Starts the lesson of the title from the training menu and waits for its GO.
  void StartLessonNamed(const char* title) {
    ASSERT_TRUE(ClickText(title)) << title;
    ASSERT_TRUE(FramesUntil([&] { return g_training.lesson && Shows(Tx("3a_capitlgo")); }, 400)) << title;
  }

  // GO, then the drive until the run is judged; false when it never was.
  bool DriveRun(Drive how, bool leaveWithEsc = false) {
    if (!ClickText(Tx("3a_capitlgo"))) return false;
    Frame();
    if (!g_gameSession) return false;
    // The drive itself without pictures, as a window-less run draws nothing.
    for (int i = 0; i < 4000 && g_lessonState != 4; ++i) {
      Steer(how);
      if (leaveWithEsc && i == 400) Key(27);
      g_interfaceUp = 0;
      DrivenFrame();
      g_interfaceUp = 1;
    }
    g_controlOutputs = ControlOutputs{};
    Frame();
    return g_lessonState == 4;
  }

  // Back to the menu: the lesson's recording ends and the lesson closes.
  void LeaveLesson() {
    ASSERT_TRUE(ClickText(Tx("3a_backbutt")));
    ASSERT_TRUE(FramesUntil([] { return g_gameSession == nullptr && !g_training.lesson; }, 100));
    Frame();
  }
};

// The first lesson from an empty profile: passed with a standard, which the profile keeps (read back
// from its file) and the list shows; a lap the wrong way round and a crawl both run out of time, fail,
// and leave the standard as it was.
TEST_F(TrainingTest, ALessonIsPassedByALapAndFailedTheWrongWayAndTooSlow) {
  std::fill(std::begin(g_lessonBlock), std::end(g_lessonBlock), uint8_t(0));
  OpenTraining();
  // Nothing passed: the first three lessons can be started, the fourth cannot.
  const Button* fourth = FindText("A first race");
  ASSERT_NE(fourth, nullptr);
  EXPECT_EQ(fourth->callback, nullptr);
  EXPECT_NE(FindText("Free driving")->callback, nullptr);

  StartLessonNamed("A first lap");
  EXPECT_TRUE(Shows(Tx("3g_tit_targ")));
  // The course's map in the bottom-right corner, below the texts: its white line on dark ground.
  const std::vector<uint32_t> explained = Screenshot();
  ASSERT_FALSE(explained.empty());
  EXPECT_GT(BrightIn(explained, -0.05f, 0.15f, 0.6f, 0.85f), 100);
  ASSERT_TRUE(DriveRun(Drive::Lap));
  EXPECT_TRUE(Shows(Tx("3g_congrats")));
  const int stored = g_lessonBlock[0];
  ASSERT_GE(stored, int(kResultOk));
  const char* word = Tx(stored == kResultPro ? "3a_rsk_prof" : stored == kResultQuick ? "3a_rsk_quik" : "3a_rsk_okok");
  char line[128];
  std::snprintf(line, sizeof line, Tx("3g_stndrd_x"), stored == kResultPro ? "PRO" : stored == kResultQuick ? "QUICK" : "OK");
  EXPECT_TRUE(Shows(line)) << line;
  // The profile on disk holds it.
  std::fill(std::begin(g_lessonBlock), std::end(g_lessonBlock), uint8_t(0));
  ASSERT_EQ(LoadPlayerProfile(false), 1);
  EXPECT_EQ(g_lessonBlock[0], stored);

  // Try again, the wrong way round: the time runs out.
  ASSERT_TRUE(ClickText(Tx("3g_lsn_trya")));
  ASSERT_TRUE(FramesUntil([&] { return g_gameSession == nullptr && Shows(Tx("3a_capitlgo")); }, 100));
  ASSERT_TRUE(DriveRun(Drive::WrongWay));
  EXPECT_TRUE(Shows(Tx("3g_not_time")));
  EXPECT_FALSE(Shows(Tx("3g_congrats")));
  EXPECT_EQ(g_lessonBlock[0], stored);

  ASSERT_TRUE(ClickText(Tx("3g_lsn_trya")));
  ASSERT_TRUE(FramesUntil([&] { return g_gameSession == nullptr && Shows(Tx("3a_capitlgo")); }, 100));
  ASSERT_TRUE(DriveRun(Drive::Crawl));
  EXPECT_TRUE(Shows(Tx("3g_not_time")));
  EXPECT_EQ(g_lessonBlock[0], stored);

  LeaveLesson();
  // The list shows the standard beside the lesson.
  const Button* title = FindText("A first lap");
  ASSERT_NE(title, nullptr);
  bool beside = false;
  for (int i = 0; i < g_buttonCount; ++i) {
    const Button& b = g_buttons[i];
    const char* t = b.text.Text();
    if (t && b.kind == 0 && std::strcmp(t, word) == 0 && b.y0 == title->y0) beside = true;
  }
  EXPECT_TRUE(beside) << word;
}

// Driving off long before the green light puts the car among the spectators: the lesson is left before
// its start, nothing is judged or stored, and GO is offered again.
TEST_F(TrainingTest, DrivingOffBeforeTheStartLeavesTheLessonUnjudged) {
  std::fill(std::begin(g_lessonBlock), std::end(g_lessonBlock), uint8_t(0));
  OpenTraining();
  StartLessonNamed("A first lap");
  ASSERT_TRUE(ClickText(Tx("3a_capitlgo")));
  Frame();
  ASSERT_NE(g_gameSession, nullptr);
  for (int i = 0; i < 400 && g_gameSession; ++i) {
    Steer(Drive::JumpStart);
    DrivenFrame();
  }
  g_controlOutputs = ControlOutputs{};
  EXPECT_EQ(g_gameSession, nullptr);
  EXPECT_TRUE(std::any_of(g_lines.begin(), g_lines.end(),
                          [](const std::string& l) { return l.find("FALSE START - SPECTATE") != std::string::npos; }));
  Frame();
  EXPECT_EQ(g_lessonState, 0);
  EXPECT_TRUE(Shows(Tx("3a_capitlgo")));
  EXPECT_FALSE(Shows(Tx("3g_congrats")));
  EXPECT_EQ(g_lessonBlock[0], 0);
}

// Every lesson the generator writes is passed by the scripted drive (the free drive by leaving it with
// Esc after a while); passing each opens the next one.
TEST_F(TrainingTest, EveryGeneratedLessonIsPassable) {
  std::fill(std::begin(g_lessonBlock), std::end(g_lessonBlock), uint8_t(0));
  OpenTraining();
  LessonList list;
  ReadLessonList(&list);
  ASSERT_EQ(list.count, 4);
  for (int i = 0; i < list.count; ++i) {
    SCOPED_TRACE(list.entries[size_t(i)].title);
    StartLessonNamed(list.entries[size_t(i)].title);
    Lesson lesson;
    ASSERT_TRUE(ReadLessonFile(&lesson, list.entries[size_t(i)].name, nullptr));
    ASSERT_TRUE(DriveRun(Drive::Lap, lesson.kind == kLessonFree));
    EXPECT_TRUE(Shows(Tx("3g_congrats")));
    EXPECT_GE(int(g_lessonBlock[i]), int(kResultOk));
    LeaveLesson();
  }
}

}  // namespace
}  // namespace kvz

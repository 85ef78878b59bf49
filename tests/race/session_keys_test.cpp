// The in-race keys by session kind and Shift state, as a player presses them: pause, views, results
// rows, force strength, racing line, horn, driving keys left to the car, the keys forwarded from menus.
#include <functional>
#include <string>
#include <vector>

#include "core/config.h"
#include "core/input.h"
#include "core/log.h"
#include "platform/events.h"
#include "render/display_mode.h"
#include "core/profile.h"
#include "display/hud_state.h"
#include "devices/controls.h"
#include "race/race_control.h"
#include "tests/race/session_fixture.h"
#include "ui/message.h"

namespace kvz::test {
namespace {

// Runs a real session on the fixture's track, feeds it keys and clicks, and reads the outcome from
// the session's fields and the program's globals. StartKind builds the race and runs one frame;
// PressKeys then hands keys to the session with the Shift state of each. KeyTable repeats this for
// a list of cases, while the later tests cover notices, keys forwarded from menus, replay speed
// and the mouse. Settings and Shift are globals that outlive a session, so the fixture saves and
// restores those it changes.
constexpr int kTab = 9, kEsc = 27, kSpace = 32, kComma = 188, kPeriod = 190, kMinus = 189;

// StartKind maps these to the session's own kinds. kReplay has none of its own: it is a race
// session with the replay flag set.
enum Kind { kRace, kReplay, kEntry, kBackground };

struct Press {
  int key;
  bool shift;
};

// One row of the table. The keys follow one another with no frame in between, so check sees their
// direct effect on the state that before left.
struct KeyCase {
  const char* what;
  Kind kind;
  // May be nullptr when the row needs no preparation. It runs after the session's first frame, so
  // that frame cannot overwrite what it sets.
  std::function<void(GameSession&)> before;
  std::vector<Press> keys;
  // Called without a null test, so a row must supply one. It gets the pointer StartKind returned,
  // not g_gameSession read again.
  std::function<void(GameSession*)> check;
};

class SessionKeysTest : public SessionTest {
 protected:
  void SetUp() override {
    SessionTest::SetUp();
    // The order here is the index order TearDown reads back. Integers travel through float, which
    // is exact for small settings such as these.
    saved_ = {g_ffStrength, float(g_showNames), float(g_hornType), float(g_mirrorInternal), float(g_controlType),
              float(g_steerKb)};
  }
  // Flags the keys may have switched go to 0, settings go back to their saved values. KeyTable
  // also calls this between its rows, so it must leave nothing of one row to the next.
  void TearDown() override {
    g_shift = 0;
    g_paused = 0;
    g_racingLineShown = 0;
    g_messageSuppression = 0;
    g_ffStrength = saved_[0];
    g_showNames = int(saved_[1]);
    g_hornType = uint8_t(saved_[2]);
    g_mirrorInternal = int(saved_[3]);
    g_controlType = int(saved_[4]);
    g_steerKb = int(saved_[5]);
    // Some rows bind '3' to steering; left bound, it would take that key from the headlights in a
    // later row.
    SetDefaultBindings();
    SessionTest::TearDown();
  }

  // Three entrants give the Tab key another car to go to. The frame at the end means keys reach a
  // session that has already stepped once.
  GameSession* StartKind(Kind kind) {
    MakeRace(3, 5);
    const int sessionKind = kind == kEntry ? kSessionEntryScreen : kind == kBackground ? kSessionBackground : kSessionRace;
    GameSession* s = GameSession::Create(&owner_, sessionKind, 0);
    g_sessionStartTime = g_totalTime;
    // Set before the first frame, so that the frame already runs as a replay.
    if (kind == kReplay) s->replay = 1;
    Frame(10);
    return s;
  }

  // Shift holds for a single HandleKey call and is cleared after it. As no time passes between
  // presses, the row with two minus keys tests that the second one is ignored.
  static void PressKeys(const std::vector<Press>& keys) {
    for (const Press& p : keys) {
      // Asked again before each press: should a key leave no session, the rest are dropped instead
      // of being called through a null pointer.
      if (!g_gameSession) return;
      g_shift = p.shift;
      g_gameSession->HandleKey(p.key);
      g_shift = 0;
    }
  }

  std::vector<float> saved_;
};

// Several rows press past a limit. Seven Page Downs of 4 would make 28 but stop at 20. The force
// goes 190, 195, 200, 200, and downwards 7, 2, 0, 0, so its last step is cut short. Page Up
// differs: from 6 one press gives 2, and the next two are refused rather than cut to 0. The horn
// counts from 0, so two steps from 3 go to 4 and back to 0. Key code 100 switches the racing line
// as '4' does.
TEST_F(SessionKeysTest, KeyTable) {
  const KeyCase cases[] = {
      {"P pauses a single-player race and again resumes it", kRace, nullptr, {{'P', false}},
       [](GameSession*) { EXPECT_EQ(g_paused, 1); }},
      {"P twice", kRace, nullptr, {{'P', false}, {'P', false}}, [](GameSession*) { EXPECT_EQ(g_paused, 0); }},
      {"P pauses a replay", kReplay, nullptr, {{'P', false}}, [](GameSession*) { EXPECT_EQ(g_paused, 1); }},
      {"Space pauses a replay", kReplay, nullptr, {{kSpace, false}}, [](GameSession*) { EXPECT_EQ(g_paused, 1); }},
      {"Space does not pause a race", kRace, nullptr, {{kSpace, false}}, [](GameSession*) { EXPECT_EQ(g_paused, 0); }},
      {"Shift+P does not pause in the entry screen's session", kEntry, nullptr, {{'P', true}},
       [](GameSession* s) {
         EXPECT_EQ(g_paused, 0);
         EXPECT_NE(s, nullptr);
       }},
      {"Shift+X ends the entry screen's session", kEntry, nullptr, {{'X', true}},
       [](GameSession* s) { EXPECT_EQ(s->running, 0); }},
      {"Space ends a background session", kBackground, nullptr, {{kSpace, false}},
       [](GameSession* s) { EXPECT_EQ(s->running, 0); }},
      {"Esc opens the in-race menu over the running session", kRace, nullptr, {{kEsc, false}},
       [](GameSession* s) {
         EXPECT_EQ(s->running, 1);
         // Must be an ASSERT: the lines below pass the child on.
         ASSERT_NE(s->owner->child, nullptr);
         // Closed again: its last update resumes the race.
         CloseScreen(s->owner->child);
         UpdateChildScreen(s->owner);
         EXPECT_EQ(s->owner->child, nullptr);
         EXPECT_EQ(s->running, 1);
       }},
      {"Esc with a car panel shown only hides the panel", kRace, [](GameSession&) { SetHudPanel(1); },
       {{kEsc, false}},
       [](GameSession* s) {
         EXPECT_EQ(HudPanel(), 0);
         EXPECT_EQ(s->running, 1);
       }},
      {"V and Shift+V step the view mode forth and back", kRace, nullptr, {{'V', false}},
       [](GameSession*) {
         // The table's V has already stepped the view once. Shift+V has to undo exactly that step,
         // which ends at the view the session started with.
         const int after = g_viewMode;
         g_shift = 1;
         g_gameSession->HandleKey('V');
         g_shift = 0;
         EXPECT_NE(after, g_viewMode);
         EXPECT_EQ(g_viewMode, g_gameSession->DefaultInCarView());
       }},
      {"Tab views another car, Home the own car again", kRace, nullptr, {{kTab, false}},
       [](GameSession* s) {
         EXPECT_NE(s->viewedCar, s->ownCar);
         s->HandleKey(kKeyHome);
         EXPECT_EQ(s->viewedCar, s->ownCar);
       }},
      {"Page Down moves the results rows by 4 up to 20", kRace, nullptr,
       std::vector<Press>(7, {kKeyPageDown, false}), [](GameSession*) { EXPECT_EQ(g_raceState->resultsScroll, 20); }},
      {"Page Up moves them back, never below 0", kRace, [](GameSession&) { g_raceState->resultsScroll = 6; },
       std::vector<Press>(3, {kKeyPageUp, false}), [](GameSession*) { EXPECT_EQ(g_raceState->resultsScroll, 2); }},
      {"period raises the force by 5 up to 200", kRace, [](GameSession&) { g_ffStrength = 190.0f; },
       std::vector<Press>(3, {kPeriod, false}), [](GameSession*) { EXPECT_EQ(g_ffStrength, 200.0f); }},
      {"comma lowers it down to 0", kRace, [](GameSession&) { g_ffStrength = 7.0f; },
       std::vector<Press>(3, {kComma, false}), [](GameSession*) { EXPECT_EQ(g_ffStrength, 0.0f); }},
      {"4 shows the racing line", kRace, nullptr, {{'4', false}}, [](GameSession*) { EXPECT_EQ(g_racingLineShown, 1); }},
      {"4 again hides it", kRace, nullptr, {{'4', false}, {100, false}},
       [](GameSession*) { EXPECT_EQ(g_racingLineShown, 0); }},
      {"no racing line while hot lapping", kRace, [](GameSession&) { g_raceState->hotLapping = 1; }, {{'4', false}},
       [](GameSession*) {
         EXPECT_EQ(g_racingLineShown, 0);
         // Set by this row's preparation and not among the values this class's TearDown resets.
         g_raceState->hotLapping = 0;
       }},
      {"Shift+H steps the horn and wraps after five", kRace, [](GameSession&) { g_hornType = 3; },
       {{'H', true}, {'H', true}}, [](GameSession*) { EXPECT_EQ(g_hornType, 0); }},
      {"N steps the names display", kRace,
       [](GameSession&) {
         // Two presses take 1 to 0, so there are more than two states: a plain on/off switch would
         // be back at 1.
         g_showNames = 1;
         g_interfaceLevel = 1;
       },
       {{'N', false}, {'N', false}}, [](GameSession*) { EXPECT_EQ(g_showNames, 0); }},
      {"Shift+M steps the cockpit mirror in the cockpit view", kRace,
       [](GameSession&) {
         // View 3 is the cockpit. The mirror starts at its last value, so one step wraps it to 0.
         g_viewMode = 3;
         g_mirrorInternal = 3;
       },
       {{'M', true}}, [](GameSession*) { EXPECT_EQ(g_mirrorInternal, 0); }},
      {"Shift+M outside the cockpit leaves it", kRace,
       [](GameSession&) {
         g_viewMode = 2;
         g_mirrorInternal = 1;
       },
       {{'M', true}}, [](GameSession*) { EXPECT_EQ(g_mirrorInternal, 1); }},
      {"3 asks for the headlights, 8 for an indicator", kRace, nullptr, {{'3', false}, {'8', false}},
       [](GameSession* s) {
         // The keys leave requests in the session. No frame has run since the presses, so the
         // requests are read as the keys wrote them.
         EXPECT_EQ(s->headlightRequest, 1);
         EXPECT_EQ(s->indicatorRequest, 3);
       }},
      {"minus twice at once changes the message filter once", kRace, nullptr, {{kMinus, false}, {kMinus, false}},
       [](GameSession*) { EXPECT_EQ(g_messageSuppression, 1); }},
      // The vote is a game message: it counts once the message step executes it.
      {"Shift+X votes for a restart", kRace, nullptr, {{'X', true}},
       [](GameSession*) {
         // The flush has to come first: it sends off the queued vote, which MultiplayerStep then
         // executes. A vote of 2 is a restart.
         FlushGameMessages(1);
         MultiplayerStep();
         EXPECT_EQ(PlayerVote(0), 2);
       }},
      // A key bound to steering is the car's with keyboard steering, the race's with mouse steering.
      {"a steering key is left to the car with keyboard steering", kRace,
       [](GameSession&) {
         g_controlType = 0;
         // With control type 0 this chooses keyboard steering; 0 here, as in the last row, chooses
         // the mouse.
         g_steerKb = 1;
         AssignKey(kControlSteerLeft, '3');
       },
       {{'3', false}}, [](GameSession* s) { EXPECT_EQ(s->headlightRequest, 0); }},
      {"with Shift it reaches the race keys", kRace,
       [](GameSession&) {
         // Same setup as the row before; only Shift differs, and it alone lets the bound key
         // through.
         g_controlType = 0;
         g_steerKb = 1;
         AssignKey(kControlSteerLeft, '3');
       },
       {{'3', true}}, [](GameSession* s) { EXPECT_EQ(s->headlightRequest, 1); }},
      {"with mouse steering it reaches the race keys", kRace,
       [](GameSession&) {
         g_controlType = 0;
         g_steerKb = 0;
         AssignKey(kControlSteerLeft, '3');
       },
       {{'3', false}}, [](GameSession* s) { EXPECT_EQ(s->headlightRequest, 1); }},
  };
  for (const KeyCase& c : cases) {
    SCOPED_TRACE(c.what);
    GameSession* s = StartKind(c.kind);
    if (c.before) c.before(*s);
    PressKeys(c.keys);
    c.check(s);
    // Gives each row a fresh session and restored settings. The closing SetUp pairs with the
    // TearDown the test framework calls itself. A failed ASSERT in a row's check leaves only that
    // lambda, so this cleanup still runs.
    TearDown();
    SetUp();
  }
}

// A key's notice replaces the one showing at once, so that the display keeps up with quick presses; the
// sound's restart tells of itself once.
TEST_F(SessionKeysTest, KeyNoticesReplaceTheOneShowingAtOnce) {
  StartKind(kRace);
  g_hudTopLineAvailable = 1;  // the display drew its top line in the last frame
  // Clears the showing and the queued notice, which would otherwise come up before the ones
  // tested.
  g_hudMessageTimeLeft = 0;
  g_hudQueuedMessage[0] = 0;
  g_ffStrength = 100.0f;
  // Moves the display on by ms and returns its text, with null turned into an empty string so that
  // it can be compared.
  auto shown = [](int ms) {
    const char* t = StepHudMessage(ms, nullptr);
    return std::string(t ? t : "");
  };
  // 100 + 5 + 5: only the second notice is seen, the first being replaced before a frame showed
  // it.
  PressKeys({{kPeriod, false}, {kPeriod, false}});
  EXPECT_EQ(shown(16), "force 110%");
  PressKeys({{kPeriod, false}});
  EXPECT_EQ(shown(16), "force 115%");
  PressKeys({{'H', true}});
  // The notice is still up after 3990 ms, and the 16 ms that follow use up its time; that call
  // returns the text once more, and the next returns nothing.
  EXPECT_EQ(shown(3990), "Horn type " + std::to_string(g_hornType + 1));
  EXPECT_EQ(shown(16), "Horn type " + std::to_string(g_hornType + 1)) << "in its last frame";
  EXPECT_EQ(shown(16), "") << "nothing waited behind the notices";
  PressKeys({{'W', true}});
  EXPECT_EQ(shown(3990), "Reinitialised Sound");
  // Uses up the notice's last frame, so that the check below would see a second one if it were
  // queued.
  shown(16);
  EXPECT_EQ(shown(16), "") << "shown once";
}

TEST_F(SessionKeysTest, MenusForwardOnlyTheViewKeys) {
  GameSession* s = StartKind(kRace);
  const int view = g_viewMode;
  // KeyTable shows '4' and Page Down acting when they go straight to the session; sent this way
  // they must change nothing.
  for (int key : {int('X'), int('Q'), int('4'), int(kKeyPageDown)}) ForwardSessionKey(key);
  EXPECT_EQ(s->running, 1);
  EXPECT_EQ(g_racingLineShown, 0);
  EXPECT_EQ(g_raceState->resultsScroll, 0);
  ForwardSessionKey('V');
  EXPECT_NE(g_viewMode, view);
  // Shift is set by hand because PressKeys would bypass the forwarding. Shift+P is held back,
  // while plain P passes.
  g_shift = 1;
  ForwardSessionKey('P');
  g_shift = 0;
  EXPECT_EQ(g_paused, 0);
  ForwardSessionKey('P');
  EXPECT_EQ(g_paused, 1);
  // Nothing reaches the race while its layout is being edited.
  s->editing = 1;
  // The race is paused here, so a P that got through would resume it and turn this to 0.
  ForwardSessionKey('P');
  EXPECT_EQ(g_paused, 1);
  s->editing = 0;
}

TEST_F(SessionKeysTest, ReplaySpeedKeysReachTheReplayOnlyInAReplay) {
  // Static so that the captureless lambdas below can count in them; cleared at the start because
  // statics keep their values if the test is repeated in one run.
  static int slower = 0, faster = 0;
  slower = faster = 0;
  const ReplayKeyHooks saved = g_replayKeyHooks;
  g_replayKeyHooks.slower = [] { ++slower; };
  g_replayKeyHooks.faster = [] { ++faster; };
  GameSession* s = StartKind(kRace);
  s->HandleKey(kKeyF2);
  // Frames run before the count is read, so that a hook called later than the key press is noticed
  // too.
  for (int i = 0; i < 5; ++i) Frame(10);
  EXPECT_EQ(slower, 0);
  s->replay = 1;
  s->HandleKey(kKeyF2);
  s->HandleKey(kKeyF3);
  s->HandleKey(kKeyF3);
  for (int i = 0; i < 5; ++i) Frame(10);
  // Exactly 1 also proves that the F2 pressed during the race was not kept for the replay.
  EXPECT_EQ(slower, 1);
  // Two presses within one frame count twice; they are not merged.
  EXPECT_EQ(faster, 2);
  g_replayKeyHooks = saved;  // the program's own, which later tests' replays use
}

TEST_F(SessionKeysTest, ALeftClickOnTheRaceAsksTheDisplayUnlessTheCursorIsHidden) {
  GameSession* s = StartKind(kRace);
  MouseRecord click;
  click.click = 1;
  g_mouseClickRequest = 0;
  g_cursorHidden = 1;
  s->HandleMouse(click);
  EXPECT_EQ(g_mouseClickRequest, 0);
  g_cursorHidden = 0;
  // The same record as before, now accepted: only the cursor made the difference.
  s->HandleMouse(click);
  EXPECT_EQ(g_mouseClickRequest, 1);
  // Nothing reaches the race while a race action waits.
  g_mouseClickRequest = 0;
  g_pendingRaceAction = kActionPits;
  s->HandleMouse(click);
  // Cleared by hand, as this class's TearDown does not reset it.
  g_pendingRaceAction = 0;
  EXPECT_EQ(g_mouseClickRequest, 0);
}

// The click line belongs to screens: a press of the left button while driving (the throttle) shows
// none; over a menu on top of the race, or with no race, it does.
TEST_F(SessionKeysTest, TheClickLineShowsForScreensNotForTheRace) {
  // Static for the captureless sink lambda, which collects each message line.
  static std::vector<std::string> lines;
  lines.clear();
  SetMessageSink([](const char* text, int) { lines.emplace_back(text); });
  g_display.interfaceWidth = 800;
  g_display.interfaceHeight = 600;
  // Sends one press and release at the middle of the 800 by 600 interface and counts the lines
  // that begin with either text: 2 when both are shown, 0 when neither is.
  auto clicks = [] {
    lines.clear();
    HandleMouse({platform::MouseEvent::LeftDown, 400, 300, true, false, 0});
    HandleMouse({platform::MouseEvent::LeftUp, 400, 300, false, false, 0});
    int n = 0;
    for (const std::string& l : lines) n += l.rfind("CLICK : raw", 0) == 0 || l.rfind("RELEASE : raw", 0) == 0;
    return n;
  };
  StartKind(kRace);
  // With the race's own screen in focus, the click belongs to driving.
  SetFocusScreen(&owner_);
  EXPECT_EQ(clicks(), 0) << "driving";
  Screen menu;
  InitScreen(&menu, &owner_, nullptr, nullptr, nullptr, nullptr, 1);
  SetFocusScreen(&menu);
  EXPECT_EQ(clicks(), 2) << "a menu over the race";
  // The menu is a local variable, so the focus must leave it before the test returns.
  SetFocusScreen(&owner_);
  ReturnToSinglePlayer();
  // The session is freed in the frame after its end is asked for, not by the call above.
  Frame(10);
  ASSERT_EQ(g_gameSession, nullptr);
  EXPECT_EQ(clicks(), 2) << "no race";
  SetFocusScreen(nullptr);
  SetMessageSink(nullptr);
}

}  // namespace
}  // namespace kvz::test

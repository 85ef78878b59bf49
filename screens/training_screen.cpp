// The training menu.
#include "screens/training_screen.h"

#include <algorithm>
#include <cstdio>
#include <strings.h>

#include "core/input.h"
#include "core/profile.h"
#include "core/uitext.h"
#include "render/shared_textures.h"
#include "screens/lesson_screen.h"
#include "ui/button.h"
#include "ui/button_mouse.h"
#include "ui/furniture.h"
#include "ui/message.h"
#include "world/world.h"
#include "screens/key_codes.h"

namespace kvz {

// Runs the training menu: a scrolling list of lessons, a GO button that suggests which to take,
// and the way back to the player's former track. Each lesson is a child screen, and g_training
// links the two: it holds the current lesson and a flag that makes the menu start the next one
// after the child has closed. A lesson is locked once it and those before it include four not
// passed. Leaving may need several updates, as the former track is loaded step by step before the
// menu closes.
TrainingState g_training;

namespace {

constexpr int kListRows = 20;
constexpr float kTrainingRowHeight = 0.06f;
// Indexed by lesson result. Entry 0 has no text, and DrawLessonList shows a dash for it.
constexpr const char* kResultKeys[4] = {nullptr, "3a_rsk_okok", "3a_rsk_quik", "3a_rsk_prof"};
constexpr const char* kDifficultyKeys[3] = {"3g_dif_easy", "3g_dif_medi", "3g_dif_hard"};

TrainingScreen* AsTrainingScreen(Screen* s) { return reinterpret_cast<TrainingScreen*>(s); }

bool Passed(int index) { return LessonResultOf(index) != kResultNotPassed; }

// A button keeps its text's pointer until the frame is drawn: the numbers are kept here.
const char* LessonNumber(int index) {
  static char numbers[kMaxLessons][12];
  const int i = std::clamp(index, 0, kMaxLessons - 1);
  if (!numbers[i][0]) std::snprintf(numbers[i], sizeof numbers[i], "%d", i + 1);
  return numbers[i];
}

bool TrainingWorldBusy() { return g_trackWorld && (g_trackWorld->IsLoading() || g_trackWorld->loadStage == 16); }

// Compares the first nine letters only, ignoring case, so a longer name that begins this way
// matches too.
bool IsAutocross(const char* name) { return strncasecmp(name, "Autocross", 9) == 0; }

// Picks the lesson for GO and stores it in defaultLesson, which the Enter key starts: the first
// when none was taken yet, the current one again at the end of the list, otherwise the next or a
// repeat.
void AddGo(TrainingScreen* t) {
  Screen* s = &t->screen;
  const int current = g_training.currentLesson;
  if (current < 0) {
    t->defaultLesson = 0;
    AddGoButton(s, 0, StartLesson, Tx("3g_lsn_firs"), 0.1f);
  } else if (g_training.lastLesson || current >= t->lessons.count - 1) {
    t->defaultLesson = current;
    AddGoButton(s, current, StartLesson);
  } else {
    int unpassed = 0;
    for (int i = 0; i <= current; ++i) unpassed += !Passed(i);
    // Below three, the next lesson can add at most one, which stays under the limit of four, so it
    // is sure to be available. With three not passed the current lesson is offered again.
    if (unpassed < 3) {
      t->defaultLesson = current + 1;
      AddGoButton(s, current + 1, StartLesson, Tx("3g_lsn_next"), 0.1f);
    } else {
      t->defaultLesson = current;
      AddGoButton(s, current, StartLesson);
    }
  }
}

Screen* UpdateTrainingScreen(Screen* s) {
  TrainingScreen* t = AsTrainingScreen(s);
  if (!s->active) {
    FreeLessonList(&t->lessons);
    LoadNameLogo();
    delete t;
    return nullptr;
  }
  if (t->leaving) {
    // Tested again after the step, so the menu closes in the same update in which loading ends.
    // The next update then frees it.
    if (TrainingWorldBusy()) g_trackWorld->LoadStep();
    if (!TrainingWorldBusy()) {
      CloseScreen(s);
      return s;
    }
  } else {
    // Set again only by AddGo, so Enter does nothing while the menu is covered or the list is
    // empty.
    t->defaultLesson = -1;
    UpdateChildScreen(s);
    // Waits until the lesson's screen is gone, because StartLesson refuses while a child exists.
    // The flag is cleared first, so one pass moves on only once.
    if (!s->child && g_training.passedGoOn) {
      g_training.passedGoOn = 0;
      if (!g_training.lastLesson) StartLesson(s, 0, g_training.currentLesson + 1);
    }
  }
  if (IsScreenCovered(s)) return s;
  DrawScreenTitle(Tx("3g_tr_title"), 0, 0);
  if (t->leaving) {
    if (g_trackWorld)
      AddButton(nullptr, -0.95f, 0.85f, 0.0f, 0.95f, 0, g_trackWorld->progressText, 0, 0, 14,
                &g_uiColours.textSelected, nullptr);
    return s;
  }
  DrawLessonList(t->lessons, s, g_training.currentLesson, &t->firstRow, kListRows, StartLesson);
  if (t->lessons.count > 0) AddGo(t);
  AddBackButton(s, 0, LeaveTraining);
  return s;
}

void HandleTrainingKey(Screen* s, int key) {
  TrainingScreen* t = AsTrainingScreen(s);
  if (t->leaving) return;
  if (key == kKeyEnter) {
    if (t->defaultLesson >= 0) StartLesson(s, 0, t->defaultLesson);
  } else if (key == kKeyEsc || key == 'Q' || key == 'X') {
    LeaveTraining(s);
  }
}

int HandleTrainingMouse(Screen* s, const MouseRecord& mouse) {
  if (AsTrainingScreen(s)->leaving) return 0;
  return HandleButtonMouse(s, mouse);
}

}  // namespace

// The lesson itself is counted. With nothing passed, lessons 0 to 2 are available and 3 is not; if
// 3 has been passed, the count stays at three and it remains available.
bool IsLessonAvailable(int index) {
  int unpassed = 0;
  for (int i = 0; i <= index; ++i) unpassed += !Passed(i);
  return unpassed < 4;
}

Screen* OpenTrainingScreen(Screen* parent) {
  auto* t = new TrainingScreen();
  Screen* s = &t->screen;
  InitScreen(s, parent, UpdateTrainingScreen, HandleTrainingKey, HandleTrainingMouse, "training", 1);
  // Kept before any lesson can change the track, for LeaveTraining to restore.
  t->savedTrack = g_trackChoice;
  g_training = TrainingState{};
  ReadLessonList(&t->lessons);
  SetFocusScreen(s);
  // The logo comes back when the menu closes.
  if (g_shared.nameLogo) DeleteMaterial(&g_shared.nameLogo);
  for (uint8_t& result : g_lessonBlock)
    if (result > kResultPro) result = kResultPro;
  g_showMessageHistory = false;
  return s;
}

void StartLesson(Screen* s, int, intptr_t index) {
  TrainingScreen* t = AsTrainingScreen(s);
  const int count = t->lessons.count;
  if (s->child || count == 0) return;
  const int i = std::clamp(int(index), 0, count - 1);
  g_training.currentLesson = i;
  // Scrolls just far enough to show the lesson: with 20 rows from 0, lesson 25 moves the first row
  // to 6; from row 10, lesson 3 moves it to 3. A lesson already in view moves nothing.
  if (count > kListRows) t->firstRow = std::max(i - (kListRows - 1), std::min(t->firstRow, i));
  g_training.lastLesson = i == count - 1;
  const LessonListEntry& e = t->lessons.entries[size_t(i)];
  OpenChildScreen(s, OpenLessonScreen(s, e.name, e.title));
}

// Reloads the former track only when the current one is autocross and the former was not. If that
// load starts, the menu stays open as leaving and UpdateTrainingScreen finishes it; otherwise it
// closes at once.
void LeaveTraining(Screen* s, int, intptr_t) {
  TrainingScreen* t = AsTrainingScreen(s);
  if (IsAutocross(g_trackChoice.name) && !IsAutocross(t->savedTrack.name)) {
    g_trackChoice = t->savedTrack;
    if (LoadTrackWorld()) {
      t->leaving = 1;
      return;
    }
  }
  CloseScreen(s);
}

void DrawLessonList(const LessonList& list, Screen* s, int current, int* firstRow, int rows, ButtonCallback callback) {
  // Half a row's height per row centres the list: 20 rows run from -0.6 to 0.6.
  const float top = -0.03f * float(rows);
  if (list.count > rows) {
    *firstRow = std::clamp(*firstRow, 0, list.count - rows);
    AddScrollBar(s, -0.1f, 0.925f, top, 0.95f, top + kTrainingRowHeight * float(rows), firstRow, rows, list.count);
  } else {
    *firstRow = 0;
  }
  // Lessons scrolled off the top still count towards the limit, so a row's lock does not depend on
  // the scroll position.
  int unpassed = 0;
  for (int i = 0; i < *firstRow; ++i) unpassed += !Passed(i);
  float y = top;
  for (int i = *firstRow; i < list.count && i < *firstRow + rows; ++i, y += kTrainingRowHeight) {
    const LessonListEntry& e = list.entries[size_t(i)];
    const int result = LessonResultOf(i);
    unpassed += result == kResultNotPassed;
    const bool available = unpassed < 4;
    // The order matters: a locked lesson looks locked even when it is the current one.
    const ColourBytes* colour = !available          ? &g_uiColours.textUnavailable
                                : i == current      ? &g_uiColours.textSelected
                                : result != 0       ? &g_uiColours.textUnselected
                                                    : &g_uiColours.textString;
    AddButtonPlain(nullptr, -0.1f, y, -0.05f, y + kTrainingRowHeight, 0, LessonNumber(i), 0, 0, 0, &g_uiColours.bigText,
                   nullptr);
    // A locked row gets neither screen nor callback, so clicking it starts nothing.
    AddButtonPlain(available ? s : nullptr, -0.05f, y, 0.5f, y + kTrainingRowHeight, i, e.title, 0, 0, 0, colour,
                   available ? callback : nullptr);
    AddButtonPlain(nullptr, 0.5f, y, 0.65f, y + kTrainingRowHeight, 0, result ? Tx(kResultKeys[result]) : "-", 0, 0, 0,
                   &g_uiColours.bigText, nullptr);
    AddButtonPlain(nullptr, 0.65f, y, 0.8f, y + kTrainingRowHeight, 0, Tx(kDifficultyKeys[e.difficulty % 3]), 0, 0, 0,
                   &g_uiColours.bigText, nullptr);
  }
}

}  // namespace kvz

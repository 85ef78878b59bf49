#pragma once
// The training menu: the lessons in order with each one's stored result and difficulty, at most three
// unpassed lessons ahead of the last passed one; a lesson runs as its child, and leaving puts back the
// track chosen before training.
#include <cstdint>

#include "core/track_sites.h"
#include "screens/lesson_files.h"
#include "ui/button.h"
#include "ui/screen.h"

namespace kvz {

struct LessonScreen;

struct TrainingScreen {
  Screen screen;
  LessonList lessons;
  int firstRow = 0;
  int leaving = 0;       // the track chosen before training is loading again
  int defaultLesson = -1;
  TrackChoice savedTrack;
};

// What the menu and the lesson screen share.
struct TrainingState {
  int currentLesson = -1;
  int lastLesson = 0;        // the current lesson is the list's last
  int passedGoOn = 0;        // the lesson was passed and the next one is wanted
  LessonScreen* lesson = nullptr;
};
extern TrainingState g_training;

Screen* OpenTrainingScreen(Screen* parent);
// Button and key callback: starts the lesson of that index as the menu's child.
void StartLesson(Screen* screen, int press, intptr_t index);
void LeaveTraining(Screen* screen, int press = 0, intptr_t value = 0);
// The lesson rows from y = -0.03 x rows, 0.06 high, with a scroll bar when the list is longer.
void DrawLessonList(const LessonList& list, Screen* screen, int current, int* firstRow, int rows,
                    ButtonCallback callback);
// A lesson may be started when fewer than four lessons up to and including it are not passed.
bool IsLessonAvailable(int index);

}  // namespace kvz

#pragma once
// One training lesson: its car, track and layout loaded, its explanation shown, a single-player run of
// the lesson's kind watched through the race's hooks, the drive judged against the lesson's limits and
// target times, and the best standard kept in the player profile.
#include <cstdint>

#include "core/textutil.h"
#include "screens/lesson_files.h"
#include "ui/screen.h"

namespace kvz {

// Result levels of a run.
enum LessonLevel : int { kLevelNone = -1, kLevelPro = 0, kLevelQuick = 1, kLevelOk = 2, kLevelFailed = 3 };
// Lesson actions: close, start the run, show the texts again, passed and on to the next lesson.
enum LessonActionCode : int { kLessonClose = 0, kLessonStart = 1, kLessonTexts = 2, kLessonNext = 3 };
// Pages: the objective (the results after a run), purpose, tips, target times.
enum LessonPageIndex : int { kPageObjective = 0, kPagePurpose = 1, kLessonPageTips = 2, kPageTargets = 3 };

struct LessonScreen {
  Screen screen;
  Lesson lesson;
  char name[32] = {};
  char title[kLessonTitleSize + 1] = {};
  TextPage pages[4];
  // The run.
  int32_t finishTime = 0;   // ms, 0 not finished
  int32_t objectsHit = 0;
  int32_t endTimer = 0;     // ms; 0 running, -1 ended
  int32_t longestPit = 0;   // ms
  int32_t level = kLevelNone;
  float checkpointSpeed = 0.0f;
  int32_t raceLength = 1;   // race-length code of the run
  uint8_t falseStart = 0, pitSpeeding = 0, passed = 0, collision = 0, wrongRoute = 0, timeOver = 0;
  uint8_t textsShown = 0, firstFrame = 0, enterAction = 0;
  int32_t pendingAction = -1;
  char picture[35] = {};    // the picture's texture name, "" none
  // The player's own choices, put back when the lesson closes.
  int32_t savedSprAutoSave = 0, savedFuelStart = 0, savedSetupIndex = 0, savedColoursIndex = 0;
  char savedSetupName[16] = {}, savedColoursName[16] = {}, savedCar[32] = {};
};

// Returns the screen, which has closed itself when the lesson cannot start.
Screen* OpenLessonScreen(Screen* parent, const char* name, const char* title);
void LessonAction(Screen* screen, int press, intptr_t action);
void LoadLessonTexts(LessonScreen* lesson);

}  // namespace kvz

// The lesson screen: a training lesson from its explanation through the run to the verdict.
#include "screens/lesson_screen.h"

#include <algorithm>
#include <cstdio>
#include <cstring>
#include <string>

#include "core/cartable.h"
#include "core/config.h"
#include "core/fileutil.h"
#include "core/frame.h"
#include "core/input.h"
#include "core/profile.h"
#include "core/program.h"
#include "core/track_sites.h"
#include "core/uitext.h"
#include "display/hud_state.h"
#include "race/car_rules.h"
#include "race/entrants.h"
#include "race/race_services.h"
#include "race/race_state.h"
#include "race/session.h"
#include "render/material.h"
#include "render/texture.h"
#include "screens/menu_screens.h"
#include "screens/training_screen.h"
#include "ui/button.h"
#include "ui/button_mouse.h"
#include "ui/furniture.h"
#include "ui/message.h"
#include "ui/prims.h"
#include "vehicle/car.h"
#include "vehicle/physics_object.h"
#include "vehicle/race_timing.h"
#include "world/layout.h"
#include "world/world.h"
#include "screens/key_codes.h"

namespace kvz {

// Takes one training lesson from its explanation to a judged run. OpenLessonScreen reads the
// lesson and places its track; UpdateLessonScreen then loads the world a step per frame, loads the
// layout once and draws pages and buttons. StartRun builds the race and session, WatchRun and the
// result, collision and route hooks record the drive in LessonScreen, and Judge turns that record
// into the verdict. g_lessonState steers this: 1 while watched, 3 ready to judge, 4 judged, 0 once
// the session has gone. An action chosen during a session waits in pendingAction until the session
// has ended.
LessonWords g_lessonWords;

namespace {

constexpr float kLine = 0.06f;
constexpr ColourBytes kLessonWhite{255, 255, 255, 0};
constexpr ColourBytes kBlack{0, 0, 0, 0};
// Indexed by a run's level, 0 to 2, so kLevelNone and kLevelFailed must be ruled out before a
// lookup, as Judge does.
constexpr const char* kStandards[3] = {"PRO", "QUICK", "OK"};
// The lesson's AI drivers, strongest first: the race gives each slot its skill.
constexpr const char* kAiNames[3] = {"PRO", "QUICK", "OK"};

// The cast holds only while screen is the first member of LessonScreen; a field placed before it
// would shift every access made through the callbacks.
LessonScreen* AsLessonScreen(Screen* s) { return reinterpret_cast<LessonScreen*>(s); }
LessonScreen* Open() { return g_training.lesson; }

// Stage 16 counts as busy even when IsLoading() says no. Input, buttons, the layout and a new run
// all wait for this to turn false.
bool LessonWorldBusy() { return g_trackWorld && (g_trackWorld->IsLoading() || g_trackWorld->loadStage == 16); }

// A text of the table without the "- " that starts it in the failure list.
const char* Bare(const char* key) {
  const char* t = Tx(key);
  return std::strncmp(t, "- ", 2) == 0 ? t + 2 : t;
}

// Null when there is no race, no local driver in it, or a driver without a car, so callers have to
// test the result.
Car* LocalCar() {
  RaceEntry* e = g_raceState ? g_raceState->FindLocalDriver() : nullptr;
  return e ? e->car : nullptr;
}

// Time penalties the car carries (hundredths): the 30 and 45 second penalties of a jump start.
int32_t PenaltyTime(const Car& car) {
  if (car.penalty == kPenalty30) return 3000;
  if (car.penalty == kPenalty45) return 4500;
  return 0;
}

// The count of lines already on the page is also the index of the next free one. On a full page
// the text is dropped.
void AddLine(TextPage& page, const char* text) {
  const int n = page.CountLines();
  if (n < TextPage::kLines) CopyText(page.lines[n], text, TextPage::kLineSize);
}

// Puts back the values that mean "nothing seen yet": an endTimer of 0 lets WatchRun look for an
// ending, and kLevelNone lets GiveLessonResult tell that the player has no result.
void ClearRun(LessonScreen* l) {
  l->finishTime = l->objectsHit = l->endTimer = l->longestPit = 0;
  l->level = kLevelNone;
  l->checkpointSpeed = 0.0f;
  l->falseStart = l->pitSpeeding = l->passed = l->collision = l->wrongRoute = l->timeOver = 0;
}

// StartRun overwrites the car, the setup index and the automatic save setting, so the player's
// values are kept here until CloseLesson puts them back.
void SaveChoices(LessonScreen* l) {
  l->savedSprAutoSave = g_sprAutoSave;
  l->savedFuelStart = g_fuelStart;
  l->savedSetupIndex = g_setupIndex;
  l->savedColoursIndex = g_coloursIndex;
  CopyText(l->savedSetupName, g_setupName, sizeof l->savedSetupName);
  CopyText(l->savedColoursName, g_coloursName, sizeof l->savedColoursName);
  CopyText(l->savedCar, g_selectedCar, sizeof l->savedCar);
}

void RestoreChoices(const LessonScreen* l) {
  g_sprAutoSave = l->savedSprAutoSave;
  g_fuelStart = l->savedFuelStart;
  g_setupIndex = l->savedSetupIndex;
  g_coloursIndex = l->savedColoursIndex;
  CopyText(g_setupName, l->savedSetupName, sizeof g_setupName);
  CopyText(g_coloursName, l->savedColoursName, sizeof g_coloursName);
  CopyText(g_selectedCar, l->savedCar, sizeof g_selectedCar);
}

// The picture is kept by its texture's name: the texture set may let it go (a device reset) and a name
// that no longer finds it draws nothing.
void LoadLessonPicture(LessonScreen* l) {
  // The name is emptied first, so each early return leaves a lesson without a picture, which
  // DrawPicture and FreePicture both accept.
  l->picture[0] = 0;
  if (!l->lesson.picture[0] || !g_displayFlag) return;
  if (!FileExists(std::string(kTrainingFolder) + "/" + l->lesson.picture + ".jpg")) return;
  // The loader's settings are global. They are changed for this one load and put back straight
  // after it, or later textures would be read from the training folder's mode too.
  TextureLoader saved = g_textureLoader;
  g_textureLoader.folderMode = 4;
  g_textureLoader.compression = false;
  g_textureLoader.levels = 1;
  Material* m = GetMaterialByName(l->lesson.picture, 0, 0, 0, 0, 0, nullptr);
  g_textureLoader = saved;
  if (m && m->texture && m->texture->image)
    CopyText(l->picture, m->texture->name, sizeof l->picture);
  else if (m)
    DestroyMaterial(m);
}

void FreePicture(LessonScreen* l) {
  // If the texture has already gone, only the name is cleared and nothing is deleted a second
  // time.
  Texture* t = l->picture[0] ? FindTexture(l->picture) : nullptr;
  l->picture[0] = 0;
  if (!t) return;
  // Materials using the texture go first, one per call until none is left, so that none of them
  // points to a deleted texture.
  while (DeleteMaterialOfTexture(t)) {
  }
  DeleteTexture(t);
}

// The race of the run: the lesson's car for the local driver, three AI drivers in a race lesson.
bool StartRun(LessonScreen* l) {
  // A run needs a loaded world and no other race or session. In any other case the request is
  // ignored and the page stays as it is.
  if (g_racePhase != kPhaseNone || g_gameSession || !g_trackWorld || LessonWorldBusy()) return false;
  const Lesson& lesson = l->lesson;
  auto* rs = new RaceState();
  rs->aiSkill = 4;
  CopyText(rs->trackName, g_trackWorld->siteName, sizeof rs->trackName);
  g_startCountdown = 4;
  rs->startDelay = 4;
  rs->qualifyingMinutes = 0;
  rs->raceLengthCode = uint8_t(l->raceLength);
  rs->wind = 0;
  g_netSession.qualifyingMinutes = 0;
  g_netSession.raceLengthCode = l->raceLength;
  // AI drivers join a race lesson only when the layout sets no route of its own. They are added
  // before the player.
  if (lesson.kind == kLessonRace && !LayoutRouteSet()) {
    for (int i = 0; i < 3; ++i) {
      DriverInfo info;
      CarChoice choice;
      // A slot whose driver or car cannot be made is left out, and the race goes on with fewer
      // opponents.
      if (!FillAiDriverInfo(info, kAiNames[i], 32, lesson.car) || !ChooseAiCarChoice(choice, i + 1, lesson.car))
        continue;
      std::memcpy(info.name + 24, kAiNames[i], std::min<size_t>(std::strlen(kAiNames[i]), 8));
      if (RaceEntry* e = rs->AddEntrant(info)) e->choice = choice;
    }
  }
  CopyText(g_selectedCar, lesson.car, sizeof g_selectedCar);
  g_setupIndex = g_trackWorld->CheckRallycross() ? 1 : 0;
  DriverInfo info;
  FillLocalDriverInfo(info, nullptr);
  CarChoice choice;
  // Without an entry for the player there is no run. The race is still local to this function
  // here, so deleting it leaves g_raceState untouched.
  RaceEntry* own = SetCarChoice(choice, lesson.car) ? rs->AddEntrant(info) : nullptr;
  if (!own) {
    ReportLoadFailure(lesson.car);
    delete rs;
    return false;
  }
  own->choice = choice;
  g_raceState = rs;
  // Pit time is held in tenths of a second and handed over in milliseconds: 25 tenths become 2500.
  g_lessonWords = LessonWords{int32_t(lesson.pitTenths) * 100, lesson.kind == kLessonStop,
                              lesson.kind == kLessonFree};
  g_lessonState = 1;
  g_sprAutoSave = 1;
  g_racePhase = kPhaseRace;
  g_gameMode = kModeRunning;
  // The record of the previous attempt must be gone before the session starts, or an old finish
  // time would end the new run at once.
  ClearRun(l);
  g_worldStepHooks.lessonCollision = LessonOnCarCollision;
  SetHudTitle("");
  GameSession::Create(&l->screen, kSessionRace, 0);
  return true;
}

// Undoes what StartRun handed to the race, so that no later race calls the lesson's collision hook
// or shows its title.
void EndRunWords() {
  g_lessonWords = LessonWords{};
  g_lessonCar = nullptr;
  g_worldStepHooks.lessonCollision = nullptr;
  SetHudTitle("");
}

// The verdict of an ended run on the objective page.
void Judge(LessonScreen* l) {
  const Lesson& lesson = l->lesson;
  // The pages are emptied because the verdict takes the place of the explanation. LoadLessonTexts
  // reads the explanation again for another try.
  for (TextPage& p : l->pages) p.Clear(0);
  l->textsShown = 0;
  TextPage& page = l->pages[kPageObjective];
  // A run without a finish fails with one line, and its other faults are not listed. A free lesson
  // needs no finish.
  if (!l->finishTime && lesson.kind != kLessonFree) {
    AddLine(page, Tx(l->timeOver ? "3g_not_time" : "3g_not_fini"));
    l->level = kLevelFailed;
    return;
  }
  // Objects hit do not count against a free lesson.
  if (lesson.kind == kLessonFree) l->objectsHit = 0;
  // Faults are gathered before anything is written, because the heading above them depends on
  // whether there are any.
  std::vector<std::string> failures;
  auto fail = [&](const std::string& line) { failures.push_back(line); };
  if (l->falseStart) fail(Tx("3h_false_st"));
  // The speed kept at the checkpoint must reach stopSpeed; exactly that speed is enough. In the
  // same way a time equal to okTime still passes below.
  if (lesson.kind == kLessonStop && l->checkpointSpeed < lesson.stopSpeed) fail(Tx("3g_not_fast"));
  if ((lesson.kind == kLessonTimed || lesson.kind == kLessonStop) && l->finishTime > lesson.okTime)
    fail(Tx(lesson.kind == kLessonStop ? "3g_slo_stop" : "3g_too_long"));
  // The longest stop is compared in whole tenths: with 25 required, 2490 ms gives 24 and is too
  // short, while 2500 ms passes. No stop at all has its own text.
  if (lesson.pitTenths) {
    if (l->longestPit == 0)
      fail(Tx("3g_nopitstp"));
    else if (l->longestPit / 100 < lesson.pitTenths)
      fail(Tx("3g_not_long"));
  }
  if (l->objectsHit == 1) {
    fail(Tx("3g_hit_1_ob"));
  } else if (l->objectsHit > 1) {
    char line[96];
    std::snprintf(line, sizeof line, Tx("3g_hit_x_ob"), l->objectsHit);
    fail(line);
  }
  if (l->collision) fail(Tx("3g_coll_car"));
  if (l->wrongRoute) fail(Tx("3g_wrong_rt"));
  if (l->pitSpeeding) fail(Tx("3g_exce_spd"));
  // A race lesson finished fourth or later has the heading alone.
  if (!failures.empty() || (lesson.kind == kLessonRace && l->level == kLevelFailed)) {
    AddLine(page, Tx("3g_comp_but"));
    for (const std::string& f : failures) AddLine(page, f.c_str());
    l->level = kLevelFailed;
    return;
  }
  l->passed = 1;
  AddLine(page, Tx("3g_congrats"));
  // A race lesson keeps the level GiveLessonResult took from the finishing order. For the other
  // kinds the time decides, limits included: with 60000 and 65000 as the two best targets, 65000
  // is still QUICK.
  if (lesson.kind != kLessonRace)
    l->level = l->finishTime <= lesson.proTime ? kLevelPro : (l->finishTime <= lesson.quickTime ? kLevelQuick : kLevelOk);
  if (l->level < kLevelPro || l->level > kLevelOk) return;
  const int index = g_training.currentLesson;
  // Levels count downwards from the best while stored results count upwards, so the level is
  // subtracted: PRO stores kResultPro and OK two less.
  const uint8_t standard = uint8_t(kResultPro - l->level);
  // Only a better standard replaces the stored one, and the profile is written only then. A weaker
  // repeat leaves the earlier result standing.
  if (index >= 0 && index < kMaxLessons && standard > LessonResultOf(index)) {
    g_lessonBlock[index] = standard;
    SavePlayerProfile();
  }
  char line[128];
  std::snprintf(line, sizeof line, Tx("3g_stndrd_x"), kStandards[l->level]);
  AddLine(page, line);
}

// What the run shows of the local car, every frame while it runs.
void WatchRun(LessonScreen* l) {
  const Lesson& lesson = l->lesson;
  Car* car = LocalCar();
  RaceState* rs = g_raceState;
  if (!car || !rs) {
    // With the car or the race gone there is nothing left to watch, so the run ends after one
    // second.
    if (l->endTimer == 0) l->endTimer = 1000;
  } else {
    if (car->timing.jumpStartReported) l->falseStart = 1;
    if (car->finished) {
      if (!l->finishTime) {
        // Race time is in hundredths and finishTime in milliseconds. The minimum of 1 matters
        // because a finishTime of 0 means not finished. Both values are taken once, on the first
        // frame after the finish.
        l->finishTime = std::max(car->raceTotalTime, 1) * 10;
        l->checkpointSpeed = car->progress.checkpointSpeed;
      }
    } else {
      const int32_t penalty = PenaltyTime(*car) - (l->falseStart ? 3000 : 0);
      l->objectsHit = std::max(l->objectsHit, penalty / 200);
    }
    if (car->penaltyReason == kReasonPitSpeeding) l->pitSpeeding = 1;
    // Keeps the longest stop seen, in milliseconds, so a later short stop does not spoil a good
    // one.
    l->longestPit = std::max(l->longestPit, car->progress.pitStopDuration * 10);
  }
  if (l->endTimer > 0) {
    l->endTimer -= g_frameTime;
    if (l->endTimer <= 0) {
      l->endTimer = -1;
      EndLessonIfAny();
    }
  } else if (l->endTimer == 0) {
    // Three seconds pass between the finish and the end of the run.
    if (l->finishTime) {
      l->endTimer = 3000;
    } else if (lesson.kind != kLessonRace && lesson.kind != kLessonFree && rs) {
      // A stop lesson has a limit of its own, while the other kinds checked here run out at the OK
      // time. Race and free lessons have no clock limit.
      const int32_t limit = lesson.kind == kLessonStop ? lesson.stopLimit : lesson.okTime;
      // The clock includes the start delay, given in seconds. With a delay of 4 and a clock of
      // 1000 hundredths, 600 remain, which is 6000 ms of driving.
      const int32_t raceMs = (rs->raceClock - int32_t(rs->startDelay) * 100) * 10;
      if (raceMs > limit) {
        SetHudTitle(Tx("3g_not_time"));
        l->timeOver = 1;
        l->endTimer = 5000;
      }
    }
  }
}

// The page in a white box with black lines; returns the box's bottom.
float DrawPageBox(const TextPage& page, float x0, float x1, float top) {
  const int n = page.CountLines();
  // Each line takes 0.06 and the margins 0.04 together, so a page of four lines is 0.28 high.
  const float bottom = top + kLine * float(n) + 0.04f;
  DrawRoundedBoxNow(&kLessonWhite, 0, x0, top, x1, bottom, 0, 0);
  page.AddButtons(x0 + 0.02f, x1 - 0.02f, top + 0.02f, kLine, &kBlack);
  return bottom;
}

void DrawPicture(const LessonScreen* l) {
  const uint32_t handle = l->picture[0] ? RegisterUiTexture(l->picture) : 0;
  if (!handle) return;
  // On a view narrower than high the side shrinks with the aspect: 0.8 gives 1.12 instead of 1.4.
  // The picture stays anchored to the lower right corner.
  const float aspect = g_viewAspect;
  const float t = aspect < 1.0f ? 1.4f * aspect : 1.4f;
  const float x0 = 1.0f - t * g_inverseViewAspect, y0 = 1.0f - t;
  DrawRoundedBoxNow(&kBlack, 0, x0 - 0.02f, y0 - 0.02f, 1.02f, 1.02f, 3, 0);
  // Texture coordinates leave out 1/256 along each edge of the picture.
  const float a = 1.0f / 256.0f, b = 255.0f / 256.0f;
  const UiVertex v[4] = {{x0, y0, a, a, 0xFFFFFFFFu}, {x0, 1.0f, a, b, 0xFFFFFFFFu}, {1.0f, y0, b, a, 0xFFFFFFFFu},
                         {1.0f, 1.0f, b, b, 0xFFFFFFFFu}};
  UiBindTexture(handle);
  UiAddQuad(v);
  UiFlush();
  UiBindTexture(0);
}

void DrawPages(LessonScreen* l) {
  const TextPage& objective = l->pages[kPageObjective];
  const TextPage& targets = l->pages[kPageTargets];
  // After a verdict there is one centred box; the explanation uses the wider layout below.
  if (!l->textsShown) {
    DrawPageBox(objective, -0.52f, 0.52f, -0.75f);
    return;
  }
  const int n = std::max(objective.CountLines(), targets.CountLines());
  // The longer of the two upper pages ends at a fixed height. Four lines start at -0.75 and two at
  // -0.63, and both end at -0.47.
  const float top = -0.75f + kLine * float(4 - n);
  float bottom = DrawPageBox(objective, -0.92f, 0.62f, top);
  if (targets.CountLines() > 0) DrawPageBox(targets, 0.64f, 0.93f, top);
  for (int p : {kPagePurpose, kLessonPageTips}) {
    // A page with only its heading is left out, and the next one moves up into its place.
    if (l->pages[p].CountLines() < 2) continue;
    bottom = DrawPageBox(l->pages[p], -0.92f, 0.62f, bottom + 0.09f);
  }
}

// Offers what fits the state: start with the explanation open, try again or go on after a pass,
// only try again after a failure. The main button's action is also stored for the Enter key.
void DrawButtons(LessonScreen* l) {
  Screen* s = &l->screen;
  AddBackButton(s, kLessonClose, LessonAction);
  if (l->textsShown) {
    AddGoButton(s, kLessonStart, LessonAction);
    l->enterAction = kLessonStart;
  } else if (l->passed) {
    AddButton(s, 0.65f, 0.675f, 1.0f, 0.825f, kLessonTexts, Tx("3g_lsn_trya"), 0, 0, 3, &g_uiColours.buttonAlt,
              LessonAction);
    AddGoButton(s, kLessonNext, LessonAction, Tx(g_training.lastLesson ? "3g_lsn_fini" : "3g_lsn_next"), 0.1f);
    l->enterAction = kLessonNext;
  } else {
    AddGoButton(s, kLessonTexts, LessonAction, Tx("3g_lsn_trya"), 0.1f);
    l->enterAction = kLessonTexts;
  }
}

// The screen has closed: the player's choices come back and the training menu is told.
Screen* CloseLesson(LessonScreen* l) {
  // A refused lesson was not registered in g_training, so the pointer is cleared only when it is
  // this lesson's.
  if (g_training.lesson == l) g_training.lesson = nullptr;
  FreePicture(l);
  if (g_trackWorld) g_trackWorld->ClearLayoutObjects();
  RestoreChoices(l);
  delete l;
  return nullptr;
}

void RunAction(LessonScreen* l, int action) {
  switch (action) {
    case kLessonClose: CloseScreen(&l->screen); break;
    case kLessonStart: StartRun(l); break;
    case kLessonTexts: LoadLessonTexts(l); break;
    case kLessonNext:
      g_training.passedGoOn = 1;
      CloseScreen(&l->screen);
      break;
    default: break;
  }
}

Screen* UpdateLessonScreen(Screen* s) {
  LessonScreen* l = AsLessonScreen(s);
  // The screen is freed only when no session is left, because the session was created with this
  // screen.
  if (!s->active && !g_gameSession) return CloseLesson(l);
  // Closed during a run (the program is quitting): the session ends first.
  if (!s->active) ReturnToSinglePlayer();
  UpdateChildScreen(s);
  if (g_hostStopRequest && !s->child && !g_gameSession) CloseScreen(s);
  // Cleared each frame and set again by DrawButtons, so Enter has no action of its own while a run
  // is on and no buttons are drawn.
  l->enterAction = 0;
  if (g_gameSession) {
    if (LessonWorldBusy()) g_trackWorld->LoadStep();
    g_lessonCar = g_gameSession->ownCar;
    g_gameSession->Step();
    // Step() can end the session, so the pointer is tested again. The race is deleted only now,
    // when no session uses it.
    if (!g_gameSession) {
      delete g_raceState;
      g_raceState = nullptr;
      g_lessonState = 0;
      EndRunWords();
      // The waiting action is taken out before it runs. Otherwise LessonAction would go on
      // ignoring every later press.
      const int pending = l->pendingAction;
      l->pendingAction = -1;
      if (pending >= 0) RunAction(l, pending);
      return s;
    }
    if (g_lessonState == 1) WatchRun(l);
    if (g_lessonState == 3) {
      // The state moves on before judging, so one run gets one verdict although the session keeps
      // running behind the page.
      g_lessonState = 4;
      Judge(l);
    }
  }
  if (!s->active) return s;
  const bool judged = g_lessonState == 4;
  // During the run the session has the screen to itself. The lesson's pages return once the run is
  // judged.
  if (s->child || (g_gameSession && !judged)) return s;
  DrawScreenTitle(l->title, 0, 0);
  if (IsScreenCovered(s)) return s;
  if (!g_gameSession && !l->passed && l->textsShown) DrawPicture(l);
  DrawPages(l);
  // Nothing can be started during loading, because this returns before the buttons are drawn.
  if (LessonWorldBusy()) {
    g_trackWorld->LoadStep();
    AddButton(nullptr, -0.95f, 0.85f, 0.0f, 0.95f, 0, g_trackWorld->progressText, 0, 0, 14,
              &g_uiColours.textSelected, nullptr);
    return s;
  }
  if (l->firstFrame) {
    l->firstFrame = 0;
    // The layout needs the finished world, so it waits for the first frame that finds loading
    // done. A failure is reported and the lesson stays open.
    if (l->lesson.layout[0] && !LoadTrainingLayout(l->lesson.layout)) ReportLoadFailure(l->lesson.layout);
    if (l->lesson.kind == kLessonFree) l->raceLength = 0;
    return s;
  }
  DrawButtons(l);
  return s;
}

void HandleLessonKey(Screen* s, int key) {
  LessonScreen* l = AsLessonScreen(s);
  if (LessonWorldBusy() || l->firstFrame) return;
  // Tested before the session gets the key, so that Enter also works on the verdict page while the
  // session is still there.
  if (key == kKeyEnter && l->enterAction) {
    LessonAction(s, 0, l->enterAction);
    return;
  }
  if (g_gameSession) {
    g_gameSession->HandleKey(key);
    return;
  }
  if (key == kKeyEsc || key == 'Q' || key == 'X') LessonAction(s, 0, kLessonClose);
}

int HandleLessonMouse(Screen* s, const MouseRecord& mouse) {
  if (LessonWorldBusy() || AsLessonScreen(s)->firstFrame) return 0;
  if (g_gameSession) {
    g_gameSession->HandleMouse(mouse);
    return 1;
  }
  return HandleButtonMouse(s, mouse);
}

// The lesson's track with its configuration, forwards, in the first light scheme.
bool PlaceOnTrack(const Lesson& lesson, int site) {
  const char* siteName = g_trackSites[site].name;
  // A world that is already right is reused and only its configuration and light are switched. A
  // failed, different or still loading one is loaded anew.
  const bool same = g_trackWorld && !g_trackWorld->failed && GetTrackSiteIndex(g_trackWorld->siteName) == site;
  CopyText(g_trackChoice.name, siteName, sizeof g_trackChoice.name);
  g_trackChoice.configuration = lesson.configuration;
  g_trackChoice.reversed = 0;
  g_trackChoice.lightScheme = 0;
  if (same && !LessonWorldBusy()) {
    g_trackWorld->SelectConfiguration(lesson.configuration, 0);
    g_trackWorld->SelectLightScheme(0);
  } else {
    LoadTrackWorld();
  }
  return g_trackWorld != nullptr;
}

}  // namespace

Screen* OpenLessonScreen(Screen* parent, const char* name, const char* title) {
  auto* l = new LessonScreen();
  Screen* s = &l->screen;
  InitScreen(s, parent, UpdateLessonScreen, HandleLessonKey, HandleLessonMouse, "lesson", 1);
  // Must come before the first possible refusal, because CloseLesson restores the choices of a
  // refused lesson as well.
  SaveChoices(l);
  CopyText(l->name, name ? name : "", sizeof l->name);
  CopyText(l->title, title ? title : "", sizeof l->title);
  // The closed screen is still returned to the caller. UpdateLessonScreen frees it when it next
  // finds it inactive.
  auto refuse = [&](const char* what) {
    ReportLoadFailure(what);
    CloseScreen(s);
    return s;
  };
  if (!ReadLessonFile(&l->lesson, l->name, s)) return refuse(l->name);
  if (l->lesson.layout[0] && !FileExists(std::string(kTrainingFolder) + "/" + l->lesson.layout + ".lyt"))
    return refuse(l->lesson.layout);
  l->raceLength = 1;
  const int site = GetTrackSiteIndex(l->lesson.track);
  // The car is checked before the track, so an unknown car is refused without touching the current
  // world.
  if (FindCarName(l->lesson.car) < 0) return refuse(l->lesson.car);
  if (site < 0 || !IsSiteConfiguration(site, l->lesson.configuration, 0) || !PlaceOnTrack(l->lesson, site))
    return refuse(l->lesson.track);
  LoadLessonTexts(l);
  l->firstFrame = 1;
  l->pendingAction = -1;
  LoadLessonPicture(l);
  g_training.lesson = l;
  SetFocusScreen(s);
  return s;
}

void LessonAction(Screen* s, int, intptr_t action) {
  LessonScreen* l = AsLessonScreen(s);
  // The first action chosen during a session wins; further presses are ignored until it has been
  // carried out.
  if (l->pendingAction >= 0) return;
  if (g_gameSession) {
    l->pendingAction = int(action);
    ReturnToSinglePlayer();
    return;
  }
  RunAction(l, int(action));
}

void LoadLessonTexts(LessonScreen* l) {
  for (TextPage& p : l->pages) p.Clear(0);
  if (FILE* f = OpenLessonText(l->name)) {
    // The three pages are read from one open file, so the order of these loads has to follow the
    // order of the text in it.
    l->pages[kPageObjective].Load(f, Tx("3g_tit_obje"), 0.03f, 1.5f);
    l->pages[kPageObjective].KeepLines(4);
    l->pages[kPagePurpose].Load(f, Tx("3g_tit_purp"), 0.03f, 0.8f);
    l->pages[kPagePurpose].KeepLines(7);
    const int p = l->pages[kPagePurpose].CountLines();
    l->pages[kLessonPageTips].Load(f, Tx("3g_tit_tips"), 0.03f, 0.8f);
    // Purpose and tips share the height: five purpose lines leave twelve for tips. A purpose of a
    // heading alone is not drawn, so tips may then take 18.
    l->pages[kLessonPageTips].KeepLines(p < 2 ? 18 : 17 - p);
    std::fclose(f);
  } else {
    CopyText(l->pages[kPageObjective].lines[0], l->name, TextPage::kLineSize);
  }
  if (l->lesson.kind == kLessonTimed) {
    TextPage& t = l->pages[kPageTargets];
    CopyText(t.lines[0], Tx("3g_tit_targ"), TextPage::kLineSize);
    // Targets are in milliseconds and the formatter gets hundredths: 65430 becomes 6543.
    const int32_t times[3] = {l->lesson.proTime, l->lesson.quickTime, l->lesson.okTime};
    for (int i = 0; i < 3; ++i)
      CopyText(t.lines[i + 1], FormatRaceTime(kStandards[i], true, times[i] / 10, 0).c_str(), TextPage::kLineSize);
  }
  l->textsShown = 1;
  l->passed = 0;
}

// Takes the level of a race lesson from the finishing order. It acts only on an entry found in the
// results while the run is being watched.
void GiveLessonResult(const RaceEntry* entry) {
  LessonScreen* l = Open();
  RaceState* rs = g_raceState;
  if (!l || !entry || !rs || g_lessonState != 1 || l->lesson.kind != kLessonRace) return;
  int row = -1;
  for (int i = 0; i < rs->resultCount; ++i)
    if (rs->results[i].entrantId == entry->driver.entrantId) row = i;
  if (row < 0) return;
  if (entry->driver.playerType == kLocalHuman) {
    // The rows of the first three are the levels PRO, QUICK and OK; every later row becomes
    // kLevelFailed.
    l->level = row < kLevelFailed ? row : kLevelFailed;
    l->endTimer = 3000;
  } else if (row == 2 && l->level == kLevelNone) {
    // Three drivers are home before the player: no standard can be reached.
    SetHudTitle(Tx("3g_not_time"));
    l->timeOver = 1;
    l->endTimer = 5000;
    l->level = kLevelFailed;
  }
}

void LessonOnCarCollision() {
  LessonScreen* l = Open();
  Car* car = LocalCar();
  // Only the first contact in a race lesson counts, and none after the player's finish. The run
  // continues, and Judge adds the fault at the end.
  if (!l || g_lessonState != 1 || l->lesson.kind != kLessonRace || l->collision || (car && car->finished)) return;
  l->collision = 1;
  SetHudTitle(Bare("3g_coll_car"));
}

void LessonOnWrongRoute() {
  LessonScreen* l = Open();
  Car* car = LocalCar();
  if (!l || g_lessonState != 1 || l->wrongRoute || (car && car->finished)) return;
  l->wrongRoute = 1;
  SetHudTitle(Bare("3g_wrong_rt"));
  // Unlike a collision, a wrong route ends the run, five seconds after the message appears.
  l->endTimer = 5000;
}

void EndLessonReplay() { ReturnToSinglePlayer(); }

}  // namespace kvz

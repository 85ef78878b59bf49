#pragma once
// Training lessons on disk: the list file naming the lessons in order, one lesson file per lesson with
// its rules (car, track, layout, kind of test, target times and limits), an optional text file with its
// title and explanation pages in the player's language, and the results kept in the player profile.
#include <cstdint>
#include <cstdio>
#include <string>
#include <vector>

namespace kvz {

struct Screen;

inline constexpr char kTrainingFolder[] = "data/training";
inline constexpr char kLessonListFile[] = "data/training/lessons.lll";
inline constexpr char kLessonListMagic[] = "KVZLLL";
inline constexpr char kLessonMagic[] = "KVZLSN";
inline constexpr int kLessonListVersion = 3;
inline constexpr int kLessonVersion = 3;
inline constexpr int kMaxLessons = 256;
inline constexpr int kLessonListEntryBytes = 36;
inline constexpr int kLessonFileBytes = 144;  // header included
inline constexpr int kLessonTitleSize = 48;

enum LessonDifficulty : uint8_t { kLessonEasy = 0, kLessonMedium = 1, kLessonHard = 2 };
// Kinds of test: a timed course, a stop at the end, a race against three AI drivers, no time target.
enum LessonKind : uint8_t { kLessonTimed = 0, kLessonStop = 1, kLessonRace = 2, kLessonFree = 3 };
// Stored results, one byte per lesson index.
enum LessonResult : uint8_t { kResultNotPassed = 0, kResultOk = 1, kResultQuick = 2, kResultPro = 3 };

struct LessonListEntry {
  char name[32] = {};  // also the base name of the lesson's files
  uint8_t difficulty = kLessonEasy;
  uint8_t spare[3] = {};
  char title[kLessonTitleSize + 1] = {};  // from the text file, else the name
};

struct LessonList {
  int count = 0;
  std::vector<LessonListEntry> entries;
};

struct Lesson {
  uint8_t kind = kLessonTimed;
  uint8_t configuration = 1;
  uint8_t pitTenths = 0;    // required pit stop, tenths of a second (0 none)
  uint8_t spare = 1;
  int32_t proTime = 0;      // ms
  int32_t quickTime = 0;    // ms
  int32_t okTime = 0;       // ms; the time limit of the timed course and the race
  int32_t stopLimit = 0;    // ms; the time limit of the stop at the end
  float stopSpeed = 0.0f;   // m/s the car must reach at the checkpoint of the stop at the end
  char car[32] = {};        // long car name
  char track[32] = {};      // site name
  char layout[32] = {};     // training layout, "" none
  char picture[16] = {};    // "" none
};

// Every lesson list entry and lesson file name must be a plain file name inside the training folder.
// A list of a later version, a count that does not fit the file or exceeds 256, or a name that is not
// plain gives an empty list (no message); titles come from the text files.
void ReadLessonList(LessonList* list);
void FreeLessonList(LessonList* list);
void InitLessonList(LessonList* list);
// Reads the named lesson through the data-file reader (messages to the owner); only version 3 is
// taken. False, with the lesson as it was, when it cannot be opened or is refused.
bool ReadLessonFile(Lesson* lesson, const char* name, Screen* owner);
// The writers beside the readers (the data generator and tests use them).
bool SaveLessonList(const std::string& path, const LessonListEntry* entries, int count);
bool SaveLessonFile(const std::string& path, const Lesson& lesson);
// The lesson's text file in the selected language, then in its related language, then the plain one;
// null when none exists.
FILE* OpenLessonText(const char* name);
// The title of a text file that starts with "@"; false otherwise (the file is read from its start).
bool ReadLessonTitle(FILE* file, char* title, int size);

// The 256 stored results live in the player profile; a value above PRO reads as PRO.
int LessonResultOf(int index);

}  // namespace kvz

// Feeds arbitrary bytes to the lesson readers as the lesson list and as a lesson file. A list is taken
// whole or not at all: at most 256 entries, each name plain and terminated within its field; a lesson
// comes back with a known kind, terminated names and plain layout and picture names, or not at all.
#include <cstdint>
#include <cstring>
#include <filesystem>

#include "core/fileutil.h"
#include "fuzz/fields.h"
#include "fuzz/fuzz_scratch.h"
#include "screens/lesson_files.h"

using namespace kvz;

namespace {
bool PlainOrEmpty(const char* name) { return !name[0] || IsPlainFileName(name); }
}  // namespace

extern "C" int LLVMFuzzerInitialize(int*, char***) {
  fuzz::EnterScratch();
  std::filesystem::create_directories(kTrainingFolder);
  return 0;
}

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  if (!fuzz::WriteScratch(kLessonListFile, data, size) ||
      !fuzz::WriteScratch(std::string(kTrainingFolder) + "/x.lsn", data, size))
    return 0;
  LessonList list;
  ReadLessonList(&list);
  if (list.count < 0 || list.count > kMaxLessons || size_t(list.count) != list.entries.size()) __builtin_trap();
  for (const LessonListEntry& e : list.entries) {
    if (!fuzz::Terminated(e.name, sizeof e.name) || !fuzz::Terminated(e.title, sizeof e.title)) __builtin_trap();
    if (!IsPlainFileName(e.name) || e.difficulty > kLessonHard) __builtin_trap();
  }
  Lesson l;
  const Lesson before = l;
  if (ReadLessonFile(&l, "x", nullptr)) {
    if (l.kind > kLessonFree) __builtin_trap();
    for (const char* f : {l.car, l.track, l.layout}) {
      if (!fuzz::Terminated(f, 32)) __builtin_trap();
    }
    if (!fuzz::Terminated(l.picture, sizeof l.picture) || !PlainOrEmpty(l.layout) || !PlainOrEmpty(l.picture))
      __builtin_trap();
  } else if (std::memcmp(&l, &before, sizeof l) != 0) {
    __builtin_trap();
  }
  return 0;
}

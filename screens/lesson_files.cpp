// The lesson list, the lesson files and the lesson texts: readers and writers side by side.
#include "screens/lesson_files.h"

#include <cstring>

#include "core/config.h"
#include "core/datafile.h"
#include "core/fileutil.h"
#include "core/profile.h"
#include "core/textutil.h"
#include "core/uitext.h"

namespace kvz {

namespace {

// A fixed name field: terminated within its size whatever the file holds.
void ReadName(DataFile& f, char* out, size_t size) {
  f.ReadBytes(out, size);
  out[size - 1] = 0;
}

// Names that reach paths: empty (none) or plain.
bool UsableName(const char* name, bool mayBeEmpty) {
  if (!name[0]) return mayBeEmpty;
  return IsPlainFileName(name);
}

std::string LessonPath(const char* name, const char* extension) {
  return std::string(kTrainingFolder) + "/" + name + extension;
}

FILE* OpenText(const std::string& path) { return std::fopen(ResolvePath(path).c_str(), "rb"); }

}  // namespace

void InitLessonList(LessonList* list) {
  list->count = 0;
  list->entries.clear();
}

void FreeLessonList(LessonList* list) {
  list->entries.clear();
  list->entries.shrink_to_fit();
  list->count = 0;
}

// The old list goes first and the new entries are built aside, so a failure at any step leaves an
// empty list, never half of one.
void ReadLessonList(LessonList* list) {
  FreeLessonList(list);
  DataFile f;
  int version = 0;
  if (!f.Load(nullptr, kLessonListFile, kLessonListMagic, &version, kLessonListVersion)) return;
  const int32_t count = f.ReadInt();
  // The count comes from the file, so it is checked against the limit and the remaining data
  // before memory is taken for it. An entry is 32 bytes of name, 1 of difficulty and 3 spare, 36
  // in all.
  if (count < 0 || count > kMaxLessons || !f.HasRoom(count, kLessonListEntryBytes)) return;
  std::vector<LessonListEntry> entries(static_cast<size_t>(count));
  for (LessonListEntry& e : entries) {
    ReadName(f, e.name, sizeof e.name);
    e.difficulty = uint8_t(f.ReadByte());
    f.ReadBytes(e.spare, sizeof e.spare);
    if (f.Failed() || !UsableName(e.name, false)) return;
    // An unknown difficulty is lowered to hard instead of refusing the whole list.
    if (e.difficulty > kLessonHard) e.difficulty = kLessonHard;
  }
  // Titles wait until every entry has passed, so no text file is opened for a list that is
  // refused.
  for (LessonListEntry& e : entries) {
    if (FILE* text = OpenLessonText(e.name)) {
      ReadLessonTitle(text, e.title, sizeof e.title);
      std::fclose(text);
    }
    // Covers a missing text file, one without "@" and one whose title line is empty.
    if (!e.title[0]) CopyText(e.title, e.name, sizeof e.title);
  }
  list->entries = std::move(entries);
  list->count = count;
}

// Writes the fields in the order and sizes ReadLessonList expects; a change to one needs the same
// change in the other.
bool SaveLessonList(const std::string& path, const LessonListEntry* entries, int count) {
  if (count < 0 || count > kMaxLessons) return false;
  DataFile f;
  if (!f.Create(nullptr, path, kLessonListMagic, kLessonListVersion)) return false;
  f.WriteInt(count);
  for (int i = 0; i < count; ++i) {
    f.WriteString(entries[i].name, sizeof entries[i].name);
    f.WriteByte(entries[i].difficulty);
    f.WriteBytes(entries[i].spare, sizeof entries[i].spare);
  }
  return f.Close();
}

// Everything is read into a local lesson and copied out only at the end, which is what keeps the
// caller's lesson unchanged on failure.
bool ReadLessonFile(Lesson* lesson, const char* name, Screen* owner) {
  if (!name || !IsPlainFileName(name)) return false;
  DataFile f;
  int version = 0;
  if (!f.Load(owner, LessonPath(name, ".lsn"), kLessonMagic, &version, kLessonVersion)) return false;
  // The loader is given the version as well, but this test settles that nothing except the exact
  // version gets through.
  if (version != kLessonVersion) return false;
  Lesson l;
  l.kind = uint8_t(f.ReadByte());
  l.configuration = uint8_t(f.ReadByte());
  l.pitTenths = uint8_t(f.ReadByte());
  l.spare = uint8_t(f.ReadByte());
  // A stored 0 is read as 1, the same value as the default.
  if (l.spare == 0) l.spare = 1;
  l.proTime = f.ReadInt();
  l.quickTime = f.ReadInt();
  l.okTime = f.ReadInt();
  l.stopLimit = f.ReadInt();
  l.stopSpeed = f.ReadFloat();
  ReadName(f, l.car, sizeof l.car);
  ReadName(f, l.track, sizeof l.track);
  ReadName(f, l.layout, sizeof l.layout);
  ReadName(f, l.picture, sizeof l.picture);
  if (f.Failed() || l.kind > kLessonFree || !UsableName(l.layout, true) || !UsableName(l.picture, true))
    return false;
  if (l.kind == kLessonFree) {
    l.proTime = l.quickTime = 0;
    // Whatever times the file holds, a free lesson gets no better targets and a limit of 360000
    // ms, which is 6 minutes.
    l.okTime = 360000;
  }
  // Only a field that is exactly "ZO" is replaced; longer names beginning with it stay as they
  // are.
  if (std::strcmp(l.car, "ZO") == 0) CopyText(l.car, "ZODOVAZUV", sizeof l.car);
  *lesson = l;
  return true;
}

// The order must stay that of ReadLessonFile, since the fields carry no names. They take 24 bytes
// of numbers and 112 of text, 136 after the header.
bool SaveLessonFile(const std::string& path, const Lesson& l) {
  DataFile f;
  if (!f.Create(nullptr, path, kLessonMagic, kLessonVersion)) return false;
  f.WriteByte(l.kind);
  f.WriteByte(l.configuration);
  f.WriteByte(l.pitTenths);
  f.WriteByte(l.spare);
  f.WriteInt(l.proTime);
  f.WriteInt(l.quickTime);
  f.WriteInt(l.okTime);
  f.WriteInt(l.stopLimit);
  f.WriteFloat(l.stopSpeed);
  f.WriteString(l.car, sizeof l.car);
  f.WriteString(l.track, sizeof l.track);
  f.WriteString(l.layout, sizeof l.layout);
  f.WriteString(l.picture, sizeof l.picture);
  return f.Close();
}

// The caller closes the returned file.
FILE* OpenLessonText(const char* name) {
  if (!name || !IsPlainFileName(name)) return nullptr;
  for (const std::string& language : {std::string(g_language), RelatedLanguage()}) {
    // The language becomes part of the file name, so it has to pass the same test as the lesson
    // name.
    if (language.empty() || !IsPlainFileName(language)) continue;
    if (FILE* f = OpenText(std::string(kTrainingFolder) + "/" + name + "_" + language + ".txt")) return f;
  }
  return OpenText(LessonPath(name, ".txt"));
}

bool ReadLessonTitle(FILE* file, char* title, int size) {
  std::rewind(file);
  if (std::fgetc(file) != '@') {
    std::rewind(file);
    // The title is not touched here, so the caller's earlier text stays.
    return false;
  }
  // The size must be at least 1 to leave room for the end mark. A buffer of 49 takes 48
  // characters; the rest of a longer line is read and dropped.
  const int most = size - 1 < kLessonTitleSize ? size - 1 : kLessonTitleSize;
  int n = 0;
  for (int c = std::fgetc(file); c != EOF && c != '\n' && c != '\r'; c = std::fgetc(file))
    if (n < most) title[n++] = char(c);
  title[n] = 0;
  std::rewind(file);
  return true;
}

int LessonResultOf(int index) {
  // An index outside the stored block counts as not passed.
  if (index < 0 || index >= kMaxLessons) return kResultNotPassed;
  const int v = g_lessonBlock[index];
  return v > kResultPro ? kResultPro : v;
}

}  // namespace kvz

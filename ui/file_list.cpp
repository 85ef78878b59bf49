/*
 * Turns a wildcard path into a filtered, sorted list of files and keeps it for a menu. Fill
 * gathers raw matches from one or two folders, shapes each into a listed name, filters on that
 * name and then sorts; the other methods search, trim or draw the result. They rely on count
 * matching entries.size() and on selected being an index into entries or -1, so code that changes
 * entries has to keep both in step.
 */
#include "ui/file_list.h"

#include <dirent.h>
#include <strings.h>
#include <sys/stat.h>

#include <algorithm>
#include <cstdio>
#include <cstring>
#include <ctime>
#include <set>

#include "core/fileutil.h"
#include "core/textutil.h"
#include "core/uitext.h"
#include "ui/furniture.h"

namespace kvz {

namespace {

struct Found {
  std::string name;
  int64_t seconds = 0;
  int64_t nanoseconds = 0;
  bool second = false;
};

char Fold(char c) { return (c >= 'A' && c <= 'Z') ? char(c - 'A' + 'a') : c; }

// "*" any run, "?" any one character; ASCII letters match in either case.
bool Matches(const char* pattern, const char* name) {
  // starP is the pattern just after the latest star, starN the point in the name where that star's
  // run ends. On a mismatch the star takes one more character and matching resumes: "*ab" on "aab"
  // fails at the second "a", retries from index 1 and succeeds. Earlier stars never need retrying.
  const char* starP = nullptr;
  const char* starN = nullptr;
  while (*name) {
    if (*pattern == '*') {
      starP = ++pattern;
      starN = name;
    } else if (*pattern && (*pattern == '?' || Fold(*pattern) == Fold(*name))) {
      ++pattern, ++name;
    } else if (starP) {
      pattern = starP;
      name = ++starN;
    } else {
      return false;
    }
  }
  while (*pattern == '*') ++pattern;
  return *pattern == 0;
}

// The plain files of the path's folder whose names match its last part, in the folder's order.
void FindFiles(const char* path, bool second, std::vector<Found>* out) {
  if (!path || !*path) return;
  std::string p = path;
  std::replace(p.begin(), p.end(), '\\', '/');
  size_t slash = p.rfind('/');
  std::string folder = slash == std::string::npos ? "." : p.substr(0, slash);
  std::string pattern = slash == std::string::npos ? p : p.substr(slash + 1);
  std::string dir = ResolvePath(folder);
  DIR* d = ::opendir(dir.empty() ? "." : dir.c_str());
  if (!d) return;
  while (dirent* e = ::readdir(d)) {
    if (e->d_name[0] == '.' || !Matches(pattern.c_str(), e->d_name)) continue;
    struct stat st;
    if (::stat((dir + "/" + e->d_name).c_str(), &st) != 0 || !S_ISREG(st.st_mode)) continue;
    out->push_back(Found{e->d_name, int64_t(st.st_mtim.tv_sec), int64_t(st.st_mtim.tv_nsec), second});
  }
  ::closedir(d);
}

bool LowerNoCase(const char* a, const char* b) { return strcasecmp(a, b) < 0; }

// The position here is the language index and so the sort order; inserting or moving a name
// renumbers the rest. The 33 positions fit a byte, with 255 left over for unknown names.
const char* const kLanguages[] = {
    "English",   "Deutsch",   "Portuguese", "French",   "Suomi",    "Norsk",     "Nederlands",
    "Catalan",   "Turkish",   "Castellano", "Italiano", "Dansk",    "Czech",     "Russian",
    "Estonian",  "Serbian",   "Greek",      "Polski",   "Croatian", "Hungarian", "Brazilian",
    "Swedish",   "Slovak",    "Galego",     "Slovenski", "Belarussian", "Latvian", "Lithuanian",
    "Traditional_Chinese", "Simplified_Chinese", "Japanese", "Korean", "Bulgarian"};

}  // namespace

int GetLanguageIndex(const char* name) {
  for (int i = 0; i < int(sizeof kLanguages / sizeof kLanguages[0]); ++i)
    if (strcasecmp(name, kLanguages[i]) == 0) return i;
  return 255;
}

// buffer must have room for 64 bytes: at most 63 are copied over the zeros, so it ends up
// terminated. The dot search starts one past the copied part: "a.bcd.txt" with limit 6 copies
// "a.bcd", sees the dot at 5 and stops, where a search from 4 would cut the name to "a".
void MakeDisplayName(char* buffer, const char* found, bool keepExtension, int nameLimit) {
  std::memset(buffer, 0, 64);
  int n = std::min(int(std::strlen(found)), std::clamp(nameLimit, 1, 64) - 1);
  std::memcpy(buffer, found, size_t(n));
  if (keepExtension) return;
  // The last "." of the copied part, or one right after it, ends the listed name.
  for (int k = std::min(n, int(std::strlen(found)) - 1); k >= 0; --k)
    if (found[k] == '.') {
      if (k < n) buffer[k] = 0;
      break;
    }
}

bool AcceptFileName(const char* name, const char* excludePrefix, bool asciiOnly, bool setupRule, int nameLimit) {
  // The setup rule replaces the prefix and ASCII tests. The length is checked first so that
  // name[3] exists.
  if (setupRule) {
    size_t n = std::strlen(name);
    return n >= 5 && n <= 19 && name[3] == '_';
  }
  if (excludePrefix && *excludePrefix && strncasecmp(name, excludePrefix, std::strlen(excludePrefix)) == 0)
    return false;
  if (asciiOnly)
    for (int i = 0; name[i] && i < nameLimit - 1; ++i)
      if (uint8_t(name[i]) > '~') return false;
  return true;
}

void FileList::Clear() {
  entries.clear();
  entries.shrink_to_fit();
  selected = -1;
  count = 0;
}

void FileList::Fill(const char* path, int sortType, int nameLengthLimit, const char* excludePrefix, bool asciiOnly,
                    const char* secondPath, bool skipDuplicates) {
  Clear();
  nameLimit = std::clamp(nameLengthLimit, 1, 64);
  size_t plen = path ? std::strlen(path) : 0;
  // A path ending in "*" leaves the extension open, so it is shown; one such as "*.dat" fixes it,
  // so it is dropped.
  bool keepExtension = plen > 0 && path[plen - 1] == '*';
  std::vector<Found> found;
  FindFiles(path, false, &found);
  FindFiles(secondPath, true, &found);

  std::vector<FileListEntry> placed;
  std::set<std::string> seen;  // folded names already placed
  for (const Found& f : found) {
    FileListEntry e;
    MakeDisplayName(e.name, f.name.c_str(), keepExtension, nameLimit);
    if (!AcceptFileName(e.name, excludePrefix, asciiOnly, sortType == kSortSetups, nameLimit)) continue;
    // Duplicates are judged on listed names, so "Map.a" and "map.b" collide once extensions are
    // dropped. The first found wins, which favours the main folder over the second; rejected names
    // never reach the set.
    if (skipDuplicates) {
      std::string folded = e.name;
      for (char& c : folded) c = Fold(c);
      if (!seen.insert(folded).second) continue;
    }
    std::string bare = f.name;
    if (!keepExtension) {
      size_t dot = bare.rfind('.');
      if (dot != std::string::npos) bare.resize(dot);
    }
    e.truncated = bare.size() > std::strlen(e.name) ? 1 : 0;
    e.fullName = bare;
    time_t t = time_t(f.seconds);
    struct tm u {};
    gmtime_r(&t, &u);
    // Keeps each field to two digits so the texts fit their 12 bytes; a year of 2024 comes out as
    // 24.
    auto two = [](int v) { return unsigned(v) % 100u; };
    std::snprintf(e.timeText, sizeof e.timeText, "%.2u:%.2u.%.2u", two(u.tm_hour), two(u.tm_min), two(u.tm_sec));
    std::snprintf(e.dateText, sizeof e.dateText, "%u/%u/%.2u", two(u.tm_mday), two(u.tm_mon + 1),
                  two(u.tm_year + 1900));
    // 11644473600 is the number of seconds from 1601 to 1970; second 1 plus 500 ns gives
    // 11644473601 x 10000000 + 5.
    e.writeTime = uint64_t(f.seconds + 11644473600LL) * 10000000ULL + uint64_t(f.nanoseconds / 100);
    e.inSecondFolder = f.second ? 1 : 0;
    e.languageIndex = sortType == kSortLanguage ? uint8_t(GetLanguageIndex(e.name)) : 0;
    placed.push_back(std::move(e));
  }
  // Each new file goes before the first equal one: among equals the later found comes first.
  std::reverse(placed.begin(), placed.end());
  if (sortType == kSortNewest || sortType == kSortSetups)
    std::stable_sort(placed.begin(), placed.end(),
                     [](const FileListEntry& a, const FileListEntry& b) { return a.writeTime > b.writeTime; });
  else if (sortType == kSortLanguage)
    std::stable_sort(placed.begin(), placed.end(),
                     [](const FileListEntry& a, const FileListEntry& b) { return a.languageIndex < b.languageIndex; });
  else
    std::stable_sort(placed.begin(), placed.end(),
                     [](const FileListEntry& a, const FileListEntry& b) { return LowerNoCase(a.name, b.name); });
  entries = std::move(placed);
  count = int(entries.size());
}

// Works in any sort order. The first of equal times wins, and an empty list also gives 0, so check
// count before using the result as an index.
int FileList::FindNewest() const {
  int best = 0;
  for (int i = 1; i < count; ++i)
    if (entries[size_t(i)].writeTime > entries[size_t(best)].writeTime) best = i;
  return best;
}

int FileList::FlagAllSecondFolder() {
  for (FileListEntry& e : entries) e.inSecondFolder = 1;
  return count;
}

void FileList::LoadLanguageNames() {
  std::vector<FileListEntry> kept;
  for (FileListEntry& e : entries) {
    if (strcasecmp(e.name, "max_len") == 0) continue;
    std::string own;
    if (!GetLanguageDisplayName(e.name, &own) || own.empty()) own = e.name;
    CopyText(e.displayName, own.c_str(), sizeof e.displayName);
    kept.push_back(std::move(e));
  }
  entries = std::move(kept);
  count = int(entries.size());
  if (selected >= count) selected = -1;
}

void FileList::Remove(const char* name) {
  entries.erase(std::remove_if(entries.begin(), entries.end(),
                               [&](const FileListEntry& e) { return strcasecmp(e.name, name) == 0; }),
                entries.end());
  count = int(entries.size());
  if (count == 0) Clear();
  if (selected >= count) selected = -1;
}

// The result is left in selected, -1 for no match; the return value is the list length. The text
// is cut at its first dot, so "english.txt" finds "English", and the last of several matches wins.
int FileList::SelectByName(const char* name) {
  std::string bare = name ? name : "";
  size_t dot = bare.find('.');
  if (dot != std::string::npos) bare.resize(dot);
  selected = -1;
  for (int i = 0; i < count; ++i)
    if (strcasecmp(entries[size_t(i)].name, bare.c_str()) == 0) selected = i;
  return count;
}

// Null or empty text compares zero characters and so matches the first entry; -1 then means an
// empty list.
int FileList::FindPrefix(const char* text) const {
  size_t n = text ? std::strlen(text) : 0;
  for (int i = 0; i < count; ++i)
    if (strncasecmp(entries[size_t(i)].name, text ? text : "", n) == 0) return i;
  return -1;
}

float FileList::Draw(Screen* owner, ButtonCallback callback, float x0, float x1, float y0, float rowHeight, int rows,
                     int highlighted) {
  if (count > rows) {
    // With 30 entries and 10 rows firstRow stays within 0..20, so a list that has shrunk since the
    // last call can't start past its end.
    firstRow = std::clamp(firstRow, 0, count - rows);
    AddScrollBar(owner, x0, x1 - 0.025f, y0, x1, y0 + rowHeight * float(rows), &firstRow, rows, count);
    x1 -= 0.025f;
  } else {
    firstRow = 0;
  }
  float y = y0;
  for (int r = 0; r < rows && firstRow + r < count; ++r) {
    int i = firstRow + r;
    AddButtonPlain(owner, x0, y, x1, y + rowHeight, i, entries[size_t(i)].name, 0, 0, 0,
                   i == highlighted ? &g_uiColours.textSelected : &g_uiColours.textUnselected, callback);
    y += rowHeight;
  }
  return y;
}

}  // namespace kvz

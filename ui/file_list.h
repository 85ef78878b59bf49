#pragma once
// The files a wildcard path finds (and optionally a second folder's), filtered and sorted by name,
// newest first or language order while the list is built; drawn as a column of buttons.
#include <cstdint>
#include <string>
#include <vector>

#include "ui/button.h"

namespace kvz {

struct FileListEntry {
  char name[64] = {};         // as listed (see MakeDisplayName)
  char displayName[32] = {};  // language lists: the language's own name
  char timeText[12] = {};     // last write "hh:mm.ss", universal time
  char dateText[12] = {};     // "d/m/yy"
  uint64_t writeTime = 0;     // 100 ns units since 1601
  uint8_t inSecondFolder = 0;
  uint8_t languageIndex = 0;
  uint8_t truncated = 0;      // the name limit cut the listed name
  std::string fullName;       // the listed name before the limit cut it
};

enum FileSort : int { kSortByName = 0, kSortNewest = 1, kSortSetups = 2, kSortLanguage = 3 };

struct FileList {
  int selected = -1;
  int count = 0;
  int firstRow = 0;
  int nameLimit = 64;
  std::vector<FileListEntry> entries;

  void Clear();
  // Rebuilds the list from a path whose last part may hold "*" and "?" (compared without regard to case).
  void Fill(const char* path, int sortType, int nameLengthLimit, const char* excludePrefix = nullptr,
            bool asciiOnly = false, const char* secondPath = nullptr, bool skipDuplicates = false);
  int FindNewest() const;
  int FlagAllSecondFolder();
  void LoadLanguageNames();
  void Remove(const char* name);
  int SelectByName(const char* name);
  int FindPrefix(const char* text) const;
  float Draw(Screen* owner, ButtonCallback callback, float x0, float x1, float y0, float rowHeight, int rows,
             int highlighted);
};

// 0 for English, 1..32 for the other languages in their list order, 255 for any other name.
int GetLanguageIndex(const char* name);
// The listed name: at most nameLimit - 1 characters, cut at the last "." unless the extension is kept.
void MakeDisplayName(char* buffer, const char* found, bool keepExtension, int nameLimit);
bool AcceptFileName(const char* name, const char* excludePrefix, bool asciiOnly, bool setupRule, int nameLimit);

}  // namespace kvz

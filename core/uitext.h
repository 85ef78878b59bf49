#pragma once
// Every text the program shows, with its English default, read through a slot that a loaded
// language file may point at a translation.
#include <cstdint>
#include <string>

namespace kvz {

struct UiText {
  const char* key;      // 11 characters, unique
  uint8_t limit;        // a translation must be shorter than this
  int8_t message;       // 0..57 for texts that travel between computers by number, else -1
  const char* english;  // default, in code page 1252
};

inline constexpr int kUiTextCount = 1626;
inline constexpr int kMessageCount = 58;
inline constexpr int kUiKeyLength = 11;
inline constexpr int kLanguageLineMax = 127;

extern const UiText g_uiTexts[kUiTextCount];
// Current text of each record, in table order: English or a translation in the language buffer.
extern const char* g_uiTextSlots[kUiTextCount];

// Index of a key in the table, or -1.
int FindUiText(const char* key);
// Current text of a key; an unknown key gives the key itself, so a typo shows on screen.
const char* Tx(const char* key);

// Points every slot back at English and drops the language buffer.
void ResetTexts();
void FreeLanguageFile();
// Writes "data/language/English.txt" below the current folder; false (with a message) on failure.
bool WriteEnglishFile();
// Loads "data/language/<name>.txt" over the English defaults. report: messages for the user.
bool LoadLanguage(const char* name, bool report);
inline bool LoadLanguage(const std::string& name, int report) { return LoadLanguage(name.c_str(), report != 0); }
// Options screen: back to English, then the named language; stores it in the "Language" setting.
void SelectLanguage(const char* name);
// Name shown in the language list for "data/language/<fileName>.txt": the file name when its code
// page can be used, else the language's own name. False (and nothing written) for English or an
// unreadable file.
bool GetLanguageDisplayName(const char* fileName, std::string* out);
// Name of the language related to the loaded one (help texts fall back to it), or "".
const std::string& RelatedLanguage();

// Texts numbered 0..57; numbers arrive from other computers, so both range-check and fall back
// to message 13 ("Unknown error") for an unused or out-of-range number.
const char* GetMessageText(int number);
const char* GetMessageDefault(int number);
// The current text of the message whose English default is exactly text, else text itself.
const char* TranslateMessage(const char* text, bool* found);
const char* TranslateMessageText(const char* text);

// True when the conversions of two printf formats take the same arguments in the same order.
bool SameFormatArguments(const char* english, const char* translation);

// Code pages a language file may name (those of the code-page table).
bool IsKnownCodePage(int page);

}  // namespace kvz

#pragma once
// Small text services shared by the whole program: display names with "^" escapes, file-name
// escapes, bounded copies, colour stripping, numbers and race times, and the wrapped text page.
#include <cstdint>
#include <cstdio>
#include <string>

namespace kvz {

struct ColourBytes;

// The interface's current code page (0..9); set by the code-page selection of the interface.
extern int g_interfaceCodePage;

// Letters that select code pages 0..9 after "^".
inline constexpr const char kCodePageLetters[] = "LETBJCGHSK";
// Characters a file name cannot hold, and their escape letters after "^".
inline constexpr const char kFileNameChars[] = "\\/:*?\"<>|";
inline constexpr const char kFileNameEscapes[] = "dscaqtlrv";

// A copy of a player name for display: "^8" becomes "^:", a trailing "^" is dropped, and a name
// that needs code page 0 gets "^L" in front while another page is current. Result fits 31 bytes.
std::string MakeNameText(const char* name);
std::string MakeNameTextReset(const char* name);
int HasNonAsciiText(const char* text, int page);
void InsertCodePageEscape(char* text, int size, int page);
void AddCodePageEscape(char* text, int size, int page);
char GetEscapeLetter(char c);
void RemoveFileNameChars(char* text);
const char* PluralSuffix(int n);

void CopyText(char* buffer, const char* text, int size);
int CopyWithoutQuotes(char* buffer, const char* text, int n);
int HasPrefixNoCase(const char* text, const char* prefix);
// Equal texts when letters are compared without regard to case.
bool EqualsNoCase(const char* a, const char* b);
// Plates of two name records: 24-byte name, then an 8-byte plate.
int PlateDiffers(const char* first, const char* second);

// Writes exactly n bytes: colour codes removed, "^8"/"^:" as "^L", zero padded.
// Returns the output index reached at source position sourcePos (0 when inside an escape).
int StripColourCodes(char* buffer, const char* text, int n, int sourcePos);
std::string StripColourCodes(const char* text, int n = 128);

int TextToInt(const char* text);
float TextToFloat(const char* text);
// Hundredths of a second as "m:ss.hh" or "h:mm:ss.hh"; a style shifts into the display font's digits.
std::string FormatRaceTime(const char* prefix, bool withBlank, int hundredths, int style);
// Local (12-hour when asked) and universal clocks in the display font's clock glyphs.
void FormatClocks(char* local, char* universal, int localHour, int localMinute, int utcHour,
                  int utcMinute, bool twelveHour);


// Wrapped text page for help, welcome and lesson texts.
struct TextPage {
  static constexpr int kLines = 20;
  static constexpr int kLineSize = 128;
  int style = 0;
  char lines[kLines][kLineSize] = {};

  void Clear(int newStyle);
  // Fills the page from the file's position; stops after a line starting with a backslash.
  void Load(FILE* file, const char* firstLine, float textSize, float maxWidth);
  int KeepLines(int count);
  int CountLines() const;
  // One text button per non-empty line (kind 13, no owner), each line one height lower; returns
  // CountLines. Built with the interface's buttons (ui/).
  int AddButtons(float left, float right, float top, float lineHeight, const ColourBytes* colour) const;
};

// Width of a text as drawn; the text layout code installs the real measure.
using TextWidthFn = float (*)(const char* text, float size, int codePage);
void SetTextWidthFunction(TextWidthFn fn);
float MeasureTextWidth(const char* text, float size, int codePage);
// Two-byte pages (932, 936, 949, 950) and their lead bytes; the code-page code installs the real test.
using LeadByteFn = bool (*)(int codePage, unsigned char byte);
void SetLeadByteFunction(LeadByteFn fn);

}  // namespace kvz

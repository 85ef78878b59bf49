/*
 * Turns names, numbers and times into display text, and fills wrapped pages from text files. The
 * text functions work on strings and buffers the caller passes in. What they share is the current
 * code page and two replaceable function pointers, one measuring text width and one recognising
 * lead bytes, with simple defaults until others are installed. TextPage::Load depends on all
 * three, so they must be set before a page is loaded, and a page used before needs Clear first.
 */
#include "core/textutil.h"

#include <cctype>
#include <cstring>

#include "core/log.h"
#include "core/services.h"

namespace kvz {

int g_interfaceCodePage = 0;

namespace {
// Counts half the text size per byte: 10 bytes at size 12 give 60.
float DefaultWidth(const char* text, float size, int) { return float(std::strlen(text)) * size * 0.5f; }
bool NoLeadBytes(int, unsigned char) { return false; }
TextWidthFn g_widthFn = DefaultWidth;
LeadByteFn g_leadFn = NoLeadBytes;
// Pages 4, 7, 8 and 9 (932, 950, 936, 949) are the two-byte pages.
bool IsTwoBytePage(int page) { return page == 4 || page == 7 || page == 8 || page == 9; }
}  // namespace

// Null puts the default back, so the pointer can be called without a check.
void SetTextWidthFunction(TextWidthFn fn) { g_widthFn = fn ? fn : DefaultWidth; }
float MeasureTextWidth(const char* text, float size, int codePage) { return g_widthFn(text, size, codePage); }
void SetLeadByteFunction(LeadByteFn fn) { g_leadFn = fn ? fn : NoLeadBytes; }

// A backslash counts like a byte above 127. Page 0 gives 0 without looking at the text.
int HasNonAsciiText(const char* text, int page) {
  if (page == 0) return 0;
  for (const unsigned char* p = reinterpret_cast<const unsigned char*>(text); *p; ++p) {
    if (*p == '\\' || *p > 127) return 1;
  }
  return 0;
}

std::string MakeNameText(const char* name) {
  std::string out;
  for (const char* p = name; *p && out.size() < 31; ++p) {
    if (*p == '^') {
      if (p[1] == 0) break;  // a trailing caret is dropped
      // An escape pair is copied whole or not at all: with 30 bytes stored, the name ends here
      // rather than on half a pair.
      if (out.size() + 2 > 31) break;
      out += '^';
      out += p[1] == '8' ? ':' : p[1];
      ++p;
      continue;
    }
    out += *p;
  }
  // Only insert the page escape when the whole name still fits behind it.
  if (g_interfaceCodePage != 0 && HasNonAsciiText(out.c_str(), g_interfaceCodePage) && out.size() + 2 <= 31) {
    out.insert(0, "^L");
  }
  return out;
}

// The suffix comes on top of the 31-byte limit, so the result can reach 33 bytes.
std::string MakeNameTextReset(const char* name) { return MakeNameText(name) + "^8"; }

// Keeps at most size - 3 bytes of the text behind the escape: with size 8, five bytes survive and
// longer text is cut. A page outside 0..9 changes nothing.
void InsertCodePageEscape(char* text, int size, int page) {
  if (size < 3 || page < 0 || page > 9) return;
  std::memmove(text + 2, text, size_t(size - 3));
  text[size - 1] = 0;
  text[0] = '^';
  text[1] = kCodePageLetters[page];
}

void AddCodePageEscape(char* text, int size, int page) {
  if (HasNonAsciiText(text, page)) InsertCodePageEscape(text, size, page);
}

// The two tables run in parallel, so both must keep the same order: '?' is at index 4 and gives
// 'q'.
char GetEscapeLetter(char c) {
  if (c == 0) return 0;
  const char* at = std::strchr(kFileNameChars, c);
  return at ? kFileNameEscapes[at - kFileNameChars] : 0;
}

void RemoveFileNameChars(char* text) {
  char* out = text;
  for (char* p = text; *p; ++p) {
    if (!GetEscapeLetter(*p)) *out++ = *p;
  }
  *out = 0;
}

const char* PluralSuffix(int n) { return n == 1 ? "" : "s"; }

// Cuts at size - 1 characters and zeroes every byte behind the text, so a fixed-size record keeps
// no old bytes.
void CopyText(char* buffer, const char* text, int size) {
  if (size < 1) return;
  int i = 0;
  for (; i < size - 1 && text[i]; ++i) buffer[i] = text[i];
  for (; i < size; ++i) buffer[i] = 0;
}

// n counts characters read, quotes included; a text without quotes needs n + 1 bytes in the
// buffer.
int CopyWithoutQuotes(char* buffer, const char* text, int n) {
  int stored = 0;
  for (int i = 0; i < n && text[i]; ++i) {
    if (text[i] != '"') buffer[stored++] = text[i];
  }
  buffer[stored] = 0;
  return stored;
}

int HasPrefixNoCase(const char* text, const char* prefix) {
  for (; *prefix; ++prefix, ++text) {
    if (std::toupper(static_cast<unsigned char>(*text)) != std::toupper(static_cast<unsigned char>(*prefix))) return 0;
  }
  return 1;
}

bool EqualsNoCase(const char* a, const char* b) {
  // The prefix match shows that a is at least as long as b, so this index stays inside a.
  return HasPrefixNoCase(a, b) && a[std::strlen(b)] == 0;
}

// Bytes behind a shared terminator do not count, and a plate may fill all 8 bytes without one.
int PlateDiffers(const char* first, const char* second) {
  const char* a = first + 24;
  const char* b = second + 24;
  for (int i = 0; i < 8; ++i) {
    if (a[i] != b[i]) return 1;
    if (a[i] == 0) return 0;
  }
  return 0;
}

// "^1Ab^8c" becomes "Ab^Lc". Source position 4, the second caret, returns 2; position 5, inside
// that pair, returns 0. When the output fills all n bytes, no terminator follows.
int StripColourCodes(char* buffer, const char* text, int n, int sourcePos) {
  int o = 0, reached = 0;
  int i = 0;
  for (; text[i] && o < n;) {
    if (i == sourcePos) reached = o;
    if (text[i] == '^' && text[i + 1]) {
      char c = text[i + 1];
      if (sourcePos == i + 1) reached = 0;
      if ((c >= '0' && c <= '7') || c == '9') {
        i += 2;
        continue;
      }
      // A pair never starts on the last byte of the field.
      if (o + 2 > n) break;
      buffer[o++] = '^';
      buffer[o++] = (c == '8' || c == ':') ? 'L' : c;
      i += 2;
      if (sourcePos == i) reached = o;
      continue;
    }
    buffer[o++] = text[i++];
  }
  if (i == sourcePos) reached = o;
  for (int k = o; k < n; ++k) buffer[k] = 0;
  return reached;
}

std::string StripColourCodes(const char* text, int n) {
  // The extra byte stays zero and ends the string when the output fills all n bytes.
  std::string buf(size_t(n) + 1, '\0');
  StripColourCodes(buf.data(), text, n, 0);
  return std::string(buf.c_str());
}

int TextToInt(const char* text) {
  int v = 0;
  return std::sscanf(text, "%d", &v) == 1 ? v : 0;
}

// Accepts a decimal comma, so "1,5" gives 1.5. Only the first 15 characters are read, and text
// without a number gives 0.
float TextToFloat(const char* text) {
  char buf[16];
  int i = 0;
  for (; i < 15 && text[i]; ++i) buf[i] = text[i] == ',' ? '.' : text[i];
  buf[i] = 0;
  float v = 0;
  return std::sscanf(buf, "%f", &v) == 1 ? v : 0.0f;
}

// Negative times count as 0. 372345 gives "1:02:03.45" and 6005 gives "1:00.05".
std::string FormatRaceTime(const char* prefix, bool withBlank, int t, int style) {
  if (t < 0) t = 0;
  char buf[96];
  const char* blank = withBlank ? " " : "";
  int hours = t / 360000, minutes = t / 6000 % 60, seconds = t / 100 % 60, hund = t % 100;
  if (t >= 360000) {
    std::snprintf(buf, sizeof buf, "%s%s%d:%02d:%02d.%02d", prefix, blank, hours, minutes, seconds, hund);
  } else {
    std::snprintf(buf, sizeof buf, "%s%s%d:%02d.%02d", prefix, blank, t / 6000, seconds, hund);
  }
  std::string out = buf;
  if (style) {
    // Prefix and blank are shifted too. Style 2 adds 112, so '0' moves from 48 to 160.
    for (char& c : out) c = char(uint8_t(c) + style * 16 + 80);
  }
  return out;
}

void FormatClocks(char* local, char* universal, int localHour, int localMinute, int utcHour, int utcMinute,
                  bool twelveHour) {
  if (twelveHour) {
    // Hours 0 and 12 both show as 12, and 13 shows as 1.
    int h = localHour % 12;
    std::snprintf(local, 8, "%d:%.2d", h == 0 ? 12 : h, localMinute);
  } else {
    std::snprintf(local, 8, "%.2d:%.2d", localHour, localMinute);
  }
  std::snprintf(universal, 8, "%.2d:%.2d", utcHour, utcMinute);
  for (char* p = local; *p; ++p) *p = char(uint8_t(*p) + 112);
  for (char* p = universal; *p; ++p) *p = char(uint8_t(*p) + 112);
}

void TextPage::Clear(int newStyle) {
  style = newStyle;
  std::memset(lines, 0, sizeof lines);
}

// Empties the lines from index count on by clearing their first byte, and returns how many held
// text. A negative count empties the whole page.
int TextPage::KeepLines(int count) {
  int emptied = 0;
  for (int i = count < 0 ? 0 : count; i < kLines; ++i) {
    if (lines[i][0]) {
      lines[i][0] = 0;
      ++emptied;
    }
  }
  return emptied;
}

int TextPage::CountLines() const {
  for (int i = kLines - 1; i >= 0; --i) {
    if (lines[i][0]) return i + 1;
  }
  return 0;
}

void TextPage::Load(FILE* f, const char* firstLine, float textSize, float maxWidth) {
  int page = style ? 0 : g_interfaceCodePage;
  float size = textSize * 0.85f;
  int c = std::fgetc(f);
  // A first line starting with '@' is skipped, then any blank lines; the first character after
  // them is pushed back for the loop below.
  if (c == '@') {
    while (c != EOF && c != '\n' && c != '\r') c = std::fgetc(f);
    if (c == '\r') std::fgetc(f);
    c = std::fgetc(f);
  }
  while (c == '\r' || c == '\n') c = std::fgetc(f);
  if (c != EOF) std::ungetc(c, f);

  int line = 0;
  if (firstLine) {
    CopyText(lines[0], firstLine, kLineSize);
    line = 1;
  }
  bool dropRest = false;
  while (line < kLines) {
    char* cur = lines[line];
    // Text already in the line is continued, not replaced.
    int len = int(std::strlen(cur));
    c = std::fgetc(f);
    while (c == '\r') c = std::fgetc(f);
    if (c == EOF) return;
    if (c == '\\' && len == 0) return;  // next page of the same file starts after it
    bool nextLine = false;
    for (; c != EOF; c = std::fgetc(f)) {
      if (c == '\n' || c == '\r') {
        if (c == '\r') {
          int n = std::fgetc(f);
          if (n != '\n' && n != EOF) std::ungetc(n, f);
        }
        nextLine = true;
        break;
      }
      if (dropRest) continue;
      // The width is taken before the character is added, so a line can pass maxWidth by one
      // character. The limit of 127 leaves room for the terminator.
      bool fits = len < 8 || (len < 127 && MeasureTextWidth(cur, size, page) < maxWidth);
      if (fits) {
        cur[len++] = char(c);
        cur[len] = 0;
        continue;
      }
      if (line + 1 >= kLines) {  // the last line overflowed: the page ends with this input line
        dropRest = true;
        continue;
      }
      char* next = lines[line + 1];
      int nlen = 0;
      int breakAt = -1;
      // Searches only the last quarter: with 40 characters, indexes 39 down to 30. The break
      // character stays here and the text behind it moves down.
      for (int k = len - 1; k >= len - len / 4 && k >= 0; --k) {
        if (cur[k] == ' ' || cur[k] == ')' || cur[k] == '-') {
          breakAt = k;
          break;
        }
      }
      if (breakAt >= 0) {
        nlen = len - breakAt - 1;
        std::memcpy(next, cur + breakAt + 1, size_t(nlen));
        cur[breakAt + 1] = 0;
      } else if (IsTwoBytePage(page)) {
        for (int k = 0; k < len; ++k) {
          if (static_cast<unsigned char>(cur[k]) < 32) {
            AddMessage("Invalid character", 9);  // an error line: the error colour and sound
            PlayUiSound(4);
          }
        }
        // Steps by whole characters; ending at len + 1 means the last byte is a lead byte whose
        // second half is c.
        int k = 0;
        while (k < len) k += g_leadFn(page, static_cast<unsigned char>(cur[k])) ? 2 : 1;
        if (k > len) {  // an unfinished two-byte character moves on whole
          next[nlen++] = cur[len - 1];
          cur[len - 1] = 0;
        }
      }
      next[nlen++] = char(c);
      next[nlen] = 0;
      ++line;
      cur = next;
      len = nlen;
    }
    if (dropRest) return;
    if (!nextLine) return;  // end of file
    ++line;
  }
}

}  // namespace kvz

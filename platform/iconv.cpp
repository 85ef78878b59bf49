/*
 * Converts single characters and whole texts between Windows code pages and Unicode with iconv.
 * Everything goes through Convert, which opens and closes its own descriptor, so calls share no
 * state. The single-character functions convert strictly and return 0 on failure, while the text
 * functions put a question mark in place of what cannot be converted.
 */
#include "platform/iconv.h"

#include <iconv.h>

#include <cerrno>
#include <cstdio>
#include <cstring>
#include <map>
#include <mutex>

namespace kvz::platform {
namespace {

std::string CharsetName(int codePage) {
  char name[16];
  std::snprintf(name, sizeof name, "CP%d", codePage);
  return name;
}

// Converts with iconv; returns false when the conversion cannot start or meets an invalid sequence
// and 'lenient' is false.
bool Convert(const char* to, const char* from, const std::string& in, std::string* out, bool lenient,
             const char* replacement) {
  // An unknown character set fails here, before the output is cleared, so *out keeps its old
  // content.
  iconv_t cd = iconv_open(to, from);
  if (cd == (iconv_t)-1) return false;
  out->clear();
  char* src = const_cast<char*>(in.data());
  size_t srcLeft = in.size();
  char buf[256];
  bool ok = true;
  while (srcLeft > 0) {
    char* dst = buf;
    size_t dstLeft = sizeof buf;
    size_t r = iconv(cd, &src, &srcLeft, &dst, &dstLeft);
    // iconv may have converted part of the input before failing; that part is kept before the
    // error is looked at.
    out->append(buf, size_t(dst - buf));
    if (r == size_t(-1)) {
      // The buffer is merely full; src and srcLeft have moved on, so the next pass resumes there.
      if (errno == E2BIG) continue;
      if (!lenient) {
        ok = false;
        break;
      }
      // Skip one byte of an invalid or incomplete sequence.
      out->append(replacement);
      ++src;
      --srcLeft;
    }
  }
  iconv_close(cd);
  return ok;
}

}  // namespace

char16_t CodePageCharToUnicode(int codePage, const uint8_t* bytes, size_t count) {
  if (count == 0 || count > 2) return 0;
  std::string in(reinterpret_cast<const char*>(bytes), count);
  std::string out;
  if (!Convert("UTF-16LE", CharsetName(codePage).c_str(), in, &out, false, "")) return 0;
  if (out.size() != 2) return 0;  // not exactly one BMP character
  // The fixed byte order in the name avoids a byte order mark: bytes 42 30 give 0x3042.
  char16_t c = char16_t(uint8_t(out[0]) | (uint8_t(out[1]) << 8));
  if (c >= 0xD800 && c < 0xE000) return 0;
  if (c >= 0xE000 && c < 0xF900) return 0;  // private use: no glyph anywhere
  return c;
}

bool CodePageToUtf8(int codePage, const std::string& text, std::string* out) {
  return Convert("UTF-8", CharsetName(codePage).c_str(), text, out, true, "?");
}

bool Utf8ToCodePage(int codePage, const std::string& text, std::string* out) {
  std::string to = CharsetName(codePage);
  // Characters the page lacks: try transliteration, else a question mark.
  std::string translit = to + "//TRANSLIT";
  // Strict first pass; if it fails, the second starts over, as Convert clears the output.
  if (Convert(translit.c_str(), "UTF-8", text, out, false, "")) return true;
  return Convert(to.c_str(), "UTF-8", text, out, true, "?");
}

// Encodes the character as UTF-8 by hand, then converts it strictly: 0x3042 becomes E3 81 82.
// Surrogates are no characters and have no valid UTF-8 form.
int UnicodeToCodePageChar(int codePage, uint32_t cp, uint8_t out[2]) {
  if (cp == 0 || cp > 0x10FFFF || (cp >= 0xD800 && cp < 0xE000)) return 0;
  char utf8[4];
  size_t n;
  if (cp < 0x80) {
    utf8[0] = char(cp), n = 1;
  } else if (cp < 0x800) {
    utf8[0] = char(0xC0 | (cp >> 6)), utf8[1] = char(0x80 | (cp & 0x3F)), n = 2;
  } else if (cp < 0x10000) {
    utf8[0] = char(0xE0 | (cp >> 12)), utf8[1] = char(0x80 | ((cp >> 6) & 0x3F)), utf8[2] = char(0x80 | (cp & 0x3F));
    n = 3;
  } else {
    utf8[0] = char(0xF0 | (cp >> 18)), utf8[1] = char(0x80 | ((cp >> 12) & 0x3F));
    utf8[2] = char(0x80 | ((cp >> 6) & 0x3F)), utf8[3] = char(0x80 | (cp & 0x3F));
    n = 4;
  }
  std::string out8;
  if (!Convert(CharsetName(codePage).c_str(), "UTF-8", std::string(utf8, n), &out8, false, "")) return 0;
  // The caller's array has room for two bytes.
  if (out8.empty() || out8.size() > 2) return 0;
  for (size_t i = 0; i < out8.size(); ++i) out[i] = uint8_t(out8[i]);
  return int(out8.size());
}

bool IsLeadByte(int codePage, uint8_t b) {
  switch (codePage) {
    // The gap from 0xA0 to 0xDF holds the single-byte half-width katakana.
    case 932: return (b >= 0x81 && b <= 0x9F) || (b >= 0xE0 && b <= 0xFC);
    case 936:
    case 949:
    case 950: return b >= 0x81 && b <= 0xFE;
    default: return false;
  }
}

}  // namespace kvz::platform

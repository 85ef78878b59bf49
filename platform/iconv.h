#pragma once
// Conversions between the program's Windows code pages and Unicode.
#include <cstddef>
#include <cstdint>
#include <string>

namespace kvz::platform {

// One character of the code page (one byte, or lead + trail byte) to UTF-16. Returns 0 when the
// bytes are not a defined character of the page.
char16_t CodePageCharToUnicode(int codePage, const uint8_t* bytes, size_t count);
// A whole text of the code page to UTF-8 (undefined characters become '?'). False when the page is
// unknown to the system.
bool CodePageToUtf8(int codePage, const std::string& text, std::string* out);
// UTF-8 to the code page; characters the page lacks become '?'.
bool Utf8ToCodePage(int codePage, const std::string& text, std::string* out);
// One Unicode character as the bytes of the code page (one, or a lead and a trail byte); 0 when the
// page has no such character.
int UnicodeToCodePageChar(int codePage, uint32_t codePoint, uint8_t out[2]);
// True for a lead byte of a two-byte page (932, 936, 949, 950).
bool IsLeadByte(int codePage, uint8_t byte);

}  // namespace kvz::platform

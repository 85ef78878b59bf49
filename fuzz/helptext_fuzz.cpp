// Feeds arbitrary bytes to the text page reader that lays out help, welcome and lesson texts: pages
// separated by a backslash line, long lines wrapped at blanks or between two-byte characters. The
// first byte picks the code page and style. Every line must stay terminated inside its buffer.
#include <cstdint>
#include <cstdio>
#include <cstring>

#include "core/textutil.h"

using namespace kvz;

namespace {
bool LeadByte(int page, unsigned char b) { return (page == 4 || page == 7 || page == 8 || page == 9) && b >= 0x81 && b <= 0xFE; }
}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  if (size < 2) return 0;
  SetLeadByteFunction(LeadByte);
  g_interfaceCodePage = data[0] % 10;
  const int style = (data[0] >> 4) & 1;
  std::FILE* f = fmemopen(const_cast<uint8_t*>(data + 1), size - 1, "rb");
  if (!f) return 0;
  TextPage page;
  for (int n = 0; n < 16 && !std::feof(f); ++n) {
    page.Clear(style);
    page.Load(f, n == 0 && (data[0] & 0x20) ? "Title" : nullptr, 0.04f, 0.6f);
    for (const auto& line : page.lines)
      if (!std::memchr(line, 0, TextPage::kLineSize)) __builtin_trap();
    page.KeepLines(page.CountLines());
  }
  std::fclose(f);
  return 0;
}

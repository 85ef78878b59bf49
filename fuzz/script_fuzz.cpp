// Script files: the bytes become data/script/fz.kvz and run as a script started from outside, so that
// no line can start a program. Scripts that name the ZiZuv port are left out: the fuzzer must not take
// ports other programs on this machine use. The reply buffer always stays terminated.
#include <cctype>
#include <cstdint>
#include <cstdlib>
#include <cstring>
#include <string>

#include "core/fileutil.h"
#include "core/log.h"
#include "fuzz/command_scratch.h"
#include "remote/commands.h"
#include "remote/zizuv.h"
#include "ui/message.h"

using namespace kvz;

extern "C" int LLVMFuzzerInitialize(int*, char***) {
  fuzz::EnterCommandScratch();
  return 0;
}

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  if (size > 4096) return 0;
  std::string lower;
  for (size_t i = 0; i < size; ++i) lower += char(std::tolower(data[i]));
  if (lower.find("zizuv") != std::string::npos) return 0;
  if (!WriteFileAtomic("data/script/fz.kvz", data, size)) return 0;
  RunScriptAs("fz", kOutsideLine);
  if (!std::memchr(g_commandReply, 0, sizeof g_commandReply)) __builtin_trap();
  SetLogFileName("");
  if (IsZiZuvOpen()) CloseZiZuv();
  return 0;
}

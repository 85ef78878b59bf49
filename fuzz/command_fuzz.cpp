// Lines for the text command interpreter, from outside (an outside program, another computer) or
// typed here, in both reply modes. Local lines that could start a program are left out, and so are
// lines naming the ZiZuv port: the fuzzer must not run what it invents nor take ports other programs
// on this machine use. The reply buffer always stays terminated.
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
  if (size < 1 || size > 300) return 0;
  const int source = data[0] & 1 ? kOutsideLine : kLocalLine;
  const int replyMode = (data[0] >> 1) & 1;
  std::string line(reinterpret_cast<const char*>(data + 1), size - 1);
  line = line.substr(0, line.find('\0'));
  std::string lower;
  for (char c : line) lower += char(std::tolower(static_cast<unsigned char>(c)));
  if (lower.find("zizuv") != std::string::npos) return 0;
  if (source == kLocalLine && (lower.find("exec") != std::string::npos || lower.find("wait") != std::string::npos))
    return 0;
  ExecuteCommandLine(line.c_str(), replyMode, source);
  if (!std::memchr(g_commandReply, 0, sizeof g_commandReply)) __builtin_trap();
  SetLogFileName("");
  if (IsZiZuvOpen()) CloseZiZuv();
  return 0;
}

// Feeds arbitrary bytes to the command-line parser twice: as the text of an option file named by
// "cfg", and as a command line itself. Every refusal must leave one message; crashes and sanitizer
// reports are the failures. Options that make files or folders do so inside the scratch folder.
#include <cstdint>
#include <cstring>
#include <filesystem>
#include <string>
#include <system_error>

#include "core/cmdline.h"
#include "core/config.h"
#include "core/log.h"
#include "core/program.h"
#include "fuzz/fuzz_scratch.h"

using namespace kvz;

namespace {
void ResetRun() {
  g_programMode = kModeNormal;
  g_displayFlag = 1;
  g_dedicatedMode = kDedicatedNo;
  g_commandLineError[0] = 0;
  g_handOverKind = 0;
  g_handOverName.clear();
  g_mprFolder = "mpr";
  g_layoutFolder = "layout";
  g_zizuvPort = 0;
  SetLogFileName("");
}

void CheckCommandLineState() {
  if (g_programMode == kModeRefused && !g_commandLineError[0]) __builtin_trap();
  if (std::strlen(g_commandLineError) >= sizeof g_commandLineError) __builtin_trap();
}
}  // namespace

extern "C" int LLVMFuzzerInitialize(int*, char***) {
  fuzz::EnterScratch();
  SetMessageSink([](const char*, int) {});
  g_configFileName = "cfg.txt";
  ReadConfig();
  return 0;
}

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  // Folder options add folders: start afresh now and then.
  static unsigned runs = 0;
  if (++runs % 1000 == 0) {
    std::error_code ec;
    std::filesystem::remove_all("data", ec);
    std::filesystem::create_directories("data", ec);
  }
  if (!fuzz::WriteScratch("opts.txt", data, size)) return 0;
  ResetRun();
  ParseCommandLine("/cfg=opts.txt");
  CheckCommandLineState();
  ResetRun();
  ParseCommandLine(std::string(reinterpret_cast<const char*>(data), strnlen(reinterpret_cast<const char*>(data), size)));
  CheckCommandLineState();
  return 0;
}

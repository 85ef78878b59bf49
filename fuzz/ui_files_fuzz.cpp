// Feeds arbitrary bytes to the interface's text-file readers: the interface colour file and a help
// file's sections with their wrapped text pages. A refusal or an odd result is a pass; crashes, hangs
// and sanitizer reports are the failures.
#include <cstddef>
#include <cstdint>
#include <cstdio>
#include <string>

#include "core/textutil.h"
#include "fuzz/fuzz_scratch.h"
#include "ui/help_panel.h"
#include "ui/interface_colours.h"

using namespace kvz;

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  static const std::string path = fuzz::ScratchFolder() + "/input.txt";
  if (!fuzz::WriteScratch(path, data, size)) return 0;
  FILE* f = nullptr;

  g_uiColours = InterfaceColours{};
  ReadInterfaceColourFile(path.c_str());
  if (!(g_uiColours.bigOpacity >= 0.0f && g_uiColours.bigOpacity <= 1.0f)) __builtin_trap();
  if (!(g_uiColours.buttonOpacity >= 0.0f && g_uiColours.buttonOpacity <= 1.0f)) __builtin_trap();

  // The first byte picks a topic; then every section of that name in turn.
  static const char* const kTopics[] = {"", "view", "agreement", "a"};
  const char* topic = size > 0 ? kTopics[data[0] % 4] : "";
  f = std::fopen(path.c_str(), "r");
  if (!f) return 0;
  for (int i = 0; i < 64 && FindHelpTopic(f, topic); ++i) {
    TextPage page;
    page.Clear(0);
    page.Load(f, nullptr, 0.03f, 1.7f);
    if (page.CountLines() > TextPage::kLines) __builtin_trap();
  }
  std::fclose(f);
  return 0;
}

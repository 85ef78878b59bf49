#pragma once
// What the command and script harnesses set up once: the scratch folder with the folders commands
// write to, no log, and message lines that go nowhere.
#include <cstdlib>

#include "core/fileutil.h"
#include "core/log.h"
#include "fuzz/fuzz_scratch.h"
#include "ui/message.h"

namespace kvz::fuzz {

inline void EnterCommandScratch() {
  setenv("SDL_AUDIODRIVER", "dummy", 1);
  EnterScratch();
  MakeFolder("data/misc");
  MakeFolder("data/script");
  SetLogFileName("");
  InitMessageLines();
  SetMessageSink([](const char*, int) {});
}

}  // namespace kvz::fuzz

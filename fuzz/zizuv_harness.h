#pragma once
// The start of the ZiZuv harnesses: a scratch folder, no log file, message lines that go nowhere and
// none forwarded to the guests.
#include <cstdlib>

#include "core/log.h"
#include "fuzz/fuzz_scratch.h"
#include "ui/message.h"

namespace kvz::fuzz {

inline void QuietZiZuvStart() {
  setenv("SDL_AUDIODRIVER", "dummy", 1);
  EnterScratch();
  SetLogFileName("");
  InitMessageLines();
  SetMessageSink([](const char*, int) {});
  g_messageForward = nullptr;
}

}  // namespace kvz::fuzz

// bench/startup --home DIR [--frames N | --practice N] [program options...]: the program's own start-up
// (RunProgram with DIR as its folder, its settings and data) ended straight after its Nth presented
// frame (default the first), to be timed whole against bench/window. With --practice N it instead
// starts a practice from the main menu's single-player row and the race setup screen's GO once the
// intro's track has loaded (the settings name the track, "AI Drivers" the AI drivers it adds there and
// "Cars In Race" their limit; a first run's pages come first), runs N frames of it, prints the peak resident memory and the cars in the race, and shuts
// down in order. --limit S (default 900) ends a run that has not finished in S seconds of wall time with
// a message and exit status 5, wherever it waits.
#include <signal.h>
#include <unistd.h>

#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <fstream>
#include <string>
#include <vector>

#include "core/frame.h"
#include "core/input.h"
#include "core/program.h"
#include "core/cartable.h"
#include "core/config.h"
#include "core/startup.h"
#include "platform/gl_device.h"
#include "race/ai_entrants.h"
#include "race/race_state.h"
#include "race/session.h"
#include "render/display_mode.h"
#include "screens/entry_screen.h"
#include "screens/menu_screens.h"
#include "screens/setup_screen.h"
#include "ui/screen.h"
#include "world/world.h"

using namespace kvz;

namespace {

using Clock = std::chrono::steady_clock;
Clock::time_point g_start;
int g_frames = 1;
int g_practiceFrames = 0;
int g_presented = 0;
int g_keyAt = -1;      // the pass the practice was asked for
bool g_goSent = false;
int g_entrantsSeen = 0, g_lastJoinAt = 0;  // the field as last seen growing on the race setup screen
int g_sessionAt = -1;  // the first pass with the practice running

// A "Key:" line of /proc/self/status in KiB, -1 when missing.
long StatusKb(const char* key) {
  std::ifstream in("/proc/self/status");
  std::string line;
  const size_t n = std::strlen(key);
  while (std::getline(in, line))
    if (line.compare(0, n, key) == 0) return std::atol(line.c_str() + n);
  return -1;
}

long PeakResidentKb() { return StatusKb("VmHWM:"); }

void OnLimit(int) {
  static const char kMsg[] = "startup: time limit reached before the run finished\n";
  (void)!write(2, kMsg, sizeof kMsg - 1);
  _exit(5);
}

void Finish(int code) {
  QuitWithExitCode(code);
  RequestQuit(0);
}

void OnFrame(Screen*) {
  ++g_presented;
  if (g_presented == 1) {
    const double ms = std::chrono::duration<double, std::milli>(Clock::now() - g_start).count();
    std::printf("first frame %.1f ms after main\n", ms); std::fflush(stdout);
  }
  if (g_practiceFrames == 0) {
    if (g_presented < g_frames) return;
    std::fflush(stdout);
    std::_Exit(0);
  }
  if (g_sessionAt < 0) {
    if (g_gameSession) {
      g_sessionAt = g_presented;
      return;
    }
    const bool loaded = g_trackWorld && !g_trackWorld->IsLoading() && g_trackWorld->loadStage != 16;
    if (g_trackWorld && g_trackWorld->failed) {
      std::fprintf(stderr, "startup: the track did not load\n");
      Finish(2);
    } else if (loaded && g_entryScreen && g_keyAt < 0) {
      // The main menu is up: its single-player row opens the race setup screen.
      g_keyAt = g_presented;
      OpenChildScreen(&g_entryScreen->screen, OpenRaceSetupScreen(&g_entryScreen->screen));
    } else if (g_keyAt >= 0 && !g_goSent && g_setupScreen && g_raceState && g_raceState->HasLocalDriver() &&
               g_raceState->entrantCount < 1 + g_aiDrivers) {
      // The local driver is on the grid: the setup screen's button adds the AI drivers the settings ask
      // for, one a frame as their join requests are answered, in the player's car. It stops at the end of
      // its list of AI names; the rest join as the AI races of the tests add them, each in another car of
      // the table, so that the field loads every car's model and skins.
      if (g_raceState->entrantCount != g_entrantsSeen) g_entrantsSeen = g_raceState->entrantCount, g_lastJoinAt = g_presented;
      if (g_presented - g_lastJoinAt < 20) {
        AddAiDriver(&g_setupScreen->screen, 0, 0);
      } else {
        const char* cars[kCarCount];
        for (int i = 0; i < kCarCount; ++i) cars[i] = g_cars[g_carDisplayOrder[i]].longName;
        AddAiEntrants(*g_raceState, 1 + g_aiDrivers - g_raceState->entrantCount, cars, kCarCount);
        g_lastJoinAt = g_presented;
      }
    } else if (g_keyAt >= 0 && !g_goSent && g_setupScreen && g_raceState && g_raceState->HasLocalDriver()) {
      // GO, as the ready command gives it.
      g_goSent = true;
      SetReadyCommand();
    } else if (g_keyAt >= 0 && g_presented - g_keyAt > 200 + 8 * g_aiDrivers) {
      std::fprintf(stderr, "startup: the race setup screen started no session\n");
      Finish(3);
    } else if (g_presented > 100000) {
      std::fprintf(stderr, "startup: the track is still loading\n");
      Finish(4);
    }
    return;
  }
  if (g_presented - g_sessionAt < g_practiceFrames) return;
  int cars = g_raceState ? g_raceState->entrantCount : 0;
  std::printf("practice: %d cars at %dx%d, %d frames, peak resident %ld KiB (%.1f MiB, %.1f MB) after %d frames in all\n",
              cars, g_display.interfaceWidth, g_display.interfaceHeight, g_practiceFrames, PeakResidentKb(),
              PeakResidentKb() / 1024.0, PeakResidentKb() * 1.024 / 1000.0, g_presented);
  // What is resident now, by kind: the heap and GL's own memory, mapped files (libraries), shared.
  const gl::SystemCopyBytes copies = gl::GetSystemCopyBytes();
  std::printf("resident now: %ld KiB anonymous, %ld KiB files, %ld KiB shared; system copies: buffers %llu KiB, "
              "texture levels %llu KiB\n",
              StatusKb("RssAnon:"), StatusKb("RssFile:"), StatusKb("RssShmem:"),
              static_cast<unsigned long long>(copies.buffers / 1024), static_cast<unsigned long long>(copies.textures / 1024));
  std::fflush(stdout);
  g_framePresentedHook = nullptr;
  Finish(0);
}

}  // namespace

int main(int argc, char** argv) {
  g_start = Clock::now();
  std::vector<char*> args{argv[0]};
  const char* home = nullptr;
  int limit = 900;
  for (int i = 1; i < argc; ++i) {
    if (std::strcmp(argv[i], "--home") == 0 && i + 1 < argc) home = argv[++i];
    else if (std::strcmp(argv[i], "--frames") == 0 && i + 1 < argc) g_frames = std::atoi(argv[++i]);
    else if (std::strcmp(argv[i], "--practice") == 0 && i + 1 < argc) g_practiceFrames = std::atoi(argv[++i]);
    else if (std::strcmp(argv[i], "--limit") == 0 && i + 1 < argc) limit = std::atoi(argv[++i]);
    else args.push_back(argv[i]);
  }
  if (!home || g_frames < 1 || g_practiceFrames < 0 || limit < 1) {
    std::fprintf(stderr,
                 "startup: --home DIR [--frames N above 0 | --practice N] [--limit SECONDS] [program options]\n");
    return 1;
  }
  // One bound on the whole run: a load, a screen or a shutdown that never ends must not hold a bench.
  signal(SIGALRM, OnLimit);
  alarm(unsigned(limit));
  // The program finds its folder from this variable before its executable's.
  setenv("KVZ_HOME", home, 1);
  g_framePresentedHook = OnFrame;
  args.push_back(nullptr);
  return RunProgram(int(args.size()) - 1, args.data());
}

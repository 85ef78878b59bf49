// Headless physics bench: builds bodies from a scene description, steps them and prints their states
// and a hash of the whole trajectory; or measures throughput with many active bodies.
// Throughput, 80 boxes (instructions per simulated second from callgrind; best of three wall figures
// on a shared machine): 346M, 30.0x real time -> 279M, 36.1x; later 285M -> 281M with the rotation's
// sine and cosine from the vector entry points; 267M -> 133M with each body's points stepped side by side
// through the whole step, small turns' sine and cosine inline and the rotation's products in lanes
// (medians of alternating runs on a shared machine: 36.5x -> 56.7x at load 8, 26.4x -> 47.7x at load 12).
// Later, with core and vehicle built at -O3 among other changes: 63.5x -> 70.0x (quiet, pinned, median of three).
#include <cstdio>
#include <cstdlib>
#include <fstream>
#include <sstream>
#include <string>

#include "bench/physics/scene.h"
#include "core/fixed.h"

namespace {

int Usage() {
  std::fprintf(stderr,
               "usage: physics SCENE-FILE\n"
               "       physics --builtin NAME      (one of:");
  for (const std::string& n : kvz::bench::BuiltinSceneNames()) std::fprintf(stderr, " %s", n.c_str());
  std::fprintf(stderr,
               ")\n"
               "       physics --show NAME         prints a built-in scene's text\n"
               "       physics --throughput [SECONDS] [BODIES]\n");
  return 2;
}

}  // namespace

int main(int argc, char** argv) {
  kvz::BuildTrigTables();
  if (argc < 2) return Usage();
  std::string mode = argv[1];
  if (mode == "--throughput") {
    double seconds = argc > 2 ? std::atof(argv[2]) : 10.0;
    int bodies = argc > 3 ? std::atoi(argv[3]) : 80;
    if (!(seconds > 0.0 && seconds <= 3600.0) || bodies < 1 || bodies > 1000) return Usage();
    int active = 0;
    std::string hashLine;
    double rate = kvz::bench::MeasureThroughput(bodies, seconds, &active, &hashLine);
    std::printf("bodies: %d, active at the end: %d, simulated: %.2f s\n", bodies, active, seconds);
    std::printf("throughput: %.1f x real time\n%s", rate, hashLine.c_str());
    return 0;
  }
  std::string text, source;
  if (mode == "--builtin" || mode == "--show") {
    if (argc != 3) return Usage();
    source = argv[2];
    text = kvz::bench::BuiltinScene(source);
    if (text.empty()) {
      std::fprintf(stderr, "physics: no built-in scene \"%s\"\n", argv[2]);
      return 2;
    }
    if (mode == "--show") {
      std::fputs(text.c_str(), stdout);
      return 0;
    }
  } else {
    if (argc != 2) return Usage();
    source = argv[1];
    std::ifstream in(source, std::ios::binary);
    if (!in) {
      std::fprintf(stderr, "physics: cannot open %s\n", source.c_str());
      return 2;
    }
    std::ostringstream all;
    all << in.rdbuf();
    text = all.str();
  }
  kvz::bench::Scene scene;
  std::string error;
  if (!kvz::bench::ParseScene(text, source, &scene, &error)) {
    std::fprintf(stderr, "physics: scene refused: %s\n", error.c_str());
    return 1;
  }
  std::string out;
  if (!kvz::bench::RunScene(scene, &out, &error)) {
    std::fprintf(stderr, "physics: %s\n", error.c_str());
    return 1;
  }
  std::fputs(out.c_str(), stdout);
  return 0;
}

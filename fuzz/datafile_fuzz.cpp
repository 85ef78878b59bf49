// Feeds arbitrary bytes to the data file reader as a whole file: header check, every typed read in
// both reading modes, and the count-before-allocation discipline every format reader follows.
// Crashes, leaks, sanitizer reports and reads outside the body are the failures.
#include <unistd.h>

#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <string>
#include <vector>

#include "world/path_spline.h"
#include "core/datafile.h"
#include "core/fixed.h"

using namespace kvz;

namespace {

const std::string& ScratchName() {
  // A memory-backed folder when there is one: the input is written as a file for every run.
  static const std::string name = std::string(::access("/dev/shm", W_OK) == 0 ? "/dev/shm" : "/tmp") +
                                  "/kvz_datafile_fuzz_" + std::to_string(::getpid()) + ".bin";
  static const bool cleanup = (std::atexit([] { std::remove(name.c_str()); }), true);
  (void)cleanup;
  return name;
}

// A made-up format of the usual shape: fixed fields, then counted records.
void ReadBody(DataFile& f) {
  const int flags = f.ReadByte();
  f.ReadShort();
  f.ReadFloatClamped(-1.0f, 1.0f);
  char name[32];
  f.ReadBlock(name, sizeof name);
  FixedTransform t;
  t.Read(f);
  if (f.Failed()) return;

  const int32_t count = f.ReadInt();
  if (!f.HasRoom(count, PathSpline::kStoredSize)) return;
  std::vector<PathSpline> splines(static_cast<size_t>(count));
  for (PathSpline& s : splines) {
    s.Read(f);
    if (f.Failed()) return;
  }
  // Curves from the file over a small path: their node indices are checked before any use.
  TrackPath path;
  path.nodes.reset(new PathNode[4]);
  for (int i = 0; i < 4; i++) {
    PathNode& n = path.nodes[i];
    n.position.x = i * 0x100000;
    n.dir[0] = 1.0f;
    n.outerLeft = -10.0f, n.outerRight = 10.0f, n.driveLeft = -5.0f, n.driveRight = 5.0f;
  }
  path.nodeCount = 4;
  float ref[4] = {};
  AiPathNode records[4];
  for (PathSpline& s : splines) {
    s.Build(path, nullptr, s.startNode, s.endNode, s.endOffset, s.endHeading, 1.0f);
    int touched = 0;
    s.IsBlocked(path, ref, touched, 1.0f, 0, nullptr);
    s.StoreToNodes(path, records, 4, s.startNode);
  }

  // Whatever is left, in pieces of every size the readers use.
  while (!f.Failed()) {
    switch (flags & 3) {
      case 0: f.ReadInt(); break;
      case 1: f.ReadFloat(); break;
      case 2: {
        uint8_t b[7];
        f.ReadBytes(b, sizeof b);
        break;
      }
      default: f.ReadShort(); break;
    }
  }
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  std::FILE* out = std::fopen(ScratchName().c_str(), "wb");
  if (!out) return 0;
  if (size) std::fwrite(data, 1, size, out);
  std::fclose(out);

  for (bool keepFileMode : {false, true}) {
    DataFile f;
    int version = 0;
    if (f.Load(nullptr, ScratchName(), "KVZTST", &version, 3, keepFileMode)) {
      ReadBody(f);
      f.Close();
    }
  }
  return 0;
}

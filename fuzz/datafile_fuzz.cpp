// Feeds arbitrary bytes to the data file reader as a whole file: header check, every typed read in
// both reading modes, and the count-before-allocation discipline every format reader follows. The
// body is read twice: as a made-up format of the usual shape, and by the real readers of the small
// records other formats embed (id lists, cell grids, path splines, fixed transforms), from the
// stream and from memory. Crashes, leaks, sanitizer reports and reads outside the body are the
// failures.
#include <cstdint>
#include <string>
#include <vector>

#include "core/containers.h"
#include "core/datafile.h"
#include "core/fixed.h"
#include "fuzz/fuzz_scratch.h"
#include "world/path_spline.h"

using namespace kvz;

namespace {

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

// Id lists and cell grids as the path and world files hold them, then a spline and a transform.
void ReadRealRecords(DataFile& f) {
  IdList ids;
  CellGrid grid;
  for (int i = 0; i < 4 && !f.Failed(); ++i) {
    if (ids.Read(f))
      for (int32_t k = 0; k < ids.count; ++k) (void)ids.entries[k].id;
    if (grid.Read(f) && grid.ByteSize()) (void)grid.cells[grid.ByteSize() - 1];
  }
  PathSpline s;
  s.Read(f);
  FixedTransform t;
  t.Read(f);
}

void ReadFromMemory(const uint8_t* data, size_t size) {
  size_t pos = 0;
  IdList ids;
  CellGrid grid;
  for (int i = 0; i < 8 && pos < size; ++i) {
    if ((i & 1 ? grid.Read(data, size, &pos) : ids.Read(data, size, &pos)) == false) return;
  }
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  static const std::string name = fuzz::ScratchFolder() + "/input.bin";
  if (!fuzz::WriteScratch(name, data, size)) return 0;

  for (bool keepFileMode : {false, true}) {
    for (bool real : {false, true}) {
      DataFile f;
      int version = 0;
      if (f.Load(nullptr, name, "KVZTST", &version, 3, keepFileMode)) {
        if (real)
          ReadRealRecords(f);
        else
          ReadBody(f);
        f.Close();
      }
    }
  }
  if (size > 8) ReadFromMemory(data + 8, size - 8);
  return 0;
}

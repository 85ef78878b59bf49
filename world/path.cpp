/*
 * Stores, loads and reshapes the paths made of nodes, each with a position, a direction and limits
 * to either side. TrackPath::Read builds everything in local arrays and moves it into the path
 * only once the whole stream has been accepted; Write puts out the same layout. Offsets across a
 * node are positive along (dir[1], -dir[0]), its right-hand side, and the geometry methods, the
 * rubber points and the reversal all depend on that sign. Loaded main nodes then pass through
 * RelaxDriveLimits, which evens out their drive limits.
 */
#include "world/path.h"

#include <algorithm>
#include <cmath>
#include <utility>

#include "core/config.h"
#include "core/datafile.h"
#include "core/dmath.h"
#include "core/program.h"
#include "vehicle/tyre.h"
#include "world/world.h"

namespace kvz {

uint32_t g_checkpointSelectMask = 0;

namespace {

// 4 bytes of flags and padding, 12 of position, 12 of direction, 16 of limits and 4 of extra.
// Change it together with PathNode::Read and Write.
constexpr size_t kNodeBytes = 48;  // without side samples and without list entries
constexpr size_t kListEntryBytes = 4;

// A negative count is stored as 0, so the count in the stream always matches the entries that
// follow.
void WriteIdList(DataFile& f, const IdList& list) {
  int32_t n = std::max(list.count, 0);
  f.WriteInt(n);
  for (int32_t i = 0; i < n; ++i) {
    f.WriteShort(list.entries[i].id);
    f.WriteByte(list.entries[i].mask);
    f.WriteByte(list.entries[i].spare);
  }
}

// These offsets are not part of the stream, so nodes that are read or blended have to be given
// them here.
void SetRubberAcross(PathNode& n) {
  n.rubber[0].across = -1.0f;
  n.rubber[1].across = 0.0f;
  n.rubber[2].across = 1.0f;
}

// An array of count nodes with each node read from the stream; null when refused.
std::unique_ptr<PathNode[]> ReadNodes(DataFile& f, int version, int count, bool withSamples) {
  // The room is checked before allocating, so a damaged count cannot ask for more nodes than the
  // stream could hold. The lists are left out, which makes this a lower bound.
  size_t bytes = kNodeBytes + (withSamples ? kSideSampleBytes : 0);
  if (count < 0 || !f.HasRoom(count, bytes)) return nullptr;
  // At least one node is allocated because null means refused: an empty path must still return an
  // array.
  std::unique_ptr<PathNode[]> nodes(new PathNode[count > 0 ? count : 1]);
  for (int i = 0; i < count; ++i)
    if (!nodes[i].Read(f, version, withSamples)) return nullptr;
  return nodes;
}

}  // namespace

bool PathNode::Read(DataFile& f, int version, bool withSamples) {
  flags = static_cast<uint8_t>(f.ReadByte());
  f.ReadByte();
  f.ReadByte();
  f.ReadByte();
  position.x = f.ReadInt();
  position.y = f.ReadInt();
  position.z = f.ReadInt();
  // The direction is a unit vector: anything else would throw offsets across it out of range.
  bool unit = true;
  for (float& d : dir) {
    d = f.ReadFloat();
    // Written as a negated comparison so that a NaN is refused too. The limit of 2 is loose and
    // does not prove unit length.
    if (!(std::fabs(d) <= 2.0f)) unit = false;
  }
  outerLeft = f.ReadFloat();
  outerRight = f.ReadFloat();
  driveLeft = f.ReadFloat();
  driveRight = f.ReadFloat();
  if (withSamples) f.ReadBytes(sideSamples, kSideSampleBytes);
  extra = f.ReadInt();
  SetRubberAcross(*this);
  for (IdList& l : lists)
    if (!l.Read(f)) return false;
  return unit && !f.Failed();
}

void PathNode::Write(DataFile& f, bool withSamples) const {
  f.WriteByte(flags);
  f.WriteByte(0);
  f.WriteShort(0);
  f.WriteInt(position.x);
  f.WriteInt(position.y);
  f.WriteInt(position.z);
  for (float d : dir) f.WriteFloat(d);
  f.WriteFloat(outerLeft);
  f.WriteFloat(outerRight);
  f.WriteFloat(driveLeft);
  f.WriteFloat(driveRight);
  if (withSamples) f.WriteBytes(sideSamples, kSideSampleBytes);
  f.WriteInt(extra);
  for (const IdList& l : lists) WriteIdList(f, l);
}

// Neither a nor b may be this node, as it is cleared before they are read. Flags and lists are not
// blended. The result is five times the distance from a to b along the blended direction: b lying
// 10 units straight ahead gives 50.
float PathNode::Interpolate(const PathNode& a, const PathNode& b, float t, bool withSamples) {
  *this = PathNode{};
  auto lerpFixed = [t](int32_t p, int32_t q) {
    // The difference is taken in 64 bits, since two far apart 32-bit coordinates can differ by
    // more than 32 bits hold. From 100 to 300 at t = 0.25 gives 150.
    return Low32(static_cast<int64_t>(p) + RoundEven(t * static_cast<float>(static_cast<int64_t>(q) - p)));
  };
  position = {lerpFixed(a.position.x, b.position.x), lerpFixed(a.position.y, b.position.y),
              lerpFixed(a.position.z, b.position.z)};
  for (int k = 0; k < 3; ++k) dir[k] = a.dir[k] + t * (b.dir[k] - a.dir[k]);
  outerLeft = a.outerLeft + t * (b.outerLeft - a.outerLeft);
  outerRight = a.outerRight + t * (b.outerRight - a.outerRight);
  driveLeft = a.driveLeft + t * (b.driveLeft - a.driveLeft);
  driveRight = a.driveRight + t * (b.driveRight - a.driveRight);
  if (withSamples) {
    SetRubberAcross(*this);
    extra = -1;
    for (int k = 0; k < kSideSampleBytes; ++k) {
      float v = a.sideSamples[k] + t * (static_cast<float>(b.sideSamples[k]) - a.sideSamples[k]);
      // The clamp matters when t lies outside 0 to 1, where the blend can leave the byte range.
      sideSamples[k] = static_cast<uint8_t>(std::clamp(RoundEven(v), 0, 255));
    }
  }
  float dx = static_cast<float>(static_cast<int64_t>(b.position.x) - a.position.x);
  float dy = static_cast<float>(static_cast<int64_t>(b.position.y) - a.position.y);
  return 5.0f * (dx * dir[0] + dy * dir[1]) / 65536.0f;
}

// The offset is held margin + 1 units inside both drive limits. With limits of -6 and 6 and a
// margin of 1, an offset of 5 becomes 4; for direction (0, 1) that moves x by 4 units. The height
// stays the node's.
FixedVec3 PathNode::GetPointAcross(float margin, float offset) const {
  float low = driveLeft + (margin + 1.0f);
  float high = driveRight - (margin + 1.0f);
  if (offset < low) offset = low;
  else if (offset > high) offset = high;
  return {Low32(static_cast<int64_t>(position.x) + RoundAway(offset * dir[1] * 65536.0f)),
          Low32(static_cast<int64_t>(position.y) - RoundAway(offset * dir[0] * 65536.0f)), position.z};
}

// The reverse of GetPointAcross without its limits: for direction (0, 1), a point 3 units further
// along x gives 3. Height plays no part.
float PathNode::Across(int32_t x, int32_t y) const {
  float dx = static_cast<float>(static_cast<int64_t>(x) - position.x) * kFixedToFloat;
  float dy = static_cast<float>(static_cast<int64_t>(y) - position.y) * kFixedToFloat;
  return dx * dir[1] - dy * dir[0];
}

// Returns the checkpoint of the contact under the node, or 0 when none is found or onRoad is null.
// onRoad becomes 0 only when a contact is found that is not road; finding nothing leaves it 1.
int PathNode::FitToGround(int* onRoad) {
  int result = 0;
  World* world = g_trackWorld;
  if (onRoad) {
    *onRoad = 1;
    WorldContact c;
    if (world && world->FindContactAt({position.x, position.y, Low32(int64_t(position.z) - 2 * kFixedOne)},
                                      {0, 0, -3 * kFixedOne}, c)) {
      result = c.checkpoint;
      if (!SurfaceOf(c.SurfaceKind()).road) *onRoad = 0;
    }
  }
  if (!g_displayFlag) return result;
  int32_t rx = RoundEven(dir[1] * 65536.0f), ry = RoundEven(-dir[0] * 65536.0f);
  // Rubber spread wider than 2 units is thinned in proportion: a span of 4 halves the weights. A
  // narrower span is not darkened, as the scale stops at 1.
  float span = rubber[2].across - rubber[0].across;
  // A file that gives no spread keeps the weights as they are.
  float scale = span > 0.0f ? std::min(2.0f / span, 1.0f) : 1.0f;
  float alphaLimit = g_rubberDark * 255.0f;
  for (RubberPoint& p : rubber) {
    int32_t h = RoundEven(p.across * 65536.0f);
    // Summed wide: a node at the edge of the world keeps its rubber inside it.
    auto offset = [](int32_t base, int32_t delta) {
      return static_cast<int32_t>(std::clamp<int64_t>(int64_t(base) + delta, INT32_MIN, INT32_MAX));
    };
    p.position = {offset(position.x, FixMul(h, rx)), offset(position.y, FixMul(h, ry)), position.z};
    float level = std::clamp(scale * p.weight, 0.0f, 1.0f);
    // The strength goes in the top byte, with the rest 0. A level of 0.5 with g_rubberDark at 0.4
    // gives 51, or 0x33000000.
    p.colour = static_cast<uint32_t>(std::clamp(RoundEven(level * alphaLimit), 0, 255)) << 24;
    if (!world) continue;
    WorldContact c;
    if (world->FindContactAt({p.position.x, p.position.y, Low32(int64_t(p.position.z) - 4 * kFixedOne)},
                             {0, 0, -6 * kFixedOne}, c)) {
      // 2048 is 1/32 of a unit, which keeps the rubber just off the surface it was found on.
      p.position.z = Low32(int64_t(c.position.z) + 2048);
      if (!SurfaceOf(c.SurfaceKind()).road) p.colour = 0;
    } else {
      p.colour = 0;
    }
  }
  return result;
}

bool TrackPath::Read(DataFile& f, int version) {
  // The old contents go first, so a refused stream leaves a path without nodes, lists or grids.
  Free();
  uint32_t fileFlags = static_cast<uint32_t>(f.ReadInt());
  f.ReadInt();
  int count = f.ReadShort();
  int pitCount = f.ReadShort();
  bool samples = fileFlags & kPathSideSamples;
  std::unique_ptr<PathNode[]> main = ReadNodes(f, version, count, samples);
  if (!main) return false;
  // Pit nodes carry no side samples here, whatever the flags say; Write follows the same rule.
  std::unique_ptr<PathNode[]> pit = ReadNodes(f, version, pitCount, false);
  if (!pit) return false;
  IdList masks[kPathNodeLists];
  for (IdList& l : masks)
    if (!l.Read(f)) return false;
  int32_t grids = f.ReadInt();
  // Each grid takes at least its two dimensions.
  if (grids < 0 || !f.HasRoom(grids, 8)) return false;
  std::unique_ptr<LightGrid[]> gridArray(new LightGrid[grids > 0 ? grids : 1]);
  for (int32_t g = 0; g < grids; ++g) {
    LightGrid& lg = gridArray[g];
    lg.columns = f.ReadInt();
    lg.rows = f.ReadInt();
    // The size limit comes before the room check and the allocations, which multiply the cell
    // count by up to 12.
    if (lg.columns < 0 || lg.rows < 0 || lg.Cells() > kMaxLightGridCells) return false;
    int64_t cells = lg.Cells();
    // A grid without cells is stored as its two dimensions alone and its sample arrays stay null.
    if (cells == 0) continue;
    if (!f.HasRoom(cells, 12)) return false;
    lg.samples4.reset(new uint8_t[cells * 4]);
    lg.samples8.reset(new uint8_t[cells * 8]);
    f.ReadBytes(lg.samples4.get(), static_cast<size_t>(cells * 4));
    f.ReadBytes(lg.samples8.get(), static_cast<size_t>(cells * 8));
  }
  if (f.Failed()) return false;
  flags = fileFlags;
  nodeCount = count;
  nodes = std::move(main);
  pitNodeCount = pitCount;
  pitNodes = std::move(pit);
  for (int i = 0; i < kPathNodeLists; ++i) initialMasks[i] = std::move(masks[i]);
  lightGridCount = grids;
  lightGrids = std::move(gridArray);
  // Only the main nodes are evened out; the pit nodes keep the limits they were read with.
  RelaxDriveLimits(nodes.get(), nodeCount, 1.0f);
  return true;
}

void TrackPath::Write(DataFile& f) const {
  f.WriteInt(static_cast<int32_t>(flags));
  f.WriteInt(0);
  f.WriteShort(nodeCount);
  f.WriteShort(pitNodeCount);
  bool samples = flags & kPathSideSamples;
  for (int i = 0; i < nodeCount; ++i) nodes[i].Write(f, samples);
  for (int i = 0; i < pitNodeCount; ++i) pitNodes[i].Write(f, false);
  for (const IdList& l : initialMasks) WriteIdList(f, l);
  f.WriteInt(lightGridCount);
  for (int g = 0; g < lightGridCount; ++g) {
    const LightGrid& lg = lightGrids[g];
    f.WriteInt(lg.columns);
    f.WriteInt(lg.rows);
    if (lg.Cells() == 0) continue;
    f.WriteBytes(lg.samples4.get(), static_cast<size_t>(lg.Cells() * 4));
    f.WriteBytes(lg.samples8.get(), static_cast<size_t>(lg.Cells() * 8));
  }
}

// Replaces just the pit nodes, and only after every node has been read, so a failure leaves the
// present ones in place. Unlike TrackPath::Read, it takes side samples with them if the flags say
// so.
bool TrackPath::ReadOldPathFile(const std::string& fileName) {
  DataFile f;
  int version = 0;
  if (!f.Load(nullptr, fileName, "QJPATH", &version, 251)) return false;
  if (version < 250) return false;
  uint32_t fileFlags = static_cast<uint32_t>(f.ReadInt());
  f.ReadInt();
  int count = f.ReadShort();
  f.ReadShort();
  std::unique_ptr<PathNode[]> pit = ReadNodes(f, version, count, fileFlags & kPathSideSamples);
  if (!pit) return false;
  pitNodeCount = count;
  pitNodes = std::move(pit);
  return true;
}

void TrackPath::FreeNodes() {
  nodes.reset();
  nodeCount = 0;
}

void TrackPath::FreePitNodes() {
  pitNodes.reset();
  pitNodeCount = 0;
}

void TrackPath::Free() {
  FreeNodes();
  FreePitNodes();
  for (IdList& l : initialMasks) l.Free();
  lightGrids.reset();
  lightGridCount = 0;
}

float TrackPath::LineLength() const {
  float total = 0.0f;
  // A closed path has one more stretch, from the last node back to the first. Four nodes at the
  // corners of a 10 unit square give 40 closed and 30 open.
  int steps = IsClosed() ? nodeCount : nodeCount - 1;
  for (int i = 0; i < steps; ++i) total += FixedDistance(nodes[i].position, nodes[NextIndex(i)].position);
  return total;
}

void ReversePathNodes(PathNode* nodes, int count) {
  for (int k = 0; k < count / 2; ++k) std::swap(nodes[k], nodes[count - 1 - k]);
  for (int k = 0; k < count; ++k) {
    PathNode& n = nodes[k];
    for (float& d : n.dir) d = -d;
    float ol = n.outerLeft, dl = n.driveLeft;
    // Left and right trade places and change sign, since the node now faces the other way: limits
    // of -6 and 4 become -4 and 6.
    n.outerLeft = -n.outerRight;
    n.outerRight = -ol;
    n.driveLeft = -n.driveRight;
    n.driveRight = -dl;
    uint8_t* s = n.sideSamples;
    // The samples are 8 groups of 16 bytes. First the halves of each group are swapped, then the
    // order of the groups is reversed, so byte 0 ends up at 120.
    for (int g = 0; g < 8; ++g) std::swap_ranges(s + g * 16, s + g * 16 + 8, s + g * 16 + 8);
    for (int g = 0; g < 4; ++g) std::swap_ranges(s + g * 16, s + g * 16 + 16, s + (7 - g) * 16);
    for (IdList& l : n.lists) l.MirrorMasks();
  }
}

// Keeps a limit from reaching more than step beyond that of either neighbour, by narrowing only.
// The ends count as neighbours even on an open path. With a step of 1, a left limit of -8 beside
// one of -3 becomes -3.999, and the next node may then reach about -5, so passes repeat until one
// changes nothing.
void RelaxDriveLimits(PathNode* nodes, int count, float step) {
  if (count <= 0) return;
  bool changed = true;
  while (changed) {
    changed = false;
    for (int i = 1; i <= count; ++i) {
      const PathNode& node = nodes[i % count];
      for (int j : {(i - 1 + count) % count, (i + 1) % count}) {
        PathNode& n = nodes[j];
        if (n.driveLeft < node.driveLeft - step) {
          // The extra 0.001 lands the limit inside the bound, so rounding does not trigger it
          // again. The step must be well above 0.001, or neighbours could push each other inward
          // without end.
          n.driveLeft = node.driveLeft - step + 0.001f;
          changed = true;
        }
        if (n.driveRight > node.driveRight + step) {
          n.driveRight = node.driveRight + step - 0.001f;
          changed = true;
        }
      }
    }
  }
}

}  // namespace kvz

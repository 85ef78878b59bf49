/*
 * Loads, saves and prepares the cross profiles of the road and the curve objects that carry its
 * curves and surface parts. A profile is a row of points along a lateral axis at a position and
 * heading; a joined one takes its points from two source profiles. Load comes first, then the
 * sources must be attached and prepared, and then Init works out the layout, cap sides and bounds.
 * The point getters translate a side and index into a stored point and mirror the signed values
 * for the opposite side. Curve objects are only read, checked and written here.
 */
#include "world/road_section.h"

#include <algorithm>
#include <bit>

#include "core/datafile.h"
#include "core/dmath.h"

namespace kvz {

bool ProfileObject::Load(DataFile& f, int) {
  profileFlags = static_cast<uint8_t>(f.ReadByte());
  spareByte = static_cast<uint8_t>(f.ReadByte());
  capMaterial = static_cast<uint16_t>(f.ReadShort());
  // Present in the stream only when flag 2 is set; Save uses the same condition, and the two must
  // stay in step.
  if (profileFlags & 2) extraFloat = f.ReadFloat();
  heading = f.ReadFloat();
  pointCount = static_cast<uint8_t>(f.ReadByte());
  capCount = static_cast<uint8_t>(f.ReadByte());
  group[0] = static_cast<uint8_t>(f.ReadByte());
  group[1] = static_cast<uint8_t>(f.ReadByte());
  if (IsJoined()) {
    source[0] = static_cast<uint16_t>(f.ReadShort());
    source[1] = static_cast<uint16_t>(f.ReadShort());
  }
  // A stored point takes 20 bytes: two ints, two floats, the kind byte and three reserved bytes.
  // Checking the room first keeps a damaged count from being read past the end.
  if (!f.HasRoom(pointCount, 20)) return false;
  // At least one entry is allocated, so points is not null after this even when the count is 0.
  points.reset(new ProfilePoint[std::max<int>(pointCount, 1)]);
  for (int i = 0; i < pointCount; ++i) {
    ProfilePoint& p = points[i];
    p.height = f.ReadInt();
    p.lateralOffset = f.ReadInt();
    p.slope = f.ReadFloat();
    p.yaw = f.ReadFloat();
    p.edgeKind = static_cast<uint8_t>(f.ReadByte());
    f.ReadBytes(p.reserved, 3);
  }
  if (!f.HasRoom(capCount, 4)) return false;
  caps.reset(capCount ? new CapTriangle[capCount] : nullptr);
  for (int i = 0; i < capCount; ++i) {
    CapTriangle& c = caps[i];
    for (uint8_t& p : c.point) {
      p = static_cast<uint8_t>(f.ReadByte());
      // A cap corner must name a point of the profile.
      if (p >= pointCount) return false;
    }
    c.side = static_cast<uint8_t>(f.ReadByte());
  }
  return !f.Failed();
}

void ProfileObject::Save(DataFile& f) const {
  // The flags are written with the bits Init and the texture mapping have added; Init strips those
  // after the next load and works out the side bits again.
  f.WriteByte(profileFlags);
  f.WriteByte(spareByte);
  f.WriteShort(capMaterial);
  if (profileFlags & 2) f.WriteFloat(extraFloat);
  f.WriteFloat(heading);
  f.WriteByte(pointCount);
  f.WriteByte(capCount);
  f.WriteByte(group[0]);
  f.WriteByte(group[1]);
  if (IsJoined()) {
    f.WriteShort(source[0]);
    f.WriteShort(source[1]);
  }
  for (int i = 0; i < pointCount; ++i) {
    const ProfilePoint& p = points[i];
    f.WriteInt(p.height);
    f.WriteInt(p.lateralOffset);
    f.WriteFloat(p.slope);
    f.WriteFloat(p.yaw);
    f.WriteByte(p.edgeKind);
    f.WriteBytes(p.reserved, 3);
  }
  for (int i = 0; i < capCount; ++i) {
    f.WriteBytes(caps[i].point, 3);
    f.WriteByte(caps[i].side);
  }
}

void ProfileObject::GetPosition(FixedVec3& position, uint32_t& headingWord) const {
  position = {x, y, 0};
  // The float's bits travel unchanged in the word: a heading of 1.0 is passed as 0x3F800000.
  // SetPosition expects the same form, not an integer angle.
  headingWord = std::bit_cast<uint32_t>(heading);
}

void ProfileObject::SetPosition(const FixedVec3& position, uint32_t headingWord) {
  x = position.x;
  y = position.y;
  heading = std::bit_cast<float>(headingWord);
}

namespace {

// A source point of a joined profile in the world: along the source's lateral axis from its position.
FixedVec3 SourcePointWorld(const ProfileObject& source, const ProfilePoint& p) {
  // The lateral axis is (cos, sin) of the heading. The point's height is absolute and is passed
  // through.
  float c = DCos(source.heading), s = DSin(source.heading);
  return {Low32(static_cast<int64_t>(source.x) + RoundEven(c * static_cast<float>(p.lateralOffset))),
          Low32(static_cast<int64_t>(source.y) + RoundEven(s * static_cast<float>(p.lateralOffset))), p.height};
}

}  // namespace

// Lays out a joined profile, snaps the edge points, then finds the side of each cap triangle and
// the bounding sphere. For a joined profile both sources must already have their final position
// and points, because these are read here.
void ProfileObject::Init() {
  if (IsJoined()) {
    // The points of each source that carry its group byte, laid out on the line between the two groups.
    x = y = 0;
    FixedVec3 ends[2];
    int filled = 0, fromFirst = 0;
    for (int j = 0; j < 2; ++j) {
      const ProfileObject* src = sourceProfile[j];
      if (!src) continue;
      // The source's own position stands in as the end when none of its points carries the group
      // byte.
      ends[j] = {src->x, src->y, 0};
      for (int k = 0; k < src->pointCount; ++k) {
        const ProfilePoint& sp = src->points[k];
        if (sp.edgeKind != group[j]) continue;
        // Only the height is copied, and matches beyond pointCount are dropped. The end point
        // below is still updated by every match, so the last one decides it.
        if (filled < pointCount) points[filled++].height = sp.height;
        ends[j] = SourcePointWorld(*src, sp);
      }
      // Remembers how many points came from the first source; they go to the negative end of the
      // line and the rest to the positive end.
      if (j == 0) fromFirst = filled;
    }
    x = static_cast<int32_t>((static_cast<int64_t>(ends[0].x) + ends[1].x) >> 1);
    y = static_cast<int32_t>((static_cast<int64_t>(ends[0].y) + ends[1].y) >> 1);
    int32_t half = IntLength2D(Low32(static_cast<int64_t>(ends[1].x) - ends[0].x),
                               Low32(static_cast<int64_t>(ends[1].y) - ends[0].y)) / 2;
    // With the ends 8 m apart the first source's points lie at -4 m and the second's at +4 m from
    // the midpoint.
    for (int k = 0; k < filled; ++k) points[k].lateralOffset = k < fromFirst ? -half : half;
    // The heading runs from the first end to the second, which makes the lateral axis agree with
    // the signs just assigned.
    heading = DAtan2(static_cast<float>(static_cast<int64_t>(ends[1].y) - ends[0].y),
                     static_cast<float>(static_cast<int64_t>(ends[1].x) - ends[0].x));
  }
  SetBoxToPosition();
  boundingRadius = 0;
  // The extremes are found in a pass of their own, before any point is moved.
  int32_t lmin = 0, lmax = 0;
  for (int i = 0; i < pointCount; ++i) {
    int32_t l = points[i].lateralOffset;
    if (i == 0 || l < lmin) lmin = l;
    if (i == 0 || l > lmax) lmax = l;
  }
  for (int i = 0; i < pointCount; ++i) {
    ProfilePoint& p = points[i];
    // Edge kinds 1 and 2 are snapped to the outermost offsets: with kind 1 points at -5 m and -4.8
    // m and nothing further out, both end at -5 m.
    if (p.edgeKind == 1) p.lateralOffset = lmin;
    else if (p.edgeKind == 2) p.lateralOffset = lmax;
    p.texU = p.texV = 0;
  }
  // Keeps the low five bits and drops the alpha bit and both side bits, so a repeated Init does
  // not gather stale ones.
  profileFlags &= 0x1F;
  // Without caps there is nothing to draw: the centre is the position at height 0 and the radius
  // stays 0.
  if (capCount == 0) {
    centre = {x, y, 0};
    return;
  }
  // The cap triangles lie in the profile's vertical plane: their side is the sign of their winding there.
  int32_t latMin = 0, latMax = 0, hMin = 0, hMax = 0;
  for (int i = 0; i < capCount; ++i) {
    CapTriangle& c = caps[i];
    const ProfilePoint* q[3] = {&points[c.point[0]], &points[c.point[1]], &points[c.point[2]]};
    for (int k = 0; k < 3; ++k) {
      bool first = i == 0 && k == 0;
      latMin = first ? q[k]->lateralOffset : std::min(latMin, q[k]->lateralOffset);
      latMax = first ? q[k]->lateralOffset : std::max(latMax, q[k]->lateralOffset);
      hMin = first ? q[k]->height : std::min(hMin, q[k]->height);
      hMax = first ? q[k]->height : std::max(hMax, q[k]->height);
    }
    int64_t ax = static_cast<int64_t>(q[1]->lateralOffset) - q[0]->lateralOffset;
    int64_t ay = static_cast<int64_t>(q[1]->height) - q[0]->height;
    int64_t bx = static_cast<int64_t>(q[2]->lateralOffset) - q[0]->lateralOffset;
    int64_t by = static_cast<int64_t>(q[2]->height) - q[0]->height;
    // The cross product of two edges in the lateral and height plane. Corners (0,0), (1,0), (0,1)
    // in metres give +1 and so 128; the reverse order gives 64. A triangle without area counts as
    // 128.
    uint8_t side = ((ax * by) >> 16) - ((ay * bx) >> 16) >= 0 ? 128 : 64;
    // The bit is added to the stored byte, so a side already set in the file remains, and the
    // profile's flags collect the sides of all its caps for the early exit in Draw.
    c.side |= side;
    profileFlags |= side;
  }
  // Half the diagonal of the cap box: 6 m wide and 8 m high gives 3 and 4, so a radius of 5 m.
  boundingRadius = IntLength2D(Low32((static_cast<int64_t>(latMax) - latMin) / 2), Low32((static_cast<int64_t>(hMax) - hMin) / 2));
  FixedMat3 r;
  r.SetRotationZ(AngleWord(heading));
  FixedTransform t;
  t.Set(r, {x, y, 0});
  // The middle of the box in local terms, lateral as x and height as z, turned by the heading and
  // moved to the profile's position.
  FixedTransform::ToWorld(t,
                          {static_cast<int32_t>((static_cast<int64_t>(latMin) + latMax) >> 1), 0,
                           static_cast<int32_t>((static_cast<int64_t>(hMin) + hMax) >> 1)},
                          centre);
}

// Visits the sources in the same order and with the same test as Init, so match i belongs to
// points[i]. The two loops must change together. When there is no such match the result is null
// and source is left untouched.
const ProfilePoint* ProfileObject::JoinedSource(int i, const ProfileObject** source) const {
  int n = 0;
  for (int j = 0; j < 2; ++j) {
    const ProfileObject* src = sourceProfile[j];
    if (!src) continue;
    for (int k = 0; k < src->pointCount; ++k) {
      if (src->points[k].edgeKind != group[j]) continue;
      if (n++ == i) {
        *source = src;
        return &src->points[k];
      }
    }
  }
  return nullptr;
}

int32_t ProfileObject::GetPointHeight(int side, int i) const {
  int k = PointIndex(side, i);
  return k >= 0 && k < pointCount ? points[k].height : 0;
}

int32_t ProfileObject::GetPointLateral(int side, int i) const {
  int k = PointIndex(side, i);
  if (k < 0 || k >= pointCount) return 0;
  // Seen from any side but 1 the lateral axis points the other way, so an offset of 3 m reads as
  // -3 m. The slope changes sign for the same reason; height, yaw and edge kind do not.
  return side == 1 ? points[k].lateralOffset : -points[k].lateralOffset;
}

float ProfileObject::GetPointSlope(int side, int i) const {
  int k = PointIndex(side, i);
  if (k < 0 || k >= pointCount) return 0.0f;
  return side == 1 ? points[k].slope : -points[k].slope;
}

float ProfileObject::GetPointYaw(int side, int i) const {
  int k = PointIndex(side, i);
  return k >= 0 && k < pointCount ? points[k].yaw : 0.0f;
}

int ProfileObject::GetPointEdgeKind(int side, int i) const {
  int k = PointIndex(side, i);
  return k >= 0 && k < pointCount ? points[k].edgeKind : 0;
}

FixedVec3 ProfileObject::GetPointWorld(int side, int i) const {
  int k = PointIndex(side, i);
  // An index outside the profile falls back to the profile's position at height 0.
  if (k < 0 || k >= pointCount) return {x, y, 0};
  // A joined point is placed from its source's own geometry, not from the line laid out by Init,
  // so it coincides with the source point even when several points share one end.
  if (IsJoined()) {
    const ProfileObject* src = nullptr;
    const ProfilePoint* sp = JoinedSource(k, &src);
    return sp ? SourcePointWorld(*src, *sp) : FixedVec3{x, y, points[k].height};
  }
  const ProfilePoint& p = points[k];
  FixedMat3 r;
  r.SetRotationZ(AngleWord(heading));
  FixedTransform t;
  t.Set(r, {x, y, 0});
  FixedVec3 out;
  FixedTransform::ToWorld(t, {p.lateralOffset, 0, p.height}, out);
  return out;
}

bool ReadSurfacePart(DataFile& f, SurfacePart& part) {
  part.material = static_cast<uint16_t>(f.ReadShort());
  part.collide = static_cast<uint8_t>(f.ReadByte());
  part.stripByte = static_cast<uint8_t>(f.ReadByte());
  part.textureOffset = static_cast<int16_t>(f.ReadShort());
  part.curveA = static_cast<uint8_t>(f.ReadByte());
  part.curveB = static_cast<uint8_t>(f.ReadByte());
  // Equal curve bytes mark the long form, in which two ints follow and replace them: 0, 0 and then
  // 4, 5 gives curves 4 and 5. Just the low byte of each int is kept.
  if (part.curveA == part.curveB) {
    part.curveA = static_cast<uint8_t>(f.ReadInt());
    part.curveB = static_cast<uint8_t>(f.ReadInt());
  }
  return !f.Failed();
}

void WriteSurfacePart(DataFile& f, const SurfacePart& part) {
  f.WriteShort(part.material);
  f.WriteByte(part.collide);
  f.WriteByte(part.stripByte);
  f.WriteShort(part.textureOffset);
  f.WriteByte(part.curveA);
  f.WriteByte(part.curveB);
  // The reader expects two ints after any equal pair, so a part with both curves 7 must be written
  // as 7, 7 and again as ints. Leaving them out would shift everything after it.
  if (part.curveA == part.curveB) {
    f.WriteInt(part.curveA);
    f.WriteInt(part.curveB);
  }
}

namespace {

// Version 251 on packs the four small fields into 4 bytes, 20 bytes a curve in all. The older
// layout has the end points as ints first and two unused bytes, 28 in all.
bool ReadCurve(DataFile& f, int version, SectionCurve& c) {
  if (version >= 251) {
    c.kind = static_cast<uint8_t>(f.ReadByte());
    c.curveFlags = static_cast<uint8_t>(f.ReadByte());
    c.endPoint[0] = static_cast<uint8_t>(f.ReadByte());
    c.endPoint[1] = static_cast<uint8_t>(f.ReadByte());
  } else {
    c.endPoint[0] = static_cast<uint8_t>(f.ReadInt());
    c.endPoint[1] = static_cast<uint8_t>(f.ReadInt());
    c.kind = static_cast<uint8_t>(f.ReadByte());
    c.curveFlags = static_cast<uint8_t>(f.ReadByte());
    f.ReadByte();
    f.ReadByte();
  }
  c.slopeAdd[0] = f.ReadFloat();
  c.yawAdd[0] = f.ReadFloat();
  c.slopeAdd[1] = f.ReadFloat();
  c.yawAdd[1] = f.ReadFloat();
  return !f.Failed();
}

}  // namespace

// Reads either layout into the same fields. The older one interleaves the ends, stores the lengths
// before the curves, the part count after them and the checkpoint data last.
bool CurveObject::Load(DataFile& f, int version) {
  sectionFlags = static_cast<uint16_t>(f.ReadShort());
  f.ReadShort();
  int curvesIn = 0, partsIn = 0;
  if (version >= 251) {
    endSide[0] = static_cast<int16_t>(f.ReadShort());
    endSide[1] = static_cast<int16_t>(f.ReadShort());
    endIndex[0] = static_cast<uint16_t>(f.ReadShort());
    endIndex[1] = static_cast<uint16_t>(f.ReadShort());
    checkpoint = static_cast<uint8_t>(f.ReadByte());
    f.ReadByte();
    curvesIn = f.ReadByte();
    partsIn = f.ReadByte();
    // The mask is in the stream only for a section with a checkpoint; otherwise all bits are set.
    configMaskCheckpoint = checkpoint ? f.ReadInt() : -1;
  } else {
    endSide[0] = static_cast<int16_t>(f.ReadInt());
    endIndex[0] = static_cast<uint16_t>(f.ReadInt());
    endSide[1] = static_cast<int16_t>(f.ReadInt());
    endIndex[1] = static_cast<uint16_t>(f.ReadInt());
    segmentLength = f.ReadFloat();
    batchScale = f.ReadFloat();
    curvesIn = static_cast<uint8_t>(f.ReadInt());
  }
  // Every per-curve table of a section has 64 entries: a section with more is refused in every version.
  if (curvesIn > kMaxSectionCurves || !f.HasRoom(curvesIn, 20)) return false;
  curveCount = static_cast<uint8_t>(curvesIn);
  curves.reset(curveCount ? new SectionCurve[curveCount] : nullptr);
  for (int i = 0; i < curveCount; ++i)
    if (!ReadCurve(f, version, curves[i])) return false;
  if (version < 251) partsIn = static_cast<uint8_t>(f.ReadInt());
  // Eight bytes is the least a part takes; the long form needs 16, and ReadSurfacePart reports a
  // stream that ends inside it.
  if (!f.HasRoom(partsIn, 8)) return false;
  partCount = static_cast<uint8_t>(partsIn);
  parts.reset(partCount ? new SurfacePart[partCount] : nullptr);
  for (int i = 0; i < partCount; ++i)
    if (!ReadSurfacePart(f, parts[i])) return false;
  if (version >= 251) {
    segmentLength = f.ReadFloat();
    batchScale = f.ReadFloat();
  } else {
    checkpoint = static_cast<uint8_t>(f.ReadByte());
    int configFlags = f.ReadByte();
    uint32_t value = static_cast<uint16_t>(f.ReadShort());
    // Flag 1 puts the 16-bit value in the low half and flag 2 in the high half: value 5 with both
    // flags gives 0x00050005. The halves match the bits the checkpoint scan selects for the normal
    // and the reversed direction.
    configMaskCheckpoint = static_cast<int32_t>(((configFlags & 1) ? value : 0) | ((configFlags & 2) ? value << 16 : 0));
    f.ReadInt();
    f.ReadInt();
  }
  // Curve and part indices are checked here so that no later stage reads past a table.
  for (int i = 0; i < partCount; ++i)
    if (parts[i].curveA >= curveCount || parts[i].curveB >= curveCount) return false;
  return !f.Failed();
}

// Writes the layout of version 251 on, whatever version was loaded, so a later Load must be given
// such a version. Without a checkpoint the mask is left out and reads back as -1.
void CurveObject::Save(DataFile& f) const {
  f.WriteShort(sectionFlags);
  f.WriteShort(0);
  f.WriteShort(endSide[0]);
  f.WriteShort(endSide[1]);
  f.WriteShort(endIndex[0]);
  f.WriteShort(endIndex[1]);
  f.WriteByte(checkpoint);
  f.WriteByte(0);
  f.WriteByte(curveCount);
  f.WriteByte(partCount);
  if (checkpoint) f.WriteInt(configMaskCheckpoint);
  for (int i = 0; i < curveCount; ++i) {
    const SectionCurve& c = curves[i];
    f.WriteByte(c.kind);
    f.WriteByte(c.curveFlags);
    f.WriteByte(c.endPoint[0]);
    f.WriteByte(c.endPoint[1]);
    f.WriteFloat(c.slopeAdd[0]);
    f.WriteFloat(c.yawAdd[0]);
    f.WriteFloat(c.slopeAdd[1]);
    f.WriteFloat(c.yawAdd[1]);
  }
  for (int i = 0; i < partCount; ++i) WriteSurfacePart(f, parts[i]);
  f.WriteFloat(segmentLength);
  f.WriteFloat(batchScale);
}

void CurveObject::GetPosition(FixedVec3& position, uint32_t& heading) const {
  position = {x, y, 0};
  // A curve object has no heading of its own: 0 is reported here, and SetPosition ignores both the
  // heading word and the height.
  heading = 0;
}

void CurveObject::SetPosition(const FixedVec3& position, uint32_t) {
  x = position.x;
  y = position.y;
}

}  // namespace kvz

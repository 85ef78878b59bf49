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
  if (!f.HasRoom(pointCount, 20)) return false;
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
  headingWord = std::bit_cast<uint32_t>(heading);
}

void ProfileObject::SetPosition(const FixedVec3& position, uint32_t headingWord) {
  x = position.x;
  y = position.y;
  heading = std::bit_cast<float>(headingWord);
}

void ProfileObject::Init() {
  SetBoxToPosition();
  boundingRadius = 0;
  int32_t lmin = 0, lmax = 0;
  for (int i = 0; i < pointCount; ++i) {
    int32_t l = points[i].lateralOffset;
    if (i == 0 || l < lmin) lmin = l;
    if (i == 0 || l > lmax) lmax = l;
  }
  for (int i = 0; i < pointCount; ++i) {
    ProfilePoint& p = points[i];
    if (p.edgeKind == 1) p.lateralOffset = lmin;
    else if (p.edgeKind == 2) p.lateralOffset = lmax;
    p.texU = p.texV = 0;
  }
  profileFlags &= 0x1F;
  centre = {x, y, 0};
}

FixedVec3 ProfileObject::GetPointWorld(int side, int i) const {
  int k = PointIndex(side, i);
  if (k < 0 || k >= pointCount) return {x, y, 0};
  const ProfilePoint& p = points[k];
  FixedMat3 r;
  r.SetRotationZ(static_cast<int32_t>(heading * 10430.0f));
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
  if (part.curveA == part.curveB) {
    f.WriteInt(part.curveA);
    f.WriteInt(part.curveB);
  }
}

namespace {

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
    configMaskCheckpoint = static_cast<int32_t>(((configFlags & 1) ? value : 0) | ((configFlags & 2) ? value << 16 : 0));
    f.ReadInt();
    f.ReadInt();
  }
  // Curve and part indices are checked here so that no later stage reads past a table.
  for (int i = 0; i < partCount; ++i)
    if (parts[i].curveA >= curveCount || parts[i].curveB >= curveCount) return false;
  return !f.Failed();
}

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
  heading = 0;
}

void CurveObject::SetPosition(const FixedVec3& position, uint32_t) {
  x = position.x;
  y = position.y;
}

}  // namespace kvz

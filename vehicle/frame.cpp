/*
 * Fills mass boxes and moves frame points and tubes between memory and a data file. Each list is a
 * count followed by its records, and the readers and writers must keep the same field order and
 * widths. Tubes refer to points by index, so the points are read first and each tube that is kept
 * is checked against their count.
 */
#include "vehicle/frame.h"

#include <cstring>

#include "core/datafile.h"

namespace kvz {

void InitMassBox(MassBox& box, float mass, const float centre[3], const float halfSize[3],
                 const uint32_t* colour) {
  box.mass = mass;
  for (int i = 0; i < 3; ++i) {
    box.centre[i] = centre[i];
    box.halfSize[i] = halfSize[i];
  }
  box.colour = colour ? *colour : 0;
}

void ReadFramePoint(FramePoint& p, DataFile& f) {
  for (int32_t& c : p.pos) c = f.ReadInt();
  p.size = f.ReadFloat();
  p.flags = uint16_t(f.ReadShort());
  p.kind = uint8_t(f.ReadByte());
  p.extra = uint8_t(f.ReadByte());
}

void WriteFramePoint(const FramePoint& p, DataFile& f) {
  for (int32_t c : p.pos) f.WriteInt(c);
  f.WriteFloat(p.size);
  f.WriteShort(p.flags);
  f.WriteByte(p.kind);
  f.WriteByte(p.extra);
}

void SetTubeCrossSection(FrameTube& t, float value) {
  if (!(value >= 0.5f)) value = 0.5f;  // NaN too
  if (value > 40.0f) value = 40.0f;
  t.crossSection = value;
}

void ReadFrameTube(FrameTube& t, DataFile& f) {
  t.from = int16_t(f.ReadShort());
  t.to = int16_t(f.ReadShort());
  const float value = f.ReadFloat();
  t.flags = uint32_t(f.ReadInt());
  t.crossSection = 0.0f;
  t.thickness = 0.0f;
  // Bit 1 decides which field the one stored float belongs to; the flags follow it in the file, so
  // it waits in value. Only a cross section is clamped: 50 becomes 40 there but stays 50 as a
  // thickness.
  if (t.flags & 2)
    t.thickness = value;
  else
    SetTubeCrossSection(t, value);
}

void WriteFrameTube(const FrameTube& t, DataFile& f) {
  f.WriteShort(t.from);
  f.WriteShort(t.to);
  f.WriteFloat((t.flags & 2) ? t.thickness : t.crossSection);
  f.WriteInt(int32_t(t.flags));
}

bool ReadFrameListsFrom(DataFile& f, std::vector<FramePoint>& points, std::vector<FrameTube>& tubes) {
  points.clear();
  tubes.clear();
  const int32_t np = f.ReadInt();
  if (f.Failed() || np < 0 || np > kMaxFramePoints) return false;
  points.resize(size_t(np));
  for (FramePoint& p : points) ReadFramePoint(p, f);
  const int32_t nt = f.ReadInt();
  if (f.Failed() || nt < 0 || nt > kMaxFrameTubes) {
    points.clear();
    return false;
  }
  tubes.reserve(size_t(nt));
  for (int32_t i = 0; i < nt; ++i) {
    FrameTube t;
    ReadFrameTube(t, f);
    // Comes before the index check, so such a tube does not refuse the lists even with an index of
    // -9.
    if (t.from < 0 && t.to < 0) continue;
    // With 10 points, -6 to 9 pass, while 10 or -7 empties both lists.
    const auto ok = [np](int idx) { return idx >= -kFixedFramePoints && idx < np; };
    if (!ok(t.from) || !ok(t.to) || f.Failed()) {
      points.clear();
      tubes.clear();
      return false;
    }
    tubes.push_back(t);
  }
  return true;
}

void WriteFrameLists(DataFile& f, const std::vector<FramePoint>& points,
                     const std::vector<FrameTube>& tubes) {
  f.WriteInt(int32_t(points.size()));
  for (const FramePoint& p : points) WriteFramePoint(p, f);
  f.WriteInt(int32_t(tubes.size()));
  for (const FrameTube& t : tubes) WriteFrameTube(t, f);
}

}  // namespace kvz

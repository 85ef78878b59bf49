/*
 * Loads and saves the entries of the model table and turns outlines into collision shapes.
 * WorldModel::Read clears the entry, reads a common header and then hands over to the object
 * reader that the kind selects; an outline reads its points first, because its edges are checked
 * against them. The Write methods emit fields in the order the Read methods take them, so a change
 * to one side needs the same change on the other. BuildPhysicsShape works on an outline that has
 * already been read and fills a body supplied by the caller.
 */
#include "world/world_model.h"

#include <algorithm>
#include <cmath>
#include <cstring>

#include "core/datafile.h"
#include "core/dmath.h"
#include "vehicle/contact.h"
#include "vehicle/physics_object.h"

namespace kvz {

bool Outline::Read(DataFile& f) {
  Clear();
  int32_t n = f.ReadInt();
  // The count is checked against the limit and the remaining data, at 8 bytes a point, before
  // memory is allocated. A refused count leaves the outline empty.
  if (n < 0 || n > kMaxOutlinePoints || !f.HasRoom(n, 8)) return false;
  points.reset(new float[std::max(n, 1) * 2]);
  for (int32_t i = 0; i < n * 2; ++i) points[i] = f.ReadFloat();
  pointCount = n;
  return !f.Failed();
}

void Outline::Write(DataFile& f) const {
  f.WriteInt(pointCount);
  for (int32_t i = 0; i < pointCount * 2; ++i) f.WriteFloat(points[i]);
}

bool OutlineObject::Read(DataFile& f, int) {
  f.ReadBytes(name, 16);
  // Forces a terminator, so a name has at most 15 characters.
  name[15] = 0;
  segmentCount = f.ReadInt();
  skipped = f.ReadInt();
  if (!Outline::Read(f)) return false;
  int32_t n = f.ReadInt();
  // Edges have no fixed maximum; the data left in the file bounds the count before the allocation.
  if (n < 0 || !f.HasRoom(n, 8)) return false;
  edges.reset(new SurfacePart[std::max(n, 1)]);
  for (int32_t i = 0; i < n; ++i) {
    if (!ReadSurfacePart(f, edges[i])) return false;
    // An edge joins two points of this outline.
    if (edges[i].curveA >= pointCount || edges[i].curveB >= pointCount) return false;
  }
  edgeCount = n;
  return !f.Failed();
}

void OutlineObject::Write(DataFile& f) const {
  f.WriteBytes(name, 16);
  f.WriteInt(segmentCount);
  f.WriteInt(skipped);
  Outline::Write(f);
  f.WriteInt(edgeCount);
  for (int32_t i = 0; i < edgeCount; ++i) WriteSurfacePart(f, edges[i]);
}

// Sweeps the collide edges around the vertical axis in six steps of 60 degrees. A first pass marks
// the points in use and counts triangles, so a refusal leaves the body untouched; later passes
// place the points, join them and compute normals.
const char* OutlineObject::BuildPhysicsShape(PhysicsObject& body, float a) const {
  // The mark is the number of collision points an outline point needs: 1 on the axis, 6 off it, 0
  // when unused.
  uint8_t marks[64] = {};
  int triangles = 0;
  for (int32_t e = 0; e < edgeCount; ++e) {
    const SurfacePart& edge = edges[e];
    if (!edge.collide) continue;
    if (edge.curveA >= 64 || edge.curveB >= 64) return ": No physics - point index too high";
    bool axisA = points[edge.curveA * 2] == 0.0f, axisB = points[edge.curveB * 2] == 0.0f;
    // An edge lying along the axis sweeps out no surface.
    if (axisA && axisB) return ": No Physics - Unusable surface found";
    marks[edge.curveA] = axisA ? 1 : 6;
    marks[edge.curveB] = axisB ? 1 : 6;
    // An edge touching the axis makes a fan of 6 triangles, any other a band of 12. The outline
    // (0,0), (1,0), (1,2), (0,2) with its three edges gives 6 + 12 + 6 = 24 triangles and 1 + 6 +
    // 6 + 1 = 14 points.
    triangles += (axisA || axisB) ? 6 : 12;
  }
  if (triangles > kOutlineShapeTriangles) return ": No physics - More than 42 triangles";
  if (triangles == 0) return ": No physics - No triangles";
  int pointTotal = 0;
  for (uint8_t m : marks) pointTotal += m;
  if (pointTotal > kOutlineShapePoints) return ": No physics - More than 24 points";
  body.AllocateShape(pointTotal, triangles);
  // ring[r][k]: the collision point of outline point k on ring r (ring 6 is ring 0).
  int ring[6][64];
  // Contacts are numbered as they are placed and must end at pointTotal: in the 14-point example
  // ring 0 takes 4, and rings 1 to 5 take 2 each.
  int next = 0;
  for (int k = 0; k < 64; ++k)
    if (marks[k]) {
      body.contacts[next].bodyPosition = Vec3{0.0f, a * points[k * 2], a * points[k * 2 + 1]};
      ring[0][k] = next++;
    }
  int face = 0;
  for (int r = 1; r <= 6; ++r) {
    // Step 6 wraps to ring 0, so the last band closes on the first points and adds no new ones.
    int cur = r % 6;
    if (cur != 0) {
      float angle = static_cast<float>(r) * (6.2831855f / 6.0f);
      float s = DSin(angle), c = DCos(angle);
      for (int k = 0; k < 64; ++k) {
        if (!marks[k]) continue;
        if (marks[k] == 1) {
          // A point on the axis does not move when turned, so all rings share its one contact.
          ring[cur][k] = ring[0][k];
          continue;
        }
        float px = points[k * 2];
        body.contacts[next].bodyPosition = Vec3{-a * s * px, a * c * px, a * points[k * 2 + 1]};
        ring[cur][k] = next++;
      }
    }
    int prev = r - 1;
    for (int32_t e = 0; e < edgeCount; ++e) {
      const SurfacePart& edge = edges[e];
      if (!edge.collide) continue;
      int p0 = edge.curveA, p1 = edge.curveB;
      auto add = [&](int i, int j, int k) {
        ContactFace& f = body.faces[face++];
        f.corners[0] = &body.contacts[i];
        f.corners[1] = &body.contacts[j];
        f.corners[2] = &body.contacts[k];
      };
      // With one end on the axis, both rings have the same contact there, so a single triangle
      // fills the step.
      if (marks[p0] == 1) add(ring[prev][p0], ring[prev][p1], ring[cur][p1]);
      else if (marks[p1] == 1) add(ring[prev][p0], ring[prev][p1], ring[cur][p0]);
      else {
        // The four-cornered patch is split along the diagonal from p1 on the previous ring to p0
        // on the current one.
        add(ring[prev][p0], ring[prev][p1], ring[cur][p0]);
        add(ring[prev][p1], ring[cur][p1], ring[cur][p0]);
      }
    }
  }
  for (int i = 0; i < face; ++i) {
    ContactFace& f = body.faces[i];
    const Vec3& p = f.corners[0]->bodyPosition;
    // The corner order sets the side the normal faces, so swapping an edge's curveA and curveB
    // turns it round.
    Vec3 n = Cross(f.corners[1]->bodyPosition - p, f.corners[2]->bodyPosition - p);
    Vec3Normalize(n);
    f.localNormal = n;
  }
  return ": OK";
}

bool WorldModel::Read(DataFile& f, int version) {
  Free();
  kind = static_cast<uint8_t>(f.ReadByte());
  byte1 = static_cast<uint8_t>(f.ReadByte());
  flags = static_cast<uint8_t>(f.ReadByte());
  byte3 = static_cast<uint8_t>(f.ReadByte());
  scale = f.ReadFloat();
  for (float& p : bodyParams) p = f.ReadFloat();
  density = f.ReadFloat();
  // These floats are in the record only when bit 1 is set, and Write tests the same bit.
  if (flags & 2) extra[0] = f.ReadFloat(), extra[1] = f.ReadFloat();
  byte4 = static_cast<uint8_t>(f.ReadByte());
  movable = static_cast<uint8_t>(f.ReadByte());
  layoutFlag = static_cast<uint8_t>(f.ReadByte());
  garageFlag = static_cast<uint8_t>(f.ReadByte());
  // Checked before the kind is used, so a truncated header does not start an object reader.
  if (f.Failed()) return false;
  if (kind == 0) {
    model = std::make_unique<ObjectModel>();
    InitObjectModel(*model);
    if (!ReadObjectModel(*model, f, version, true, 1, true, nullptr)) {
      // A failed read leaves the entry without an object, though the header values stay.
      model.reset();
      return false;
    }
  } else if (kind == 1) {
    outline = std::make_unique<OutlineObject>();
    if (!outline->Read(f, version)) {
      outline.reset();
      return false;
    }
  }
  return !f.Failed();
}

void WorldModel::Write(DataFile& f) const {
  for (uint8_t b : {kind, byte1, flags, byte3}) f.WriteByte(b);
  f.WriteFloat(scale);
  for (float p : bodyParams) f.WriteFloat(p);
  f.WriteFloat(density);
  if (flags & 2) f.WriteFloat(extra[0]), f.WriteFloat(extra[1]);
  for (uint8_t b : {byte4, movable, layoutFlag, garageFlag}) f.WriteByte(b);
  if (kind == 0 && model) WriteObjectModel(*model, f, true);
  if (kind == 1 && outline) outline->Write(f);
}

std::string WorldModel::Name() const {
  if (kind == 0 && model) return model->name;
  if (kind == 1 && outline) return outline->name;
  return "";
}

void WorldModel::Free() {
  // The scene node goes first, then the model's contents, then the model itself. Repeated calls do
  // no harm, which matters because both Read and the destructor call this.
  node.reset();
  if (model) FreeObjectModel(*model);
  model.reset();
  outline.reset();
}

}  // namespace kvz

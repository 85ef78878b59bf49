// Cloth flags: a sheet of 4 x 5 mass points hanging from a pole by its first column, with a point in the
// middle of every cell, joined by springs, pulled down by gravity and pushed by the wind. A flag moves
// only while it is seen, in the race clock's 10 ms steps, and is drawn from both sides.
#include <algorithm>
#include <cmath>

#include "core/dmath.h"
#include "core/fixed.h"
#include "render/batch.h"
#include "render/camera.h"
#include "render/colour.h"
#include "render/material.h"
#include "render/scene_node.h"
#include "render/shared_textures.h"
#include "render/transform.h"
#include "world/material.h"
#include "world/scenery.h"
#include "world/world.h"
#include "world/world_draw.h"

namespace kvz {

namespace {

// The literals 3 and 4 in SheetOf, Draw and the centres index are kRows - 1 and kColumns - 1, so a
// change of the grid must change them too.
constexpr int kRows = kClothRows, kColumns = kClothColumns;
constexpr float kStep = 0.01f;
// A spring shorter than this has no direction: it is left out rather than divide by its length.
constexpr float kShortestSpring = 1e-6f;

void Difference(const ClothPoint& a, const ClothPoint& b, float out[3]) {
  out[0] = float(int64_t(b.position.x) - a.position.x) * kFixedToFloat;
  out[1] = float(int64_t(b.position.y) - a.position.y) * kFixedToFloat;
  out[2] = float(int64_t(b.position.z) - a.position.z) * kFixedToFloat;
}

void Cross(const float a[3], const float b[3], float scale, float out[3]) {
  out[0] = (a[1] * b[2] - a[2] * b[1]) * scale;
  out[1] = (a[2] * b[0] - a[0] * b[2]) * scale;
  out[2] = (a[0] * b[1] - a[1] * b[0]) * scale;
}

// out's normal = (below - above) x (next - previous) x scale.
void ClothNormal(ClothPoint& out, const ClothPoint& above, const ClothPoint& below, const ClothPoint& previous,
                 const ClothPoint& next, float scale) {
  float down[3], along[3];
  Difference(above, below, down);
  Difference(previous, next, along);
  Cross(down, along, scale, out.normal);
}

struct Sheet {
  float mass, columnSpacing, rowSpacing, halfDiagonal, area, stiffness, damping, weight;
};

Sheet SheetOf(const ClothObject& c, float gravity) {
  Sheet s;
  // The sheet has 20 grid points and 12 cell centres, 32 in all, so a flag of 2 by 1.5 gives each
  // point 3 / 32 = 0.094.
  s.mass = c.width * c.height / 32.0f;
  s.columnSpacing = c.width / 4.0f;
  s.rowSpacing = c.height / 3.0f;
  s.halfDiagonal = std::sqrt(s.columnSpacing * s.columnSpacing + s.rowSpacing * s.rowSpacing) / 2.0f;
  s.area = s.columnSpacing * s.rowSpacing;
  // Stiffness, damping, weight and the wind push in Step all grow with mass, and Step divides by
  // mass again, so the acceleration for a given stretch is the same for light and heavy points.
  s.stiffness = 6000.0f * s.mass;
  s.damping = 2.0f * s.mass;
  s.weight = s.mass * gravity;
  return s;
}

float WorldGravity() { return g_trackWorld ? g_trackWorld->gravity : -9.81f; }

// The low byte of the world's step clock: one count per 10 ms step of the race.
uint8_t StepClock() { return g_trackWorld ? uint8_t(g_trackWorld->worldClock / 10) : 0; }

void GridNormal(ClothObject& c, const Sheet& s, int r, int col) {
  // A missing neighbour is the point itself; a difference over two spacings counts half.
  const int up = std::max(r - 1, 0), down = std::min(r + 1, kRows - 1);
  const int left = std::max(col - 1, 0), right = std::min(col + 1, kColumns - 1);
  // Dividing by the cell area gives a flat, unstretched sheet normals of length 1, at its edges as
  // well as inside. They are not normalised afterwards, so a stretched part has longer normals and
  // catches more wind.
  float scale = 1.0f / s.area;
  if (down - up == 2) scale *= 0.5f;
  if (right - left == 2) scale *= 0.5f;
  ClothNormal(c.At(r, col), c.At(up, col), c.At(down, col), c.At(r, left), c.At(r, right), scale);
}

}  // namespace

// Adds equal and opposite forces to both ends and moves nothing. The change in length is held to
// half the rest length either way, and a shortened spring pushes with an eighth of the force, so
// the sheet folds easily but resists stretching. With rest length 0.4, a length of 0.5 pulls with
// 0.1 x stiffness, 1.0 with the capped 0.2 x stiffness, and 0.3 pushes with 0.1 x stiffness / 8.
void ClothSpring(ClothPoint& a, ClothPoint& b, float restLength, float stiffness) {
  float d[3];
  Difference(a, b, d);
  const float l = std::sqrt(d[0] * d[0] + d[1] * d[1] + d[2] * d[2]);
  if (l < kShortestSpring) return;
  const float e = std::max(l - restLength, -restLength / 2.0f);
  const float f = stiffness * std::min(restLength / 2.0f, e);
  const float k = (l >= restLength ? f : f / 8.0f) / l;
  for (int i = 0; i < 3; ++i) {
    a.force[i] += d[i] * k;
    b.force[i] -= d[i] * k;
  }
}

void ClothObject::Init() {
  flagByte |= 4;
  SetBoxToPosition();
  centre = {x, y, RoundEven((poleHeight - height / 2.0f) * 65536.0f)};
  // The sheet can swing any way round the pole, so the radius reaches from the middle of the fixed
  // edge to a far corner: width 1.5 and height 4 give sqrt(2.25 + 4) = 2.5.
  boundingRadius = RoundEven(std::sqrt(width * width + height * height / 4.0f) * 65536.0f);
  Reset();
}

// Lays the sheet out flat from the pole along +x, without velocity. Column 0 is not free and stays
// where it is put here. The force of each point starts as its weight, because Step adds to the
// force it finds and leaves the weight behind for the next step.
void ClothObject::Reset() {
  const Sheet s = SheetOf(*this, WorldGravity());
  const int32_t top = RoundEven(poleHeight * 65536.0f);
  auto rest = [&](ClothPoint& p, float across, float down, bool free) {
    p = ClothPoint{};
    p.free = free ? 1 : 0;
    p.position = {Low32(int64_t(x) + RoundEven(across * 65536.0f)), y, Low32(int64_t(top) - RoundEven(down * 65536.0f))};
    p.force[2] = s.weight;
  };
  for (int r = 0; r < kRows; ++r)
    for (int c = 0; c < kColumns; ++c)
      rest(At(r, c), float(c) * s.columnSpacing, float(r) * s.rowSpacing, c > 0);
  for (int r = 1; r < kRows; ++r)
    for (int c = 1; c < kColumns; ++c)
      rest(centres[(r - 1) * 4 + c - 1], float(c) * s.columnSpacing - s.columnSpacing / 2.0f,
           float(r) * s.rowSpacing - s.rowSpacing / 2.0f, true);
  lastStep = 0;
}

// Gathers springs and normals for the whole sheet first and moves the points only afterwards, so
// that every force comes from the same positions. Moving points inside the loops would make the
// result depend on their order.
void ClothObject::Step(const float wind[3], float gravity) {
  const Sheet s = SheetOf(*this, gravity);
  GridNormal(*this, s, 0, 0);
  for (int c = 1; c < kColumns; ++c) {
    ClothSpring(At(0, c - 1), At(0, c), s.columnSpacing, s.stiffness);
    GridNormal(*this, s, 0, c);
  }
  const float toCentre = 0.25f / (s.halfDiagonal * s.halfDiagonal);
  for (int r = 1; r < kRows; ++r) {
    GridNormal(*this, s, r, 0);
    for (int c = 1; c < kColumns; ++c) {
      ClothSpring(At(r, c - 1), At(r, c), s.columnSpacing, s.stiffness);
      ClothSpring(At(r, c), At(r - 1, c), s.rowSpacing, s.stiffness);
      GridNormal(*this, s, r, c);
      ClothPoint& m = centres[(r - 1) * 4 + c - 1];
      // Tying each centre to its four corners keeps the cell from skewing, which the side springs
      // alone would allow without any change in their length.
      for (ClothPoint* corner : {&At(r, c), &At(r, c - 1), &At(r - 1, c), &At(r - 1, c - 1)})
        ClothSpring(m, *corner, s.halfDiagonal, s.stiffness);
      float a[3], b[3];
      Difference(At(r - 1, c - 1), At(r, c), a);
      Difference(At(r, c - 1), At(r - 1, c), b);
      Cross(a, b, toCentre, m.normal);
    }
  }
  auto move = [&](ClothPoint& p) {
    if (p.free) {
      // The push acts along the normal and is scaled by the wind's part along it, so a reversed
      // normal gives the same force and the wind presses alike on either side.
      const float q = s.mass * 10.0f * (p.normal[0] * wind[0] + p.normal[1] * wind[1] + p.normal[2] * wind[2]);
      int32_t* at[3] = {&p.position.x, &p.position.y, &p.position.z};
      for (int i = 0; i < 3; ++i) {
        p.force[i] += q * p.normal[i] - s.damping * p.velocity[i];
        // The position below uses the velocity just updated; stepping with the old one would feed
        // energy into the springs.
        p.velocity[i] += kStep / s.mass * p.force[i];
        *at[i] = Low32(int64_t(*at[i]) + RoundEven(kStep * p.velocity[i] * 65536.0f));
      }
    }
    p.force[0] = p.force[1] = 0.0f;
    p.force[2] = s.weight;
  };
  for (ClothPoint& p : grid) move(p);
  for (ClothPoint& p : centres) move(p);
}

void ClothObject::Draw() {
  World* w = g_trackWorld;
  if (g_sceneryDraw.hideCloth || !SphereInView(centre, boundingRadius)) return;

  // Out of view the sheet waits; back in view it catches up four steps at most.
  const uint8_t now = StepClock();
  // The byte difference survives the wrap of the clock: now 1 after lastStep 254 gives 3 steps.
  const int steps = std::min(uint8_t(now - lastStep), uint8_t(4));
  const float noWind[3] = {};
  for (int i = 0; i < steps; ++i) Step(w ? w->wind.vector : noWind, WorldGravity());
  lastStep = now;

  const TrackMaterial* m = w ? w->materials.Get(material) : nullptr;
  Material* look = nullptr;
  if (m && w->drawing && size_t(material) < w->drawing->materials.size()) look = w->drawing->materials[material];
  float rw = 1.0f, rh = 1.0f, uOff = 0.0f, vOff = 0.0f;
  const float* o = TextureOrientation(0);
  ColourBytes colour{255, 255, 255, 0};
  if (m) {
    rw = m->bandValues[0] / 64.0f, rh = m->bandValues[1] / 64.0f;
    uOff = m->bandValues[2] / 64.0f, vOff = m->bandValues[3] / 64.0f;
    o = TextureOrientation(m->kindBytes[0]);
    colour = {m->litColour[0], m->litColour[1], m->litColour[2], m->litColour[3]};
  }
  const FixedMat3& view = ViewMatrixFixed.rotation;
  auto light = [&](const float n[3], float sign) {
    float t[3];
    for (int i = 0; i < 3; ++i)
      t[i] = sign * (float(view.At(i, 0)) * n[0] + float(view.At(i, 1)) * n[1] + float(view.At(i, 2)) * n[2]) * kFixedToFloat;
    return LightVertexColour({RoundEven(t[0] * 65536.0f), RoundEven(t[1] * 65536.0f), RoundEven(t[2] * 65536.0f)}, colour);
  };

  Begin3DBatch(look ? look : GetDefaultMaterial(), 0, 0);
  int front[kRows * kColumns], back[kRows * kColumns];
  for (int r = 0; r < kRows; ++r)
    for (int c = 0; c < kColumns; ++c) {
      const ClothPoint& p = At(r, c);
      const float px = float(p.position.x) * kFixedToFloat, py = float(p.position.y) * kFixedToFloat;
      const float pz = float(p.position.z) * kFixedToFloat;
      const float v = (1.0f - vOff - rh) + rh * float(r) / 3.0f;
      const float uFront = uOff + rw * float(c) / 4.0f;
      // With bit 0 set both sides share u, so the picture looks mirrored from behind. Otherwise u
      // runs the other way and the picture reads the same from both sides: with uOff 0 and rw 1,
      // column 1 has 0.25 in front and 0.75 at the back.
      const float uBack = (clothFlags & 1) ? uFront : uOff + rw - rw * float(c) / 4.0f;
      auto add = [&](float u, uint32_t lit) {
        return Add3DVertex(px, py, pz, u * o[0] + v * o[1] + o[4], v * o[3] + u * o[2] + o[5], lit);
      };
      front[r * kColumns + c] = add(uFront, light(p.normal, 1.0f));
      back[r * kColumns + c] = add(uBack, light(p.normal, -1.0f));
    }
  for (int r = 1; r < kRows; ++r)
    for (int c = 1; c < kColumns; ++c) {
      const int a = r * kColumns + c, b = r * kColumns + c - 1, d = (r - 1) * kColumns + c - 1, e = (r - 1) * kColumns + c;
      Add3DQuad(front[a], front[b], front[d], front[e]);
      // The reversed corner order makes this quad face the other way.
      Add3DQuad(back[a], back[e], back[d], back[b]);
    }
  Flush3DBatch();
}

}  // namespace kvz

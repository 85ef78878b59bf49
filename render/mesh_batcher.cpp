/*
 * Sweeps a cross-section through space and joins each ring of points to the one before with
 * triangles. Setup lays the first ring, AddSegment lays and joins each further one, with null
 * points closing the sweep on the first ring, and Flush or ToMeshNode then writes the result out,
 * lit or unlit. Each vertex heads a chain of variants, one per surface and colour, and these
 * variants become the output vertices. Surfaces and palette sit in shared globals set by
 * SetBatchSurfaces before the sweep.
 */
#include "render/mesh_batcher.h"

#include <algorithm>
#include <cmath>
#include <cstring>
#include <map>
#include <utility>

#include "core/dmath.h"
#include "core/vecmath.h"
#include "core/log.h"
#include "render/material.h"
#include "render/model_build.h"
#include "render/shared_textures.h"
#include "render/texture.h"

namespace kvz {

MeshBatcher g_meshBatcher;

namespace {

// The tables are borrowed, not copied, and variants keep pointers into their colours. They must
// stay valid and unchanged until the sweep has been written out.
const BatchSurface* g_surfaces = nullptr;
int g_surfaceCount = 0;
const ColourBytes* g_palette = nullptr;
int g_paletteCount = 0;
bool g_fourTriangles = false;
const BatchSurface g_plainSurface{};

// True when each axis differs by less than 256 fixed-point steps, 1/256 of a unit. Widening to 64
// bits first keeps abs defined for the lowest 32-bit value.
bool Near(const FixedVec3& d) { return std::abs(int64_t(d.x)) < 256 && std::abs(int64_t(d.y)) < 256 && std::abs(int64_t(d.z)) < 256; }

FixedVec3 Sub(const FixedVec3& a, const FixedVec3& b) {
  return FixedVec3{Low32(int64_t(a.x) - b.x), Low32(int64_t(a.y) - b.y), Low32(int64_t(a.z) - b.z)};
}

// f is a 16.16 fraction, 65536 standing for the whole way. From 0 to 100 with f = 32768 the step
// is (100 * 32768) >> 16 = 50.
FixedVec3 Lerp(const FixedVec3& a, const FixedVec3& b, int32_t f) {
  return FixedVec3{Low32(a.x + (((int64_t(b.x) - a.x) * f) >> 16)), Low32(a.y + (((int64_t(b.y) - a.y) * f) >> 16)),
                   Low32(a.z + (((int64_t(b.z) - a.z) * f) >> 16))};
}

bool IsZero(const FixedVec3& v) { return v.x == 0 && v.y == 0 && v.z == 0; }

}  // namespace

void SetBatchSurfaces(const BatchSurface* surfaces, int count, const ColourBytes* palette, int paletteCount,
                      bool fourTriangles) {
  g_surfaces = surfaces;
  // A null table gets a count of zero, so later code needs only the index test and no null check.
  g_surfaceCount = surfaces ? std::max(0, count) : 0;
  g_palette = palette;
  g_paletteCount = palette ? std::max(0, paletteCount) : 0;
  g_fourTriangles = fourTriangles;
}

MeshBatcher::MeshBatcher() {
  // Vertices and triangles get their full size once and are reused by every sweep; the counters
  // tell how much is in use.
  vertices_.resize(kBatcherVertices);
  triangles_.resize(kBatcherTriangles);
  variants_.reserve(256);
}

const BatchSurface* MeshBatcher::SurfaceOf(int segment) const {
  const int s = segments_[size_t(segment)].surface;
  return s < g_surfaceCount ? &g_surfaces[s] : &g_plainSurface;
}

void MeshBatcher::Setup(bool modeFlag, const ColourBytes* colourTable, int colourTableCount, int segmentCount,
                        const BatchSegment* segments, int pointCount, const FixedVec3* points,
                        const FixedVec3* normals, int ringCount, bool perMaterial, int32_t value, float step,
                        float tilingFactor, bool retexture) {
  modeFlag_ = modeFlag;
  colourTable_ = colourTable;
  colourTableCount_ = colourTable ? std::max(0, colourTableCount) : 0;
  perMaterial_ = perMaterial;
  retexture_ = retexture;
  callerValue = value;
  textureStep = step;
  tilingFactor_ = tilingFactor;
  vertexCount_ = triangleCount_ = 0;
  ringsAdded_ = 0;
  ringTotal_ = ringCount;
  ringIndex_ = 0;
  variants_.clear();
  segments_.clear();
  rings_.clear();
  // Each segment joins points 2i and 2i + 1 of a ring: segments past the points are left out.
  const int usable = std::clamp(segments ? segmentCount : 0, 0, std::max(0, pointCount) / 2);
  if (usable < segmentCount) WriteLogFormat("MeshBatcher::Setup : %d segments for %d points", segmentCount, pointCount);
  for (int i = 0; i < usable; ++i) {
    BatchSegment s = segments[i];
    // The caller's own point numbers are overwritten, since a ring is laid out as consecutive
    // pairs.
    s.startPoint = 2 * i;
    s.endPoint = 2 * i + 1;
    segments_.push_back(s);
    rings_.push_back(Ring{});
  }
  // The first ring is copied because FillClosingVertices needs it after the caller's arrays may be
  // gone.
  firstPoints_.assign(points, points + (points ? 2 * usable : 0));
  if (normals)
    firstNormals_.assign(normals, normals + 2 * usable);
  else
    firstNormals_.assign(size_t(2 * usable), FixedVec3{});
  Prepare();
  if (!points) return;
  FillVertices(points, normals);
  // Makes the first ring the previous one, so that the first AddSegment has something to join to.
  AdvanceRing();
}

void MeshBatcher::Prepare() {
  // Works out what one ring costs, which AddSegment checks before it adds anything. This start
  // counts the two end points of each segment.
  ringVertices_ = 2 * static_cast<int>(segments_.size());
  ringTriangles_ = 0;
  states_.clear();
  if (!perMaterial_) {
    State s;
    // Without materials per segment the whole sweep shares state 0, and so gives a single output
    // range.
    s.material = modeFlag_ ? nullptr : g_shared.plainWhite;
    states_.push_back(s);
    for (Ring& r : rings_) r.state = 0;
    ringTriangles_ = 2 * static_cast<int>(segments_.size());
    return;
  }
  bool reported = false;
  for (size_t i = 0; i < segments_.size(); ++i) {
    const BatchSurface* S = SurfaceOf(int(i));
    Material* m = S->material;
    if (retexture_) m = GetMaterialByName(S->textureName, g_vertexLighting.overbright ? 1 : 0, 0, 0, 0, 0, nullptr);
    // Segments with the same material share a state, and its flag bytes come from the first
    // surface that used it.
    auto it = std::find_if(states_.begin(), states_.end(), [&](const State& s) { return s.material == m; });
    int slot = int(it - states_.begin());
    if (it == states_.end()) {
      if (int(states_.size()) < kBatcherStates) {
        State s;
        s.bytes[1] = (S->flags[3] & 4) ? 1 : 0;
        s.bytes[2] = (S->flags[0] & 8) ? 1 : 0;
        s.material = m;
        states_.push_back(s);
      } else {
        if (!reported) WriteLogFormat("MeshBatcher::Prepare : more than %d materials in one sweep", kBatcherStates);
        reported = true;
        // With the state list full, the segment is drawn with the first material instead of being
        // dropped.
        slot = 0;
      }
    }
    rings_[i].state = slot;
    // A segment cut into 4 spans has 3 inner points besides its ends and needs 8 triangles per
    // ring step.
    ringVertices_ += S->Subdivisions() - 1;
    ringTriangles_ += 2 * S->Subdivisions();
  }
}

int MeshBatcher::AddVertex(const FixedVec3& p, const FixedVec3& n, float u, float v, int orientation) {
  // A full buffer gives -1, which FillRing turns into a strip that JoinRing skips.
  if (vertexCount_ >= kBatcherVertices) return -1;
  if (orientation >= 0) OrientUV(orientation, u, v);
  Vertex& out = vertices_[size_t(vertexCount_)];
  // The slot may hold a vertex of an earlier sweep, so its variant chain has to be reset as well.
  out = Vertex{};
  out.position = p;
  out.normal = n;
  out.u = u;
  out.v = v;
  return vertexCount_++;
}

void MeshBatcher::FillRing(const FixedVec3* points, const FixedVec3* normals, bool closing) {
  const bool firstRing = ringIndex_ == 0;
  const bool lastRing = closing || ringIndex_ >= ringTotal_;
  for (size_t i = 0; i < segments_.size(); ++i) {
    const BatchSegment& seg = segments_[i];
    const BatchSurface* S = SurfaceOf(int(i));
    Ring& ring = rings_[i];
    const FixedVec3 B = points[seg.startPoint], A = points[seg.endPoint];
    const FixedVec3 nB = normals ? normals[seg.startPoint] : FixedVec3{};
    const FixedVec3 nA = normals ? normals[seg.endPoint] : FixedVec3{};
    // The number of ring steps one texture repeat spans, at least 1 so that the remainder below is
    // defined.
    const int tiling = std::max(1, RoundEven(S->repeatCount * tilingFactor_));
    // One texel of the texture's width, used to keep coordinates off the image's edge. Across the
    // segment it is doubled for a texture with a single level.
    const float g = (S->texture && S->texture->width > 0) ? 1.0f / float(S->texture->width) : 0.0f;
    const float uInset = (S->texture && S->texture->levels == 1) ? 2.0f * g : g;
    float u0 = uInset + float(S->offsetU) / 64.0f;
    // Offsets and scales count in 64ths. The inset comes off both ends: scale 64, offset 0 and a
    // width of 128 with several levels run from 1/128 to 127/128.
    float uScale = float(S->scaleU) / 64.0f - 2.0f * uInset;
    const float vOffset = g + float(S->offsetV) / 64.0f;
    const float vScale = float(S->scaleV) / 64.0f - 2.0f * g;
    // With a tiling of 4, rings 0 to 3 sit at 0, 1/4, 1/2 and 3/4 of the texture, and ring 4 is
    // back at 0, where one repeat meets the next.
    const int F = ring.counter % tiling;
    float v[2] = {1.0f - (vOffset + float(F) / float(tiling) * vScale), 0.0f};
    int copies = 1;
    if (S->repeatCount > 0.0f && perMaterial_ && F == 0) {
      if (firstRing) {
        v[0] = 1.0f - vOffset;
      } else if (lastRing) {
        v[0] = 1.0f - (vOffset + vScale);
      } else {
        // The seam ring ends one repeat of the texture and starts the next.
        v[0] = 1.0f - (vOffset + vScale);
        v[1] = 1.0f - vOffset;
        copies = 2;
      }
    }
    if (!modeFlag_ && (seg.lengthMode == 1 || seg.lengthMode == 2) && seg.referenceLength > 0.0f) {
      // A segment half as long as its reference shows half the texture width. With a scale of 0.8,
      // mode 1 keeps the start and covers 0.4, while mode 2 starts 0.4 further on.
      const float scaled = uScale * FixedDistance2D(B, A) / seg.referenceLength;
      if (seg.lengthMode == 2) u0 += uScale - scaled;  // the far end of the texture stays in place
      uScale = scaled;
    }
    const bool planar = S->mappingType == 1;
    // Planar coordinates depend on position alone, so both copies of a seam would be identical and
    // one is enough.
    if (planar) copies = 1;
    const auto emit = [&](const FixedVec3& p, const FixedVec3& n, float u, float vv) {
      if (!planar) return AddVertex(p, n, u, vv, S->orientation);
      FixedMat3 R;
      R.SetRotationZ(int32_t(-S->planarAngle * 10430.0f));
      FixedVec3 d = Sub(p, S->planarOrigin);
      // Height is dropped, so points above one another get the same coordinates.
      d.z = 0;
      FixedMat3::Transform(R, d, d);
      // The planar origin maps to the texture's centre, and v runs against the y axis. A point
      // half of planarSizeU along the turned x axis gets u = 1.
      const float pu = float(d.x) * kFixedToFloat / S->planarSizeU + 0.5f;
      const float pv = 0.5f - float(d.y) * kFixedToFloat / S->planarSizeV;
      return AddVertex(p, n, pu, pv, -1);
    };
    const std::vector<int32_t> none;
    const std::vector<int32_t>& fractions = perMaterial_ ? S->subdivisions : none;
    for (int k = 0; k < copies; ++k) {
      // Start, inner points and end must be added in this order: JoinRing reaches the points
      // between by counting up from the first index.
      const int first = emit(B, nB, u0, v[k]);
      for (int32_t f : fractions) emit(Lerp(B, A, f), Lerp(nB, nA, f), u0 + float(f) * kFixedToFloat * uScale, v[k]);
      const int last = emit(A, nA, u0 + uScale, v[k]);
      const bool whole = first >= 0 && last >= 0;
      if (k == 0) {
        ring.curFirst = whole ? first : -1;
        ring.curLast = whole ? last : -1;
        // The first copy ends the strip from the previous ring and clears any seam left from
        // before; a second copy then fills the next pair.
        ring.nextFirst = ring.nextLast = -1;
      } else {
        ring.nextFirst = whole ? first : -1;
        ring.nextLast = whole ? last : -1;
      }
    }
    ++ring.counter;
  }
}

void MeshBatcher::FillVertices(const FixedVec3* points, const FixedVec3* normals) { FillRing(points, normals, false); }

// Lays new vertices at the first ring's positions instead of reusing the old ones, as the texture
// coordinates at the end of the sweep can differ.
void MeshBatcher::FillClosingVertices() {
  if (firstPoints_.empty()) return;
  FillRing(firstPoints_.data(), firstNormals_.data(), true);
}

void MeshBatcher::AdvanceRing() {
  for (Ring& r : rings_) {
    // After a seam the next strip starts from the second copy, where the texture begins again.
    const bool seam = r.nextFirst >= 0;
    r.prevFirst = seam ? r.nextFirst : r.curFirst;
    r.prevLast = seam ? r.nextLast : r.curLast;
  }
}

bool MeshBatcher::AddSegment(const FixedVec3* points, const FixedVec3* normals) {
  // Tested before anything changes, so on false the batch still holds complete rings only.
  if (vertexCount_ + ringVertices_ > kBatcherVertices || triangleCount_ + ringTriangles_ > kBatcherTriangles)
    return false;
  // Counted up first because FillRing tells the first and last ring by this number.
  ++ringIndex_;
  if (points)
    FillVertices(points, normals);
  else
    FillClosingVertices();
  for (size_t i = 0; i < segments_.size(); ++i) JoinRing(int(i));
  // Raised only after the joins, which choose their pattern row by it.
  ++ringsAdded_;
  if (ringIndex_ < ringTotal_) AdvanceRing();
  return true;
}

void MeshBatcher::JoinRing(int segment) {
  const Ring& r = rings_[size_t(segment)];
  if (r.prevFirst < 0 || r.curFirst < 0) return;
  const BatchSurface* S = SurfaceOf(segment);
  // Takes the shorter of the two strips, so that p + 1 and c + 1 stay inside both rings.
  const int quads = std::min(r.prevLast - r.prevFirst, r.curLast - r.curFirst);
  if (!perMaterial_) {
    if (!(S->flags[0] & 2)) return;
    const int index = 43 + S->colourByte;
    // A palette entry past the end of the table is replaced by the surface's own colour.
    const uint8_t* colour = index < g_paletteCount ? &g_palette[index].r : S->colour;
    for (int q = 0; q < quads; ++q) {
      const int p = r.prevFirst + q, c = r.curFirst + q;
      AddTriangle(p, p + 1, c, colour, segment, S);
      AddTriangle(p + 1, c + 1, c, colour, segment, S);
    }
    return;
  }
  const int entries = g_fourTriangles ? 4 : 1;
  const size_t rowSize = size_t(quads) * entries;
  // Patterns count only if all their rows are present: 2 patterns of 3 quads with 4 entries each
  // need 24 bytes. Otherwise the surface is filled plainly.
  const bool patterned = S->patternCount > 0 && S->patterns.size() >= size_t(S->patternCount) * rowSize;
  if (!patterned) {
    // A surface without patterns covers every quad in its own colour.
    for (int q = 0; q < quads; ++q) {
      const int p = r.prevFirst + q, c = r.curFirst + q;
      AddTriangle(p, p + 1, c, S->colour, segment, S);
      AddTriangle(p + 1, c + 1, c, S->colour, segment, S);
    }
    return;
  }
  // Rows repeat along the sweep: with 2 patterns the third joined ring uses row 0 again.
  const uint8_t* row = S->patterns.data() + size_t(ringsAdded_ % S->patternCount) * rowSize;
  const auto colourOf = [&](uint8_t e) -> const uint8_t* {
    // An entry of 255, or one past the colour list, gives null and leaves a hole there.
    return (e != 255 && e < S->colours.size()) ? &S->colours[e].r : nullptr;
  };
  for (int q = 0; q < quads; ++q) {
    const int p = r.prevFirst + q, c = r.curFirst + q;
    if (g_fourTriangles) {
      // Each quad offers both diagonals; the pattern picks the triangles.
      const int corner[4][3] = {{p, p + 1, c + 1}, {p + 1, c + 1, c}, {c + 1, c, p}, {c, p, p + 1}};
      // Entries 0 and 2 fill the quad along one diagonal, 1 and 3 along the other.
      for (int k = 0; k < 4; ++k)
        if (const uint8_t* colour = colourOf(row[size_t(q) * 4 + size_t(k)]))
          AddTriangle(corner[k][0], corner[k][1], corner[k][2], colour, segment, S);
    } else if (const uint8_t* colour = colourOf(row[q])) {
      AddTriangle(p, p + 1, c, colour, segment, S);
      AddTriangle(p + 1, c + 1, c, colour, segment, S);
    }
  }
}

int MeshBatcher::FindVariant(int vertex, const BatchSurface* surface, const uint8_t* colour, const FixedVec3& face) {
  Vertex& v = vertices_[size_t(vertex)];
  int last = -1;
  for (int i = v.firstVariant; i >= 0; i = variants_[size_t(i)].next) {
    const Variant& var = variants_[size_t(i)];
    // Colours are compared by their four bytes, so equal colours at different addresses share a
    // variant.
    if (var.surface == surface && std::memcmp(var.colour, colour, 4) == 0) return i;
    // Remembers the chain's tail, so that new variants are appended and the chain keeps its
    // creation order. Links are indices because the vector may move as it grows.
    last = i;
  }
  Variant var;
  var.surface = surface;
  var.colour = colour;
  // Flag 4 forces a normal straight up. Otherwise the vertex's own normal is used, or, if that is
  // zero, the face normal of the triangle that first needed this variant.
  var.normal = (colour[3] & 4) ? FixedVec3{0, 0, kFixedOne} : (!IsZero(v.normal) ? v.normal : face);
  const int index = static_cast<int>(variants_.size());
  variants_.push_back(var);
  if (last < 0)
    v.firstVariant = index;
  else
    variants_[size_t(last)].next = index;
  return index;
}

void MeshBatcher::AddTriangle(int a, int b, int c, const uint8_t* colour, int segment, const BatchSurface* surface) {
  if (a < 0 || b < 0 || c < 0 || a >= vertexCount_ || b >= vertexCount_ || c >= vertexCount_ || !colour) return;
  // Room for three variants is required because each corner may need a new one.
  if (triangleCount_ >= kBatcherTriangles || variants_.size() + 3 > size_t(kBatcherVariants)) return;
  const FixedVec3 d1 = Sub(vertices_[size_t(b)].position, vertices_[size_t(a)].position);
  const FixedVec3 d2 = Sub(vertices_[size_t(c)].position, vertices_[size_t(a)].position);
  // Drops triangles with two nearly equal corners, before they take a slot or create variants. The
  // third test covers the edge between b and c.
  if (Near(d1) || Near(d2) || Near(Sub(d1, d2))) return;
  Triangle& t = triangles_[size_t(triangleCount_++)];
  FixedCrossNormal(d1, d2, t.normal);
  const int corners[3] = {a, b, c};
  for (int k = 0; k < 3; ++k) {
    t.vertex[k] = corners[k];
    t.variant[k] = FindVariant(corners[k], surface, colour, t.normal);
  }
  t.state = rings_.empty() ? 0 : rings_[size_t(segment)].state;
}

void MeshBatcher::LightVariant(LitVertex& out, const Variant& var, const FixedVec3& n, int* cursor) const {
  const uint8_t* c = var.colour;
  const bool fixed = c[3] & 1;
  const ColourBytes* entry = nullptr;
  if (colourTable_) {
    if (*cursor < colourTableCount_) entry = &colourTable_[*cursor];
    // Advances for fixed colours too, so that the table stays in step with the order in which
    // Flush visits the variants.
    ++*cursor;
  }
  if (fixed || !entry) {
    LightLevelVertex(out, c, n, 0);
    return;
  }
  // The table's colour stands for the ambient light; flagged entries add half the sun.
  const LightingState& L = g_vertexLighting;
  // With a shift of 7 a light of 128 leaves the colour as it is: (128 * 200) >> 7 = 200.
  // Overbright shifts by 8 and halves that to 100.
  const int shift = 7 + (L.overbright ? 1 : 0);
  const int64_t s = (int64_t(n.x) * L.worldLight.x + int64_t(n.y) * L.worldLight.y + int64_t(n.z) * L.worldLight.z) >> 16;
  const uint8_t* e = &entry->r;
  int lit[3], dark[3];
  for (int k = 0; k < 3; ++k) {
    int64_t l = e[k];
    // Taken before the sun is added, so this colour holds the table's light alone.
    dark[k] = int(std::min<int64_t>((std::min<int64_t>(l, 255) * c[k]) >> shift, 255));
    // Surfaces facing away from the sun get nothing. With s = 32768 and a sun of 200 the share is
    // 100, and half of it, 50, is added.
    if ((entry->a & 1) && s > 0) l += ((s * L.sun[k]) >> 16) >> 1;
    lit[k] = int(std::min<int64_t>((std::min<int64_t>(l, 255) * c[k]) >> shift, 255));
  }
  out.colour = L.packer(lit[0], lit[1], lit[2]);
  out.colourNoSun = L.packer(dark[0], dark[1], dark[2]);
}

MaterialRange MeshBatcher::StateRange(size_t state, int32_t points, int32_t triangles) const {
  MaterialRange r;
  r.flags = uint8_t((states_[state].bytes[1] ? kRangeEnvMapped : 0) | (states_[state].bytes[2] ? 2 : 0));
  r.material = states_[state].material;
  r.pointCount = points;
  r.triangleCount = triangles;
  return r;
}

std::unique_ptr<LitMeshLevel> MeshBatcher::Flush(const int32_t* edges, int edgeCount) {
  auto level = std::make_unique<LitMeshLevel>();
  // An empty batch still gives a level, only without contents, so the caller does not get null.
  // The batch itself is left unchanged here and is reset by Setup.
  if (triangleCount_ == 0) return level;
  // One lit vertex per variant, in vertex order, each vertex's variants in chain order.
  std::vector<int32_t> litOf(variants_.size(), -1);
  std::vector<LitVertex> lit;
  std::vector<const uint8_t*> litColour;
  int cursor = 0;
  for (int v = 0; v < vertexCount_; ++v) {
    const Vertex& vert = vertices_[size_t(v)];
    for (int i = vert.firstVariant; i >= 0; i = variants_[size_t(i)].next) {
      const Variant& var = variants_[size_t(i)];
      LitVertex lv;
      lv.position = vert.position;
      lv.normal[0] = float(var.normal.x) * kFixedToFloat;
      lv.normal[1] = float(var.normal.y) * kFixedToFloat;
      lv.normal[2] = float(var.normal.z) * kFixedToFloat;
      lv.u = vert.u;
      lv.v = vert.v;
      LightVariant(lv, var, var.normal, &cursor);
      // Maps the variant to its lit vertex for the triangles below. Vertices that no accepted
      // triangle used have no variants and so leave no output.
      litOf[size_t(i)] = int32_t(lit.size());
      lit.push_back(lv);
      litColour.push_back(var.colour);
    }
  }
  struct Tri {
    int32_t v[3];
    int32_t state;
  };
  std::vector<Tri> tris;
  for (int t = 0; t < triangleCount_; ++t) {
    const Triangle& bt = triangles_[size_t(t)];
    tris.push_back(Tri{{litOf[size_t(bt.variant[0])], litOf[size_t(bt.variant[1])], litOf[size_t(bt.variant[2])]}, bt.state});
  }
  // Edges shared with a finer neighbour are split at their midpoints, one midpoint per vertex pair.
  std::map<std::pair<int32_t, int32_t>, int32_t> midpoints;
  const size_t originalCount = tris.size();
  for (int e = 0; edges && e < edgeCount; ++e) {
    const int32_t index = edges[2 * e], code = edges[2 * e + 1];
    // Each pair names a triangle and an edge, code 1 being the edge from corner 0 to corner 1.
    // Only triangles present before splitting can be named.
    if (index < 0 || size_t(index) >= originalCount || code < 1 || code > 3) continue;
    Tri t = tris[size_t(index)];
    const int k = code - 1;
    const int32_t a = t.v[k], b = t.v[(k + 1) % 3];
    // Sorting the pair lets both triangles on an edge find the same midpoint, although they may
    // run along it in opposite directions.
    const auto key = std::make_pair(std::min(a, b), std::max(a, b));
    int32_t m;
    if (auto it = midpoints.find(key); it != midpoints.end()) {
      m = it->second;
    } else {
      // With the level full, the edge stays unsplit.
      if (lit.size() >= size_t(kMaxLevelVertices)) continue;
      const LitVertex &A = lit[size_t(a)], &Bv = lit[size_t(b)];
      LitVertex mid;
      mid.position = FixedVec3{Low32((int64_t(A.position.x) + Bv.position.x) >> 1),
                               Low32((int64_t(A.position.y) + Bv.position.y) >> 1),
                               Low32((int64_t(A.position.z) + Bv.position.z) >> 1)};
      Vec3 n{A.normal[0] + Bv.normal[0], A.normal[1] + Bv.normal[1], A.normal[2] + Bv.normal[2]};
      // Opposite normals cancel out, and the midpoint then points straight up.
      if (Vec3Normalize(n) == 0.0f) n = Vec3{0.0f, 0.0f, 1.0f};
      mid.normal[0] = n.x, mid.normal[1] = n.y, mid.normal[2] = n.z;
      mid.u = (A.u + Bv.u) * 0.5f;
      mid.v = (A.v + Bv.v) * 0.5f;
      const FixedVec3 nf = Vec3ToFixed(n);
      // The midpoint is lit afresh with corner a's colour instead of averaging the two lit
      // colours.
      LightLevelVertex(mid, litColour[size_t(a)], nf, 0);
      m = int32_t(lit.size());
      lit.push_back(mid);
      litColour.push_back(litColour[size_t(a)]);
      midpoints[key] = m;
    }
    // Splitting the first edge of (a, b, c) gives (a, m, c) and (m, b, c), both with the old
    // winding. The first keeps its index, so later pairs still find it.
    Tri first = t, second = t;
    first.v[(k + 1) % 3] = m;
    second.v[k] = m;
    tris[size_t(index)] = first;
    tris.push_back(second);
  }
  // One range per material state, with the vertices its triangles use, in order.
  for (size_t s = 0; s < states_.size(); ++s) {
    // Marks are -1 for unused and 0 for used, and a used one is then replaced by its output
    // position. A vertex used by two states is written once for each, which keeps every range
    // contiguous.
    std::vector<int32_t> local(lit.size(), -1);
    std::vector<int32_t> order;
    int32_t count = 0;
    for (const Tri& t : tris)
      if (t.state == int32_t(s))
        for (int32_t v : t.v)
          if (local[size_t(v)] < 0) local[size_t(v)] = 0;
    const int32_t base = int32_t(level->vertices.size());
    for (size_t v = 0; v < lit.size(); ++v)
      if (local[v] == 0) {
        local[v] = base + count++;
        level->vertices.push_back(lit[v]);
      }
    int32_t triangles = 0;
    for (const Tri& t : tris) {
      if (t.state != int32_t(s)) continue;
      LitTriangle lt;
      // Corners go in as 0, 2, 1, the reverse of the batcher's own order, which ToMeshNode keeps.
      lt.Set(local[size_t(t.v[0])], local[size_t(t.v[2])], local[size_t(t.v[1])]);
      level->triangles.push_back(lt);
      ++triangles;
    }
    if (count != 0 || triangles != 0) level->ranges.push_back(StateRange(s, count, triangles));
  }
  return level;
}

// Writes the same ranges as Flush but without lighting or edge splits, and replaces whatever the
// node held before.
void MeshBatcher::ToMeshNode(MeshNode& node) {
  node.points.clear();
  node.triangles.clear();
  node.ranges.clear();
  for (size_t s = 0; s < states_.size(); ++s) {
    std::vector<int32_t> local(variants_.size(), -1);
    for (int t = 0; t < triangleCount_; ++t)
      if (triangles_[size_t(t)].state == int32_t(s))
        for (int32_t v : triangles_[size_t(t)].variant) local[size_t(v)] = 0;
    const int32_t base = int32_t(node.points.size());
    int32_t count = 0;
    for (int v = 0; v < vertexCount_; ++v) {
      const Vertex& vert = vertices_[size_t(v)];
      for (int i = vert.firstVariant; i >= 0; i = variants_[size_t(i)].next) {
        // Skips variants this state does not use. Each variant sits in one chain and is visited
        // once, so a position of 0 cannot be mistaken for the mark.
        if (local[size_t(i)] != 0) continue;
        const Variant& var = variants_[size_t(i)];
        local[size_t(i)] = base + count++;
        MeshPoint p;
        p.position = vert.position;
        p.normal = var.normal;
        p.u = vert.u;
        p.v = vert.v;
        p.colour = var.colour;
        node.points.push_back(p);
      }
    }
    int32_t triangles = 0;
    for (int t = 0; t < triangleCount_; ++t) {
      const Triangle& bt = triangles_[size_t(t)];
      if (bt.state != int32_t(s)) continue;
      MeshTriangle mt;
      // Corners are stored in 16 bits, so the node's points must not exceed 65536.
      for (int k = 0; k < 3; ++k) mt.corners[k] = uint16_t(local[size_t(bt.variant[k])]);
      // Any corner would do, since the three variants of a triangle have equal colour bytes.
      mt.part = variants_[size_t(bt.variant[0])].colour;
      node.triangles.push_back(mt);
      ++triangles;
    }
    if (count != 0 || triangles != 0) node.ranges.push_back(StateRange(s, count, triangles));
  }
}

}  // namespace kvz

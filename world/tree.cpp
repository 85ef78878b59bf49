// Trees grown by program: a trunk, branches that split in two with directions drawn near their parent's,
// and crossed leaf quads at the tips. A tree keeps no geometry: it is grown again from its seed every
// time it is drawn, its branches pointing along the shared direction table that the wind sways.
#include <algorithm>
#include <cmath>
#include <vector>

#include "core/dmath.h"
#include "core/fixed.h"
#include "core/services.h"
#include "render/batch.h"
#include "render/camera.h"
#include "render/colour.h"
#include "render/material.h"
#include "render/scene_node.h"
#include "render/shared_textures.h"
#include "render/transform.h"
#include "world/scenery.h"
#include "world/world.h"
#include "world/world_draw.h"

namespace kvz {

SceneryDrawFlags g_sceneryDraw;

namespace {

constexpr float kHalfRoot2 = 0.7071f;
// Leaves one level deeper than the first leaf level are this much smaller (the cube root of one half).
constexpr float kDeeperLeaf = 0.7937f;
// A pair of siblings that keeps coming out too close takes what it has after this many draws.
constexpr int kSiblingTries = 64;

SpherePoint g_sphere[kSphereRings * kSphereSegments];

SpherePoint& Entry(int ring, int segment) { return g_sphere[ring * kSphereSegments + segment]; }

float Metres(int32_t v) { return float(v) * kFixedToFloat; }

void Normalise(float v[3]) {
  const float l = std::sqrt(v[0] * v[0] + v[1] * v[1] + v[2] * v[2]);
  if (l > 0.0f) v[0] /= l, v[1] /= l, v[2] /= l;
}

LightVec ToLight(const float v[3]) { return {RoundEven(v[0] * 65536.0f), RoundEven(v[1] * 65536.0f), RoundEven(v[2] * 65536.0f)}; }

// The view rotation applied to a world direction given in floats.
void TurnIntoView(const float in[3], float out[3]) {
  const FixedMat3& r = ViewMatrixFixed.rotation;
  for (int i = 0; i < 3; ++i)
    out[i] = (float(r.At(i, 0)) * in[0] + float(r.At(i, 1)) * in[1] + float(r.At(i, 2)) * in[2]) * kFixedToFloat;
}

// A tree's own generator: 5x + 1 on 16 bits, started at its seed at every growth.
struct TreeRandom {
  int32_t r;
  int Next() {
    r = (r * 5 + 1) & 0xFFFF;
    return r;
  }
};

struct TreeNode {
  float end[3];
  int ring, segment, level;
};

struct Direction {
  float v[3];
};

// The table's rest direction of an entry, in metres.
Direction RestDirection(int ring, int segment) {
  const SpherePoint& p = GetSpherePoint(ring, segment);
  return {{Metres(p.rest.x), Metres(p.rest.y), Metres(p.rest.z)}};
}

// This frame's direction of an entry in view space.
Direction ViewDirection(int ring, int segment) {
  const SpherePoint& p = GetSpherePoint(ring, segment);
  return {{p.view[0], p.view[1], p.view[2]}};
}

// Grows the tree's 2 x leafCount - 1 nodes from the foot: node 0 is the trunk's top, the last leafCount
// nodes are the leaves (none for a bare trunk of one). dir gives the table's direction of an entry.
void Grow(const TreeObject& t, const float foot[3], Direction (*dir)(int ring, int segment), std::vector<TreeNode>& nodes) {
  const int leaves = std::clamp(t.leafCount, 1, kMaxTreeLeaves);
  const int spread = std::clamp(t.spread, 1, kMaxTreeSpread);
  const int span = 2 * spread + 1;
  nodes.resize(size_t(2 * leaves - 1));
  TreeRandom random{t.seed & 0xFFFF};
  {
    const Direction up = dir(0, 0);
    const float* d = up.v;
    TreeNode& trunk = nodes[0];
    for (int i = 0; i < 3; ++i) trunk.end[i] = foot[i] + d[i] * t.trunkHeight;
    trunk.ring = trunk.segment = trunk.level = 0;
  }
  float length = t.trunkHeight;
  for (int level = 1, first = 1; first < int(nodes.size()); ++level, first = 2 * first + 1) {
    length *= t.branchFactor;
    for (int m = 0; first + m < int(nodes.size()) && m < first + 1; ++m) {
      TreeNode& n = nodes[size_t(first + m)];
      const TreeNode& parent = nodes[size_t((first - 1) / 2 + m / 2)];
      float own = length;
      if (t.treeFlags & 2) own *= float((random.Next() & 7) + 7) / 14.0f;
      for (int tries = 0;; ++tries) {
        int segment = parent.segment + random.Next() % span - spread;
        int ring = parent.ring + random.Next() % span - spread;
        segment = ((segment % kSphereSegments) + kSphereSegments) % kSphereSegments;
        if (ring < 0 || ring > kSphereRings - 1) {
          ring = ring < 0 ? -ring : 2 * kSphereRings - 1 - ring;
          segment = (segment + kSphereSegments / 2) % kSphereSegments;
        }
        n.ring = ring, n.segment = segment;
        if (m % 2 == 0 || tries >= kSiblingTries) break;
        // The second of a pair leaves its sibling by two rings, or else by two segments.
        const TreeNode& sibling = nodes[size_t(first + m - 1)];
        int segments = std::abs(n.segment - sibling.segment);
        if (segments == kSphereSegments - 1) segments = 1;
        if (std::abs(n.ring - sibling.ring) >= 2 || segments >= 2) break;
      }
      n.level = level;
      const Direction d = dir(n.ring, n.segment);
      for (int i = 0; i < 3; ++i) n.end[i] = parent.end[i] + d.v[i] * own;
    }
  }
}

int FirstLeaf(const TreeObject& t) { return std::clamp(t.leafCount, 1, kMaxTreeLeaves) - 1; }

// Leaves on the first level that holds them have the record's size, one level deeper a little less.
float LeafScale(const TreeObject& t, const TreeNode& n) { return n.level > t.depth ? kDeeperLeaf : 1.0f; }

std::vector<TreeNode> g_nodes;  // the one work area, grown again at every use

}  // namespace

const SpherePoint& GetSpherePoint(int ring, int segment) {
  return Entry(std::clamp(ring, 0, kSphereRings - 1), ((segment % kSphereSegments) + kSphereSegments) % kSphereSegments);
}

void BuildSpherePointTable() {
  for (int i = 0; i < kSphereRings; ++i)
    for (int j = 0; j < kSphereSegments; ++j) {
      const float phi = float(i) * (12.0f * kPi / 180.0f), theta = float(j) * (15.0f * kPi / 180.0f);
      SpherePoint& p = Entry(i, j);
      p = SpherePoint{};
      p.rest = {RoundEven(DSin(phi) * DCos(theta) * 65536.0f), RoundEven(DSin(phi) * DSin(theta) * 65536.0f),
                RoundEven(DCos(phi) * 65536.0f)};
      p.current = p.rest;
      FixedVec3::UnitOrUp(p.current, p.unit);
    }
  g_sceneryDraw.sphereViewDone = false;
}

void SwaySphereTable(int frameMs, const float wind[3]) {
  const int steps = std::clamp(frameMs / 10, 1, 4);
  for (int s = 0; s < steps; ++s)
    for (SpherePoint& p : g_sphere) {
      const float ux = Metres(p.unit.x), uy = Metres(p.unit.y);
      const float push = std::fabs(uy * wind[0] + ux * wind[1]) * 0.003f;
      const int32_t rest[3] = {p.rest.x, p.rest.y, p.rest.z};
      int32_t* cur[3] = {&p.current.x, &p.current.y, &p.current.z};
      for (int i = 0; i < 3; ++i) {
        const float f = 2.0f * Metres(rest[i] - *cur[i]) + push * wind[i] - 0.5f * p.velocity[i];
        p.velocity[i] += 0.01f * f;
        *cur[i] += RoundEven(0.01f * p.velocity[i] * 65536.0f);
      }
      FixedVec3::UnitOrUp(p.current, p.unit);
    }
}

void UpdateSphereTableView() {
  g_sceneryDraw.sphereViewDone = true;
  for (SpherePoint& p : g_sphere) {
    const float u[3] = {Metres(p.unit.x), Metres(p.unit.y), Metres(p.unit.z)};
    TurnIntoView(u, p.view);
    const float* D = p.view;
    p.side[0] = -D[1], p.side[1] = D[0], p.side[2] = 0.0f;
    p.tip[0] = -D[0] * D[2], p.tip[1] = -D[1] * D[2], p.tip[2] = D[0] * D[0] + D[1] * D[1];
    Normalise(p.tip);
    // The horizontal perpendicular of the direction, the same for a vertical entry whatever its segment.
    float s[3] = {kHalfRoot2, 0.0f, 0.0f};
    if (p.unit.x != 0 || p.unit.y != 0) {
      s[0] = -u[1], s[1] = u[0];
      const float l = std::sqrt(s[0] * s[0] + s[1] * s[1]);
      s[0] *= kHalfRoot2 / l, s[1] *= kHalfRoot2 / l;
    }
    float S[3], W[3];
    TurnIntoView(s, S);
    W[0] = S[1] * D[2] - S[2] * D[1];
    W[1] = S[2] * D[0] - S[0] * D[2];
    W[2] = S[0] * D[1] - S[1] * D[0];
    for (int i = 0; i < 3; ++i) p.leafA[i] = S[i] + W[i], p.leafB[i] = W[i] - S[i];
  }
}

TreeObject::TreeObject() = default;

void TreeObject::Init() {
  SetBoxToPosition();
  const int leaves = std::clamp(leafCount, 1, kMaxTreeLeaves);
  depth = 0;
  while ((2 << depth) <= leaves) ++depth;
  if (contactRadius) contactRadius = static_cast<uint8_t>(std::clamp(RoundEven(trunkRadius * 100.0f), 1, 255));
  const float foot[3] = {Metres(x), Metres(y), baseHeight};
  Grow(*this, foot, RestDirection, g_nodes);
  // The box of the foot, the trunk's top and every leaf cluster; the sphere about its middle reaches
  // the farther end of the trunk and the largest cluster beyond.
  const float* top = g_nodes[0].end;
  float lo[3], hi[3];
  for (int a = 0; a < 3; ++a) lo[a] = std::min(foot[a], top[a]), hi[a] = std::max(foot[a], top[a]);
  float widest = 0.0f;
  for (size_t i = size_t(FirstLeaf(*this)); i < g_nodes.size() && i > 0; ++i) {
    const TreeNode& n = g_nodes[i];
    const float k = LeafScale(*this, n);
    const float half = std::sqrt(leafWidth * leafWidth / 4.0f + leafLength * leafLength / 4.0f) * k;
    widest = std::max(widest, half);
    const Direction d = RestDirection(n.ring, n.segment);
    for (int a = 0; a < 3; ++a) {
      const float c = n.end[a] + d.v[a] * leafLength * k / 2.0f;
      lo[a] = std::min(lo[a], c - half), hi[a] = std::max(hi[a], c + half);
    }
  }
  float mid[3], toFoot = 0.0f, toTop = 0.0f;
  for (int a = 0; a < 3; ++a) {
    mid[a] = (lo[a] + hi[a]) / 2.0f;
    toFoot += (mid[a] - foot[a]) * (mid[a] - foot[a]);
    toTop += (mid[a] - top[a]) * (mid[a] - top[a]);
  }
  centre = {RoundEven(mid[0] * 65536.0f), RoundEven(mid[1] * 65536.0f), RoundEven(mid[2] * 65536.0f)};
  boundingRadius = RoundEven((std::sqrt(std::max(toFoot, toTop)) + widest) * 65536.0f);
}

void TreeObject::Draw() {
  const Camera* cam = CurrentCamera;
  if (g_sceneryDraw.hideTrees || !SphereInView(centre, boundingRadius)) return;
  if (!g_sceneryDraw.sphereViewDone) UpdateSphereTableView();

  const float offset[3] = {float(int64_t(x) - cam->position.x) * kFixedToFloat,
                           float(int64_t(y) - cam->position.y) * kFixedToFloat,
                           baseHeight - float(cam->position.z) * kFixedToFloat};
  float foot[3];
  TurnIntoView(offset, foot);
  Grow(*this, foot, ViewDirection, g_nodes);
  const int firstLeaf = FirstLeaf(*this);
  const ColourBytes bark{trunkColour[0], trunkColour[1], trunkColour[2], trunkColour[3]};
  const ColourBytes leafy{leafColour[0], leafColour[1], leafColour[2], leafColour[3]};

  ResetViewMatrix();
  const int count = int(g_nodes.size());
  // Trunk and branches: camera-facing strips, each node's two vertices a step either side of its
  // direction (lit from either side), a leaf-level node one vertex lit from its tip.
  Begin3DBatch(g_shared.plainWhite ? g_shared.plainWhite : GetDefaultMaterial(), 0, 0);
  std::vector<int> first(size_t(count), -1);
  auto pair = [&](const float at[3], const SpherePoint& p, float w) {
    const float* D = p.view;
    const float neg[3] = {-p.side[0], -p.side[1], -p.side[2]};
    const int v = Add3DVertex(at[0] - D[1] * w, at[1] + D[0] * w, at[2], 0, 0, LightVertexColour(ToLight(p.side), bark));
    Add3DVertex(at[0] + D[1] * w, at[1] - D[0] * w, at[2], 0, 0, LightVertexColour(ToLight(neg), bark));
    return v;
  };
  {
    const SpherePoint& p = GetSpherePoint(0, 0);
    const int foot2 = pair(foot, p, trunkRadius);
    first[0] = pair(g_nodes[0].end, p, trunkRadius);
    Add3DQuad(foot2, first[0], first[0] + 1, foot2 + 1);
  }
  for (int i = 1; i < count; ++i) {
    const TreeNode& n = g_nodes[size_t(i)];
    const SpherePoint& p = GetSpherePoint(n.ring, n.segment);
    const int parent = first[size_t((i - 1) / 2)];
    if (i >= firstLeaf) {
      first[size_t(i)] = Add3DVertex(n.end[0], n.end[1], n.end[2], 0, 0, LightVertexColour(ToLight(p.tip), bark));
      Add3DTriangle(parent, first[size_t(i)], parent + 1);
    } else {
      first[size_t(i)] = pair(n.end, p, trunkRadius * std::pow(kHalfRoot2, float(n.level)));
      Add3DQuad(parent, first[size_t(i)], first[size_t(i)] + 1, parent + 1);
    }
  }
  Flush3DBatch();

  if (leafLength > 0.01f && leafWidth > 0.01f && firstLeaf > 0) {
    Material* leaves = g_shared.leaves[std::clamp(leafTexture, 0, 3)];
    Begin3DBatch(leaves ? leaves : GetDefaultMaterial(), 0, 0);
    for (int i = firstLeaf; i < count; ++i) {
      const TreeNode& n = g_nodes[size_t(i)];
      const SpherePoint& p = GetSpherePoint((treeFlags & 1) ? fixedRing : n.ring, n.segment);
      const float k = LeafScale(*this, n);
      const float half = leafWidth * k / 2.0f, along = leafLength * k;
      const float* P = n.end;
      for (int q = 0; q < 2; ++q) {
        // Two crossed quads, each lit by the other's axis from the side the viewer sees.
        const float* axis = q == 0 ? p.leafA : p.leafB;
        const float* normal = q == 0 ? p.leafB : p.leafA;
        const bool facing = normal[0] * P[0] + normal[1] * P[1] + normal[2] * P[2] < 0.0f;
        float lit[3] = {facing ? normal[0] : -normal[0], facing ? normal[1] : -normal[1], facing ? normal[2] : -normal[2]};
        Normalise(lit);
        const uint32_t colour = LightVertexColour(ToLight(lit), leafy);
        float corner[4][3];
        int v[4];
        for (int c = 0; c < 4; ++c) {
          const float s = (c & 1) ? half : -half, t = (c & 2) ? along : 0.0f;
          for (int a = 0; a < 3; ++a) corner[c][a] = P[a] + axis[a] * s + p.view[a] * t;
          v[c] = Add3DVertex(corner[c][0], corner[c][1], corner[c][2], float(c & 1), float((c >> 1) & 1), colour);
        }
        const int round[4] = {v[0], v[2], v[3], v[1]};
        const float* const at[4] = {corner[0], corner[2], corner[3], corner[1]};
        AddQuadSeenFromCamera(round, at);
      }
    }
    Flush3DBatch();
  }
  SetViewMatrix(ViewMatrixFloat);
}

}  // namespace kvz

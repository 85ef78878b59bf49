#pragma once
// The cross-section of an axle's tyre and rim in the plane of the wheel's axis (x across from the
// wheel's centre plane, y out from the axis): points with their colours, texture rows and kinds, and
// the edges between them. Its tyre part is revolved for every drawn wheel; its rigid part (the rim
// faces and the outline of the car's wheel model) once into a static mesh.
#include <cstdint>
#include <vector>

namespace kvz {

struct WheelDef;
struct RimDesign;

constexpr int kProfilePoints = 64;
constexpr int kProfileEdges = 32;
constexpr int kTyreEdges = 9;  // the first nine edges are the tyre's

enum ProfileKind : uint8_t { kProfileRigid = 0, kProfileRim = 1, kProfileSidewall = 2, kProfileTread = 3 };

struct TyreProfilePoint {
  float x = 0.0f, y = 0.0f;
  float normal[2] = {};  // lateral, radial
  float v = 0.0f;        // texture row of the tyre picture
  uint8_t colour[4] = {};
  uint8_t kind = 0;
  uint8_t zero = 0;
  uint8_t neighbourA = 0, neighbourB = 0;  // a sidewall point's normal comes from these
  float weight = 1.0f;
};

struct TyreProfileEdge {
  int32_t a = 0, b = 0;
  float normal[2] = {};
  float intercept = 0.0f, slope = 0.0f;  // the edge's line as seen from the axle: what a camera sees
};

struct TyreProfile {
  int32_t pointCount = 0;
  int32_t edgeCount = 0;
  TyreProfilePoint points[kProfilePoints];
  TyreProfileEdge edges[kProfileEdges];
};

// Builds the cross-section of a definition whose derived values are worked out: the tyre, the rim edge
// and the rim faces in the wheel model's colour (its inner face black when innerBlack), and the rim
// design's outline when one is given. False (profile empty) for a definition without a tyre.
bool BuildTyreProfile(const WheelDef& def, const uint8_t modelColour[4], bool innerBlack, bool roundProfile,
                      bool textureFlag, bool asymmetricShading, TyreProfile& out, const RimDesign* rim = nullptr);

// The static mesh of the profile's rigid points revolved over n segments: positions and normals in
// 16.16, texture coordinates from the model's texture region, triangles of three vertex indices.
struct WheelMeshVertex {
  int32_t position[3];
  int32_t normal[3];
  float u, v;
  const uint8_t* colour;
};
struct WheelMesh {
  std::vector<WheelMeshVertex> vertices;
  std::vector<uint16_t> triangles;  // three per triangle
};
// Texture region of the wheel model: bounds (16.16) and steps and offsets in 64ths.
struct WheelTextureRegion {
  int32_t yLow = 0, yHigh = 0, zLow = 0, zHigh = 0;
  uint8_t du = 64, dv = 64, us = 0, vs = 0;
};
void BuildWheelMesh(const TyreProfile& profile, int segments, const WheelTextureRegion& region, WheelMesh& out);

}  // namespace kvz

#pragma once
// Small bodies and a clean global state for the physics tests.
#include <gtest/gtest.h>

#include <memory>
#include <string>
#include <vector>

#include "core/dmath.h"
#include "core/log.h"
#include "vehicle/body.h"
#include "vehicle/contact.h"
#include "vehicle/physics_object.h"
#include "vehicle/ground.h"

namespace kvz::test {

inline FixedVec3 Metres(float x, float y, float z) {
  return FixedVec3{RoundEven(x * 65536.0f), RoundEven(y * 65536.0f), RoundEven(z * 65536.0f)};
}

inline float ToMetres(int32_t v) { return static_cast<float>(v) / 65536.0f; }

inline Mat3 Identity() {
  Mat3 m;
  m.SetIdentity();
  return m;
}

inline Mat3 RotationX(float radians) {
  Mat3 m;
  m.SetRotationXY(radians, 0.0f);
  return m;
}

// Corners of a box about its centre: bit 0 of the index +x, bit 1 +y, bit 2 +z.
inline std::vector<Vec3> BoxCorners(float sx, float sy, float sz) {
  std::vector<Vec3> c;
  for (int i = 0; i < 8; ++i)
    c.push_back(Vec3{(i & 1 ? 0.5f : -0.5f) * sx, (i & 2 ? 0.5f : -0.5f) * sy, (i & 4 ? 0.5f : -0.5f) * sz});
  return c;
}

// Twelve triangles as corner indices, each counter-clockwise seen from outside.
inline std::vector<int32_t> BoxFaceIndices() {
  std::vector<Vec3> c = BoxCorners(1, 1, 1);
  static const int quads[6][4] = {{0, 2, 6, 4}, {1, 3, 7, 5}, {0, 1, 5, 4}, {2, 3, 7, 6}, {0, 1, 3, 2}, {4, 5, 7, 6}};
  std::vector<int32_t> faces;
  for (const auto& q : quads) {
    int tris[2][3] = {{q[0], q[1], q[2]}, {q[0], q[2], q[3]}};
    for (auto& t : tris) {
      Vec3 n = Cross(c[t[1]] - c[t[0]], c[t[2]] - c[t[0]]);
      if (Dot(n, c[t[0]] + c[t[1]] + c[t[2]]) < 0.0f) std::swap(t[1], t[2]);
      faces.insert(faces.end(), {t[0], t[1], t[2]});
    }
  }
  return faces;
}

inline void MakeBoxShape(PhysicsObject& o, float sx, float sy, float sz) {
  std::vector<Vec3> corners = BoxCorners(sx, sy, sz);
  std::vector<int32_t> faces = BoxFaceIndices();
  o.AllocateShape(8, 12);
  for (int i = 0; i < 8; ++i) o.contacts[i].bodyPosition = corners[i];
  for (int f = 0; f < 12; ++f) {
    ContactFace& face = o.faces[f];
    for (int k = 0; k < 3; ++k) face.corners[k] = &o.contacts[faces[f * 3 + k]];
    Vec3 n = Cross(face.corners[1]->bodyPosition - face.corners[0]->bodyPosition,
                   face.corners[2]->bodyPosition - face.corners[0]->bodyPosition);
    Vec3Normalize(n);
    face.localNormal = n;
  }
}

struct BoxSpec {
  float sx = 1.0f, sy = 1.0f, sz = 1.0f;
  float mass = 100.0f;
  FixedVec3 at{};
  Mat3 rotation = Identity();
  float stiffness = 50000.0f, damping = 2000.0f, friction = 1.0f;
};

// A kind-0 box without owner (it never rests), solid, prepared at its place.
inline std::unique_ptr<PhysicsObject> MakeBox(const BoxSpec& s, int awake = 1) {
  auto o = std::make_unique<PhysicsObject>(1, awake, nullptr);
  MakeBoxShape(*o, s.sx, s.sy, s.sz);
  o->stiffness = s.stiffness;
  o->damping = s.damping;
  o->friction = s.friction;
  o->rotation = s.rotation;
  float area = 2.0f * (s.sx * s.sy + s.sy * s.sz + s.sx * s.sz);
  ComputeShellMass(*o, s.mass / area);
  ComputeExtents(*o);
  ResetMotion(*o);
  PlaceBody(*o, s.at, s.rotation);
  return o;
}

// Messages shown through the message lines, captured.
inline std::vector<std::string>& Messages() {
  static std::vector<std::string> m;
  return m;
}
inline void CaptureMessage(const char* text, int) { Messages().push_back(text); }

// Every test starts with no world, no hooks, no active list and captured messages.
class PhysicsTest : public ::testing::Test {
 protected:
  void SetUp() override {
    g_world = nullptr;
    g_worldStepHooks = WorldStepHooks{};
    ClearActiveObjectList();
    g_currentCar = nullptr;
    g_lessonCar = nullptr;
    g_catchUpStep = 0;
    Messages().clear();
    SetMessageSink(CaptureMessage);
  }
  void TearDown() override {
    g_world = nullptr;
    g_worldStepHooks = WorldStepHooks{};
    ClearActiveObjectList();
    SetMessageSink(nullptr);
  }

  // Steps a list of bodies through the world step.
  void Run(PhysicsObjectList& list, int steps) {
    SetActiveObjectList(&list);
    for (int i = 0; i < steps; ++i) StepWorld(&list, 0);
  }
};

}  // namespace kvz::test

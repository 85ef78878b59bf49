/*
 * Turns line-based scene text into boxes, slopes and obstacles, steps them and writes
 * comma-separated states plus a hash of the whole trajectory. ParseScene checks each number
 * against a range and stops at the first error; RunScene relies on those ranges when it converts
 * metres to 16.16 fixed point. RunScene points global state (g_world, the step hooks, the message
 * sink, the active object list) at its own locals, builds the bodies, steps them and then undoes
 * this in a set order, so two runs must not overlap. MeasureThroughput writes scene text of its
 * own, sends it through the same parser and runner, and reads its body count back from the printed
 * rows.
 */
#include "bench/physics/scene.h"

#include <cctype>
#include <charconv>
#include <chrono>
#include <cmath>
#include <cstdio>
#include <cstring>
#include <memory>
#include <sstream>

#include "core/dmath.h"
#include "core/log.h"
#include "core/fixed.h"
#include "core/vecmath.h"
#include "vehicle/body.h"
#include "vehicle/contact.h"
#include "vehicle/physics_object.h"
#include "vehicle/rigid_body.h"
#include "vehicle/ground.h"

namespace kvz::bench {
namespace {

// ---- parsing ----

struct Parser {
  std::string source;
  // Raised before each line is handled, so messages count from 1. Errors found after the loop
  // carry the number of the last line read.
  int line = 0;
  std::string* error;

  // Returns false so that a caller can write return Fail(...), and so that the key chains in
  // ParseScene can use it as their last case.
  bool Fail(const std::string& reason) {
    *error = source + ":" + std::to_string(line) + ": " + reason;
    return false;
  }

  // The whole text must be consumed: "1.5x" stops at the x and is refused. from_chars accepts
  // "inf" and "nan", and a NaN would pass the range test because both comparisons are false, so
  // the finite check has to come first. On failure *out keeps its old value.
  bool Float(const std::string& key, const std::string& text, float lo, float hi, float* out) {
    float v = 0.0f;
    const char* end = text.data() + text.size();
    auto [p, ec] = std::from_chars(text.data(), end, v);
    if (ec != std::errc() || p != end || text.empty()) return Fail(key + " is not a number: \"" + text + "\"");
    if (!std::isfinite(v)) return Fail(key + " is not a finite number: \"" + text + "\"");
    if (v < lo || v > hi) {
      char buf[160];
      std::snprintf(buf, sizeof buf, "%s out of range (%g .. %g): %s", key.c_str(), lo, hi, text.c_str());
      return Fail(buf);
    }
    *out = v;
    return true;
  }

  // Works like Float. "10.5" is refused because parsing stops at the point, before the end of the
  // text.
  bool Int(const std::string& key, const std::string& text, int lo, int hi, int* out) {
    int v = 0;
    const char* end = text.data() + text.size();
    auto [p, ec] = std::from_chars(text.data(), end, v);
    if (ec != std::errc() || p != end || text.empty()) return Fail(key + " is not a whole number: \"" + text + "\"");
    if (v < lo || v > hi) return Fail(key + " out of range (" + std::to_string(lo) + " .. " + std::to_string(hi) +
                                      "): " + text);
    *out = v;
    return true;
  }

  // Exactly two commas are required. For "1,2,3" a is 1 and b is 3, which gives the pieces "1",
  // "2" and "3". In "1,,3" the middle piece is empty and Float refuses it. A failure in a later
  // piece leaves the earlier elements of out already written.
  bool Vec(const std::string& key, const std::string& text, float lo, float hi, float out[3]) {
    size_t a = text.find(','), b = a == std::string::npos ? a : text.find(',', a + 1);
    if (b == std::string::npos || text.find(',', b + 1) != std::string::npos)
      return Fail(key + " needs three numbers x,y,z: \"" + text + "\"");
    return Float(key, text.substr(0, a), lo, hi, &out[0]) && Float(key, text.substr(a + 1, b - a - 1), lo, hi, &out[1]) &&
           Float(key, text.substr(b + 1), lo, hi, &out[2]);
  }
};

// Names go unquoted into the comma-separated rows of PrintState, so commas and spaces must stay
// out.
bool ValidName(const std::string& s) {
  if (s.empty() || s.size() > 31) return false;
  for (char c : s) {
    // isalnum is undefined for negative values, which a plain char can hold for bytes above 127.
    unsigned char u = static_cast<unsigned char>(c);
    if (!(std::isalnum(u) || c == '_' || c == '-')) return false;
  }
  return true;
}

constexpr float kMaxCoordinate = 20000.0f;  // well inside the 16.16 range of +-32768 m
// The throughput mode in main.cpp accepts up to 1000 bodies and its scene passes through
// ParseScene, so a lower limit here would make that mode fail.
constexpr int kMaxBodies = 1000;

// Pairs of name and scene text, parsed just like a file. Boxes on slopes start with one face flush
// on the plane: their centre is half a metre along the normal, so for 20 degrees y = -0.5 * sin 20
// = -0.17101 and z = 0.5 * cos 20 = 0.46985.
const char* const kBuiltins[][2] = {
    {"drop",
     "# a box dropped from 1 m onto the ground plane\n"
     "box name=box kind=free size=1,1,1 pos=0,0,1.5 mass=100 stiffness=50000 damping=2000 friction=1\n"
     "steps 300\nprint every=50\n"},
    {"slope",
     "# blocks on slopes of 20 and 35 degrees with friction 0.5: the first sticks, the second slides\n"
     "world cell=100\n"
     "slope angle=20 size=10 x=-20\n"
     "slope angle=35 size=10 x=20\n"
     "box name=stick kind=free size=1,1,1 pos=-20,-0.17101,0.46985 rot=0,20,0 friction=0.5 mass=100\n"
     "box name=slide kind=free size=1,1,1 pos=20,-0.286788,0.409576 rot=0,35,0 friction=0.5 mass=100\n"
     "steps 200\nprint every=100\n"},
    {"pair",
     "# two boxes thrown at each other: they collide, push apart and come to rest\n"
     "world cell=100\n"
     "box name=left kind=movable size=1,1,1 pos=-2,0,0.5 vel=5,0,0 mass=100 friction=0.3\n"
     "box name=right kind=movable size=1,1,1 pos=2,0,0.5 vel=-5,0,0 mass=100 friction=0.3\n"
     "steps 300\nprint every=50\n"},
    {"wake",
     "# a moving box wakes a resting one\n"
     "world cell=100\n"
     "box name=still kind=movable size=1,1,1 pos=2,0,0.495 awake=0 mass=100 friction=0.3\n"
     "box name=mover kind=movable size=1,1,1 pos=-1,0,0.495 vel=6,0,0 mass=100 friction=0.3\n"
     "steps 300\nprint every=50\n"},
    {"mixed",
     "# every kind of body, a slope, a round obstacle and wind\n"
     "world cell=50 gravity=-9.81 wind=1,0.5,0\n"
     "slope angle=12 size=5 x=-10 flags=1\n"
     "obstacle x=3 y=3 radius=40\n"
     "box name=a kind=free size=1,1,1 pos=-10,-0.103956,0.489074 rot=0,12,0 friction=0.15\n"
     "box name=b kind=movable size=1,1,1 pos=3,0,0.5 vel=6,0,0 mass=80 friction=0.3\n"
     "box name=c kind=movable size=0.6,0.6,0.6 pos=6,0,0.3 awake=0 mass=20\n"
     "box name=d kind=rigid size=0.4,0.3,0.2 pos=-3,-3,1 spin=0,2,0 mass=5\n"
     "box name=f kind=free size=1,0.8,0.6 pos=3,1.5,0.3 vel=0,3,0 spin=0,0,1 friction=0.2\n"
     "box name=g kind=free size=1,1,1 pos=0,-4,0.5 mass=60\n"
     "box name=e kind=free size=1,1,1 pos=0.3,-3.8,2.6 rot=10,5,3 mass=60\n"
     "steps 400\nprint every=100\n"},
};

// ---- building ----

Mat3 RotationFromDegrees(const float rot[3]) {
  // The first of the three angles turns about Z, and the second and third go to SetRotationXY. So
  // rot=0,20,0 is a 20 degree turn passed as that call's first angle.
  const float toRadians = kTwoPi / 360.0f;
  Mat3 z, xy, r;
  z.SetRotationZ(rot[0] * toRadians);
  xy.SetRotationXY(rot[1] * toRadians, rot[2] * toRadians);
  Mat3::Multiply(z, xy, r);
  return r;
}

FixedVec3 FixedFromMetres(const float p[3]) {
  // One metre is 65536 units, so 0.5 m becomes 32768. The largest coordinate the parser lets
  // through, 20000 m, gives 1310720000, which fits in 32 bits.
  return FixedVec3{RoundEven(p[0] * 65536.0f), RoundEven(p[1] * 65536.0f), RoundEven(p[2] * 65536.0f)};
}

// Corners of a box about its centre, corner i having +x for bit 0, +y for bit 1, +z for bit 2.
std::vector<Vec3> BoxCorners(const float size[3]) {
  std::vector<Vec3> c;
  // For a unit cube corner 5 (binary 101) is (0.5, -0.5, 0.5). The corner numbers in BoxFaces
  // depend on this order.
  for (int i = 0; i < 8; ++i)
    c.push_back(Vec3{(i & 1 ? 0.5f : -0.5f) * size[0], (i & 2 ? 0.5f : -0.5f) * size[1], (i & 4 ? 0.5f : -0.5f) * size[2]});
  return c;
}

// Twelve triangles, each counter-clockwise seen from outside.
std::vector<int32_t> BoxFaces(const std::vector<Vec3>& corners) {
  // Each row walks around one side of the box, so cutting from its first to its third corner gives
  // two triangles that cover the side. Opposite sides are listed in the same sense; the swap below
  // gives each triangle its outward winding.
  static const int quads[6][4] = {{0, 2, 6, 4}, {1, 3, 7, 5}, {0, 1, 5, 4}, {2, 3, 7, 6}, {0, 1, 3, 2}, {4, 5, 7, 6}};
  std::vector<int32_t> faces;
  for (const auto& q : quads) {
    int tris[2][3] = {{q[0], q[1], q[2]}, {q[0], q[2], q[3]}};
    for (auto& t : tris) {
      const Vec3& a = corners[t[0]];
      Vec3 n = Cross(corners[t[1]] - a, corners[t[2]] - a);
      Vec3 centre = (a + corners[t[1]] + corners[t[2]]) * (1.0f / 3.0f);
      // The box is centred on the origin, so a triangle's centre points outward and can be
      // compared with its normal. For corners 0, 2, 6 of a unit cube the normal is (1, 0, 0) and
      // the centre has x = -0.5; the product is negative, so the order becomes 0, 6, 2. Corners
      // that were not centred would break this test.
      if (Dot(n, centre) < 0.0f) std::swap(t[1], t[2]);
      faces.insert(faces.end(), {t[0], t[1], t[2]});
    }
  }
  return faces;
}

// Divides a box's mass into mass per square metre of surface: 100 kg on a unit cube is 100 / 6 =
// 16.67.
float BoxArea(const float s[3]) { return 2.0f * (s[0] * s[1] + s[1] * s[2] + s[0] * s[2]); }

// Turns a world-space angular velocity into angular momentum: into the body frame, where the
// inertia is expressed, times the inertia, and back to the world. The rotation and inertia must
// already have their final values.
void SetSpin(PhysicsObject& o, const float spin[3]) {
  Vec3 w{spin[0], spin[1], spin[2]};
  Vec3 local, l;
  Mat3::TransformTransposed(o.rotation, w, local);
  Mat3::Transform(o.inertia, local, l);
  Mat3::Transform(o.rotation, l, o.angularMomentum);
}

void ShapeFromBox(PhysicsObject& o, const SceneBody& b) {
  std::vector<Vec3> corners = BoxCorners(b.size);
  std::vector<int32_t> faces = BoxFaces(corners);
  // Comes first because the faces below store pointers into o.contacts; reallocating the contacts
  // later would leave those pointers dangling.
  o.AllocateShape(8, 12);
  for (int i = 0; i < 8; ++i) o.contacts[i].bodyPosition = corners[i];
  for (int f = 0; f < 12; ++f) {
    ContactFace& face = o.faces[f];
    for (int k = 0; k < 3; ++k) face.corners[k] = &o.contacts[faces[f * 3 + k]];
    const Vec3& a = face.corners[0]->bodyPosition;
    Vec3 n = Cross(face.corners[1]->bodyPosition - a, face.corners[2]->bodyPosition - a);
    // The cross product's length is twice the triangle's area, so it is scaled to unit length. It
    // points outward thanks to the winding from BoxFaces.
    Vec3Normalize(n);
    face.localNormal = n;
  }
}

// After Build one of the two pointers is set, and that object lives as long as this entry. The
// world and the physics list hold only raw pointers to it or its part.
struct Built {
  std::string name;
  std::unique_ptr<PhysicsObject> object;   // free and rigid bodies
  std::unique_ptr<MovableObject> movable;  // movable world objects own their part
  PhysicsObject* Part() const { return movable ? movable->physicsPart : object.get(); }
};

// Each kind gets its shape, material and mass in its own branch, then all awake bodies share the
// tail that places them, sets their motion and lists them. RunScene must have set g_world before a
// movable box comes here.
void Build(const SceneBody& b, PhysicsObjectList* list, Built* out) {
  out->name = b.name;
  Mat3 rotation = RotationFromDegrees(b.rot);
  FixedVec3 position = FixedFromMetres(b.pos);
  PhysicsObject* o = nullptr;
  if (b.kind == BodyKind::Movable) {
    auto m = std::make_unique<MovableObject>();
    m->shapePoints = BoxCorners(b.size);
    m->shapeFaces = BoxFaces(m->shapePoints);
    m->shapeDensity = b.mass / BoxArea(b.size);
    m->stiffness = b.stiffness;
    m->friction = b.friction;
    m->damping = b.damping;
    m->homePosition = position;
    m->homeRotation = rotation;
    m->x = position.x;
    m->y = position.y;
    m->BuildPhysicsPart();
    // A raw pointer that the world does not own, so RunScene empties this list before it destroys
    // the bodies.
    g_world->movableObjects.push_back(m.get());
    o = m->physicsPart;
    out->movable = std::move(m);
    // A resting box goes into the world's grid and returns before the shared tail. It is not put
    // on the active list here, and its vel and spin values are not applied.
    if (!b.awake) {
      g_world->AddToGrid(out->movable.get());
      return;
    }
    // An awake box takes the other route: it is marked as already moved from its home and joins
    // the active list through the tail below, without being added to the grid here.
    o->awake = 1;
    out->movable->displaced = 1;
  } else if (b.kind == BodyKind::Free) {
    out->object = std::make_unique<PhysicsObject>(1, 1, nullptr);
    o = out->object.get();
    ShapeFromBox(*o, b);
    o->stiffness = b.stiffness;
    o->friction = b.friction;
    o->damping = b.damping;
    o->rotation = rotation;
    // The mass is spread over the surface as a shell, unlike the solid box of the rigid kind, so
    // the faces must exist before this call.
    ComputeShellMass(*o, b.mass / BoxArea(b.size));
    ComputeExtents(*o);
    ResetMotion(*o);
  } else {
    auto r = std::make_unique<RigidBody>();
    o = r.get();
    std::vector<Vec3> corners = BoxCorners(b.size);
    // BoxCorners returns eight points, so kRigidBodyContacts must not exceed eight. No faces are
    // filled in for this kind.
    for (int i = 0; i < kRigidBodyContacts; ++i) o->contacts[i].bodyPosition = corners[i];
    o->stiffness = b.stiffness;
    o->friction = b.friction;
    o->damping = b.damping;
    // A solid box.
    float x2 = b.size[0] * b.size[0], y2 = b.size[1] * b.size[1], z2 = b.size[2] * b.size[2];
    o->mass = b.mass;
    o->inertia = Mat3{};
    // The moment about an axis uses the two other edges. For size 0.4,0.3,0.2 and mass 5 the first
    // entry is 5 / 12 * (0.09 + 0.04) = 0.0542.
    o->inertia.m[0] = b.mass / 12.0f * (y2 + z2);
    o->inertia.m[4] = b.mass / 12.0f * (x2 + z2);
    o->inertia.m[8] = b.mass / 12.0f * (x2 + y2);
    Mat3::Invert(o->inertia, o->inverseInertia);
    // Half the space diagonal, the distance from the centre to a corner.
    o->radius = 0.5f * std::sqrt(x2 + y2 + z2);
    o->rotation = rotation;
    ComputeExtents(*o);
    ResetMotion(*o);
    out->object = std::move(r);
  }
  PlaceBody(*o, position, rotation);
  // Velocity and spin are set after ResetMotion and PlaceBody so that neither call can overwrite
  // them. SetSpin also needs the inertia from the branches above.
  o->velocity = Vec3{b.vel[0], b.vel[1], b.vel[2]};
  SetSpin(*o, b.spin);
  // A refused body stays in RunScene's vector, so it is still hashed and printed, with 0 in the
  // last column.
  AddPhysicsObject(list, o);  // a refusal shows its own message
}

// ---- trajectory hash ----

struct Hash {
  // Runs on across all bodies and steps. Each byte is xored in before the multiply, so order
  // matters: changing the order of fields or bodies changes the result and makes earlier hashes
  // useless for comparison.
  uint64_t h = 1469598103934665603ull;
  void Bytes(const void* p, size_t n) {
    const unsigned char* c = static_cast<const unsigned char*>(p);
    for (size_t i = 0; i < n; ++i) {
      h ^= c[i];
      h *= 1099511628211ull;
    }
  }
  void Int(int32_t v) {
    // Bytes are taken lowest first by shifting, so the result does not depend on the machine's
    // byte order: 258 gives 2, 1, 0, 0.
    unsigned char b[4] = {static_cast<unsigned char>(v), static_cast<unsigned char>(v >> 8),
                          static_cast<unsigned char>(v >> 16), static_cast<unsigned char>(v >> 24)};
    Bytes(b, 4);
  }
  // Hashes the bits and not a rounded value, so a difference in the last bit shows, and 0.0 and
  // -0.0 count as different.
  void Float(float f) { Int(static_cast<int32_t>(FloatBits(f))); }
  void Body(const PhysicsObject& o) {
    Int(o.position.x);
    Int(o.position.y);
    Int(o.position.z);
    for (float r : o.rotation.m) Float(r);
    Float(o.velocity.x);
    Float(o.velocity.y);
    Float(o.velocity.z);
    Float(o.angularMomentum.x);
    Float(o.angularMomentum.y);
    Float(o.angularMomentum.z);
    Int(o.awake);
  }
};

// Positions go from 16.16 back to metres: 98304 prints as 1.500000. MeasureThroughput counts rows
// by their last column, so the listed flag must stay at the end.
void PrintState(std::string* out, int step, const Built& b, const PhysicsObjectList& list) {
  const PhysicsObject* o = b.Part();
  char buf[256];
  std::snprintf(buf, sizeof buf, "%d,%s,%.6f,%.6f,%.6f,%.6f,%.6f,%.6f,%d,%d\n", step, b.name.c_str(),
                o->position.x * (1.0 / 65536.0), o->position.y * (1.0 / 65536.0), o->position.z * (1.0 / 65536.0),
                o->velocity.x, o->velocity.y, o->velocity.z, o->awake, list.Contains(o) ? 1 : 0);
  *out += buf;
}

// The step hook takes no arguments, so the current step reaches it through this variable. RunScene
// sets it before each StepWorld call.
int32_t g_benchStep = 0;
int32_t BenchStep() { return g_benchStep; }

// Goes to stderr so that stdout carries only the states and the hash.
void BenchMessage(const char* text, int) { std::fprintf(stderr, "message: %s\n", text); }

}  // namespace

bool ParseScene(const std::string& text, const std::string& source, Scene* scene, std::string* error) {
  Parser ps{source, 0, error};
  *scene = Scene{};
  std::istringstream in(text);
  std::string raw;
  bool sawSteps = false;
  while (std::getline(in, raw)) {
    ++ps.line;
    // main.cpp opens scene files in binary mode, so Windows line ends arrive with their carriage
    // return.
    if (!raw.empty() && raw.back() == '\r') raw.pop_back();
    size_t hash = raw.find('#');
    if (hash != std::string::npos) raw.resize(hash);
    std::istringstream words(raw);
    std::string command;
    if (!(words >> command)) continue;
    std::vector<std::pair<std::string, std::string>> args;
    std::string word;
    std::vector<std::string> bare;
    while (words >> word) {
      // Splits at the first '=', so the value may contain others. Words are cut at white space:
      // "pos=0, 0, 1" leaves bare words behind and is refused below.
      size_t eq = word.find('=');
      if (eq == std::string::npos)
        bare.push_back(word);
      else
        args.emplace_back(word.substr(0, eq), word.substr(eq + 1));
    }
    if (command == "steps") {
      if (bare.size() != 1 || !args.empty()) return ps.Fail("steps takes one number");
      if (!ps.Int("steps", bare[0], 1, 1000000, &scene->steps)) return false;
      sawSteps = true;
      continue;
    }
    if (!bare.empty()) return ps.Fail("expected key=value, got \"" + bare[0] + "\"");
    if (command == "world") {
      scene->hasWorld = true;
      for (auto& [k, v] : args) {
        // Only the parser of the matching key runs, and an unknown key ends in Fail. A key given
        // twice keeps its last value.
        bool ok = k == "cell"      ? ps.Float(k, v, 10.0f, 2000.0f, &scene->cellSize)
                  : k == "gravity" ? ps.Float(k, v, -100.0f, 100.0f, &scene->gravity)
                  : k == "wind"    ? ps.Vec(k, v, -100.0f, 100.0f, scene->wind)
                                   : ps.Fail("unknown key \"" + k + "\" for world");
        if (!ok) return false;
      }
    } else if (command == "slope") {
      SceneSlope s;
      for (auto& [k, v] : args) {
        // The limit of 255 on flags keeps the index into RunScene's 256 surfaces in bounds.
        bool ok = k == "angle"    ? ps.Float(k, v, 0.0f, 80.0f, &s.angle)
                  : k == "size"   ? ps.Float(k, v, 0.1f, 10000.0f, &s.size)
                  : k == "height" ? ps.Float(k, v, -1000.0f, 1000.0f, &s.height)
                  : k == "x"      ? ps.Float(k, v, -kMaxCoordinate, kMaxCoordinate, &s.x)
                  : k == "y"      ? ps.Float(k, v, -kMaxCoordinate, kMaxCoordinate, &s.y)
                  : k == "flags"  ? ps.Int(k, v, 0, 255, &s.surfaceFlags)
                                  : ps.Fail("unknown key \"" + k + "\" for slope");
        if (!ok) return false;
      }
      // RunScene builds slopes only when there is a world, so such a line is refused here instead
      // of being silently ignored.
      if (!scene->hasWorld) return ps.Fail("slope needs a world line before it");
      scene->slopes.push_back(s);
    } else if (command == "obstacle") {
      SceneObstacle o;
      for (auto& [k, v] : args) {
        // The radius is limited to 1 to 255 because RunScene narrows it to eight bits.
        bool ok = k == "x"        ? ps.Float(k, v, -kMaxCoordinate, kMaxCoordinate, &o.x)
                  : k == "y"      ? ps.Float(k, v, -kMaxCoordinate, kMaxCoordinate, &o.y)
                  : k == "radius" ? ps.Int(k, v, 1, 255, &o.radius)
                                  : ps.Fail("unknown key \"" + k + "\" for obstacle");
        if (!ok) return false;
      }
      if (!scene->hasWorld) return ps.Fail("obstacle needs a world line before it");
      scene->obstacles.push_back(o);
    } else if (command == "box") {
      SceneBody b;
      b.line = ps.line;
      for (auto& [k, v] : args) {
        bool ok = true;
        if (k == "name") {
          if (!ValidName(v)) return ps.Fail("name must be 1 to 31 letters, digits, '_' or '-': \"" + v + "\"");
          for (const SceneBody& other : scene->bodies)
            if (other.name == v) return ps.Fail("name \"" + v + "\" is used twice");
          b.name = v;
        } else if (k == "kind") {
          if (v == "movable") b.kind = BodyKind::Movable;
          else if (v == "free") b.kind = BodyKind::Free;
          else if (v == "rigid") b.kind = BodyKind::Rigid;
          else return ps.Fail("kind must be movable, free or rigid: \"" + v + "\"");
        } else {
          ok = k == "size"        ? ps.Vec(k, v, 0.05f, 50.0f, b.size)
               : k == "pos"       ? ps.Vec(k, v, -kMaxCoordinate, kMaxCoordinate, b.pos)
               : k == "rot"       ? ps.Vec(k, v, -360.0f, 360.0f, b.rot)
               : k == "vel"       ? ps.Vec(k, v, -500.0f, 500.0f, b.vel)
               : k == "spin"      ? ps.Vec(k, v, -100.0f, 100.0f, b.spin)
               : k == "mass"      ? ps.Float(k, v, 0.01f, 1000000.0f, &b.mass)
               : k == "stiffness" ? ps.Float(k, v, 1.0f, 10000000.0f, &b.stiffness)
               : k == "damping"   ? ps.Float(k, v, 0.0f, 1000000.0f, &b.damping)
               : k == "friction"  ? ps.Float(k, v, 0.0f, 10.0f, &b.friction)
               : k == "awake"     ? ps.Int(k, v, 0, 1, &b.awake)
                                  : ps.Fail("unknown key \"" + k + "\" for box");
        }
        if (!ok) return false;
      }
      if (b.name.empty()) b.name = "body" + std::to_string(scene->bodies.size());
      // Checked after the loop because kind and awake may come in any order on the line. Build
      // uses g_world for movable boxes without testing it, so this check keeps a null pointer out
      // of there.
      if (b.kind == BodyKind::Movable && !scene->hasWorld) return ps.Fail("movable boxes need a world line before them");
      if (b.kind != BodyKind::Movable && !b.awake) return ps.Fail("only movable boxes can start at rest");
      if (static_cast<int>(scene->bodies.size()) >= kMaxBodies)
        return ps.Fail("too many boxes (at most " + std::to_string(kMaxBodies) + ")");
      scene->bodies.push_back(b);
    } else if (command == "print") {
      for (auto& [k, v] : args) {
        // Zero means that only the final state is printed.
        bool ok = k == "every" ? ps.Int(k, v, 0, 1000000, &scene->printEvery)
                               : ps.Fail("unknown key \"" + k + "\" for print");
        if (!ok) return false;
      }
    } else {
      return ps.Fail("unknown line \"" + command + "\"");
    }
  }
  if (!sawSteps) return ps.Fail("the scene names no steps");
  if (scene->bodies.empty()) return ps.Fail("the scene has no boxes");
  return true;
}

// An empty result means that the name is unknown; main.cpp tests for this.
std::string BuiltinScene(const std::string& name) {
  for (const auto& b : kBuiltins)
    if (name == b[0]) return b[1];
  return std::string();
}

std::vector<std::string> BuiltinSceneNames() {
  std::vector<std::string> names;
  for (const auto& b : kBuiltins) names.push_back(b[0]);
  return names;
}

// Appends to *out without clearing it. The order of setup and teardown matters, because the world,
// the list and the bodies refer to each other through raw pointers.
bool RunScene(const Scene& scene, std::string* out, std::string* error) {
  std::unique_ptr<WorldGround> world;
  std::vector<std::unique_ptr<PlaneObject>> planes;
  SurfaceMaterial surfaces[256];
  // Entry i carries flags i, so a slope's flags value picks its material directly. The planes are
  // given pointers into this array, so it must last for the whole run.
  for (int i = 0; i < 256; ++i) surfaces[i].flags = static_cast<uint8_t>(i);
  if (scene.hasWorld) {
    world = std::make_unique<WorldGround>(scene.cellSize);
    world->gravity = scene.gravity;
    world->wind = Vec3{scene.wind[0], scene.wind[1], scene.wind[2]};
    for (const SceneSlope& s : scene.slopes) {
      float a = s.angle * (kTwoPi / 360.0f);
      // The slope rises towards +y: 20 degrees gives (0, -0.342, 0.940), and 0 degrees gives a
      // flat plane facing up.
      Vec3 n{0.0f, -DSin(a), DCos(a)};
      // The size is the reach to each side of the origin, so size=10 covers 20 m. At the parser's
      // limits the edge lies at 20000 + 10000 = 30000 m, still inside the 16.16 range.
      int32_t half = RoundEven(s.size * 65536.0f);
      FixedVec3 origin{RoundEven(s.x * 65536.0f), RoundEven(s.y * 65536.0f), RoundEven(s.height * 65536.0f)};
      planes.push_back(std::make_unique<PlaneObject>(origin, n, origin.x - half, origin.y - half, origin.x + half,
                                                     origin.y + half, &surfaces[s.surfaceFlags]));
      world->AddCollisionObject(planes.back().get());
    }
    for (const SceneObstacle& o : scene.obstacles) {
      RoundObstacle ob;
      ob.x = RoundEven(o.x * 65536.0f);
      ob.y = RoundEven(o.y * 65536.0f);
      ob.radius = static_cast<uint8_t>(o.radius);
      world->AddRoundObstacle(ob);
    }
  }
  // The caller's hooks are kept and put back at the end. During the run only the step number hook
  // is set.
  WorldStepHooks savedHooks = g_worldStepHooks;
  g_worldStepHooks = WorldStepHooks{};
  g_worldStepHooks.raceStepNumber = BenchStep;
  SetMessageSink(BenchMessage);
  g_world = world.get();
  g_benchStep = 0;

  PhysicsObjectList list;
  ClearObjectList(&list);
  list.overflowWarning = 1;
  SetActiveObjectList(&list);
  // Sized once and kept in scene order, which fixes the order of bodies in the hash and in the
  // printed rows.
  std::vector<Built> built(scene.bodies.size());
  for (size_t i = 0; i < scene.bodies.size(); ++i) Build(scene.bodies[i], &list, &built[i]);
  {
    *out += "step,body,x,y,z,vx,vy,vz,awake,listed\n";
    Hash hash;
    for (int step = 1; step <= scene.steps; ++step) {
      g_benchStep = step;
      StepWorld(&list, 0);
      // Every step is hashed, printed or not, so the print setting does not change the hash.
      for (const Built& b : built) hash.Body(*b.Part());
      if (scene.printEvery > 0 && step % scene.printEvery == 0)
        for (const Built& b : built) PrintState(out, step, b, list);
    }
    // Prints the last state unless the loop has just done so: 300 steps with every=50 already
    // ended on a printed step. Testing for zero first also avoids a division by zero.
    if (scene.printEvery == 0 || scene.steps % scene.printEvery != 0)
      for (const Built& b : built) PrintState(out, scene.steps, b, list);
    char line[64];
    std::snprintf(line, sizeof line, "hash: %016llx\n", static_cast<unsigned long long>(hash.h));
    *out += line;
  }

  ClearActiveObjectList();
  // The world's raw pointers go before the objects they point to, and g_world is reset only after
  // the bodies are gone. The world itself is freed on return, so g_world must not keep its
  // address.
  if (world) world->movableObjects.clear();
  built.clear();
  g_world = nullptr;
  g_worldStepHooks = savedHooks;
  SetMessageSink(nullptr);
  return true;
}

double MeasureThroughput(int count, double seconds, int* activeAtEnd, std::string* hashLine) {
  // Two layers of boxes, the upper one falling onto the lower, with small deterministic pushes so
  // that they keep knocking into each other.
  std::string text = "steps 1\n";
  uint32_t seed = 12345;
  auto next = [&seed]() {
    // A generator with a fixed seed that relies on unsigned wrap-around and yields values from
    // -0.5 up to but not including 0.5. The first draw is 21468 / 32768 - 0.5 = 0.155.
    seed = seed * 1103515245u + 12345u;
    return static_cast<float>((seed >> 16) & 0x7FFF) / 32768.0f - 0.5f;
  };
  for (int i = 0; i < count; ++i) {
    // Even numbers form the lower layer and odd ones the upper. Box 17 has layer 1 and slot 8, so
    // it stands at x = 0.3, y = 1.15, z = 1.8. The upper boxes start 0.3 m above the tops of the
    // lower ones.
    int layer = i % 2, slot = i / 2;
    float x = static_cast<float>(slot % 8) * 1.15f, y = static_cast<float>(slot / 8) * 1.15f;
    char buf[200];
    std::snprintf(buf, sizeof buf, "box kind=free size=1,1,1 pos=%.3f,%.3f,%.3f vel=%.3f,%.3f,0 spin=0,0,%.3f\n",
                  x + 0.3f * static_cast<float>(layer), y, 0.5f + 1.3f * static_cast<float>(layer), next(), next(),
                  next());
    text += buf;
  }
  Scene scene;
  std::string error;
  if (!ParseScene(text, "throughput", &scene, &error)) {
    std::fprintf(stderr, "%s\n", error.c_str());
    return 0.0;
  }
  // A step counts as 0.01 s, so 10 s make 1000 steps. Adding 0.5 rounds to the nearest; below
  // 0.005 s no step is run.
  int steps = static_cast<int>(seconds / 0.01 + 0.5);
  scene.steps = steps;
  // Printing only at the last step leaves one row per body, which the count below depends on.
  scene.printEvery = steps;
  std::string out;
  auto start = std::chrono::steady_clock::now();
  // The measured time covers building the bodies, hashing and printing as well as stepping, but
  // not parsing.
  RunScene(scene, &out, &error);
  double wall = std::chrono::duration<double>(std::chrono::steady_clock::now() - start).count();
  // Count the listed bodies from the last printed states.
  int active = 0;
  std::istringstream lines(out);
  std::string l;
  while (std::getline(lines, l))
    if (l.size() > 2 && l.compare(l.size() - 2, 2, ",1") == 0) ++active;
  *activeAtEnd = active;
  // Keeps the line break at the end, so main.cpp prints the text without adding one.
  if (hashLine) *hashLine = out.substr(out.rfind("hash: "));
  // Simulated time over wall time: 1000 steps in 0.2 s give 50.
  return wall > 0.0 ? static_cast<double>(steps) * 0.01 / wall : 0.0;
}

}  // namespace kvz::bench

// The human system: a seated driver body of box parts (a man's and a slightly smaller woman's), its
// looks in colour variants, the steering movement of every driver-animation name, and the helmet.
#include <array>
#include <cmath>
#include <cstring>
#include <set>
#include <string>

#include "display/anim_file.h"
#include "display/human_system.h"
#include "render/object_file.h"
#include "tools/mkdata/mkdata.h"
#include "tools/mkdata/vehicle_specs.h"

namespace kvz::mkdata {

int32_t Fixed(float metres);

namespace {

using V = std::array<double, 3>;
V Add(V a, V b) { return {a[0] + b[0], a[1] + b[1], a[2] + b[2]}; }
V Sub(V a, V b) { return {a[0] - b[0], a[1] - b[1], a[2] - b[2]}; }
V Scale(V a, double k) { return {a[0] * k, a[1] * k, a[2] * k}; }
double Len(V a) { return std::sqrt(a[0] * a[0] + a[1] * a[1] + a[2] * a[2]); }

void SetText(char* dst, size_t size, const char* src) {
  std::memset(dst, 0, size);
  std::strncpy(dst, src, size - 1);
}

// Parts of the seated body in the seat's frame (x right, y forward, z up; metres). The first part is
// the head and the second the neck: the eye and the head turn read them. Arm segments lie along their
// length from one joint point to the next.
struct PartSpec {
  const char* name;
  bool mirrored;
  V centre;
  V half;
  int colour;  // row: 0 suit, 1 skin, 2 gloves, 3 boots
  V from{}, to{};  // a segment's ends: its local y runs from one to the other
};

// Joint points of the right arm and the steering wheel's centre.
constexpr V kShoulder{0.17, -0.02, 0.56}, kElbow{0.21, 0.21, 0.42}, kHand{0.16, 0.44, 0.46};
constexpr V kWheelCentre{0.0, 0.46, 0.46};

const PartSpec kParts[] = {
    {"head", false, {0.0, 0.0, 0.73}, {0.07, 0.09, 0.1}, 1},
    {"neck", false, {0.0, -0.01, 0.63}, {0.05, 0.05, 0.04}, 1},
    {"chest", false, {0.0, -0.03, 0.47}, {0.17, 0.1, 0.12}, 0},
    {"belly", false, {0.0, -0.01, 0.28}, {0.14, 0.09, 0.08}, 0},
    {"pelvis", false, {0.0, 0.0, 0.13}, {0.15, 0.1, 0.07}, 0},
    {"shoulder", true, {0.17, -0.02, 0.56}, {0.06, 0.06, 0.05}, 0},
    {"uparm", true, {}, {0.045, 0.0, 0.045}, 0, kShoulder, kElbow},
    {"forearm", true, {}, {0.04, 0.0, 0.04}, 0, kElbow, kHand},
    {"hand", true, kHand, {0.035, 0.045, 0.045}, 2},
    {"fingers", true, {0.15, 0.49, 0.46}, {0.03, 0.02, 0.035}, 2},
    {"thumb", true, {0.13, 0.45, 0.48}, {0.012, 0.025, 0.012}, 2},
    {"buttock", true, {0.09, -0.03, 0.06}, {0.08, 0.08, 0.06}, 0},
    {"thigh", true, {0.1, 0.24, 0.12}, {0.07, 0.22, 0.07}, 0},
    {"knee", true, {0.1, 0.47, 0.15}, {0.055, 0.04, 0.055}, 0},
    {"shin", true, {0.1, 0.7, 0.13}, {0.05, 0.2, 0.05}, 0},
    {"ankle", true, {0.1, 0.91, 0.1}, {0.035, 0.03, 0.035}, 3},
    {"foot", true, {0.1, 0.96, 0.13}, {0.045, 0.05, 0.08}, 3},
    {"toes", true, {0.1, 1.02, 0.08}, {0.04, 0.03, 0.03}, 3},
};
constexpr int kPartCount = int(sizeof kParts / sizeof kParts[0]);

// Angles (Rz, Rx, Ry) that turn the local y axis along d.
void AnglesAlong(V d, float* angles) {
  const double l = Len(d);
  angles[0] = float(std::atan2(-d[0], d[1]));
  angles[1] = float(std::asin(d[2] / l));
  angles[2] = 0.0f;
}

BodyModel MakeBody(double scale) {
  BodyModel b;
  b.density = 1000.0f;
  for (const PartSpec& s : kParts) {
    BodyPart p;
    p.flags = s.mirrored ? 1 : 0;
    V centre = s.centre, half = s.half;
    if (Len(Sub(s.to, s.from)) > 0.0) {
      centre = Scale(Add(s.from, s.to), 0.5);
      half[1] = Len(Sub(s.to, s.from)) / 2.0 + 0.02;
      AnglesAlong(Sub(s.to, s.from), p.angles);
    }
    for (int k = 0; k < 3; ++k) {
      p.half[k] = float(half[size_t(k)] * scale);
      p.position[k] = Fixed(float(centre[size_t(k)] * scale));
    }
    b.parts.push_back(p);
  }
  // Joints along the chains, the arm and leg ones on both sides.
  const int chain[][2] = {{1, 0}, {2, 1}, {3, 2}, {4, 3}, {2, 5}, {5, 6}, {6, 7}, {7, 8}, {8, 9}, {8, 10},
                          {4, 11}, {11, 12}, {12, 13}, {13, 14}, {14, 15}, {15, 16}, {16, 17}};
  for (const auto& c : chain) {
    BodyJoint j;
    j.type = 0;
    j.flags = kParts[c[1]].mirrored ? 1 : 0;
    j.partA = c[0];
    j.partB = c[1];
    for (int k = 0; k < 3; ++k)
      j.position[k] = (b.parts[size_t(c[0])].position[k] + b.parts[size_t(c[1])].position[k]) / 2;
    j.limit1 = 30.0f;
    j.limit2 = 30.0f;
    b.joints.push_back(j);
  }
  return b;
}

// A rotation of angle a about the y axis (the steering column), row-major.
std::array<double, 9> AboutY(double a) {
  const double c = std::cos(a), s = std::sin(a);
  return {c, 0, s, 0, 1, 0, -s, 0, c};
}
V Apply(const std::array<double, 9>& m, V v) {
  return {m[0] * v[0] + m[1] * v[1] + m[2] * v[2], m[3] * v[0] + m[4] * v[1] + m[5] * v[2],
          m[6] * v[0] + m[7] * v[1] + m[8] * v[2]};
}
// The shortest rotation from unit-free direction a to b.
std::array<double, 9> Between(V a, V b) {
  a = Scale(a, 1.0 / Len(a));
  b = Scale(b, 1.0 / Len(b));
  const V v{a[1] * b[2] - a[2] * b[1], a[2] * b[0] - a[0] * b[2], a[0] * b[1] - a[1] * b[0]};
  const double c = a[0] * b[0] + a[1] * b[1] + a[2] * b[2];
  const double k = 1.0 / (1.0 + c);
  return {v[0] * v[0] * k + c,        v[0] * v[1] * k - v[2], v[0] * v[2] * k + v[1],
          v[1] * v[0] * k + v[2],     v[1] * v[1] * k + c,    v[1] * v[2] * k - v[0],
          v[2] * v[0] * k - v[1],     v[2] * v[1] * k + v[0], v[2] * v[2] * k + c};
}

void Place(FixedTransform& t, const std::array<double, 9>& turn, V centre) {
  double r[9];
  for (int i = 0; i < 3; ++i)
    for (int j = 0; j < 3; ++j) {
      r[i * 3 + j] = 0.0;
      for (int k = 0; k < 3; ++k) r[i * 3 + j] += turn[size_t(i * 3 + k)] * double(t.rotation.At(k, j)) / 65536.0;
    }
  for (int i = 0; i < 9; ++i) t.rotation.m[i] = int32_t(std::lround(r[i] * 65536.0));
  t.position = FixedVec3{Fixed(float(centre[0])), Fixed(float(centre[1])), Fixed(float(centre[2]))};
}

V CentreOf(const FixedTransform& t) {
  return {double(t.position.x) / 65536.0, double(t.position.y) / 65536.0, double(t.position.z) / 65536.0};
}

// The steering movement: frame 0 at full lock to the left (the wheel's top turned left by 100 degrees),
// the last at full lock to the right. The hands turn with the wheel's rim; the elbows follow them part
// of the way and the arm segments stay between their joints.
void MakeSteer(const BodyModel& b, const BodyInstance& inst, double scale, Animation& a) {
  constexpr int kFrames = 9;
  const double lock = 100.0 * 3.14159265358979 / 180.0;
  a.Free();
  a.frameCount = kFrames;
  a.jointCount = int32_t(inst.restPoses.size());
  a.frames = new AnimTrack[kFrames];
  for (int f = 0; f < kFrames; ++f) {
    const double angle = -lock + 2.0 * lock * f / (kFrames - 1);
    const auto turn = AboutY(angle);
    AnimTrack& t = a.frames[f];
    t.keys = new FixedTransform[inst.restPoses.size()];
    for (size_t i = 0; i < inst.restPoses.size(); ++i) t.keys[i] = inst.restPoses[i];
    for (int side = 0; side < 2; ++side) {
      const double sx = side ? -1.0 : 1.0;
      const auto mirror = [&](V v) { return V{v[0] * sx * scale, v[1] * scale, v[2] * scale}; };
      const V C = mirror(kWheelCentre), S = mirror(kShoulder), E0 = mirror(kElbow), H0 = mirror(kHand);
      const V H = Add(C, Apply(turn, Sub(H0, C)));
      const V E = Add(E0, Scale(Sub(H, H0), 0.4));
      for (int p = 0; p < kPartCount; ++p) {
        const std::string name = kParts[p].name;
        const size_t body = size_t(b.parts[size_t(p)].firstBody + side);
        if (!kParts[p].mirrored) continue;
        FixedTransform& k = t.keys[body];
        if (name == "hand" || name == "fingers" || name == "thumb") {
          Place(k, turn, Add(C, Apply(turn, Sub(CentreOf(k), C))));
        } else if (name == "uparm") {
          Place(k, Between(Sub(E0, S), Sub(E, S)), Scale(Add(S, E), 0.5));
        } else if (name == "forearm") {
          Place(k, Between(Sub(H0, E0), Sub(H, E)), Scale(Add(E, H), 0.5));
        }
      }
    }
  }
}

// A standing pose of the seated body: the upper body raised onto straightened legs (the legs turned
// down about the hip), the arms hanging or raised from the shoulder through the given elbow and hand
// points (the body's right side, metres at full scale), the head turned by the given angle.
struct StandingPose {
  V rightElbow, rightHand, leftElbow, leftHand;
  double headTurn = 0.0;
};
constexpr V kHangingElbow{0.2, -0.02, 1.15}, kHangingHand{0.22, 0.0, 0.88};
constexpr V kRaisedElbow{0.32, 0.0, 1.66}, kRaisedHand{0.34, 0.06, 1.92};

std::array<double, 9> AboutAxis(int axis, double a) {
  const double c = std::cos(a), s = std::sin(a);
  if (axis == 0) return {1, 0, 0, 0, c, -s, 0, s, c};
  return {c, -s, 0, s, c, 0, 0, 0, 1};
}

void MakeStanding(const BodyModel& b, const BodyInstance& inst, double scale, const StandingPose& pose, Animation& a,
                  bool seated = false) {
  // Standing, the hip rises by the length of the straightened leg; seated, only the arms move.
  const double lift = seated ? 0.0 : 0.87;
  const V hip{0.1, 0.02, 0.12}, neckBase{0.0, -0.01, 0.59};
  const auto legs = AboutAxis(0, seated ? 0.0 : -3.14159265358979 / 2.0);
  const auto head = AboutAxis(2, pose.headTurn);
  const auto S = [&](V v) { return Scale(v, scale); };
  a.Free();
  a.frameCount = 1;
  a.jointCount = int32_t(inst.restPoses.size());
  a.frames = new AnimTrack[1];
  FixedTransform* keys = a.frames[0].keys = new FixedTransform[inst.restPoses.size()];
  for (size_t i = 0; i < inst.restPoses.size(); ++i) keys[i] = inst.restPoses[i];
  for (int p = 0; p < kPartCount; ++p) {
    const std::string name = kParts[p].name;
    const int copies = kParts[p].mirrored ? 2 : 1;
    for (int side = 0; side < copies; ++side) {
      // Worked out on the right side; the left copy is its mirror image with its own arm.
      FixedTransform k = inst.restPoses[size_t(b.parts[size_t(p)].firstBody)];
      const V c = CentreOf(k);
      const V E = S(side ? pose.leftElbow : pose.rightElbow), H = S(side ? pose.leftHand : pose.rightHand);
      const V Sh = Add(S(kShoulder), V{0, 0, lift * scale});
      const auto fore = Between(Sub(S(kHand), S(kElbow)), Sub(H, E));
      if (name == "thigh" || name == "knee" || name == "shin" || name == "ankle" || name == "foot" || name == "toes") {
        const V h = S(hip);
        Place(k, legs, Add(Add(h, V{0, 0, lift * scale}), Apply(legs, Sub(c, h))));
      } else if (name == "uparm") {
        Place(k, Between(Sub(S(kElbow), S(kShoulder)), Sub(E, Sh)), Scale(Add(Sh, E), 0.5));
      } else if (name == "forearm") {
        Place(k, fore, Scale(Add(E, H), 0.5));
      } else if (name == "hand" || name == "fingers" || name == "thumb") {
        Place(k, fore, Add(H, Apply(fore, Sub(c, S(kHand)))));
      } else if (name == "head" || name == "neck") {
        const V n = S(neckBase);
        Place(k, head, Add(Add(n, V{0, 0, lift * scale}), Apply(head, Sub(c, n))));
      } else {
        Place(k, AboutAxis(2, 0.0), Add(c, V{0, 0, lift * scale}));
      }
      if (side) {
        // The mirror image across the centre plane: x negated, and the rotation conjugated by it.
        k.position.x = -k.position.x;
        for (int r = 0; r < 3; ++r)
          for (int col = 0; col < 3; ++col)
            if ((r == 0) != (col == 0)) k.rotation.At(r, col) = -k.rotation.At(r, col);
      }
      keys[size_t(b.parts[size_t(p)].firstBody + side)] = k;
    }
  }
}

// The movement records of the standing figures and the crowds: standing, waving and looking about
// (any figure), and a crowd pose that blends from standing to cheering with the row's size value.
void AddStandingPoses(BodyModel& b, const BodyInstance& inst, double scale) {
  const StandingPose stand{kHangingElbow, kHangingHand, kHangingElbow, kHangingHand, 0.0};
  const StandingPose wave{kRaisedElbow, kRaisedHand, kHangingElbow, kHangingHand, 0.2};
  const StandingPose look{kHangingElbow, kHangingHand, kHangingElbow, kHangingHand, 0.7};
  const StandingPose cheer{kRaisedElbow, kRaisedHand, kRaisedElbow, kRaisedHand, 0.0};
  for (const StandingPose* p : {&stand, &wave, &look}) {
    AnimationPair pair;
    pair.flags = 1;  // a standing figure or a crowd of group 0 may take it
    MakeStanding(b, inst, scale, *p, pair.first);
    b.pairs.push_back(std::move(pair));
  }
  AnimationPair blend;
  blend.flags = 1 | 4;  // a second movement follows: the pose lies between the two by the size
  blend.second = 1;     // fits only sizes within the blend range
  MakeStanding(b, inst, scale, stand, blend.first);
  MakeStanding(b, inst, scale, cheer, blend.next);
  blend.blendStart = 0.3f;
  blend.blendEnd = 0.7f;
  b.pairs.push_back(std::move(blend));
}

// A passenger's sitting pose: the seated body with its hands resting on its thighs.
void MakeSitting(const BodyModel& b, const BodyInstance& inst, double scale, Animation& a) {
  const V elbow{0.2, 0.1, 0.33}, hand{0.13, 0.33, 0.22};
  MakeStanding(b, inst, scale, StandingPose{elbow, hand, elbow, hand, 0.0}, a, true);
}

// The boxes of the body's parts at rest, each point following its part; one colour column per variant.
ObjectModel MakeLook(const BodyModel& b, const BodyInstance& inst, const uint8_t (*suits)[3], int variants,
                     bool bareHands = false) {
  ObjectModel m;
  InitObjectModel(m);
  SetText(m.name, sizeof m.name, "driver");
  m.flags = 0x40 | 0x80;
  m.lodCount = 2;
  m.lodDistance[0] = Fixed(40.0f);
  m.lodDistance[1] = Fixed(250.0f);
  m.groupCount = uint16_t(kPartCount);  // one smoothing group per box
  m.partWidth = uint16_t(variants);
  m.partHeight = 4;
  const uint8_t rows[4][3] = {{0, 0, 0}, {225, 180, 150}, {30, 30, 30}, {40, 40, 40}};
  const char* names[4] = {"suit", "skin", "gloves", "boots"};
  for (int v = 0; v < variants; ++v)
    for (int r = 0; r < 4; ++r) {
      ModelPart p{};
      const uint8_t* c = r == 0 ? suits[v] : (r == 2 ? (bareHands ? rows[1] : suits[(v + 3) % variants]) : rows[r]);
      p.red = c[0], p.green = c[1], p.blue = c[2];
      SetText(p.name, sizeof p.name, names[r]);
      p.mapping = 0;
      m.parts.push_back(p);
    }
  for (int pi = 0; pi < kPartCount; ++pi) {
    const BodyPart& p = b.parts[size_t(pi)];
    const FixedTransform& rest = inst.restPoses[size_t(p.firstBody)];
    const uint16_t first = uint16_t(m.points.size());
    for (int c = 0; c < 8; ++c) {
      const double cx = (c & 1) ? -p.half[0] : p.half[0], cy = (c & 2) ? -p.half[1] : p.half[1],
                   cz = (c & 4) ? -p.half[2] : p.half[2];
      double w[3];
      for (int r = 0; r < 3; ++r)
        w[r] = (double(rest.rotation.At(r, 0)) * cx + double(rest.rotation.At(r, 1)) * cy +
                double(rest.rotation.At(r, 2)) * cz) / 65536.0;
      ModelPoint q{};
      q.flags = uint8_t(p.flags & 1);
      q.bone = uint8_t(pi);
      q.x = rest.position.x + Fixed(float(w[0]));
      q.y = rest.position.y + Fixed(float(w[1]));
      q.z = rest.position.z + Fixed(float(w[2]));
      m.points.push_back(q);
    }
    for (int lod = 0; lod < 2; ++lod) {
      if (lod == 1 && (pi == 9 || pi == 10 || pi == 15 || pi == 17)) continue;  // small parts go far away
      AddBoxTriangles(m, first, uint8_t(kParts[pi].colour), int8_t(lod), uint8_t(pi), uint8_t(p.flags & 1));
    }
  }
  AddPlainMaterial(m, "SUIT", "suit", Fixed(-0.3f), Fixed(0.3f), Fixed(-0.3f), Fixed(1.1f));
  SetText(m.groupNames[0], 9, "main");
  return m;
}

// The helmet, in its own frame upside down and facing back (the drawing turns it half a turn about x):
// a shell of rings round the head with a dark visor band at the front.
ObjectModel MakeHelmet() {
  ObjectModel m;
  InitObjectModel(m);
  SetText(m.name, sizeof m.name, "helmet");
  m.flags = 0x40 | 0x80;
  m.lodCount = 2;
  m.lodDistance[0] = Fixed(40.0f);
  m.lodDistance[1] = Fixed(250.0f);
  m.groupCount = 1;
  m.partWidth = 1;
  m.partHeight = 2;
  const char* names[2] = {"shell", "visor"};
  for (int i = 0; i < 2; ++i) {
    ModelPart p{};
    p.red = p.green = p.blue = uint8_t(i ? 25 : 255);
    SetText(p.name, sizeof p.name, names[i]);
    p.mapping = uint16_t(i);
    m.parts.push_back(p);
  }
  constexpr int kAround = 16;
  const double lat[] = {-50, -20, 10, 40, 65};
  constexpr int kRings = 5;
  const double r = 0.145, up = 0.03;
  for (int ring = 0; ring < kRings; ++ring)
    for (int k = 0; k < kAround; ++k) {
      const double a = 2.0 * 3.14159265358979 * k / kAround, l = lat[ring] * 3.14159265358979 / 180.0;
      // Upright: x right, y forward, z up; stored turned half a turn about x.
      const double x = r * std::cos(l) * std::sin(a), y = r * std::cos(l) * std::cos(a), z = up + r * std::sin(l);
      ModelPoint q{};
      q.x = Fixed(float(x));
      q.y = Fixed(float(-y));
      q.z = Fixed(float(-z));
      m.points.push_back(q);
    }
  ModelPoint top{};
  top.z = Fixed(float(-(up + r)));
  m.points.push_back(top);
  const uint16_t pole = uint16_t(m.points.size() - 1);
  const auto idx = [](int ring, int k) { return uint16_t(ring * kAround + (k + kAround) % kAround); };
  const auto add = [&](uint16_t a, uint16_t b, uint16_t c, int part, int lod) {
    ModelTriangle t{};
    t.part = uint8_t(part);
    t.weight = 1;
    t.lod = int8_t(lod);
    t.corners[0] = a, t.corners[1] = c, t.corners[2] = b;  // wound outwards
    m.triangles.push_back(t);
  };
  for (int lod = 0; lod < 2; ++lod)
    for (int ring = 0; ring < kRings; ++ring)
      for (int k = 0; k < kAround; ++k) {
        // The visor: the front sixth of the two middle bands.
        const bool visor = ring == 1 && (k <= 2 || k >= kAround - 2);
        if (ring + 1 < kRings) {
          add(idx(ring, k), idx(ring, k + 1), idx(ring + 1, k + 1), visor, lod);
          add(idx(ring, k), idx(ring + 1, k + 1), idx(ring + 1, k), visor, lod);
        } else {
          add(idx(ring, k), idx(ring, k + 1), pole, 0, lod);
        }
      }
  ModelTexture skin{};
  skin.flags = 1;  // named per helmet skin when drawn
  SetText(skin.name, sizeof skin.name, "DEFAULT");
  m.textures.push_back(skin);
  m.textures.push_back(ModelTexture{});
  const char* mats[2] = {"HELMET", "VISOR"};
  for (int i = 0; i < 2; ++i) {
    ModelMaterial mat{};
    SetText(mat.name, sizeof mat.name, mats[i]);
    mat.texture = uint8_t(i);
    mat.scaleU = mat.scaleV = 64;
    m.materials.push_back(mat);
    TextureMapping map{};
    SetText(map.name, sizeof map.name, mats[i]);
    map.type = 3;  // from the side
    map.sLow = Fixed(0.16f), map.sHigh = Fixed(-0.16f);
    map.tLow = Fixed(0.1f), map.tHigh = Fixed(-0.2f);
    map.material = map.mirrorMaterial = i;
    m.mappings.push_back(map);
  }
  SetText(m.groupNames[0], 9, "main");
  return m;
}

bool WriteHumans(Context& ctx, std::string* error) {
  if (!MakeFolders(ctx.Path("data/hmn"), error) || !MakeFolders(ctx.Path("data/move"), error)) return false;
  HumanSystem h;
  h.bodies.push_back(MakeBody(1.0));
  h.bodies.push_back(MakeBody(0.94));
  BuildBodyInstances(h);
  for (int body = 0; body < 2; ++body) AddStandingPoses(h.bodies[size_t(body)], h.instances[size_t(body)], body ? 0.94 : 1.0);
  // Seventeen suits for each body, so that a driver's body model number up to 33 names a look.
  static const uint8_t kSuits[17][3] = {{200, 30, 30}, {30, 60, 190}, {240, 200, 30}, {30, 150, 60}, {240, 240, 240},
                                        {20, 20, 24},  {240, 120, 20}, {120, 30, 150}, {30, 170, 190}, {150, 150, 160},
                                        {110, 60, 30}, {250, 110, 150}, {60, 90, 40},  {200, 200, 120}, {90, 20, 30},
                                        {20, 40, 80},  {180, 220, 60}};
  for (int body = 0; body < 2; ++body) {
    auto look = std::make_unique<HumanLook>();
    look->key = 1;  // a driver in a helmet
    look->bodyModel = body;
    look->value = body ? 0.94f : 1.0f;
    look->model = MakeLook(h.bodies[size_t(body)], h.instances[size_t(body)], kSuits, 17);
    h.looks.push_back(std::move(look));
  }
  // The marshal standing at the track side, in white overalls.
  auto figure = std::make_unique<HumanLook>();
  figure->key = 4;
  figure->bodyModel = 0;
  figure->value = 1.0f;
  figure->model = MakeLook(h.bodies[0], h.instances[0], kSuits + 4, 1);
  h.looks.push_back(std::move(figure));
  // Spectators of the crowd rows, men and women in everyday colours, bareheaded.
  static const uint8_t kClothes[6][3] = {{200, 40, 40}, {40, 90, 190}, {230, 200, 60}, {60, 150, 70}, {230, 120, 40}, {90, 60, 120}};
  for (int body = 0; body < 2; ++body) {
    auto crowd = std::make_unique<HumanLook>();
    crowd->key = 2;
    crowd->bodyModel = body;
    crowd->value = 1.0f;  // the size a crowd row draws them at; the woman's body is already smaller
    crowd->model = MakeLook(h.bodies[size_t(body)], h.instances[size_t(body)], kClothes, 6, true);
    h.looks.push_back(std::move(crowd));
  }
  if (!SaveHumanSystem(h, ctx.Path(kHumanFile))) return *error = "could not write " + std::string(kHumanFile), false;
  std::set<std::string> anims;
  for (const CarSpec& c : kCarSpecs) anims.insert(c.anim);
  for (const std::string& name : anims)
    for (int body = 0; body < 2; ++body) {
      Animation a;
      MakeSteer(h.bodies[size_t(body)], h.instances[size_t(body)], body ? 0.94 : 1.0, a);
      const std::string path = ctx.Path("data/move/steer_" + name + (body ? "_F" : "") + ".ban");
      if (!SaveAnimFile(a, path)) return *error = "could not write " + path, false;
      Animation sit;
      MakeSitting(h.bodies[size_t(body)], h.instances[size_t(body)], body ? 0.94 : 1.0, sit);
      const std::string sitPath = ctx.Path("data/move/sit_" + name + (body ? "_F" : "") + ".ban");
      if (!SaveAnimFile(sit, sitPath)) return *error = "could not write " + sitPath, false;
    }
  const ObjectModel helmet = MakeHelmet();
  if (!SaveObjectFile(helmet, ctx.Path("data/hmn/helmet.sre").c_str()))
    return *error = "could not write data/hmn/helmet.sre", false;
  h.Free();
  return true;
}

bool CheckHumans(Context& ctx, std::string* error) {
  HumanSystem h;
  if (!h.Load(nullptr, ctx.Path(kHumanFile))) return *error = "cannot load " + std::string(kHumanFile), false;
  const int joints = h.bodies.empty() ? 0 : h.bodies[0].RigidCount();
  h.Free();
  Animation a;
  if (!LoadAnimFile(a, ctx.Path("data/move/steer_formula.ban"), nullptr, joints) || a.frameCount < 2)
    return *error = "cannot load the steering movement", false;
  ObjectModel m;
  InitObjectModel(m);
  if (!LoadObjectFile(m, nullptr, ctx.Path("data/hmn/helmet.sre").c_str(), true, nullptr))
    return *error = "cannot load data/hmn/helmet.sre", false;
  FreeObjectModel(m);
  return true;
}

}  // namespace

KVZ_MKDATA_FAMILY("humans", 135, WriteHumans, CheckHumans);

}  // namespace kvz::mkdata

#include "vehicle/body.h"

#include <cmath>

#include "core/dmath.h"
#include "core/dmath_lanes.h"
#include "core/vecmath_lanes.h"
#include "vehicle/body_lanes.h"
#include "vehicle/contact.h"
#include "vehicle/physics_object.h"
#include "vehicle/ground.h"

namespace kvz {
namespace {

using namespace motion_lanes;

constexpr int kMaxRoundObstacles = 64;

// The same sums as Mat3's, inlined: every body calls them at every sub-step.
[[gnu::always_inline]] inline Vec3 Mul(const Mat3& M, const Vec3& v) {
  return Vec3{M.m[0] * v.x + M.m[1] * v.y + M.m[2] * v.z, M.m[3] * v.x + M.m[4] * v.y + M.m[5] * v.z,
              M.m[6] * v.x + M.m[7] * v.y + M.m[8] * v.z};
}

FixedVec3 Add(const FixedVec3& a, const FixedVec3& b) { return FixedVec3{a.x + b.x, a.y + b.y, a.z + b.z}; }

// 16.16 of a float vector in metres (times scale / 65536), each component rounded half away from zero.
FixedVec3 ToFixedAway(const Vec3& v, float scale = 65536.0f) {
  FixedVec3 p;
  StoreFixed(RoundAwayLanes((F4(V3::Load(v).v) * scale).v), p);
  return p;
}

// Prepares every point's predicted position and spoke and every face's normal from the predicted pose,
// each a turn in SSE lanes, x, y and z side by side.
[[gnu::always_inline]] inline void PreparePredictedShapeOf(PhysicsObject& o) {
  const Mat3& R = o.predictedRotation;
  const FixedVec3 g = ToFixedAway(Mul(R, o.centreOfMass));
  const Columns3 turn(R);
  const __m128i origin = LoadFixed(o.predictedPosition), centre = LoadFixed(g);
  ContactPoint* const points = o.contacts;  // in a local: the stores could otherwise be taken to change it
  for (int32_t i = 0, n = o.contactCount; i < n; ++i) {
    ContactPoint& p = points[i];
    const __m128i q = RoundAwayLanes((F4((turn * LoadWithNext(&p.bodyPosition.x)).v) * 65536.0f).v);
    StoreFixed(_mm_add_epi32(q, origin), p.predictedPosition);
    StoreFixed(_mm_sub_epi32(q, centre), p.spoke);
    p.ClearHit();
  }
  ContactFace* const faces = o.faces;
  for (int32_t i = 0, n = o.faceCount; i < n; ++i) (turn * LoadWithNext(&faces[i].localNormal.x)).Store(faces[i].normal);
}

// The same operations in the same order either way: the AVX copy only moves registers about less.
void PreparePredictedShapeSse2(PhysicsObject& o) { PreparePredictedShapeOf(o); }
[[gnu::target("avx")]] void PreparePredictedShapeAvx(PhysicsObject& o) { PreparePredictedShapeOf(o); }
void PreparePredictedShape(PhysicsObject& o) {
  if (g_simAvx) PreparePredictedShapeAvx(o);
  else PreparePredictedShapeSse2(o);
}

// Pushes an awake body out of the round obstacles its square meets, as impulses.
void PushOutOfRoundObstacles(PhysicsObject& o, float dt) {
  int32_t r16 = RoundEven(o.radius * 65536.0f);
  int32_t x0, x1, y0, y1;
  if (!g_world->GetGridCellRange(o.position.x, o.position.y, r16, &x0, &x1, &y0, &y1)) return;
  RoundObstacle found[kMaxRoundObstacles];
  int count = 0;
  int64_t sx0 = static_cast<int64_t>(o.position.x) - r16, sx1 = static_cast<int64_t>(o.position.x) + r16;
  int64_t sy0 = static_cast<int64_t>(o.position.y) - r16, sy1 = static_cast<int64_t>(o.position.y) + r16;
  for (int32_t cy = y0; cy <= y1 && count < kMaxRoundObstacles; ++cy) {
    for (int32_t cx = x0; cx <= x1 && count < kMaxRoundObstacles; ++cx) {
      for (const RoundObstacle& ob : g_world->cells[cy * kWorldGridSize + cx].obstacles) {
        if (count == kMaxRoundObstacles) break;
        int32_t half = ob.radius * 655;
        if (!(static_cast<int64_t>(ob.x) - half < sx1 && static_cast<int64_t>(ob.x) + half > sx0 &&
              static_cast<int64_t>(ob.y) - half < sy1 && static_cast<int64_t>(ob.y) + half > sy0))
          continue;
        bool seen = false;
        for (int k = 0; k < count && !seen; ++k)
          seen = found[k].x == ob.x && found[k].y == ob.y && found[k].radius == ob.radius;
        if (!seen) found[count++] = ob;
      }
    }
  }
  for (int k = 0; k < count; ++k) {
    const RoundObstacle& ob = found[k];
    float r = static_cast<float>(ob.radius) * 0.01f;
    float reach = r + o.radius;
    FixedVec3 c;
    Mat3::TransformToFixed(o.rotation, o.centreOfMass, o.position, c);
    float dx = static_cast<float>(static_cast<int64_t>(c.x) - ob.x) * kFixedToFloat;
    float dy = static_cast<float>(static_cast<int64_t>(c.y) - ob.y) * kFixedToFloat;
    float d2 = dx * dx + dy * dy;
    if (d2 <= 0.0001f) continue;
    float d = std::sqrt(d2);
    float ux = dx / d, uy = dy / d;
    FixedVec3 ray{RoundEven(reach * ux * 65536.0f), RoundEven(reach * uy * 65536.0f), 0};
    ContactPoint record;
    o.CastAgainstFaces(c, ray, record);
    if (record.hitFraction < 1) continue;
    const Vec3& n = record.hitNormal;
    float k2 = n.x * ux + n.y * uy;
    if (!(k2 < 0.0f)) continue;
    float along = -k2 > 0.5f ? -k2 : 0.5f;
    float p = static_cast<float>(record.hitFraction) * kFixedToFloat * reach - d + r / along;
    if (!(p > 0.0f)) continue;
    float normalImpulse = dt * o.stiffness * p;
    float dampImpulse = dt * o.damping * (ux * o.velocity.x + uy * o.velocity.y);
    Vec3 impulse{n.x * normalImpulse + ux * dampImpulse, n.y * normalImpulse + uy * dampImpulse, n.z * normalImpulse};
    o.receivedImpulse -= impulse;
    Vec3 arm{static_cast<float>(static_cast<int64_t>(record.hitPoint.x) - o.position.x) * kFixedToFloat,
             static_cast<float>(static_cast<int64_t>(record.hitPoint.y) - o.position.y) * kFixedToFloat,
             static_cast<float>(static_cast<int64_t>(record.hitPoint.z) - o.position.z) * kFixedToFloat};
    o.receivedAngularImpulse += Cross(arm, -impulse);
  }
}

[[gnu::always_inline]] inline void ContactForcesOf(PhysicsObject& o, float h, bool lastSubStep) {
  // Mul's sums and the displacement in SSE lanes: most points only have their anchor placed.
  const Columns3 turn(o.rotation);
  const V3 displacement = LoadWithNext(&o.displacement.x);
  ContactPoint* const points = o.contacts;
  for (int32_t i = 0, count = o.contactCount; i < count; ++i) {
    ContactPoint& c = points[i];
    c.sliding = 0;
    if (c.contactKind == 0) {
      if (lastSubStep) (turn * LoadWithNext(&c.bodyPosition.x) + displacement).Store(c.anchor);
      c.depth = 0.0f;
      c.force = Vec3{};
      c.state = kContactFree;
      continue;
    }
    Vec3 p;
    (turn * LoadWithNext(&c.bodyPosition.x) + displacement).Store(p);
    float e = Dot(c.usedNormal, c.usedContact - p);
    if (!(e > 0.0f)) {
      c.depth = 0.0f;
      c.force = Vec3{};
      c.anchor = p;
      c.state = kContactFree;
      continue;
    }
    Vec3 onSurface = p + e * c.usedNormal;
    PhysicsObject* body = c.hitBody;
    float k = o.stiffness, damp = o.damping;
    if (body) {  // the softer body sets the spring
      if (body->stiffness < k) k = body->stiffness;
      if (body->damping < damp) damp = body->damping;
    }
    float previousDepth = c.depth;
    float rate = (e - previousDepth) / h;
    if (rate < -4.0f) rate = -4.0f;
    if (rate > 4.0f) rate = 4.0f;
    c.depth = e;
    float n = damp * rate + k * e;
    c.force = c.usedNormal * n;
    float limit = n * c.usedFriction * o.friction;
    float limit2 = limit * limit;
    Vec3 spring{};
    if (limit2 >= 0.0001f) {
      spring = k * (c.anchor - onSurface);
      float s2 = Dot(spring, spring);
      if (s2 > limit2) {
        spring *= std::sqrt(limit2 / s2);
        c.anchor = onSurface + Vec3{spring.x / k, spring.y / k, spring.z / k};
        c.sliding = 1;
      }
    } else {
      c.anchor = onSurface;
    }
    c.force += spring;
    if (body) {
      Vec3 impulse = h * c.force;
      body->receivedImpulse -= impulse;
      Vec3 arm{static_cast<float>(static_cast<int64_t>(c.predictedPosition.x) - body->predictedPosition.x) * kFixedToFloat,
               static_cast<float>(static_cast<int64_t>(c.predictedPosition.y) - body->predictedPosition.y) * kFixedToFloat,
               static_cast<float>(static_cast<int64_t>(c.predictedPosition.z) - body->predictedPosition.z) * kFixedToFloat};
      body->receivedAngularImpulse += Cross(arm, -impulse);
    }
    if (e > previousDepth)
      c.state = kContactPressing;
    else if (c.state == kContactPressing)
      c.state = kContactReleasing;
  }
}

// The same operations in the same order either way: the AVX copies only spend fewer instructions on
// moving registers about.
void ContactForcesSse2(PhysicsObject& o, float h, bool last) { ContactForcesOf(o, h, last); }
[[gnu::target("avx")]] void ContactForcesAvx(PhysicsObject& o, float h, bool last) { ContactForcesOf(o, h, last); }
void IntegrateMotionSse2(PhysicsObject& o, float h, Vec3* w, MotionLanes& L) { IntegrateMotionOf(o, h, w, L); }
[[gnu::target("avx")]] void IntegrateMotionAvx(PhysicsObject& o, float h, Vec3* w, MotionLanes& L) {
  IntegrateMotionOf(o, h, w, L);
}

// Bodies with up to this many points step them side by side, four at a time; larger ones point by point.
constexpr int kLanePoints = 64;

// Four contact points through a whole step: gathered once, stepped through every sub-step, written
// back at the end. Unused lanes hold zeros and no contact.
struct alignas(16) PointGroup {
  float bx[4], by[4], bz[4];
  float pcx[4], pcy[4], pcz[4], cx[4], cy[4], cz[4];  // previous and present contact
  float pnx[4], pny[4], pnz[4], nx[4], ny[4], nz[4];  // previous and present normal
  float pf[4], cf[4];
  float k[4], damp[4];
  uint32_t on[4];  // all ones where the point has a contact
  float ax[4], ay[4], az[4], depth[4], state[4], sliding[4], fx[4], fy[4], fz[4];
  float tx[4], ty[4], tz[4];  // torque of the point's force about the origin
  float ucx[4], ucy[4], ucz[4], unx[4], uny[4], unz[4], uf[4];
  int active;  // lane bits of on
  int bodies;  // lane bits of the points touching another body
};

struct PointLanes {
  int groups;
  PointGroup g[kLanePoints / 4];
  PhysicsObject* body[kLanePoints];
  Vec3 arm[kLanePoints];  // from the other body's predicted position to the point's
};

void SetLane(float* x, float* y, float* z, int l, const Vec3& v) { x[l] = v.x, y[l] = v.y, z[l] = v.z; }
Vec3 GetLane(const float* x, const float* y, const float* z, int l) { return Vec3{x[l], y[l], z[l]}; }

void GatherPoints(const PhysicsObject& o, PointLanes& L) {
  L.groups = (o.contactCount + 3) / 4;
  for (int gi = 0; gi < L.groups; ++gi) L.g[gi] = PointGroup{};
  // The points in locals: the stores into the lanes could otherwise be taken to change them.
  const ContactPoint* const points = o.contacts;
  for (int32_t i = 0, n = o.contactCount; i < n; ++i) {
    const ContactPoint& c = points[i];
    PointGroup& G = L.g[i >> 2];
    const int l = i & 3;
    SetLane(G.bx, G.by, G.bz, l, c.bodyPosition);
    SetLane(G.ax, G.ay, G.az, l, c.anchor);
    if (c.contactKind == 0) continue;  // free through the whole step: zero force, depth and state
    G.depth[l] = c.depth;
    G.state[l] = static_cast<float>(c.state);
    G.on[l] = ~0u;
    G.active |= 1 << l;
    SetLane(G.pcx, G.pcy, G.pcz, l, c.previousContact);
    SetLane(G.cx, G.cy, G.cz, l, c.contact);
    SetLane(G.pnx, G.pny, G.pnz, l, c.previousNormal);
    SetLane(G.nx, G.ny, G.nz, l, c.normal);
    G.pf[l] = c.previousFriction;
    G.cf[l] = c.frictionFactor;
    float k = o.stiffness, damp = o.damping;
    PhysicsObject* body = c.hitBody;
    L.body[i] = body;
    if (body) {  // the softer body sets the spring
      if (body->stiffness < k) k = body->stiffness;
      if (body->damping < damp) damp = body->damping;
      G.bodies |= 1 << l;
      L.arm[i] = Vec3{
          static_cast<float>(static_cast<int64_t>(c.predictedPosition.x) - body->predictedPosition.x) * kFixedToFloat,
          static_cast<float>(static_cast<int64_t>(c.predictedPosition.y) - body->predictedPosition.y) * kFixedToFloat,
          static_cast<float>(static_cast<int64_t>(c.predictedPosition.z) - body->predictedPosition.z) * kFixedToFloat};
    }
    G.k[l] = k;
    G.damp[l] = damp;
  }
}

void ScatterPoints(PhysicsObject& o, const PointLanes& L) {
  ContactPoint* const points = o.contacts;  // in a local: the stores could otherwise be taken to change it
  for (int32_t i = 0, n = o.contactCount; i < n; ++i) {
    ContactPoint& c = points[i];
    const PointGroup& G = L.g[i >> 2];
    const int l = i & 3;
    c.anchor = GetLane(G.ax, G.ay, G.az, l);
    c.force = GetLane(G.fx, G.fy, G.fz, l);
    c.depth = G.depth[l];
    c.state = static_cast<uint8_t>(G.state[l]);
    c.sliding = static_cast<uint8_t>(G.sliding[l]);
    if (c.contactKind == 0) continue;
    c.usedContact = GetLane(G.ucx, G.ucy, G.ucz, l);
    c.usedNormal = GetLane(G.unx, G.uny, G.unz, l);
    c.usedFriction = G.uf[l];
  }
}

// A sub-step's whole force and torque about the origin (arm: the centre of mass from the origin) change
// the body's motion. Nothing reads them back within the step: they are kept only from the last sub-step.
[[gnu::always_inline]] inline void PushBody(PhysicsObject& o, float h, const Vec3& arm, const Vec3& f, const Vec3& tq,
                                            bool last) {
  if (last) {
    o.force = f;
    o.torque = tq;
  }
  o.velocity += Vec3{f.x * h / o.mass, f.y * h / o.mass, f.z * h / o.mass};
  o.angularMomentum += h * (tq - Cross(arm, f));
}

// The body's pose for one sub-step, each entry spread over four lanes.
struct Pose {
  F4 r[9];  // rotation, row-major
  F4 d[3];  // displacement
};

// ContactForcesOf for four points at once: both branches computed, masks pick, lane by lane the same
// operations in the same order. Returns the lane bits of the pressed points, and above them (shifted by
// four) those of the points whose state is not free.
template <bool avx>
[[gnu::always_inline]] inline int GroupForces(PointGroup& G, const Pose& P, F4 t, F4 u, F4 h, F4 friction,
                                               bool last) {
  const F4* r = P.r;
  if (G.active == 0 && !last) return 0;
  const F4 bx = F4::Load(G.bx), by = F4::Load(G.by), bz = F4::Load(G.bz);
  const F4 px = r[0] * bx + r[1] * by + r[2] * bz + P.d[0];
  const F4 py = r[3] * bx + r[4] * by + r[5] * bz + P.d[1];
  const F4 pz = r[6] * bx + r[7] * by + r[8] * bz + P.d[2];
  if (G.active == 0) {
    px.Store(G.ax);
    py.Store(G.ay);
    pz.Store(G.az);
    return 0;
  }
  const M4 on{_mm_load_ps(reinterpret_cast<const float*>(G.on))};
  const F4 ucx = F4::Load(G.pcx) * t + F4::Load(G.cx) * u;
  const F4 ucy = F4::Load(G.pcy) * t + F4::Load(G.cy) * u;
  const F4 ucz = F4::Load(G.pcz) * t + F4::Load(G.cz) * u;
  const F4 unx = F4::Load(G.pnx) * t + F4::Load(G.nx) * u;
  const F4 uny = F4::Load(G.pny) * t + F4::Load(G.ny) * u;
  const F4 unz = F4::Load(G.pnz) * t + F4::Load(G.nz) * u;
  const F4 uf = t * F4::Load(G.pf) + u * F4::Load(G.cf);
  // Stored at once, not at the end: held to there they would crowd the registers out.
  if (last) {
    ucx.Store(G.ucx);
    ucy.Store(G.ucy);
    ucz.Store(G.ucz);
    unx.Store(G.unx);
    uny.Store(G.uny);
    unz.Store(G.unz);
    uf.Store(G.uf);
  }
  const F4 e = unx * (ucx - px) + uny * (ucy - py) + unz * (ucz - pz);
  const M4 pressed = on && e > 0.0f;
  const F4 osx = px + unx * e, osy = py + uny * e, osz = pz + unz * e;
  const F4 k = F4::Load(G.k);
  const F4 previousDepth = F4::Load(G.depth);
  F4 rate = (e - previousDepth) / h;
  // maxps and minps give their second operand unless the first is strictly beyond it: rate < -4 ? -4 : rate,
  // NaN kept, and rate > 4 ? 4 : rate, each one instruction.
  rate = F4(_mm_max_ps(F4(-4.0f).v, rate.v));
  rate = F4(_mm_min_ps(F4(4.0f).v, rate.v));
  const F4 n = F4::Load(G.damp) * rate + k * e;
  // Each value is taken as soon as it can be, and what is done with stored at once: the fewer values live
  // at a time, the fewer go out to memory and back.
  const F4 zero(0.0f);
  F4 state = F4::Load(G.state);
  state = Pick<avx>(e > previousDepth, F4(1.0f), Pick<avx>(state == 1.0f, F4(2.0f), state));
  // Against zero the bitwise select folds to a single and; a blend would first spread the sign.
  state = Select(pressed, state, zero);
  state.Store(G.state);
  const int engaged = _mm_movemask_ps((state != zero).v) << 4;
  Select(pressed, e, zero).Store(G.depth);
  const F4 pushX = unx * n, pushY = uny * n, pushZ = unz * n;
  const F4 limit = n * uf * friction;
  const F4 limit2 = limit * limit;
  const M4 held = limit2 >= 0.0001f;
  const F4 ax = F4::Load(G.ax), ay = F4::Load(G.ay), az = F4::Load(G.az);
  // A free point's anchor follows it; one without a contact only at the last sub-step.
  const M4 follows = last ? M4{_mm_castsi128_ps(_mm_set1_epi32(-1))} : on;
  const F4 fax = Pick<avx>(follows, px, ax), fay = Pick<avx>(follows, py, ay), faz = Pick<avx>(follows, pz, az);
  const F4 sx = (ax - osx) * k, sy = (ay - osy) * k, sz = (az - osz) * k;
  const F4 s2 = sx * sx + sy * sy + sz * sz;
  const M4 slides = pressed && held && s2 > limit2;
  // Held springs and anchors, then the sliding ones: the divisions only when a point slides.
  F4 spx = Select(held, sx, zero), spy = Select(held, sy, zero), spz = Select(held, sz, zero);
  F4 hax = Pick<avx>(held, ax, osx), hay = Pick<avx>(held, ay, osy), haz = Pick<avx>(held, az, osz);
  if (_mm_movemask_ps(slides.v)) {
    const F4 scale = Sqrt(limit2 / s2);
    const F4 ssx = sx * scale, ssy = sy * scale, ssz = sz * scale;
    spx = Pick<avx>(slides, ssx, spx);
    spy = Pick<avx>(slides, ssy, spy);
    spz = Pick<avx>(slides, ssz, spz);
    hax = Pick<avx>(slides, osx + ssx / k, hax);
    hay = Pick<avx>(slides, osy + ssy / k, hay);
    haz = Pick<avx>(slides, osz + ssz / k, haz);
  }
  const F4 fx = Select(pressed, pushX + spx, zero);
  const F4 fy = Select(pressed, pushY + spy, zero);
  const F4 fz = Select(pressed, pushZ + spz, zero);
  const F4 nax = Pick<avx>(pressed, hax, fax);
  const F4 nay = Pick<avx>(pressed, hay, fay);
  const F4 naz = Pick<avx>(pressed, haz, faz);
  Select(slides, F4(1.0f), zero).Store(G.sliding);
  fx.Store(G.fx);
  fy.Store(G.fy);
  fz.Store(G.fz);
  nax.Store(G.ax);
  nay.Store(G.ay);
  naz.Store(G.az);
  const F4 rx = nax - P.d[0], ry = nay - P.d[1], rz = naz - P.d[2];
  (ry * fz - rz * fy).Store(G.tx);
  (rz * fx - rx * fz).Store(G.ty);
  (rx * fy - ry * fx).Store(G.tz);
  return _mm_movemask_ps(pressed.v) | engaged;
}

template <bool avx>
[[gnu::always_inline]] inline void StepLanesOf(PhysicsObject& o, float h, const Vec3& drag, const Vec3& weight) {
  PointLanes L;
  GatherPoints(o, L);
  const F4 hl(h), friction(o.friction);
  const F4 cmx(o.centreOfMass.x), cmy(o.centreOfMass.y), cmz(o.centreOfMass.z);
  const MatLanes inverseInertia = ToLanes(o.inverseInertia);
  MatLanes R = ToLanes(o.rotation);
  Vec3 arm = Mul(o.rotation, o.centreOfMass);
  // The weight's torque about the origin changes only with the arm: taken again only when the body turns.
  Vec3 weightTorque = Cross(arm, weight);
  Pose P;
  auto spreadRotation = [&P, &R] {
    P.r[0] = Spread<0>(R.row[0]), P.r[1] = Spread<1>(R.row[0]), P.r[2] = Spread<2>(R.row[0]);
    P.r[3] = Spread<0>(R.row[1]), P.r[4] = Spread<1>(R.row[1]), P.r[5] = Spread<2>(R.row[1]);
    P.r[6] = Spread<0>(R.row[2]), P.r[7] = Spread<1>(R.row[2]), P.r[8] = Spread<2>(R.row[2]);
  };
  spreadRotation();
  int engaged[kLanePoints / 4];
  for (int s = 0; s < kSubSteps; ++s) {
    const F4 t(static_cast<float>(kSubSteps - s) * 0.05f);
    const F4 u(static_cast<float>(s) * 0.05f);
    if (o.awake) {
      // IntegrateMotionOf with the matrix products in lanes.
      o.displacement += h * o.velocity;
      if (TurnLanes(SpinLanes(R, inverseInertia, o.angularMomentum) * F4(h), R)) {
        alignas(16) float c1[4];
        MulLanes(R, cmx, cmy, cmz).Store(c1);
        o.displacement += arm - Vec3{c1[0], c1[1], c1[2]};
        arm = Vec3{c1[0], c1[1], c1[2]};
        weightTorque = Cross(arm, weight);
        spreadRotation();
      }
    }
    P.d[0] = F4(o.displacement.x), P.d[1] = F4(o.displacement.y), P.d[2] = F4(o.displacement.z);
    for (int gi = 0; gi < L.groups; ++gi) {
      PointGroup& G = L.g[gi];
      const int bits = GroupForces<avx>(G, P, t, u, hl, friction, s == kSubSteps - 1);
      engaged[gi] = bits >> 4;
      for (int b = bits & G.bodies; b; b &= b - 1) {
        const int l = __builtin_ctz(b);
        const int i = gi * 4 + l;
        PhysicsObject* body = L.body[i];
        Vec3 impulse = h * GetLane(G.fx, G.fy, G.fz, l);
        body->receivedImpulse -= impulse;
        body->receivedAngularImpulse += Cross(L.arm[i], -impulse);
      }
    }
    if (o.awake || o.touched) {
      Vec3 f = drag;
      Vec3 tq{};
      for (int gi = 0; gi < L.groups; ++gi) {
        const PointGroup& G = L.g[gi];
        for (int b = engaged[gi]; b; b &= b - 1) {
          const int l = __builtin_ctz(b);
          f += GetLane(G.fx, G.fy, G.fz, l);
          tq += GetLane(G.tx, G.ty, G.tz, l);
        }
      }
      PushBody(o, h, arm, f + weight, tq + weightTorque, s == kSubSteps - 1);
    }
  }
  alignas(16) float row[4];
  for (int i = 0; i < 3; ++i) {
    R.row[i].Store(row);
    o.rotation.m[i * 3] = row[0], o.rotation.m[i * 3 + 1] = row[1], o.rotation.m[i * 3 + 2] = row[2];
  }
  ScatterPoints(o, L);
}

void StepLanesSse2(PhysicsObject& o, float h, const Vec3& drag, const Vec3& weight) {
  StepLanesOf<false>(o, h, drag, weight);
}
[[gnu::target("avx")]] void StepLanesAvx(PhysicsObject& o, float h, const Vec3& drag, const Vec3& weight) {
  StepLanesOf<true>(o, h, drag, weight);
}

// Bodies with many points: the sub-steps one point at a time.
void StepPointByPoint(PhysicsObject& o, float h, const Vec3& drag, const Vec3& weight) {
  for (int s = 0; s < kSubSteps; ++s) {
    if (o.awake) {
      Vec3 w;
      IntegrateMotion(o, h, &w);
    }
    BlendContactPoints(o, s);
    ComputeContactForces(o, h, s == kSubSteps - 1);
    if (o.awake || o.touched) {
      Vec3 arm = Mul(o.rotation, o.centreOfMass);
      Vec3 f = drag;
      Vec3 tq{};
      for (int32_t i = 0; i < o.contactCount; ++i) {
        const ContactPoint& p = o.contacts[i];
        if (p.state == kContactFree) continue;
        f += p.force;
        tq += Cross(p.anchor - o.displacement, p.force);
      }
      PushBody(o, h, arm, f + weight, tq + Cross(arm, weight), s == kSubSteps - 1);
    }
  }
}

// The predicted pose of a body's step: received impulses taken, then the step's move and turn. along:
// angles whose cosines and sines are wanted too, or null.
[[gnu::always_inline]] inline void PredictPoseOf(PhysicsObject& o, float dt, AnglesAlong* along) {
  // Impulses taken about the origin act about the centre of mass.
  o.velocity += Vec3{o.receivedImpulse.x / o.mass, o.receivedImpulse.y / o.mass, o.receivedImpulse.z / o.mass};
  o.angularMomentum += o.receivedAngularImpulse + Cross(o.receivedImpulse, Mul(o.rotation, o.centreOfMass));
  o.receivedImpulse = Vec3{};
  o.receivedAngularImpulse = Vec3{};
  o.predictedPosition = Add(o.position, ToFixedAway(o.velocity, dt * 65536.0f));
  MatLanes R = ToLanes(o.rotation);
  const F4 a = SpinLanes(R, ToLanes(o.inverseInertia), o.angularMomentum) * F4(dt);
  const float turn = TurnAngleOf(a);
  const bool turns = turn > kMinTurn, trig = turns && TurnNeedsTrig(turn);
  // TurnLanes's cosine and sine; with the wanted angles, lanes 0 to 3, the turn in lane 4.
  float c = 1.0f, s = turn;
  if (along && along->wanted) {
    if (trig) {
      // Filled four at a time for the calls' half loads: eight single stores under one wide load
      // would wait for all of them to reach the cache.
      alignas(32) float x[8];
      _mm_store_ps(x, _mm_loadu_ps(along->angle));
      _mm_store_ps(x + 4, _mm_set_ss(turn));
      alignas(32) float cosine[8], sine[8];
      DCos8(x, cosine);
      DSin8(x, sine);
      for (int i = 0; i < 4; ++i) along->cosine[i] = cosine[i], along->sine[i] = sine[i];
      c = cosine[4], s = sine[4];
    } else {
      DCos4(along->angle, along->cosine);
      DSin4(along->angle, along->sine);
    }
    along->done = true;
  } else if (trig) {
    c = DCos(turn), s = DSin(turn);
  }
  if (turns) {
    ApplyTurn(a, turn, c, s, R);
    Mat3 p;
    for (int i = 0; i < 3; ++i) StoreThree(R.row[i], &p.m[i * 3]);
    // The body turns about its centre of mass, not its origin.
    Vec3 shift = Mul(o.predictedRotation, o.centreOfMass) - Mul(p, o.centreOfMass);
    o.predictedPosition = Add(o.predictedPosition, ToFixedAway(shift));
    o.predictedRotation = p;
  } else {
    o.predictedRotation = o.rotation;
  }
}

// The same operations in the same order either way: the AVX copy only moves registers about less.
void PredictPoseSse2(PhysicsObject& o, float dt, AnglesAlong* along) { PredictPoseOf(o, dt, along); }
[[gnu::target("avx")]] void PredictPoseAvx(PhysicsObject& o, float dt, AnglesAlong* along) {
  PredictPoseOf(o, dt, along);
}

}  // namespace

void PhysicsObject::FindTrackContacts(float dt) { FindTrackContactsAlong(dt, nullptr); }

void PhysicsObject::FindTrackContactsAlong(float dt, AnglesAlong* along) {
  if (!awake && !touched) {
    for (int32_t i = 0; i < contactCount; ++i) {
      contacts[i].hitSurface = nullptr;
      contacts[i].hitBody = nullptr;
    }
    return;
  }
  touched = 0;
  if (g_world && awake) PushOutOfRoundObstacles(*this, dt);

  if (g_simAvx) PredictPoseAvx(*this, dt, along);
  else PredictPoseSse2(*this, dt, along);
  displacement = Vec3{};
  PreparePredictedShape(*this);
}

void PhysicsObject::CommitMove() {
  position = Add(position, ToFixedAway(displacement));
  const V3 d = LoadWithNext(&displacement.x);
  ContactPoint* const points = contacts;  // in a local: the stores could otherwise be taken to change it
  for (int32_t i = 0, n = contactCount; i < n; ++i) {
    (LoadWithNext(&points[i].anchor.x) - d).Store(points[i].anchor);
    (LoadWithNext(&points[i].contact.x) - d).Store(points[i].contact);
  }
}

void PhysicsObject::Step(float dt, float gravity) {
  const float h = 0.05f * dt;
  Vec3 wind = g_world ? g_world->wind : Vec3{};
  Vec3 air = velocity - wind;
  Vec3 drag = -std::sqrt(Dot(air, air)) * air;  // acts at the origin
  Vec3 weight{0.0f, 0.0f, mass * gravity};
  if (contactCount <= kLanePoints) {
    if (g_simAvx) StepLanesAvx(*this, h, drag, weight);
    else StepLanesSse2(*this, h, drag, weight);
  } else {
    StepPointByPoint(*this, h, drag, weight);
  }

  if (owner) {
    bool moving = Dot(velocity, velocity) > 0.0004f;
    if (awake && !moving) {
      predictedRotation = rotation;
      awake = 0;
      if (g_world) g_world->AddToGrid(owner);
    } else if (!awake && moving) {
      awake = 1;
      const WorldStepHooks& hooks = g_worldStepHooks;
      if (hooks.layoutRouteSet && hooks.layoutRouteSet() && hooks.objectHit) hooks.objectHit(this);
      if (hooks.hotLapRunning && hooks.hotLapRunning() && hooks.invalidateHotLap) hooks.invalidateHotLap(2);
      owner->displaced = 1;
      if (g_world) g_world->RemoveFromGrid(owner);
    }
    if (!awake) {
      velocity = Vec3{};
      angularMomentum = Vec3{};
      receivedImpulse = Vec3{};
      receivedAngularImpulse = Vec3{};
    }
  }
  if (awake) CommitMove();
}

void BlendContactPoints(PhysicsObject& o, int subStep) {
  const float t = static_cast<float>(kSubSteps - subStep) * 0.05f, u = static_cast<float>(subStep) * 0.05f;
  for (int32_t i = 0; i < o.contactCount; ++i) {
    ContactPoint& p = o.contacts[i];
    if (p.contactKind == 0) continue;
    p.usedContact = t * p.previousContact + u * p.contact;
    p.usedNormal = t * p.previousNormal + u * p.normal;
    p.usedFriction = t * p.previousFriction + u * p.frictionFactor;
  }
}

void ComputeContactForces(PhysicsObject& o, float h, bool lastSubStep) {
  if (g_simAvx) ContactForcesAvx(o, h, lastSubStep);
  else ContactForcesSse2(o, h, lastSubStep);
}

void PrepareMotionLanes(const PhysicsObject& o, MotionLanes* lanes) {
  const MatLanes R = ToLanes(o.rotation), I = ToLanes(o.inverseInertia);
  for (int i = 0; i < 3; ++i) {
    _mm_store_ps(lanes->row[i], R.row[i].v);
    _mm_store_ps(lanes->col[i], R.col[i].v);
    _mm_store_ps(lanes->inverseInertia[i], I.col[i].v);
  }
  MulLanes(R, F4(o.centreOfMass.x), F4(o.centreOfMass.y), F4(o.centreOfMass.z)).Store(lanes->arm);
}

void IntegrateMotion(PhysicsObject& o, float h, Vec3* angularVelocity, MotionLanes* lanes) {
  if (g_simAvx) IntegrateMotionAvx(o, h, angularVelocity, *lanes);
  else IntegrateMotionSse2(o, h, angularVelocity, *lanes);
}

void IntegrateMotion(PhysicsObject& o, float h, Vec3* angularVelocity) {
  MotionLanes lanes;
  PrepareMotionLanes(o, &lanes);
  IntegrateMotion(o, h, angularVelocity, &lanes);
}

void ResetMotion(PhysicsObject& o) {
  o.touched = 0;
  o.solid = 1;
  o.restCount = 0;
  o.velocity = o.angularMomentum = o.force = o.torque = Vec3{};
  o.receivedImpulse = o.receivedAngularImpulse = o.displacement = Vec3{};
  for (int32_t i = 0; i < o.contactCount; ++i) InitContactPoint(o.contacts[i]);
  for (int32_t i = 0; i < o.faceCount; ++i) Mat3::Transform(o.rotation, o.faces[i].localNormal, o.faces[i].normal);
}

void ComputeShellMass(PhysicsObject& o, float density) {
  struct FaceMass {
    float m;
    Vec3 g, a, b, c;
  };
  float total = 0.0f;
  Vec3 moment{};
  for (int32_t i = 0; i < o.faceCount; ++i) {
    const ContactFace& f = o.faces[i];
    const Vec3& A = f.corners[0]->bodyPosition;
    const Vec3& B = f.corners[1]->bodyPosition;
    const Vec3& C = f.corners[2]->bodyPosition;
    Vec3 n = Cross(B - A, C - A);
    float m = std::sqrt(Dot(n, n)) * 0.5f * density;
    Vec3 g = (A + B + C) * (1.0f / 3.0f);
    total += m;
    moment += m * g;
  }
  o.mass = total;
  o.centreOfMass = Vec3{moment.x / total, moment.y / total, moment.z / total};

  float ixx = 0, iyy = 0, izz = 0, ixy = 0, ixz = 0, iyz = 0;
  for (int32_t i = 0; i < o.faceCount; ++i) {
    const ContactFace& f = o.faces[i];
    const Vec3& A = f.corners[0]->bodyPosition;
    const Vec3& B = f.corners[1]->bodyPosition;
    const Vec3& C = f.corners[2]->bodyPosition;
    Vec3 n = Cross(B - A, C - A);
    float m = std::sqrt(Dot(n, n)) * 0.5f * density;
    Vec3 g = (A + B + C) * (1.0f / 3.0f);
    ixx += m * (g.y * g.y + g.z * g.z);
    iyy += m * (g.x * g.x + g.z * g.z);
    izz += m * (g.x * g.x + g.y * g.y);
    ixy -= m * g.x * g.y;
    ixz -= m * g.x * g.z;
    iyz -= m * g.y * g.z;
    // The face's own spread about its centroid.
    const float a[3] = {A.x - g.x, A.y - g.y, A.z - g.z};
    const float b[3] = {B.x - g.x, B.y - g.y, B.z - g.z};
    const float c[3] = {C.x - g.x, C.y - g.y, C.z - g.z};
    float k = m / 18.0f;
    float s[3], pr[3][3];
    for (int u = 0; u < 3; ++u) {
      s[u] = k * (a[u] * a[u] + b[u] * b[u] + c[u] * c[u] - a[u] * b[u] - a[u] * c[u] - b[u] * c[u]);
      for (int v = 0; v < 3; ++v) {
        pr[u][v] = k * (a[u] * a[v] + b[u] * b[v] + c[u] * c[v] -
                        (a[u] * b[v] + a[u] * c[v] + b[u] * a[v] + b[u] * c[v] + c[u] * a[v] + c[u] * b[v]) / 2.0f);
      }
    }
    ixx += s[1] + s[2];
    iyy += s[0] + s[2];
    izz += s[0] + s[1];
    ixy -= pr[0][1];
    ixz -= pr[0][2];
    iyz -= pr[1][2];
  }
  const Vec3& cm = o.centreOfMass;
  ixx -= total * (cm.y * cm.y + cm.z * cm.z);
  iyy -= total * (cm.x * cm.x + cm.z * cm.z);
  izz -= total * (cm.x * cm.x + cm.y * cm.y);
  ixy += total * cm.x * cm.y;
  ixz += total * cm.x * cm.z;
  iyz += total * cm.y * cm.z;
  float t[9] = {ixx, ixy, ixz, ixy, iyy, iyz, ixz, iyz, izz};
  for (int i = 0; i < 9; ++i) o.inertia.m[i] = t[i];
  Mat3::Invert(o.inertia, o.inverseInertia);

  float r2 = 0.0f;
  for (int32_t i = 0; i < o.contactCount; ++i) {
    const Vec3& p = o.contacts[i].bodyPosition;
    float l2 = Dot(p, p);
    if (l2 > r2) r2 = l2;
  }
  o.radius = std::sqrt(r2);
}

void PlaceBody(PhysicsObject& o, const FixedVec3& position, const Mat3& rotation) {
  o.position = position;
  o.rotation = rotation;
  o.predictedPosition = position;
  o.predictedRotation = rotation;
  o.displacement = Vec3{};
  PreparePredictedShape(o);
}

}  // namespace kvz

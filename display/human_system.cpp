/*
 * Loads the human figures, expands their body models into rigid parts and joints, and draws them
 * posed. A file's looks and bodies are read and checked first; Rebuild then makes the body
 * instances and one entry per look variant, and meshes follow once graphics are up. The mesh
 * generation recorded at each rebuild tells whether the nodes still belong to the current device.
 * The world picks figures through a catalogue whose order matches the entries, and DrawBodyFigure
 * turns such a choice into a detail level, a joint table and a placement relative to the camera.
 */
#include "display/human_system.h"

#include <algorithm>
#include <cmath>

#include "core/datafile.h"
#include "core/fixed.h"
#include "core/log.h"
#include "render/device.h"
#include "render/mesh.h"
#include "core/services.h"
#include "race/race_services.h"
#include "race/session.h"
#include "render/camera.h"
#include "render/scene_node.h"

namespace kvz {

HumanSystem g_humans;

namespace {

// File sizes of one record as ReadPart and ReadJoint consume it; a change to either reader must
// change these, since the counts are checked against them.
constexpr size_t kPartBytes = 44, kJointBytes = 48;

// Frees whatever was read so far, so a refused file leaves the system empty, not half filled.
bool Fail(HumanSystem& h, const char* why) {
  WriteLogFormat("Human system refused : %s", why);
  h.Free();
  return false;
}

void ReadPart(DataFile& f, BodyPart& p) {
  p.flags = f.ReadInt();
  for (float& v : p.half) v = f.ReadFloat();
  for (int32_t& v : p.position) v = f.ReadInt();
  for (float& v : p.angles) v = f.ReadFloat();
  f.ReadBytes(p.colour, 4);
}

void ReadJoint(DataFile& f, BodyJoint& j) {
  j.type = f.ReadInt();
  j.flags = f.ReadInt();
  for (int32_t& v : j.position) v = f.ReadInt();
  for (float& v : j.angles) v = f.ReadFloat();
  j.limit1 = f.ReadFloat();
  j.limit2 = f.ReadFloat();
  j.partA = f.ReadInt();
  j.partB = f.ReadInt();
}

// One body model; false when its record cannot be trusted.
bool ReadBody(DataFile& f, BodyModel& b, int version, bool last, const char** why) {
  b.density = f.ReadFloat();
  const int32_t P = f.ReadInt();
  // The count is checked against the bytes left before the resize, so a damaged file cannot ask
  // for a huge allocation.
  if (!f.HasRoom(P, kPartBytes)) return *why = "part count", false;
  b.parts.resize(size_t(P));
  for (BodyPart& p : b.parts) ReadPart(f, p);
  // Animations are read against the number of rigid bodies, where a mirrored part counts twice,
  // not against the part count P.
  const int N = b.RigidCount();
  if (N < kMinBodyRigidParts) {
    // Too few parts: the model stays empty and builds no rigid bodies. Nothing more of its record is
    // read, so only a last record leaves the file readable.
    b.parts.clear();
    if (!last || f.BytesLeft() != 0) return *why = "a body of too few parts is followed by more data", false;
    return true;
  }
  const int32_t J = f.ReadInt();
  if (!f.HasRoom(J, kJointBytes)) return *why = "joint count", false;
  b.joints.resize(size_t(J));
  for (BodyJoint& j : b.joints) {
    ReadJoint(f, j);
    // BuildBodyInstances indexes the parts with these values unchecked, so a bad index has to be
    // refused here.
    if (j.partA < 0 || j.partA >= P || j.partB < 0 || j.partB >= P) return *why = "joint part index", false;
  }
  const int32_t A = f.ReadInt();
  if (A < 0 || A > kBodyAnimationSlots || !f.HasRoom(A, 12)) return *why = "animation count", false;
  b.animationCount = A;
  for (int i = 0; i < A; ++i)
    if (!ReadAnimation(b.animations[i], f, N, version)) return *why = "animation", false;
  const int32_t M = f.ReadInt();
  if (!f.HasRoom(M, 36)) return *why = "pair count", false;
  b.pairs.resize(size_t(M));
  for (AnimationPair& p : b.pairs)
    if (!ReadAnimationPair(p, f, N, version)) return *why = "movement record", false;
  // The single reads above are not tested one by one; a file that ended early is caught here.
  return !f.Failed() || (*why = "short file", false);
}

// For a rotation the transpose is the inverse, which is how the joint set-up uses it.
FixedMat3 Transpose(const FixedMat3& m) {
  FixedMat3 t;
  for (int r = 0; r < 3; ++r)
    for (int c = 0; c < 3; ++c) t.At(r, c) = m.At(c, r);
  return t;
}

void FreeEntryNodes(ModelEntry& e, bool stale) {
  for (MeshNode*& n : e.levels) {
    if (n) {
      // Meshes made on a device that has gone went with it.
      if (stale) n->ClearRenderMesh();
      n->DestroyTree();
      delete n;
    }
    n = nullptr;
  }
}

}  // namespace

// Flag bit 1 marks a part that exists as a left and right pair: parts flagged 1, 0, 1 make five
// rigid bodies.
int BodyModel::RigidCount() const {
  int n = 0;
  for (const BodyPart& p : parts) n += (p.flags & 1) ? 2 : 1;
  return n;
}

// The result is Z(a) * X(b) * Y(c), so a column vector is turned about y first and about z last.
// The angles are in radians.
void BodyRotation(float a, float b, float c, FixedMat3& out) {
  const double ca = std::cos(a), sa = std::sin(a), cb = std::cos(b), sb = std::sin(b), cc = std::cos(c),
               sc = std::sin(c);
  const double z[9] = {ca, -sa, 0, sa, ca, 0, 0, 0, 1};
  const double x[9] = {1, 0, 0, 0, cb, -sb, 0, sb, cb};
  const double y[9] = {cc, 0, sc, 0, 1, 0, -sc, 0, cc};
  double zx[9] = {}, r[9] = {};
  for (int i = 0; i < 3; ++i)
    for (int j = 0; j < 3; ++j)
      for (int k = 0; k < 3; ++k) zx[i * 3 + j] += z[i * 3 + k] * x[k * 3 + j];
  for (int i = 0; i < 3; ++i)
    for (int j = 0; j < 3; ++j)
      for (int k = 0; k < 3; ++k) r[i * 3 + j] += zx[i * 3 + k] * y[k * 3 + j];
  // The elements are 16.16 fixed point, so 1.0 is stored as 65536; rounding to nearest keeps the
  // error within half a unit.
  for (int i = 0; i < 9; ++i) out.m[i] = int32_t(std::lround(r[i] * 65536.0));
}

bool ReadHumanSystem(HumanSystem& h, DataFile& f, int version) {
  h.Free();
  const int32_t L = f.ReadInt();
  if (!f.HasRoom(L, 12)) return Fail(h, "look count");
  for (int i = 0; i < L; ++i) {
    // Each look is allocated on its own because the entries keep pointers to its model, which must
    // not move when the list grows.
    auto look = std::make_unique<HumanLook>();
    look->key = f.ReadInt();
    look->bodyModel = f.ReadInt();
    look->value = f.ReadFloat();
    InitObjectModel(look->model);
    if (f.Failed() || !ReadObjectModel(look->model, f, version, false, 0, true, nullptr)) return Fail(h, "look model");
    h.looks.push_back(std::move(look));
  }
  const int32_t B = f.ReadInt();
  if (!f.HasRoom(B, 12)) return Fail(h, "body model count");
  h.bodies.resize(size_t(B));
  for (int i = 0; i < B; ++i) {
    const char* why = "body model";
    // The last body is announced because only there may a record of too few parts end early.
    if (!ReadBody(f, h.bodies[size_t(i)], version, i + 1 == B, &why)) return Fail(h, why);
  }
  // Looks come before bodies in the file, so their body indices can only be checked now.
  for (const auto& look : h.looks)
    if (look->bodyModel < 0 || look->bodyModel >= B) return Fail(h, "look body index");
  return true;
}

// The field order must stay that of ReadPart.
void WriteBodyPart(const BodyPart& p, DataFile& f) {
  f.WriteInt(p.flags);
  for (float v : p.half) f.WriteFloat(v);
  for (int32_t v : p.position) f.WriteInt(v);
  for (float v : p.angles) f.WriteFloat(v);
  f.WriteBytes(p.colour, 4);
}

void WriteHumanSystem(const HumanSystem& h, DataFile& f) {
  f.WriteInt(int32_t(h.looks.size()));
  for (const auto& look : h.looks) {
    f.WriteInt(look->key);
    f.WriteInt(look->bodyModel);
    f.WriteFloat(look->value);
    WriteObjectModel(look->model, f, true);
  }
  f.WriteInt(int32_t(h.bodies.size()));
  for (const BodyModel& b : h.bodies) {
    f.WriteFloat(b.density);
    f.WriteInt(int32_t(b.parts.size()));
    for (const BodyPart& p : b.parts) WriteBodyPart(p, f);
    // The record stops after the parts, exactly where ReadBody stops for such a body.
    if (b.RigidCount() < kMinBodyRigidParts) continue;
    f.WriteInt(int32_t(b.joints.size()));
    for (const BodyJoint& j : b.joints) {
      f.WriteInt(j.type);
      f.WriteInt(j.flags);
      for (int32_t v : j.position) f.WriteInt(v);
      for (float v : j.angles) f.WriteFloat(v);
      f.WriteFloat(j.limit1);
      f.WriteFloat(j.limit2);
      f.WriteInt(j.partA);
      f.WriteInt(j.partB);
    }
    f.WriteInt(b.animationCount);
    for (int i = 0; i < b.animationCount; ++i) WriteAnimation(b.animations[i], f);
    f.WriteInt(int32_t(b.pairs.size()));
    for (const AnimationPair& p : b.pairs) WriteAnimationPair(p, f);
  }
}

bool SaveHumanSystem(const HumanSystem& h, const std::string& path) {
  DataFile f;
  if (!f.Create(nullptr, path, kHumanMagic, kHumanVersion)) return false;
  WriteHumanSystem(h, f);
  // The result is that of closing the file, so success is reported only once that has worked.
  return f.Close();
}

// Expands each body model into its instance at the same index: mirrored parts and joints become
// two, and the first index of each is written back to the model. Parts must come first, because
// the joints look up firstBody and the rest rotations.
void BuildBodyInstances(HumanSystem& h) {
  h.instances.assign(h.bodies.size(), BodyInstance{});
  for (size_t bi = 0; bi < h.bodies.size(); ++bi) {
    BodyModel& b = h.bodies[bi];
    BodyInstance& inst = h.instances[bi];
    for (BodyPart& p : b.parts) {
      // Parts flagged 1, 0, 1 get first bodies 0, 2 and 3.
      p.firstBody = int32_t(inst.parts.size());
      inst.bones.push_back(PoseBone{p.flags, p.firstBody});
      const int copies = (p.flags & 1) ? 2 : 1;
      for (int c = 0; c < copies; ++c) {
        RigidPart r;
        const float x = p.half[0], y = p.half[1], z = p.half[2];
        // The half sizes describe a solid box: 0.1, 0.2 and 0.3 at density 1000 give a mass of 48
        // and an inertia about x of 48 / 3 * (0.04 + 0.09) = 2.08.
        r.mass = 8.0f * x * y * z * b.density;
        r.radius = std::sqrt(x * x + y * y + z * z);
        r.inertia[0] = r.mass / 3.0f * (y * y + z * z);
        r.inertia[1] = r.mass / 3.0f * (x * x + z * z);
        r.inertia[2] = r.mass / 3.0f * (x * x + y * y);
        // A part with no thickness or density may have zero inertia; its inverse is then zero
        // instead of infinite.
        for (int k = 0; k < 3; ++k) r.inverseInertia[k] = r.inertia[k] > 0.0f ? 1.0f / r.inertia[k] : 0.0f;
        std::copy(std::begin(p.colour), std::end(p.colour), r.colour);
        // The second copy is reflected in the plane x = 0: x changes sign and so do the turns
        // about z and y, while the turn about x stays.
        const float s = c == 1 ? -1.0f : 1.0f;
        r.rest.position = FixedVec3{c == 1 ? -p.position[0] : p.position[0], p.position[1], p.position[2]};
        BodyRotation(s * p.angles[0], p.angles[1], s * p.angles[2], r.rest.rotation);
        inst.parts.push_back(r);
        inst.restPoses.push_back(r.rest);
      }
    }
    for (BodyJoint& j : b.joints) {
      j.firstJoint = int32_t(inst.joints.size());
      const int copies = (j.flags & 1) ? 2 : 1;
      const BodyPart& pa = b.parts[size_t(j.partA)];
      const BodyPart& pb = b.parts[size_t(j.partB)];
      for (int c = 0; c < copies; ++c) {
        JointConstraint jc;
        jc.type = j.type;
        // A mirrored part supplies its own copy and a single part serves both. With a single part
        // at body 0 and a mirrored one from body 1, a mirrored joint links 0 to 1 and 0 to 2.
        jc.bodyA = pa.firstBody + ((pa.flags & 1) ? c : 0);
        jc.bodyB = pb.firstBody + ((pb.flags & 1) ? c : 0);
        const float s = c == 1 ? -1.0f : 1.0f;
        const auto anchor = [&](const BodyPart& p, int body, float* out) {
          // The offset from the part's centre to the joint is turned by the inverse rest rotation,
          // giving an anchor in the part's own axes. One division by 65536 scales the positions,
          // the other the matrix.
          const FixedMat3 t = Transpose(inst.parts[size_t(body)].rest.rotation);
          const float d[3] = {s * float(j.position[0] - p.position[0]) / 65536.0f,
                              float(j.position[1] - p.position[1]) / 65536.0f,
                              float(j.position[2] - p.position[2]) / 65536.0f};
          for (int r = 0; r < 3; ++r)
            out[r] = (float(t.At(r, 0)) * d[0] + float(t.At(r, 1)) * d[1] + float(t.At(r, 2)) * d[2]) / 65536.0f;
        };
        anchor(pa, jc.bodyA, jc.anchorA);
        anchor(pb, jc.bodyB, jc.anchorB);
        FixedMat3 frame;
        // A type 1 joint takes its axes from body B, turned about x by angles[1]; the others take
        // all three angles in model space.
        if (j.type == 1) {
          FixedMat3 rx;
          BodyRotation(0.0f, j.angles[1], 0.0f, rx);
          FixedMat3::Multiply(inst.parts[size_t(jc.bodyB)].rest.rotation, rx, frame);
        } else {
          BodyRotation(s * j.angles[0], j.angles[1], s * j.angles[2], frame);
        }
        FixedMat3 rel;
        // The frame is stored relative to body A, so it turns with that body.
        FixedMat3::Multiply(Transpose(inst.parts[size_t(jc.bodyA)].rest.rotation), frame, rel);
        for (int k = 0; k < 9; ++k) jc.frame[k] = float(rel.m[k]) / 65536.0f;
        // A limit in degrees becomes the chord of its angle on a unit circle, 2 * sin(half the
        // angle): 60 gives 1.0 and 90 about 1.414.
        jc.limit1 = 2.0f * std::sin(j.limit1 * kPi / 360.0f);
        jc.limit2 = 2.0f * std::sin(j.limit2 * kPi / 360.0f);
        inst.joints.push_back(jc);
      }
    }
  }
}

int HumanSystem::Load(Screen* screen, const std::string& path, bool meshesLater) {
  // A second load does nothing and returns 0, the same value as a failure, so callers test loaded
  // first.
  if (loaded) return 0;
  DataFile f;
  int version = 0;
  if (!f.Load(screen, path, kHumanMagic, &version, kHumanVersion)) return 0;
  const bool ok = ReadHumanSystem(*this, f, version);
  f.Close();
  if (!ok) {
    WriteLogFormat("Corrupt file : %s", path.c_str());
    return 0;
  }
  // Must be set before Rebuild, because BuildPendingMeshes returns at once while it is zero.
  loaded = 1;
  Rebuild(meshesLater);
  return 1;
}

void HumanSystem::Free() {
  // The nodes go first, before the models they were built from.
  for (ModelEntry& e : entries) FreeEntryNodes(e, builtGeneration != RenderMeshGeneration());
  entries.clear();
  for (auto& look : looks) FreeObjectModel(look->model);
  looks.clear();
  instances.clear();
  bodies.clear();
  loaded = 0;
}

void HumanSystem::Rebuild(bool meshesLater) {
  // The old nodes are freed while builtGeneration still holds the generation they were made in;
  // updating it earlier would hide that they are stale.
  for (ModelEntry& e : entries) FreeEntryNodes(e, builtGeneration != RenderMeshGeneration());
  entries.clear();
  BuildBodyInstances(*this);
  builtGeneration = RenderMeshGeneration();
  builtWithGraphics = false;
  for (auto& look : looks) {
    // A look yields one entry per variant, at least one. BuildPendingMeshes walks the looks with
    // the same count to find these entries again, so both loops must agree.
    const int variants = std::max<int>(1, look->model.partWidth);
    for (int v = 0; v < variants; ++v) {
      ModelEntry e;
      e.flags = look->key;
      e.bodyModel = look->bodyModel;
      e.value = look->value;
      e.model = &look->model;
      entries.push_back(e);
    }
  }
  if (!meshesLater) BuildPendingMeshes();
}

void HumanSystem::BuildPendingMeshes() {
  // Meshes are built once per rebuild, and only in engine state 2 on the device generation the
  // entries were made for.
  if (!loaded || builtWithGraphics || g_engine.state != 2 || builtGeneration != RenderMeshGeneration()) return;
  builtWithGraphics = true;
  size_t next = 0;
  for (auto& look : looks) {
    const int variants = std::max<int>(1, look->model.partWidth);
    // The skeleton comes from the instance's rest poses, so the instances must already be built.
    const BodyInstance& inst = instances[size_t(look->bodyModel)];
    const PoseSet poses{inst.bones.data(), int(inst.bones.size()), inst.restPoses.data(), int(inst.restPoses.size())};
    LoadModelMaterials(look->model, true, false, 0, kAllPartGroups);
    for (int v = 0; v < variants && next < entries.size(); ++v) {
      ModelEntry& e = entries[next++];
      for (int l = 0; l < kHumanLevels && l < std::max<int>(1, look->model.lodCount); ++l) {
        auto* node = new MeshNode();
        node->Init();
        BuildSceneNodes(look->model, *node, nullptr, l, 0, v, poses.boneCount ? &poses : nullptr, kFixedOne,
                        kFixedOne, kAllPartGroups);
        e.levels[l] = node;
      }
    }
  }
}

// Covers two cases: the device was replaced since the last build, or the meshes were put off and
// graphics have come up since. Existing entries are replaced, so references to them do not survive
// this call.
void HumanSystem::EnsureMeshes() {
  if (loaded && (builtGeneration != RenderMeshGeneration() || (!builtWithGraphics && g_engine.state == 2))) Rebuild();
}

// Body model 1 gives 1, any other 0; 2 means there is no such entry.
int HumanSystem::GetGender(int entry) const {
  if (!loaded || entry < 0 || entry >= EntryCount()) return 2;
  return entries[size_t(entry)].bodyModel == 1 ? 1 : 0;
}

// Finds the first entry with flag bit 1 on this body. No match returns EntryCount(), one past the
// end, so the caller must test the result before indexing.
int HumanSystem::FindModelByBody(int body) const {
  if (!loaded) return 0;
  for (int i = 0; i < EntryCount(); ++i)
    if ((entries[size_t(i)].flags & 1) && entries[size_t(i)].bodyModel == body) return i;
  return EntryCount();
}

// Searches from the end; unlike the forward search, no match returns 0, which is also a valid
// entry.
int HumanSystem::FindLastModelByBody(int body) const {
  if (!loaded) return 0;
  for (int i = EntryCount() - 1; i >= 0; --i)
    if ((entries[size_t(i)].flags & 1) && entries[size_t(i)].bodyModel == body) return i;
  return 0;
}

int HumanSystem::FindFlaggedModel() const {
  for (int i = 0; i < EntryCount(); ++i)
    if (entries[size_t(i)].flags & 4) return i;
  return -1;
}

BodyPose::BodyPose() {
  base.rotation.SetScaledIdentity(kFixedOne);
  base.position = FixedVec3{};
}

// Takes the first frame of the pair's first movement, or the rest pose when there is no pair or it
// has no frames.
void BodyPose::SetJoints(const AnimationPair* pair, const BodyInstance& instance) {
  if (pair && pair->first.frames && pair->first.frameCount > 0) {
    const int n = pair->first.jointCount;
    joints.assign(pair->first.frames[0].keys, pair->first.frames[0].keys + n);
  } else {
    joints = instance.restPoses;
  }
}

}  // namespace kvz

namespace kvz {

namespace {

// What the world chooses its figures from: every model entry with its body's movement records.
BodyCatalogue g_humanCatalogue;

// The joints of a figure in a movement record (-1 the rest pose), a blended record between its two
// movements by the fraction; into the scratch table.
const FixedTransform* FigureJoints(const ModelEntry& e, int pose, float blend, int* count) {
  // The blended result lives here until the next blended call overwrites it, so the pointer must
  // be used at once.
  static std::vector<FixedTransform> scratch;
  const BodyInstance& inst = g_humans.instances[size_t(e.bodyModel)];
  const BodyModel& body = g_humans.bodies[size_t(e.bodyModel)];
  const int n = int(inst.restPoses.size());
  *count = n;
  if (pose < 0 || size_t(pose) >= body.pairs.size()) return inst.restPoses.data();
  const AnimationPair& p = body.pairs[size_t(pose)];
  // A record with fewer joints than the body would be read past its end, so the rest pose stands
  // in; count is the body's own number in every case.
  if (!p.first.frames || p.first.frameCount == 0 || p.first.jointCount < n) return inst.restPoses.data();
  const FixedTransform* a = p.first.frames[0].keys;
  // Only a record with flag 4 and a usable second movement is blended; otherwise the first
  // movement is used alone.
  if (!(p.flags & 4) || !p.next.frames || p.next.frameCount == 0 || p.next.jointCount < n) return a;
  const FixedTransform* b = p.next.frames[0].keys;
  scratch.resize(size_t(n));
  // A non-finite fraction counts as 0 and the rest is held to 0..1, so the blend never runs beyond
  // either movement.
  const float t = std::clamp(std::isfinite(blend) ? blend : 0.0f, 0.0f, 1.0f);
  for (int i = 0; i < n; ++i) LerpPlacement(a[i], b[i], t, scratch[size_t(i)]);
  return scratch.data();
}

}  // namespace

// Models keep the order of the entries and poses the order of the pairs, because DrawBodyFigure
// uses the chosen numbers as indices into those lists.
void FillBodyCatalogue(const HumanSystem& h, BodyCatalogue& c) {
  c.models.clear();
  for (const ModelEntry& e : h.entries) {
    BodyModelInfo m;
    m.flags = uint32_t(e.flags);
    m.baseScale = e.value;
    for (const AnimationPair& p : h.bodies[size_t(e.bodyModel)].pairs)
      m.poses.push_back(BodyPoseInfo{uint32_t(p.flags), uint32_t(p.second), p.blendStart, p.blendEnd});
    c.models.push_back(std::move(m));
  }
}

bool LoadHumanSystem(bool meshesLater) {
  if (g_humans.loaded) return true;
  if (g_humans.Load(nullptr, kHumanFile, meshesLater) != 1) return false;
  FillBodyCatalogue(g_humans, g_humanCatalogue);
  // The pointer is published only after the catalogue has been filled.
  g_bodyCatalogue = &g_humanCatalogue;
  return true;
}

void BuildPendingHumanMeshes() { g_humans.BuildPendingMeshes(); }

void FreeHumanSystem() {
  // The pointer is withdrawn before the catalogue behind it is emptied.
  g_bodyCatalogue = nullptr;
  g_humanCatalogue.models.clear();
  g_humans.Free();
}

bool DrawBodyFigure(const BodyFigure& f) {
  const Camera* cam = CurrentCamera;
  if (!cam || !g_humans.loaded || f.model < 0 || f.model >= g_humans.EntryCount()) return false;
  // This may rebuild the entries, so the reference below is taken only afterwards.
  g_humans.EnsureMeshes();
  const ModelEntry& e = g_humans.entries[size_t(f.model)];
  const int levels = e.model ? std::min<int>(e.model->lodCount, kHumanLevels) : 0;
  const float d = float(f.distance) * g_lodScale;
  // Picks the first level whose distance reaches d. With levels at 10 and 30, a d of 12 takes
  // level 1, and a d of 31 takes none, so the figure is not drawn.
  int level = 0;
  while (level < levels && float(e.model->lodDistance[level]) < d) ++level;
  if (level >= levels || !e.levels[level]) return false;
  int count = 0;
  const FixedTransform* joints = FigureJoints(e, f.pose, f.blend, &count);
  FixedTransform placement;
  FixedMat3::Multiply(ViewMatrixFixed.rotation, f.base.rotation, placement.rotation);
  // The camera position is subtracted in whole fixed-point units before the rotation, so the view
  // transform works on the offset and not on full world coordinates.
  const FixedVec3 rel{f.base.position.x - cam->position.x, f.base.position.y - cam->position.y,
                      f.base.position.z - cam->position.z};
  FixedMat3::Transform(ViewMatrixFixed.rotation, rel, placement.position);
  e.levels[level]->DrawPosed(placement, joints, count);
  return true;
}

int BodyModelGender(int entry) { return g_humans.GetGender(entry); }

}  // namespace kvz

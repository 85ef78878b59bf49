#pragma once
// The human system: every human figure the program draws (drivers in the cars, figures at the track).
// A body model is a set of box parts joined by joints, with its own movement records; a look dresses
// a body in an object model whose points follow the parts; every colour variant of a look is a model
// entry. A BodyPose is one posed copy of a body: one placement per rigid part.
#include <cstdint>
#include <memory>
#include <string>
#include <vector>

#include "core/fixed.h"
#include "display/anim_file.h"
#include "render/model_build.h"
#include "render/object_file.h"
#include "world/crowd.h"

namespace kvz {

class DataFile;
class MeshNode;
struct Screen;

constexpr const char* kHumanMagic = "QJHSYS";
constexpr int kHumanVersion = 251;
constexpr const char* kHumanFile = "data/hmn/hmn.hmn";
constexpr int kBodyAnimationSlots = 18;
// A body of this many rigid parts or fewer is left empty.
constexpr int kMinBodyRigidParts = 31;
constexpr int kHumanLevels = 4;

struct BodyPart {
  int32_t flags = 0;      // bit 0: mirrored, exists twice (the second copy at -x)
  int32_t firstBody = 0;  // index of its first rigid body, set when built
  float half[3] = {};     // half sizes, metres
  int32_t position[3] = {};  // 16.16
  float angles[3] = {};      // radians: Rz, Rx, Ry
  uint8_t colour[4] = {};
};

struct BodyJoint {
  int32_t type = 0;
  int32_t flags = 0;  // bit 0: mirrored, exists twice
  int32_t firstJoint = 0;
  int32_t position[3] = {};
  float limit1 = 0.0f, limit2 = 0.0f;  // degrees
  int32_t partA = 0, partB = 0;
  float angles[3] = {};
};

struct BodyModel {
  float density = 1000.0f;
  std::vector<BodyPart> parts;
  std::vector<BodyJoint> joints;
  Animation animations[kBodyAnimationSlots];
  int32_t animationCount = 0;
  std::vector<AnimationPair> pairs;

  // Rigid parts: mirrored parts count twice.
  int RigidCount() const;
};

// The rigid bodies of one body model at rest, and the joint constraints between them.
struct RigidPart {
  FixedTransform rest;
  float mass = 0.0f, radius = 0.0f;
  float inertia[3] = {}, inverseInertia[3] = {};
  uint8_t colour[4] = {};
};
struct JointConstraint {
  int32_t type = 0;
  int32_t bodyA = 0, bodyB = 0;
  float anchorA[3] = {}, anchorB[3] = {};
  float frame[9] = {};
  float limit1 = 0.0f, limit2 = 0.0f;
};
struct BodyInstance {
  std::vector<RigidPart> parts;
  std::vector<JointConstraint> joints;
  std::vector<PoseBone> bones;           // one per part: mirrored flag and first rigid body
  std::vector<FixedTransform> restPoses;  // the bind placements of the rigid bodies
};

struct HumanLook {
  int32_t key = 0;
  int32_t bodyModel = 0;
  float value = 0.0f;
  ObjectModel model{};
};

struct ModelEntry {
  int32_t flags = 0;      // bit 0: a driver figure wearing a helmet; bit 2: the standing figure
  int32_t bodyModel = 0;  // 0 male, 1 female
  float value = 0.0f;
  ObjectModel* model = nullptr;
  MeshNode* levels[kHumanLevels] = {};  // owned
};

struct HumanSystem {
  int32_t loaded = 0;
  std::vector<BodyModel> bodies;
  std::vector<BodyInstance> instances;
  std::vector<std::unique_ptr<HumanLook>> looks;
  std::vector<ModelEntry> entries;
  uint32_t builtGeneration = 0;  // the render-mesh generation the entries' nodes were built in
  bool builtWithGraphics = false;

  // 1 when loaded now; 0 when already loaded or when the file does not open or is refused (the message
  // goes over the screen, or to the log).
  int Load(Screen* screen, const std::string& path = kHumanFile, bool meshesLater = false);
  void Free();
  // Frees and builds again the rigid-body sets and the model entries (after the device's resources went).
  void Rebuild(bool meshesLater = false);
  // Builds, in place, the meshes a load left for later (the entries stay where they are).
  void BuildPendingMeshes();
  // Builds the entries' meshes again when the device they were made on has gone, or when they were
  // made before there was one.
  void EnsureMeshes();
  // 0 male, 1 female; 2 when not loaded or the index names no entry.
  int GetGender(int entry) const;
  int FindModelByBody(int body) const;
  int FindLastModelByBody(int body) const;
  int FindFlaggedModel() const;  // -1 for none
  int EntryCount() const { return int(entries.size()); }
};
extern HumanSystem g_humans;

// Reads the system from an open stream (after the header). False (system freed) on a refused file.
bool ReadHumanSystem(HumanSystem& h, DataFile& f, int version);
void WriteHumanSystem(const HumanSystem& h, DataFile& f);
// One part record of a body model (44 bytes).
void WriteBodyPart(const BodyPart& p, DataFile& f);
bool SaveHumanSystem(const HumanSystem& h, const std::string& path);
// The rigid-body sets only (no scene nodes); Rebuild also makes the entries' nodes with graphics.
void BuildBodyInstances(HumanSystem& h);

struct BodyPose {
  FixedTransform base;
  std::vector<FixedTransform> joints;
  const ModelEntry* entry = nullptr;
  int body = 0;

  BodyPose();
  // The first frame of the pair's first animation, or without a pair the body's rest placements.
  void SetJoints(const AnimationPair* pair, const BodyInstance& instance);
};

// Rz(a) x Rx(b) x Ry(c) of float angles (radians) at 16.16.
void BodyRotation(float a, float b, float c, FixedMat3& out);

// What the world's standing figures and crowds choose from: one model per model entry (its flags and
// value as the base scale) with the movement records of its body as poses.
void FillBodyCatalogue(const HumanSystem& h, BodyCatalogue& c);

}  // namespace kvz

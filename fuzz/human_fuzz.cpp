// Feeds arbitrary bytes to the human system reader ("hmn.hmn": looks with their object models, body
// models with parts, joints, movements and movement pairs). A refused file leaves the system unloaded
// and empty; an accepted one names only parts it has and builds its rigid bodies within their counts.
#include <cstdint>
#include <cstdlib>

#include "core/fixed.h"
#include "display/human_system.h"
#include "fuzz/fuzz_file.h"

using namespace kvz;

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  const std::string path = fuzz::WriteInput(".hmn", data, size);
  if (path.empty()) return 0;
  HumanSystem h;
  if (h.Load(nullptr, path) == 1) {
    if (h.instances.size() != h.bodies.size()) std::abort();
    for (size_t i = 0; i < h.bodies.size(); ++i) {
      const BodyModel& b = h.bodies[i];
      const BodyInstance& inst = h.instances[i];
      if (inst.restPoses.size() != size_t(b.RigidCount())) std::abort();
      for (const BodyJoint& j : b.joints)
        if (j.partA < 0 || j.partB < 0 || size_t(j.partA) >= b.parts.size() || size_t(j.partB) >= b.parts.size()) std::abort();
      if (b.animationCount < 0 || b.animationCount > kBodyAnimationSlots) std::abort();
      for (int a = 0; a < b.animationCount; ++a)
        for (int f = 0; f < b.animations[a].frameCount; ++f)
          if (!b.animations[a].frames[f].keys) std::abort();
      BodyPose pose;
      pose.SetJoints(b.pairs.empty() ? nullptr : &b.pairs[0], inst);
    }
    for (int e = -1; e <= h.EntryCount(); ++e) h.GetGender(e);
  } else if (h.loaded || !h.bodies.empty() || !h.looks.empty()) {
    std::abort();
  }
  h.Free();
  std::remove(path.c_str());
  return 0;
}

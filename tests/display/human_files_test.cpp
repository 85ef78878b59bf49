// The human system file and the movement files read back through the program's own writers, and
// refused whole when a count, an index or a length cannot be trusted.
#include <gtest/gtest.h>

#include <functional>
#include <string>

#include "core/datafile.h"
#include "display/anim_file.h"
#include "display/human_system.h"
#include "tests/temp_folder.h"

namespace kvz {
namespace {

// The tag overwrites one rotation element, so a key with a non-zero tag is no longer a true
// rotation. It suits tests that copy keys and compare them, not ones that turn anything by them.
FixedTransform Key(int32_t x, int32_t tag) {
  FixedTransform t;
  t.rotation.SetScaledIdentity(kFixedOne);
  t.rotation.m[1] = tag;  // marks the key
  t.position = FixedVec3{x, 2 * x, 3 * x};
  return t;
}

// A body of `parts` parts of which `mirrored` exist twice, with joints and animations as given.
BodyModel Body(int parts, int mirrored, int joints = 1, int animations = 0) {
  // Each part flagged 1 counts twice, so the rigid count is parts plus mirrored: Body(16, 15) has
  // 31. At least one part is needed, since every joint ends at part number parts - 1.
  BodyModel b;
  for (int i = 0; i < parts; ++i) {
    BodyPart p;
    p.flags = i < mirrored ? 1 : 0;
    p.half[0] = p.half[1] = p.half[2] = 0.05f;
    // Counting from i + 1 keeps part 0 away from x = 0, where a mirrored copy at -x could not be
    // told from the first.
    p.position[0] = 0x1000 * (i + 1);
    p.angles[0] = 0.3f, p.angles[1] = 0.2f, p.angles[2] = 0.1f;
    b.parts.push_back(p);
  }
  for (int j = 0; j < joints; ++j) {
    BodyJoint k;
    k.partA = 0, k.partB = parts - 1;
    b.joints.push_back(k);
  }
  b.animationCount = animations;
  for (int a = 0; a < animations; ++a) {
    // Forty keys are enough for the largest body built here, which has 31 rigid parts. The
    // animation number goes in as the tag, so a mix-up between animations shows.
    FixedTransform keys[40];
    for (int k = 0; k < 40; ++k) keys[k] = Key(k, a);
    b.animations[a].InitOneTrack(keys, b.RigidCount());
  }
  return b;
}

// The callback returns nothing, so the result speaks only for creating and closing the file.
bool SaveWith(const std::string& path, const std::function<void(DataFile&)>& write) {
  DataFile f;
  if (!f.Create(nullptr, path, kHumanMagic, kHumanVersion)) return false;
  write(f);
  return f.Close();
}

TEST(HumanFile, ABodyOfThirtyOneRigidPartsIsBuiltWithMirroredCopies) {
  test::TempFolder dir;
  HumanSystem h;
  h.bodies.push_back(Body(16, 15, 2, 2));
  ASSERT_TRUE(SaveHumanSystem(h, "h.hmn"));
  HumanSystem back;
  ASSERT_EQ(back.Load(nullptr, "h.hmn"), 1);
  // The second call returns 0 and must leave the first load as it was; the single body checked
  // next shows that nothing was added.
  EXPECT_EQ(back.Load(nullptr, "h.hmn"), 0) << "already loaded";
  ASSERT_EQ(back.bodies.size(), 1u);
  const BodyModel& b = back.bodies[0];
  EXPECT_EQ(b.RigidCount(), 31);
  EXPECT_EQ(b.animationCount, 2);
  // Key 30 is the last of the 31, and the 1 is the tag of the second animation.
  EXPECT_EQ(b.animations[1].frames[0].keys[30].rotation.m[1], 1);
  const BodyInstance& inst = back.instances[0];
  ASSERT_EQ(inst.restPoses.size(), 31u);
  ASSERT_EQ(inst.joints.size(), 2u);
  // Part 0 is mirrored: its second copy stands at -x with its first and third angles turned over.
  EXPECT_EQ(inst.restPoses[1].position.x, -inst.restPoses[0].position.x);
  // The expected matrix comes from the program's own BodyRotation, so this checks which angles
  // change sign, not how angles become a matrix.
  FixedMat3 mirrored;
  BodyRotation(-0.3f, 0.2f, -0.1f, mirrored);
  EXPECT_EQ(inst.restPoses[1].rotation, mirrored);
  // The half sizes of 0.05 make a box 0.1 on a side, with a volume of 0.001; times 1000 that is a
  // mass of 1.
  EXPECT_NEAR(inst.parts[0].mass, 8 * 0.05f * 0.05f * 0.05f * 1000.0f, 1e-4f);
  back.Free();
  EXPECT_EQ(back.GetGender(0), 2);
}

TEST(HumanFile, RefusedRecordsLeaveTheSystemUnloaded) {
  test::TempFolder dir;
  struct Case {
    const char* what;
    std::function<void(DataFile&)> write;
    bool loads;
  } cases[] = {
      {"a body of thirty rigid parts, last in the file, stays empty",
       [](DataFile& f) {
         HumanSystem h;
         h.bodies.push_back(Body(15, 15));
         WriteHumanSystem(h, f);
       },
       true},
      {"a body of thirty rigid parts followed by another",
       [](DataFile& f) {
         HumanSystem h;
         h.bodies.push_back(Body(15, 15));
         h.bodies.push_back(Body(16, 15));
         WriteHumanSystem(h, f);
       },
       false},
      {"a joint naming a part beyond the count",
       [](DataFile& f) {
         HumanSystem h;
         h.bodies.push_back(Body(16, 15));
         // The valid part numbers are 0 to 15. The number 16 is below the rigid count of 31 but is
         // still refused, so the limit is the count of part records.
         h.bodies[0].joints[0].partB = 16;
         WriteHumanSystem(h, f);
       },
       false},
      {"nineteen animations",
       [](DataFile& f) {
         f.WriteInt(0);
         f.WriteInt(1);
         // A body's record up to its animation count, then 19.
         const BodyModel b = Body(16, 15, 1, 0);
         f.WriteFloat(1000.0f);
         f.WriteInt(16);
         for (const BodyPart& p : b.parts) WriteBodyPart(p, f);
         f.WriteInt(0);
         f.WriteInt(19);
         // These 232 zero bytes keep the file from ending right at the count of 19.
         f.WriteZeros(19 * 12 + 4);
       },
       false},
      {"a negative look count", [](DataFile& f) { f.WriteInt(-1), f.WriteInt(0); }, false},
      {"more looks than the file holds", [](DataFile& f) { f.WriteInt(1000000), f.WriteInt(0); }, false},
      {"a body count beyond the file", [](DataFile& f) { f.WriteInt(0), f.WriteInt(70000); }, false},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    ASSERT_TRUE(SaveWith("h.hmn", c.write));
    HumanSystem h;
    EXPECT_EQ(h.Load(nullptr, "h.hmn"), c.loads ? 1 : 0);
    EXPECT_EQ(h.loaded, c.loads ? 1 : 0);
    // The accepted file keeps an entry for its short body, only without parts, while a refused one
    // leaves no bodies at all.
    if (c.loads) EXPECT_TRUE(h.bodies[0].parts.empty());
    else EXPECT_TRUE(h.bodies.empty());
    EXPECT_EQ(h.GetGender(-1), 2);
    h.Free();
  }
}

// A movement of two frames written with k keys per frame, read for a body of n joints.
std::string Movement(int frames, int keys, int version = kAnimVersion) {
  // Returns the path, or an empty string when the file could not be created or closed.
  DataFile f;
  const std::string path = "m.ban";
  if (!f.Create(nullptr, path, kAnimMagic, version)) return "";
  f.WriteInt(0);
  f.WriteFloat(1.0f);
  f.WriteShort(frames);
  f.WriteShort(keys);
  for (int i = 0; i < frames; ++i) {
    f.WriteFloat(float(i));
    for (int k = 0; k < keys; ++k) {
      // With fewer than 100 keys a frame, 100 * i + k names one frame and key: key 2 of frame 1
      // has x = 102. The tag 7 sets written keys apart from resting ones, which have 0 there.
      const FixedTransform t = Key(100 * i + k, 7);
      for (int32_t v : t.rotation.m) f.WriteInt(v);
      f.WriteInt(t.position.x), f.WriteInt(t.position.y), f.WriteInt(t.position.z);
    }
  }
  return f.Close() ? path : "";
}

TEST(MovementFile, KeysBeyondTheBodyAreDroppedAndMissingOnesRest) {
  test::TempFolder dir;
  struct Case {
    int frames, keys, joints;
  } cases[] = {{2, 3, 5}, {2, 5, 3}, {0, 4, 4}};
  for (const Case& c : cases) {
    SCOPED_TRACE(testing::Message() << c.keys << " keys for " << c.joints << " joints");
    Animation a;
    ASSERT_TRUE(LoadAnimFile(a, Movement(c.frames, c.keys), nullptr, c.joints));
    ASSERT_EQ(a.frameCount, c.frames);
    if (c.frames == 0) {
      EXPECT_EQ(a.frames, nullptr);
      continue;
    }
    for (int i = 0; i < c.frames; ++i)
      for (int k = 0; k < c.joints; ++k) {
        const FixedTransform& t = a.frames[i].keys[k];
        if (k < c.keys) {
          EXPECT_EQ(t.position.x, 100 * i + k) << "the next frame starts where the file's does";
        } else {
          EXPECT_EQ(t.position, FixedVec3{});
          EXPECT_EQ(t.rotation.m[0], kFixedOne);
          EXPECT_EQ(t.rotation.m[1], 0);
        }
      }
  }
}

TEST(MovementFile, OldShortAndOverlongFilesAreRefused) {
  test::TempFolder dir;
  Animation a;
  EXPECT_FALSE(LoadAnimFile(a, Movement(1, 2, 248), nullptr, 2)) << "older than 249";
  // A frame count the bytes cannot hold.
  DataFile f;
  ASSERT_TRUE(f.Create(nullptr, "big.ban", kAnimMagic, kAnimVersion));
  // The times alone of 65535 frames, at four bytes each, take 262140 bytes, far more than the 100
  // that follow.
  f.WriteInt(0), f.WriteFloat(1.0f), f.WriteShort(65535), f.WriteShort(65535);
  f.WriteZeros(100);
  ASSERT_TRUE(f.Close());
  EXPECT_FALSE(LoadAnimFile(a, "big.ban", nullptr, 31));
  EXPECT_EQ(a.frames, nullptr);
  EXPECT_FALSE(LoadAnimFile(a, "missing.ban", nullptr, 31));
}

TEST(MovementFile, PlacementsBlendAndStayOrthonormal) {
  FixedTransform a, b, out;
  a.rotation.SetScaledIdentity(kFixedOne);
  b.rotation.SetRotationZ(0x4000);  // a quarter turn
  b.position = FixedVec3{65536, 0, 0};
  LerpPlacement(a, b, 0.5f, out);
  EXPECT_EQ(out.position.x, 32768);
  // Half way between identity and a quarter turn: 45 degrees, unit columns.
  EXPECT_NEAR(out.rotation.m[0], 46341, 2);
  EXPECT_NEAR(out.rotation.m[3], std::abs(out.rotation.m[1]), 2);
  // At weight 0 the first rotation must come back exactly, with no rounding allowance.
  LerpPlacement(a, b, 0.0f, out);
  EXPECT_EQ(out.rotation, a.rotation);
}

}  // namespace
}  // namespace kvz

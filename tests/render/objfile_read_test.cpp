/*
 * Builds small object models in memory, writes them with SaveObjectFile and reads them back with
 * LoadObjectFile, which returns 1 for an accepted file and 0 for a refused one. Several tests
 * first change the model or the saved bytes, to check version handling, renaming and refusal of
 * bad data. Models to be loaded into go through InitObjectModel first. NormaliseObjectModel is
 * tested purely in memory, without a file.
 */
#include <gtest/gtest.h>

#include <unistd.h>

#include <cstdio>
#include <cstring>
#include <fstream>
#include <iterator>
#include <string>

#include "core/datafile.h"
#include "render/object_file.h"

namespace kvz {
namespace {

// The process id keeps test programs running at the same time from overwriting each other's files.
std::string Temp(const char* n) { return "/tmp/kvz_objtest_" + std::to_string(getpid()) + "_" + n; }

// Zeroing the whole field first makes the bytes after the text predictable, which the
// byte-for-byte comparison of saved files relies on. At most n - 1 characters are copied, so
// longer text is cut and a terminator always remains; n must be at least 1.
void Name(char* dst, size_t n, const char* s) {
  std::memset(dst, 0, n);
  std::memcpy(dst, s, std::min(std::strlen(s), n - 1));
}

// A small valid model: a two-triangle quad with one part, texture, material and mapping, one child.
ObjectModel Fixture() {
  // The refusal tests depend on these sizes: with four points, two parts, one mapping, one
  // material and one texture, the first invalid indices are 4, 2, 1, 1 and 1. Enlarging the
  // fixture would turn some of those cases valid.
  ObjectModel m;
  InitObjectModel(m);
  Name(m.name, sizeof m.name, "root");
  m.type = 5;
  m.flags = 0x41;  // mirrored pair, no group list
  m.lodCount = 2;
  m.lodDistance[0] = 0x00100000;
  m.lodDistance[1] = 0x00200000;
  m.pitch = 100;
  m.heading = -200;
  m.position[1] = 65536;
  m.partWidth = 1;
  m.partHeight = 2;
  m.parts.resize(2);
  for (int i = 0; i < 2; ++i) {
    ModelPart& p = m.parts[size_t(i)];
    p = ModelPart{};
    p.red = uint8_t(10 * i);
    Name(p.name, sizeof p.name, i ? "light" : "l_rtail");
  }
  // Bit 0 of i drives x and bit 1 drives y, giving the corners of a square; i = 3 gives x = y =
  // 65536 and z = 3000.
  for (int i = 0; i < 4; ++i) {
    ModelPoint p{};
    p.flags = uint8_t(i & 1);
    p.x = (i & 1) * 65536;
    p.y = (i >> 1) * 65536;
    p.z = 1000 * i;
    m.points.push_back(p);
  }
  m.triangles.push_back(ModelTriangle{1, 0, 0, 1, 0, 0, {0, 1, 2}});
  // The top bit of 0x8002 is a marker on top of point index 2, so the round trip must preserve it
  // and range checks must mask it off.
  m.triangles.push_back(ModelTriangle{0, 0, 1, 1, 1, 0, {1, 3, 0x8002}});
  ModelTexture t{};
  Name(t.name, sizeof t.name, "CARPARTS");
  m.textures.push_back(t);
  ModelMaterial mat{};
  Name(mat.name, sizeof mat.name, "PLAIN SHINY");
  m.materials.push_back(mat);
  TextureMapping map{};
  Name(map.name, sizeof map.name, "body");
  map.type = 2;
  map.sHigh = 65536;
  m.mappings.push_back(map);
  Name(m.groupNames[0], 9, "main");
  ObjectModel child;
  InitObjectModel(child);
  Name(child.name, sizeof child.name, "wing");
  child.type = 6;
  child.flags = 0x40;
  child.position[2] = 32768;
  m.children.push_back(child);
  return m;
}

// A file that cannot be opened gives an empty vector, not an error.
std::vector<uint8_t> Bytes(const std::string& path) {
  std::ifstream i(path, std::ios::binary);
  return std::vector<uint8_t>(std::istreambuf_iterator<char>(i), {});
}

// Opening the stream truncates an existing file, so a shortened buffer really yields a shorter
// file. The stream closes on return, so the data is written out before the next load.
void Put(const std::string& path, const std::vector<uint8_t>& b) {
  std::ofstream o(path, std::ios::binary);
  o.write(reinterpret_cast<const char*>(b.data()), std::streamsize(b.size()));
}

TEST(ObjectFile, WrittenModelReadsBackAndRewritesIdentically) {
  const std::string a = Temp("a.vob"), b = Temp("b.vob");
  ObjectModel m = Fixture();
  ASSERT_TRUE(SaveObjectFile(m, a.c_str()));
  ObjectModel r;
  InitObjectModel(r);
  ASSERT_EQ(LoadObjectFile(r, nullptr, a.c_str(), false, nullptr), 1);
  EXPECT_STREQ(r.name, "root");
  EXPECT_EQ(r.flags, 0x41 | 0x80);  // renames marked done for old versions
  EXPECT_EQ(r.children[0].flags, 0x40 | 0x80);
  EXPECT_EQ(r.PointCount(), 4);
  EXPECT_EQ(r.points[3].z, 3000);
  EXPECT_EQ(r.triangles[1].corners[2], 0x8002);
  EXPECT_EQ(r.pitch, 100);
  EXPECT_EQ(r.heading, -200);
  EXPECT_STREQ(r.parts[0].name, "l_rtail");  // no car code: no rename
  ASSERT_EQ(r.ChildCount(), 1);
  EXPECT_STREQ(r.children[0].name, "wing");
  EXPECT_EQ(r.children[0].position[2], 32768);
  EXPECT_STREQ(r.groupNames[0], "main");
  ASSERT_TRUE(SaveObjectFile(r, b.c_str()));
  // with the renames-done bits stored, the second generation is byte-identical
  m.flags |= 0x80;
  m.children[0].flags |= 0x80;
  // File a is rewritten from the original model while b came from the loaded one, so equal bytes
  // mean that loading changed nothing stored except the flag bits.
  ASSERT_TRUE(SaveObjectFile(m, a.c_str()));
  EXPECT_EQ(Bytes(a), Bytes(b));
  std::remove(a.c_str());
  std::remove(b.c_str());
}

TEST(ObjectFile, CarCodeRenamesPartsOfOldFilesOnly) {
  const std::string a = Temp("r.vob");
  ObjectModel m = Fixture();
  ASSERT_TRUE(SaveObjectFile(m, a.c_str()));
  struct Case {
    const char* code;
    const char* part0;
    const char* part1;
  } cases[] = {{"ZO", "l_tail", "l_rfog"}, {"zo", "l_rtail", "light"}, {"PL", "l_rfog", "light"}};
  // Loading does not alter the file, so each code starts from the same names. ZO renames both
  // parts, PL only the first, and lower-case zo neither, because codes are matched
  // case-sensitively.
  for (const Case& c : cases) {
    ObjectModel r;
    InitObjectModel(r);
    ASSERT_EQ(LoadObjectFile(r, nullptr, a.c_str(), false, c.code), 1);
    EXPECT_STREQ(r.parts[0].name, c.part0) << c.code;
    EXPECT_STREQ(r.parts[1].name, c.part1) << c.code;
  }
  // a stored renames-done bit stops the renames
  m.flags |= 0x80;
  ASSERT_TRUE(SaveObjectFile(m, a.c_str()));
  ObjectModel r;
  InitObjectModel(r);
  ASSERT_EQ(LoadObjectFile(r, nullptr, a.c_str(), false, "ZO"), 1);
  EXPECT_STREQ(r.parts[1].name, "light");
  std::remove(a.c_str());
}

TEST(ObjectFile, ZeroRootRotationKeepsChildren) {
  const std::string a = Temp("z.vob");
  ObjectModel m = Fixture();
  // The child gets its own roll and flag bit 0, so clearing that reached past the root would show
  // up.
  m.children[0].roll = 77;
  m.children[0].flags |= 1;
  ASSERT_TRUE(SaveObjectFile(m, a.c_str()));
  ObjectModel r;
  InitObjectModel(r);
  ASSERT_EQ(LoadObjectFile(r, nullptr, a.c_str(), true, nullptr), 1);
  EXPECT_EQ(r.pitch, 0);
  EXPECT_EQ(r.heading, 0);
  EXPECT_EQ(r.flags & 1, 0);
  EXPECT_EQ(r.children[0].roll, 77);
  EXPECT_EQ(r.children[0].flags & 1, 1);
  std::remove(a.c_str());
}

TEST(ObjectFile, OldTypesAndVersion248GroupNames) {
  // Rewrite the version bytes and the sideSwap byte of a saved file by hand.
  const std::string a = Temp("o.vob");
  ObjectModel m = Fixture();
  m.type = 4;
  m.sideSwap = 0;
  // Without a child, the bytes cut from the end below are the root's own group names.
  m.children.clear();
  ASSERT_TRUE(SaveObjectFile(m, a.c_str()));
  std::vector<uint8_t> b = Bytes(a);
  b[7] = 248;
  b.resize(b.size() - 32 * 8);  // no group names before version 249
  Put(a, b);
  ObjectModel r;
  InitObjectModel(r);
  ASSERT_EQ(LoadObjectFile(r, nullptr, a.c_str(), false, nullptr), 1);
  EXPECT_EQ(r.type, 3);
  EXPECT_EQ(r.sideSwap, 2);
  // The names were cut from the file, so this one must be supplied by the loader.
  EXPECT_STREQ(r.groupNames[0], "main");
  EXPECT_EQ(r.groupNames[1][0], 0);
  std::remove(a.c_str());
}

TEST(ObjectFile, TexturesDedupedSortedAndMaterialsFollow) {
  ObjectModel m = Fixture();
  m.textures.clear();
  // CARPARTS and carparts differ only in case, so five textures become four and the first spelling
  // is kept.
  const char* names[] = {"S_GLOWALPHA", "glassalpha", "CARPARTS", "carparts", "FENCEATEST"};
  for (const char* n : names) {
    ModelTexture t{};
    Name(t.name, sizeof t.name, n);
    m.textures.push_back(t);
  }
  m.materials.clear();
  for (int i = 0; i < 5; ++i) {
    ModelMaterial mat{};
    Name(mat.name, sizeof mat.name, names[i]);
    mat.texture = uint8_t(i);
    mat.flags = uint8_t(i == 3 ? 1 : 0);
    m.materials.push_back(mat);
  }
  m.mappings[0].material = 0;
  // These indices refer to the order before sorting; normalising must renumber them so that they
  // still reach the S_GLOWALPHA and FENCEATEST materials.
  m.mappings[0].mirrorMaterial = 4;
  NormaliseObjectModel(m);
  ASSERT_EQ(m.textures.size(), 4u);
  EXPECT_STREQ(m.textures[0].name, "CARPARTS");
  EXPECT_STREQ(m.textures[1].name, "FENCEATEST");
  EXPECT_STREQ(m.textures[2].name, "glassalpha");
  EXPECT_STREQ(m.textures[3].name, "S_GLOWALPHA");
  // each material still names its own texture; matt first within a texture
  for (const ModelMaterial& mat : m.materials) {
    // The comparison ignores case because the carparts material now shares the texture spelled
    // CARPARTS.
    const char* t = m.textures[mat.texture].name;
    EXPECT_TRUE(strcasecmp(t, mat.name) == 0) << mat.name << " -> " << t;
  }
  EXPECT_STREQ(m.materials[0].name, "carparts");
  EXPECT_STREQ(m.materials[1].name, "CARPARTS");
  EXPECT_STREQ(m.materials[size_t(m.mappings[0].material)].name, "S_GLOWALPHA");
  EXPECT_STREQ(m.materials[size_t(m.mappings[0].mirrorMaterial)].name, "FENCEATEST");
  ModelTexture t{};
  Name(t.name, sizeof t.name, "ATEST");
  EXPECT_EQ(GetTextureClass(t), 0);
}

TEST(ObjectFile, PerCarTextureNameFitsItsField) {
  const std::string a = Temp("t.vob");
  ObjectModel m = Fixture();
  m.textures[0].flags = 1;
  std::memset(m.textures[0].name, 'X', 16);  // sixteen characters, no terminator in the file
  ASSERT_TRUE(SaveObjectFile(m, a.c_str()));
  // No code is passed to the load, so the prefix comes from this shared setting: three letters of
  // ABCD, an underscore and the sixteen stored characters make twenty plus a terminator. It is
  // replaced afterwards to keep ABCD out of later tests.
  SetLastCarCode("ABCD");
  ObjectModel r;
  InitObjectModel(r);
  ASSERT_EQ(LoadObjectFile(r, nullptr, a.c_str(), false, nullptr), 1);
  EXPECT_STREQ(r.textures[0].name, "ABC_XXXXXXXXXXXXXXXX");
  SetLastCarCode("");
  std::remove(a.c_str());
}

// Every hostile count or index is refused and leaves the caller's model untouched.
TEST(ObjectFile, HostileCountsAndIndicesAreRefused) {
  struct Case {
    const char* what;
    void (*spoil)(ObjectModel&);
  } cases[] = {
      {"corner beyond points", [](ObjectModel& m) { m.triangles[0].corners[1] = 4; }},
      {"part row beyond grid", [](ObjectModel& m) { m.triangles[0].part = 2; }},
      {"part mapping", [](ObjectModel& m) { m.parts[1].mapping = 1; }},
      {"mapping material", [](ObjectModel& m) { m.mappings[0].mirrorMaterial = 1; }},
      {"negative material", [](ObjectModel& m) { m.mappings[0].material = -1; }},
      {"material texture", [](ObjectModel& m) { m.materials[0].texture = 1; }},
      {"five levels", [](ObjectModel& m) { m.lodCount = 5; }},
      {"child index", [](ObjectModel& m) {
         // Only the child is bad here, so its contents must be checked before anything reaches the
         // caller's model.
         m.children[0].points.resize(1);
         m.children[0].triangles.push_back(ModelTriangle{0, 0, 0, 1, 0, 0, {0, 0, 9}});
       }},
  };
  const std::string a = Temp("h.vob");
  for (const Case& c : cases) {
    ObjectModel m = Fixture();
    c.spoil(m);
    // Saving accepts the spoiled model, which leaves the refusal entirely to the loader.
    ASSERT_TRUE(SaveObjectFile(m, a.c_str()));
    ObjectModel r;
    InitObjectModel(r);
    Name(r.name, sizeof r.name, "keep");
    EXPECT_EQ(LoadObjectFile(r, nullptr, a.c_str(), false, nullptr), 0) << c.what;
    EXPECT_STREQ(r.name, "keep") << c.what;
  }
  // counts larger than the file, and a truncated file
  ObjectModel m = Fixture();
  ASSERT_TRUE(SaveObjectFile(m, a.c_str()));
  const std::vector<uint8_t> good = Bytes(a);
  // The sum is 40, the offset of the point count after the eight header bytes and the fields
  // before it. The next 16-bit count follows at 42, hence the step of 2 * which below.
  const size_t pointCountAt = 8 + 16 + 2 + 1 + 1 + 2 + 2 + 8;
  for (int which = 0; which < 3; ++which) {
    std::vector<uint8_t> b = good;
    if (which < 2) {
      // Read low byte first, 0xFF and 0x3F make 0x3FFF, or 16383 entries.
      b[pointCountAt + 2 * which] = 0xFF;
      b[pointCountAt + 2 * which + 1] = 0x3F;
    } else {
      b.resize(b.size() - 40);
    }
    Put(a, b);
    ObjectModel r;
    InitObjectModel(r);
    EXPECT_EQ(LoadObjectFile(r, nullptr, a.c_str(), false, nullptr), 0) << which;
    EXPECT_EQ(r.PointCount(), 0);
  }
  std::remove(a.c_str());
}

// Damaged files load or are refused, never reading or writing outside their buffers.
TEST(ObjectFile, DamagedFilesAreReadSafely) {
  const std::string a = Temp("d.vob");
  ASSERT_TRUE(SaveObjectFile(Fixture(), a.c_str()));
  const std::vector<uint8_t> good = Bytes(a);
  uint32_t seed = 777;
  // The fixed seed and wrapping unsigned arithmetic repeat the same 400 rounds on every run, so a
  // reported round number can be reproduced.
  const auto next = [&seed] { return seed = seed * 1664525u + 1013904223u; };
  int accepted = 0, refused = 0;
  for (int round = 0; round < 400; ++round) {
    std::vector<uint8_t> b = good;
    // One to four bytes are overwritten, starting at offset 8 so that the header stays intact and
    // damage reaches the body's parsing.
    for (int i = 0, n = 1 + int(next() % 4); i < n; ++i) b[8 + next() % (b.size() - 8)] = uint8_t(next() >> 24);
    // The new length runs from 8 to one less than the full size, so these rounds always lose at
    // least one byte.
    if (round % 8 == 0) b.resize(8 + next() % (b.size() - 8));
    Put(a, b);
    ObjectModel r;
    InitObjectModel(r);
    std::strcpy(r.name, "before");
    const int ok = LoadObjectFile(r, nullptr, a.c_str(), false, "ZO");
    if (ok == 1) {
      ++accepted;
      // The mask drops the two top bits, leaving the point index: 0x8002 is checked as 2.
      for (const ModelTriangle& t : r.triangles)
        for (uint16_t c : t.corners) EXPECT_LT(c & 0x3FFFu, r.PointCount());
    } else {
      ++refused;
      EXPECT_EQ(ok, 0) << "round " << round;
      EXPECT_STREQ(r.name, "before") << "a refused file leaves the model as it was, round " << round;
    }
  }
  // Both outcomes must occur, otherwise one branch of the loop would have checked nothing.
  EXPECT_GT(accepted, 0);
  EXPECT_GT(refused, 0);
  std::remove(a.c_str());
}

}  // namespace
}  // namespace kvz

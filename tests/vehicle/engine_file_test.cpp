/*
 * Tests the engine file reader and writer against real files in a temporary folder made afresh for
 * each fixture test. A fully filled engine is saved and read back, older layouts are written field
 * by field through DataFile, and corrupt files are made by patching or cutting the bytes of a good
 * one. Log messages go to a shared list that SetUp clears and hooks up, and tests that inspect
 * messages clear it again just before the calls they check. Path building and the stored seed
 * files are tested without the fixture.
 */
#include <gtest/gtest.h>

#include <cstdlib>
#include <cstring>
#include <string>
#include <vector>

#include "core/datafile.h"
#include "core/fileutil.h"
#include "core/log.h"
#include "vehicle/engine.h"
#include "vehicle/engine_file.h"
#include "tests/full_disk.h"

namespace kvz {
namespace {

// Lives at namespace scope because the sink lambda in SetUp captures nothing.
std::vector<std::string> g_engineLines;

class EngineFileTest : public ::testing::Test {
 protected:
  void SetUp() override {
    char tmpl[] = "/tmp/kvz_engine_XXXXXX";
    ASSERT_NE(mkdtemp(tmpl), nullptr);
    dir_ = tmpl;
    g_engineLines.clear();
    SetMessageSink([](const char* text, int) { g_engineLines.push_back(text); });
  }
  void TearDown() override {
    SetMessageSink(nullptr);
    std::system(("rm -rf '" + dir_ + "'").c_str());
  }
  std::string Path(const std::string& name) const { return dir_ + "/" + name; }
  std::vector<uint8_t> Bytes(const std::string& name) const {
    std::vector<uint8_t> out;
    ReadWholeFile(Path(name), out);
    return out;
  }
  std::string dir_;
};

// Gives the header fields differing values so that a swapped or misaligned one shows up after a
// round trip. Wave w gets 10 + w samples, which the tests rely on: wave 5 has 15 and wave 4 has
// 14. The turbo flag matters too, since without it waves 1 and 5 are saved empty.
Engine TurboEngine() {
  Engine e;
  SetEngineBaseDefaults(e);
  e.flags = kEngineTurbo | kEngineV8Variant;
  e.size = 1998.0f;
  e.cylinders = 4;
  e.layout = kLayoutFlat;
  e.maxBoost = 1.1f;
  e.spoolFactor = 0.7f;
  e.torqueFactor = 1.2f;
  e.widthFactor = 0.9f;
  e.torqueLimit = 420.0f;
  e.maxSpeed = 750.0f;
  e.peakSpeedFactor = 0.65f;
  for (int i = 0; i < kEngineSoundParameters; ++i) e.soundParameters[i] = 0.25f * float(i);
  for (int w = 0; w < kEngineWaves; ++w) {
    std::vector<float> s(size_t(10 + w));
    // Whole numbers from -32768 to 32767, the range of a signed 16-bit sample. Sample 3 of wave 7
    // is 3 * 977 + 7 * 31 - 32768 = -29620.
    for (size_t i = 0; i < s.size(); ++i) s[i] = float(int(i * 977 + w * 31) % 65536 - 32768);
    e.waves[w].Set(s.data(), int32_t(s.size()));
    e.waves[w].kind = uint8_t(w);
  }
  return e;
}

TEST_F(EngineFileTest, LoadedFileSavesByteIdentical) {
  Engine e = TurboEngine();
  ASSERT_EQ(SaveEngine(e, Path("a.eng")), 1);
  Engine header, sound;
  SetEngineBaseDefaults(header);
  SetEngineBaseDefaults(sound);
  std::strcpy(sound.name, "OLDNAME");
  ASSERT_EQ(LoadEngine(&header, Path("a.eng"), 1, &sound), 1);
  EXPECT_EQ(sound.name[0], 0);  // reading a sound part clears the engine's name
  EXPECT_EQ(header.flags, e.flags | kEngineFormatByte);
  EXPECT_EQ(header.torqueLimit, 420.0f);
  EXPECT_EQ(header.spoolFactor, 0.7f);
  EXPECT_EQ(header.maxSpeed, 750.0f);
  EXPECT_EQ(sound.waves[5].count, 15);
  EXPECT_EQ(sound.waves[7].samples[3], e.waves[7].samples[3]);
  EXPECT_EQ(std::memcmp(sound.soundParameters, e.soundParameters, sizeof e.soundParameters), 0);
  // The sound bytes are not stored: reading keeps the defaults.
  EXPECT_EQ(sound.soundBytes[0], 6);
  EXPECT_EQ(sound.soundBytes[1], 12);

  Engine both;
  SetEngineBaseDefaults(both);
  ASSERT_EQ(LoadEngine(&both, Path("a.eng"), 1, &both), 1);
  ASSERT_EQ(SaveEngine(both, Path("b.eng")), 1);
  EXPECT_EQ(Bytes("a.eng"), Bytes("b.eng"));
}

TEST_F(EngineFileTest, EngineWithoutTurboStoresTurboWavesEmpty) {
  Engine e = TurboEngine();
  e.flags = 0;
  ASSERT_EQ(SaveEngine(e, Path("n.eng")), 1);
  Engine back;
  SetEngineBaseDefaults(back);
  ASSERT_EQ(LoadEngine(&back, Path("n.eng"), 1, &back), 1);
  EXPECT_EQ(back.waves[1].count, 0);
  EXPECT_EQ(back.waves[5].count, 0);
  EXPECT_EQ(back.waves[5].kind, 5);
  EXPECT_EQ(back.waves[4].count, 14);
}

// Writes an old-format file by hand: the header without a format byte (format 0) or with one.
void WriteOld(const std::string& path, int format, bool widthBit, int settings, bool withWaves = true) {
  DataFile f;
  ASSERT_TRUE(f.Create(nullptr, path, "KVZENG", 251));
  int32_t flags = kEngineTurbo | (widthBit ? kEngineOldWidthSpeed : 0) | (format > 0 ? kEngineFormatByte : 0);
  f.WriteInt(flags);
  // The flag announces the format byte, which is padded to four bytes; without the flag a reader
  // has to take the file as format 0.
  if (format > 0) {
    f.WriteByte(format);
    f.WriteByte(0);
    f.WriteByte(0);
    f.WriteByte(0);
  }
  f.WriteFloat(1800.0f);
  f.WriteByte(6);
  f.WriteByte(2);
  f.WriteShort(0);
  f.WriteFloat(0.8f);
  if (format >= 13) f.WriteFloat(0.5f);
  f.WriteFloat(1.3f);
  if (widthBit) {
    f.WriteFloat(0.8f);
    f.WriteFloat(700.0f);
  }
  f.WriteFloat(0.7f);
  if (format <= 1) f.WriteInt(12345);
  if (withWaves) {
    if (format <= 1) f.WriteFloat(99.0f);
    // Formats below 6 carry four waves, 6 and 7 as many as their number, and later ones eight:
    // format 0 gives 4, 7 gives 7 and 13 gives 8.
    const int waves = format < 6 ? 4 : (format < 8 ? format : 8);
    for (int w = 0; w < waves; ++w) {
      f.WriteByte(0);
      f.WriteByte(0);
      f.WriteByte(3);
      f.WriteByte(w);
      f.WriteInt(2);
      f.WriteFloat(100.0f);
      f.WriteFloat(-100.0f);
    }
    // Rising values let a test tell from a setting's value where in the file it came from: 1004 is
    // the fifth float.
    for (int i = 0; i < settings; ++i) f.WriteFloat(1000.0f + float(i));
  }
  ASSERT_TRUE(f.Close());
}

TEST_F(EngineFileTest, OlderFormatsReadTheFieldsTheyCarry) {
  struct Case {
    int format;
    bool widthBit;
    int settingFloats;  // floats of the sound settings part in that format
    std::vector<int> setIndices;  // settings the format carries, in file order
    float spool, limit;
  };
  // Where there are more floats than indices, the reader has to skip the rest: format 0 has 11
  // floats for 9 settings, format 6 has 23 for 19 and format 13 has 29 for 29.
  const Case cases[] = {
      // Format 0: no spool factor, no torque limit, the old int32 after the header and the old f32
      // in front of four waves; width and limit speed only with flags bit 2.
      {0, false, 11, {0, 2, 3, 4, 5, 6, 9, 10, 22}, 0.0f, 0.0f},
      {6, true, 23, {0, 2, 3, 4, 5, 6, 8, 9, 10, 11, 12, 13, 14, 15, 16, 17, 22, 24, 25}, 0.0f, 0.0f},
      {13, true, 29, {0, 1, 2, 3, 4, 5, 6, 7, 8, 9, 10, 11, 12, 13, 14, 15, 16, 17, 18, 19, 20, 21, 22, 23, 24, 25,
                      26, 27, 28}, 0.5f, 0.0f},
  };
  for (const Case& c : cases) {
    WriteOld(Path("old.eng"), c.format, c.widthBit, c.settingFloats);
    Engine e;
    SetEngineBaseDefaults(e);
    ASSERT_EQ(LoadEngine(&e, Path("old.eng"), 1, &e), 1) << c.format;
    EXPECT_TRUE(e.flags & kEngineFormatByte);
    EXPECT_TRUE(e.flags & kEngineOldWidthSpeed) << "set whether or not the file had them";
    EXPECT_EQ(e.spoolFactor, c.spool);
    EXPECT_EQ(e.torqueLimit, c.limit);
    EXPECT_EQ(e.size, 1800.0f);
    EXPECT_EQ(e.cylinders, 6);
    EXPECT_EQ(e.peakSpeedFactor, 0.7f) << c.format;
    EXPECT_EQ(e.maxSpeed, c.widthBit ? 700.0f : 0.0f);
    EXPECT_EQ(e.waves[3].count, 2);
    // Carried settings take the file's values in order (unused floats skipped), the rest keep theirs.
    Engine defaults;
    SetEngineDefaults(defaults);
    std::vector<bool> carried(kEngineSoundParameters, false);
    for (int i : c.setIndices) carried[size_t(i)] = true;
    std::vector<float> got;
    for (int i = 0; i < kEngineSoundParameters; ++i) {
      if (carried[size_t(i)]) got.push_back(e.soundParameters[i]);
      else EXPECT_EQ(e.soundParameters[i], defaults.soundParameters[i]) << c.format << " setting " << i;
    }
    // The file's floats rise by one from 1000, so strictly rising results show file order and
    // still allow gaps where floats were skipped. With the first one at 1000 or more, the others
    // are above it too.
    for (size_t i = 1; i < got.size(); ++i) EXPECT_GT(got[i], got[i - 1]) << c.format;
    EXPECT_GE(got.front(), 1000.0f);
  }
}

TEST_F(EngineFileTest, HeaderOnlyReadStopsBeforeTheWaves) {
  WriteOld(Path("h.eng"), 8, true, 0, false);
  DataFile f;
  int version;
  ASSERT_TRUE(f.Load(nullptr, Path("h.eng"), "KVZENG", &version, 251));
  Engine header, sound;
  SetEngineBaseDefaults(header);
  EXPECT_EQ(ReadEngine(&header, f, 1, &sound, true), 1);
  EXPECT_EQ(f.BytesLeft(), 0u);
  EXPECT_FALSE(f.Failed());
  EXPECT_EQ(header.torqueFactor, 1.3f);

  // Before format 8 an embedded header is followed by its sound part, which is read past.
  WriteOld(Path("h7.eng"), 7, true, 25);
  DataFile old;
  ASSERT_TRUE(old.Load(nullptr, Path("h7.eng"), "KVZENG", &version, 251));
  // There is no sound engine to fill, yet the seven waves and 25 settings still have to be
  // consumed, or data following an embedded engine would be read from the wrong place.
  EXPECT_EQ(ReadEngine(&header, old, 1, nullptr, true), 1);
  EXPECT_EQ(old.BytesLeft(), 0u);
}

TEST_F(EngineFileTest, CorruptFilesAreRefusedWithAMessage) {
  Engine good = TurboEngine();
  ASSERT_EQ(SaveEngine(good, Path("good.eng")), 1);
  const std::vector<uint8_t> bytes = Bytes("good.eng");
  // Eight bytes come before the flags, then eleven four-byte groups, which puts the first wave at
  // 52, its type byte at 54 and its count at 56. A new header field in the written format moves
  // all of these.
  const size_t firstWave = 8 + 4 + 4 + 4 + 4 + 4 + 4 + 4 + 4 + 4 + 4 + 4;  // header of format 14
  struct Case {
    const char* what;
    size_t at;
    std::vector<uint8_t> patch;
    size_t truncate;
    const char* message;
  };
  // Patches are little-endian: the three counts are -1, 2147483647 and 65536 against a real count
  // of 10. A truncate of 0 leaves the length alone, and cutting to 20 bytes ends the file right
  // after the engine size.
  const Case cases[] = {
      {"format above 14", 12, {15}, 0, "Could not read engine"},
      {"unknown wave chunk type", firstWave + 2, {7}, 0, "Could not read wave"},
      {"negative sample count", firstWave + 4, {0xFF, 0xFF, 0xFF, 0xFF}, 0, "Could not read wave"},
      {"huge sample count", firstWave + 4, {0xFF, 0xFF, 0xFF, 0x7F}, 0, "Could not read wave"},
      {"count beyond the file", firstWave + 4, {0x00, 0x00, 0x01, 0x00}, 0, "Could not read wave"},
      {"truncated settings", 0, {}, bytes.size() - 6, "Could not read engine"},
      {"truncated header", 0, {}, 20, "Could not read engine"},
      {"NaN size", 16, {0x00, 0x00, 0xC0, 0x7F}, 0, "Could not read engine"},
  };
  for (const Case& c : cases) {
    std::vector<uint8_t> b = bytes;
    for (size_t i = 0; i < c.patch.size(); ++i) b[c.at + i] = c.patch[i];
    if (c.truncate) b.resize(c.truncate);
    ASSERT_TRUE(WriteFileAtomic(Path("bad.eng"), b.data(), b.size()));
    g_engineLines.clear();
    Engine e;
    SetEngineBaseDefaults(e);
    EXPECT_EQ(LoadEngine(&e, Path("bad.eng"), 1, &e), 0) << c.what;
    ASSERT_FALSE(g_engineLines.empty()) << c.what;
    EXPECT_EQ(g_engineLines.back(), c.message) << c.what;
  }
  // Wrong magic and missing files fail without touching the engine.
  std::vector<uint8_t> b = bytes;
  b[3] = 'X';
  ASSERT_TRUE(WriteFileAtomic(Path("magic.eng"), b.data(), b.size()));
  Engine e;
  SetEngineBaseDefaults(e);
  EXPECT_EQ(LoadEngine(&e, Path("magic.eng"), 1, &e), 0);
  EXPECT_EQ(LoadEngine(&e, Path("missing.eng"), 1, &e), 0);
  // 2800 is the base default, whereas the good file holds 1998, so this shows that nothing was
  // loaded.
  EXPECT_EQ(e.size, 2800.0f);
}

TEST_F(EngineFileTest, FailedSaveKeepsTheOldFileAndSaysSo) {
  Engine e = TurboEngine();
  ASSERT_EQ(SaveEngine(e, Path("keep.eng")), 1);
  const std::vector<uint8_t> before = Bytes("keep.eng");
  g_engineLines.clear();
  EXPECT_EQ(SaveEngine(e, dir_ + "/no/such/folder/x.eng"), 0);
  EXPECT_EQ(SaveEngine(e, Path("keep.eng") + "/x.eng"), 0);  // a file where a folder should be
  EXPECT_EQ(g_engineLines.size(), 2u);
  EXPECT_EQ(Bytes("keep.eng"), before);
  // With a new size the bytes would differ if the failed save below reached the old file.
  e.size = 3000.0f;
  g_engineLines.clear();
  {
    test::FullDisk full;
    EXPECT_EQ(SaveEngine(e, Path("keep.eng")), 0);
  }
  EXPECT_FALSE(g_engineLines.empty());
  EXPECT_EQ(Bytes("keep.eng"), before);
  EXPECT_EQ(ListFiles(dir_), std::vector<std::string>{"keep.eng"});  // no temporary left behind
}

// The name is put between a fixed folder and an extension, so "../cfg" would otherwise resolve to
// data/cfg.eng, outside the engine folder.
TEST(EngineFilePath, OnlyPlainNames) {
  EXPECT_EQ(EngineFilePath("VEC_default"), "data/engine/VEC_default.eng");
  EXPECT_EQ(EngineFilePath("../cfg"), "");
  EXPECT_EQ(EngineFilePath("a/b"), "");
  EXPECT_EQ(EngineFilePath(""), "");
  EXPECT_EQ(EngineFilePath("%s%n"), "");
}

}  // namespace
}  // namespace kvz

namespace kvz {
namespace {

// The fuzzer's seeds are valid files of the newest and the oldest format.
TEST(EngineFileSeeds, LoadAsTheirFormat) {
  // The numbers expected below are stored in the seed files, so regenerating a seed with other
  // values breaks this test.
  const std::string dir = std::string(KVZ_SOURCE_DIR) + "/fuzz/seeds/engine_fuzz/";
  Engine e;
  SetEngineBaseDefaults(e);
  ASSERT_EQ(LoadEngine(&e, dir + "format14.eng", 1, &e), 1);
  EXPECT_EQ(e.torqueLimit, 300.0f);
  EXPECT_EQ(e.waves[6].count, 3);
  Engine old;
  SetEngineBaseDefaults(old);
  ASSERT_EQ(LoadEngine(&old, dir + "format0.eng", 1, &old), 1);
  EXPECT_EQ(old.maxSpeed, 650.0f);
  EXPECT_EQ(old.waves[0].count, 0);  // an old-style chunk leaves the wave empty
  EXPECT_EQ(old.waves[3].count, 2);
  // Setting 22 is the last one format 0 carries, so a slip in the settings before it would show
  // here.
  EXPECT_EQ(old.soundParameters[22], 0.3f);
}

}  // namespace
}  // namespace kvz

/*
 * Checks the DataFile binary stream in both directions: Create writes a six-character id and a
 * version, the Write calls add the body, and Close puts the finished file in place. Load or
 * OpenRead then checks the header, and the Read calls must take the values in the order they were
 * written. Errors are kept on the stream, so the tests look at Failed, LastError and the result of
 * Close. Files that are damaged or too short are built byte by byte with WriteRaw.
 */
#include "core/datafile.h"
#include "core/uitext.h"

#include <gtest/gtest.h>

#include <cmath>
#include <cstring>
#include <string>
#include <vector>

#include "core/dmath.h"
#include "core/fileutil.h"
#include "core/fixed.h"
#include "core/log.h"
#include "ui/message.h"
#include "ui/screen.h"

using namespace kvz;

namespace {

// googletest builds a new fixture object for each test, so each one gets its own folder, and Path
// gives absolute names inside it.
class DataFileTest : public ::testing::Test {
 protected:
  void SetUp() override {
    char tmpl[] = "/tmp/kvz_datafile_XXXXXX";
    ASSERT_NE(mkdtemp(tmpl), nullptr);
    dir_ = tmpl;
  }
  void TearDown() override { std::system(("rm -rf '" + dir_ + "'").c_str()); }

  std::string Path(const std::string& name) const { return dir_ + "/" + name; }
  void WriteRaw(const std::string& name, const std::vector<uint8_t>& bytes) const {
    // A failed ASSERT leaves only this helper, not the test that called it.
    ASSERT_TRUE(WriteFileAtomic(Path(name), bytes.data(), bytes.size()));
  }
  std::vector<uint8_t> ReadRaw(const std::string& name) const {
    std::vector<uint8_t> out;
    ReadWholeFile(Path(name), out);
    return out;
  }

  std::string dir_;
};

FixedTransform SampleTransform() {
  FixedTransform t;
  MakeRotationZXY(t.rotation, 1234, -5678, 30000);
  // The position covers a negative value and both ends of the 32-bit range, where a lost sign or a
  // narrowing would show.
  t.position = FixedVec3{-0x12345678, 0x7FFFFFFF, INT32_MIN};
  return t;
}

// Writes one of every typed value.
void WriteEverything(DataFile& f) {
  // No tag or length separates the values, so any change of order or size here needs the same
  // change in ExpectEverything.
  f.WriteByte(0xAB);
  f.WriteByte(-1);
  f.WriteShort(-2);
  f.WriteShort(0x7FFF);
  f.WriteInt(INT32_MIN);
  f.WriteInt(0x01020304);
  f.WriteFloat(-1.5f);
  f.WriteFloat(BitsToFloat(0x7FC00001u));  // a NaN payload must survive
  f.WriteBytes("\x00\x01\xFF", 3);
  f.WriteString("abc", 6);
  f.WritePaddedText("abcdefgh", 6);
  // Eight zero bytes, read back as two ints.
  f.WriteZeros(8);
  SampleTransform().position.Write(f);
  const FixedTransform t = SampleTransform();
  // The elements of the rotation come first and then the position, which is the layout that
  // FixedTransform::Read has to accept.
  for (int32_t v : t.rotation.m) f.WriteInt(v);
  t.position.Write(f);
}

void ExpectEverything(DataFile& f) {
  EXPECT_EQ(f.ReadByte(), 0xAB);
  // The -1 comes back as 255 because bytes are read unsigned, while shorts keep their sign.
  EXPECT_EQ(f.ReadByte(), 0xFF);
  EXPECT_EQ(f.ReadShort(), -2);
  EXPECT_EQ(f.ReadShort(), 0x7FFF);
  EXPECT_EQ(f.ReadInt(), INT32_MIN);
  EXPECT_EQ(f.ReadInt(), 0x01020304);
  EXPECT_EQ(f.ReadFloat(), -1.5f);
  // A NaN never equals itself, so the bits are compared instead of the floats.
  EXPECT_EQ(FloatBits(f.ReadFloat()), 0x7FC00001u);
  uint8_t bytes[3];
  f.ReadBytes(bytes, 3);
  EXPECT_EQ(std::memcmp(bytes, "\x00\x01\xFF", 3), 0);
  char field[6];
  f.ReadBlock(field, 6);
  EXPECT_EQ(std::memcmp(field, "abc\0\0\0", 6), 0);
  f.ReadBlock(field, 6);
  // Padded text keeps a terminating zero inside its field, so six bytes hold five letters.
  EXPECT_EQ(std::memcmp(field, "abcde\0", 6), 0);
  EXPECT_EQ(f.ReadInt(), 0);
  EXPECT_EQ(f.ReadInt(), 0);
  FixedVec3 v;
  v.Read(f);
  EXPECT_EQ(v, SampleTransform().position);
  FixedTransform t;
  t.Read(f);
  EXPECT_EQ(t, SampleTransform());
  EXPECT_FALSE(f.Failed());
  // Nothing may be left over: a value written but not read back would show here.
  EXPECT_EQ(f.BytesLeft(), 0u);
}

}  // namespace

TEST_F(DataFileTest, EveryTypedValueRoundTripsInBothModes) {
  DataFile w;
  // 258 is 0x0102, two different bytes, so a swapped version would be noticed.
  ASSERT_TRUE(w.Create(nullptr, Path("all.bin"), "KVZTST", 258));
  WriteEverything(w);
  ASSERT_TRUE(w.Close());
  EXPECT_EQ(ListFiles(dir_), std::vector<std::string>{"all.bin"});  // no temporary left behind

  std::vector<uint8_t> raw = ReadRaw("all.bin");
  ASSERT_GE(raw.size(), 14u);
  EXPECT_EQ(std::memcmp(raw.data(), "KVZTST\x01\x02", 8), 0);  // version high byte first
  // Offset 10 is the eight header bytes plus the two single bytes written first. Unlike the
  // version, values in the body have their low byte first.
  EXPECT_EQ(raw[10], 0xFE);                                      // short -2 is FE FF
  EXPECT_EQ(raw[11], 0xFF);

  // The same reads have to give the same results from memory and straight from the file.
  for (bool keepFileMode : {false, true}) {
    DataFile r;
    int version = -1;
    ASSERT_TRUE(r.Load(nullptr, Path("all.bin"), "KVZTST", &version, 258, keepFileMode));
    EXPECT_EQ(r.GetMode(), keepFileMode ? DataFile::kModeFile : DataFile::kModeMemory);
    EXPECT_EQ(version, 258);
    ExpectEverything(r);
    EXPECT_TRUE(r.Close());
    EXPECT_FALSE(r.IsOpen());
  }
}

TEST_F(DataFileTest, HeaderAndVersionChecks) {
  {
    DataFile w;
    ASSERT_TRUE(w.Create(nullptr, Path("v7.bin"), "KVZPLY", 7));
    w.WriteInt(99);
    ASSERT_TRUE(w.Close());
  }
  // The highest version is the newest one the caller accepts: a version 7 file opens with 7 or 8
  // but not with 6. The id must match exactly, including its case and length.
  struct Case {
    const char* magic;
    int highest;
    const char* error;
  } cases[] = {
      {"KVZPLY", 7, nullptr},          {"KVZPLY", 8, nullptr},
      {"KVZPLY", 6, kTextLaterVersion}, {"KVZPLX", 7, kTextFailedHeader},
      {"XVZPLY", 7, kTextFailedHeader}, {"kvzply", 7, kTextFailedHeader},
      {"KVZPL", 7, kTextFailedHeader},
  };
  for (const Case& c : cases) {
    DataFile r;
    int version = -1;
    const char* err = r.OpenRead(Path("v7.bin"), c.magic, &version, c.highest);
    EXPECT_STREQ(err, c.error) << c.magic << " " << c.highest;
    EXPECT_EQ(r.IsOpen(), c.error == nullptr);
    if (!err) {
      EXPECT_EQ(version, 7);
      EXPECT_EQ(r.ReadInt(), 99);
    }
  }
  DataFile r;
  int version;
  EXPECT_STREQ(r.OpenRead(Path("missing.bin"), "KVZPLY", &version, 7), kTextCouldNotOpen);
  EXPECT_FALSE(r.IsOpen());
}

// The reader's refusals are shown in the loaded language.
TEST_F(DataFileTest, RefusalsAreTranslated) {
  WriteRaw("bad.bin", {'X', 'V', 'Z', 'C', 'F', 'G', 0, 1});
  const int key = FindUiText("3a_filenohc");
  // A negative index would reach outside g_uiTextSlots, so the test stops here if the key is
  // unknown.
  ASSERT_GE(key, 0);
  const char* saved = g_uiTextSlots[key];
  g_uiTextSlots[key] = "Kopf falsch :";
  DataFile r;
  int version;
  const char* err = r.OpenRead(Path("bad.bin"), "KVZCFG", &version, 251);
  // The slot is global, so it goes back before the check and other tests see the usual text.
  g_uiTextSlots[key] = saved;
  EXPECT_STREQ(err, "Kopf falsch :");
}

TEST_F(DataFileTest, LoadShowsErrorWithNameOnlyForAScreen) {
  // The sink lambda captures nothing, so it can only reach a static variable. The list is cleared
  // in case the test is repeated in one process.
  static std::vector<std::string> lines;
  lines.clear();
  SetMessageSink([](const char* text, int) { lines.push_back(text); });
  // The version bytes 01 00 mean 256, which is above the 251 accepted below.
  WriteRaw("later.bin", {'K', 'V', 'Z', 'C', 'F', 'G', 0x01, 0x00});
  DataFile r;
  int version;
  EXPECT_FALSE(r.Load(nullptr, Path("later.bin"), "KVZCFG", &version, 251));
  EXPECT_TRUE(lines.empty());
  // A page that already shows a popup gets the pair as a message line.
  Screen page, popup;
  page.child = &popup;
  // Emptying the lines first ensures that the text found by the loop below comes from this Load.
  ClearMessages();
  EXPECT_FALSE(r.Load(&page, Path("later.bin"), "KVZCFG", &version, 251));
  SetMessageSink(nullptr);
  EXPECT_TRUE(lines.empty());
  const MessageLine* newest = nullptr;
  for (const MessageLine& l : g_messageLines)
    if (l.text[0]) newest = &l;
  ASSERT_NE(newest, nullptr);
  EXPECT_EQ(std::string(newest->text), std::string(kTextLaterVersion) + " " + Path("later.bin"));
  // The version is handed back even when the file is refused for it.
  EXPECT_EQ(version, 256);
}

// Short files never read outside the body: zeros come back and the error flag stays set.
TEST_F(DataFileTest, TruncatedFilesGiveZerosAndAStickyError) {
  // The three files hold a header with no body, a header with three body bytes, and a header that
  // lacks its last byte.
  WriteRaw("empty.bin", {'K', 'V', 'Z', 'T', 'S', 'T', 0, 1});
  WriteRaw("short.bin", {'K', 'V', 'Z', 'T', 'S', 'T', 0, 1, 0x11, 0x22, 0x33});
  WriteRaw("header.bin", {'K', 'V', 'Z', 'T', 'S', 'T', 0});

  for (bool keepFileMode : {false, true}) {
    DataFile r;
    int version;
    ASSERT_TRUE(r.Load(nullptr, Path("empty.bin"), "KVZTST", &version, 1, keepFileMode));
    EXPECT_EQ(r.BytesLeft(), 0u);
    EXPECT_FALSE(r.Failed());
    EXPECT_EQ(r.ReadByte(), 0);
    EXPECT_TRUE(r.Failed());

    // The same object is loaded again without a Close in between.
    ASSERT_TRUE(r.Load(nullptr, Path("short.bin"), "KVZTST", &version, 1, keepFileMode));
    EXPECT_FALSE(r.Failed());  // a new open clears the flag
    EXPECT_EQ(r.ReadShort(), 0x2211);
    EXPECT_FALSE(r.Failed());
    EXPECT_EQ(r.ReadInt(), 0);  // one byte left of four: nothing half-filled
    EXPECT_TRUE(r.Failed());
    EXPECT_EQ(r.ReadByte(), 0);
    EXPECT_EQ(r.ReadFloat(), 0.0f);
    char block[64];
    // The filler makes sure that the zeros checked below were put there by ReadBlock.
    std::memset(block, 0x55, sizeof block);
    r.ReadBlock(block, sizeof block);
    EXPECT_EQ(block[0], 0);
    EXPECT_EQ(block[63], 0);
    EXPECT_TRUE(r.Failed());
    EXPECT_FALSE(r.Close());  // the failure is reported at close as well
  }
  // The check a reader makes before allocating for a count from the file.
  for (bool keepFileMode : {false, true}) {
    DataFile r;
    int version;
    ASSERT_TRUE(r.Load(nullptr, Path("short.bin"), "KVZTST", &version, 1, keepFileMode));
    // Three bytes are left, enough for three items of one byte but not for four, nor for one item
    // of four bytes.
    EXPECT_TRUE(r.HasRoom(3, 1));
    EXPECT_FALSE(r.HasRoom(4, 1));
    EXPECT_FALSE(r.HasRoom(1, 4));
    EXPECT_TRUE(r.HasRoom(0, 16));
    EXPECT_FALSE(r.HasRoom(-1, 1));
    // The plain product would overflow 64 bits, so HasRoom must refuse without being misled by a
    // wrapped result.
    EXPECT_FALSE(r.HasRoom(INT64_MAX, 16));
    r.ReadInt();
    EXPECT_FALSE(r.HasRoom(0, 1));  // nothing more is trusted after a failed read
  }
  DataFile r;
  int version;
  EXPECT_STREQ(r.OpenRead(Path("header.bin"), "KVZTST", &version, 1), kTextFailedHeader);
}

TEST_F(DataFileTest, ReadFloatClamped) {
  DataFile w;
  ASSERT_TRUE(w.Create(nullptr, Path("f.bin"), "KVZTST", 1));
  for (float v : {0.5f, -3.0f, 7.0f, NAN, 2.0f}) w.WriteFloat(v);
  ASSERT_TRUE(w.Close());
  DataFile r;
  int version;
  ASSERT_TRUE(r.Load(nullptr, Path("f.bin"), "KVZTST", &version, 1));
  // -3 rises to the lower limit, 7 falls to the upper one, NaN becomes the lower limit, and 2,
  // being a limit itself, is kept.
  for (float expect : {0.5f, -1.0f, 2.0f, -1.0f, 2.0f}) EXPECT_EQ(r.ReadFloatClamped(-1.0f, 2.0f), expect);
}

TEST_F(DataFileTest, TextFields) {
  DataFile w;
  ASSERT_TRUE(w.Create(nullptr, Path("t.bin"), "KVZTST", 1));
  w.WriteString("abc", 6);
  w.WriteString("abcdefgh", 6);
  w.WriteString("", 3);
  w.WritePaddedText("xy", 4);
  w.WritePaddedText("wxyz", 4);
  // The colour codes, '^' and a digit, are removed before the length counts, so "Abc" and two
  // zeros fill the five bytes.
  w.WriteTextNoColours("^1Ab^7c", 5);
  w.WriteTextNoColours("^3abcdef", 4);  // no terminating zero when the stripped text fills the field
  ASSERT_TRUE(w.Close());
  std::vector<uint8_t> raw = ReadRaw("t.bin");
  std::vector<uint8_t> body(raw.begin() + 8, raw.end());
  // The fields are 6, 6, 3, 4, 4, 5 and 4 bytes long, 32 in all. The - 1 below drops the zero that
  // the compiler adds to the literal.
  const char expect[] = "abc\0\0\0abcde\0\0\0\0xy\0\0wxy\0Abc\0\0abcd";
  EXPECT_EQ(body, std::vector<uint8_t>(expect, expect + sizeof expect - 1));
}

TEST_F(DataFileTest, CreateFailuresAndAtomicReplace) {
  DataFile w;
  // The id must have exactly six characters; "SHORT" has five.
  EXPECT_FALSE(w.Create(nullptr, Path("x.bin"), "SHORT", 1));
  EXPECT_STREQ(w.LastError(), kTextIdLength);
  EXPECT_FALSE(w.Create(nullptr, Path("no/such/folder/x.bin"), "KVZTST", 1));
  EXPECT_STREQ(w.LastError(), kTextCouldNotCreate);
  EXPECT_FALSE(w.IsOpen());
  w.WriteInt(1);  // writing to a stream that is not open is a recorded failure, not a crash
  EXPECT_TRUE(w.Failed());

  ASSERT_TRUE(w.Create(nullptr, Path("keep.bin"), "KVZTST", 1));
  w.WriteInt(111);
  ASSERT_TRUE(w.Close());
  std::vector<uint8_t> before = ReadRaw("keep.bin");
  {
    DataFile abandoned;  // dropped without Close: the old file stays as it was
    // Both the version and the value differ from those in keep.bin, so any trace of this write
    // would change the comparison.
    ASSERT_TRUE(abandoned.Create(nullptr, Path("keep.bin"), "KVZTST", 2));
    abandoned.WriteInt(222);
  }
  EXPECT_EQ(ReadRaw("keep.bin"), before);
  EXPECT_EQ(ListFiles(dir_), std::vector<std::string>{"keep.bin"});

  // A write to a stream opened for reading fails the stream.
  DataFile r;
  int version;
  ASSERT_TRUE(r.Load(nullptr, Path("keep.bin"), "KVZTST", &version, 1));
  r.WriteInt(5);
  EXPECT_TRUE(r.Failed());
}

TEST_F(DataFileTest, NamesResolveWithoutRegardToCase) {
  ASSERT_TRUE(MakeFolder(Path("Data/Cars")));
  DataFile w;
  ASSERT_TRUE(w.Create(nullptr, Path("Data/Cars/XY.BIN"), "KVZTST", 1));
  w.WriteInt(5);
  ASSERT_TRUE(w.Close());
  DataFile r;
  int version;
  // Backslashes and lower case must still lead to Data/Cars/XY.BIN.
  ASSERT_TRUE(r.Load(nullptr, dir_ + "\\data\\cars\\xy.bin", "KVZTST", &version, 1));
  EXPECT_EQ(r.ReadInt(), 5);
  // Writing under another case replaces the same file instead of making a second one.
  ASSERT_TRUE(w.Create(nullptr, Path("data/cars/xy.bin"), "KVZTST", 1));
  w.WriteInt(6);
  ASSERT_TRUE(w.Close());
  // The file keeps the name it was first created with.
  EXPECT_EQ(ListFiles(Path("Data/Cars")), std::vector<std::string>{"XY.BIN"});
}

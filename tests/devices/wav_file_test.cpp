/*
 * Builds small WAV files in memory, right ones and deliberately wrong ones, and checks how they
 * are parsed, written and turned into waves. A test fills in WavFields, Build turns it into bytes,
 * Write stores them in the test's own folder, and ParseWavFile reads the file back. Failures are
 * judged by the return value 0 and by the message lines the fixture collects, which tests clear
 * before they count them.
 */
#include <gtest/gtest.h>

#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <string>
#include <vector>

#include "core/fileutil.h"
#include "core/log.h"
#include "devices/wav_file.h"
#include "devices/wave.h"
#include "tests/devices/sound_fixture.h"

namespace kvz {
namespace {

// The fields of a WAV file as a test wants them, wrong ones included.
struct WavFields {
  std::string riff = "RIFF", wave = "WAVE", fmt = "fmt ";
  // A negative align makes Build write the matching value, channels * 2; a test sets it only to
  // get a mismatch.
  int format = 1, channels = 1, rate = 44100, bits = 16, align = -1;
  // Only the size field follows values below 16: Build still writes the 16 bytes of format fields.
  // Larger values add zero bytes after them.
  int formatSize = 16;
  std::vector<std::pair<std::string, std::vector<uint8_t>>> chunks;  // before "data"
  std::vector<int16_t> values;
  int dataSizeDelta = 0;  // added to the data chunk's size field
  int riffDelta = 0;      // added to the RIFF size field
  bool data = true;
};

// Appends the low n bytes of v, lowest byte first, as WAV files store numbers: 44100 in 4 bytes
// becomes 44 AC 00 00.
void Put(std::vector<uint8_t>& b, uint32_t v, int n) {
  for (int i = 0; i < n; ++i) b.push_back(uint8_t(v >> (8 * i)));
}

std::vector<uint8_t> Build(const WavFields& s) {
  std::vector<uint8_t> b(s.riff.begin(), s.riff.end());
  // Holds the place of the RIFF size, which is known only once the chunks are written and is
  // filled in at the end.
  Put(b, 0, 4);
  b.insert(b.end(), s.wave.begin(), s.wave.end());
  b.insert(b.end(), s.fmt.begin(), s.fmt.end());
  Put(b, uint32_t(s.formatSize), 4);
  Put(b, uint32_t(s.format), 2);
  Put(b, uint32_t(s.channels), 2);
  Put(b, uint32_t(s.rate), 4);
  Put(b, uint32_t(s.rate * s.channels * 2), 4);
  Put(b, uint32_t(s.align >= 0 ? s.align : s.channels * 2), 2);
  Put(b, uint32_t(s.bits), 2);
  for (int i = 16; i < s.formatSize; ++i) b.push_back(0);
  for (const auto& c : s.chunks) {
    b.insert(b.end(), c.first.begin(), c.first.end());
    Put(b, uint32_t(c.second.size()), 4);
    b.insert(b.end(), c.second.begin(), c.second.end());
    // RIFF chunks start at even offsets, so an odd body gets a pad byte that its size field does
    // not count.
    if (c.second.size() & 1) b.push_back(0);
  }
  if (s.data) {
    b.insert(b.end(), {'d', 'a', 't', 'a'});
    Put(b, uint32_t(int(s.values.size() * 2) + s.dataSizeDelta), 4);
    for (int16_t v : s.values) Put(b, uint16_t(v), 2);
  }
  // The RIFF size leaves out the 8 bytes of the tag and the size field itself. It is taken from
  // the bytes really written, so a wrong dataSizeDelta does not also make this field wrong.
  const uint32_t riff = uint32_t(int(b.size()) - 8 + s.riffDelta);
  std::memcpy(b.data() + 4, &riff, 4);
  return b;
}

class WavFileTest : public test::FolderTest {
 protected:
  // With the default name a call replaces the file of the call before, so a test that needs two
  // files at once must name them.
  std::string Write(const std::vector<uint8_t>& bytes, const char* name = "a.wav") {
    const std::string path = dir_ + "/" + name;
    EXPECT_TRUE(WriteFileAtomic(path, bytes.data(), bytes.size()));
    return path;
  }
  const std::string& dir_ = folder_.path;
};

TEST_F(WavFileTest, RefusesBadFilesWithOneMessageNamingTheFile) {
  struct Case {
    const char* why;
    WavFields fields;
    const char* message;
  };
  std::vector<Case> cases;
  WavFields s;
  s.values = {1, 2, 3, 4};
  // Each case starts as a copy of the good fields and is then spoiled through cases.back(), so the
  // message can be traced to that one defect.
  cases.push_back({"bad magic", s, "File failed header check :"});
  cases.back().fields.riff = "RIFX";
  cases.push_back({"no WAVE", s, "File failed header check :"});
  cases.back().fields.wave = "AVI ";
  cases.push_back({"size off by one", s, "File is corrupted :"});
  cases.back().fields.riffDelta = 1;
  cases.push_back({"float format", s, "Wave does not appear to be PCM :"});
  cases.back().fields.format = 3;
  cases.push_back({"short format chunk", s, "Wave does not appear to be PCM :"});
  cases.back().fields.formatSize = 14;
  cases.push_back({"six channels", s, "Wave is neither mono nor stereo :"});
  cases.back().fields.channels = 6;
  cases.push_back({"48 kHz", s, "Sample rate is not supported :"});
  cases.back().fields.rate = 48000;
  cases.push_back({"8 bits", s, "Wave is not 16-bit :"});
  cases.back().fields.bits = 8;
  cases.push_back({"block alignment", s, "File is corrupted :"});
  cases.back().fields.align = 4;
  cases.push_back({"data past the end", s, "Error reading file :"});
  // The chunk claims 8 + 200 bytes while only 8 follow.
  cases.back().fields.dataSizeDelta = 200;
  cases.push_back({"no data chunk", s, "Error reading file :"});
  cases.back().fields.data = false;
  // Without data the file would have just 36 bytes and could be refused as too short. The LIST
  // chunk adds 8 + 20 and brings it to 64, so the search for the data chunk is what fails.
  cases.back().fields.chunks = {{"LIST", std::vector<uint8_t>(20, 7)}};
  for (const Case& c : cases) {
    test::Lines().clear();
    const std::string path = Write(Build(c.fields));
    WavData out;
    EXPECT_EQ(ParseWavFile(nullptr, path, false, 1000, false, &out), 0) << c.why;
    ASSERT_EQ(test::Lines().size(), 1u) << c.why;
    EXPECT_EQ(test::Lines()[0], std::string(c.message) + " ^L" + path) << c.why;
  }

  test::Lines().clear();
  // One byte less than the 44 that the RIFF header, a 16-byte format chunk and a data chunk header
  // take. The zeros have no valid tag either, so the expected message shows that the length is
  // checked first.
  std::vector<uint8_t> tiny(43, 0);
  WavData out;
  EXPECT_EQ(ParseWavFile(nullptr, Write(tiny), false, 1000, false, &out), 0);
  ASSERT_EQ(test::Lines().size(), 1u);
  EXPECT_EQ(test::Lines()[0].rfind("File is too short :", 0), 0u);
  EXPECT_EQ(ParseWavFile(nullptr, dir_ + "/none.wav", false, 1000, false, &out), 0);
  EXPECT_EQ(test::Lines().back(), "Could not open file : ^L" + dir_ + "/none.wav");

  // Longer than the caller's limit: refused before anything is read.
  test::Lines().clear();
  WavFields longer;
  longer.values.assign(101, 5);
  EXPECT_EQ(ParseWavFile(nullptr, Write(Build(longer)), false, 100, false, &out), 0);
  EXPECT_EQ(test::Lines().size(), 1u);
  EXPECT_EQ(test::Lines()[0].rfind("Wave is too long :", 0), 0u);

  // An empty data chunk fails without a message.
  test::Lines().clear();
  WavFields empty;
  EXPECT_EQ(ParseWavFile(nullptr, Write(Build(empty)), false, 100, false, &out), 0);
  EXPECT_TRUE(test::Lines().empty());
}

TEST_F(WavFileTest, HalfRateDataIsDoubledAndStereoMixesDown) {
  WavFields half;
  half.rate = 22050;
  half.values = {100, 200, 400};
  const std::string path = Write(Build(half));
  WavData out;
  ASSERT_EQ(ParseWavFile(nullptr, path, false, 1000, true, &out), 1);
  // The inserted values are the means of their neighbours. With the fifth argument true the last
  // value is followed by its mean with the first, (400 + 100) / 2 = 250, so the data joins up when
  // repeated.
  EXPECT_EQ(out.values, (std::vector<int16_t>{100, 150, 200, 300, 400, 250}));
  ASSERT_EQ(ParseWavFile(nullptr, path, false, 1000, false, &out), 1);
  // Without the wrap nothing follows the last value: 3 values give 2 * 3 - 1 = 5.
  EXPECT_EQ(out.values, (std::vector<int16_t>{100, 150, 200, 300, 400}));
  EXPECT_EQ(out.count, 5);
  EXPECT_FALSE(out.stereo);

  // Mixing down shifts the sum: -1 / 2 gives -1.
  WavFields stereo;
  stereo.channels = 2;
  stereo.values = {100, -101, 7, 9};
  ASSERT_EQ(ParseWavFile(nullptr, Write(Build(stereo)), true, 1000, false, &out), 1);
  EXPECT_EQ(out.values, (std::vector<int16_t>{-1, 8}));
  EXPECT_FALSE(out.stereo);
  ASSERT_EQ(ParseWavFile(nullptr, Write(Build(stereo)), false, 1000, false, &out), 1);
  EXPECT_EQ(out.values, (std::vector<int16_t>{100, -101, 7, 9}));
  EXPECT_TRUE(out.stereo);

  // Stereo at half rate keeps whole frames: each channel is doubled on its own.
  stereo.rate = 22050;
  ASSERT_EQ(ParseWavFile(nullptr, Write(Build(stereo)), false, 1000, false, &out), 1);
  // The new middle frame is (100 + 7) / 2 = 53 on the left and (-101 + 9) / 2 = -46 on the right.
  EXPECT_EQ(out.values, (std::vector<int16_t>{100, -101, 53, -46, 7, 9}));
}

TEST_F(WavFileTest, OtherChunksBeforeTheDataAreSkipped) {
  WavFields s;
  s.formatSize = 18;
  // The odd length of 25 brings in a pad byte. A reader that did not step over it would look for
  // the next chunk one byte too early.
  s.chunks = {{"LIST", std::vector<uint8_t>(25, 1)}, {"fact", {4, 0, 0, 0}}};
  s.values = {-5, 6, -7};
  WavData out;
  ASSERT_EQ(ParseWavFile(nullptr, Write(Build(s)), false, 1000, false, &out), 1);
  EXPECT_EQ(out.values, (std::vector<int16_t>{-5, 6, -7}));
}

TEST_F(WavFileTest, WrittenFilesHaveTheHeaderAndReadBack) {
  std::vector<int16_t> frames(200);
  for (int i = 0; i < 200; ++i) frames[size_t(i)] = int16_t(i * 300 - 30000);
  const std::string path = dir_ + "/two.wav";
  ASSERT_EQ(WriteWavFile(nullptr, path, 100, 2, frames.data()), 1);
  std::vector<uint8_t> bytes;
  ASSERT_TRUE(ReadWholeFile(path, bytes));
  // 100 frames of 2 channels at 2 bytes make 400 data bytes after a 44-byte header; the RIFF size
  // is 444 - 8 = 436.
  ASSERT_EQ(bytes.size(), 444u);
  uint32_t riff, data;
  std::memcpy(&riff, bytes.data() + 4, 4);
  std::memcpy(&data, bytes.data() + 40, 4);
  EXPECT_EQ(riff, 436u);
  EXPECT_EQ(data, 400u);
  WavData out;
  ASSERT_EQ(ParseWavFile(nullptr, path, false, 1000, false, &out), 1);
  EXPECT_EQ(out.values, frames);
  EXPECT_TRUE(out.stereo);

  EXPECT_EQ(WriteWavFile(nullptr, dir_ + "/no/such/folder/x.wav", 100, 2, frames.data()), 0);
  EXPECT_EQ(test::Lines().back(), "Could not create file : ^L" + dir_ + "/no/such/folder/x.wav");
}

TEST_F(WavFileTest, WavesExportRoundedAndImportKeepsTheOldWaveOnFailure) {
  Wave w;
  // Covers rounding up, a half that rounds away from zero (-2.5 to -3), a value beyond 16 bits
  // that is held at 32767, and a small negative that becomes 0.
  const float samples[] = {1.6f, -2.5f, 40000.0f, -0.4f};
  w.Set(samples, 4);
  w.kind = 3;
  const std::string path = dir_ + "/w.wav";
  ASSERT_EQ(SaveWaveFile(w, nullptr, path), 1);
  Wave back;
  // Differs from the saved wave's kind, to show that loading replaces the samples but leaves this
  // field alone.
  back.kind = 5;
  ASSERT_EQ(LoadWaveFile(back, nullptr, path, 10, false), 1);
  EXPECT_EQ(back.count, 4);
  EXPECT_EQ(back.samples, (std::vector<float>{2.0f, -3.0f, 32767.0f, 0.0f}));
  EXPECT_EQ(back.kind, 5);

  // Too long for the slot: the wave keeps what it had.
  EXPECT_EQ(LoadWaveFile(back, nullptr, path, 3, false), 0);
  EXPECT_EQ(back.count, 4);
  EXPECT_EQ(test::Lines().back(), "Wave is too long : ^L" + path);

  // A wave without samples is refused, and no file is left behind.
  Wave none;
  EXPECT_EQ(SaveWaveFile(none, nullptr, dir_ + "/none.wav"), 0);
  EXPECT_FALSE(FileExists(dir_ + "/none.wav"));
}

}  // namespace
}  // namespace kvz

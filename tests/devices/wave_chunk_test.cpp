/*
 * Checks how a Wave is stored in and read back from a DataFile. One test saves a Wave through its
 * own Write and loads it again; the others build chunks byte by byte, so that old types and broken
 * counts can be fed to Read. Messages logged on the way land in a shared list, which must stay
 * empty for good chunks and gain one line for a bad one.
 */
#include <gtest/gtest.h>

#include <cstdlib>
#include <initializer_list>
#include <string>
#include <vector>

#include "core/datafile.h"
#include "core/log.h"
#include "devices/wave.h"

namespace kvz {
namespace {

// At namespace scope because the sink lambda captures nothing and so cannot reach the fixture.
std::vector<std::string> g_lines;

class WaveChunkTest : public ::testing::Test {
 protected:
  void SetUp() override {
    // A writable array, since mkdtemp replaces the X's in place.
    char tmpl[] = "/tmp/kvz_wave_XXXXXX";
    ASSERT_NE(mkdtemp(tmpl), nullptr);
    dir_ = tmpl;
    g_lines.clear();
    SetMessageSink([](const char* text, int) { g_lines.push_back(text); });
  }
  void TearDown() override {
    SetMessageSink(nullptr);
    std::system(("rm -rf '" + dir_ + "'").c_str());
  }
  // Writes the chunks, then a marker int, and reads them back into waves; returns the read results.
  std::vector<int> RoundTrip(const std::vector<std::vector<uint8_t>>& chunks, std::vector<Wave>& out,
                             bool* markerSeen) {
    const std::string path = dir_ + "/w.bin";
    DataFile f;
    EXPECT_TRUE(f.Create(nullptr, path, "KVZWAV", 1));
    for (const auto& c : chunks) f.WriteBytes(c.data(), c.size());
    // A Read that takes too few or too many bytes leaves the marker out of step, so this proves
    // the chunk sizes.
    f.WriteInt(0x5A5A5A5A);
    EXPECT_TRUE(f.Close());
    DataFile r;
    int version;
    EXPECT_TRUE(r.Load(nullptr, path, "KVZWAV", &version, 1));
    std::vector<int> results;
    out.resize(chunks.size());
    for (Wave& w : out) {
      results.push_back(w.Read(r));
      // After a failure the position is no longer a known chunk start, so later waves stay unread.
      // Chunks must not be empty, as the last result is looked at below.
      if (!results.back()) break;
    }
    *markerSeen = results.back() && r.ReadInt() == 0x5A5A5A5A;
    return results;
  }
  std::string dir_;
};

// Header of four bytes, then the payload; n must fit in one byte.
std::vector<uint8_t> Chunk(int n, int type, int kind, const std::vector<uint8_t>& rest = {}) {
  std::vector<uint8_t> c;
  c.reserve(4 + rest.size());
  for (int b : {n, 0, type, kind}) c.push_back(uint8_t(b));
  for (uint8_t b : rest) c.push_back(b);
  return c;
}

TEST_F(WaveChunkTest, WrittenChunkReadsBackAndOldTypesAreSkippedEmpty) {
  const std::string path = dir_ + "/a.bin";
  Wave w;
  const float s[3] = {1.0f, -32768.0f, 32767.0f};
  w.Set(s, 3);
  w.kind = 4;
  {
    DataFile f;
    ASSERT_TRUE(f.Create(nullptr, path, "KVZWAV", 1));
    w.Write(f);
    ASSERT_TRUE(f.Close());
  }
  DataFile r;
  int version;
  ASSERT_TRUE(r.Load(nullptr, path, "KVZWAV", &version, 1));
  // Header, sample count and three 4-byte floats: 20 bytes.
  EXPECT_EQ(r.BytesLeft(), 4u + 4u + 12u);
  Wave back;
  ASSERT_EQ(back.Read(r), 1);
  EXPECT_EQ(back.kind, 4);
  ASSERT_EQ(back.count, 3);
  EXPECT_EQ(back.samples, w.samples);

  // Type 0 skips n entries of 4 floats, type 1 n entries of 2, type 2 holds nothing.
  std::vector<Wave> waves;
  bool marker = false;
  // Payloads match the counts: 2 * 16 = 32 bytes and 3 * 8 = 24.
  auto results = RoundTrip({Chunk(2, 0, 1, std::vector<uint8_t>(32, 0x11)), Chunk(3, 1, 2, std::vector<uint8_t>(24, 0x22)),
                            Chunk(9, 2, 3)},
                           waves, &marker);
  EXPECT_EQ(results, (std::vector<int>{1, 1, 1}));
  EXPECT_TRUE(marker);
  for (const Wave& x : waves) EXPECT_EQ(x.count, 0);
  EXPECT_EQ(waves[2].kind, 3);
  EXPECT_TRUE(g_lines.empty());
}

TEST_F(WaveChunkTest, BadChunksFailWithTheMessage) {
  // Counts are low byte first: 01 00 10 00 is 1048577. A count of 16 needs 64 bytes, but 4 and the
  // marker's 4 follow; 200 old entries need 3200.
  const std::vector<std::vector<uint8_t>> bad = {
      Chunk(0, 4, 0),
      Chunk(0, 3, 0, {0xFF, 0xFF, 0xFF, 0xFF}),                          // negative count
      Chunk(0, 3, 0, {0x01, 0x00, 0x10, 0x00}),                          // above the cap
      Chunk(0, 3, 0, {0x10, 0x00, 0x00, 0x00, 0, 0, 0, 0}),              // more than the file holds
      Chunk(200, 0, 0, {}),                                              // old entries beyond the end
  };
  for (const auto& c : bad) {
    std::vector<Wave> waves;
    bool marker = false;
    // Cleared for each chunk, so the size check below counts this read's messages alone.
    g_lines.clear();
    auto results = RoundTrip({c}, waves, &marker);
    EXPECT_EQ(results.back(), 0);
    ASSERT_EQ(g_lines.size(), 1u);
    EXPECT_EQ(g_lines[0], "Could not read wave");
    EXPECT_EQ(waves[0].count, 0);
  }
}

}  // namespace
}  // namespace kvz

/*
 * Checks three small containers: a list of ids with a mask for each entry, a grid of cells and a
 * pair of buffers. Make and Ids convert between plain ids and lists so that the edit tests can
 * state the resulting order directly. The Read tests feed byte arrays with the low byte first and
 * follow pos through them; a refused read has to leave the container empty.
 */
#include <gtest/gtest.h>

#include <vector>

#include "core/containers.h"

namespace {

// An empty argument would still allocate an array, so the test of an empty list uses a
// default-built IdList instead.
kvz::IdList Make(std::initializer_list<int16_t> ids) {
  kvz::IdList l;
  l.count = static_cast<int32_t>(ids.size());
  l.entries.reset(new kvz::IdEntry[ids.size()]);
  int i = 0;
  for (int16_t id : ids) kvz::IdList::InitEntry(l.entries[i++], id);
  return l;
}
std::vector<int16_t> Ids(const kvz::IdList& l) {
  std::vector<int16_t> v;
  for (int i = 0; i < l.count; ++i) v.push_back(l.entries[i].id);
  return v;
}

TEST(IdList, EditsKeepOrderRules) {
  kvz::IdList empty;
  empty.Append(5);
  EXPECT_EQ(empty.count, 0);  // only a list with entries grows
  EXPECT_EQ(empty.entries, nullptr);

  kvz::IdList one = Make({4});
  one.entries[0].mask = 3;
  one.Append(9);
  EXPECT_EQ(Ids(one), (std::vector<int16_t>{4, 9}));
  EXPECT_EQ(one.entries[1].mask, 255);
  EXPECT_EQ(one.entries[0].mask, 3);

  kvz::IdList three = Make({1, 2, 3});
  // The last entry fills the hole, so the order changes: 3 moves into the place of 1.
  three.Remove(1);
  EXPECT_EQ(Ids(three), (std::vector<int16_t>{3, 2}));
  kvz::IdList single = Make({7});
  single.Remove(7);
  EXPECT_EQ(single.count, 0);
  EXPECT_EQ(single.entries, nullptr);

  // The entry moved into a hole is looked at too, so no equal id survives.
  kvz::IdList dup = Make({5, 1, 5, 5});
  // The first place takes a 5 from the end twice and is checked again each time, until the 1 moves
  // in.
  dup.Remove(5);
  EXPECT_EQ(Ids(dup), (std::vector<int16_t>{1}));
  kvz::IdList all = Make({6, 6, 6});
  all.Remove(6);
  EXPECT_EQ(all.count, 0);

  kvz::IdList swap = Make({3, 5, 7});
  swap.SwapIds(3, 5);
  EXPECT_EQ(Ids(swap), (std::vector<int16_t>{5, 3, 7}));

  kvz::IdList masks = Make({1, 2, 3});
  masks.entries[0].mask = 0x01;
  masks.entries[1].mask = 0x0F;
  masks.entries[2].mask = 0xA5;
  // Bit 0 trades places with bit 7, bit 1 with bit 6 and so on. 0xA5 is 10100101, the same in both
  // directions, so it stays.
  masks.MirrorMasks();
  EXPECT_EQ(masks.entries[0].mask, 0x80);
  EXPECT_EQ(masks.entries[1].mask, 0xF0);
  EXPECT_EQ(masks.entries[2].mask, 0xA5);
}

// The data is a four-byte count followed by four bytes for each entry. A count of 3 needs 12 bytes
// but finds 4, FF FF FF FF is -1 as a signed count, and 0x40000000 entries would take 2^32 bytes,
// a product that wraps to 0 in 32 bits.
TEST(IdList, ReadRefusesCountsBeyondTheData) {
  struct Case {
    std::vector<uint8_t> bytes;
    bool ok;
    int count;
  } cases[] = {
      {{0, 0, 0, 0}, true, 0},
      {{2, 0, 0, 0, 0xFE, 0xFF, 255, 0, 7, 0, 1, 0}, true, 2},
      {{3, 0, 0, 0, 1, 0, 255, 0}, false, 0},
      {{0xFF, 0xFF, 0xFF, 0xFF}, false, 0},
      {{0, 0, 0, 0x40}, false, 0},
      {{1, 0}, false, 0},
  };
  for (const Case& c : cases) {
    kvz::IdList l;
    size_t pos = 0;
    EXPECT_EQ(l.Read(c.bytes.data(), c.bytes.size(), &pos), c.ok);
    EXPECT_EQ(l.count, c.count);
    if (c.count == 0) {
      EXPECT_EQ(l.entries, nullptr);
    }
  }
  std::vector<uint8_t> b = {2, 0, 0, 0, 0xFE, 0xFF, 255, 0, 7, 0, 1, 0};
  kvz::IdList l;
  size_t pos = 0;
  ASSERT_TRUE(l.Read(b.data(), b.size(), &pos));
  EXPECT_EQ(l.entries[0].id, -2);
  EXPECT_EQ(l.entries[1].mask, 1);
  EXPECT_EQ(pos, b.size());
}

TEST(CellGrid, ReadChecksTheSizeAgainstTheData) {
  // The sizes 3 and 2 take two bytes each, and 3 * 2 cells of 16 bytes make the 96 bytes that
  // follow, so pos ends at 100.
  std::vector<uint8_t> b = {3, 0, 2, 0};
  for (int i = 0; i < 96; ++i) b.push_back(static_cast<uint8_t>(i));
  kvz::CellGrid g;
  size_t pos = 0;
  ASSERT_TRUE(g.Read(b.data(), b.size(), &pos));
  EXPECT_EQ(pos, 100u);
  EXPECT_EQ(g.ByteSize(), 96u);
  EXPECT_EQ(g.cells[95], 95);

  // The grid still holds the 3 by 2 cells from above, so the checks also show that a refused read
  // clears the old contents.
  std::vector<uint8_t> huge = {0xFF, 0xFF, 0xFF, 0xFF, 1, 2, 3};
  pos = 0;
  EXPECT_FALSE(g.Read(huge.data(), huge.size(), &pos));
  EXPECT_EQ(g.width, 0);
  EXPECT_EQ(g.cells, nullptr);

  std::vector<uint8_t> empty = {0, 0, 5, 0};
  pos = 0;
  ASSERT_TRUE(g.Read(empty.data(), empty.size(), &pos));
  EXPECT_NE(g.cells, nullptr);  // allocated even when empty
}

TEST(BufferPair, FreeClearsEverything) {
  kvz::BufferPair p;
  p.first = 3;
  p.second = 4;
  // bufferB stays null, so Free also has to cope with a pair that is half filled.
  p.bufferA.reset(new uint8_t[8]);
  p.Free();
  EXPECT_EQ(p.first, 0u);
  EXPECT_EQ(p.second, 0u);
  EXPECT_EQ(p.bufferA, nullptr);
  EXPECT_EQ(p.bufferB, nullptr);
}

}  // namespace

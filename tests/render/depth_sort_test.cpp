// The depth sort tree: buckets by the key's top bits, back-to-front walking, the unsorted chain, the
// pool limit and its message.
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "core/log.h"
#include "render/depth_sort.h"

namespace kvz {
namespace {

void Collect(DepthSortNode& n, void* context) { static_cast<std::vector<int>*>(context)->push_back(int(n.kind)); }

// Inserts nodes with the keys, each tagged by its insertion number, and returns the walk order.
std::vector<int> Walked(const std::vector<int32_t>& keys, const std::vector<int32_t>& unsortedKeys = {}) {
  g_depthSort.Reset();
  int tag = 0;
  for (int32_t k : keys) {
    DepthSortNode* n = InsertDepthSortNode(k);
    EXPECT_NE(n, nullptr);
    n->kind = tag++;
  }
  for (int32_t k : unsortedKeys) {
    DepthSortNode* n = InsertUnsortedNode(k);
    EXPECT_NE(n, nullptr);
    n->key = k;
    n->kind = tag++;
  }
  std::vector<int> order;
  WalkDepthSortTree(Collect, &order);
  return order;
}

TEST(DepthSort, BucketsByTheTopBits) {
  EXPECT_EQ(DepthSortBucket(-5), 0);
  EXPECT_EQ(DepthSortBucket(0x00FFFFFF), 0);
  EXPECT_EQ(DepthSortBucket(0x01000000), 1);
  EXPECT_EQ(DepthSortBucket(0x0FFFFFFF), 15);
  EXPECT_EQ(DepthSortBucket(0x7FFFFFFF), 15);
}

TEST(DepthSort, WalksFarthestFirstWhateverTheOrderOfInsertion) {
  // 0: far in bucket 15, 1: near, 2: middle of bucket 0, 3: behind the eye
  EXPECT_EQ(Walked({0x7FFFFFFF, 300, 0x00800000, -5}), (std::vector<int>{0, 2, 1, 3}));
  EXPECT_EQ(Walked({-5, 300, 0x00800000, 0x7FFFFFFF}), (std::vector<int>{3, 2, 1, 0}));
  EXPECT_EQ(Walked({300, 0x05000000, 0x05000001, 299}), (std::vector<int>{2, 1, 0, 3}));
  // equal keys: the later goes to the lesser side and draws after the earlier
  EXPECT_EQ(Walked({700, 700, 700}), (std::vector<int>{0, 1, 2}));
  // the unsorted tree comes first, in insertion order
  EXPECT_EQ(Walked({0x7FFFFFFF}, {10, 5000, 20}), (std::vector<int>{1, 2, 3, 0}));
}

std::vector<std::string> g_messages;
void Sink(const char* text, int) { g_messages.push_back(text); }

TEST(DepthSort, FullPoolRefusesAndReportsOncePerFill) {
  SetMessageSink(Sink);
  g_messages.clear();
  const auto fill = [](int n) {
    g_depthSort.Reset();
    int taken = 0;
    for (int i = 0; i < n; ++i) taken += InsertDepthSortNode(i * 1000) != nullptr;
    return taken;
  };
  EXPECT_EQ(fill(kDepthSortPool + 1), kDepthSortPool);  // the 641st is refused
  EXPECT_EQ(InsertUnsortedNode(0), nullptr);
  ReportDepthSortPool(false);
  fill(kDepthSortPool);
  ReportDepthSortPool(false);  // still full: no second message
  fill(10);
  ReportDepthSortPool(false);
  fill(kDepthSortPool);
  ReportDepthSortPool(true);  // the orthographic view says nothing
  ReportDepthSortPool(false);
  EXPECT_EQ(g_messages, (std::vector<std::string>{"MAX ALPHA OBS", "MAX ALPHA OBS"}));
  SetMessageSink(nullptr);
  g_depthSort.Reset();
}

}  // namespace
}  // namespace kvz

#pragma once
// The depth sort tree: transparent objects of a frame are collected into a fixed pool of binary-tree
// nodes keyed by depth (larger = farther) and walked so that they draw back to front. One unsorted
// tree, then sixteen buckets chosen by the key's top bits.
#include <cstdint>

namespace kvz {

constexpr int kDepthSortPool = 640;
constexpr int kDepthSortBuckets = 16;

struct DepthSortNode {
  void* payload = nullptr;
  int32_t key = 0;
  int32_t kind = 0;  // 0 world object, 1 a car's transparent parts
  DepthSortNode* greater = nullptr;
  DepthSortNode* lesser = nullptr;  // keys less than or equal
};

struct DepthSortTree {
  DepthSortNode pool[kDepthSortPool];
  int count = 0;
  int unsortedRoot = -1;
  int bucketRoot[kDepthSortBuckets] = {-1, -1, -1, -1, -1, -1, -1, -1, -1, -1, -1, -1, -1, -1, -1, -1};
  int refused = 0;        // insertions refused this frame
  int fullReported = 0;   // the pool-full message stands until a frame that did not fill

  void Reset();
};
extern DepthSortTree g_depthSort;

// A new node linked into the key's bucket, or null when the pool is full. The caller fills the node
// (payload, key, kind); its subtrees are empty.
DepthSortNode* InsertDepthSortNode(int32_t key);
// A new node of the unsorted tree; later ones chain after earlier ones in insertion order.
DepthSortNode* InsertUnsortedNode(int32_t key);
int DepthSortBucket(int32_t key);

// Visits the unsorted tree, then buckets 15 down to 0, each greater subtree first: back to front.
using DepthSortVisitor = void (*)(DepthSortNode& node, void* context);
void WalkDepthSortTree(DepthSortVisitor visit, void* context);
// At the end of the frame's transparent pass: "MAX ALPHA OBS" once when the pool filled (not in the
// orthographic view), again only after a frame in which it did not fill.
void ReportDepthSortPool(bool orthographic);

}  // namespace kvz

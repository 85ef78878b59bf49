/*
 * Gives out nodes from a fixed pool and links them into binary trees by key, so that a walk meets
 * larger keys first. An insertion takes the pool's next slot, then becomes a tree's root or is
 * linked under it. All of this works on g_depthSort; Reset forgets the nodes, so pointers to them
 * are good only until then.
 */
#include "render/depth_sort.h"

#include "core/log.h"

namespace kvz {

DepthSortTree g_depthSort;

namespace {

// Links the pool's last node below the tree at root, the key deciding the side.
void Link(int root, int32_t key) {
  DepthSortNode* node = &g_depthSort.pool[g_depthSort.count - 1];
  DepthSortNode* at = &g_depthSort.pool[root];
  for (;;) {
    // An equal key goes to the lesser side, which Walk visits after the node itself, so equal keys
    // keep their insertion order.
    DepthSortNode*& next = key > at->key ? at->greater : at->lesser;
    if (!next) {
      next = node;
      return;
    }
    at = next;
  }
}

DepthSortNode* Take() {
  if (g_depthSort.count >= kDepthSortPool) {
    ++g_depthSort.refused;
    return nullptr;
  }
  DepthSortNode* n = &g_depthSort.pool[g_depthSort.count++];
  *n = DepthSortNode{};
  return n;
}

void Walk(DepthSortNode* n, DepthSortVisitor visit, void* context) {
  while (n) {
    Walk(n->greater, visit, context);
    visit(*n, context);
    n = n->lesser;  // the lesser side of a chain of equal keys runs long: no recursion there
  }
}

}  // namespace

void DepthSortTree::Reset() {
  count = 0;
  unsortedRoot = -1;
  for (int& r : bucketRoot) r = -1;
  refused = 0;
}

int DepthSortBucket(int32_t key) {
  if (key < 0) return 0;
  // From 0x10000000 on, the shift would give 16 or more, past the last bucket; below that,
  // 0x03000000 gives bucket 3.
  if (key >= 0x10000000) return kDepthSortBuckets - 1;
  return key >> 24;
}

DepthSortNode* InsertDepthSortNode(int32_t key) {
  DepthSortNode* n = Take();
  if (!n) return nullptr;
  n->key = key;
  int& root = g_depthSort.bucketRoot[DepthSortBucket(key)];
  if (root < 0)
    root = g_depthSort.count - 1;
  else
    Link(root, key);
  return n;
}

DepthSortNode* InsertUnsortedNode(int32_t key) {
  DepthSortNode* n = Take();
  if (!n) return nullptr;
  n->key = key;
  // The side is chosen with 0 instead of the key: while the stored keys are not negative, a new
  // node goes to the lesser end.
  if (g_depthSort.unsortedRoot < 0)
    g_depthSort.unsortedRoot = g_depthSort.count - 1;
  else
    Link(g_depthSort.unsortedRoot, 0);
  return n;
}

void WalkDepthSortTree(DepthSortVisitor visit, void* context) {
  if (g_depthSort.unsortedRoot >= 0) Walk(&g_depthSort.pool[g_depthSort.unsortedRoot], visit, context);
  for (int b = kDepthSortBuckets - 1; b >= 0; --b)
    if (g_depthSort.bucketRoot[b] >= 0) Walk(&g_depthSort.pool[g_depthSort.bucketRoot[b]], visit, context);
}

void ReportDepthSortPool(bool orthographic) {
  const bool full = g_depthSort.count >= kDepthSortPool;
  if (!full) {
    g_depthSort.fullReported = 0;
    return;
  }
  if (orthographic || g_depthSort.fullReported) return;
  AddMessage("MAX ALPHA OBS");
  g_depthSort.fullReported = 1;
}

}  // namespace kvz

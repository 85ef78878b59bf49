// The list of hosts: what a host's answers to the check make of its entry, the filters, the sort keys
// and the grouping of hosts of another version.
#include <gtest/gtest.h>

#include <cstring>
#include <string>
#include <vector>

#include "core/bytes.h"
#include "core/config.h"
#include "core/textutil.h"
#include "net/host_list.h"

namespace kvz {
namespace {

// Checks the host list in two ways. Hand-built reply packets go through HandleHostReply, which
// completes or fails a single entry. Ready-made entries go into the global lists, where filters,
// sort keys and the grouping of wrong-version hosts decide what is shown. These settings are
// globals, so a test sets them and then calls RefilterHostList before it reads the shown list
// again. The flag letters are checked last, on their own.
std::vector<uint8_t> NameReply(int connections, int maxGuests, uint16_t flags, const char* name) {
  std::vector<uint8_t> p(36);
  p[0] = uint8_t(connections);
  p[1] = uint8_t(maxGuests);
  PutLe16(p.data() + 2, flags);
  // Copying at most 31 characters leaves the last byte of the 32-byte name field at the zero the
  // vector began with, so the name is terminated at any length.
  std::strncpy(reinterpret_cast<char*>(p.data() + 4), name, 31);
  return p;
}

// The track code may have at most four characters, because the letter is written over byte 4.
// "DO2R" fills its field with no terminator; "DO2" leaves a zero behind it.
std::vector<uint8_t> PingReply(const char* track, int letter, int number, uint32_t cars) {
  std::vector<uint8_t> p(12);
  std::memcpy(p.data(), track, std::strlen(track));
  p[4] = uint8_t(letter);
  p[5] = uint8_t(number);
  p[6] = 1;
  PutLe32(p.data() + 8, cars);
  return p;
}

// The times give two different round trips: the name takes 1030 - 1000 = 30 ms, and the ping reply
// comes 1050 - 1030 = 20 ms after the name. A name that fails the entry ends the exchange, so its
// status comes from the name reply alone.
HostEntry Checked(const std::vector<uint8_t>& name, const std::vector<uint8_t>& ping) {
  HostEntry e;
  e.status = kHostNameRequested;
  e.probeTime = 1000;
  HandleHostReply(e, int(name.size()), name.data(), 1030);
  if (e.status == kHostNameReceived) HandleHostReply(e, int(ping.size()), ping.data(), 1050);
  return e;
}

TEST(HostReplies, TheNameAndPingRepliesCompleteAnEntryOrFailIt) {
  const struct {
    const char* what;
    std::vector<uint8_t> name, ping;
    int status;
  } cases[] = {
      {"good", NameReply(3, 12, 0x81, "Host"), PingReply("DO2R", 'Z', 18, 0xFFFFF), kHostComplete},
      {"49 connections", NameReply(49, 12, 0, "Host"), PingReply("DO2", 'Z', 18, 1), kHostFailed},
      {"no guests allowed", NameReply(1, 0, 0, "Host"), PingReply("DO2", 'Z', 18, 1), kHostFailed},
      {"49 guests allowed", NameReply(1, 49, 0, "Host"), PingReply("DO2", 'Z', 18, 1), kHostFailed},
      {"version beyond two digits", NameReply(1, 8, 0, "Host"), PingReply("DO2", 'Z', 120, 1), kHostFailed},
  };
  for (const auto& c : cases) EXPECT_EQ(Checked(c.name, c.ping).status, c.status) << c.what;

  std::vector<uint8_t> unterminated = NameReply(1, 8, 0, "Host");
  // Overwrites all 32 bytes of the name, including the final zero that NameReply leaves.
  std::memset(unterminated.data() + 4, 'x', 32);
  EXPECT_EQ(Checked(unterminated, PingReply("DO2", 'Z', 1, 1)).status, kHostFailed);

  const HostEntry e = Checked(NameReply(3, 12, 0x81, "Host"), PingReply("DO2R", 'Z', 18, 0xFFFFF));
  EXPECT_STREQ(e.name, "Host");
  EXPECT_STREQ(e.version, "Z18");
  // The letter is the high part of the key: 90 * 256 + 18 = 23058.
  EXPECT_EQ(e.versionKey, 'Z' * 256 + 18);
  EXPECT_EQ(e.ping, 20);  // the smaller of 30 and 20
  EXPECT_EQ(e.connections, 3);
  EXPECT_EQ(e.allowedCars, 0xFFFFFu);
  const std::string track = e.track;
  EXPECT_NE(track.find("Dozezedov"), std::string::npos) << track;
  EXPECT_NE(track.find("REV"), std::string::npos) << track;
  // Version number 0 adds no digits after the letter.
  EXPECT_STREQ(Checked(NameReply(1, 8, 0, "H"), PingReply("DO2", 'Y', 0, 1)).version, "Y");
  // An unknown track keeps the code as it came.
  EXPECT_STREQ(Checked(NameReply(1, 8, 0, "H"), PingReply("QQ1", 'Z', 1, 1)).track, "QQ1");

  // A ping reply before the name fails the entry.
  HostEntry early;
  early.status = kHostNameRequested;
  const std::vector<uint8_t> ping = PingReply("DO2", 'Z', 1, 1);
  HandleHostReply(early, 12, ping.data(), 5);
  EXPECT_EQ(early.status, kHostFailed);
}

// Filters and sort key are reset both before and after a test, so no setting leaks into another
// one. Key 2 sorts by ping.
struct HostListTest : ::testing::Test {
  void SetUp() override {
    g_mpFilter = 0;
    g_carsY = g_carsN = 0;
    g_hostSortKey = 2;
    CreateHostLists(16);
  }
  void TearDown() override {
    FreeHostLists();
    g_hostSortKey = 2;
    g_mpFilter = 0;
    g_carsY = g_carsN = 0;
  }
  // The defaults describe a host that neutral filters let through: complete, public, one
  // connection and the low twenty car bits set.
  static HostEntry Host(const char* name, int ping, uint8_t masterByte = 0, uint16_t flags = 0, int connections = 1,
                        uint32_t cars = 0xFFFFF, const char* track = "") {
    HostEntry e;
    CopyText(e.name, name, sizeof e.name);
    CopyText(e.track, track, sizeof e.track);
    e.status = kHostComplete;
    e.ping = uint16_t(ping);
    e.masterByte = masterByte;
    e.flags = flags;
    e.connections = uint8_t(connections);
    e.allowedCars = cars;
    return e;
  }
  // The entry is kept among all hosts even when the filter hides it, so a later refilter can bring
  // it back.
  void Add(const HostEntry& e) {
    AddToAllHosts(e);
    if (e.status == kHostComplete && PassesHostFilter(e)) InsertSortedHost(e);
  }
  static std::vector<std::string> Shown() {
    std::vector<std::string> names;
    for (const HostEntry& e : g_hostLists.shown) names.push_back(e.name);
    return names;
  }
};

// The pings rise in the order of adding, so with sort key 2 the expected names stay in that order.
TEST_F(HostListTest, EveryFilterHidesItsKindOfHost) {
  Add(Host("private", 10, kMasterPrivate));
  Add(Host("public", 20));
  Add(Host("empty", 30, 0, 0, 0));
  Add(Host("reset", 40, 0, kHostCanReset));
  Add(Host("cruise", 50, 0, kHostCruise));
  Add(Host("fwd only", 60, 0, 0, 1, 0x2));
  // A host must allow the required car bit and must not allow the excluded one. Excluding 0x2
  // empties the list, since 0xFFFFF contains that bit too; requiring 0x2 while excluding 0x1
  // leaves only the host whose mask is exactly 0x2.
  const struct {
    int filter;
    uint32_t required, excluded;
    std::vector<std::string> shown;
  } cases[] = {
      {0, 0, 0, {"private", "public", "empty", "reset", "cruise", "fwd only"}},
      {kHidePrivate, 0, 0, {"public", "empty", "reset", "cruise", "fwd only"}},
      {kHidePublic, 0, 0, {"private"}},
      {kHideEmpty, 0, 0, {"private", "public", "reset", "cruise", "fwd only"}},
      {kHideCanReset | kHideCruise, 0, 0, {"private", "public", "empty", "fwd only"}},
      {0, 0x1, 0, {"private", "public", "empty", "reset", "cruise"}},
      {0, 0, 0x2, {}},
      {0, 0x2, 0x1, {"fwd only"}},
  };
  for (const auto& c : cases) {
    g_mpFilter = c.filter;
    g_carsY = int(c.required);
    g_carsN = int(c.excluded);
    RefilterHostList();
    EXPECT_EQ(Shown(), c.shown) << c.filter << " " << c.required << " " << c.excluded;
    EXPECT_EQ(g_hostLists.canJoin, int(c.shown.size()));
  }
}

TEST_F(HostListTest, SortKeysOrderTheListAndEqualKeysKeepTheOrderOfArrival) {
  Add(Host("^1b^7eta", 30, 0, kHostVoting | kHostCruise, 2, 0xFFFFF, "Hovrin"));
  Add(Host("alpha", 10, 0, kHostQualify, 5, 0xFFFFF, "devar"));
  Add(Host("Gamma", 30, 0, kHostVoting, 1, 0xFFFFF, "Dozezedov"));
  Add(Host("delta", 30, 0, kHostCarSelect, 3, 0xFFFFF, "Autocross"));
  // Key 3 compares tracks without regard to case, so "devar" comes before "Dozezedov". Key 5 puts
  // the most connections first: 5, 3, 2, 1.
  const struct {
    int key;
    std::vector<std::string> order;
  } cases[] = {
      {2, {"alpha", "^1b^7eta", "Gamma", "delta"}},  // equal pings as they arrived
      {1, {"alpha", "^1b^7eta", "delta", "Gamma"}},  // colour codes and case ignored
      {3, {"delta", "alpha", "Gamma", "^1b^7eta"}},
      {4, {"alpha", "delta", "Gamma", "^1b^7eta"}},  // Q, S, V, VC
      {5, {"alpha", "delta", "^1b^7eta", "Gamma"}},
  };
  for (const auto& c : cases) {
    g_hostSortKey = c.key;
    RefilterHostList();
    EXPECT_EQ(Shown(), c.order) << c.key;
  }
}

TEST_F(HostListTest, HostsOfAnotherVersionAreCountedInOneRowPerName) {
  HostEntry old;
  CopyText(old.name, "Old Host", sizeof old.name);
  old.status = kHostWrongVersion;
  Add(Host("new", 10));
  // The same host arrives twice and must give one row with a count of 2, not two rows.
  for (int i = 0; i < 2; ++i) {
    AddToAllHosts(old);
    AddWrongVersionHost(old);
  }
  HostEntry other = old;
  CopyText(other.name, "Other", sizeof other.name);
  AddToAllHosts(other);
  AddWrongVersionHost(other);
  // In a wrong-version row the port field holds the number of hosts grouped there, while
  // wrongVersion totals them: 2 + 1 = 3. The size is asserted first because the lines after it
  // index the list.
  const auto check = [] {
    EXPECT_EQ(Shown(), (std::vector<std::string>{"Other", "Old Host", "new"}));
    ASSERT_EQ(g_hostLists.shown.size(), 3u);
    EXPECT_EQ(g_hostLists.shown[1].port, 2);
    EXPECT_EQ(g_hostLists.shown[0].port, 1);
    EXPECT_EQ(g_hostLists.wrongVersion, 3);
  };
  check();
  // A new filter or sort key keeps them.
  g_hostSortKey = 1;
  // By name "new" would come first under key 1, so the unchanged order shows that wrong-version
  // rows stay ahead of the sorted hosts.
  RefilterHostList();
  check();
}

TEST(HostFlags, LettersFollowTheirOrder) {
  // Room for eight letters and the terminator; with all sixteen bits set, the bits that have no
  // letter add nothing.
  char l[9];
  FlagLetters(0xFFFF, l);
  EXPECT_STREQ(l, "VSQMPRFC");
  // The password flag has no letter, so only two appear.
  FlagLetters(kHostCruise | kHostVoting | kHostPassword, l);
  EXPECT_STREQ(l, "VC");
}

}  // namespace
}  // namespace kvz

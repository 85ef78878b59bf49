#pragma once
// The list of hosts: the addresses the master server gives are checked one by one from this computer
// (four at a time: connect, ask the name, ping twice, close), and what answered is shown filtered by
// the player's choices and sorted by one of six keys.
#include <cstdint>
#include <vector>

namespace kvz {

enum HostStatus : uint8_t {
  kHostNone = 0, kHostConnecting = 1, kHostNameRequested = 2, kHostNameReceived = 3, kHostComplete = 4,
  kHostFailed = 5, kHostWrongVersion = 6,
};

// Host option bits that the list shows.
enum HostFlagBits : uint16_t {
  kHostVoting = 1, kHostCarSelect = 2, kHostQualify = 4, kHostPassword = 8, kHostMidRaceJoin = 32,
  kHostPitRequired = 64, kHostCanReset = 128, kHostForcedCockpit = 256, kHostCruise = 512,
};
// Filter flags (the "MP Filter" setting): a set bit hides that kind of host.
enum HostFilterBits : int { kHidePrivate = 4, kHidePublic = 8, kHideEmpty = 16, kHideCanReset = 64, kHideCruise = 128 };
// Master byte bits.
constexpr uint8_t kMasterPrivate = 1, kMasterModified = 4;

struct HostEntry {
  char name[32] = {};
  char version[4] = {};
  char track[48] = {};
  uint32_t allowedCars = 0;
  uint32_t address = 0;  // first number in the low byte, as the master sends it
  uint32_t probeTime = 0;
  uint8_t status = kHostNone;
  uint8_t previousStatus = kHostNone;
  uint16_t ping = 0;
  uint16_t port = 0;  // a wrong-version entry: how many hosts of that name
  uint16_t flags = 0;
  uint16_t versionKey = 0;
  uint8_t masterByte = 0;
  uint8_t connections = 0, maxGuests = 0, freeAdmins = 0;
};

struct HostLists {
  int capacity = 0;  // hosts the master listed
  std::vector<HostEntry> all, shown;
  int canJoin = 0, noReply = 0, wrongVersion = 0;
  // The filter words when the arrays were made: the screen tells from them that a refresh would list
  // other hosts.
  int savedFilter = 0, savedRequired = 0, savedExcluded = 0;
  bool exist = false;
};
extern HostLists g_hostLists;
extern int g_hostSortKey;  // 0 version, 1 name, 2 ping, 3 track, 4 flag letters, 5 connections

constexpr int kHostProbes = 4;
constexpr uint32_t kProbeLimitMs = 4000;

struct HostProbe {
  uint8_t state = 0;  // 0 free, 1 connecting, 2 querying
  int8_t slot = -1;   // client-connect thread slot
  uint16_t host = 0;
};

// The check of the master's list, kept by the screen that runs it.
struct HostCheck {
  HostEntry* hosts = nullptr;  // the master's list
  int hostCount = 0;
  HostProbe probes[kHostProbes];
  int nextHost = 0;
  bool stop = false;
  bool allBusy = false;
  int* listScroll = nullptr;  // the shown list's first row, moved when a host goes in above it
};

void CreateHostLists(int count);
void FreeHostLists();
void AddToAllHosts(const HostEntry& entry);
int InsertSortedHost(const HostEntry& entry);
void AddWrongVersionHost(HostEntry entry);
void RefilterHostList();
// False when b (the new entry) goes before a (already listed).
bool CompareHosts(const HostEntry& a, const HostEntry& b);
// The letters of the set host flags (V S Q M P R F C), terminated; out holds 9 bytes.
void FlagLetters(uint16_t flags, char* out);
bool PassesHostFilter(const HostEntry& e);
// "a.b.c.d" of an entry's address.
void HostAddressText(uint32_t address, char out[16]);

// One step of the check; true when it has ended (nothing runs and nothing is left to start).
bool HostCheckStep(HostCheck& check);
// The probes' packet callback (the number is the probe's connection number).
void HostReplyHandler(int number, int length, const uint8_t* bytes);
// What a probe's host answered, for the callback and the fuzzers: the entry's status afterwards.
int HandleHostReply(HostEntry& host, int length, const uint8_t* bytes, uint32_t now);
// Gives every probe up (the screen closes).
void AbandonHostCheck(HostCheck& check);
int BusyProbes(const HostCheck& check);

}  // namespace kvz

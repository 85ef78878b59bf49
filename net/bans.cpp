/*
 * Keeps the ban list in memory in step with its file and answers whether a name is banned. An edit
 * by name takes the file lock, loads the file over g_bans, changes the list and writes it back
 * whole. The helpers ending in Unlocked take no lock of their own, so their caller must hold the
 * FileLock. Loading and saving are tied by the damaged flag: after a failed read, lookups go on
 * with the list in memory while saving is refused.
 */
#include "net/bans.h"

#include <strings.h>

#include <chrono>
#include <cstdio>
#include <cstring>
#include <vector>
#include <algorithm>

#include "core/datafile.h"
#include "core/fileutil.h"
#include "core/services.h"
#include "core/uitext.h"
#include "net/connections.h"
#include "net/master_link.h"
#include "net/players.h"
#include "ui/message.h"
#include "ui/message_box.h"

namespace kvz {

BanList g_bans;
std::string g_banFileName = "data/misc/bans.ban";

namespace {

constexpr char kBanMagic[] = "KVZBAN";
constexpr int kOldSectionMax = 50;
constexpr int kOldRecordBytes = 16;

// Set while the file on disk could not be read: it is not written over until it reads again.
bool g_fileDamaged = false;

// Ignores case and compares at most 23 characters, so a longer name still matches the shortened
// form an entry holds.
bool SameName(const char* a, const char* b) { return strncasecmp(a, b, kBanNameBytes - 1) == 0; }

void ReportDamaged(const std::string& name) { ShowMessagePair(nullptr, Tx("3g_filecorr"), name.c_str()); }

// Reads and expires under the caller's lock; the list stays when the file is missing or damaged.
bool LoadUnlocked(bool report) {
  // A missing file counts as a successful load and clears the damaged flag, so the next save may
  // create the file.
  if (!FileExists(g_banFileName)) {
    g_fileDamaged = false;
    ExpireBans();
    return true;
  }
  BanList read;
  const int r = ReadBanFile(g_banFileName, read);
  g_fileDamaged = r == 0;
  if (g_fileDamaged) {
    if (report) ReportDamaged(g_banFileName);
    return false;
  }
  // Only the entries and the count are taken over, so g_bans.changed survives a reload.
  std::memcpy(g_bans.entries, read.entries, sizeof(BanEntry) * size_t(read.count));
  g_bans.count = read.count;
  ExpireBans();
  return true;
}

bool SaveUnlocked() {
  if (g_fileDamaged) return false;
  // The folder is the path up to and including the last slash, here "data/misc/". Without a slash,
  // npos + 1 wraps to 0 and the folder name is empty.
  MakeFolder(g_banFileName.substr(0, g_banFileName.find_last_of('/') + 1));
  DataFile f;
  if (!f.Create(nullptr, g_banFileName, kBanMagic, kBanFileVersion)) return false;
  // The old section's count comes first and is written as 0, so ReadBanFile finds no old records
  // to skip.
  f.WriteInt(0);
  f.WriteInt(g_bans.count);
  for (int i = 0; i < g_bans.count; ++i) {
    const BanEntry& e = g_bans.entries[i];
    f.WriteString(e.userName, kBanNameBytes);
    // The time goes out as two 32-bit halves, low half first, the order in which ReadBanFile joins
    // them.
    f.WriteInt(int32_t(uint32_t(e.time)));
    f.WriteInt(int32_t(uint32_t(e.time >> 32)));
    f.WriteInt(e.hours);
    f.WriteInt(0);
  }
  return f.Close();
}

int FindBan(const char* name) {
  for (int i = 0; i < g_bans.count; ++i)
    if (SameName(g_bans.entries[i].userName, name)) return i;
  return -1;
}

void AddBanUnlocked(const char* name, int days) {
  ExpireBans();
  // 0 days gives 12 hours, 2 days give 48.
  const int hours = days == 0 ? 12 : days * 24;
  int i = FindBan(name);
  if (i < 0) {
    // New bans are appended, so index 0 has been listed longest. Removing it brings the count from
    // 400 to 399, which keeps the new index inside the array.
    if (g_bans.count == kMaxBans) RemoveBanAt(0);
    i = g_bans.count++;
    g_bans.entries[i] = BanEntry{};
    std::snprintf(g_bans.entries[i].userName, kBanNameBytes, "%s", name);
  }
  g_bans.entries[i].time = GetSystemFileTime();
  g_bans.entries[i].hours = hours;
}

}  // namespace

uint64_t GetSystemFileTime() {
  using namespace std::chrono;
  const int64_t ticks = duration_cast<nanoseconds>(system_clock::now().time_since_epoch()).count() / 100;
  // The system clock counts from 1970 and a file time from 1601; the 11644473600 seconds between
  // them are added in 100 ns units.
  return uint64_t(ticks) + 11644473600ull * 10000000ull;
}

int ReadBanFile(const std::string& name, BanList& list) {
  DataFile f;
  int version = 0;
  if (!f.Load(nullptr, name, kBanMagic, &version, kBanFileVersion)) return 0;
  const int32_t old = f.ReadInt();
  // The old count is bounded before it sets the length of the skipping loop below.
  if (old < 0 || old > kOldSectionMax || !f.HasRoom(old, kOldRecordBytes)) return 0;
  // Old records are read past as 32-bit integers and dropped: 3 records of 16 bytes take 12 reads.
  for (int i = 0; i < old * kOldRecordBytes / 4; ++i) f.ReadInt();
  const int32_t count = f.ReadInt();
  // A longer list than the program keeps loses its newest entries.
  const int kept = count < kMaxBans ? count : kMaxBans;
  // A negative count is refused before kept is used as a size, so the vector gets 0 to 400
  // entries.
  if (f.Failed() || count < 0 || !f.HasRoom(kept, kBanEntryBytes)) return 0;
  std::vector<BanEntry> entries(static_cast<size_t>(kept));
  for (BanEntry& e : entries) {
    f.ReadBytes(e.userName, kBanNameBytes);
    // The stored name may fill all 24 bytes, so the terminator is forced.
    e.userName[kBanNameBytes - 1] = 0;
    // The low half is read in its own statement to fix the order of the two reads. The unsigned
    // casts stop a half with its top bit set from spreading its sign into the other.
    const uint32_t low = uint32_t(f.ReadInt());
    e.time = uint64_t(uint32_t(f.ReadInt())) << 32 | low;
    e.hours = f.ReadInt();
    f.ReadInt();
  }
  if (f.Failed()) return 0;
  // The caller's list is touched only here, after every entry has been read without a failure.
  std::copy(entries.begin(), entries.end(), list.entries);
  list.count = kept;
  return 1;
}

void LoadBans() { LoadBans(true); }

bool LoadBans(bool report) {
  FileLock lock(g_banFileName);
  return LoadUnlocked(report);
}

bool SaveBans() {
  FileLock lock(g_banFileName);
  const bool ok = SaveUnlocked();
  // A failed save leaves the changed flag set, so the unsaved edit is still known.
  if (ok) g_bans.changed = false;
  return ok;
}

void ExpireBans() { ExpireBans(GetSystemFileTime()); }

void ExpireBans(uint64_t now) {
  // Runs from the end because RemoveBanAt moves the later entries down; going forward would skip
  // the one after each removal.
  for (int i = g_bans.count - 1; i >= 0; --i) {
    const BanEntry& e = g_bans.entries[i];
    const int64_t end = int64_t(e.time) + int64_t(e.hours) * int64_t(kFileTimeHour);
    // A ban that ends exactly now is still kept; it goes once the clock is past its end.
    if (end < int64_t(now)) RemoveBanAt(i);
  }
}

void AddBan(const char* name, int days) {
  FileLock lock(g_banFileName);
  LoadUnlocked(true);
  AddBanUnlocked(name, days);
  SaveUnlocked();
}

void ChangeBanHours(const char* name, int deltaHours) {
  FileLock lock(g_banFileName);
  LoadUnlocked(true);
  const int i = FindBan(name);
  if (i < 0) return;
  int32_t& hours = g_bans.entries[i].hours;
  // Taking 24 hours from a 12-hour ban gives 0, not -12. The entry stays in the file until a later
  // expiry drops it.
  hours = hours + deltaHours < 0 ? 0 : hours + deltaHours;
  SaveUnlocked();
}

void RemoveBan(const char* name) {
  FileLock lock(g_banFileName);
  LoadUnlocked(true);
  const int i = FindBan(name);
  if (i < 0) return;
  RemoveBanAt(i);
  SaveUnlocked();
}

void RemoveBanAt(int n) {
  if (n < 0 || n >= g_bans.count) return;
  // The ranges overlap, hence memmove. With 5 entries and n = 1, the 3 entries behind it move down
  // one place; for the last entry nothing is moved.
  std::memmove(&g_bans.entries[n], &g_bans.entries[n + 1], sizeof(BanEntry) * size_t(g_bans.count - n - 1));
  --g_bans.count;
}

void UnbanUser(const char* name) {
  FileLock lock(g_banFileName);
  LoadUnlocked(true);
  // Removes every entry with the name, where RemoveBan stops at the first.
  for (int i = g_bans.count - 1; i >= 0; --i)
    if (SameName(g_bans.entries[i].userName, name)) RemoveBanAt(i);
  SaveUnlocked();
}

bool IsBanned(const char* name) {
  {
    FileLock lock(g_banFileName);
    LoadUnlocked(true);
  }
  return FindBan(name) >= 0;
}

void BanUser(const char* name, int ban, int days, int firstConnection) {
  if (ban) {
    AddBan(name, days);
    if (days == 0)
      AddInfoMessage(Tx("3a_banun12h"));
    else if (days == 1)
      AddInfoMessage(Tx("3b_banusr1d"));
    else
      AddMessageFormat(Tx("3b_banusrxd"), days);
    ReportBan(name);
  }
  const int inUse = ConnectionsInUse();
  if (firstConnection < 0 || firstConnection >= inUse) return;
  for (int i = firstConnection; i < inUse; ++i) {
    const Connection& c = g_net.connections[i];
    if (strncasecmp(c.userName, name, sizeof c.userName) != 0) continue;
    // Connection number 0 is never marked. The reason is 4 for a ban and 3 for a kick, and the
    // search ends at the first matching name whether or not it could be marked.
    if (c.number != 0 && c.number < PlayerCount()) PlayerAt(c.number).removalReason = uint8_t(ban ? 4 : 3);
    return;
  }
}

std::string BanTimeLeftText(const BanEntry& e, uint64_t now) {
  const int64_t end = int64_t(e.time) + int64_t(e.hours) * int64_t(kFileTimeHour);
  const int64_t left = end > int64_t(now) ? end - int64_t(now) : 0;
  // Part minutes are dropped. 25 hours 30 minutes left are 1530 minutes, shown as 1 day, 1 hour
  // and 30 minutes.
  const int64_t minutes = left / (kFileTimeHour / 60);
  int64_t days = minutes / (24 * 60);
  const int hours = int(minutes / 60 % 24), mins = int(minutes % 60);
  // Only the day count is capped; hours and minutes were worked out before and keep their values.
  if (days > 999) days = 999;
  char text[64];
  if (days > 1)
    std::snprintf(text, sizeof text, Tx("3a_timexday"), int(days), hours, mins);
  else if (days == 1)
    std::snprintf(text, sizeof text, Tx("3a_time1day"), hours, mins);
  else
    std::snprintf(text, sizeof text, Tx("3a_time0day"), hours, mins);
  return text;
}

}  // namespace kvz

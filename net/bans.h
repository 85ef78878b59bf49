#pragma once
// The host's ban list: banned user names with the time of the ban and its length, kept in
// "data/misc/bans.ban" and read again before every check, so that another instance's or the ban
// editor's changes are seen. Every change is made under a lock shared by the instances: the file is
// read, changed and written back whole, so two instances banning at once never lose a ban.
#include <cstdint>
#include <string>

namespace kvz {

constexpr int kMaxBans = 400;
constexpr int kBanNameBytes = 24;
constexpr int kBanEntryBytes = 40;
constexpr int kBanFileVersion = 246;
constexpr uint64_t kFileTimeHour = 36000000000ull;  // one hour in 100 ns units

struct BanEntry {
  char userName[kBanNameBytes] = {};  // at most 23 characters
  uint64_t time = 0;                  // UTC, 100 ns units since 1601
  int32_t hours = 0;
};

struct BanList {
  BanEntry entries[kMaxBans];
  int count = 0;
  bool changed = false;  // the editor changed a duration
};
extern BanList g_bans;
// "data/misc/bans.ban"; tests point it elsewhere.
extern std::string g_banFileName;

// The current UTC time as a file time.
uint64_t GetSystemFileTime();

// Reads the file. A missing file leaves the list as it is; a damaged one is reported ("File is
// corrupted :") and the list in memory stays, and the damaged file is never written over. Expired
// bans are dropped after every load. False when the file could not be taken.
bool LoadBans(bool report);
// Writes the list (under the lock when the caller holds none). False when nothing was written.
bool SaveBans();
void ExpireBans();
void ExpireBans(uint64_t now);
// A ban of days x 24 hours (12 for 0 days); a name banned already gets the new time and length; the
// oldest ban makes way for the 401st. Read, changed and saved under the lock.
void AddBan(const char* name, int days);
// The editor's changes, each saved at once under the lock: a ban's length by a number of hours (never
// below 0) and the removal of a ban, both found by name in the file as it is now.
void ChangeBanHours(const char* name, int deltaHours);
void RemoveBan(const char* name);
void RemoveBanAt(int n);
void UnbanUser(const char* name);
bool IsBanned(const char* name);
// Kick (ban 0) or ban a user by name: the ban is added and reported, and the first connection from
// firstConnection on with that user name is marked for removal from the session.
void BanUser(const char* name, int ban, int days, int firstConnection);
// Remaining time of a ban as the editor shows it ("%d days %d:%.2d", "1 day %d:%.2d" or "%d:%.2d").
std::string BanTimeLeftText(const BanEntry& e, uint64_t now);

// The file's bytes read into a list (what LoadBans does without the file), for the fuzzers: 1 loaded,
// 0 damaged (the list untouched).
int ReadBanFile(const std::string& name, BanList& list);

}  // namespace kvz

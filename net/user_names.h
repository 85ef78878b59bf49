#pragma once
// The user name cache: every online user name the meeting room learns, by user id, kept sorted in
// "data/misc/usr.bin" so that a user seen once is named at once next time.
#include <cstdint>
#include <vector>

namespace kvz {

struct UserNameRecord {
  int32_t userId;
  int32_t zero;
  char name[24];
};
static_assert(sizeof(UserNameRecord) == 32);

constexpr char kUserNamesFile[] = "data/misc/usr.bin";
// More records than this in a file is a damaged file.
constexpr int kMaxUserNames = 1 << 20;

struct UserNameTable {
  std::vector<UserNameRecord> records;  // sorted by id, ids unique
  bool changed = false;                 // a name was added since the load
};
extern UserNameTable g_userNames;

// The table from the file; a missing or refused file gives an empty table.
void LoadUserNames();
// Writes the table when a name was added since it was loaded; false when that write failed.
bool SaveUserNames();
const UserNameRecord* FindUserName(int32_t id);
// Inserts the name in id order (the caller adds only ids it did not find).
void AddUserName(int32_t id, const char* name);
void FreeUserNames();

}  // namespace kvz

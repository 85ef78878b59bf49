#include "net/user_names.h"

#include <algorithm>
#include <cstring>

#include "core/datafile.h"
#include "core/textutil.h"

namespace kvz {

UserNameTable g_userNames;

namespace {
constexpr char kMagic[] = "KVZUSR";
}

void LoadUserNames() {
  FreeUserNames();
  DataFile f;
  int version = 0;
  if (!f.Load(nullptr, kUserNamesFile, kMagic, &version, 0)) return;
  const int32_t count = f.ReadInt();
  f.ReadInt();
  // The count must fit the bytes that follow before anything is allocated for it.
  if (f.Failed() || count < 0 || count > kMaxUserNames || !f.HasRoom(count, sizeof(UserNameRecord))) return;
  std::vector<UserNameRecord> records(static_cast<size_t>(count));
  for (UserNameRecord& r : records) {
    r.userId = f.ReadInt();
    r.zero = f.ReadInt();
    f.ReadBytes(r.name, sizeof r.name);
    r.name[sizeof r.name - 1] = 0;
  }
  if (f.Failed()) return;
  // The search needs the ids in order; a file written elsewhere out of order is put in order.
  std::stable_sort(records.begin(), records.end(),
                   [](const UserNameRecord& a, const UserNameRecord& b) { return a.userId < b.userId; });
  g_userNames.records = std::move(records);
}

bool SaveUserNames() {
  if (g_userNames.records.empty() || !g_userNames.changed) return true;
  DataFile f;
  if (!f.Create(nullptr, kUserNamesFile, kMagic, 0)) return false;
  f.WriteInt(int32_t(g_userNames.records.size()));
  f.WriteInt(0);
  for (const UserNameRecord& r : g_userNames.records) {
    f.WriteInt(r.userId);
    f.WriteInt(0);
    f.WriteString(r.name, sizeof r.name);
  }
  if (!f.Close()) return false;
  g_userNames.changed = false;
  return true;
}

const UserNameRecord* FindUserName(int32_t id) {
  const auto& v = g_userNames.records;
  auto it = std::lower_bound(v.begin(), v.end(), id, [](const UserNameRecord& r, int32_t x) { return r.userId < x; });
  return it != v.end() && it->userId == id ? &*it : nullptr;
}

// The table grows in memory; it reaches the file when the meeting room closes.
void AddUserName(int32_t id, const char* name) {
  auto& v = g_userNames.records;
  auto it = std::upper_bound(v.begin(), v.end(), id, [](int32_t x, const UserNameRecord& r) { return x < r.userId; });
  UserNameRecord r{};
  r.userId = id;
  CopyText(r.name, name ? name : "", sizeof r.name);
  v.insert(it, r);
  g_userNames.changed = true;
}

void FreeUserNames() { g_userNames = UserNameTable{}; }

}  // namespace kvz

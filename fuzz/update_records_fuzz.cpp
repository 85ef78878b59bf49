// What the program reads of an update: the records the master link hands over, the signed list's text
// after its signature, the restart list the restart program reads, and "update_cfg.txt". Names that
// pass stay inside the program's folder; counts stay within their bounds.
//
// Input: [kind], then for kind 0 records as [size class][bytes] (136, 144 or another size), for the
// others the bytes of the list or file.
#include <cstdint>
#include <cstring>
#include <string>
#include <vector>

#include "core/log.h"
#include "net/update.h"

using namespace kvz;

namespace {

void CheckName(const char* name) {
  const std::string n = name;
  if (n.empty() || n[0] == '/' || n.find("..") != std::string::npos || n.size() > 39) __builtin_trap();
}

void Records(const uint8_t* data, size_t size) {
  ResetUpdateInfo();
  for (size_t at = 0; at < size;) {
    const uint8_t kind = data[at++];
    const size_t want = kind % 3 == 0 ? kUpdateHeaderBytes : kind % 3 == 1 ? kUpdateMirrorBytes : kind / 3;
    uint8_t record[256] = {};
    const size_t n = want < size - at ? want : size - at;
    std::memcpy(record, data + at, n);
    at += n;
    HandleUpdateRecord(record, want);
  }
  if (g_updateInfo.complete) EndUpdateInfo();
  if (g_updateInfo.mirrors.size() > size_t(kUpdateMirrorsMax) + 1 || g_updateInfo.files.size() > 255) __builtin_trap();
  for (const UpdateFile& f : g_updateInfo.files) CheckName(f.name);
  for (const UpdateMirror& m : g_updateInfo.mirrors)
    if (!std::memchr(m.prefix, 0, sizeof m.prefix) || !std::memchr(m.site, 0, sizeof m.site)) __builtin_trap();
  ResetUpdateInfo();
}

}  // namespace

extern "C" int LLVMFuzzerInitialize(int*, char***) {
  SetMessageSink([](const char*, int) {});
  return 0;
}

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  if (size < 1) return 0;
  const uint8_t* rest = data + 1;
  const size_t n = size - 1;
  switch (data[0] % 4) {
    case 0: Records(rest, n); break;
    case 1: {
      UpdateManifest m;
      std::string why;
      if (ParseManifestBody(std::string(reinterpret_cast<const char*>(rest), n), &m, &why)) {
        if (m.entries.size() > 256 || m.updateNumber < 0 || m.updateNumber > 255) __builtin_trap();
        for (const ManifestEntry& e : m.entries) CheckName(e.name.c_str());
      } else if (why.empty()) {
        __builtin_trap();
      }
      break;
    }
    case 2: {
      std::vector<RestartEntry> list;
      if (DecodeRestartList(rest, n, &list)) {
        if (list.size() > 255) __builtin_trap();
        for (const RestartEntry& e : list) {
          if (!std::memchr(e.name, 0, sizeof e.name)) __builtin_trap();
          CheckName(e.name);
        }
      }
      break;
    }
    default: {
      int other = 0;
      const int number = ReadUpdateNumber(std::string(reinterpret_cast<const char*>(rest), n), &other);
      if (number < 0 || number > 255) __builtin_trap();
      break;
    }
  }
  return 0;
}

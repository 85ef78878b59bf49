// The restart program of an update: started by the program with the restart list and the update key
// as its arguments, it waits until every running copy of the program has ended, installs the whole
// verified set of files or none of them, and starts the program again.
#include <cstdio>
#include <string>

#include "core/fileutil.h"
#include "net/update.h"
#include "platform/spawn.h"

int main(int argc, char** argv) {
  using namespace kvz;
  if (argc != 3) {
    std::fprintf(stderr, "usage: %s <restart list> <update key>\n", argv[0]);
    return 2;
  }
  if (!platform::WaitForSoleLock(kInstanceLockFile, 30000)) {
    std::fprintf(stderr, "KVZ update: the program is still running; nothing was installed\n");
    return 1;
  }
  std::string why;
  const bool installed = InstallUpdate(argv[1], argv[2], &why);
  const std::string note = installed ? "installed\n" : "not installed : " + why + "\n";
  WriteFileAtomic("data/update_result.txt", note.data(), note.size());
  if (!installed) std::fprintf(stderr, "KVZ update: %s\n", why.c_str());
  platform::ReleaseInstanceLock();
  return platform::StartProgram("./kvz", {}) ? (installed ? 0 : 1) : 3;
}

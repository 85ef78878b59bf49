/*
 * Spawns programs with this process's environment and polls them without blocking.
 */
#include "platform/process.h"

#include <spawn.h>
#include <sys/wait.h>

extern char** environ;

namespace kvz::platform {

int StartProgram(const std::vector<std::string>& args) {
  if (args.empty() || args[0].empty()) return -1;
  std::vector<char*> argv;
  argv.reserve(args.size() + 1);
  // The pointers borrow from args, which outlives the spawn call.
  for (const std::string& a : args) argv.push_back(const_cast<char*>(a.c_str()));
  argv.push_back(nullptr);
  pid_t pid = -1;
  if (posix_spawnp(&pid, argv[0], nullptr, nullptr, argv.data(), environ) != 0) return -1;
  return int(pid);
}

int ProgramEnded(int id) {
  if (id <= 0) return -1;
  int status = 0;
  const pid_t r = waitpid(pid_t(id), &status, WNOHANG);
  if (r == 0) return 0;
  // An ended program is collected once; asking again for its id normally gives -1.
  return r == pid_t(id) ? 1 : -1;
}

}  // namespace kvz::platform

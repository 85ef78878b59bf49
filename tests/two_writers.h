#pragma once
// Two instances of the program writing the same file at once: two child processes started together,
// each running writer(k) and exiting with its result, while this process reads on until both ended.
#include <signal.h>
#include <sys/wait.h>
#include <unistd.h>

#include <ctime>

#include <functional>

namespace kvz::test {

// The exit statuses of the writers (-1 when one could not start); read() runs at least once.
struct WritersDone {
  int status[2] = {-1, -1};
};

inline WritersDone RaceTwoWriters(const std::function<int(int k)>& writer, const std::function<void()>& read) {
  WritersDone done;
  int go[2];
  if (pipe(go) != 0) return done;
  pid_t writers[2] = {-1, -1};
  for (int k = 0; k < 2; ++k) {
    writers[k] = fork();
    if (writers[k] == 0) {
      char c;
      if (::read(go[0], &c, 1) != 1) _exit(2);
      _exit(writer(k));
    }
  }
  if (write(go[1], "gg", 2) != 2) return done;
  bool ended[2] = {writers[0] < 0, writers[1] < 0};
  // A writer that hangs is killed after two minutes: its status then shows the signal.
  const time_t giveUp = time(nullptr) + 120;
  do {
    for (int k = 0; k < 2; ++k) ended[k] = ended[k] || waitpid(writers[k], &done.status[k], WNOHANG) == writers[k];
    read();
    if (time(nullptr) > giveUp)
      for (int k = 0; k < 2; ++k)
        if (!ended[k]) {
          kill(writers[k], SIGKILL);
          waitpid(writers[k], &done.status[k], 0);
          ended[k] = true;
        }
  } while (!ended[0] || !ended[1]);
  close(go[0]);
  close(go[1]);
  return done;
}

}  // namespace kvz::test

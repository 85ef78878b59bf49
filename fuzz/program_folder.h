#pragma once
// Readers with a fixed path inside the program folder ("data/misc/...", "data/views/..."): each fuzz call writes its
// input there and runs in a folder of its own (inside the scratch folder, removed when the process
// ends), entered for the call only, because the fuzzer reads its corpus relative to the folder it was
// started in.
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <string>

#include "core/log.h"
#include "fuzz/fuzz_scratch.h"

namespace kvz::fuzz {

// Writes the input to path (relative to the program folder) and calls run there.
inline int RunInProgramFolder(const char* tag, const char* path, const uint8_t* data, size_t size, void (*run)()) {
  static const std::string dir = [tag] {
    const std::string d = ScratchFolder() + "/" + tag;
    ::mkdir(d.c_str(), 0700);
    ::mkdir((d + "/data").c_str(), 0700);
    ::mkdir((d + "/data/misc").c_str(), 0700);
    ::mkdir((d + "/data/views").c_str(), 0700);
    return d;
  }();
  const int home = ::open(".", O_RDONLY | O_DIRECTORY);
  if (home < 0) return 0;
  if (::chdir(dir.c_str()) == 0) {
    SetMessageSink([](const char*, int) {});
    if (std::FILE* f = std::fopen(path, "wb")) {
      std::fwrite(data, 1, size, f);
      std::fclose(f);
      run();
    }
  }
  if (::fchdir(home) != 0) std::abort();
  ::close(home);
  return 0;
}

}  // namespace kvz::fuzz

// kvz-testdata ARGS...: prints the folder of the data set the generator writes for ARGS (kvz-mkdata's
// options but --out), the one the tests of this build share; it is written first when missing. For test
// fixtures that are shell lines. Exits 1 when the generator failed.
#include <cstdio>
#include <string>

#include "tests/generated_data.h"

int main(int argc, char** argv) {
  std::string args;
  for (int i = 1; i < argc; ++i) args += (i > 1 ? " " : "") + std::string(argv[i]);
  const std::string folder = kvz::test::SharedGeneratedData(args);
  if (folder.empty()) {
    std::fprintf(stderr, "kvz-testdata: the generator failed for \"%s\"\n", args.c_str());
    return 1;
  }
  std::printf("%s\n", folder.c_str());
  return 0;
}

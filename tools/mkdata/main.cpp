// kvz-mkdata --out DIR [--small] [--force] [--only FAMILY...]: writes the default data set below DIR/data.

#include <algorithm>
#include <cerrno>
#include <cstdio>
#include <cstring>
#include <fstream>
#include <unistd.h>

#include "core/fixed.h"
#include "core/fileutil.h"
#include "devices/response_tables.h"
#include "render/car_models.h"
#include "tools/mkdata/mkdata.h"

namespace kvz::mkdata {

// The list is a local static, built on the first call, so a family can register from a static
// initialiser in its own source file whichever file is initialised first.
static std::vector<Family>& Registry() {
  static std::vector<Family> families;
  return families;
}

// Returns true only so that KVZ_MKDATA_FAMILY can initialise a static bool with the call, which
// runs it before main.
bool RegisterFamily(const Family& f) {
  Registry().push_back(f);
  return true;
}

// Sorts on each call because registration order depends on the link. Outlines (61) thus come
// before music (160) and knowledge (170), and equal orders keep their registration order.
const std::vector<Family>& Families() {
  std::stable_sort(Registry().begin(), Registry().end(),
                   [](const Family& a, const Family& b) { return a.order < b.order; });
  return Registry();
}

bool MakeFolders(const std::string& path, std::string* error) {
  if (MakeFolder(path)) return true;
  if (error) *error = "cannot create folder " + path + ": " + std::strerror(errno);
  return false;
}

bool WriteFileAtomic(const std::string& path, const void* data, size_t size, std::string* error) {
  size_t slash = path.rfind('/');
  // For "a/b/c.ogg" this creates "a/b"; a bare file name needs no folder.
  if (slash != std::string::npos && !MakeFolders(path.substr(0, slash), error)) return false;
  // The kvz:: qualifier is needed: inside this namespace the plain name finds this four-argument
  // function and hides the core one.
  if (kvz::WriteFileAtomic(path, data, size)) return true;
  if (error) *error = "write failed: " + path;
  return false;
}

InProgramFolder::InProgramFolder(const Context& ctx) {
  char cwd[4096];
  // Returning here leaves entered false, so the destructor changes nothing; callers must test
  // entered before using relative paths.
  if (!getcwd(cwd, sizeof cwd)) return;
  previous = cwd;
  entered = chdir(ctx.root.c_str()) == 0;
}

InProgramFolder::~InProgramFolder() {
  if (entered && chdir(previous.c_str()) != 0) std::fprintf(stderr, "kvz-mkdata: cannot go back to %s\n", previous.c_str());
}

// The model paths are relative, so the caller must already be in the program folder, as
// WriteKnowledge is through InProgramFolder. A failure keeps the models loaded so far, so
// EndCarRuns is still due.
bool BeginCarRuns(std::string* error) {
  BuildTrigTables();
  BuildResponseTables();
  for (int i = 0; i < kCarModelCount; ++i) {
    if (!LoadCarBodyModel(i, std::string("data/veh/") + kCarModelCodes[i] + ".vob")) {
      if (error) *error = "body models missing";
      return false;
    }
  }
  return true;
}

void EndCarRuns() { FreeCarBodyModels(); }

// FNV-1a of the generator binary and the options: a changed generator rewrites the data.
static std::string StampOf(bool small) {
  uint64_t h = 1469598103934665603ull;
  std::ifstream in("/proc/self/exe", std::ios::binary);
  char buf[65536];
  // The last block is usually short, which makes read fail with gcount above zero. A 150000 byte
  // file gives 65536, 65536 and 18928 bytes, then 0 ends the loop.
  while (in.read(buf, sizeof buf) || in.gcount() > 0) {
    for (std::streamsize i = 0; i < in.gcount(); ++i) h = (h ^ uint8_t(buf[i])) * 1099511628211ull;
  }
  // Mixing in the option gives small and full data different stamps, so switching between them
  // regenerates.
  h = (h ^ (small ? 1u : 0u)) * 1099511628211ull;
  char text[32];
  std::snprintf(text, sizeof text, "%016llx", (unsigned long long)h);
  return text;
}

}  // namespace kvz::mkdata

using namespace kvz::mkdata;

int main(int argc, char** argv) {
  Context ctx;
  bool force = false;
  std::vector<std::string> only;
  for (int i = 1; i < argc; ++i) {
    std::string a = argv[i];
    // With no value after it, --out falls through to the usage message.
    if (a == "--out" && i + 1 < argc) {
      ctx.root = argv[++i];
    } else if (a == "--small") {
      ctx.small = true;
    } else if (a == "--force") {
      force = true;
    } else if (a == "--only") {
      while (i + 1 < argc && argv[i + 1][0] != '-') only.push_back(argv[++i]);
    } else if (a == "--list") {
      for (const Family& f : Families()) std::printf("%s\n", f.name);
      return 0;
    } else {
      std::fprintf(stderr, "usage: kvz-mkdata --out DIR [--small] [--force] [--only FAMILY...] [--list]\n");
      return 2;
    }
  }
  if (ctx.root.empty()) {
    std::fprintf(stderr, "kvz-mkdata: --out DIR is required\n");
    return 2;
  }
  // Families that work inside the program folder still name their files by it: keep it absolute.
  if (ctx.root[0] != '/') {
    char cwd[4096];
    if (!getcwd(cwd, sizeof cwd)) {
      std::fprintf(stderr, "kvz-mkdata: cannot tell the working folder\n");
      return 1;
    }
    ctx.root = std::string(cwd) + "/" + ctx.root;
  }
  std::string err;
  std::string stamp = StampOf(ctx.small);
  std::string stampPath = ctx.Path("data/.stamp");
  if (!force && only.empty()) {
    std::ifstream in(stampPath);
    // A missing stamp file leaves old empty, which cannot equal the sixteen hex digits of a stamp.
    std::string old;
    std::getline(in, old);
    if (old == stamp) {
      std::printf("kvz-mkdata: data in %s is up to date\n", ctx.root.c_str());
      return 0;
    }
  }
  // Folders the program writes into without creating them.
  for (const char* d : {"language", "misc", "setups", "colours", "dds", "engine", "script", "skins", "veh", "abc", "pic"}) {
    if (!MakeFolders(ctx.Path(std::string("data/") + d), &err)) {
      std::fprintf(stderr, "kvz-mkdata: %s\n", err.c_str());
      return 1;
    }
  }
  for (const Family& f : Families()) {
    if (!only.empty() && std::find(only.begin(), only.end(), f.name) == only.end()) continue;
    if (!f.write(ctx, &err)) {
      std::fprintf(stderr, "kvz-mkdata: %s: %s\n", f.name, err.c_str());
      return 1;
    }
    // Checked straight after writing, before later families run that may load these files.
    if (f.check && !f.check(ctx, &err)) {
      std::fprintf(stderr, "kvz-mkdata: %s: check failed: %s\n", f.name, err.c_str());
      return 1;
    }
    std::printf("kvz-mkdata: %s written\n", f.name);
  }
  // Stamped last, once each family has been written and checked; an --only run leaves the stamp
  // alone because it covers just part of the data.
  if (only.empty()) {
    std::string line = stamp + "\n";
    if (!WriteFileAtomic(stampPath, line.data(), line.size(), &err)) {
      std::fprintf(stderr, "kvz-mkdata: %s\n", err.c_str());
      return 1;
    }
  }
  return 0;
}

// bench/skins --data DIR [--out DIR] [--rounds N]: converts every jpg skin of DIR/data/skins to its dds as the
// intro does at a first start (ScanSkinsToConvert, then ConvertNextSkins until it is done), in a working
// folder of its own holding a copy of the jpgs: --out, a new or empty folder kept for comparing files, else
// a temporary one removed at the end. Prints the skins converted, the wall and CPU time in all and per
// skin, and a hash of every dds written (names and bytes, in name order), so that two builds of the
// encoder can be compared file for file.
#include <sys/resource.h>
#include <unistd.h>

#include <algorithm>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <string>
#include <vector>

#include "core/fileutil.h"
#include "display/skins.h"

using namespace kvz;
namespace fs = std::filesystem;

namespace {

double CpuMs() {
  rusage u{};
  getrusage(RUSAGE_SELF, &u);
  return double(u.ru_utime.tv_sec + u.ru_stime.tv_sec) * 1e3 + double(u.ru_utime.tv_usec + u.ru_stime.tv_usec) / 1e3;
}

std::vector<std::string> Sorted(const fs::path& folder, const char* ext) {
  std::vector<std::string> names;
  std::error_code ec;
  for (const auto& e : fs::directory_iterator(folder, ec))
    if (e.path().extension() == ext) names.push_back(e.path().filename().string());
  std::sort(names.begin(), names.end());
  return names;
}

}  // namespace

int main(int argc, char** argv) {
  std::string data = ".", out;
  int rounds = 1;
  for (int i = 1; i < argc; ++i) {
    if (std::strcmp(argv[i], "--data") == 0 && i + 1 < argc) {
      data = argv[++i];
    } else if (std::strcmp(argv[i], "--out") == 0 && i + 1 < argc) {
      out = argv[++i];
    } else if (std::strcmp(argv[i], "--rounds") == 0 && i + 1 < argc) {
      rounds = std::max(1, std::atoi(argv[++i]));
    } else {
      std::fprintf(stderr, "usage: skins --data DIR [--out DIR] [--rounds N]\n");
      return 2;
    }
  }
  const fs::path source = fs::absolute(fs::path(data) / "data" / "skins");
  const std::vector<std::string> jpgs = Sorted(source, ".jpg");
  if (jpgs.empty()) {
    std::fprintf(stderr, "skins: no jpg skins in %s\n", source.c_str());
    return 1;
  }
  bool temporary = out.empty();
  if (temporary) {
    std::string t = (fs::temp_directory_path() / "kvz-bench-skins-XXXXXX").string();
    if (!mkdtemp(t.data())) {
      std::fprintf(stderr, "skins: cannot make a working folder\n");
      return 1;
    }
    out = t;
  }
  std::error_code ec;
  // Each round empties the working folder's dds folder: never one that holds anything already.
  if (!temporary && fs::exists(out, ec) && !fs::is_empty(out, ec)) {
    std::fprintf(stderr, "skins: %s is not empty\n", out.c_str());
    return 1;
  }
  fs::create_directories(fs::path(out) / "data" / "skins", ec);
  for (const std::string& n : jpgs)
    fs::copy_file(source / n, fs::path(out) / "data" / "skins" / n, fs::copy_options::overwrite_existing, ec);
  if (chdir(out.c_str()) != 0) {
    std::fprintf(stderr, "skins: cannot enter %s\n", out.c_str());
    return 1;
  }

  double best = 1e30, bestCpu = 0;
  int converted = 0, count = 0;
  for (int r = 0; r < rounds; ++r) {
    fs::remove_all("data/skins_dds", ec);
    const auto t0 = std::chrono::steady_clock::now();
    const double c0 = CpuMs();
    count = ScanSkinsToConvert(false);
    if (count > 0)
      while (ConvertNextSkins(false)) {
      }
    const double ms = std::chrono::duration<double, std::milli>(std::chrono::steady_clock::now() - t0).count();
    const double cpu = CpuMs() - c0;
    converted = SkinsConverted();
    std::printf("round %d: %d skins in %.0f ms (cpu %.0f ms)\n", r + 1, converted, ms, cpu);
    if (ms < best) best = ms, bestCpu = cpu;
  }

  uint64_t hash = 1469598103934665603ull;
  auto mix = [&hash](const uint8_t* p, size_t n) {
    for (size_t i = 0; i < n; ++i) hash = (hash ^ p[i]) * 1099511628211ull;
  };
  const std::vector<std::string> written = Sorted("data/skins_dds", ".dds");
  for (const std::string& n : written) {
    std::vector<uint8_t> bytes;
    ReadWholeFile("data/skins_dds/" + n, bytes);
    mix(reinterpret_cast<const uint8_t*>(n.data()), n.size() + 1);
    mix(bytes.data(), bytes.size());
  }
  std::printf("skins: %d of %d converted, %zu dds files\n", converted, count, written.size());
  std::printf("best: %.0f ms wall, %.0f ms cpu; %.1f ms wall, %.1f ms cpu per skin\n", best, bestCpu,
              best / std::max(1, converted), bestCpu / std::max(1, converted));
  std::printf("hash: %016llx\n", static_cast<unsigned long long>(hash));
  if (temporary) {
    if (chdir("/") == 0) fs::remove_all(out, ec);
  }
  return converted == count && size_t(count) == written.size() ? 0 : 1;
}

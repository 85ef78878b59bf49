/*
 * Checks how the settings file is read and written: text goes into cfg.txt, kvz::ReadConfig loads
 * it into the kvz::g_ globals, kvz::WriteConfig turns the globals back into text, and the tests
 * compare that text or the globals. The globals outlive a test, so every test that touches the
 * file first builds a ConfigDir and calls ReadConfig before it relies on a value. The locale
 * lookup and the key matching with its line readers are tested directly, without a folder.
 */
#include <gtest/gtest.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <cmath>
#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <sstream>
#include <string>
#include <vector>

#include "core/config.h"
#include "core/program.h"
#include "tests/full_disk.h"

namespace {

// Moves the whole process into a new empty folder for as long as the object lives, so the relative
// name cfg.txt lands there. It has to be built before the first ReadConfig or WriteConfig of a
// test. The environment changes and g_configFileName are not put back afterwards.
struct ConfigDir {
  std::string path, old;
  ConfigDir() {
    // mkdtemp writes the final name over the six X characters, so this has to be a writable array
    // and not a pointer to a literal.
    char t[] = "/tmp/kvzcfgXXXXXX";
    path = mkdtemp(t);
    old = std::filesystem::current_path();
    std::filesystem::current_path(path);
    setenv("LANG", "C", 1);
    // LC_ALL and LC_MESSAGES outrank LANG, so they are removed to let the "C" above count.
    // Otherwise the "Language English" expected below would depend on the machine.
    unsetenv("LC_ALL");
    unsetenv("LC_MESSAGES");
    kvz::g_configFileName = "cfg.txt";
  }
  ~ConfigDir() {
    // Leave the folder before deleting it, or the process would be left standing in a directory
    // that no longer exists.
    std::filesystem::current_path(old);
    std::filesystem::remove_all(path);
  }
};

// Binary mode keeps the bytes as they are for exact comparison. A file that cannot be opened gives
// an empty string.
std::string SlurpConfig(const std::string& name) {
  std::ifstream f(name, std::ios::binary);
  std::stringstream s;
  s << f.rdbuf();
  return s.str();
}
// Replaces the whole file. The temporary stream is destroyed at the end of the statement, which
// flushes and closes it before a ReadConfig that follows.
void PutConfig(const std::string& name, const std::string& text) { std::ofstream(name, std::ios::binary) << text; }
std::vector<std::string> Files() {
  std::vector<std::string> names;
  for (const auto& e : std::filesystem::directory_iterator(".")) names.push_back(e.path().filename().string());
  // The order of a directory_iterator is unspecified, so the names are sorted to make them
  // comparable.
  std::sort(names.begin(), names.end());
  return names;
}

TEST(Config, WrittenReadAndWrittenAgainIsByteIdentical) {
  ConfigDir d;
  kvz::ReadConfig();  // defaults, no file
  ASSERT_TRUE(kvz::WriteConfig());
  std::string first = SlurpConfig("cfg.txt");
  // rfind with start position 0 can only match at the very beginning, so this is a prefix test.
  EXPECT_EQ(first.rfind("Version 0.7K3\nStart Windowed 0\n", 0), 0u);
  EXPECT_NE(first.find("Language English\n"), std::string::npos);
  EXPECT_NE(first.find("Sky High 150 160 200\n"), std::string::npos);
  EXPECT_NE(first.find("INFO_F12 1 0 1280 960\n"), std::string::npos);
  EXPECT_NE(first.find("Thr Brk Rate 6.00\n"), std::string::npos);
  EXPECT_NE(first.find("LSPG 0.000\n"), std::string::npos);
  // The first read had no file and took defaults; this one parses the text just written, so equal
  // bytes show that printing and parsing agree.
  kvz::ReadConfig();
  ASSERT_TRUE(kvz::WriteConfig());
  EXPECT_EQ(SlurpConfig("cfg.txt"), first);

  // Changed values survive the same way, with texts, colours and the selected car.
  kvz::g_welcomeK = 0;
  // Values such as 0.35 and 0.047 have no exact binary form, so the test compares the text of two
  // writes: the decimals must parse to a float that prints the same again.
  kvz::g_kbSteerRate = 0.35f;
  kvz::g_mipBias[2] = -2.5f;
  kvz::g_messageSize = 0.047f;
  kvz::g_ground = {1, 2, 3, 0};
  kvz::g_screenInfo = {0, 60, 1920, 1080};
  std::snprintf(kvz::g_selectedCar, sizeof kvz::g_selectedCar, "KORA GT");
  std::snprintf(kvz::g_serverName, sizeof kvz::g_serverName, "some host");
  ASSERT_TRUE(kvz::WriteConfig());
  std::string second = SlurpConfig("cfg.txt");
  kvz::ReadConfig();
  EXPECT_STREQ(kvz::g_selectedCar, "KORA GT");
  EXPECT_EQ(kvz::g_screenInfo.width, 1920);
  EXPECT_EQ(kvz::g_ground.b, 3);
  ASSERT_TRUE(kvz::WriteConfig());
  EXPECT_EQ(SlurpConfig("cfg.txt"), second);
}

// Every key written with a value other than its default reads back as written: no key may be
// shadowed by another (as "Steer Look " could shadow "Steer Look Amount ").
TEST(Config, EveryKeyReadsBackANonDefaultValue) {
  ConfigDir d;
  kvz::ReadConfig();
  kvz::g_welcomeK = 0;  // lets the car, track, setup and colour names be taken
  ASSERT_TRUE(kvz::WriteConfig());
  const std::string base = SlurpConfig("cfg.txt");
  // The value of key i in a written file: the file holds one line per key, in key order.
  auto valueOf = [](const std::string& text, int i) -> std::string {
    std::stringstream in(text);
    std::string line;
    // Line i must begin with key i. A line out of order or a file that is too short gives a marker
    // starting with '<', which the loop over the keys refuses as a default.
    for (int n = 0; std::getline(in, line); ++n)
      if (n == i) return line.rfind(kvz::ConfigKey(i), 0) == 0 ? line.substr(std::strlen(kvz::ConfigKey(i))) : "<other key>";
    return "<missing>";
  };
  // Values near the default: the first number moved by a few steps of its last decimal, or a text.
  auto candidates = [](const std::string& value) {
    std::vector<std::string> out;
    const size_t end = value.find(' ');
    // Only the first word is varied. For "150 160 200" the rest is " 160 200", and the candidates
    // begin with "151 160 200" and "149 160 200".
    const std::string first = value.substr(0, end), rest = end == std::string::npos ? "" : value.substr(end);
    char* stop = nullptr;
    const double v = std::strtod(first.c_str(), &stop);
    // A default that is empty or does not start with a plain number, such as "English", gets the
    // single text candidate.
    if (first.empty() || *stop != 0) return std::vector<std::string>{"Qz"};
    const size_t dot = first.find('.');
    // Keeping the number of decimals lets a candidate match the written text exactly: "6.00" has
    // two, so the step is 0.01 and the candidates are 6.01, 5.99, 6.04, 5.96 and 6.03.
    const int decimals = dot == std::string::npos ? 0 : static_cast<int>(first.size() - dot - 1);
    const double step = std::pow(10.0, -decimals);
    for (int k : {1, -1, 4, -4, 3}) {
      char text[64];
      std::snprintf(text, sizeof text, "%.*f", decimals, v + k * step);
      out.push_back(text + rest);
    }
    return out;
  };
  // Each round changes one line of the unchanged base text, reads it, writes it and looks at the
  // same line again. Several candidates are tried because a limit or a fixed set of values may
  // refuse some of them; one that survives is enough.
  for (int i = 0; i < kvz::ConfigKeyCount(); ++i) {
    const std::string key = kvz::ConfigKey(i);
    if (key == "Version ") continue;  // always the writer's own version
    const std::string def = valueOf(base, i);
    ASSERT_TRUE(def.empty() || def[0] != '<') << key << def;
    bool readBack = false;
    std::string tried;
    for (const std::string& value : candidates(def)) {
      std::string text = base;
      // The line breaks on both sides stop "Options " from matching inside the "Editor Options "
      // line. If nothing is found, npos + 1 wraps to 0, which the next check catches. The first
      // line has no break before it, but that is the skipped Version line.
      const size_t at = text.find("\n" + key + def + "\n") + 1;
      ASSERT_NE(at, 0u) << key;
      text.replace(at, key.size() + def.size(), key + value);
      PutConfig("cfg.txt", text);
      kvz::ReadConfig();
      ASSERT_TRUE(kvz::WriteConfig());
      const std::string got = valueOf(SlurpConfig("cfg.txt"), i);
      tried += " [" + value + " -> " + got + "]";
      if (got == value) {
        readBack = true;
        break;
      }
    }
    EXPECT_TRUE(readBack) << key << tried;
  }
}

TEST(Config, HandEditedValuesAreClampedAndGarbageIsSkipped) {
  ConfigDir d;
  kvz::ReadConfig();
  ASSERT_TRUE(kvz::WriteConfig());
  const std::string clean = SlurpConfig("cfg.txt");

  // Garbage lines and unknown keys change nothing.
  PutConfig("cfg.txt", "%s%n garbage\nNot A Key 5\n" + clean + "\x01\xff junk without end");
  // Junk stands both before and after the good text, and the last line has no line break, so the
  // reader has to recover from the one and stop cleanly at the other.
  kvz::ReadConfig();
  ASSERT_TRUE(kvz::WriteConfig());
  EXPECT_EQ(SlurpConfig("cfg.txt"), clean);

  // The cases cover numbers pulled to a limit (5 becomes 10, 500 becomes 100), values from a fixed
  // set (Mip Filter 3 becomes 0, 8 stays), texts that are not numbers, and names that lose
  // characters.
  struct Case {
    const char* line;
    const char* expected;  // the line as written back
  } cases[] = {
      {"Min Frame Time 5\n", "Min Frame Time 10\n"},
      {"Min Frame Time 500\n", "Min Frame Time 100\n"},
      {"Cars In Race 48\n", "Cars In Race 32\n"},
      {"KB Limit Mul 7.5\n", "KB Limit Mul 1.20\n"},
      {"Camera Delay nan\n", "Camera Delay 0.50\n"},
      {"Mip Filter 3\n", "Mip Filter 0\n"},
      {"Mip Filter 8\n", "Mip Filter 8\n"},
      {"MP Filter 255\n", "MP Filter 220\n"},
      {"Screen Flags -1\n", "Screen Flags 522236\n"},
      {"Next Shot abc\n", "Next Shot 1\n"},
      {"Music Channel -77\n", "Music Channel -77\n"},
      {"Ply Name Fr:ed?Mo\n", "Ply Name FredMo\n"},
      {"Setup Index -5\n", "Setup Index -1\n"},
      {"FW_K 50\n", "FW_K 100\n"},
      {"Language english\n", "Language English\n"},
      {"Max Conns 3\nMax Conns 9\n", "Max Conns 9\n"},  // the last of a repeated key wins
      {"VorUzi Mode 2\n", "VorUzi Mode 2\n"},
  };
  for (const Case& c : cases) {
    PutConfig("cfg.txt", c.line);
    kvz::ReadConfig();
    ASSERT_TRUE(kvz::WriteConfig());
    // The line break at the end of expected matters: without it "Min Frame Time 10" would also be
    // found in "Min Frame Time 100".
    EXPECT_NE(SlurpConfig("cfg.txt").find(c.expected), std::string::npos) << c.line;
  }
  // Keys are found anywhere, without line breaks.
  PutConfig("cfg.txt", "Flip 1 Config 3 Lighting 2");
  kvz::ReadConfig();
  EXPECT_EQ(kvz::g_flip, 1);
  EXPECT_EQ(kvz::g_config, 3);
  EXPECT_EQ(kvz::g_lightingSetting, 2);
  // "Options " is the tail of "Editor Options ": each is read as its own key.
  PutConfig("cfg.txt", "Editor Options 2\nOptions 7\n");
  kvz::ReadConfig();
  EXPECT_EQ(kvz::g_editorOptions, 2);
  EXPECT_EQ(kvz::g_options, 7);
}

TEST(Config, FollowUpsAfterReading) {
  ConfigDir d;
  PutConfig("cfg.txt", "Version 0.7J\nWindowed Link 0\nAuto Get Skins 2\nSelected Car KORA GT\nMap Name Devar\n");
  kvz::ReadConfig();
  EXPECT_EQ(kvz::g_windowedLink, 1);  // another version wrote the file
  EXPECT_EQ(kvz::g_helmetSkins, 2);   // follows "Auto Get Skins" when missing
  EXPECT_STREQ(kvz::g_selectedCar, "DE VEV");  // ignored while the welcome is still to be shown
  EXPECT_STREQ(kvz::g_mapName, "Dozezedov");
  EXPECT_EQ(kvz::g_mpFilter, 212);
  // Half of 60 degrees in radians is 60 * pi / 360, so the expected value is 2 * tan(30 degrees),
  // about 1.1547.
  EXPECT_NEAR(kvz::g_editorProjection, 2.0f * std::tan(60.0f * 3.14159265f / 360.0f), 1e-6);

  // With the writer's own version string the link value is kept, with Welcome K 0 the car name is
  // taken, and a Helmet Skins line that is present is used as it stands.
  PutConfig("cfg.txt", "Version 0.7K3\nWindowed Link 0\nWelcome K 0\nSelected Car KORA GT\nHelmet Skins 0\n");
  kvz::ReadConfig();
  EXPECT_EQ(kvz::g_windowedLink, 0);
  EXPECT_EQ(kvz::g_helmetSkins, 0);
  EXPECT_STREQ(kvz::g_selectedCar, "KORA GT");
}

// The country decides where two variants share a language code, as with pt_BR and pt_PT or zh_TW
// and zh_CN. Endings such as ".UTF-8" and "@latin" do not get in the way, and English, "C" and an
// empty locale give an empty name.
TEST(Config, LanguageFromLocale) {
  struct Case {
    const char* locale;
    const char* language;
  } cases[] = {{"de_DE.UTF-8", "Deutsch"}, {"pt_BR.UTF-8", "Brazilian"}, {"pt_PT", "Portuguese"},
               {"hr_HR", "Croatian"},      {"sr_RS@latin", "Serbian"},  {"zh_TW.UTF-8", "Traditional_Chinese"},
               {"zh_CN", "Simplified_Chinese"}, {"en_GB.UTF-8", ""},    {"C", ""}, {"", ""}};
  for (const Case& c : cases) EXPECT_EQ(kvz::LanguageForLocale(c.locale), c.language) << c.locale;
}

TEST(Config, FileIsPrivateAndAFailedWriteKeepsTheOldOne) {
  ConfigDir d;
  kvz::ReadConfig();
  std::snprintf(kvz::g_gamePass, sizeof kvz::g_gamePass, "hunter2");
  ASSERT_TRUE(kvz::WriteConfig());
  struct stat st;
  ASSERT_EQ(stat("cfg.txt", &st), 0);
  // st_mode also holds the file type, so the mask leaves just the permission bits: read and write
  // for the owner, nothing for others.
  EXPECT_EQ(st.st_mode & 0777, 0600u);
  const std::string before = SlurpConfig("cfg.txt");

  kvz::g_configFileName = "missing-folder/cfg.txt";
  EXPECT_FALSE(kvz::WriteConfig());
  kvz::g_configFileName = "cfg.txt";
  // The changed value makes the next text differ from the old one; without it an untouched file
  // could not be told from a rewritten one.
  kvz::g_nextShot = 77;
  {
    // The block limits the full disk to this one write, because the write after the block has to
    // succeed again.
    kvz::test::FullDisk full;
    EXPECT_FALSE(kvz::WriteConfig());
  }
  EXPECT_EQ(SlurpConfig("cfg.txt"), before);
  EXPECT_EQ(Files(), std::vector<std::string>{"cfg.txt"});  // no temporary left behind
  ASSERT_TRUE(kvz::WriteConfig());
  EXPECT_NE(SlurpConfig("cfg.txt"), before);
}

TEST(Config, GraphicsCapsLowerTheSettings) {
  ConfigDir d;
  PutConfig("cfg.txt", "Mip Filter 8\nShadow Mode 2\n");
  kvz::ReadConfig();
  kvz::GraphicsCaps caps;
  // The file asks for Mip Filter 8, so a limit of 4 has to lower it to 4.
  caps.maxAnisotropy = 4;
  caps.maxTextureWidth = 2048;
  caps.clampAddress = false;
  caps.dxt3 = false;
  EXPECT_EQ(kvz::ReportGraphicsCaps(caps), 0);
  EXPECT_EQ(kvz::g_mipFilter, 4);
  EXPECT_EQ(kvz::g_textureSizeLimit, 2048);
  EXPECT_EQ(kvz::g_shadowMode, 0);
  EXPECT_EQ(kvz::g_halfTexRes, 1);

  kvz::ReadConfig();
  kvz::g_mipFilter = 16;
  caps = kvz::GraphicsCaps{};
  caps.maxAnisotropy = 1;
  EXPECT_EQ(kvz::ReportGraphicsCaps(caps), 1);
  EXPECT_EQ(kvz::g_mipFilter, 2);  // anisotropy limit is at least 2

  // Each missing capability turns off its own flag.
  struct Case {
    bool modulate2x;
    int textures, flag2x, flagMulti;
  } cases[] = {{false, 8, 0, 1}, {true, 1, 1, 0}, {false, 1, 0, 0}, {true, 8, 1, 1}};
  for (const Case& c : cases) {
    // Settings and caps start afresh in each round, and the second case expects the flag cleared
    // by the first to be 1 again.
    kvz::ReadConfig();
    caps = kvz::GraphicsCaps{};
    caps.modulate2x = c.modulate2x;
    caps.maxSimultaneousTextures = c.textures;
    kvz::ReportGraphicsCaps(caps);
    EXPECT_EQ(kvz::g_canUse2xTextures, c.flag2x) << c.modulate2x << " " << c.textures;
    EXPECT_EQ(kvz::g_canMultiTexture, c.flagMulti) << c.modulate2x << " " << c.textures;
  }
}

TEST(Config, KeyMatchingAndLineReaders) {
  const char* keys[] = {"Editor Options ", "Options ", "Flip "};
  auto match = [&](const char* text) {
    std::string r(text);
    // MatchRecentKey takes the text with its newest character first, so the string is reversed. It
    // returns the index of the key, or the key count, here 3, when none matches.
    std::string rev(r.rbegin(), r.rend());
    return kvz::MatchRecentKey(rev.c_str(), static_cast<int>(rev.size()), keys, 3);
  };
  // Both "Editor Options " and "Options " end this text; the longer one, listed first, has to win.
  EXPECT_EQ(match("xx Editor Options "), 0);
  EXPECT_EQ(match("Options "), 1);
  EXPECT_EQ(match("Flip"), 3);  // the newest character must be the key's blank
  EXPECT_EQ(match("flip "), 3);

  FILE* f = tmpfile();
  std::fputs("abc\tdef:ghi\r\nnext", f);
  std::rewind(f);
  // Room for five characters and the terminating zero.
  char buf[6];
  // The return value is the character that ended the reading: after "abcde" is stored, "f:ghi" is
  // read and dropped up to the '\r'.
  EXPECT_EQ(kvz::ReadTextLine(f, buf, sizeof buf), '\r');
  EXPECT_STREQ(buf, "abcde");  // tab dropped, kept until the buffer is full, rest of the line read
  std::rewind(f);
  EXPECT_EQ(kvz::ReadTextLineFiltered(f, buf, sizeof buf), 'e');
  EXPECT_STREQ(buf, "abcde");  // stops when full; the rest stays in the file
  EXPECT_EQ(std::fgetc(f), 'f');
  std::fclose(f);
}

}  // namespace

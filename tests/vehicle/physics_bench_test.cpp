// The headless physics bench as a program: scene files in, states and a trajectory hash out; bad
// scene values refused before anything is stepped.
#include <gtest/gtest.h>
#include <sys/wait.h>

#include <cstdio>
#include <cstdlib>
#include <fstream>
#include <string>

namespace {

// The status stays -1 if the shell could not be started or was ended by a signal; otherwise it is
// the exit code.
struct Result {
  int status = -1;
  std::string out;  // stdout and stderr together
};

// Runs the bench through the shell and reads its output to the end before pclose waits for the
// exit status. A hung bench is asked to stop after 300 seconds, giving status 124 if it obeys, and
// is killed 5 seconds later if not. The arguments reach the shell unquoted, so a path in them must
// not hold spaces.
Result RunBench(const std::string& args) {
  std::string cmd = "timeout -k 5 300 " + std::string(KVZ_BUILD_DIR) + "/bench/physics " + args + " 2>&1";
  Result r;
  FILE* p = popen(cmd.c_str(), "r");
  if (!p) return r;
  char buf[4096];
  size_t n;
  while ((n = fread(buf, 1, sizeof buf, p)) > 0) r.out.append(buf, n);
  int st = pclose(p);
  r.status = WIFEXITED(st) ? WEXITSTATUS(st) : -1;
  return r;
}

// The temporary stream closes at the end of its statement, so the file is complete before the path
// is returned. A name used again overwrites the earlier scene, so run one before writing the next.
std::string WriteScene(const std::string& name, const std::string& text) {
  std::string path = std::string(KVZ_BUILD_DIR) + "/physics_bench_" + name + ".txt";
  std::ofstream(path, std::ios::binary) << text;
  return path;
}

// Gives empty text when there is no hash. If no newline follows it, the length becomes huge and
// substr stops at the end of the output.
std::string HashLine(const std::string& out) {
  size_t at = out.find("hash: ");
  return at == std::string::npos ? std::string() : out.substr(at, out.find('\n', at) - at);
}

TEST(PhysicsBench, BadSceneValuesAreRefusedWithTheirLine) {
  const std::string good = "box name=a size=1,1,1 pos=0,0,1\nsteps 10\n";
  struct Case {
    const char* what;
    std::string text;
    const char* message;
  };
  const Case cases[] = {
      {"NaN mass", "steps 5\nbox mass=nan\n", ":2: mass is not a finite number"},
      {"infinite position", "box pos=0,inf,1\nsteps 5\n", ":1: pos is not a finite number"},
      {"mass of zero", "box mass=0\nsteps 5\n", ":1: mass out of range"},
      {"friction too high", "box friction=11\nsteps 5\n", "friction out of range"},
      {"position outside the 16.16 range", "box pos=40000,0,0\nsteps 5\n", "pos out of range"},
      {"two numbers for a vector", "box size=1,1\nsteps 5\n", "size needs three numbers"},
      {"garbage number", "box mass=12kg\nsteps 5\n", "mass is not a number"},
      {"unknown key", "box colour=red\nsteps 5\n", "unknown key \"colour\""},
      {"unknown line", "teapot\nsteps 5\n", "unknown line \"teapot\""},
      {"movable without a world", "box kind=movable\nsteps 5\n", "need a world"},
      {"no steps", "box\n", "names no steps"},
      {"negative steps", "box\nsteps -1\n", "steps out of range"},
      {"name with a path", "box name=../x\nsteps 5\n", "name must be"},
      {"name twice", "box name=a\nbox name=a\nsteps 5\n", "used twice"},
      {"obstacle radius beyond a byte", "world\nobstacle radius=300\n" + good, "radius out of range"},
  };
  for (const Case& c : cases) {
    Result r = RunBench(WriteScene("bad", c.text));
    // Status 1 is the bench's own refusal, which sets it apart from a timeout; the missing hash
    // shows that no run was completed.
    EXPECT_EQ(r.status, 1) << c.what;
    EXPECT_NE(r.out.find(c.message), std::string::npos) << c.what << ": " << r.out;
    EXPECT_EQ(r.out.find("hash:"), std::string::npos) << c.what;
  }
  Result ok = RunBench(WriteScene("good", good));
  EXPECT_EQ(ok.status, 0) << ok.out;
}

TEST(PhysicsBench, SameSceneRunTwiceGivesTheSameHash) {
  std::string path = WriteScene("twice", "world cell=50\nbox name=a kind=movable vel=3,0,0 pos=0,0,0.5\n"
                                         "box name=b kind=free pos=2,0,2\nsteps 150\nprint every=50\n");
  Result first = RunBench(path);
  Result second = RunBench(path);
  ASSERT_EQ(first.status, 0) << first.out;
  EXPECT_FALSE(HashLine(first.out).empty());
  // Compares the whole text and not just the hash, so the states printed every 50 steps must match
  // too.
  EXPECT_EQ(first.out, second.out);
  EXPECT_NE(first.out.find("\n150,b,"), std::string::npos) << first.out;
  // A different scene gives a different trajectory.
  Result other = RunBench(WriteScene("other", "box name=b kind=free pos=2,0,2.001\nsteps 150\n"));
  EXPECT_NE(HashLine(other.out), HashLine(first.out));
}

TEST(PhysicsBench, BuiltinScenesShowTheirBehaviour) {
  // The slope scene: the 20 degree block sticks, the 35 degree one slides.
  Result slope = RunBench("--builtin slope");
  ASSERT_EQ(slope.status, 0) << slope.out;
  EXPECT_NE(slope.out.find("200,stick,-20.000000,-0.17"), std::string::npos) << slope.out;
  EXPECT_NE(slope.out.find("200,slide,20.000000,-2."), std::string::npos) << slope.out;
  // Two thrown boxes end at rest and out of the list.
  Result pair = RunBench("--builtin pair");
  EXPECT_NE(pair.out.find("300,left,"), std::string::npos);
  // The pattern spans the line break: the row of "left" ends in zeros and the row of "right" for
  // the same step comes next.
  EXPECT_NE(pair.out.find(",0.000000,0.000000,0.000000,0,0\n300,right,"), std::string::npos) << pair.out;
}

TEST(PhysicsBench, ThroughputModeReportsEightyActiveBodies) {
  Result r = RunBench("--throughput 0.5");
  ASSERT_EQ(r.status, 0) << r.out;
  EXPECT_NE(r.out.find("active at the end: 80"), std::string::npos) << r.out;
  // Only the presence of a speed figure is checked, since its value depends on the machine.
  EXPECT_NE(r.out.find(" x real time"), std::string::npos) << r.out;
}

}  // namespace

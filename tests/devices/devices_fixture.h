/*
 * Gives each test a temporary working folder and freshly reset controller globals, then undoes
 * both. SetUp changes into the folder, so the relative paths of the code under test land there,
 * and sends message lines to a shared list that the tests search. Tests plug devices in through
 * Attach, which remembers them so that TearDown can detach whatever is left.
 */
#pragma once
// A program folder of its own (with data/misc) for the controller tests, the message lines they
// produce, and virtual controllers that are unplugged again at the end.
#include <gtest/gtest.h>
#include <unistd.h>

#include <cstdlib>
#include <fstream>
#include <iterator>
#include <string>
#include <vector>

#include "core/log.h"
#include "devices/controls.h"
#include "devices/force_feedback.h"
#include "platform/joystick.h"

namespace kvz::test {

// Global because the message sink is a lambda without captures and can reach nothing else.
inline std::vector<std::string> g_messages;

// A missing file gives an empty vector, the same as an empty file.
inline std::vector<uint8_t> FileBytes(const std::string& path) {
  std::ifstream in(path, std::ios::binary);
  return std::vector<uint8_t>(std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>());
}

inline void PutBytes(const std::string& path, const std::vector<uint8_t>& bytes) {
  std::ofstream out(path, std::ios::binary | std::ios::trunc);
  out.write(reinterpret_cast<const char*>(bytes.data()), std::streamsize(bytes.size()));
}

// Counts messages that contain the text, each once however often it occurs in them.
inline int CountMessages(const std::string& text) {
  int n = 0;
  for (const std::string& m : g_messages) n += m.find(text) != std::string::npos;
  return n;
}

class DevicesTest : public ::testing::Test {
 protected:
  void SetUp() override {
    // Must be a writable array: mkdtemp puts the final name into it.
    char tmpl[] = "/tmp/kvz_devices_XXXXXX";
    ASSERT_NE(mkdtemp(tmpl), nullptr);
    dir_ = tmpl;
    char here[4096];
    ASSERT_NE(getcwd(here, sizeof here), nullptr);
    home_ = here;
    ASSERT_EQ(std::system(("mkdir -p " + dir_ + "/data/misc").c_str()), 0);
    ASSERT_EQ(chdir(dir_.c_str()), 0);
    g_messages.clear();
    SetMessageSink([](const char* text, int) { g_messages.push_back(text); });
    g_controlState = ControlState{};
    g_controlOutputs = ControlOutputs{};
    SetDefaultBindings();
    ResetAxisCalibration(0);
  }
  void TearDown() override {
    // Devices are released before their virtual joysticks go away, and the folder is left before
    // it is deleted.
    ReleaseControllers();
    for (platform::VirtualJoystick* v : virtual_) platform::DetachVirtualJoystick(v);
    g_forceFeedbackDriver = saved_;
    SetMessageSink(nullptr);
    ASSERT_EQ(chdir(home_.c_str()), 0);
    std::system(("rm -rf '" + dir_ + "'").c_str());
  }
  // The tests count devices from zero: a real controller on the test machine would shift them.
  bool RealControllerAttached() {
    std::string why;
    if (!platform::OpenJoystickSystem(&why)) return false;
    const bool any = platform::CountJoysticks() > 0;
    platform::CloseJoystickSystem();
    return any;
  }
  platform::VirtualJoystick* Attach(platform::JoystickType type, int axes, int buttons, int hats) {
    std::string why;
    platform::VirtualJoystick* v = platform::AttachVirtualJoystick(type, axes, buttons, hats, &why);
    EXPECT_NE(v, nullptr) << why;
    if (v) virtual_.push_back(v);
    return v;
  }
  void Detach(platform::VirtualJoystick* v) {
    for (auto it = virtual_.begin(); it != virtual_.end(); ++it) {
      if (*it == v) {
        // Forgotten here so that TearDown does not detach it a second time.
        virtual_.erase(it);
        break;
      }
    }
    platform::DetachVirtualJoystick(v);
  }

  std::string dir_, home_;
  std::vector<platform::VirtualJoystick*> virtual_;
  ForceFeedbackDriver saved_ = g_forceFeedbackDriver;
};

// A macro because GTEST_SKIP returns from the function it stands in, which has to be the test
// itself.
#define KVZ_SKIP_WITH_REAL_CONTROLLER() \
  if (RealControllerAttached()) GTEST_SKIP() << "a real controller is attached"

}  // namespace kvz::test

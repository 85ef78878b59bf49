#pragma once
// An update as the tests make it: files signed with a key of the test, an update server of the test on
// loopback that serves them under "/upd/", and the update's records handed over as the master link
// hands them. The "program" of an update is a small script that notes which copy of it ran.
#include <gtest/gtest.h>

#include <sys/stat.h>

#include <cstring>
#include <memory>
#include <string>
#include <vector>

#include "core/bytes.h"
#include "core/config.h"
#include "core/crc32.h"
#include "core/fileutil.h"
#include "net/update.h"
#include "platform/clock.h"
#include "platform/signature.h"
#include "tests/net/http_fixture.h"
#include "tests/net/peer_process.h"

namespace kvz::test {

using UpdateFiles = std::vector<std::pair<std::string, std::vector<uint8_t>>>;

inline std::vector<uint8_t> Text(const std::string& s) { return {s.begin(), s.end()}; }

// The program's copy that ran writes its word into "data/ran.txt".
inline std::string ProgramScript(const char* word) {
  return std::string("#!/bin/sh\necho ") + word + " > data/ran.txt\n";
}

inline bool WriteExecutable(const std::string& name, const std::string& text) {
  return WriteFileAtomic(name, text.data(), text.size()) && ::chmod(name.c_str(), 0755) == 0;
}

// The program folder as an update finds it: the restart program beside the old program.
inline void MakeProgramFolder() {
  ASSERT_TRUE(MakeFolder("data"));
  ASSERT_TRUE(CopyWholeFile(KVZ_RESTART, kRestartProgram));
  ASSERT_EQ(::chmod(kRestartProgram, 0755), 0);
  ASSERT_TRUE(WriteExecutable("kvz", ProgramScript("old")));
  ASSERT_TRUE(WriteFileAtomic("data/readme.txt", "old readme", 10));
}

// Waits (bounded) until a copy of the program has run; its word, or "(not started)".
inline std::string WaitForProgramRun() {
  for (int i = 0; i < 2000; ++i) {
    const std::string ran = ReadText("data/ran.txt");
    if (ran == "old\n" || ran == "new\n") return ran;
    platform::SleepMs(10);
  }
  return "(not started)";
}

struct SigningKeys {
  uint8_t pub[32], sec[64];
  SigningKeys() { EXPECT_TRUE(platform::MakeSigningKeys(pub, sec)); }
  std::string PublicHex() const { return platform::BytesToHex(pub, 32); }
};

class UpdateSource {
 public:
  // The new program and a data file.
  UpdateFiles files = {{"kvz", Text(ProgramScript("new"))}, {"data/readme.txt", Text("new readme")}};
  // What the server sends of them (a test may change it after signing).
  UpdateFiles served = files;

  // The server, with the signed list it sends; the update setting names it.
  void Serve(const std::string& manifest) {
    server_ = std::make_unique<HttpServer>([this, manifest](int, const std::string& request) {
      std::string body;
      bool found = request.rfind(std::string("GET /upd/") + kManifestName + " ", 0) == 0;
      if (found) body = manifest;
      for (const auto& [name, data] : served)
        if (!found && request.rfind("GET /upd/" + name + " ", 0) == 0) {
          found = true;
          body.assign(data.begin(), data.end());
        }
      return HttpAnswer{found ? HttpServer::Ok(body) : "HTTP/1.1 404 Not Found\r\nContent-Length: 0\r\n\r\n"};
    });
    ASSERT_GT(server_->port(), 0);
    std::snprintf(g_updateServer, sizeof g_updateServer, "%s/upd/", server_->host().c_str());
  }
  // The header, then one record a file (the signed list first), each with the size and CRC of what
  // the server sends.
  std::vector<std::vector<uint8_t>> Records(const std::string& manifest) const {
    UpdateFiles listed = {{kManifestName, Text(manifest)}};
    listed.insert(listed.end(), served.begin(), served.end());
    std::vector<std::vector<uint8_t>> records(1, std::vector<uint8_t>(kUpdateHeaderBytes, 0));
    records[0][9] = uint8_t(listed.size());
    for (const auto& [name, data] : listed) {
      std::vector<uint8_t> r(kUpdateFileBytes, 0);
      r[11] = 1;
      PutTextField(r.data() + 80, name.c_str(), 40);
      std::memcpy(r.data() + 120, "PROGRAM", 7);
      PutLe32(r.data() + 128, uint32_t(data.size()));
      PutLe32(r.data() + 132, Crc32Block(data.data(), data.size()));
      records.push_back(r);
    }
    return records;
  }
  // The records handed over as the master link hands them.
  void Announce(const std::string& manifest) {
    for (const std::vector<uint8_t>& r : Records(manifest)) ASSERT_TRUE(HandleUpdateRecord(r.data(), r.size()));
    ASSERT_TRUE(g_updateInfo.complete);
  }
  std::vector<std::string> requests() { return server_ ? server_->requests() : std::vector<std::string>{}; }

 private:
  std::unique_ptr<HttpServer> server_;
};

}  // namespace kvz::test

// The HTTP downloader against a server of the test on loopback: skins fetched into the cache as the
// frame loop fetches them, resumes that go on only where the server's part starts, and answers that
// are refused with their result and message, leaving no file behind.
#include <gtest/gtest.h>

#include <cstring>
#include <filesystem>

#include "core/cmdline.h"
#include "core/config.h"
#include "core/crc32.h"
#include "core/fileutil.h"
#include "core/services.h"
#include "net/connections.h"
#include "net/downloads.h"
#include "platform/clock.h"
#include "platform/jpeg.h"
#include "render/dds.h"
#include "tests/net/http_fixture.h"
#include "tests/temp_folder.h"
#include "ui/message.h"

namespace kvz {
namespace {

using test::HttpAnswer;
using test::HttpServer;

std::vector<std::string> g_said;

// A square JPEG of one colour.
std::string Picture(int size, uint8_t r, uint8_t g, uint8_t b) {
  std::vector<uint8_t> px(size_t(size) * size_t(size) * 4);
  for (size_t i = 0; i < px.size(); i += 4) px[i] = r, px[i + 1] = g, px[i + 2] = b, px[i + 3] = 255;
  std::vector<uint8_t> jpeg;
  EXPECT_TRUE(platform::EncodeJpeg(px.data(), size, size, 90, &jpeg));
  return std::string(jpeg.begin(), jpeg.end());
}

std::string ManyLines(int n) {
  std::string s;
  for (int i = 0; i < n; ++i) s += "X-Line-" + std::to_string(i) + ": abcdefghij\r\n";
  return s;
}

std::string Bytes(size_t n) {
  std::string s(n, 0);
  for (size_t i = 0; i < n; ++i) s[i] = char((i * 7 + i / 251) & 0xFF);
  return s;
}

class DownloadTest : public ::testing::Test {
 protected:
  void SetUp() override {
    BuildCrcTable();
    for (const char* d : {"data", "data/skins", "data/skins_dds", "data/skins_x", "data/skins_y", "files"})
      MakeFolder(d);
    g_autoGetSkins = g_helmetSkins = 1;
    g_localSkinsDds = 0;
    g_dedicatedHost = 0;
    g_highResolutionAllowed = 1;
    g_said.clear();
    g_messageForward = [](const char* text, int, int, int, int) { g_said.push_back(text); };
    g_messageForwarding = true;
    ASSERT_TRUE(AcquireWinsock(4));
  }
  void TearDown() override {
    CancelDownload();
    ClearSkinDownloads();
    ReleaseWinsock(4);
    g_skinServer[0] = 0;
    g_messageForwarding = false;
    g_messageForward = nullptr;
  }
  void Serve(HttpServer& server) {
    ASSERT_GT(server.port(), 0);
    std::snprintf(g_skinServer, sizeof g_skinServer, "%s", server.host().c_str());
  }
  // The frame loop's part: the download moved on each pass, a finished skin taken in.
  void RunFrames() {
    for (int i = 0; i < 20000 && Download().busy; ++i) {
      if (SkinDownloadFinished()) ApplyFinishedSkinDownload();
      platform::SleepMs(1);
    }
    if (SkinDownloadFinished()) ApplyFinishedSkinDownload();
    ASSERT_FALSE(Download().busy);
  }
  std::string Message() {
    std::string m;
    TakeDownloadMessage(&m);
    return m;
  }
  // Nothing of a refused download stays in the folders: no file, no temporary.
  static int FilesIn(const std::string& folder) {
    int n = 0;
    for (const auto& e : std::filesystem::directory_iterator(folder)) n += e.is_regular_file() ? 1 : 0;
    return n;
  }
  bool Said(const std::string& text) const {
    for (const std::string& s : g_said)
      if (s == text) return true;
    return false;
  }
  test::TempFolder folder_;
};

TEST(SkinNamesTest, NamesAreCheckedAndEncodedForTheRequestLine) {
  EXPECT_EQ(PercentEncode("My Skin#1"), "MY%20SKIN%231");
  EXPECT_EQ(PercentEncode("a-b_c.d~"), "A-B_C.D~");
  // Code page 1252: lower case letters above 127 become upper case, then every byte above 127 is encoded.
  EXPECT_EQ(PercentEncode("\xE9t\xFF"), "%C9T%9F");
  EXPECT_EQ(UpperCaseCp1252(154), 138);
  EXPECT_EQ(UpperCaseCp1252(247), 247);
  struct Case {
    const char* name;
    bool ok;
  };
  for (const Case& c : {Case{"RED", true}, {"My Skin#1", true}, {"123456789012345", true}, {"1234567890123456", false},
                        {"", false}, {"../x", false}, {"a/b", false}, {"a\\b", false}, {".hidden", false},
                        {" lead", false}, {"x\r\nHost: y", false}, {"a..b", false}})
    EXPECT_EQ(IsValidSkinName(c.name), c.ok) << c.name;
  for (const Case& c : {Case{"VEC", true}, {"HEL", true}, {"FO8", true}, {"vec", false}, {"VE", false},
                        {"VE/", false}, {"VECS", false}, {"..", false}})
    EXPECT_EQ(IsValidCarCode(c.name), c.ok) << c.name;
}

// A queued skin is fetched with the request the skin server expects, converted into the cache and
// announced; the queue then is empty.
TEST_F(DownloadTest, QueuedSkinIsFetchedConvertedAndCached) {
  const std::string jpeg = Picture(64, 200, 20, 40);
  HttpServer server([&](int, const std::string&) { return HttpAnswer{HttpServer::Ok(jpeg)}; });
  Serve(server);
  ASSERT_EQ(QueueSkinDownload("VEC", "My Skin#1", 0, 0, 0), 1);
  // The same skin again is already queued: one entry.
  EXPECT_EQ(QueueSkinDownload("VEC", "My Skin#1", 0, 0, 0), 1);
  EXPECT_EQ(SkinQueueCount(), 1);
  StartNextSkinDownload();
  RunFrames();
  EXPECT_EQ(Download().result, kDlDone);
  EXPECT_EQ(SkinQueueCount(), 0);
  ASSERT_EQ(server.requests().size(), 1u);
  const std::string request = server.requests()[0];
  EXPECT_EQ(request.rfind("GET /VEC/512/VEC_MY%20SKIN%231.JPG HTTP/1.1\r\n", 0), 0u) << request;
  EXPECT_NE(request.find("User-Agent: KVZ\r\n"), std::string::npos);
  EXPECT_EQ(request.find("Range:"), std::string::npos);
  std::vector<uint8_t> dds;
  ASSERT_TRUE(ReadWholeFile("data/skins_x/VEC_My Skin#1.dds", dds));
  DdsImage image;
  std::string why;
  ASSERT_TRUE(ReadDds(dds.data(), dds.size(), &image, &why)) << why;
  EXPECT_EQ(image.width, 64);
  EXPECT_TRUE(Said("Downloaded Skin : VEC_My Skin#1"));
  // Now present: a request for it queues nothing.
  EXPECT_EQ(QueueSkinDownload("VEC", "My Skin#1", 0, 0, 0), 1);
  EXPECT_EQ(SkinQueueCount(), 0);
}

// The high-resolution request carries the account's check, the CRC-32 of the upper-case user name and
// the online password, as eight hex digits.
TEST_F(DownloadTest, HighResolutionRequestCarriesTheAccountCheck) {
  HttpServer server([&](int, const std::string&) { return HttpAnswer{HttpServer::Ok(Picture(32, 0, 0, 255))}; });
  Serve(server);
  std::snprintf(g_userName, sizeof g_userName, "%s", "Some One");
  g_onlinePassword = "pw";
  g_helmetSkins = 2;
  ASSERT_EQ(QueueSkinDownload("HEL", "BLUE", 0, 1, 0), 1);
  StartNextSkinDownload();
  RunFrames();
  EXPECT_EQ(Download().result, kDlDone);
  char expected[64];
  std::snprintf(expected, sizeof expected, "GET /hrskin?s=%08XSOME%%20ONE%%26HEL_BLUE HTTP/1.1",
                unsigned(StringCrc32("SOME ONEpw")));
  ASSERT_EQ(server.requests().size(), 1u);
  EXPECT_EQ(server.requests()[0].rfind(expected, 0), 0u) << server.requests()[0];
  EXPECT_TRUE(FileExists("data/skins_y/HEL_BLUE.dds"));
  g_onlinePassword.clear();
  g_userName[0] = 0;
}

// The queue holds 64 (queued, running and held together); nothing is queued while the kind's option is
// off, for a name that fails the checks, or without a skin server.
TEST_F(DownloadTest, QueueRefusals) {
  std::snprintf(g_skinServer, sizeof g_skinServer, "%s", "127.0.0.1:9");
  char name[16];
  for (int i = 0; i < kSkinQueueSize; ++i) {
    std::snprintf(name, sizeof name, "S%d", i);
    ASSERT_EQ(QueueSkinDownload("VEC", name, 0, 0, 0), 1);
  }
  EXPECT_EQ(QueueSkinDownload("VEC", "ONE_MORE", 0, 0, 0), 0);
  EXPECT_TRUE(Said("Can't download skin - queue is full : VEC_ONE_MORE"));
  ClearSkinDownloads();
  EXPECT_EQ(QueueSkinDownload("VEC", "../../cfg", 0, 0, 0), 0);
  EXPECT_EQ(QueueSkinDownload("../", "RED", 0, 0, 0), 0);
  // Online-only requests wait for a session listed on the master server.
  EXPECT_EQ(QueueSkinDownload("VEC", "RED", 1, 0, 0), 0);
  g_autoGetSkins = 0;
  EXPECT_EQ(QueueSkinDownload("VEC", "RED", 0, 0, 0), 0);
  EXPECT_EQ(QueueSkinDownload("HEL", "RED", 0, 0, 0), 1);
  g_skinServer[0] = 0;
  EXPECT_EQ(QueueSkinDownload("HEL", "GREEN", 0, 0, 0), 0);
  EXPECT_EQ(SkinQueueCount(), 1);
}

// A connection dropped after 40000 of 100000 bytes is asked again from byte 40000. Its answer is taken
// only as a 206 whose Content-Range starts there; a whole answer starts the file again; a part from
// elsewhere is never written at 40000 (the file is fetched whole again); a second drop ends it.
TEST_F(DownloadTest, ResumeGoesOnOnlyWhereTheServersPartStarts) {
  const std::string body = Bytes(100000);
  const std::string head = "HTTP/1.1 200 OK\r\nContent-Length: 100000\r\n\r\n";
  const std::string rest = body.substr(40000);
  struct Case {
    const char* what;
    std::string second;   // the answer to the resumed request
    int result;
    size_t requests;
  };
  const Case cases[] = {
      {"matching 206", HttpServer::Ok(rest, 206, "Content-Range: bytes 40000-99999/100000\r\n"), kDlDone, 2},
      {"whole 200", HttpServer::Ok(body), kDlDone, 2},
      {"206 from elsewhere", HttpServer::Ok(body.substr(0, 60000), 206, "Content-Range: bytes 0-59999/100000\r\n"),
       kDlDone, 3},
      {"206 without its range", HttpServer::Ok(rest, 206), kDlDone, 3},
      {"second drop", "HTTP/1.1 206 Partial Content\r\nContent-Length: 60000\r\nContent-Range: bytes 40000-99999/100000\r\n\r\n" +
                          rest.substr(0, 100),
       kDlClosed, 2},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    HttpServer server([&](int index, const std::string&) {
      if (index == 0) return HttpAnswer{head + body.substr(0, 40000)};
      if (index == 1) return HttpAnswer{c.second};
      return HttpAnswer{HttpServer::Ok(body)};
    });
    ASSERT_GT(server.port(), 0);
    const std::string url = server.host() + "/files/big.bin";
    ASSERT_EQ(StartFileDownload(url.c_str(), "files/big.bin", 0, 0), nullptr);
    RunFrames();
    EXPECT_EQ(Download().result, c.result) << DownloadResultText(Download().result);
    const std::vector<std::string> requests = server.requests();
    ASSERT_EQ(requests.size(), c.requests);
    EXPECT_NE(requests[1].find("Range: bytes=40000-\r\n"), std::string::npos) << requests[1];
    if (c.requests > 2) {
      EXPECT_EQ(requests[2].find("Range:"), std::string::npos);
    }
    std::vector<uint8_t> got;
    if (c.result == kDlDone) {
      ASSERT_TRUE(ReadWholeFile("files/big.bin", got));
      EXPECT_TRUE(std::string(got.begin(), got.end()) == body);
    } else {
      EXPECT_FALSE(FileExists("files/big.bin"));
      EXPECT_EQ(Message(), "CLOSED then Socket closed");
    }
    std::remove("files/big.bin");
    Message();
  }
}

// Answers the downloader refuses: each gives its result and message, and no file, whole or half,
// stays in the cache or beside the target.
TEST_F(DownloadTest, RefusedAnswersLeaveNoFile) {
  const std::string jpeg = Picture(64, 10, 200, 10);
  std::string truncated = jpeg.substr(0, jpeg.size() / 2);
  struct Case {
    const char* what;
    HttpAnswer answer;
    int mode;                  // 0 skin, 1 file (1000 bytes expected with a CRC)
    int result;
    const char* text;
  };
  const std::string thousand = Bytes(1000);
  const uint32_t crc = Crc32Block(thousand.data(), thousand.size());
  const Case cases[] = {
      {"huge length", {"HTTP/1.1 200 OK\r\nContent-Length: 99999999999999999999\r\n\r\n"}, 0, kDlTooBig,
       "File is too big"},
      {"skin over 1 MB", {"HTTP/1.1 200 OK\r\nContent-Length: 1048577\r\n\r\nxx"}, 0, kDlTooBig, "File is too big"},
      // The HTTP library refuses a negative length itself, before the line reaches the downloader.
      {"negative length", {"HTTP/1.1 200 OK\r\nContent-Length: -5\r\n\r\n"}, 0, kDlUnknownProtocol,
       "Unknown protocol"},
      {"endless header line", {"HTTP/1.1 200 OK\r\nX-Pad: ", true}, 0, kDlHeaderTooLong, "Header is too long"},
      {"header lines past the buffer", {"HTTP/1.1 200 OK\r\n" + ManyLines(60) + "Content-Length: 1\r\n\r\nx"}, 0,
       kDlHeaderTooLong, "Header is too long"},
      {"status line of 130", {"HTTP/1.1 200 " + std::string(117, 'A') + "\r\nContent-Length: 1\r\n\r\nx"}, 0,
       kDlHeaderTooLong, "Header is too long"},
      {"no length", {"HTTP/1.1 200 OK\r\n\r\n" + jpeg}, 0, kDlNoSize, "No file size info"},
      {"redirect", {"HTTP/1.1 302 Found\r\nLocation: http://127.0.0.1/\r\nContent-Length: 0\r\n\r\n"}, 0, kDlRedirect,
       "Redirect not supported"},
      {"not found", {"HTTP/1.1 404 Not Found\r\nContent-Length: 0\r\n\r\n"}, 0, kDlNotFound, "Not found"},
      {"not http", {"SSH-2.0-OpenSSH\r\n\r\n"}, 0, kDlUnknownProtocol, "Unknown protocol"},
      {"truncated jpeg", {HttpServer::Ok(truncated)}, 0, kDlDone, nullptr},
      {"picture too large", {HttpServer::Ok(Picture(1024, 1, 2, 3))}, 0, kDlDone, nullptr},
      {"wrong size", {HttpServer::Ok(Bytes(999))}, 1, kDlWrongSize, "Wrong file size"},
      {"corrupted", {HttpServer::Ok(Bytes(1000).replace(500, 1, "!"))}, 1, kDlCorrupted, "Corrupted file"},
      {"short body", {"HTTP/1.1 200 OK\r\nContent-Length: 1000\r\n\r\n" + thousand.substr(0, 10)}, 1, kDlClosed,
       "Socket closed"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    g_said.clear();
    HttpServer server([&](int, const std::string&) { return c.answer; });
    Serve(server);
    if (c.mode == 0) {
      ASSERT_EQ(QueueSkinDownload("VEC", "GREEN", 0, 0, 0), 1);
      StartNextSkinDownload();
    } else {
      const std::string url = server.host() + "/files/f.bin";
      ASSERT_EQ(StartFileDownload(url.c_str(), "files/f.bin", 1000, crc), nullptr);
    }
    RunFrames();
    EXPECT_EQ(Download().result, c.result) << DownloadResultText(Download().result);
    if (c.text) {
      const std::string expected = c.mode == 0 ? std::string("SKIN : ") + c.text + " - VEC_GREEN"
                                               : std::string(c.result == kDlClosed ? "CLOSED then " : "DOWNLOAD : ") + c.text;
      EXPECT_EQ(Message(), expected);
    } else {
      // The picture came whole by its length but does not make a skin: "Could not save file".
      EXPECT_TRUE(Said("SKIN : Could not save file - VEC_GREEN"));
    }
    EXPECT_EQ(FilesIn("data/skins_x"), 0);
    EXPECT_EQ(FilesIn("files"), 0);
    EXPECT_EQ(SkinQueueCount(), 0);
  }
}

// A file's address becomes a request line: a host and a path, nothing that could break the line.
TEST_F(DownloadTest, StartRefusesWhatCannotBeARequest) {
  struct Case {
    const char* url;
    uint32_t size;
    const char* why;
  };
  for (const Case& c : {Case{"127.0.0.1/x", 2, "Too small"}, {"/path", 0, "Server name error"},
                        {"host-without-path", 0, "Path name error"},
                        {"127.0.0.1/a b", 0, "Path name error"},
                        {"127.0.0.1/a\r\nX: y", 0, "Path name error"}}) {
    const char* why = StartFileDownload(c.url, "files/x", c.size, 0);
    EXPECT_STREQ(why ? why : "", c.why) << c.url;
  }
  EXPECT_FALSE(Download().busy);
}

}  // namespace
}  // namespace kvz

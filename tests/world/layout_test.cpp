// Autocross layouts on the generated Autocross lot: records placed and refused, the circle list, layout
// files read back and refused whole, the transfer in packets through this computer's own message
// stream, and the route the markers make.
#include <gtest/gtest.h>

#include <cmath>
#include <cstdlib>
#include <cstring>
#include <string>
#include <vector>

#include "core/datafile.h"
#include "core/dmath.h"
#include "core/fileutil.h"
#include "race/car_rules.h"
#include "race/race_services.h"
#include "tests/temp_folder.h"
#include "ui/message.h"
#include "world/layout.h"
#include "world/layout_services.h"
#include "world/model_instance.h"
#include "world/world.h"

namespace kvz {
namespace {

using test::WorkIn;

// Byte 128 unpacks to a heading of 0, which the route test sees as the forward vector (0, 65536),
// along +y.
constexpr uint8_t kNorth = 128;

// Positions are stored in sixteenths of a metre: 10.5 m becomes 168 and -20.25 m becomes -324. The
// height is left at the record's default.
LayoutObject Rec(double x, double y, uint8_t flags, uint8_t kind, uint8_t heading = kNorth) {
  LayoutObject o;
  o.x = int16_t(std::lround(x * 16.0));
  o.y = int16_t(std::lround(y * 16.0));
  o.flags = flags;
  o.kind = kind;
  o.heading = heading;
  return o;
}
// Shares index 0 with the finish line; only the zero half-width tells them apart, so Line(x, y, 0,
// 0) would be this same record.
LayoutObject Start(double x, double y) { return Rec(x, y, kLayoutMarkerBit, 0); }
// Bits 0 and 1 hold the index, 0 for the finish line and 1 to 3 for checkpoints, and the
// half-width starts at bit 2: index 2 with half-width 8 gives 32 + 2 beside the marker bit.
LayoutObject Line(double x, double y, int index, int halfWidth = 8) {
  return Rec(x, y, uint8_t(kLayoutMarkerBit | halfWidth << 2 | index), 0);
}
// A route checker has no marker bit, and its heading byte carries the place in the route instead
// of a direction.
LayoutObject Checker(double x, double y, int radius, int order) {
  return Rec(x, y, uint8_t(radius << 2), kLayoutCircleKind, uint8_t(order));
}
// The marker bit is all that separates this circle's flags from a route checker's; the heading
// byte is no route index here.
LayoutObject Restricted(double x, double y, int radius) {
  return Rec(x, y, uint8_t(kLayoutMarkerBit | radius << 2), kLayoutCircleKind);
}

// The layout, its route, the session and the message lines are globals that outlive a test, so
// SetUp and TearDown both have to clean up. The folder is shared by the suite, so a layout saved
// by one test can still be there for the next.
class LayoutTest : public ::testing::Test {
 protected:
  // Both parts of the data are needed: the tests place layouts on the Autocross lot, and two of
  // them load Dozezedov as well.
  static void SetUpTestSuite() {
    BuildTrigTables();
    InitMessageLines();
    folder_ = test::MakeGeneratedData("world autocross");
    ASSERT_FALSE(folder_.empty());
  }
  static void TearDownTestSuite() { std::system(("rm -rf " + folder_).c_str()); }

  // The folder is entered before the world is loaded from it. The name and the message lines are
  // cleared last, so that nothing left by an earlier test or by loading shows up in a check.
  void SetUp() override {
    in_ = std::make_unique<WorkIn>(folder_);
    RegisterLayoutMessages();
    ResetSessionMessages();
    g_netSession = NetSessionState{};
    ASSERT_TRUE(Load(world_, "Autocross"));
    // A record names its model by table index, so the cone's index is looked up in the loaded
    // table rather than assumed.
    for (int i = 0; i < world_.modelCount; ++i)
      if (world_.models[i].Name() == "cone") cone_ = i;
    ASSERT_GE(cone_, 0);
    ClearLayoutName();
    TakeLines();
  }
  // The objects are cleared while world_ is still alive and the test is still inside the folder.
  void TearDown() override {
    world_.ClearLayoutObjects();
    in_.reset();
  }

  // True only for a finished load: a refused Open, a failing step and a load still working after
  // 100000 steps all give false, so a hang becomes a test failure.
  static bool Load(World& w, const char* site) {
    if (!w.Open(site, "", 0, 0, 1, 0, 0)) return false;
    int r = kLoadWorking;
    for (int calls = 0; r == kLoadWorking && calls < 100000; ++calls) r = w.LoadStep();
    return r == kLoadFinished;
  }
  // Places a record without the overlap and ground checks that a request from this computer gets;
  // table limits, marker roles and circle overlaps are still enforced.
  static bool Add(const LayoutObject& o) { return AddLayoutObject(o, false, false, nullptr, nullptr, 0); }
  // Executes what this computer sent, as every computer of a session would, until nothing is left.
  static void RunMessages() {
    // Executing one message can send another, as a layout transfer does, so one flush and step
    // would not be enough. The rounds are a fixed number; nothing tests for an empty queue.
    for (int i = 0; i < 100; ++i) {
      FlushGameMessages(0);
      MultiplayerStep();
    }
  }
  // Reading empties the lines, so a call whose result is dropped serves to discard earlier
  // messages before the step under test.
  static std::vector<std::string> TakeLines() {
    std::vector<std::string> out;
    for (MessageLine& l : g_messageLines) {
      if (l.text[0]) out.push_back(l.text);
      l = MessageLine{};
    }
    g_messageCount = 0;
    return out;
  }
  static bool Has(const std::vector<std::string>& lines, const std::string& text) {
    for (const std::string& l : lines)
      if (l == text) return true;
    return false;
  }
  // Gives the route indices in list order, not route order. A restricted circle would add its
  // plain heading byte, so this suits lists of checkers only.
  static std::vector<int> CheckerOrder() {
    std::vector<int> out;
    for (int i = 0; i < g_layoutState.circleCount; ++i) out.push_back(g_layoutState.circles[i].heading);
    return out;
  }
  // EXPECT is used because gtest's ASSERT macros need a function returning void; on a failed read
  // the caller still gets the vector and has to check its size.
  static std::vector<uint8_t> FileBytes(const std::string& name) {
    std::vector<uint8_t> b;
    EXPECT_TRUE(ReadWholeFile(LayoutFilePath(name), b));
    return b;
  }
  // The ASSERT leaves only this helper; the calling test runs on after a failed write.
  static void WriteBytes(const std::string& name, const std::vector<uint8_t>& b) {
    ASSERT_TRUE(WriteFileAtomic(LayoutFilePath(name), b.data(), b.size()));
  }

  static inline std::string folder_;
  std::unique_ptr<WorkIn> in_;
  World world_;
  int cone_ = -1;
};

TEST_F(LayoutTest, RecordsPackAndUnpackByTheirUnitsAndHeadingBytes) {
  struct Case {
    uint8_t byte;
    // The heading is (byte - 128) x pi / 128: byte 64 gives -pi/2 and byte 192 gives +pi/2.
    float heading;
  } cases[] = {{0, -3.14159265f}, {64, -1.5707964f}, {128, 0.0f}, {192, 1.5707964f}};
  for (const Case& c : cases) {
    LayoutObject o = Rec(10.5, -20.25, 0, uint8_t(cone_), c.byte);
    FixedVec3 at;
    float height, heading, pitch, roll;
    ASSERT_TRUE(UnpackLayoutObject(o, &at, &height, &heading, &pitch, &roll)) << "the lot is under it";
    EXPECT_FLOAT_EQ(heading, c.heading);
    // Sixteenths become 16.16 fixed point by a shift of 12: 168 x 4096 = 688128, which is 10.5 x
    // 65536.
    EXPECT_EQ(at.x, 168 << 12);
    EXPECT_EQ(at.y, -324 << 12);
    EXPECT_LT(std::abs(at.z), kFixedOne / 64) << "the ground of the lot";
    ModelInstance m;
    m.x = at.x, m.y = at.y, m.heading = heading, m.model = int16_t(cone_);
    LayoutObject back;
    PackLayoutObject(back, m);
    // The instance was never given a height, so the comparison has to leave it out.
    EXPECT_TRUE(back.SameExceptHeight(o)) << int(c.byte);
  }
  // Either end of the turn packs to byte 0.
  ModelInstance m;
  // By the scale above +pi would come to 256, which does not fit the byte, so it has to land on 0
  // together with -pi.
  for (float h : {3.14159265f, -3.14159265f}) {
    m.heading = h;
    LayoutObject o;
    PackLayoutObject(o, m);
    EXPECT_EQ(o.heading, 0);
  }
  // Beyond the lot there is no ground; the record keeps its own height.
  FixedVec3 at;
  float height, heading, pitch, roll;
  LayoutObject far = Rec(1000.0, 1000.0, 0, uint8_t(cone_));
  far.z = -8;
  // The call returns false but still fills in the height. The stored -8 comes out as -2 m, so
  // heights count in quarter metres.
  EXPECT_FALSE(UnpackLayoutObject(far, &at, &height, &heading, &pitch, &roll));
  EXPECT_FLOAT_EQ(height, -2.0f);
}

TEST_F(LayoutTest, TablesAndRolesRefuseWhatTheyCannotHold) {
  // Rows of 100 cones, 2 m apart both ways, fill the object table exactly; the next one must be
  // refused without changing the count.
  for (int i = 0; i < kMaxLayoutObjects; ++i)
    ASSERT_TRUE(Add(Rec(-140.0 + 2.0 * (i % 100), -90.0 + 2.0 * (i / 100), 0, uint8_t(cone_)))) << i;
  EXPECT_FALSE(Add(Rec(0.0, 50.0, 0, uint8_t(cone_))));
  EXPECT_EQ(LayoutObjectCount(), kMaxLayoutObjects);
  world_.ClearLayoutObjects();
  EXPECT_EQ(LayoutObjectCount(), 0);

  // With a radius of 1 m and centres 3 m apart the circles stay clear of each other, so no overlap
  // refuses one before the table is full.
  for (int i = 0; i < kMaxLayoutCircles; ++i) ASSERT_TRUE(Add(Checker(-140.0 + 3.0 * (i % 80), 3.0 * (i / 80), 1, i)));
  EXPECT_FALSE(Add(Checker(0.0, 80.0, 1, 0)));
  world_.ClearLayoutObjects();

  // One marker of each role; a model the table does not offer for layouts is refused too.
  EXPECT_TRUE(Add(Start(0.0, 0.0)));
  EXPECT_FALSE(Add(Start(5.0, 0.0)));
  // Roles are counted per index: a second line with index 2 is refused wherever it stands, while
  // index 3 is still free.
  EXPECT_TRUE(Add(Line(0.0, 10.0, 2)));
  EXPECT_FALSE(Add(Line(5.0, 10.0, 2)));
  EXPECT_TRUE(Add(Line(0.0, 20.0, 3)));
  int notOffered = -1;
  for (int i = 0; i < world_.modelCount; ++i)
    if (!world_.models[i].layoutFlag) notOffered = i;
  ASSERT_GE(notOffered, 0);
  EXPECT_FALSE(Add(Rec(10.0, 10.0, 0, uint8_t(notOffered))));
  // modelCount is one past the last valid index, so this checks the bound itself and not the
  // layout flag.
  EXPECT_FALSE(Add(Rec(10.0, 10.0, 0, uint8_t(world_.modelCount))));
}

TEST_F(LayoutTest, CirclesMayTouchButNotOverlapAndRouteCheckersKeepTheirOrder) {
  EXPECT_TRUE(Add(Restricted(0.0, 0.0, 3)));
  EXPECT_TRUE(Add(Restricted(7.0, 0.0, 4))) << "exactly the sum of the radii apart";
  // 6.9375 m is 111 sixteenths, one unit short of the 7 m that radii 3 and 4 need. The second
  // circle is about 9.8 m away and plays no part in the refusal.
  EXPECT_FALSE(Add(Restricted(0.0, 6.9375, 4)));
  world_.ClearLayoutObjects();

  for (int i = 0; i < 4; ++i) ASSERT_TRUE(Add(Checker(20.0 * i, 50.0, 2, i)));
  // Inserting at index 2 pushes the old 2 and 3 up to 3 and 4, while the new record goes to the
  // end of the list, hence 0, 1, 3, 4, 2.
  ASSERT_TRUE(Add(Checker(0.0, -50.0, 2, 2)));
  EXPECT_EQ(CheckerOrder(), (std::vector<int>{0, 1, 3, 4, 2}));
  EXPECT_EQ(CountLayoutExtraObjects(), 5);
  // Removing checker 1 (index 1 of the list) moves the later ones down; a move keeps the rest as they were.
  uint8_t remove[kLayoutEditBytes] = {kMsgLayoutEdit, kLayoutRemove};
  // The packet carries the whole record from byte 4 on. With index 1 gone, 3, 4 and 2 become 2, 3
  // and 1; the list order of those left does not change.
  g_layoutState.circles[1].Write(remove + 4);
  HandleLayoutEditPacket(remove, sizeof remove, 0);
  EXPECT_EQ(CheckerOrder(), (std::vector<int>{0, 2, 3, 1}));
  // A route index of 255 cannot be pushed further: the insert is refused.
  world_.ClearLayoutObjects();
  ASSERT_TRUE(Add(Checker(0.0, 0.0, 1, 255)));
  EXPECT_FALSE(Add(Checker(10.0, 0.0, 1, 255)));
  EXPECT_EQ(CheckerOrder(), (std::vector<int>{255}));
}

TEST_F(LayoutTest, AnObjectAskedForOnAnotherOrOffTheGroundIsTakenAwayAgain) {
  // Requested by this computer: placed at once, then removed by the request it sends itself.
  auto request = [](const LayoutObject& o) {
    uint8_t m[kLayoutEditBytes] = {kMsgLayoutEdit, kLayoutAdd};
    o.Write(m + 4);
    HandleLayoutEditPacket(m, sizeof m, LayoutOwnConnection());
  };
  request(Rec(10.0, 10.0, 0, uint8_t(cone_)));
  RunMessages();
  ASSERT_EQ(LayoutObjectCount(), 1);
  TakeLines();
  // The new cone is 0.125 m, two position units, from the first. It counts as placed until the
  // removal request has gone round, so the count is 2 before RunMessages and 1 after.
  request(Rec(10.125, 10.0, 0, uint8_t(cone_)));
  EXPECT_EQ(LayoutObjectCount(), 2);
  EXPECT_TRUE(Has(TakeLines(), "Can't add : intersecting object"));
  RunMessages();
  EXPECT_EQ(LayoutObjectCount(), 1);
  request(Rec(1000.0, 1000.0, 0, uint8_t(cone_)));
  EXPECT_TRUE(Has(TakeLines(), "Can't add : invalid position"));
  RunMessages();
  EXPECT_EQ(LayoutObjectCount(), 1);
  // Two metres apart they stand side by side; from a file or another computer nothing is checked.
  request(Rec(12.0, 10.0, 0, uint8_t(cone_)));
  RunMessages();
  EXPECT_EQ(LayoutObjectCount(), 2);
  // This cone goes exactly onto the previous one and is accepted, because it does not come in as
  // this computer's own request.
  EXPECT_TRUE(Add(Rec(12.0, 10.0, 0, uint8_t(cone_))));
  EXPECT_EQ(LayoutObjectCount(), 3);
}

TEST_F(LayoutTest, ALayoutGoesWithTheTrackItWasPlacedOn) {
  for (const LayoutObject& o : {Start(0.0, -80.0), Line(0.0, 10.0, 1), Line(0.0, 60.0, 0), Checker(0.0, 30.0, 5, 0)})
    ASSERT_TRUE(Add(o));
  // Saving sets the layout's name and the build makes a route of finish line plus one checkpoint,
  // so each check after the next load has something that must have been cleared.
  ASSERT_TRUE(SaveLayout("AU1_kept", nullptr));
  BuildLayoutRoute(false);
  ASSERT_EQ(g_layoutRoute.routeCount, 2);
  ASSERT_TRUE(Load(world_, "Dozezedov"));
  EXPECT_EQ(LayoutObjectCount(), 0);
  EXPECT_EQ(g_layoutState.circleCount, 0) << "no circle of the lot is left on the next track";
  EXPECT_EQ(g_layoutRoute.routeCount, 0);
  EXPECT_FALSE(world_.routeStart.set);
  EXPECT_STREQ(g_layoutState.layoutName, "");
}

TEST_F(LayoutTest, AFileComesBackAsItWasSavedAndANameMustBePlain) {
  SetSessionRaceLength(3);
  for (const LayoutObject& o : {Start(0.0, -80.0), Rec(3.0, 4.0, 0, uint8_t(cone_), 40), Line(0.0, 10.0, 1),
                                Line(0.0, 60.0, 0), Checker(0.0, 30.0, 5, 0), Restricted(20.0, 30.0, 4)})
    ASSERT_TRUE(Add(o));
  ASSERT_TRUE(SaveLayout("AU1_test", nullptr));
  EXPECT_STREQ(g_layoutState.layoutName, "AU1_test");
  EXPECT_EQ(g_layoutState.status, kLayoutSaved);
  const std::vector<uint8_t> bytes = FileBytes("AU1_test");
  // The file is a 12-byte header followed by 8 bytes for each of the six records, circles
  // included.
  ASSERT_EQ(bytes.size(), 12u + 6 * 8);
  // Byte 7 is the file version, 0xFB or 251; bytes 8 and 9 are the record count, low byte first;
  // byte 10 is the race length code set above.
  EXPECT_EQ(std::memcmp(bytes.data(), "KVZLYT\0\xFB\x06\x00\x03\x01", 12), 0);
  // Grouped by model: the cone comes before the markers, the circles last.
  LayoutObject first, last;
  first.Read(bytes.data() + 12);
  last.Read(bytes.data() + 12 + 5 * 8);
  EXPECT_TRUE(first.SameExceptHeight(Rec(3.0, 4.0, 0, uint8_t(cone_), 40)));
  EXPECT_TRUE(last.SameExceptHeight(Restricted(20.0, 30.0, 4)));

  // Layout and race length are both reset, so the values checked below can only come from the
  // file.
  world_.ClearLayoutObjects();
  SetSessionRaceLength(0);
  DataFile f;
  int version = 0;
  ASSERT_TRUE(f.Load(nullptr, LayoutFilePath("AU1_test"), kLayoutMagic, &version, kLayoutFileVersion));
  ASSERT_TRUE(ReadLayoutBody(f, version, true, true));
  EXPECT_EQ(SessionRaceLengthCode(), 3);
  // The six records split into two tables: start, cone and two lines count as objects, the checker
  // and the restricted circle as circles.
  EXPECT_EQ(LayoutObjectCount(), 4);
  EXPECT_EQ(g_layoutState.circleCount, 2);
  EXPECT_TRUE(LayoutHasStartPosition());

  // Path separators, an empty name and a leading dot are all refused.
  for (const char* bad : {"../AU1_x", "AU1/x", "", ".hidden"}) EXPECT_FALSE(SaveLayout(bad, nullptr)) << bad;
  EXPECT_FALSE(FileExists("data/AU1_x.lyt"));
}

TEST_F(LayoutTest, ADamagedFileIsRefusedWholeAndTheLayoutStaysAsItWas) {
  ASSERT_TRUE(Add(Start(0.0, -80.0)));
  for (int k = 0; k < 3; ++k) ASSERT_TRUE(Add(Rec(0.0, 10.0 * k, 0, uint8_t(cone_))));
  ASSERT_TRUE(SaveLayout("AU1_good", nullptr));
  const std::vector<uint8_t> good = FileBytes("AU1_good");
  struct Case {
    const char* what;
    std::vector<uint8_t> bytes;
  };
  // The good file holds four records. The variants claim five or 32767, lose the last three bytes,
  // spoil the magic, or carry version 252 where 251 is the newest accepted.
  std::vector<uint8_t> beyond = good, shortBody(good.begin(), good.end() - 3), huge = good, magic = good;
  beyond[8] = 5;
  huge[8] = 0xFF, huge[9] = 0x7F;
  magic[0] = 'X';
  std::vector<uint8_t> later = good;
  later[7] = 252;
  const Case cases[] = {{"count beyond the records", beyond}, {"short body", shortBody},
                        {"count of 32767", huge},            {"wrong magic", magic},
                        {"later version", later}};
  for (const Case& c : cases) {
    WriteBytes("AU1_bad", c.bytes);
    DataFile f;
    int version = 0;
    // Either stage may refuse the file; what matters is that the two together fail and the four
    // placed objects are still there.
    const bool read = f.Load(nullptr, LayoutFilePath("AU1_bad"), kLayoutMagic, &version, kLayoutFileVersion) &&
                      ReadLayoutBody(f, version, true, true);
    EXPECT_FALSE(read) << c.what;
    EXPECT_EQ(LayoutObjectCount(), 4) << c.what;
    // The transfer refuses it before it clears anything: no message goes out.
    EXPECT_NE(OpenLayoutForSending("AU1_bad"), nullptr) << c.what;
    EXPECT_FALSE(LayoutTransferRunning());
    RunMessages();
    EXPECT_EQ(LayoutObjectCount(), 4) << c.what;
  }
  // A count below 0 reads no records, and a body of none still sets the race length.
  std::vector<uint8_t> negative = good;
  negative.resize(12);
  // 0xFFFE read as a signed 16-bit count is -2, and byte 10 sets the race length code to 7.
  negative[8] = 0xFE, negative[9] = 0xFF, negative[10] = 7;
  WriteBytes("AU1_none", negative);
  DataFile f;
  int version = 0;
  ASSERT_TRUE(f.Load(nullptr, LayoutFilePath("AU1_none"), kLayoutMagic, &version, kLayoutFileVersion));
  EXPECT_TRUE(ReadLayoutBody(f, version, true, true));
  EXPECT_EQ(SessionRaceLengthCode(), 7);
  // Reading a body does not clear what is already placed, so the four objects survive a file
  // without records.
  EXPECT_EQ(LayoutObjectCount(), 4);
}

TEST_F(LayoutTest, AnOldBodyIsScaledOnlyOnTheFirstSite) {
  // A hand-made version 250 file with one record; newer files are not what this rule is about.
  std::vector<uint8_t> body = {'K', 'V', 'Z', 'L', 'Y', 'T', 0, 250, 1, 0, 1, 0};
  const LayoutObject o = Rec(100.0, -50.0, 0, uint8_t(cone_));
  uint8_t r[8];
  o.Write(r);
  body.insert(body.end(), r, r + 8);
  WriteBytes("old", body);
  // Reads the records without placing them. An empty result gives a default record, so a failed
  // read shows up as a wrong position and not as an access past the end.
  auto read = [] {
    DataFile f;
    int version = 0;
    std::vector<LayoutObject> records;
    EXPECT_TRUE(f.Load(nullptr, LayoutFilePath("old"), kLayoutMagic, &version, kLayoutFileVersion));
    EXPECT_TRUE(ReadLayoutRecords(f, &records, nullptr));
    return records.empty() ? LayoutObject{} : records[0];
  };
  EXPECT_EQ(read().x, 1600) << "the lot is not the first site";
  // The reader is given no world, so the site loaded last decides on the scaling, even though it
  // sits in a second World.
  World first;
  ASSERT_TRUE(Load(first, "Dozezedov"));
  // 1600 x 0.927 = 1483.2 gives 1483, and -800 x 0.927 = -741.6 gives -742: rounded to nearest,
  // not cut.
  EXPECT_EQ(read().x, int(std::lround(1600 * 0.927)));
  EXPECT_EQ(read().y, int(std::lround(-800 * 0.927)));
}

std::vector<std::pair<int, int>> g_packets;  // records and last flag of each objects packet executed

// Takes the place of the layout objects handler: it notes the packet, passes it on so the objects
// are really placed, and then paces the transfer so that the next packet can follow.
void RecordPacket(const uint8_t* m, int length, int sender) {
  g_packets.push_back({m[1], m[2]});
  HandleLayoutObjectsPacket(m, length, sender);
  PaceLayoutTransfer();
}

TEST_F(LayoutTest, ALayoutGoesOutInPacketsOfSixteenAndEveryObjectArrives) {
  // 39 cones and a start make 40 records, which go out as 16, 16 and 8, with the last flag on the
  // third packet only.
  for (int k = 0; k < 39; ++k) ASSERT_TRUE(Add(Rec(-120.0 + 6.0 * k, 0.0, 0, uint8_t(cone_))));
  ASSERT_TRUE(Add(Start(0.0, -80.0)));
  ASSERT_TRUE(SaveLayout("AU1_forty", nullptr));
  ASSERT_TRUE(WriteEmptyLayout(LayoutFilePath("AU1_empty")));
  // The sender's own copy is cleared so that the 40 objects counted later must have come through
  // the messages.
  world_.ClearLayoutObjects();
  g_packets.clear();
  SetGameMessageHandler(kMsgLayoutObjects, RecordPacket);
  ASSERT_EQ(SendLayoutToGuests("AU1_forty"), nullptr);
  EXPECT_EQ(g_netSession.layoutTransfer, 2);
  RunMessages();
  EXPECT_EQ(g_packets, (std::vector<std::pair<int, int>>{{16, 0}, {16, 0}, {8, 1}}));
  EXPECT_EQ(g_netSession.layoutTransfer, 0) << "the track-ready message came back";
  EXPECT_EQ(LayoutObjectCount(), 40);
  EXPECT_TRUE(LayoutHasStartPosition());
  EXPECT_STREQ(g_layoutState.layoutName, "AU1_forty");

  // An empty layout sends the clear request and the track-ready message only.
  g_packets.clear();
  ASSERT_EQ(SendLayoutToGuests("AU1_empty"), nullptr);
  RunMessages();
  // Puts the regular handler back in place of RecordPacket; the empty layout has already gone
  // through by then.
  RegisterLayoutMessages();
  EXPECT_TRUE(g_packets.empty());
  EXPECT_EQ(LayoutObjectCount(), 0);
  EXPECT_EQ(g_netSession.layoutTransfer, 0);
}

TEST_F(LayoutTest, AClearFromAnotherComputerAbandonsThisComputersTransfer) {
  for (int k = 0; k < 40; ++k) ASSERT_TRUE(Add(Rec(-120.0 + 6.0 * k, 0.0, 0, uint8_t(cone_))));
  ASSERT_TRUE(SaveLayout("AU1_forty", nullptr));
  world_.ClearLayoutObjects();
  // A single flush and step stops the transfer halfway, with 16 of the 40 objects placed.
  ASSERT_EQ(SendLayoutToGuests("AU1_forty"), nullptr);
  FlushGameMessages(0);
  MultiplayerStep();  // the clear and the first packet of 16; the second is on its way
  ASSERT_TRUE(LayoutTransferRunning());
  EXPECT_EQ(LayoutObjectCount(), 16);
  TakeLines();
  const uint8_t clear[kLayoutEditBytes] = {kMsgLayoutEdit, kLayoutClear};
  // Connection 3 is not this computer, and the clear arrives in the middle of its own transfer,
  // which is why it is reported as unexpected.
  HandleLayoutEditPacket(clear, sizeof clear, 3);
  EXPECT_FALSE(LayoutTransferRunning());
  EXPECT_TRUE(Has(TakeLines(), "Unexpected clear command"));
  EXPECT_EQ(LayoutObjectCount(), 0);
  // The packet already under way must be dropped when it comes in; otherwise objects would appear
  // on the cleared layout.
  RunMessages();
  EXPECT_EQ(LayoutObjectCount(), 0);

  // A layout from another computer is not a named one.
  const uint8_t packet[kLayoutObjectsBytes] = {kMsgLayoutObjects, 0, 1};
  HandleLayoutObjectsPacket(packet, sizeof packet, 3);
  EXPECT_EQ(g_layoutState.status, kLayoutNoName);
  EXPECT_STREQ(g_layoutState.layoutName, "");
}

TEST_F(LayoutTest, TheRouteStandsOnlyWithAFinishLineAndEveryCheckpointBeforeTheLast) {
  struct Case {
    std::vector<int> lines;  // 0 the finish line, 1..3 checkpoints
    int routeCount;
    const char* said;
  } cases[] = {
      {{0, 1, 2}, 3, "Autocross : 2 checkpoints"},
      {{0, 1}, 2, "Autocross : 1 checkpoint"},
      {{0, 2}, 0, "Checkpoint 1 not found"},
      {{0, 1, 3}, 0, "Checkpoint 2 not found"},
      {{0}, 0, "Finish line but no checkpoints"},
      {{1, 2}, 0, "No finish line - laps will not be timed"},
      {{}, 0, "No checkpoints - laps will not be timed"},
  };
  for (const Case& c : cases) {
    world_.ClearLayoutObjects();
    ASSERT_TRUE(Add(Start(0.0, -80.0)));
    for (int line : c.lines) ASSERT_TRUE(Add(Line(0.0, 20.0 * line, line)));
    TakeLines();
    BuildLayoutRoute(true);
    const std::vector<std::string> said = TakeLines();
    EXPECT_EQ(g_layoutRoute.routeCount, c.routeCount) << c.said;
    EXPECT_EQ(world_.GetCheckpointCount(), c.routeCount) << c.said;
    EXPECT_TRUE(Has(said, c.said)) << c.said << " (" << (said.empty() ? "" : said[0]) << ")";
    // The start position is set in every case, even where no route stands.
    EXPECT_TRUE(world_.routeStart.set);
  }
  // The lines cross north from their places, reaching the half-width to either side.
  world_.ClearLayoutObjects();
  for (int line : {0, 1}) ASSERT_TRUE(Add(Line(4.0, 20.0 * line, line, 7)));
  BuildLayoutRoute(false);
  EXPECT_EQ(g_layoutRoute.lines[1].position.x, 4 * 65536);
  // Forward is a unit vector in 16.16 fixed point, so heading byte 128 gives exactly (0, 65536).
  EXPECT_EQ(g_layoutRoute.lines[1].forward[0], 0);
  EXPECT_EQ(g_layoutRoute.lines[1].forward[1], 65536);
  EXPECT_EQ(g_layoutRoute.lines[1].halfWidth, 7 * 65536);
  // Clearing the layout takes the route with it.
  world_.ClearLayoutObjects();
  EXPECT_EQ(g_layoutRoute.routeCount, 0);
  EXPECT_FALSE(world_.routeStart.set);
}

}  // namespace
}  // namespace kvz

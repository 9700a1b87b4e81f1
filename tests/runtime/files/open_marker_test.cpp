// The open marker and the recovery at opening, with stations as processes: the marker is there
// while any station has the set open for writing and goes with the last clean close; a station
// that ends without closing, or a statement that stopped half-way, leaves it, and the next
// station alone on the set mends the set; never while another station has it open. A record a
// power cut tore between two disk sectors is put back from the image the marker keeps.
#include <gtest/gtest.h>
#include <unistd.h>

#include <filesystem>
#include <string>
#include <vector>

#include "runtime/core/errors.h"
#include "runtime/files/file_control.h"
#include "runtime/files/open_marker.h"
#include "runtime/files/set_recovery.h"
#include "sharing_fixture.h"

namespace vd {
namespace {

using namespace vd::app;
using testing_files::Line;
using testing_files::Station;
using testing_files::read_bytes;
using testing_files::write_bytes;

class Marker : public testing_files::SharingTest {
 protected:
  void SetUp() override {
    SharingTest::SetUp();
    close_all();
  }
  bool marked() { return open_marker_present(path("CARDS2.DAT")); }

  // A station that shares the set, adds a card and then, on "close", closes it, or on "die",
  // ends without closing (as a station the power or a kill took).
  static void writer(Line& line, const std::string& name) {
    share(CARDS2);
    line.send(add_card(name) == 0 ? "added" : "not added");
    const std::string command = line.receive();
    if (command == "die") _exit(0);
    close(CARDS2);
    line.send("closed");
  }
};

TEST_F(Marker, IsThereWhileAnyStationWritesAndGoesWithTheLastCleanClose) {
  EXPECT_FALSE(marked()) << "CREATE closes cleanly";
  Station a([](Line& l) { writer(l, "ABLE"); });
  ASSERT_EQ(a.receive(), "added");
  EXPECT_TRUE(marked());
  Station b([](Line& l) { writer(l, "BAKER"); });
  ASSERT_EQ(b.receive(), "added");
  a.send("close");
  ASSERT_EQ(a.receive(), "closed");
  EXPECT_TRUE(marked()) << "B still writes";
  b.send("close");
  ASSERT_EQ(b.receive(), "closed");
  EXPECT_FALSE(marked());
  EXPECT_FALSE(needs_recovery(CARDS2));
}

TEST_F(Marker, AStationThatNeverClosedLeavesTheSetToBeMendedByTheNextOneAlone) {
  Station a([](Line& l) { writer(l, "ABLE"); });
  ASSERT_EQ(a.receive(), "added");
  Station b([](Line& l) { writer(l, "BAKER"); });
  ASSERT_EQ(b.receive(), "added");
  a.send("die");
  EXPECT_EQ(a.finish(), 0);
  // While B has the set open nothing is mended under it.
  EXPECT_FALSE(needs_recovery(CARDS2));
  EXPECT_FALSE(recover_file_set(CARDS2).ran);
  b.send("close");
  ASSERT_EQ(b.receive(), "closed");
  EXPECT_TRUE(marked()) << "A's count stays";
  // The key writes A made never reached the disk: the name key is as CREATE left it.
  std::vector<uint8_t> k = read_bytes(path("CARDS2.K01"));
  k.resize(512);
  write_bytes(path("CARDS2.K01"), k);
  ASSERT_TRUE(needs_recovery(CARDS2));
  const RecoveryReport r = recover_file_set(CARDS2);
  EXPECT_TRUE(r.ran);
  EXPECT_TRUE(r.keys_rebuilt);
  EXPECT_TRUE(r.left.empty()) << ::testing::PrintToString(r.left);
  EXPECT_FALSE(marked());
  ASSERT_EQ(share(CARDS2), 0);
  std::vector<std::string> names;
  set(key_of(CARDS2, CAR_NAME_KEY));
  for (next(CARDS2); error_code() == 0; next(CARDS2)) names.push_back(card_name());
  EXPECT_EQ(names, (std::vector<std::string>{"ABLE", "BAKER"}));
  close(CARDS2);
  EXPECT_FALSE(marked());
}

// A statement that the program stopped in the middle of (here an ADD meeting a data file cut
// short behind its back) may have left the files out of step: closing on the way out keeps the
// count, so the next opening checks the set.
TEST_F(Marker, AStatementThatStoppedHalfWayLeavesTheCount) {
  ASSERT_EQ(share(CARDS2), 0);
  ASSERT_EQ(add_card("ABLE"), 0);
  std::vector<uint8_t> d = read_bytes(path("CARDS2.DAT"));
  d.resize(d.size() - 10);
  write_bytes(path("CARDS2.DAT"), d);
  EXPECT_THROW(add_card("BAKER"), ProgramEnd);
  reset_file_engine();
  EXPECT_TRUE(marked());
  EXPECT_TRUE(needs_recovery(CARDS2));
  const RecoveryReport r = recover_file_set(CARDS2);
  EXPECT_TRUE(r.ran);
  EXPECT_TRUE(r.left.empty()) << ::testing::PrintToString(r.left);
  EXPECT_FALSE(marked());
}

// Record 1 of the card file spans the first two disk sectors (bytes 418 to 512). A PUT of it
// keeps its image in the marker first; whatever a cut leaves of the write, the recovery leaves a
// card as it was before the PUT or after it, never half of each.
TEST_F(Marker, ARecordACutToreBetweenTwoSectorsIsPutBack) {
  ASSERT_EQ(share(CARDS2), 0);
  ASSERT_EQ(add_card("ABLE"), 0);
  ASSERT_EQ(add_card("BAKER"), 0);
  close(CARDS2);
  ASSERT_EQ(share(CARDS2), 0);
  ASSERT_EQ(get_card("ABLE"), 0);
  CARDS2.record.set(CAR_LASTNAME, Value::of_text("AARON"));
  CARDS2.record.set(CAR_SCANIMAGE, Value::of_text("ABLEPIC1.PCX"));
  put(CARDS2);
  ASSERT_EQ(error_code(), 0);
  const std::optional<SlotImage> image = kept_slot_image(path("CARDS2.DAT"));
  ASSERT_TRUE(image);
  EXPECT_EQ(image->offset, 418u);
  const std::vector<uint8_t> at_cut = read_bytes(path("CARDS2.DAT"));
  const std::vector<uint8_t> marker = read_bytes(path("CARDS2.OPN"));
  close(CARDS2);
  reset_file_engine();
  ASSERT_EQ(std::vector<uint8_t>(at_cut.begin() + 418, at_cut.begin() + 513), image->after);

  using Slot = std::vector<uint8_t>;
  auto mix = [](const Slot& first, const Slot& second) {  // first sector from one, second from the other
    Slot s = second;
    std::copy_n(first.begin(), 512 - 418, s.begin());
    return s;
  };
  Slot other = image->after;
  other[6] = 'X';
  other[94] = 'Y';
  struct Case {
    const char* what;
    Slot on_disk, after_recovery;
  };
  const Case cases[] = {
      {"the first sector new, the second old", mix(image->after, image->before), image->before},
      {"the first sector old, the second new", mix(image->before, image->after), image->before},
      {"the write whole on the disk", image->after, image->after},
      {"none of the write on the disk", image->before, image->before},
      {"written over since by a write that kept no image", other, other},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    std::vector<uint8_t> d = at_cut;
    std::copy(c.on_disk.begin(), c.on_disk.end(), d.begin() + 418);
    write_bytes(path("CARDS2.DAT"), d);
    write_bytes(path("CARDS2.OPN"), marker);
    const RecoveryReport r = recover_file_set(CARDS2);
    EXPECT_TRUE(r.ran);
    EXPECT_EQ(r.cards_put_back, c.after_recovery != c.on_disk ? 1u : 0u);
    const std::vector<uint8_t> now = read_bytes(path("CARDS2.DAT"));
    EXPECT_EQ(Slot(now.begin() + 418, now.begin() + 513), c.after_recovery);
  }
}

TEST(SlotImage, OnlyAWriteThatChangesBytesInTwoSectorsCanTear) {
  const std::vector<uint8_t> before(100, 'a');
  struct Case {
    uint64_t offset;
    std::vector<size_t> changed;  // bytes of the slot the write changes
    bool can_tear;
  };
  const Case cases[] = {
      {418, {0, 93}, false},  // both in the first sector (bytes 418 .. 511)
      {418, {94, 99}, false},  // both in the second
      {418, {93, 94}, true},
      {418, {}, false},
      {0, {0, 99}, false},  // a slot inside one sector
      {1000, {0, 23, 24}, true},  // 1000 + 24 is 1024, the third sector
  };
  for (const Case& c : cases) {
    std::vector<uint8_t> after = before;
    for (size_t i : c.changed) after[i] = 'b';
    EXPECT_EQ(write_can_tear(c.offset, before, after), c.can_tear) << c.offset << " " << ::testing::PrintToString(c.changed);
  }
}

}  // namespace
}  // namespace vd

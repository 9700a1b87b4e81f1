/*
 * Runs the CONVERT_DBF procedure on cards added through the shared card file, then compares the
 * bytes of CARDS.DBF with an image built here without the export's own code. The fixture opens the
 * files, fixes the date and records each STOP message with the screen beneath it. The tests open
 * the files first, add cards, perhaps plant a MODEL.DBF, and then export. They follow the model
 * from creation through filling to its emptying, and check that failures leave the previous
 * CARDS.DBF alone. The last ones look at the module's block, the export's screen and the result in
 * a separate reader.
 */
#include <gtest/gtest.h>
#include <sys/mount.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cstdio>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <string>
#include <vector>

#include "app/catalogue.h"
#include "app/dbase_export.h"
#include "app/files.h"
#include "platform/dbase_module.h"
#include "runtime/core/errors.h"
#include "runtime/core/external_module.h"
#include "runtime/core/clear.h"
#include "runtime/core/stop.h"
#include "runtime/files/file_statements.h"
#include "runtime/screen/video.h"
#include "runtime/screen/window.h"
#include "tests/app/app_fixture.h"
#include "tests/support/hex.h"

namespace vd::app {
namespace {

namespace fs = std::filesystem;

// The export's date goes into the header, so header() and this constant must change together.
const platform::LocalTime kToday{2026, 12, 21, 9, 30, 0, 0};

// The fields stand in the order of the DBF record, so the aggregate initialisers below read like a
// row of the file.
struct Card {
  std::string last, first, company, number;
  double year, price, value;
  std::string scan;
};

// Cuts as well as pads: a text longer than n loses its tail, as it must in a field of fixed width.
std::string padded(const std::string& s, size_t n) { return (s + std::string(n, ' ')).substr(0, n); }
// The text must not be longer than n, because the unsigned difference would wrap round. The
// longest number here, "1234567.8900000000", has 18 characters for a width of 20.
std::string right(const std::string& s, size_t n) { return std::string(n - s.size(), ' ') + s; }

// CARDS.DBF as the dBASE III format has it, built here from the format's own description.
std::string header(uint32_t records) {
  // The year is stored as years since 1900, so 2026 gives 126; 0x0C and 0x15 are month 12 and day
  // 21.
  std::string h = {'\x03', static_cast<char>(126), '\x0C', '\x15'};  // 2026-12-21
  // The record count is little-endian: 4 records give the bytes 04 00 00 00.
  for (int i = 0; i < 4; ++i) h += static_cast<char>(records >> (8 * i));
  // The length is given explicitly because the literal holds a zero byte, where a plain C string
  // would end. 289 is 32 bytes of file header, 8 descriptors of 32 bytes and the closing 0x0D; as
  // 0x0121 it is stored 21 01.
  h += std::string("\x21\x01\x88\x00", 4);  // header 289 bytes, record 136
  h += std::string(17, '\0') + std::string("\x01\x00\x00", 3);  // byte 29: code page 437
  const struct {
    const char* name;
    char type;
    int length, decimals;
  } fields[] = {{"LASTNAME", 'C', 20, 0}, {"FIRSTNAME", 'C', 15, 0}, {"COMPANY", 'C', 20, 0},
                {"NUMBER", 'C', 8, 0},    {"YEAR", 'N', 20, 10},    {"PRICE", 'N', 20, 10},
                {"VALUE", 'N', 20, 10},   {"SCANIMAGE", 'C', 12, 0}};
  for (const auto& f : fields) {
    // Each descriptor is 32 bytes, zero wherever nothing is set: the name from byte 0, the type at
    // 11, the length at 16 and the decimals at 17. Starting from zeros also ends a short name such
    // as "YEAR" properly.
    std::string d(32, '\0');
    d.replace(0, std::string(f.name).size(), f.name);
    d[11] = f.type;
    d[16] = static_cast<char>(f.length);
    d[17] = static_cast<char>(f.decimals);
    h += d;
  }
  return h + "\x0D";
}

// One record: the deletion flag, the texts blank padded, the numbers as dBASE's N20.10 text.
std::string record(const Card& c, const std::string& year, const std::string& price, const std::string& value) {
  // The widths add up to the record length in the header: 1 + 20 + 15 + 20 + 8 + 3 * 20 + 12 =
  // 136. The numbers come in as finished text, so the expectation does not lean on any number
  // formatting.
  return " " + padded(c.last, 20) + padded(c.first, 15) + padded(c.company, 20) + padded(c.number, 8) +
         right(year, 20) + right(price, 20) + right(value, 20) + padded(c.scan, 12);
}

class DbaseExport : public AppTest {
 protected:
  void SetUp() override {
    AppTest::SetUp();
    platform::set_fixed_time(&kToday);
    reset_dbase_block();
    // The hook captures this, so TearDown must take it out before the fixture goes away. The
    // screen is copied at the moment of the STOP because the export closes its own screen before
    // it returns.
    set_stop_prompt([this](std::string_view text) {
      stops.emplace_back(text);
      under_stop.push_back(con.screen_text());
    });
  }
  void TearDown() override {
    set_stop_prompt(nullptr);
    reset_dbase_block();
    AppTest::TearDown();
  }
  // Has to come before add_card. A failed ASSERT in a helper ends only the helper, and the test
  // that called it goes on.
  void open_files() {
    call("G_OPENFILES");
    ASSERT_TRUE(is_shared(CARDS2));
  }
  static void add_card(const Card& c) {
    // The record buffer is shared by all adds, so it is cleared first to keep anything of the
    // previous card out of this one.
    clear(CARDS2.record, 0);
    CARDS2.record.set(CAR_LASTNAME, Value::of_text(c.last));
    CARDS2.record.set(CAR_FIRSTNAME, Value::of_text(c.first));
    CARDS2.record.set(CAR_COMPANY, Value::of_text(c.company));
    CARDS2.record.set(CAR_NUMBER, Value::of_text(c.number));
    CARDS2.record.set(CAR_YEAR, Value::of_real(c.year));
    CARDS2.record.set(CAR_PRICE, Value::of_real(c.price));
    CARDS2.record.set(CAR_VALUE, Value::of_real(c.value));
    CARDS2.record.set(CAR_SCANIMAGE, Value::of_text(c.scan));
    add(CARDS2);
    ASSERT_EQ(error_code(), 0);
  }
  // Reads in binary so that bytes such as 0x1A and 0x0D arrive unchanged. A file that cannot be
  // opened gives an empty string, which a comparison then reports.
  static std::string contents(const fs::path& p) {
    std::ifstream in(p, std::ios::binary);
    return {std::istreambuf_iterator<char>(in), {}};
  }
  // Replaces whatever the file held; the temporary stream is closed at the end of the statement,
  // so the export sees the complete contents.
  static void put(const fs::path& p, const std::string& s) { std::ofstream(p, std::ios::binary) << s; }

  std::vector<std::string> stops;
  std::vector<std::string> under_stop;  // the screen as each STOP found it
};

// The cards cover the edges of the format: a negative value and an empty scan name (Aaron), a
// company of exactly 20 characters (Ruth), and last names in mixed, upper and lower case for the
// sort order.
const Card kMays{"Mays", "Willie", "Topps", "244", 1959, 12.5, 150, "S7500595.PCX"};
const Card kAaron{"Aaron", "Hank", "Bowman", "170", 1954, 0, -12.5, ""};
const Card kRuth{"RUTH", "Babe", "Goudey Gum Co Boston", "53", 1933, 1234567.89, 99999.99, "RUTH.PCX"};
const Card kRipken{"ripken", "Cal", "Fleer", "U-1", 1982, 0.01, 0, "CAL"};

TEST_F(DbaseExport, WritesEveryCardInNameOrderWithEveryField) {
  open_files();
  put("CARDS.DBF", "an older export, longer than the new one will be at its start");
  // Added out of order on purpose. The expected order Aaron, Mays, ripken, RUTH ignores case; by
  // byte values RUTH would come before ripken.
  for (const Card& c : {kMays, kRuth, kAaron, kRipken}) add_card(c);
  call("CONVERT_DBF");
  // The streamed message is evaluated only if the expectation fails, so front() is not called on
  // an empty vector.
  EXPECT_TRUE(stops.empty()) << stops.front();
  const std::string expected =
      header(4) + record(kAaron, "1954.0000000000", "0.0000000000", "-12.5000000000") +
      record(kMays, "1959.0000000000", "12.5000000000", "150.0000000000") +
      record(kRipken, "1982.0000000000", "0.0100000000", "0.0000000000") +
      record(kRuth, "1933.0000000000", "1234567.8900000000", "99999.9900000000") + "\x1A";
  const std::string written = contents("CARDS.DBF");
  // An ASSERT, because the substr and back calls below need the full 289 + 4 * 136 + 1 = 834
  // bytes.
  ASSERT_EQ(written.size(), expected.size());
  EXPECT_EQ(test::hex(written.substr(0, 289)), test::hex(expected.substr(0, 289)));
  // Compared record by record so that a failure names the one that differs; record 2, for example,
  // starts at 289 + 272 = 561.
  for (size_t r = 0; r < 4; ++r) EXPECT_EQ(written.substr(289 + r * 136, 136), expected.substr(289 + r * 136, 136)) << r;
  EXPECT_EQ(written.back(), '\x1A');
  // The model is left empty for the next export, and both file sets are shared again.
  EXPECT_EQ(contents("MODEL.DBF"), header(0) + "\x1A");
  EXPECT_TRUE(is_shared(CARDS2));
  EXPECT_TRUE(is_shared(CONFIG2));
  EXPECT_EQ(records(CARDS2), 4);
}

TEST_F(DbaseExport, NoCardsGiveAnEmptyCopyOfTheModel) {
  open_files();
  call("CONVERT_DBF");
  EXPECT_TRUE(stops.empty());
  EXPECT_EQ(contents("CARDS.DBF"), header(0) + "\x1A");
  EXPECT_EQ(contents("CARDS.DBF"), contents("MODEL.DBF"));
  // Only what belongs there: the files, their keys, the model and the export.
  for (const auto& entry : fs::directory_iterator(dir_)) {
    const std::string name = entry.path().filename().string();
    // The prefixes let through the data files with their keys; a temporary file left behind by the
    // export would fail here under its name.
    EXPECT_TRUE(name.starts_with("CARDS2.") || name.starts_with("CONFIG2.") || name == "MODEL.DBF" ||
                name == "CARDS.DBF")
        << name;
  }
}

TEST_F(DbaseExport, ASecondExportHasTheCardsOnce) {
  open_files();
  add_card(kMays);
  call("CONVERT_DBF");
  add_card(kAaron);
  call("CONVERT_DBF");
  const std::string written = contents("CARDS.DBF");
  // Two records, not three: had the model kept Mays from the first export, he would be in the file
  // twice.
  EXPECT_EQ(written.size(), 289u + 2 * 136 + 1);
  EXPECT_EQ(written.substr(4, 4), std::string("\x02\0\0\0", 4));
}

TEST_F(DbaseExport, AModelLeftFilledIsEmptiedBeforeItIsFilled) {
  open_files();
  add_card(kMays);
  call("CONVERT_DBF");
  // An export that ended between the model's close and its emptying left it with its records.
  fs::copy_file("CARDS.DBF", "MODEL.DBF", fs::copy_options::overwrite_existing);
  call("CONVERT_DBF");
  // Room for one record, 426 bytes; with the leftover record still in the model it would be 562.
  EXPECT_EQ(contents("CARDS.DBF").size(), 289u + 136 + 1);
}

TEST_F(DbaseExport, TheModelComesFromWhereItWasLeftInAnyCase) {
  open_files();
  add_card(kMays);
  // A model of its own field names: only its record layout matters.
  const platform::DbaseField own[] = {{"NACHNAME", 'C', 20, 0}, {"VORNAME", 'C', 15, 0}, {"FIRMA", 'C', 20, 0},
                                      {"NUMMER", 'C', 8, 0},    {"JAHR", 'N', 20, 10},   {"PREIS", 'N', 20, 10},
                                      {"WERT", 'N', 20, 10},    {"BILD", 'C', 12, 0}};
  // The lower-case name is the point: on a case-sensitive file system it is a different file from
  // MODEL.DBF, so the export has to find it by a search that ignores case.
  ASSERT_EQ(platform::create_dbase_file("model.dbf", own), 0);
  call("CONVERT_DBF");
  EXPECT_TRUE(stops.empty());
  const std::string written = contents("CARDS.DBF");
  // The first field descriptor follows the 32-byte file header, so the export took over the
  // model's own names.
  EXPECT_EQ(written.substr(32, 8), "NACHNAME");
  EXPECT_EQ(written.substr(289, 136), record(kMays, "1959.0000000000", "12.5000000000", "150.0000000000"));
  EXPECT_FALSE(fs::exists("MODEL.DBF"));  // the one there was used, not a second one made
}

// A model left by an earlier export, made before models said their code page (byte 29 is 0),
// gives a CARDS.DBF marked as code page 437; a model that names another code page keeps it.
TEST_F(DbaseExport, AModelWithoutACodePageMarkIsMarkedAs437) {
  open_files();
  add_card(kMays);
  for (const auto& [mark, written] : {std::pair{'\x00', '\x01'}, {'\x57', '\x57'}}) {
    std::string model = header(0) + "\x1A";
    // header() sets this byte to 1, so it is overwritten for each case. The model is written
    // afresh in each round, since the export marks the model too.
    model[29] = mark;
    std::ofstream("MODEL.DBF", std::ios::binary) << model;
    call("CONVERT_DBF");
    EXPECT_TRUE(stops.empty());
    EXPECT_EQ(contents("CARDS.DBF")[29], written) << int(mark);
    EXPECT_EQ(contents("MODEL.DBF")[29], written) << int(mark);
  }
}

// What goes wrong is told at the STOP prompt, and CARDS.DBF stays as it was.
TEST_F(DbaseExport, FailuresReachTheStopPromptAndKeepTheOldExport) {
  struct Case {
    const char* what;
    // An empty string stands for the second case, where a valid dBASE file with a single
    // 20-character field is created instead.
    std::string model;  // MODEL.DBF's contents before the export
    const char* told;  // as the prompt shows it
  };
  const Case cases[] = {
      {"not a dBASE file", "Last Name  First Name\r\n", "'Cannot Empty MODEL.DBF: INVALID FORMAT'"},
      {"another record layout", "", "'Cannot Write MODEL.DBF: INVALID DATA'"},
  };
  open_files();
  add_card(kMays);
  for (const Case& c : cases) {
    // Both lists are emptied for each case so that index 0 belongs to the export just run.
    stops.clear();
    under_stop.clear();
    if (c.model.empty()) {
      const platform::DbaseField other[] = {{"NAME", 'C', 20, 0}};
      ASSERT_EQ(platform::create_dbase_file("MODEL.DBF", other), 0);
    } else {
      put("MODEL.DBF", c.model);
    }
    put("CARDS.DBF", "the previous export");
    call("CONVERT_DBF");
    // Guards the indexing below, and also shows that one failure brings one STOP, not a series of
    // them.
    ASSERT_EQ(stops.size(), 1u) << c.what;
    EXPECT_EQ(stops[0], c.told) << c.what;
    // The STOP stands over the export's screen, drawn whole.
    for (const char* shown : {"Copying", "CARDS.DBF", "WORKING..."})
      EXPECT_NE(under_stop[0].find(shown), std::string::npos) << c.what << ": " << shown;
    EXPECT_EQ(contents("CARDS.DBF"), "the previous export") << c.what;
    EXPECT_TRUE(is_shared(CARDS2)) << c.what;
    EXPECT_TRUE(is_shared(CONFIG2)) << c.what;
    EXPECT_EQ(current_screen(), nullptr) << c.what;  // the export screen is gone
  }
}

TEST_F(DbaseExport, AFullDiskIsToldAndKeepsTheOldExport) {
  const fs::path small = dir_ / "small";
  fs::create_directory(small);
  // Mounting needs privileges that an ordinary test run may lack, so the test is skipped then.
  if (mount("tmpfs", small.c_str(), "tmpfs", 0, "size=256k") != 0) GTEST_SKIP() << "cannot mount a small file system here";
  // Changed before the files are opened, and the cards are added before the disk is filled, since
  // they need room themselves.
  fs::current_path(small);
  open_files();
  for (int i = 0; i < 40; ++i) add_card({"Player" + std::to_string(i), "", "Topps", "", 1960.0 + i, 1, 2, ""});
  put("CARDS.DBF", "the previous export");
  // Fill the disk, then give back one page: not room for forty records.
  {
    // Each chunk is flushed so that a full disk shows in the stream's state; the next write then
    // fails and ends the loop.
    std::ofstream filler("FILLER", std::ios::binary);
    const std::string chunk(4096, 'x');
    while (filler.write(chunk.data(), chunk.size())) filler.flush();
  }
  // The export needs 289 + 40 * 136 + 1 = 5730 bytes, more than the 4096 freed here, so it can
  // start writing but not finish.
  fs::resize_file("FILLER", fs::file_size("FILLER") - 4096);
  call("CONVERT_DBF");
  ASSERT_EQ(stops.size(), 1u);
  // Only the reason is compared, from the first ": " on, which leaves open at which step the disk
  // ran full.
  EXPECT_EQ(stops[0].substr(stops[0].find(": ")), ": DISK FULL'") << stops[0];
  EXPECT_EQ(contents("CARDS.DBF"), "the previous export");
  EXPECT_TRUE(is_shared(CARDS2));
  // The order matters: umount refuses a file system that is still in use, be it by an open file or
  // as the current directory.
  reset_file_engine();
  fs::current_path(dir_);
  umount(small.c_str());
}

TEST_F(DbaseExport, TheBlockIsPassedAsItselfSoTheModuleKeepsItsWorkArea) {
  const Place block = Place::memory(Shape::group(kDbaseBlockLength), DBASE_BLOCK.data());
  call_module("DB3OPEN", {block});  // no MODEL.DBF here
  EXPECT_EQ(platform::dbase_block_status({DBASE_BLOCK.data(), kDbaseBlockLength}), 2);
  reset_dbase_block();  // the block's storage is made anew
  // A new Place is needed because the first one points to the storage that the reset replaced.
  const Place fresh = Place::memory(Shape::group(kDbaseBlockLength), DBASE_BLOCK.data());
  // read() turns the place into a value, so the module's status lands in the copy and the block
  // still shows 0, where passing the place itself gave 2.
  call_module("DB3OPEN", {read(fresh)});  // a copy: the block stays as it was
  EXPECT_EQ(platform::dbase_block_status({DBASE_BLOCK.data(), kDbaseBlockLength}), 0);
}

TEST_F(DbaseExport, ItsScreenCellByCell) {
  // The screen of the export menu beneath, so that a cell left out would show it.
  platform::Cell beneath{'#', 0x17};
  for (int r = 0; r < 25; ++r)
    for (int c = 0; c < 80; ++c) con.cell(r, c) = beneath;
  open_screen(convert_dbf_screen());
  // Rows and columns are 1-based here. The box spans rows 13 to 18 and columns 30 to 50; its
  // shadow lies one row lower and two columns to the right. The cells just outside, such as
  // (13,51), (19,31) and (19,53), pin down where the shadow starts and ends.
  struct Cell {
    int row, column;
    const char* text;
    uint8_t colour;
  } cells[] = {
      {1, 1, " ", 0x4B},           {19, 80, " ", 0x4B},          {12, 30, "   ", 0x4B},
      {20, 1, " ", 0x44},          {25, 80, " ", 0x44},          {13, 30, "\xC9\xCD", 0x5E},
      {13, 50, "\xBB", 0x5E},      {18, 30, "\xC8", 0x5E},       {18, 50, "\xBC", 0x5E},
      {14, 30, "\xBA ", 0x5E},     {14, 50, "\xBA", 0x5E},       {13, 51, " ", 0x4B},
      {14, 51, "  ", 0x00},        {19, 52, " ", 0x00},          {19, 32, " ", 0x00},
      {19, 31, " ", 0x4B},         {19, 53, " ", 0x4B},          {14, 37, "Copying", 0x5E},
      {15, 36, "CARDS.DBF", 0x5E}, {17, 36, "WORKING...", 0xDB}, {16, 31, " ", 0x5E},
  };
  for (const Cell& cell : cells) {
    const std::string text = cell.text;
    EXPECT_EQ(read_characters(cell.row, cell.column, static_cast<int>(text.size())), text)
        << cell.row << "," << cell.column;
    // The attribute is read one cell at a time, so a text with only part of its colour right still
    // fails.
    for (size_t i = 0; i < text.size(); ++i)
      EXPECT_EQ(read_attribute(cell.row, cell.column + static_cast<int>(i)), cell.colour)
          << cell.row << "," << cell.column + static_cast<int>(i);
  }
  close_screen(convert_dbf_screen());
  // con.cell counts from 0, so this is the box's corner at row 13, column 30: closing the screen
  // must bring back what lay beneath.
  EXPECT_EQ(con.cell(12, 29), beneath);
}

// An independent reader: Debian's python3-dbfread reads every record back with its values.
TEST_F(DbaseExport, ADbaseReaderReadsEveryCardAndField) {
  if (system("/usr/bin/python3 -c 'import dbfread' 2>/dev/null") != 0) GTEST_SKIP() << "python3-dbfread is not installed";
  open_files();
  for (const Card& c : {kMays, kAaron, kRuth}) add_card(c);
  call("CONVERT_DBF");
  // The reader's error output is joined to its normal output, so a Python traceback ends up in the
  // failure message.
  FILE* p = popen(
      "/usr/bin/python3 -c 'import dbfread\n"
      "for r in dbfread.DBF(\"CARDS.DBF\"):\n"
      "  print(\"|\".join(str(v) for v in r.values()))' 2>&1",
      "r");
  ASSERT_NE(p, nullptr);
  std::string out;
  char buf[256];
  while (fgets(buf, sizeof buf, p)) out += buf;
  EXPECT_EQ(pclose(p), 0) << out;
  // Numeric fields come back as floats, hence 1954.0, while NUMBER is a text field and stays 170.
  // Aaron's blank scan name reads as an empty string, which leaves the bar at the end of his line.
  EXPECT_EQ(out,
            "Aaron|Hank|Bowman|170|1954.0|0.0|-12.5|\n"
            "Mays|Willie|Topps|244|1959.0|12.5|150.0|S7500595.PCX\n"
            "RUTH|Babe|Goudey Gum Co Boston|53|1933.0|1234567.89|99999.99|RUTH.PCX\n");
}

}  // namespace
}  // namespace vd::app

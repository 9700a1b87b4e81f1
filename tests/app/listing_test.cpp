// The three listings on the virtual console with the printer a file: every byte as the tables
// lay it out, page breaks, the orders of the three keys, Ctrl-Esc and other keys typed while a
// listing prints, the current card restored, and a printer that fails.
#include <gtest/gtest.h>
#include <stdlib.h>

#include <filesystem>
#include <fstream>
#include <iterator>
#include <string>
#include <vector>

#include "app/catalogue.h"
#include "app/procedures.h"
#include "platform/printer.h"
#include "runtime/core/stop.h"
#include "runtime/report/report_output.h"
#include "tests/app/app_fixture.h"
#include "tests/app/card_set.h"

namespace vd::app {
namespace {

constexpr uint16_t kEscWord = 0x011B;
constexpr uint8_t kCtrl = 0x04;

// Binary, so that CR, LF and form feed come back as written. A file that is not there gives an
// empty string, so a listing that never printed shows up as a mismatch.
std::string slurp(const std::filesystem::path& path) {
  std::ifstream in(path, std::ios::binary);
  return {std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>()};
}

// The text at 1-based column `column` of a line.
void put(std::string& line, int column, std::string_view text) { line.replace(static_cast<size_t>(column - 1), text.size(), text); }
std::string pad(std::string_view text, size_t width) {
  std::string s(text.substr(0, width));
  return s + std::string(width - s.size(), ' ');
}

const std::string kDate = pad("May 17, 2024", 21);

// The page header of Part-table rows 1 to 6.
std::string page_header(const std::string& order_line) {
  std::string date_line = std::string(23, ' ') + "As of Date:" + std::string(23, ' ');
  put(date_line, 37, kDate);
  std::string headings(121, ' ');
  for (auto [column, text] : {std::pair{13, "PLAYER'S NAME"}, {53, "COMPANY"}, {77, "NUMBER"}, {90, "YEAR"},
                              {103, "PRICE"}, {117, "VALUE"}})
    put(headings, column, text);
  // ESC SI turns on condensed print, without which the 131 dashes would not fit an 80-column line;
  // the DC2 in the footer turns it off again, so each header has to send it anew.
  return std::string(32, ' ') + "VALDERON LISTING\n\r" + date_line + "\n\r" + order_line + "\n\n\r" +
         "\x1b\x0f\n\r" + headings + "\n\r" + std::string(131, '-') + "\r\n\r";
}
const std::string kByName = std::string(27, ' ') + "Sorted by Player Last Name";
const std::string kByYear = std::string(33, ' ') + "Sorted by Year";
const std::string kByCompany = std::string(29, ' ') + "Sorted by Card Company";

// Price and value come already right-aligned in 10 characters. The value then covers columns 112
// to 121 and ends with the line; a longer one would lengthen the line.
std::string detail(std::string_view name, std::string_view company, std::string_view number, std::string_view year,
                   std::string_view price, std::string_view value) {
  std::string line(121, ' ');
  put(line, 13, pad(name, 35));
  put(line, 53, pad(company, 20));
  put(line, 77, pad(number, 8));
  put(line, 90, year);
  put(line, 98, price);
  put(line, 112, value);
  return line + "\r\n\r";
}

// The footer after `fill` line feeds.
std::string page_footer(int fill, std::string_view page) {
  // A page has room for 50 cards and `fill` is what is left of it: three cards need 47 line feeds,
  // a full page none. `page` is the number right-aligned in three characters.
  return "\r" + std::string(static_cast<size_t>(fill), '\n') + " \x12\n\r" + std::string(36, ' ') + "PAGE " +
         std::string(page) + "\r\n\r\f\r";
}

// Sends the printer into a file in the test's directory, fixes the clock at the date in kDate and
// gathers the stop texts, so a test can compare what was printed and what the user was told.
class Listings : public AppTest {
 protected:
  void SetUp() override {
    AppTest::SetUp();
    if (const char* v = getenv(platform::kPrinterVariable)) saved_ = v;
    setenv(platform::kPrinterVariable, (dir_ / "PRINTER.OUT").c_str(), 1);
    platform::printer_reset();
    reset_print_failure();
    static const platform::LocalTime t{2024, 5, 17, 13, 45, 12, 34};
    platform::set_fixed_time(&t);
    set_stop_prompt([this](std::string_view text) { stops.emplace_back(text); });
  }
  void TearDown() override {
    set_stop_prompt(nullptr);
    platform::printer_reset();
    if (saved_) setenv(platform::kPrinterVariable, saved_->c_str(), 1);
    else unsetenv(platform::kPrinterVariable);
    AppTest::TearDown();
  }
  std::string printed() { return slurp(dir_ / "PRINTER.OUT"); }

  // Empty when the variable was not set at the start. TearDown has to tell that from a variable
  // set to an empty text: the one is unset again, the other put back.
  std::optional<std::string> saved_;
  std::vector<std::string> stops;
};

// A few cards: a 35-character name, a zero price, a negative value, and a card whose name and
// year are blank, which is in no name key.
const std::vector<TestCard> kFewCards = {
    {"Ripken", "Cal", "Topps", "21", 1982, 12.5, 100},
    {"Abcdefghijklmnopqrst", "Abcdefghijklmn", "Fleer", "1234567", 1959, 0, -5.25},
    {"", "", "Donruss", "7", 0, 3, 4},
    {"Mantle", "Mickey", "Bowman", "253", 1951, 99999.99, 1234.5},
};

// Three of the four cards print, by last name; the one without a name is absent. A zero price
// comes out as ten blanks and the value -5.25 as $5.25, without its sign. Three cards on the page
// leave 50 - 3 = 47 line feeds before the footer.
TEST_F(Listings, TheListingByNameHasEveryByteTheTablesGive) {
  make_card_set(kFewCards);
  call("LASTN_RPT");
  const std::string expected =
      "\r" + page_header(kByName) +
      detail("Abcdefghijklmn Abcdefghijklmnopqrst", "Fleer", "1234567", "1959", "          ", "     $5.25") +
      detail("Mickey Mantle", "Bowman", "253", "1951", "$99,999.99", " $1,234.50") +
      detail("Cal Ripken", "Topps", "21", "1982", "    $12.50", "   $100.00") + "\r" + page_footer(47, "  1");
  EXPECT_EQ(printed(), expected);
  EXPECT_TRUE(stops.empty());
  EXPECT_EQ(to_long(read(global(REPORT_PAGE))), 1);
}

TEST_F(Listings, SixtyCardsBreakThePageAfterFifty) {
  std::vector<TestCard> cards;
  // The numbers 100 to 159 all have three digits, so the names sort as text in the order they are
  // made and the loop below can expect them by counting.
  for (int i = 0; i < 60; ++i) cards.push_back({"Player" + std::to_string(100 + i), "A", "Topps", "1", 1990, 1, 2});
  make_card_set(cards);
  call("LASTN_RPT");
  std::string expected = "\r" + page_header(kByName);
  for (int i = 0; i < 60; ++i) {
    // Before the 51st card (i is 50) page 1 ends, with nothing left to fill, and a new header
    // follows. The ten cards on page 2 leave 40 line feeds.
    if (i == 50) expected += page_footer(0, "  1") + page_header(kByName);
    expected += detail("A Player" + std::to_string(100 + i), "Topps", "1", "1990", "     $1.00", "     $2.00");
  }
  expected += "\r" + page_footer(40, "  2");
  EXPECT_EQ(printed(), expected);
  EXPECT_EQ(to_long(read(global(REPORT_PAGE))), 2);
}

// Cards that share a year or a company test the rest of the key: Hank Aaron and Smith are both
// 1990 and both Topps, and the last name puts Aaron first. By name, Bob Aaron precedes Hank
// although he was added later.
TEST_F(Listings, EachListingHasTheOrderOfItsKey) {
  make_card_set({{"Smith", "Ozzie", "Topps", "1", 1990, 0, 0},
                 {"Aaron", "Hank", "Topps", "2", 1990, 0, 0},
                 {"Brett", "George", "Bowman", "3", 1975, 0, 0},
                 {"Aaron", "Bob", "Upper Deck", "4", 1995, 0, 0}});
  struct Case {
    const char* procedure;
    std::string order_line;
    std::vector<std::string> names;
  } cases[] = {
      {"LASTN_RPT", kByName, {"Bob Aaron", "Hank Aaron", "George Brett", "Ozzie Smith"}},
      {"YEAR_RPT", kByYear, {"George Brett", "Hank Aaron", "Ozzie Smith", "Bob Aaron"}},
      {"CC_RPT", kByCompany, {"George Brett", "Hank Aaron", "Ozzie Smith", "Bob Aaron"}},
  };
  for (const Case& c : cases) {
    std::filesystem::remove(dir_ / "PRINTER.OUT");
    call(c.procedure);
    const std::string out = printed();
    EXPECT_EQ(out.substr(1, page_header(c.order_line).size()), page_header(c.order_line)) << c.procedure;
    size_t at = 0;
    for (const std::string& name : c.names) {
      // The search starts after the last hit, so the names have to come in this order. The ASSERT
      // keeps npos from reaching `found + 1`, which would wrap to 0 and search from the top again.
      const size_t found = out.find(pad(name, 35), at);
      ASSERT_NE(found, std::string::npos) << c.procedure << " " << name;
      at = found + 1;
    }
  }
}

// Both keys are queued before the listing starts. The x is dropped and Ctrl-Esc takes effect after
// the first card, so 49 line feeds fill the page. The extra CR before the footer of a listing that
// runs to its end is absent here.
TEST_F(Listings, CtrlEscEndsAfterTheLineBeingPrintedAndRestoresTheCard) {
  make_card_set(kFewCards);
  get(CARDS2, 4);  // Mantle is current
  con.push_key('x');
  con.push_key(kEscWord, kCtrl);
  call("YEAR_RPT");
  EXPECT_EQ(printed(), "\r" + page_header(kByYear) +
                           detail("Mickey Mantle", "Bowman", "253", "1951", "$99,999.99", " $1,234.50") +
                           page_footer(49, "  1"));
  EXPECT_EQ(pointer(CARDS2), 4u);
  EXPECT_EQ(clip(read(CARDS2.field(CAR_LASTNAME)).bytes()), "Mantle");
  EXPECT_EQ(con.keys_queued(), 0u);
}

TEST_F(Listings, OtherKeysAreDroppedAndTheListingGoesOn) {
  make_card_set(kFewCards);
  close(CARDS2);
  share(CARDS2);  // no card is current
  for (char c : std::string("abc")) con.push_key(static_cast<uint16_t>(c));
  call("CC_RPT");
  const std::string out = printed();
  // All four cards: the one without a name has a company, so it is in the company key.
  EXPECT_NE(out.find(detail(" ", "Donruss", "7", "0000", "     $3.00", "     $4.00")), std::string::npos);
  EXPECT_NE(out.find(page_footer(46, "  1")), std::string::npos);
  EXPECT_EQ(con.keys_queued(), 0u);
  // No card was current: the buffer keeps the last card printed (Topps comes last by company).
  EXPECT_EQ(clip(read(CARDS2.field(CAR_LASTNAME)).bytes()), "Ripken");
}

TEST_F(Listings, APrinterThatFailsIsToldOnceAtTheEnd) {
  make_card_set(kFewCards);
  std::filesystem::create_directory(dir_ / "nothing");
  const char* saved_path = std::getenv("PATH");
  // Copied, since the setenv calls below may overwrite the string getenv points to.
  const std::string path = saved_path ? saved_path : "/usr/bin:/bin";
  // A sink that starts with | is a command, any other a file. The first case finds no lp, even on
  // a machine that has one, because PATH is an empty directory. `$$` is the shell's own process
  // number, so the shell kills itself; /dev/full refuses writes as a full disk does.
  struct Case {
    const char* sink;
    std::string search;  // PATH for the printer command
    const char* told;
  } cases[] = {
      {"|lp -d office", (dir_ / "nothing").string(), "'Error: lp NOT FOUND Printing Listing'"},
      {"|exit 3", path, "'Error: exit EXIT STATUS 3 Printing Listing'"},
      {"|cat > /dev/null; exit 3", path, "'Error: EXIT STATUS 3 Printing Listing'"},
      {"|kill -9 $$", path, "'Error: KILLED BY SIGNAL 9 Printing Listing'"},
      {"|/dev/null", path, "'Error: /dev/null CANNOT RUN Printing Listing'"},
      {"/dev/full", path, "'Error: DISK FULL Printing Listing'"},
  };
  for (const Case& c : cases) {
    stops.clear();
    setenv(platform::kPrinterVariable, c.sink, 1);
    setenv("PATH", c.search.c_str(), 1);
    call("LASTN_RPT");
    setenv("PATH", path.c_str(), 1);
    EXPECT_EQ(stops, (std::vector<std::string>{c.told})) << c.sink;
  }
  // The next listing that goes out is told nothing.
  stops.clear();
  setenv(platform::kPrinterVariable, (dir_ / "PRINTER.OUT").c_str(), 1);
  call("LASTN_RPT");
  EXPECT_TRUE(stops.empty());
}

}  // namespace

// Stands outside the unnamed namespace, so other test files can link to it. It makes `dir` the
// current directory for the work and goes back at the end; the engine is reset before that, while
// relative file names still lead to `dir`.
void write_three_cards(const std::filesystem::path& dir) {
  const auto old = std::filesystem::current_path();
  std::filesystem::current_path(dir);
  make_card_set({{"Ripken", "Cal", "Topps", "21", 1982, 12.5, 100},
                 {"Aaron", "Hank", "Bowman", "3", 1954, 0, 1234.5},
                 {"Mantle", "Mickey", "Topps", "253", 1952, 1, 2}});
  reset_file_engine();
  CARDS2.clear();  // the shared buffer as the program starts with it
  std::filesystem::current_path(old);
}

}  // namespace vd::app

// A full disk through the program binary on a pseudo-terminal: every message says that the disk
// is full, and a file the program writes whole (the text export, a listing) is left as it was.
// The collection lies on a small file system of its own (a tmpfs mounted here, as root) that
// the test fills once the program is up.
#include <gtest/gtest.h>
#include <sys/mount.h>
#include <unistd.h>

#include <filesystem>
#include <fstream>
#include <iterator>
#include <string>

// The harness first: its calls of the system's close and read are made before the file
// statements of the same names are declared.
#include "tests/support/pty_program.h"

#include "app/files.h"
#include "runtime/core/value.h"
#include "runtime/files/file_statements.h"

namespace vd::app {
namespace {

namespace fs = std::filesystem;
using namespace std::chrono_literals;
using vd::testing::PtyProgram;

const std::string kMainMenu = "Default Program Configuration";
const std::string kCtrlEsc = "\x1b[27;5u";
const std::string kStopQuestion = "Press Esc to quit program, Enter to continue";
constexpr uintmax_t kPage = 4096;  // what the small file system gives a file at a time

std::string contents(const fs::path& p) {
  std::ifstream in(p, std::ios::binary);
  return {std::istreambuf_iterator<char>(in), {}};
}

void add_card(int i) {
  CARDS2.clear();
  assign(CARDS2.field(CAR_LASTNAME), Value::of_text("Player" + std::to_string(i)));
  assign(CARDS2.field(CAR_FIRSTNAME), Value::of_text("Hank"));
  assign(CARDS2.field(CAR_YEAR), Value::of_long(1950 + i));
  add(CARDS2);
}

// Cards in dir until the card file's last page has no room for one more: the next card added
// needs a page of the disk.
void write_cards_to_a_page_end(const fs::path& dir) {
  const fs::path old = fs::current_path();
  fs::current_path(dir);
  create(CARDS2);
  uintmax_t before = fs::file_size("CARDS2.DAT");
  for (int i = 0; i < 1000; ++i) {
    add_card(i);
    const uintmax_t now = fs::file_size("CARDS2.DAT"), step = now - before;
    before = now;
    if (now % kPage + step > kPage) break;
  }
  close(CARDS2);
  reset_file_engine();
  CARDS2.clear();
  fs::current_path(old);
}

// Every page of the file system taken.
void fill(const fs::path& dir) {
  std::ofstream filler(dir / "FILLER", std::ios::binary);
  const std::string chunk(kPage, 'x');
  while (filler.write(chunk.data(), chunk.size())) filler.flush();
}

std::string screen_of(const PtyProgram& p) {
  std::string s;
  for (int r = 1; r <= 25; ++r) s += p.screen().row(r) + "\n";
  return s;
}

class FullDisk : public ::testing::Test {
 protected:
  void SetUp() override {
    char tmpl[] = "/tmp/vd-full-XXXXXX";
    dir_ = mkdtemp(tmpl);
    mounted_ = mount("tmpfs", dir_.c_str(), "tmpfs", 0, "size=512k") == 0;
  }
  void TearDown() override {
    if (mounted_) umount(dir_.c_str());
    fs::remove_all(dir_);
  }
  fs::path dir_;
  bool mounted_ = false;
};

TEST_F(FullDisk, EveryMessageSaysTheDiskIsFull) {
  if (!mounted_) GTEST_SKIP() << "cannot mount a small file system here";
  write_cards_to_a_page_end(dir_);
  std::ofstream(dir_ / "CARDS.TXT") << "the export of before\r\n";
  // A listing file whose last page has room for the start of a listing, not for all of it.
  const std::string listed(3 * kPage - 200, 'L');
  std::ofstream(dir_ / "LISTING.PRN") << listed;
  setenv("VALDERON_PRINTER", (dir_ / "LISTING.PRN").c_str(), 1);
  PtyProgram p(dir_, VALDERON_BINARY);
  unsetenv("VALDERON_PRINTER");
  ASSERT_TRUE(p.pass_logo());
  ASSERT_TRUE(p.read_until_shown(kMainMenu));
  fill(dir_);

  // Keys that end in the STOP window: its text, then Enter goes on to the menu named.
  const auto told = [&](const std::string& keys, const std::string& text, const std::string& menu) {
    p.send(keys);
    EXPECT_TRUE(p.read_until_shown(kStopQuestion)) << keys;
    EXPECT_TRUE(p.screen().shows(text)) << p.screen().row(13);
    p.send("\r");
    EXPECT_TRUE(p.read_until_shown(menu)) << screen_of(p);
  };
  p.send("e");
  ASSERT_TRUE(p.read_until_shown("Select Export File Type..."));
  told("a", "'Error: DISK FULL Writing CARDS.TXT'", "Select Export File Type...");
  EXPECT_EQ(contents(dir_ / "CARDS.TXT"), "the export of before\r\n");
  told("d", "'Cannot Create MODEL.DBF: DISK FULL'", "Select Export File Type...");  // its model cannot be made
  EXPECT_FALSE(fs::exists(dir_ / "CARDS.DBF"));
  p.send(kCtrlEsc);
  ASSERT_TRUE(p.read_until_shown("MAIN MENU")) << screen_of(p);
  p.send("p");
  ASSERT_TRUE(p.read_until_shown("Report Menu"));
  told("p", "'Error: DISK FULL Printing Listing'", "Report Menu");  // by player last name
  const std::string after = contents(dir_ / "LISTING.PRN");
  EXPECT_TRUE(after == listed) << after.size() << " bytes: " << after.substr(listed.size() < after.size() ? listed.size() : 0, 80);
  p.send(kCtrlEsc);

  // A card added: the halt says so, with the number the error has and the DOS error as DOS gave it.
  ASSERT_TRUE(p.read_until_shown("MAIN MENU")) << screen_of(p);
  p.send("b");
  ASSERT_TRUE(p.read_until_shown("BASEBALL CARD DISPLAY TABLE"));
  p.send("\x1b[2~");  // Ins
  ASSERT_TRUE(p.read_until_shown("Record will be Added"));
  p.send("Zorn\rZack\n");  // Ctrl-J is Ctrl-Enter: the form completes
  ASSERT_TRUE(p.read_until_shown("Program Halt"));
  ASSERT_TRUE(p.read_until_shown("Press any key to continue"));
  EXPECT_TRUE(p.screen().shows("ERROR CODE:5 DISK FULL")) << p.screen().row(14) << "\n" << p.screen().row(15);
  EXPECT_TRUE(p.screen().shows("DOS ERROR :5 ACCESS DENIED")) << p.screen().row(16);
  p.send("x");
  EXPECT_EQ(p.wait_exit(), 255);
  // Nothing of the exports' and the listing's work files is left behind.
  for (const auto& e : fs::directory_iterator(dir_)) {
    const std::string name = e.path().filename().string();
    EXPECT_TRUE(name.starts_with("CARDS2.") || name.starts_with("CONFIG2.") || name == "CARDS.TXT" ||
                name == "LISTING.PRN" || name == "FILLER" || name == "ROZOZEV.DMP")
        << name;
  }
}

}  // namespace
}  // namespace vd::app

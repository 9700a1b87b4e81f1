// What the exports and the listings of the program binary write for other programs to read: the
// dBASE file says which code page its bytes are in, and VALDERON_CHARSET=UTF-8 makes the text
// export and the listings (to a file or to a printer command) UTF-8, where code page 437 is the
// default. The program runs on a pseudo-terminal; the files are read afterwards.
#include <gtest/gtest.h>
#include <unistd.h>

#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <functional>
#include <iterator>
#include <string>

#include "tests/support/pty_program.h"

namespace vd {
namespace {

namespace fs = std::filesystem;
using namespace std::chrono_literals;
using vd::testing::PtyProgram;

const std::string kMainMenu = "Default Program Configuration";
const std::string kCtrlEsc = "\x1b\x1b";

std::string contents(const fs::path& p) {
  std::ifstream in(p, std::ios::binary);
  return {std::istreambuf_iterator<char>(in), {}};
}

// What a command prints on its standard output (and error), and its exit status.
std::string output_of(const std::string& command, int& status) {
  std::string out;
  FILE* p = popen((command + " 2>&1").c_str(), "r");
  if (!p) return out;
  char buf[512];
  while (size_t n = fread(buf, 1, sizeof buf, p)) out.append(buf, n);
  status = pclose(p);
  return out;
}

class BinaryExports : public ::testing::Test {
 protected:
  void SetUp() override {
    char tmpl[] = "/tmp/vd-exports-XXXXXX";
    dir_ = mkdtemp(tmpl);
    // Tony Peña's card: the ñ is byte 0xA4 in the card file.
    std::ofstream(dir_ / "cards.csv") << "lastname,firstname,company,number,year,price,value,scanimage,notes\n"
                                         "Peña,Tony,Topps,550,1982,1.50,4,,\n"
                                         "Aaron,Hank,Bowman,170,1954,7.25,300,,\n";
    const fs::path db = fs::path(VALDERON_BINARY).parent_path() / "valderon-db";
    ASSERT_EQ(std::system(("cd '" + dir_.string() + "' && '" + db.string() + "' import cards.csv >/dev/null 2>&1").c_str()), 0);
  }
  void TearDown() override { fs::remove_all(dir_); }

  // Reads until `done` says yes (true) or patience runs out.
  static bool wait_for(PtyProgram& p, const std::function<bool()>& done) {
    const auto deadline = std::chrono::steady_clock::now() + PtyProgram::kPatience;
    while (!done() && p.running() && std::chrono::steady_clock::now() < deadline) p.read_for(20ms);
    return done();
  }
  // The program with the settings given, from its start to the main menu.
  void start(std::unique_ptr<PtyProgram>& p, const std::string& charset, const std::string& printer) {
    testing::PtyOptions options;
    options.in_child = [charset, printer] {
      if (charset.empty()) unsetenv("VALDERON_CHARSET");
      else setenv("VALDERON_CHARSET", charset.c_str(), 1);
      setenv("VALDERON_PRINTER", printer.c_str(), 1);
    };
    p = std::make_unique<PtyProgram>(dir_, VALDERON_BINARY, options);
    ASSERT_TRUE(p->pass_logo());
    ASSERT_TRUE(p->read_until_shown(kMainMenu));
  }
  fs::path dir_;
};

// CARDS.DBF (a copy of the MODEL.DBF the build made) marks its bytes as code page 437, so a dBASE
// reader that trusts the mark, as python3-dbfread does by default, reads the accents; with
// VALDERON_CHARSET=UTF-8 too, since a dBASE file is code page 437 whatever that setting says.
TEST_F(BinaryExports, TheDbaseFileMarksItsCodePageAndAReaderReadsItsAccents) {
  if (std::system("/usr/bin/python3 -c 'import dbfread' 2>/dev/null") != 0) GTEST_SKIP() << "python3-dbfread is missing";
  for (const std::string charset : {"", "UTF-8"}) {
    SCOPED_TRACE("VALDERON_CHARSET=" + charset);
    fs::remove(dir_ / "CARDS.DBF");
    std::unique_ptr<PtyProgram> p;
    start(p, charset, (dir_ / "out.prn").string());
    p->send("e");
    ASSERT_TRUE(p->read_until_shown("Select Export File Type..."));
    p->send("\r");  // " Dbase III/Dbase III+ (*.DBF) "
    ASSERT_TRUE(wait_for(*p, [&] { return fs::exists(dir_ / "CARDS.DBF"); }));
    p->send(kCtrlEsc);
    ASSERT_TRUE(p->read_until_shown("MAIN MENU"));
    p->send(kCtrlEsc);
    EXPECT_EQ(p->wait_exit(), 0);
    const std::string dbf = contents(dir_ / "CARDS.DBF");
    ASSERT_GT(dbf.size(), 32u);
    EXPECT_EQ(static_cast<unsigned char>(dbf[29]), 0x01) << "the language driver mark of code page 437";
    EXPECT_NE(dbf.find("Pe\xA4" "a"), std::string::npos);
    int status = 0;
    const std::string read = output_of("cd '" + dir_.string() + "' && /usr/bin/python3 -c 'import dbfread\n"
                                       "for r in dbfread.DBF(\"CARDS.DBF\"): print(r[\"LASTNAME\"])'",
                                       status);
    EXPECT_EQ(status, 0) << read;
    EXPECT_EQ(read, "Aaron\nPeña\n");
  }
}

// The text export and the listings, to a file and to a printer command, in code page 437 by
// default and in UTF-8 with VALDERON_CHARSET=UTF-8; the columns stay where they were (a
// character is a character, whatever its bytes).
TEST_F(BinaryExports, TheCharsetSettingMakesTheTextExportAndTheListingsUtf8) {
  struct Case {
    std::string charset, printer, pena;
  };
  const std::string to_file = "out.prn", to_command = "|cat >> out.prn";
  const Case cases[] = {
      {"", to_file, "Pe\xA4" "a"},
      {"UTF-8", to_file, "Peña"},
      {"utf8", to_command, "Peña"},
      {"437", to_command, "Pe\xA4" "a"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE("VALDERON_CHARSET=" + c.charset + " VALDERON_PRINTER=" + c.printer);
    fs::remove(dir_ / "CARDS.TXT");
    fs::remove(dir_ / "out.prn");
    std::unique_ptr<PtyProgram> p;
    start(p, c.charset, c.printer == to_file ? (dir_ / to_file).string() : c.printer);
    p->send("p");
    ASSERT_TRUE(p->read_until_shown("Report Menu"));
    p->send("p");  // " Player Last Name "
    ASSERT_TRUE(wait_for(*p, [&] { return contents(dir_ / "out.prn").find("PAGE   1") != std::string::npos; }));
    p->send(kCtrlEsc);
    ASSERT_TRUE(p->read_until_shown("MAIN MENU"));
    p->send("e");
    ASSERT_TRUE(p->read_until_shown("Select Export File Type..."));
    p->send("a");  // " ASCII Text File (*.TXT) "
    ASSERT_TRUE(wait_for(*p, [&] { return fs::exists(dir_ / "CARDS.TXT"); }));
    p->send(kCtrlEsc);
    ASSERT_TRUE(p->read_until_shown("MAIN MENU"));
    p->send(kCtrlEsc);
    EXPECT_EQ(p->wait_exit(), 0);

    const std::string text = contents(dir_ / "CARDS.TXT");
    const std::string line = c.pena + std::string(16, ' ') + "Tony           Topps               550     1982      4\r\n";
    EXPECT_NE(text.find("\r\n" + line), std::string::npos) << text;
    const std::string listing = contents(dir_ / "out.prn");
    EXPECT_NE(listing.find("Tony " + c.pena), std::string::npos) << listing;
    if (c.pena == "Peña") {
      EXPECT_EQ(text.find('\xA4'), std::string::npos);
      EXPECT_EQ(listing.find('\xA4'), std::string::npos);
    }
  }
}

}  // namespace
}  // namespace vd

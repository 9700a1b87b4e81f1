#include "platform/dos_names.h"

#include <gtest/gtest.h>
#include <unistd.h>

#include <cctype>
#include <filesystem>
#include <fstream>

namespace vd::platform {
namespace {

namespace fs = std::filesystem;

// A small tree in a temporary directory, which is also the current directory while a test runs:
//   pics/card1.pcx   Data/CARDS2.DAT   plain (a file)   BOTH.TXT and both.txt   link -> pics
class DosNames : public ::testing::Test {
 protected:
  void SetUp() override {
    char tmpl[] = "/tmp/vd-dos-names-XXXXXX";
    ASSERT_NE(mkdtemp(tmpl), nullptr);
    root_ = fs::canonical(tmpl);
    old_cwd_ = fs::current_path();
    fs::create_directory(root_ / "pics");
    fs::create_directory(root_ / "Data");
    touch("pics/card1.pcx");
    touch("Data/CARDS2.DAT");
    touch("plain");
    touch("BOTH.TXT");
    touch("both.txt");
    fs::create_directory_symlink(root_ / "pics", root_ / "link");
    fs::current_path(root_);
  }
  void TearDown() override {
    fs::current_path(old_cwd_);
    fs::remove_all(root_);
  }
  void touch(const char* name) { std::ofstream(root_ / name) << "x"; }
  std::string at(const char* name) { return (root_ / name).string(); }

  fs::path root_, old_cwd_;
};

TEST_F(DosNames, FindsExistingFilesRegardlessOfCaseAndSeparator) {
  struct Case {
    const char* name;
    int error;
    const char* found;  // relative to the temporary directory
  };
  const Case cases[] = {
      {"PICS\\CARD1.PCX", 0, "pics/card1.pcx"},
      {"pics/Card1.Pcx", 0, "pics/card1.pcx"},
      {"C:PICS\\CARD1.PCX", 0, "pics/card1.pcx"},
      {".\\PICS\\..\\pics\\CARD1.PCX", 0, "pics/card1.pcx"},
      {"data\\cards2.dat", 0, "Data/CARDS2.DAT"},
      {"BOTH.TXT", 0, "BOTH.TXT"},  // the exact name first
      {"both.txt", 0, "both.txt"},
      {"Both.Txt", 0, "BOTH.TXT"},  // else the lowest in byte order
      {"NOPE\\CARD1.PCX", 3, nullptr},
      {"PLAIN\\CARD1.PCX", 3, nullptr},  // a file where a directory should be
      {"PICS\\NOPE.PCX", 2, nullptr},
      {"PICS\\\\CARD1.PCX", 3, nullptr},
      {"PICS\\", 3, nullptr},
      {"", 3, nullptr},
      {"PICS\\CARD?.PCX", 2, nullptr},
      {"PI*\\CARD1.PCX", 3, nullptr},
  };
  for (const Case& c : cases) {
    std::string path = "unchanged";
    EXPECT_EQ(dos_resolve(c.name, NameUse::existing, path), c.error) << c.name;
    EXPECT_EQ(path, c.found ? at(c.found) : "unchanged") << c.name;
  }
}

TEST_F(DosNames, NewFilesKeepTheNameAsGivenInADirectoryFoundRegardlessOfCase) {
  struct Case {
    const char* name;
    int error;
    const char* path;
  };
  const Case cases[] = {
      {"PICS\\New.Txt", 0, "pics/New.Txt"},
      {"PICS\\card1.PCX", 0, "pics/card1.pcx"},  // an existing file is the one meant
      {"DATA/CARDS2.K01", 0, "Data/CARDS2.K01"},
      {"NOPE\\NEW.TXT", 3, nullptr},
      {"PICS\\", 3, nullptr},
      {"PICS\\NE?.TXT", 3, nullptr},
  };
  for (const Case& c : cases) {
    std::string path = "unchanged";
    EXPECT_EQ(dos_resolve(c.name, NameUse::create, path), c.error) << c.name;
    EXPECT_EQ(path, c.path ? at(c.path) : "unchanged") << c.name;
  }
}

TEST_F(DosNames, RefusesANameWithANulByte) {
  std::string path;
  EXPECT_EQ(dos_resolve(std::string_view("PLAIN\0.DAT", 10), NameUse::existing, path), 3);
}

TEST_F(DosNames, GivesOneFullPathForEveryNameOfAFile) {
  std::string a, b, c, d;
  ASSERT_EQ(dos_full_path("PICS\\CARD1.PCX", a), 0);
  ASSERT_EQ(dos_full_path("pics/../PICS/./card1.pcx", b), 0);
  ASSERT_EQ(dos_full_path("LINK\\CARD1.PCX", c), 0);  // through a symbolic link
  // An absolute DOS name in capitals with backslashes, through the whole tree.
  std::string dos = "C:";
  for (char ch : at("pics/card1.pcx")) dos += ch == '/' ? '\\' : static_cast<char>(std::toupper(ch));
  ASSERT_EQ(dos_full_path(dos, d), 0);
  EXPECT_EQ(a, at("pics/card1.pcx"));
  EXPECT_EQ(b, a);
  EXPECT_EQ(c, a);
  EXPECT_EQ(d, a);

  std::string fresh;
  EXPECT_EQ(dos_full_path("Link\\NEW.PCX", fresh), 0);  // a file that does not exist yet
  EXPECT_EQ(fresh, at("pics/NEW.PCX"));
  EXPECT_EQ(dos_full_path("NOPE\\NEW.PCX", fresh), 3);
}

TEST(DosSameName, IgnoresTheCaseOfAsciiLettersOnly) {
  EXPECT_TRUE(dos_same_name("cards2.dat", "CARDS2.DAT"));
  EXPECT_FALSE(dos_same_name("cards2.dat", "CARDS2.DA"));
  EXPECT_FALSE(dos_same_name("\x81", "\x9a"));  // code page 437 u-umlaut and U-umlaut stay apart
}

}  // namespace
}  // namespace vd::platform

/*
 * Checks DOS file searches, first the wildcard rule on plain strings, then searches over a real
 * directory. A search starts with dos_find_first, which already delivers a match, and goes on with
 * dos_find_next on the same DosFind until an error ends it. The directory tests compare the names,
 * their order and that final error.
 */
#include "platform/dos_find.h"

#include <gtest/gtest.h>
#include <unistd.h>

#include <filesystem>
#include <fstream>
#include <string>
#include <vector>

namespace vd::platform {
namespace {

namespace fs = std::filesystem;

TEST(DosWildcard, MatchesNameAndExtensionTheDosWay) {
  struct Case {
    const char* pattern;
    const char* name;
    bool matches;
  };
  // Name and extension are matched apart, split at the last dot, so "*" alone takes only names
  // without an extension. A question mark may also stand for nothing at the end of a part: "*.K0?"
  // takes K0 and K01 but not K011.
  const Case cases[] = {
      {"*.K0?", "CARDS2.K01", true},   {"*.K0?", "cards2.k09", true},   {"*.K0?", "CARDS2.K0", true},
      {"*.K0?", "CARDS2.K011", false}, {"*.K0?", "CARDS2.DAT", false},  {"*.*", "NOEXT", true},
      {"*.*", "CARDS2.DAT", true},     {"*", "NOEXT", true},            {"*", "CARDS2.DAT", false},
      {"CARD?.PCX", "CARD1.PCX", true}, {"CARD?.PCX", "CARD.PCX", true}, {"CARD?.PCX", "CARD12.PCX", false},
      {"C*X.DAT", "CARDS.DAT", true},  // what follows a star is ignored, as DOS does
      {"CARDS2.DAT", "cards2.dat", true}, {"CARDS2.DAT", "CARDS2.DAX", false},
      {"ARCHIVE.*", "archive.tar.gz", false}, {"*.GZ", "archive.tar.gz", true},
  };
  for (const Case& c : cases)
    EXPECT_EQ(dos_wildcard_match(c.pattern, c.name), c.matches) << c.pattern << " " << c.name;
}

class DosFindFiles : public ::testing::Test {
 protected:
  void SetUp() override {
    char tmpl[] = "/tmp/vd-dos-find-XXXXXX";
    ASSERT_NE(mkdtemp(tmpl), nullptr);
    root_ = fs::canonical(tmpl);
    old_cwd_ = fs::current_path();
    fs::create_directory(root_ / "Keys");
    // Each file holds its own name as contents, which gives NOEXT its size of 5. The name with a
    // leading dot is there to be left out of the results.
    for (const char* n : {"CARDS2.DAT", "CARDS2.K01", "CARDS2.K02", "cards2.k0", "CARDS2.K011",
                          "CONFIG2.K01", "NOEXT", ".hidden.K01"})
      std::ofstream(root_ / "Keys" / n) << n;
    // Fits "*.K0?" too, but is listed only when directories are asked for.
    fs::create_directory(root_ / "Keys" / "SUB.K0X");
    fs::current_path(root_);
  }
  void TearDown() override {
    fs::current_path(old_cwd_);
    fs::remove_all(root_);
  }
  // Every name a search finds, in order; the error of the call that ended it in *last.
  static std::vector<std::string> all(const char* pattern, uint8_t attributes, int* last) {
    std::vector<std::string> names;
    DosFind f;
    int e = dos_find_first(pattern, attributes, f);
    while (e == 0) {
      names.push_back(f.found.name);
      e = dos_find_next(f);
    }
    *last = e;
    return names;
  }
  fs::path root_, old_cwd_;
};

TEST_F(DosFindFiles, ListsTheMatchesOfAPatternInByteOrder) {
  using Names = std::vector<std::string>;
  struct Case {
    const char* pattern;
    uint8_t attributes;
    int end;
    Names names;
  };
  // Capitals sort before small letters, so cards2.k0 comes last. A search that runs out ends with
  // 18, even if nothing matched; 3 means the directory part is missing or is a file.
  const Case cases[] = {
      {"KEYS\\*.K0?", 0, 18, {"CARDS2.K01", "CARDS2.K02", "CONFIG2.K01", "cards2.k0"}},
      {"keys/*.K0?", kDosDirectory, 18, {"CARDS2.K01", "CARDS2.K02", "CONFIG2.K01", "SUB.K0X", "cards2.k0"}},
      {"Keys\\cards2.*", 0, 18, {"CARDS2.DAT", "CARDS2.K01", "CARDS2.K011", "CARDS2.K02", "cards2.k0"}},
      {"KEYS\\*", 0, 18, {"NOEXT"}},
      {"KEYS\\CARDS2.DAT", 0, 18, {"CARDS2.DAT"}},
      {"KEYS\\*.XYZ", 0, 18, {}},
      {"NOPE\\*.*", 0, 3, {}},
      {"KEYS\\CARDS2.DAT\\*.*", 0, 3, {}},
  };
  for (const Case& c : cases) {
    int end = 0;
    EXPECT_EQ(all(c.pattern, c.attributes, &end), c.names) << c.pattern;
    EXPECT_EQ(end, c.end) << c.pattern;
  }
}

TEST_F(DosFindFiles, TellsSizePathAndAttributes) {
  fs::current_path(root_ / "Keys");
  DosFind f;
  // "C:" without a backslash means the current directory, hence the change to Keys above.
  ASSERT_EQ(dos_find_first("C:NOEXT", 0, f), 0);
  EXPECT_EQ(f.found.size, 5u);
  EXPECT_EQ(f.found.path, (root_ / "Keys" / "NOEXT").string());
  EXPECT_EQ(f.found.attributes, 0);
  EXPECT_NE(f.found.date, 0);
  ASSERT_EQ(dos_find_first("*.K0X", kDosDirectory, f), 0);
  EXPECT_EQ(f.found.attributes, kDosDirectory);
  EXPECT_EQ(dos_find_next(f), 18);
  // Asking again after the end is allowed and gives 18 again.
  EXPECT_EQ(dos_find_next(f), 18);
}

}  // namespace
}  // namespace vd::platform

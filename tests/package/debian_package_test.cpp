// The Debian package end to end: CPack builds it from this build tree, dpkg-deb unpacks it into
// a temporary root, and the programs, the help file and the manual pages are there and work
// from that root; the package names the libraries the program links.
#include <gtest/gtest.h>

#include <filesystem>
#include <regex>

#include "tests/package/run_command.h"

namespace vd::test {
namespace {

namespace fs = std::filesystem;

const std::string kBuild = VALDERON_BUILD_DIR;

bool have(const char* tool) { return run_command({"sh", "-c", std::string("command -v ") + tool}).status == 0; }

// The shared libraries a program names in its dynamic section.
std::string needed_libraries(const std::string& program) {
  return run_command({"objdump", "-p", program}).out;
}

class DebianPackage : public ::testing::Test {
 protected:
  static void SetUpTestSuite() {
    for (const char* tool : {"dpkg-deb", "dpkg-shlibdeps", "file", "objdump"})
      if (!have(tool)) {
        missing_ = std::string(tool) + " is not installed (scripts/setup-debian.sh installs it)";
        return;
      }
    work_ = new TemporaryDirectory;
    const auto made = run_command({VALDERON_CPACK, "--config", kBuild + "/CPackConfig.cmake", "-G", "DEB", "-B",
                                   work_->path() + "/out"},
                                  {}, 240);
    cpack_log_ = made.out + made.err;
    for (const auto& entry : fs::directory_iterator(work_->path() + "/out"))
      if (entry.path().extension() == ".deb") package_ = entry.path().string();
    if (package_.empty()) return;
    root_ = work_->path() + "/root";
    unpack_log_ = run_command({"dpkg-deb", "-x", package_, root_}).err;
  }
  static void TearDownTestSuite() {
    delete work_;
    work_ = nullptr;
  }
  void SetUp() override {
    if (!missing_.empty()) GTEST_SKIP() << missing_;
    ASSERT_FALSE(package_.empty()) << "cpack made no package:\n" << cpack_log_;
    ASSERT_TRUE(fs::exists(root_ + "/usr/bin/valderon")) << unpack_log_;
  }
  static std::string field(const char* name) { return run_command({"dpkg-deb", "-f", package_, name}).out; }

  void is_named_for_the_package_its_version_and_architecture();
  void installs_the_programs_the_help_file_and_the_manual_pages();
  void depends_on_the_libraries_the_program_links();
  void manual_pages_read_with_man();
  void programs_run_from_the_unpacked_root();
  void carries_its_copyright_and_a_real_maintainer();

  static inline std::string missing_, cpack_log_, unpack_log_, package_, root_;
  static inline TemporaryDirectory* work_ = nullptr;
};

void DebianPackage::is_named_for_the_package_its_version_and_architecture() {
  SCOPED_TRACE("is_named_for_the_package_its_version_and_architecture");
  EXPECT_TRUE(std::regex_match(fs::path(package_).filename().string(), std::regex(R"(valderons_2\.01_[a-z0-9]+\.deb)")))
      << package_;
  EXPECT_EQ(field("Package"), "valderons\n");
  EXPECT_EQ(field("Version"), "2.01\n");
}

void DebianPackage::installs_the_programs_the_help_file_and_the_manual_pages() {
  SCOPED_TRACE("installs_the_programs_the_help_file_and_the_manual_pages");
  for (const char* file : {"usr/bin/valderon", "usr/bin/valderon-db", "usr/share/man/man1/valderon.1.gz",
                           "usr/share/man/man1/valderon-db.1.gz"})
    EXPECT_TRUE(fs::is_regular_file(root_ + "/" + file)) << file;
  // The program finds its help file beside itself or in share/valderon next to its bin/.
  const bool beside = fs::is_regular_file(root_ + "/usr/bin/VALDERON.HLP");
  const bool shared = fs::is_regular_file(root_ + "/usr/share/valderon/VALDERON.HLP");
  EXPECT_TRUE(beside || shared) << "no VALDERON.HLP in the package";
  // The logo and the dBASE model go where the help file goes.
  for (const char* made : {"KPZ.PCX", "MODEL.DBF"}) {
    if (!fs::exists(kBuild + "/" + made)) continue;
    EXPECT_TRUE(fs::is_regular_file(root_ + "/usr/share/valderon/" + made))
        << "the build made " << made << ", the package lacks it in /usr/share/valderon";
    EXPECT_FALSE(fs::exists(root_ + "/usr/bin/" + made)) << made << " is data, not a program";
  }
}

void DebianPackage::depends_on_the_libraries_the_program_links() {
  SCOPED_TRACE("depends_on_the_libraries_the_program_links");
  const std::string depends = field("Depends");
  const std::string needed = needed_libraries(root_ + "/usr/bin/valderon");
  ASSERT_NE(needed.find("NEEDED"), std::string::npos) << needed;
  EXPECT_NE(needed.find("libtermkey"), std::string::npos) << "the program no longer links libtermkey?";
  for (const char* library : {"libtermkey", "libchafa", "libpng", "libjpeg"})
    if (needed.find(std::string(library) + ".so") != std::string::npos) {
      EXPECT_NE(depends.find(library), std::string::npos) << library << " is linked but not in Depends: " << depends;
    }
}

void DebianPackage::programs_run_from_the_unpacked_root() {
  SCOPED_TRACE("programs_run_from_the_unpacked_root");
  TemporaryDirectory cwd;
  const std::string program = root_ + "/usr/bin/valderon";
  const auto db = run_command({root_ + "/usr/bin/valderon-db", "--help"}, cwd.path(), 30);
  EXPECT_EQ(db.status, 0) << db.err;
  EXPECT_NE(db.out.find("Usage: valderon-db"), std::string::npos) << db.out;
  const auto version = run_command({program, "--version"}, cwd.path(), 30, {"TERM=dumb"});
  EXPECT_EQ(version.status, 0) << version.out << version.err;
  EXPECT_NE(version.out.find("2.01"), std::string::npos) << version.out;
  EXPECT_TRUE(fs::is_empty(cwd.path())) << "--version touched files in the current directory";
}

void DebianPackage::manual_pages_read_with_man() {
  SCOPED_TRACE("manual_pages_read_with_man");
  if (!have("man")) return;  // man-db is not installed: groff has checked the pages
  for (const char* page : {"valderon.1.gz", "valderon-db.1.gz"}) {
    const auto r = run_command({"man", "--warnings", "-l", root_ + "/usr/share/man/man1/" + page}, {}, 60,
                               {"MANWIDTH=80", "LC_ALL=C.UTF-8", "MANPAGER=cat", "PAGER=cat"});
    EXPECT_EQ(r.status, 0) << page << r.err;
    EXPECT_EQ(r.err, "") << page;
    EXPECT_NE(r.out.find("EXIT STATUS"), std::string::npos) << page;
  }
}

// The copyright file and the changelog Debian asks of every package are there, the maintainer's
// address is not a local placeholder, and lintian (when installed) finds no error.
void DebianPackage::carries_its_copyright_and_a_real_maintainer() {
  SCOPED_TRACE("carries_its_copyright_and_a_real_maintainer");
  const std::string copyright = read_whole(root_ + "/usr/share/doc/valderons/copyright");
  EXPECT_EQ(copyright.rfind("Format: https://www.debian.org/doc/packaging-manuals/copyright-format/1.0/\n", 0), 0u)
      << copyright.substr(0, 200);
  EXPECT_NE(copyright.find("Terminus Font"), std::string::npos) << "the font the pictures' texts are drawn in";
  EXPECT_TRUE(fs::is_regular_file(root_ + "/usr/share/doc/valderons/changelog.gz"));
  const std::string maintainer = field("Maintainer");
  EXPECT_TRUE(std::regex_match(maintainer, std::regex(R"([^<>]+ <[^@<>]+@[^@<>.]+\.[^@<>]+>\n)"))) << maintainer;
  EXPECT_EQ(maintainer.find("@localhost"), std::string::npos) << maintainer;
  if (!have("lintian")) return;  // apt-get install lintian
  const auto lint = run_command({"lintian", "--fail-on", "error", package_}, {}, 240);
  EXPECT_EQ(lint.status, 0) << lint.out << lint.err;
  EXPECT_EQ(lint.out.find("E: "), std::string::npos) << lint.out;
}

// One test, so that the package is built once: cpack runs the build's install step, and two of
// them at once in one build tree would get in each other's way.
TEST_F(DebianPackage, BuildsUnpacksAndRunsFromATemporaryRoot) {
  is_named_for_the_package_its_version_and_architecture();
  installs_the_programs_the_help_file_and_the_manual_pages();
  depends_on_the_libraries_the_program_links();
  manual_pages_read_with_man();
  carries_its_copyright_and_a_real_maintainer();
  programs_run_from_the_unpacked_root();
}

}  // namespace
}  // namespace vd::test

// The manual pages: groff renders each without a single warning, and the utility's page names
// every command its --help lists, so a command added to the one is not missing from the other.
#include <gtest/gtest.h>

#include <regex>
#include <set>
#include <sstream>

#include "tests/package/run_command.h"

namespace vd::test {
namespace {

const std::string kManualDir = std::string(VALDERON_SOURCE_DIR) + "/man/";

TEST(ManualPages, RenderWithoutWarnings) {
  for (const char* page : {"valderon.1", "valderon-db.1"}) {
    const auto r = run_command({"groff", "-ww", "-z", "-man", "-Tutf8", kManualDir + page}, {}, 60,
                               {"LC_ALL=C.UTF-8"});
    if (r.status == 127 || r.status == -1) GTEST_SKIP() << "groff is not installed (scripts/setup-debian.sh installs it)";
    EXPECT_EQ(r.status, 0) << page;
    EXPECT_EQ(r.err, "") << page;
  }
}

TEST(ManualPages, HaveTheSectionsAManualPageNeeds) {
  for (const char* page : {"valderon.1", "valderon-db.1"}) {
    const std::string text = read_whole(kManualDir + page);
    for (const char* section : {".SH NAME", ".SH SYNOPSIS", ".SH DESCRIPTION", ".SH EXIT STATUS", ".SH FILES",
                                ".SH SEE ALSO"})
      EXPECT_NE(text.find(section), std::string::npos) << page << " lacks " << section;
  }
}

TEST(ManualPages, NameEachEntryOnceInASection) {
  // Two writers adding the same file or setting to a page leave it twice.
  for (const char* page : {"valderon.1", "valderon-db.1"}) {
    std::istringstream lines(read_whole(kManualDir + page));
    std::string line, section, previous;
    std::set<std::string> seen;
    while (std::getline(lines, line)) {
      if (line.rfind(".SH", 0) == 0) {
        section = line;
        seen.clear();
      } else if (previous == ".TP") {
        EXPECT_TRUE(seen.insert(line).second) << page << ", " << section << ": " << line << " twice";
      }
      previous = line;
    }
  }
}

TEST(ManualPages, UtilityPageNamesEveryCommandOfItsHelp) {
  const auto help = run_command({VALDERON_DB, "--help"});
  ASSERT_EQ(help.status, 0) << help.err;
  const std::string page = read_whole(kManualDir + "valderon-db.1");
  std::istringstream lines(help.out);
  std::string line;
  bool in_commands = false;
  int commands = 0;
  const std::regex command_line("^  ([a-z]+)( .*)?$");
  while (std::getline(lines, line)) {
    if (line == "Commands:") in_commands = true;
    else if (in_commands && !line.empty() && line[0] != ' ') in_commands = false;
    std::smatch m;
    if (!in_commands || !std::regex_match(line, m, command_line)) continue;
    ++commands;
    // Each command heads an entry of its own: ".TP" then ".B command" or ".BI command".
    const std::regex entry("\\n\\.TP\\n\\.BI? " + m[1].str() + "[ \\n]");
    EXPECT_TRUE(std::regex_search(page, entry)) << "the page lacks the command " << m[1];
  }
  EXPECT_GE(commands, 6) << "the help's command list was not found:\n" << help.out;
  // Every option the help names ("-C DIR", "--wait SECONDS", "--key NAME") is on the page too.
  const std::regex option(R"((^|[ \[])(--?[a-z][a-z-]*))");
  for (auto it = std::sregex_iterator(help.out.begin(), help.out.end(), option); it != std::sregex_iterator(); ++it) {
    std::string name = (*it)[2].str(), roff;
    for (char c : name) roff += c == '-' ? std::string("\\-") : std::string(1, c);
    EXPECT_NE(page.find(roff), std::string::npos) << "the page lacks the option " << name;
  }
}

}  // namespace
}  // namespace vd::test

// The settings the README's table names are the ones `valderon --help` and the manual page name:
// a setting added to one is not missing from the others.
#include <gtest/gtest.h>

#include <regex>
#include <string>
#include <vector>

#include "tests/package/run_command.h"

namespace vd::test {
namespace {

// The first column of the README's settings table ("| `NAME` | meaning |"), names split at "..".
std::vector<std::string> readme_settings() {
  const std::string readme = read_whole(std::string(VALDERON_SOURCE_DIR) + "/README.md");
  const size_t from = readme.find("\n## Settings\n");
  if (from == std::string::npos) return {};
  const size_t to = readme.find("\n## ", from + 1);
  const std::string table = readme.substr(from, to == std::string::npos ? std::string::npos : to - from);
  std::vector<std::string> names;
  const std::regex row(R"(\n\| `([^`]+)`( \.\. `([^`]+)`)? \|)");
  for (auto it = std::sregex_iterator(table.begin(), table.end(), row); it != std::sregex_iterator(); ++it) {
    names.push_back((*it)[1].str());
    if ((*it)[3].matched) names.push_back((*it)[3].str());
  }
  return names;
}

TEST(Settings, TheHelpAndTheManualPageNameEverySettingOfTheReadme) {
  const std::vector<std::string> names = readme_settings();
  ASSERT_GE(names.size(), 6u) << "the README's settings table was not found";
  const auto help = run_command({std::string(VALDERON_BUILD_DIR) + "/valderon", "--help"});
  ASSERT_EQ(help.status, 0) << help.err;
  const std::string page = read_whole(std::string(VALDERON_SOURCE_DIR) + "/man/valderon.1");
  for (std::string name : names) {
    EXPECT_NE(help.out.find(name), std::string::npos) << "valderon --help lacks " << name << "\n" << help.out;
    std::string roff;  // as the page writes it: "VALDERON\_PRINTER" is not needed, "-" is "\-"
    for (char c : name) roff += c == '-' ? std::string("\\-") : std::string(1, c);
    EXPECT_NE(page.find(roff), std::string::npos) << "the manual page lacks " << name;
  }
}

}  // namespace
}  // namespace vd::test

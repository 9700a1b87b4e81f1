// The help compiler: a tiny source compiled and read back through the run-time's reader, the
// errors it refuses, and the program's own help sources covering every topic the screens and the
// halt window ask for.
#include "tools/help_compiler/help_compiler.h"

#include <gtest/gtest.h>
#include <unistd.h>

#include <filesystem>
#include <fstream>
#include <optional>
#include <set>

#include "runtime/core/halt_log.h"
#include "runtime/screen/help_file.h"

namespace vd {
namespace {

namespace hl = help_layout;
namespace fs = std::filesystem;

// Checks the help compiler from source text to the topics a reader gets back. The compile helper
// turns a source into bytes, writes them to a file in a temporary directory made afresh for each
// test, and reopens it through HelpFile; tests then find a topic's offset in the index and read
// its cells and links. Other tests look at the reported errors, at the exit codes of the
// file-to-file entry point, and at whether the program's own sources contain the topics it asks
// for.
class HelpCompilerTest : public ::testing::Test {
 protected:
  void SetUp() override {
    char tmpl[] = "/tmp/vd-helpc-XXXXXX";
    // mkdtemp replaces the X's in place, so the template has to be a writable array, not a string
    // literal.
    dir_ = mkdtemp(tmpl);
  }
  void TearDown() override { fs::remove_all(dir_); }

  // Compiles, writes the file and opens it with the run-time's reader.
  std::optional<HelpFile> compile(const std::string& text, std::vector<helpc::CompileError>* errors_out = nullptr) {
    std::vector<helpc::CompileError> errors;
    const auto bytes = helpc::compile_help({{"test.txt", text}}, errors);
    // Copied before the early return, so that a refused source still hands its errors to the test.
    if (errors_out) *errors_out = errors;
    if (!errors.empty()) return std::nullopt;
    const fs::path path = dir_ / "T.HLP";
    // The stream is a temporary: it is flushed and closed at the end of this statement, before
    // HelpFile opens the same path.
    std::ofstream(path, std::ios::binary).write(reinterpret_cast<const char*>(bytes.data()), static_cast<std::streamsize>(bytes.size()));
    return HelpFile::open(path.string());
  }
  // One row of the window as raw character bytes, not UTF-8. Rows and columns count from 0 and
  // include the frame, so text starts at row 1, column 2.
  static std::string row(const HelpTopic& t, int r) {
    std::string s;
    for (int c = 0; c < t.width; ++c) s += static_cast<char>(t.cells[static_cast<size_t>(r * t.width + c)].character);
    return s;
  }
  static uint8_t colour(const HelpTopic& t, int r, int c) { return t.cells[static_cast<size_t>(r * t.width + c)].colour; }

  fs::path dir_;
};

// Covers a window placed and sized by the compiler and one fixed by directives, links to a topic
// and to RETURN, doubled braces that stand for single ones, and empty lines both inside and at the
// end of a topic.
const char* kTiny =
    "# two topics\n"
    ".topic main\n"
    ".title Hello\n"
    "First line, see {the cards|CARD_T}\n"
    "\n"
    "or {go back|RETURN} and {{braces}}.\n"
    "\n"
    "\n"
    ".topic CARD_T\n"
    ".at 3 10\n"
    ".size 6 40\n"
    ".colours 17 1B 1E 4F\n"
    "Cards\n";

TEST_F(HelpCompilerTest, ATinySourceReadsBackThroughTheRunTime) {
  auto f = compile(kTiny);
  ASSERT_TRUE(f);
  EXPECT_EQ(f->format(), hl::kSecondFormat);
  const auto index = f->read_index();
  ASSERT_EQ(index.size(), 2u);
  // The index is in name order, not source order, with names in upper case and padded to 8
  // characters; hence main, though written first, is index[1].
  EXPECT_EQ(index[0].name, "CARD_T  ");
  EXPECT_EQ(index[1].name, "MAIN    ");

  const auto main = f->read_topic(index[1].offset, f->format());
  ASSERT_TRUE(main);
  EXPECT_FALSE(main->fixed);
  EXPECT_EQ(main->height, 5);  // three lines (the empty ones at the end dropped) and the frame
  const std::string line1 = "First line, see the cards";
  // The key line in the bottom frame sets the width here: its 30 characters plus 4 make 34, while
  // the longest text line, 25 characters, would need only 29.
  EXPECT_EQ(main->width, static_cast<int>(std::string(" Enter Go  F1 Back  Esc Close ").size()) + 4);
  EXPECT_EQ(row(*main, 0).substr(0, 1), "\xC9");
  EXPECT_NE(row(*main, 0).find(" Hello "), std::string::npos);
  EXPECT_EQ(row(*main, 1).substr(0, 2 + line1.size()), "\xBA " + line1);
  // The 22 characters end just before the closing brace; the doubled opening brace has become one.
  EXPECT_EQ(row(*main, 3).substr(2, 22), "or go back and {braces");
  EXPECT_NE(row(*main, 4).find(" Enter Go  F1 Back  Esc Close "), std::string::npos);
  EXPECT_EQ(colour(*main, 1, 2), 0x1F);
  EXPECT_EQ(colour(*main, 1, 18), 0x1E);  // the link text
  EXPECT_EQ(colour(*main, 0, 0), 0x1B);
  for (const auto& cell : main->cells) EXPECT_EQ(cell.kind, HelpCellKind::Own);

  ASSERT_EQ(main->links.size(), 2u);
  // Link positions count from 1, cells from 0. "First line, see " is 16 characters after a frame
  // and a space, so the link starts at cell column 18, stored as 19, in cell row 1, stored as 2; 9
  // is the length of "the cards".
  EXPECT_EQ(main->links[0], (HelpLink{2, 19, 9, 0x71, 0x1E, "CARD_T  "}));
  EXPECT_EQ(main->links[1], (HelpLink{4, 6, 7, 0x71, 0x1E, "RETURN  "}));

  const auto cards = f->read_topic(index[0].offset, f->format());
  ASSERT_TRUE(cards);
  EXPECT_TRUE(cards->fixed);
  EXPECT_EQ(cards->row, 3);
  EXPECT_EQ(cards->column, 10);
  // The height comes from .size and includes the frame, although the topic has a single line of
  // text.
  EXPECT_EQ(cards->height, 6);
  EXPECT_EQ(cards->width, 40);
  EXPECT_EQ(colour(*cards, 1, 2), 0x17);
  EXPECT_TRUE(cards->links.empty());
}

TEST_F(HelpCompilerTest, ASingleLinkIsStoredInTheShortEntry) {
  auto f = compile(".topic A\nto {b|B}\n.topic B\nb\n");
  ASSERT_TRUE(f);
  const auto index = f->read_index();
  const auto a = f->read_topic(index[0].offset, f->format());
  ASSERT_TRUE(a);
  ASSERT_EQ(a->links.size(), 1u);
  EXPECT_EQ(a->links[0].row, 2);
  // Frame, space and "to " take five columns, so the link begins in the sixth.
  EXPECT_EQ(a->links[0].column, 6);
  EXPECT_EQ(a->links[0].topic, "B       ");
}

TEST_F(HelpCompilerTest, RefusesFaultySources) {
  struct Case {
    std::string source;
    const char* message;
  };
  // Each source is paired with a part of the first error expected. Names that differ only in case
  // are the same topic; 2F is refused because it contains bit 20; a height of 3 leaves one text
  // line after the two frame rows, so two lines are too many; and 80 characters fill the screen's
  // width before any frame is added.
  const Case cases[] = {
      {".topic A\nsee {x|NOWHERE}\n", "NOWHERE"},
      {".topic A\na\n.topic a\nb\n", "defined twice"},
      {".topic A\n.colours 2F 1B 1E 70\na\n", "bit 20"},
      {".topic A\n.size 3 10\none\ntwo\n", "more than .size"},
      {".topic A\n.at 24 1\na\n", "outside the screen"},
      {".topic TOOLONGNAME\na\n", "1 to 8"},
      {"text before a topic\n", "outside a topic"},
      {".topic A\n.frame 1\n", "unknown directive"},
      {".topic A\nan {open link\n", "{shown text|TOPIC}"},
      {".topic A\n" + std::string(80, 'x') + "\n", "larger than the screen"},
      {"", "no topics"},
  };
  for (const auto& c : cases) {
    std::vector<helpc::CompileError> errors;
    EXPECT_FALSE(compile(c.source, &errors)) << c.source;
    // Stops the test here if no error was reported, since errors[0] is read next.
    ASSERT_FALSE(errors.empty()) << c.source;
    EXPECT_NE(errors[0].message.find(c.message), std::string::npos) << errors[0].message;
  }
}

TEST_F(HelpCompilerTest, UnreadableSourceOrOutputFails) {
  EXPECT_EQ(helpc::compile_help_files({(dir_ / "missing.txt").string()}, (dir_ / "X.HLP").string()), 1);
  std::ofstream(dir_ / "a.txt") << ".topic A\na\n";
  // The directory "no" does not exist, so the output cannot be created. The next call compiles the
  // same source successfully, which shows that the path alone caused this failure.
  EXPECT_EQ(helpc::compile_help_files({(dir_ / "a.txt").string()}, (dir_ / "no" / "X.HLP").string()), 1);
  EXPECT_EQ(helpc::compile_help_files({(dir_ / "a.txt").string()}, (dir_ / "X.HLP").string()), 0);
  EXPECT_TRUE(fs::exists(dir_ / "X.HLP"));
}

// The program's own help: every topic a screen names, and every topic the halt window can ask for.
TEST_F(HelpCompilerTest, TheProgramsHelpCoversEveryTopicItNames) {
  // Climbs from tests/tools/ to the directory that holds tests, then into help. This relies on
  // __FILE__ being a path that can be reached from where the test runs.
  const fs::path sources = fs::path(__FILE__).parent_path().parent_path().parent_path() / "help";
  std::vector<helpc::SourceFile> files;
  for (const auto& e : fs::directory_iterator(sources)) {
    if (e.path().extension() != ".txt") continue;
    std::ifstream in(e.path());
    files.push_back({e.path().string(), std::string(std::istreambuf_iterator<char>(in), {})});
  }
  ASSERT_FALSE(files.empty());
  std::vector<helpc::CompileError> errors;
  const auto bytes = helpc::compile_help(files, errors);
  // Every compile error becomes a failure of its own with file and line, so one run shows them
  // all.
  for (const auto& e : errors) ADD_FAILURE() << e.file << ":" << e.line << ": " << e.message;
  const fs::path path = dir_ / "VALDERON.HLP";
  std::ofstream(path, std::ios::binary).write(reinterpret_cast<const char*>(bytes.data()), static_cast<std::streamsize>(bytes.size()));
  auto f = HelpFile::open(path.string());
  ASSERT_TRUE(f);
  std::set<std::string> names;
  for (const auto& e : f->read_index()) {
    names.insert(e.name);
    // Being listed is not enough: each topic must also be readable at its offset.
    EXPECT_TRUE(f->read_topic(e.offset, f->format())) << e.name;
  }
  for (const char* screen : {"MAIN", "CARD_T", "CARD_F", "SETUP_TA", "SETUP_F", "REPORT_M", "EXPORT_M", "FULL_D"})
    EXPECT_TRUE(names.count(help_topic_name(screen))) << screen;
  for (int number : {0, 1, 2, 6, 18, 19, 28, 46, 72, 999, 1000, 1011, 5000})
    EXPECT_TRUE(names.count(halt_help_topic(number))) << number;
  // Covers every number from 0 to 72 without a gap; the list above adds selected larger ones, such
  // as 999 and 5000.
  for (int number = 0; number <= 72; ++number) EXPECT_TRUE(names.count(halt_help_topic(number))) << number;
}

}  // namespace
}  // namespace vd

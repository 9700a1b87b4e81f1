// DOS files on real files in a temporary directory: the text export's lines, reading lines back,
// comma-separated and binary records, names, double opens and refused opens.
#include "runtime/files/dos_text_file.h"

#include <grp.h>
#include <gtest/gtest.h>
#include <stdlib.h>
#include <sys/mount.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <filesystem>
#include <fstream>
#include <iterator>
#include <string>

#include "app/files.h"
#include "platform/dos_file.h"
#include "platform/memory.h"
#include "runtime/core/errors.h"
#include "runtime/files/file_statements.h"
#include "runtime/files/open_file_table.h"

namespace vd {
namespace {

// Binary mode keeps CR LF and Ctrl-Z as they are on disk. A file that cannot be opened gives an
// empty string, the same as an empty file.
std::string slurp(const std::string& path) {
  std::ifstream in(path, std::ios::binary);
  return {std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>()};
}

void spit(const std::string& path, std::string_view bytes) {
  std::ofstream out(path, std::ios::binary | std::ios::trunc);
  out.write(bytes.data(), static_cast<std::streamsize>(bytes.size()));
}

// Returns the full record with its padding, 84 characters for CARDS_TXT, so comparisons need
// padded text.
std::string record_text(const DeclaredFile& f) {
  return std::string(reinterpret_cast<const char*>(f.record.data()), f.record.length());
}

// The export record's six columns, each blank-padded to its width.
void fill_export(std::initializer_list<std::string_view> columns) {
  // Columns are set from the first on, and those not given keep their contents. CARDS_TXT is
  // shared by the tests, which is why SetUp clears it.
  size_t i = 0;
  for (std::string_view c : columns) app::CARDS_TXT.record.set(i++, Value::of_text(c));
}

std::string padded(std::string_view text, size_t width) {
  std::string s(text);
  // resize also cuts, so a text longer than width loses its end.
  s.resize(width, ' ');
  return s;
}

// Every test runs in its own temporary directory, which is the current directory, so the
// export's name "CARDS.TXT" lands there.
class DosTextFileTest : public ::testing::Test {
 protected:
  void SetUp() override {
    char templ[] = "/tmp/vd_dostext_XXXXXX";
    ASSERT_NE(mkdtemp(templ), nullptr);
    dir_ = templ;
    // mkdtemp creates the directory with access for its owner only.
    chmod(dir_.c_str(), 0755);  // the unprivileged child must reach its files
    old_cwd_ = std::filesystem::current_path();
    std::filesystem::current_path(dir_);
    open_files().reset();
    error_state().reset();
    app::CARDS_TXT.clear();
  }
  void TearDown() override {
    platform::dos_close_all();
    open_files().reset();
    error_state().reset();
    // The old directory is restored before the removal, so the process is not left in a directory
    // that no longer exists.
    std::filesystem::current_path(old_cwd_);
    std::filesystem::remove_all(dir_);
  }
  std::string path(std::string_view name) const { return dir_ + "/" + std::string(name); }

  std::string dir_;
  std::filesystem::path old_cwd_;
};

TEST_F(DosTextFileTest, StartsClosedAtEndOfFile) {
  DosTextFile txt(app::CARDS_TXT);
  EXPECT_FALSE(txt.is_open());
  EXPECT_TRUE(eof(txt));
  EXPECT_EQ(txt.flags & dos_file_flag::kEndOfFile, dos_file_flag::kEndOfFile);
  EXPECT_EQ(txt.name, "CARDS.TXT");
}

TEST_F(DosTextFileTest, ExportRecordBecomesTrimmedLineWithCrLf) {
  DosTextFile txt(app::CARDS_TXT);
  create(txt);
  ASSERT_EQ(error_code(), 0);
  EXPECT_TRUE(txt.is_open());
  EXPECT_EQ(txt.state, dos_file_state::kOpened);
  EXPECT_TRUE(eof(txt));  // created empty
  EXPECT_EQ(pointer(txt), 1);
  EXPECT_EQ(bytes(txt), 0);

  fill_export({"Last Name"});
  add(txt);
  EXPECT_EQ(error_code(), 0);
  // Nine characters and CR LF. BYTES counts the line end, and POINTER is the one-based position
  // where the record just written begins, so the next record starts at 1 + 11 = 12.
  EXPECT_EQ(bytes(txt), 11);
  EXPECT_EQ(pointer(txt), 1);

  app::CARDS_TXT.clear();  // all blank: an empty line
  add(txt);
  EXPECT_EQ(bytes(txt), 2);
  EXPECT_EQ(pointer(txt), 12);

  // The export's heading: the trimmed line ends with "Value" in column 78.
  fill_export({"Last Name", "First Name", "Card Company", "Number", "Year", "Value"});
  add(txt);
  // The five columns in front take 20 + 15 + 20 + 8 + 10 = 73 characters, "Value" ends in column
  // 78, and CR LF makes 80.
  EXPECT_EQ(bytes(txt), 80);
  EXPECT_EQ(pointer(txt), 14);
  EXPECT_EQ(txt.state, dos_file_state::kOpened);  // writing leaves the state alone
  close(txt);
  EXPECT_EQ(txt.state, dos_file_state::kClosed);
  EXPECT_TRUE(eof(txt));

  const std::string heading = padded("Last Name", 20) + padded("First Name", 15) + padded("Card Company", 20) +
                              padded("Number", 8) + padded("Year", 10) + "Value";
  EXPECT_EQ(slurp(path("CARDS.TXT")), "Last Name\r\n\r\n" + heading + "\r\n");
}

TEST_F(DosTextFileTest, ShorterLengthWritesExactlyThatManyBytesUntrimmed) {
  DosTextFile txt(app::CARDS_TXT);
  create(txt);
  fill_export({"AB"});
  add(txt, 5);  // "AB" and three blanks
  // A length within the record switches trimming off: five characters and CR LF are written.
  EXPECT_EQ(bytes(txt), 7);
  add(txt, 0);  // not between 1 and the record length: the whole record, trimmed
  // The record has 84 characters, so 85 is just outside the range and counts as no length given.
  add(txt, 85);
  close(txt);
  EXPECT_EQ(slurp(path("CARDS.TXT")), "AB   \r\nAB\r\nAB\r\n");
}

TEST_F(DosTextFileTest, CreateEmptiesAnExistingFile) {
  spit(path("CARDS.TXT"), "old contents\r\n");
  DosTextFile txt(app::CARDS_TXT);
  create(txt);
  EXPECT_EQ(error_code(), 0);
  EXPECT_TRUE(eof(txt));
  close(txt);
  EXPECT_EQ(slurp(path("CARDS.TXT")), "");
}

TEST_F(DosTextFileTest, SecondOpenPostsAlreadyOpenAndLeavesTheFileOpen) {
  spit(path("CARDS.TXT"), "ONE\r\n");
  DosTextFile txt(app::CARDS_TXT);
  open(txt);
  ASSERT_EQ(error_code(), 0);
  EXPECT_FALSE(eof(txt));
  open(txt);
  EXPECT_EQ(error_code(), err::kFileAlreadyOpen);
  create(txt);
  EXPECT_EQ(error_code(), err::kFileAlreadyOpen);
  EXPECT_TRUE(txt.is_open());
  set(txt);
  // The refused OPEN and CREATE must not have disturbed the open file: it can still be positioned
  // and read, and the success sets the error code back to 0.
  next(txt);
  EXPECT_EQ(error_code(), 0);

  // Another declared file naming the same path in other letters is refused too, and CREATE
  // through it does not empty the file.
  DosTextFile other(app::CARDS_TXT, "cards.txt");
  open(other);
  EXPECT_EQ(error_code(), err::kFileAlreadyOpen);
  EXPECT_FALSE(other.is_open());
  create(other);
  EXPECT_EQ(error_code(), err::kFileAlreadyOpen);
  // The path has to be checked before the file is truncated; otherwise the refused CREATE would
  // already have emptied it.
  EXPECT_EQ(slurp(path("CARDS.TXT")), "ONE\r\n");
  close(txt);
  // Once txt is closed, the name in small letters opens the file stored as CARDS.TXT.
  open(other);
  EXPECT_EQ(error_code(), 0);
}

TEST_F(DosTextFileTest, InvalidNamesPostInvalidData) {
  // The list covers a blank inside a name, a forward slash, both wildcards, a plus sign, a
  // semicolon, a quote and an empty name.
  for (std::string_view name : {"MY FILE.TXT", "SUB/X.TXT", "A*.TXT", "A?.TXT", "A+B.TXT", "A;B", "A\"B", ""}) {
    DosTextFile txt(app::CARDS_TXT, name);
    create(txt);
    EXPECT_EQ(error_code(), platform::dos_err::kInvalidData) << name;
    open(txt);
    EXPECT_EQ(error_code(), platform::dos_err::kInvalidData) << name;
    set(txt);  // the implicit opening checks the name too
    EXPECT_EQ(error_code(), platform::dos_err::kInvalidData) << name;
    EXPECT_FALSE(txt.is_open()) << name;
    EXPECT_TRUE(eof(txt)) << name;
  }
  // Nothing may have been created, not even under a shortened or changed name.
  EXPECT_TRUE(std::filesystem::is_empty(dir_));

  // Every allowed punctuation mark, a backslash between directories, trailing blanks.
  std::filesystem::create_directory(path("sub"));
  for (std::string_view name : {"#$%&'()!.-@_", "{`}.TXT", "SUB\\Y.TXT", "Z.TXT   "}) {
    DosTextFile txt(app::CARDS_TXT, name);
    create(txt);
    EXPECT_EQ(error_code(), 0) << name;
    EXPECT_TRUE(txt.is_open()) << name;
    close(txt);
  }
  // The backslash became a directory separator and SUB matched the directory sub; the trailing
  // blanks of the other name were dropped.
  EXPECT_TRUE(std::filesystem::exists(path("sub/Y.TXT")));
  EXPECT_TRUE(std::filesystem::exists(path("Z.TXT")));
}

TEST_F(DosTextFileTest, OpenOfAMissingFilePostsTheDosError) {
  DosTextFile txt(app::CARDS_TXT, "NONE.TXT");
  open(txt);
  EXPECT_EQ(error_code(), platform::dos_err::kFileNotFound);
  EXPECT_FALSE(txt.is_open());
  add(txt);  // the implicit opening posts it too
  EXPECT_EQ(error_code(), platform::dos_err::kFileNotFound);
  // Implicit opening works like OPEN, not like CREATE: ADD on a missing file leaves none behind.
  EXPECT_FALSE(std::filesystem::exists(path("NONE.TXT")));
}

struct ReadCase {
  const char* what;
  std::string contents;
  // BYTES counts what was consumed from the file, line end included, not what reached the record.
  std::vector<std::pair<std::string, int>> records;  // each record read (blank-padded) and its BYTES
};

TEST_F(DosTextFileTest, ReadsLinesBack) {
  // Two characters and six blanks fill columns 1 to 8, so the character after the tab lands in
  // column 9.
  const std::string tab_line = "AB" + std::string(6, ' ') + "C";
  const std::string long_line(200, 'L');
  // Some expectations need a trace. In "AB\rX\n" the CR moves back to column 1 and X replaces A,
  // giving "XB", yet all five bytes count. Ctrl-Z itself is not counted, so "AB\x1a" gives 2. A
  // line of 200 characters fills the 84 of the record, but BYTES is 202 and the following NEXT
  // starts on the next line.
  const std::vector<ReadCase> cases = {
      {"CR LF lines", "ABC\r\nDEF\r\n", {{"ABC", 5}, {"DEF", 5}}},
      {"LF lines", "ABC\nDE\n", {{"ABC", 4}, {"DE", 3}}},
      {"last line without line end", "ABC\r\nXYZ", {{"ABC", 5}, {"XYZ", 3}}},
      {"empty lines", "\r\n\nX\r\n", {{"", 2}, {"", 1}, {"X", 3}}},
      {"a CR returns to the start", "AB\rX\n", {{"XB", 5}}},
      {"a tab goes to column 9", "AB\tC\n", {{tab_line, 5}}},
      {"Ctrl-Z ends the file", "ABC\r\n\x1aJUNK\r\n", {{"ABC", 5}}},
      {"Ctrl-Z ends a line", "AB\x1a\r\n", {{"AB", 2}}},
      {"a longer line is cut", long_line + "\r\nNEXT\r\n", {{long_line.substr(0, 84), 202}, {"NEXT", 6}}},
  };
  for (const ReadCase& c : cases) {
    spit(path("IN.TXT"), c.contents);
    DosTextFile txt(app::CARDS_TXT, "IN.TXT");
    open(txt);
    ASSERT_EQ(error_code(), 0) << c.what;
    set(txt);
    EXPECT_EQ(error_code(), 0) << c.what;
    // Each record begins where the one before it ended, so the expected position is the running
    // sum of BYTES, from 1.
    int32_t expected_pointer = 1;
    for (size_t i = 0; i < c.records.size(); ++i) {
      next(txt);
      ASSERT_EQ(error_code(), 0) << c.what << " record " << i;
      EXPECT_EQ(record_text(app::CARDS_TXT), padded(c.records[i].first, 84)) << c.what << " record " << i;
      EXPECT_EQ(bytes(txt), c.records[i].second) << c.what;
      EXPECT_EQ(pointer(txt), expected_pointer) << c.what;
      // End of file is already true after the last record has been read successfully, so a loop
      // can test it before NEXT. Reading on gives the error checked below.
      EXPECT_EQ(eof(txt), i + 1 == c.records.size()) << c.what << " record " << i;
      expected_pointer += c.records[i].second;
    }
    next(txt);
    EXPECT_EQ(error_code(), err::kEndOfFile) << c.what;
    EXPECT_TRUE(eof(txt)) << c.what;
    close(txt);
  }
}

TEST_F(DosTextFileTest, AVeryLongLineIsConsumedWhole) {
  // The length exceeds 65535 on purpose: BYTES and POINTER would come out wrong if they were kept
  // in 16 bits. The part that does not fit into the record still has to be skipped.
  std::string contents(70000, 'W');
  contents += "\r\nSHORT\r\n";
  spit(path("IN.TXT"), contents);
  DosTextFile txt(app::CARDS_TXT, "IN.TXT");
  set(txt);  // opens implicitly
  ASSERT_TRUE(txt.is_open());
  next(txt);
  EXPECT_EQ(bytes(txt), 70002);
  EXPECT_EQ(record_text(app::CARDS_TXT), std::string(84, 'W'));
  next(txt);
  EXPECT_EQ(record_text(app::CARDS_TXT), padded("SHORT", 84));
  EXPECT_EQ(pointer(txt), 70003);
}

TEST_F(DosTextFileTest, NextNeedsAPosition) {
  spit(path("IN.TXT"), "ABC\r\nDEF\r\n");
  DosTextFile txt(app::CARDS_TXT, "IN.TXT");
  next(txt);  // closed
  EXPECT_EQ(error_code(), err::kRecordNotAvailable);
  open(txt);
  EXPECT_EQ(txt.state, dos_file_state::kOpened);
  // An open file has no position until SET or GET gives it one, so this NEXT fails although the
  // file has records.
  next(txt);
  EXPECT_EQ(error_code(), err::kRecordNotAvailable);
  set(txt, 6);
  EXPECT_EQ(txt.state, dos_file_state::kPositioned);
  // "ABC" and CR LF take positions 1 to 5, so the second line starts at 6.
  EXPECT_EQ(pointer(txt), 6);
  EXPECT_FALSE(eof(txt));
  next(txt);
  EXPECT_EQ(record_text(app::CARDS_TXT), padded("DEF", 84));
  EXPECT_TRUE(eof(txt));
  // SET treats zero and negative positions as the start of the file; GET refuses them.
  for (int ptr : {0, -3}) {
    set(txt, ptr);
    EXPECT_EQ(pointer(txt), 1);
    next(txt);
    EXPECT_EQ(record_text(app::CARDS_TXT), padded("ABC", 84));
  }
  set(txt, 11);  // at the end
  // The file has ten bytes, so 11 is the position just behind the last one.
  EXPECT_EQ(error_code(), err::kEndOfFile);
  EXPECT_TRUE(eof(txt));
  next(txt);
  EXPECT_EQ(error_code(), err::kEndOfFile);
  close(txt);
  next(txt);
  EXPECT_EQ(error_code(), err::kRecordNotAvailable);
}

TEST_F(DosTextFileTest, SetOnAnEmptyFilePostsEndOfFile) {
  spit(path("EMPTY.TXT"), "");
  DosTextFile txt(app::CARDS_TXT, "EMPTY.TXT");
  open(txt);
  EXPECT_TRUE(eof(txt));
  set(txt);
  EXPECT_EQ(error_code(), err::kEndOfFile);
  EXPECT_TRUE(eof(txt));
}

TEST_F(DosTextFileTest, GetReadsByPositionAndNextContinuesAfterIt) {
  spit(path("IN.TXT"), "ABC\r\nDEF\r\nGHI\r\n");
  DosTextFile txt(app::CARDS_TXT, "IN.TXT");
  get(txt, 6);  // opens implicitly
  ASSERT_EQ(error_code(), 0);
  EXPECT_EQ(record_text(app::CARDS_TXT), padded("DEF", 84));
  EXPECT_EQ(pointer(txt), 6);
  EXPECT_EQ(bytes(txt), 5);
  EXPECT_FALSE(eof(txt));
  EXPECT_EQ(txt.state, dos_file_state::kPositioned);
  // GET leaves the file positioned behind the line it read, so NEXT goes on at 11.
  next(txt);
  EXPECT_EQ(record_text(app::CARDS_TXT), padded("GHI", 84));
  EXPECT_TRUE(eof(txt));

  // At most len bytes of the record receive the line; the rest stays as it was.
  fill_export({"XXXXXXXX"});
  get(txt, 1, 2);
  // Only two characters are replaced, and no blanks are added behind them. BYTES is still 5
  // because the whole line was consumed.
  EXPECT_EQ(record_text(app::CARDS_TXT).substr(0, 9), "ABXXXXXX ");
  EXPECT_EQ(bytes(txt), 5);

  get(txt, 16);  // the end of the file
  // With 15 bytes in the file, 16 is its end and gives the end-of-file error. Positions beyond
  // that or below 1 give a different one.
  EXPECT_EQ(error_code(), err::kEndOfFile);
  for (int ptr : {17, 0, -1}) {
    get(txt, ptr);
    EXPECT_EQ(error_code(), err::kRecordNotFound) << ptr;
  }
}

TEST_F(DosTextFileTest, PutRewritesAtAPosition) {
  spit(path("IN.TXT"), "ABC\r\nDEF\r\n");
  DosTextFile txt(app::CARDS_TXT, "IN.TXT");
  get(txt, 6);
  fill_export({"XYZ"});
  put(txt);  // at the current position
  EXPECT_EQ(error_code(), 0);
  EXPECT_EQ(pointer(txt), 6);
  EXPECT_EQ(bytes(txt), 5);
  fill_export({"Q"});
  // PUT overwrites bytes and moves nothing. The length 3 keeps the blanks, so "Q  " and CR LF
  // cover exactly the five bytes of the old line; a trimmed "Q" would leave two of them standing.
  put(txt, 1, 3);
  EXPECT_EQ(pointer(txt), 1);
  EXPECT_EQ(slurp(path("IN.TXT")), "Q  \r\nXYZ\r\n");
  put(txt, 11);  // just at the end: appends
  EXPECT_EQ(error_code(), 0);
  // The append made the file 13 bytes long, so its end is position 14. Position 15 would leave a
  // gap and is refused without a write.
  put(txt, 15);
  EXPECT_EQ(error_code(), err::kRecordNotAvailable);
  EXPECT_EQ(slurp(path("IN.TXT")), "Q  \r\nXYZ\r\nQ\r\n");
}

TEST_F(DosTextFileTest, EmptyTruncatesAndFlushCommits) {
  spit(path("IN.TXT"), "ABC\r\nDEF\r\n");
  DosTextFile txt(app::CARDS_TXT, "IN.TXT");
  set(txt);
  next(txt);
  EXPECT_FALSE(eof(txt));
  empty(txt);
  EXPECT_EQ(error_code(), 0);
  EXPECT_TRUE(eof(txt));
  EXPECT_EQ(pointer(txt), 1);
  EXPECT_EQ(bytes(txt), 0);
  EXPECT_EQ(std::filesystem::file_size(path("IN.TXT")), 0u);
  // EMPTY leaves the file open, so the record can be added at once and lands at the start.
  fill_export({"NEW"});
  add(txt);
  flush(txt);
  EXPECT_EQ(error_code(), 0);
  EXPECT_EQ(slurp(path("IN.TXT")), "NEW\r\n");
  close(txt);
  close(txt);  // closing a closed file is no failure
  EXPECT_EQ(error_code(), 0);
  EXPECT_TRUE(open_files().entries().empty());
}

TEST_F(DosTextFileTest, RegistersItsFullPathWhileOpen) {
  DosTextFile txt(app::CARDS_TXT);
  create(txt);
  ASSERT_EQ(open_files().entries().size(), 1u);
  // The entry is examined before close() removes it from the table.
  const OpenFileEntry& e = open_files().entries()[0];
  EXPECT_EQ(e.kind, OpenKind::Dos);
  EXPECT_EQ(e.handle, txt.handle());
  EXPECT_EQ(e.owner, &txt);
  std::string expected;
  ASSERT_EQ(full_path(path("CARDS.TXT"), expected), 0);
  EXPECT_EQ(e.path, expected);
  close(txt);
  EXPECT_TRUE(open_files().entries().empty());
}

TEST_F(DosTextFileTest, AFileClosedWithEveryOtherFileCountsAsClosed) {
  spit(path("IN.TXT"), "ABC\r\n");
  DosTextFile txt(app::CARDS_TXT, "IN.TXT");
  set(txt);
  ASSERT_TRUE(txt.is_open());
  // What closing every file before a DOS command does to it.
  const int handle = txt.handle();
  open_files().remove(handle);
  platform::dos_close(handle);
  EXPECT_FALSE(txt.is_open());
  EXPECT_TRUE(eof(txt));
  next(txt);
  EXPECT_EQ(error_code(), err::kRecordNotAvailable);
  open(txt);
  EXPECT_EQ(error_code(), 0);
  set(txt);
  next(txt);
  EXPECT_EQ(record_text(app::CARDS_TXT), padded("ABC", 84));
  close(txt);
}

// Records added one after the other are gathered: the file holds them once the file is closed,
// once any other statement comes (a GET of one of them reads it), and once every file is closed
// behind the control block's back; POINTER and BYTES tell each record's place as it will be.
TEST_F(DosTextFileTest, AppendedRecordsReachTheFileBeforeAnythingElseLooksAtIt) {
  auto line = [](int i) { return "LINE" + std::to_string(i); };
  auto expected = [&](int from, int to) {
    std::string text;
    for (int i = from; i < to; ++i) text += line(i) + "\r\n";
    return text;
  };
  DosTextFile txt(app::CARDS_TXT, "OUT.TXT");
  ASSERT_EQ(create(txt), 0);
  int32_t fifth = 0;
  for (int i = 0; i < 10; ++i) {
    fill_export({line(i)});
    add(txt);
    ASSERT_EQ(error_code(), 0);
    if (i == 4) fifth = pointer(txt);
    EXPECT_EQ(bytes(txt), static_cast<int32_t>(line(i).size() + 2));
  }
  EXPECT_EQ(fifth, static_cast<int32_t>(expected(0, 4).size() + 1));
  get(txt, fifth);  // another statement: the gathered records go first
  EXPECT_EQ(error_code(), 0);
  EXPECT_EQ(record_text(app::CARDS_TXT), padded(line(4), 84));
  EXPECT_EQ(slurp(path("OUT.TXT")), expected(0, 10));

  // More than a piece: written as the pieces fill, the rest at the close.
  for (int i = 10; i < 3000; ++i) {
    fill_export({line(i)});
    add(txt);
  }
  EXPECT_GT(slurp(path("OUT.TXT")).size(), kAppendPiece);
  EXPECT_LT(slurp(path("OUT.TXT")).size(), expected(0, 3000).size());
  EXPECT_EQ(close(txt), 0);
  EXPECT_EQ(slurp(path("OUT.TXT")), expected(0, 3000));

  // Every file closed before a DOS command, or at the end of the program.
  ASSERT_EQ(open(txt), 0);
  fill_export({"LAST"});
  add(txt);
  close_all_files();
  EXPECT_FALSE(txt.is_open());
  EXPECT_EQ(slurp(path("OUT.TXT")), expected(0, 3000) + "LAST\r\n");
}

// A disk that fills under gathered records: the ADD that writes a piece into it, or the CLOSE,
// posts the DOS refusal; the file is not left claiming what it lacks.
TEST_F(DosTextFileTest, ADiskThatFillsUnderGatheredRecordsIsPosted) {
  const std::string small = dir_ + "/small";
  mkdir(small.c_str(), 0755);
  if (mount("tmpfs", small.c_str(), "tmpfs", 0, "size=16k") != 0) GTEST_SKIP() << "cannot mount a small file system here";
  struct Unmount {
    std::string at;
    ~Unmount() { umount(at.c_str()); }
  } unmount{small};
  DosTextFile txt(app::CARDS_TXT, "SMALL\\OUT.TXT");
  ASSERT_EQ(create(txt), 0);
  int failed = 0;
  for (int i = 0; i < 5000 && failed == 0; ++i) {
    fill_export({"A LINE OF THE EXPORT " + std::to_string(i)});
    add(txt);
    failed = error_code();
  }
  if (failed == 0) failed = close(txt);
  else close(txt);
  EXPECT_EQ(failed, platform::dos_err::kAccessDenied);
  EXPECT_EQ(platform::dos_error_state().extended_error, platform::dos_err::kDiskFull);
}

// A binary file of 6-byte records.
const FieldDef kBinaryFields[] = {{"BIN:TEXT", Shape::string(4), 0}, {"BIN:COUNT", Shape::short_(), 4}};
// The record length of 6 has to match the fields: four characters at offset 0 and a two-byte
// number at offset 4.
const FileDeclaration kBinaryDeclaration = {
    FileKind::DosText, "DATA.BIN", "BIN", 0, "", "", 6, kBinaryFields, {}, {}, dos_mode::kBinary};

TEST_F(DosTextFileTest, BinaryRecordsAreExactlyTheRecordLength) {
  DeclaredFile bin(kBinaryDeclaration);
  DosTextFile f(bin);
  EXPECT_TRUE(f.binary());
  create(f);
  bin.record.set(0, Value::of_text("A"));
  // The value is stored low byte first as 0x0A, 0x0D. These bytes must come back unchanged, as a
  // binary file has no line ends.
  bin.record.set(1, Value::of_short(0x0D0A));
  add(f);
  EXPECT_EQ(bytes(f), 6);
  bin.record.set(0, Value::of_text("\x1a" "Z"));
  // Three bytes are written without a line end, which leaves a short last record for the reading
  // part.
  add(f, 3);
  EXPECT_EQ(pointer(f), 7);
  EXPECT_EQ(bytes(f), 3);
  close(f);
  // The length is given explicitly: one record of six bytes and one of three.
  EXPECT_EQ(slurp(path("DATA.BIN")), std::string("A   \x0A\x0D" "\x1aZ ", 9));

  open(f);
  set(f);
  next(f);
  EXPECT_EQ(record_text(bin), std::string("A   \x0A\x0D", 6));
  EXPECT_FALSE(eof(f));  // a Ctrl-Z is only a byte in a binary file
  next(f);
  EXPECT_EQ(record_text(bin), std::string("\x1aZ \0\0\0", 6));  // a short record ends in zeros
  EXPECT_EQ(bytes(f), 3);
  EXPECT_EQ(pointer(f), 7);
  EXPECT_TRUE(eof(f));
  next(f);
  EXPECT_EQ(error_code(), err::kEndOfFile);
  get(f, 2, 2);
  // GET starts at the second byte of the file, inside the first record, and fetches two of the
  // blanks behind "A". Positions need not fall on a record boundary.
  EXPECT_EQ(record_text(bin).substr(0, 2), "  ");
  EXPECT_EQ(bytes(f), 2);
}

// A comma-separated file: two texts and two numbers.
const FieldDef kSeparatedFields[] = {{"CSV:NAME", Shape::string(10), 0},
                                     {"CSV:YEAR", Shape::long_(), 10},
                                     {"CSV:VALUE", Shape::decimal(5, 2), 14},
                                     {"CSV:NOTE", Shape::string(6), 18}};
// The length 24 is the sum of the fields: 10 characters, four bytes each for the two numbers, and
// 6 characters.
const FileDeclaration kSeparatedDeclaration = {
    FileKind::DosText, "DATA.CSV", "CSV", 0, "", "", 24, kSeparatedFields, {}, {}, dos_mode::kCommaSeparated};

TEST_F(DosTextFileTest, CommaSeparatedFieldsAreQuotedTexts) {
  DeclaredFile csv(kSeparatedDeclaration);
  DosTextFile f(csv);
  EXPECT_TRUE(f.comma_separated());
  create(f);
  csv.record.set(0, Value::of_text("  Smith"));
  csv.record.set(1, Value::of_long(1989));
  csv.record.set(2, Value::of_real(12.5));
  csv.record.set(3, Value::of_text("a,b"));
  add(f);
  csv.clear();
  csv.record.set(0, Value::of_text("O\"Brien"));
  add(f);
  close(f);
  // Leading blanks are dropped, numbers stand without quotes, and a quote inside a text is
  // doubled. The cleared record gives 0 for its numbers and an empty pair of quotes for its blank
  // text.
  EXPECT_EQ(slurp(path("DATA.CSV")), "\"Smith\",1989,12.5,\"a,b\"\r\n\"O\"\"Brien\",0,0,\"\"\r\n");

  open(f);
  set(f);
  next(f);
  EXPECT_EQ(to_text(csv.record.value(0)), padded("Smith", 10));
  EXPECT_EQ(to_long(csv.record.value(1)), 1989);
  EXPECT_DOUBLE_EQ(to_real(csv.record.value(2)), 12.5);
  EXPECT_EQ(to_text(csv.record.value(3)), padded("a,b", 6));
  // The pieces take 7, 4, 4 and 5 characters, three commas make 23, and CR LF makes 25.
  EXPECT_EQ(bytes(f), 25);
  next(f);
  EXPECT_EQ(to_text(csv.record.value(0)), padded("O\"Brien", 10));
  EXPECT_EQ(to_text(csv.record.value(3)), padded("", 6));
  EXPECT_TRUE(eof(f));
}

TEST_F(DosTextFileTest, CommaSeparatedLineGivesItsPiecesInOrder) {
  DeclaredFile csv(kSeparatedDeclaration);
  // Blanks around a piece are ignored, and the comma between quotes does not split. The second
  // line has a single piece, to show that the year 42 of the first does not remain in the record.
  spit(path("DATA.CSV"), " \"x, y\" , 42 ,3.25\r\nonly\r\n");
  DosTextFile f(csv);
  set(f);
  next(f);
  EXPECT_EQ(to_text(csv.record.value(0)), padded("x, y", 10));
  EXPECT_EQ(to_long(csv.record.value(1)), 42);
  EXPECT_DOUBLE_EQ(to_real(csv.record.value(2)), 3.25);
  EXPECT_EQ(to_text(csv.record.value(3)), padded("", 6));
  next(f);  // fields without a piece are cleared
  EXPECT_EQ(to_text(csv.record.value(0)), padded("only", 10));
  EXPECT_EQ(to_long(csv.record.value(1)), 0);
}

// Two texts of 10: a line stays below 20 + 2 * 10 characters.
const FieldDef kQuoteFields[] = {{"Q:ONE", Shape::string(10), 0}, {"Q:TWO", Shape::string(10), 10}};
const FileDeclaration kQuoteDeclaration = {
    FileKind::DosText, "QUOTES.CSV", "Q", 0, "", "", 20, kQuoteFields, {}, {}, dos_mode::kCommaSeparated};

TEST_F(DosTextFileTest, CommaSeparatedLineLeavesOffFieldsThatWouldReachTheLimit) {
  DeclaredFile q(kQuoteDeclaration);
  DosTextFile f(q);
  create(f);
  // Ten quotes are the worst case for the field: doubled and enclosed they take 22 characters.
  q.record.set(0, Value::of_text(std::string(10, '"')));
  q.record.set(1, Value::of_text("B"));
  add(f);  // 22 + 4 characters: both fit
  q.record.set(1, Value::of_text(std::string(10, '"')));
  add(f);  // 22 + 23 would reach 40: the second is left off
  close(f);
  const std::string quotes = "\"" + std::string(20, '"') + "\"";
  EXPECT_EQ(slurp(path("QUOTES.CSV")), quotes + ",\"B\"\r\n" + quotes + "\r\n");
  set(f);
  next(f);
  // Reading turns each doubled quote back into one, so all ten characters return.
  EXPECT_EQ(to_text(q.record.value(0)), std::string(10, '"'));
  EXPECT_EQ(to_text(q.record.value(1)), padded("B", 10));
}

TEST_F(DosTextFileTest, NoMemoryForTheLineBufferStopsTheProgram) {
  spit(path("IN.TXT"), "ABC\r\n");
  DosTextFile txt(app::CARDS_TXT, "IN.TXT");
  set(txt);
  // The memory is cut only after SET has opened and positioned the file, so the shortage meets
  // NEXT, which needs the line buffer.
  platform::conventional_memory().reset(100);
  std::string where;
  // The handler must not return to the caller, so it ends in end_program, which throws. It refers
  // to the local variable where and has to be removed before the test ends.
  set_halt_handler([&](std::string_view w, int) {
    where = w;
    end_program(255);
  });
  EXPECT_THROW(next(txt), ProgramEnd);
  set_halt_handler(nullptr);
  // TearDown restores neither the handler nor the memory, so both are put back here; the checks
  // before are EXPECT, which does not leave the test early.
  platform::conventional_memory().reset();
  EXPECT_EQ(error_code(), err::kInsufficientMemory);
  EXPECT_NE(where.find("IN.TXT"), std::string::npos);
}

// Runs f in a child process that has given up root for nobody; returns f's result.
template <typename F>
int as_nobody(F f) {
  const pid_t pid = fork();
  if (pid == 0) {
    // Groups are given up before the user, because after setuid the process may no longer change
    // them. Exit status 200 marks a failed drop of rights.
    if (setgroups(0, nullptr) != 0 || setgid(65534) != 0 || setuid(65534) != 0) _exit(200);
    // _exit ends the child at once, without the test framework's cleanup or a second flush of
    // copied stream buffers. Only eight bits of the result reach the parent, so f must return 0 to
    // 255.
    _exit(f());
  }
  int status = 0;
  waitpid(pid, &status, 0);
  // 201 stands for a child that did not exit by itself, for example one ended by a signal.
  return WIFEXITED(status) ? WEXITSTATUS(status) : 201;
}

TEST_F(DosTextFileTest, RefusedOpensPostAccessDenied) {
  if (geteuid() != 0) GTEST_SKIP() << "needs root to drop privileges";
  spit(path("SECRET.TXT"), "HIDDEN\r\n");
  chmod(path("SECRET.TXT").c_str(), 0600);
  spit(path("READONLY.TXT"), "PUBLIC\r\n");
  chmod(path("READONLY.TXT").c_str(), 0644);

  EXPECT_EQ(as_nobody([] {
              DosTextFile f(app::CARDS_TXT, "SECRET.TXT");
              open(f);
              // 100 means that the open went through, which keeps that case apart from an error
              // code.
              return f.is_open() ? 100 : error_code();
            }),
            platform::dos_err::kAccessDenied);
  // A file that may only be read opens for reading: it reads, and a write is refused.
  EXPECT_EQ(as_nobody([] {
              DosTextFile f(app::CARDS_TXT, "READONLY.TXT");
              open(f);
              if (error_code() != 0) return 100 + error_code();
              set(f);
              next(f);
              // 150 marks a failed read, so the access error returned below can only come from the
              // ADD.
              if (error_code() != 0 || record_text(app::CARDS_TXT).substr(0, 7) != "PUBLIC ") return 150;
              add(f);
              return error_code();
            }),
            platform::dos_err::kAccessDenied);
  EXPECT_EQ(slurp(path("READONLY.TXT")), "PUBLIC\r\n");
  // A file that cannot be created: the directory refuses it.
  chmod(dir_.c_str(), 0755);
  // The directory's owner is root and mode 0755 lets others list it but not add to it, so CREATE
  // fails on the directory and not on a file.
  EXPECT_EQ(as_nobody([] {
              DosTextFile f(app::CARDS_TXT, "NEW.TXT");
              create(f);
              return error_code();
            }),
            platform::dos_err::kAccessDenied);
}

}  // namespace
}  // namespace vd

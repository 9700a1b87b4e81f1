// The configuration table and form on the virtual console, reached as the user reaches them: their
// windows cell by cell, the first add, the tidying of the paths, Ins, a change and a deletion.
#include <gtest/gtest.h>

#include <filesystem>
#include <string>

#include "runtime/core/clear.h"
#include "runtime/core/errors.h"
#include "tests/app/card_fixture.h"

namespace vd::app {
namespace {

// The table's window lies at row 8, column 1: window cell (r, c) is screen cell (r + 7, c). The
// form opens beside the point field (screen row 13, columns 17 to 38): at row 14, column 39.
std::string table_text(int r, int c, int n) { return read_characters(r + 7, c, n); }
uint8_t table_attr(int r, int c) { return read_attribute(r + 7, c); }
constexpr int kFormRow = 14, kFormColumn = 39;
std::string form_text(int r, int c, int n) { return read_characters(r + kFormRow - 1, c + kFormColumn - 1, n); }
uint8_t form_attr(int r, int c) { return read_attribute(r + kFormRow - 1, c + kFormColumn - 1); }

struct Config {
  std::string picture, scanner_path, scanner_name;
};

class Setup : public CardTest {
 protected:
  void run() { call("SETUP_TAB"); }
  static void add_config(const Config& c) {
    CONFIG2.clear();
    CONFIG2.record.set(FIG_PICTUREPATH, Value::of_text(c.picture));
    CONFIG2.record.set(FIG_SCANNERPATH, Value::of_text(c.scanner_path));
    CONFIG2.record.set(FIG_SCANNERNAME, Value::of_text(c.scanner_name));
    add(CONFIG2);
    ASSERT_EQ(error_code(), 0);
  }
  static Config stored() {
    set(CONFIG2);
    next(CONFIG2);
    EXPECT_EQ(error_code(), 0);
    auto text = [](size_t f) { return CONFIG2.record.value(f).bytes(); };
    return {text(FIG_PICTUREPATH), text(FIG_SCANNERPATH), text(FIG_SCANNERNAME)};
  }
  // A step that types each text into its field of the form, Enter after each, and completes.
  void fill_in(const Config& c) {
    then([c](platform::VirtualConsole& con) {
      for (const std::string* t : {&c.picture, &c.scanner_path, &c.scanner_name}) {
        for (char ch : *t) con.push_key(static_cast<uint8_t>(ch));
        con.push_key(word::kEnter);
      }
    });
  }
  static std::string padded(const std::string& s) { return (s + std::string(20, ' ')).substr(0, 20); }
};

TEST_F(Setup, AnEmptyFileOpensTheFormAndTheTypedPathsAreTidied) {
  then([&](platform::VirtualConsole&) {
    struct Cell {
      int row, column;
      const char* text;
      uint8_t colour;
    } table[] = {
        {2, 11, "Default Configuration", 0x4F}, {4, 1, "\xC4\xC4", 0x4F},      {4, 15, "\xC2", 0x4F},
        {4, 40, "\xC4", 0x4F},                  {12, 15, "\xC1", 0x4F},        {5, 15, "\xB3", 0x4F},
        {11, 15, "\xB3", 0x4F},                 {6, 2, "PCX Path", 0x4F},      {8, 2, "Scanner Path", 0x4F},
        {10, 2, "Scanner EXE", 0x4F},           {14, 7, "<Enter> Edits   <Del> Deletes", 0x4F},
        {6, 17, " ", 0x31},                     {10, 38, " ", 0x31},           {5, 17, " ", 0x4F},
        {2, 41, "  ", 0x00},                    {15, 42, " ", 0x00},           {16, 3, " ", 0x00},
        {16, 42, " ", 0x00},                    {1, 40, " ", 0x4F},
    };
    for (const Cell& cell : table) {
      EXPECT_EQ(table_text(cell.row, cell.column, static_cast<int>(std::string(cell.text).size())), cell.text)
          << "table " << cell.row << "," << cell.column;
      EXPECT_EQ(table_attr(cell.row, cell.column), cell.colour) << "table " << cell.row << "," << cell.column;
    }
    const Cell form[] = {
        {1, 1, "\xC9\xCD", 0x20},         {1, 38, "\xBB", 0x20},           {8, 1, "\xC8", 0x20},
        {8, 38, "\xBC", 0x20},            {2, 39, "  ", 0x00},             {9, 3, " ", 0x00},
        {9, 40, " ", 0x00},               {2, 6, "Configuration Entry/Edit Form", 0x20},
        {3, 5, "     Record will be Added     ", 0x28},
        {4, 3, "PCX Path    :", 0x20},    {5, 3, "Scanner Path:", 0x20},   {6, 3, "Scanner EXE :", 0x20},
        {5, 16, "                    ", 0x20},
    };
    for (const Cell& cell : form) {
      EXPECT_EQ(form_text(cell.row, cell.column, static_cast<int>(std::string(cell.text).size())), cell.text)
          << "form " << cell.row << "," << cell.column;
      EXPECT_EQ(form_attr(cell.row, cell.column), cell.colour) << "form " << cell.row << "," << cell.column;
    }
  });
  fill_in({"pics", "c:\\scanner", "\\scan.exe"});
  then([&](platform::VirtualConsole&) {
    // The table shows the one record, as it was stored.
    EXPECT_EQ(table_text(6, 18, 20), padded("PICS/"));
    EXPECT_EQ(table_text(8, 18, 20), padded("C:\\SCANNER/"));
    EXPECT_EQ(table_text(10, 18, 20), padded("SCAN.EXE"));
    EXPECT_EQ(table_attr(6, 17), 0x13);  // the bar
  });
  run();
  EXPECT_TRUE(done());
  const Config c = stored();
  EXPECT_EQ(c.picture, padded("PICS/"));
  EXPECT_EQ(c.scanner_path, padded("C:\\SCANNER/"));
  EXPECT_EQ(c.scanner_name, padded("SCAN.EXE"));
  EXPECT_EQ(records(CONFIG2), 1);
}

// Each path ends with one separator ("/" is appended; one typed, either kind, is kept), the
// program name begins without one. No scanner directory stays none; no picture directory is the
// collection's own, written out so that the record stays in the picture path's key.
TEST_F(Setup, TheTidyingOfThePaths) {
  struct Case {
    Config typed, kept;
  } cases[] = {
      {{"/home/me/cards/pcx/", "/usr/local/bin/", "/scan.sh"}, {"/HOME/ME/CARDS/PCX/", "/USR/LOCAL/BIN/", "SCAN.SH"}},
      {{"abcdefghijklmnopqrst", "", "scan"}, {"ABCDEFGHIJKLMNOPQRST", "", "SCAN"}},  // 20 fill the field
      {{"d:\\pics\\", "x", "\\\\two"}, {"D:\\PICS\\", "X/", "\\TWO"}},
      {{"", "", "scanimage"}, {"./", "", "SCANIMAGE"}},
  };
  for (const Case& c : cases) {
    step_ = 0;
    script.clear();
    erase(CONFIG2);  // the record of the case before, if any
    set(CONFIG2);
    next(CONFIG2);
    if (error_code() == 0) erase(CONFIG2);
    fill_in(c.typed);
    run();
    const Config s = stored();
    EXPECT_EQ(s.picture, padded(c.kept.picture)) << c.typed.picture;
    EXPECT_EQ(s.scanner_path, padded(c.kept.scanner_path)) << c.typed.scanner_path;
    EXPECT_EQ(s.scanner_name, padded(c.kept.scanner_name)) << c.typed.scanner_name;
  }
}

TEST_F(Setup, InsWithTheRecordThereGoesBackToTheMenu) {
  add_config({"PICS\\", "C:\\", "SCAN.EXE"});
  key(word::kIns);
  then([&](platform::VirtualConsole&) { ADD_FAILURE() << "the table waited after Ins"; });
  run();
  EXPECT_EQ(step_, 1u);
  EXPECT_EQ(records(CONFIG2), 1);
}

TEST_F(Setup, EnterChangesTheRecord) {
  add_config({"PICS\\", "C:\\", "SCAN.EXE"});
  key(word::kEnter);
  then([&](platform::VirtualConsole& c) {
    EXPECT_EQ(trimmed(form_text(3, 5, 30)), "Record will be Changed");
    EXPECT_EQ(form_text(4, 16, 20), padded("PICS\\"));
    c.push_key(word::kEnter);  // the picture path as it is
    for (char ch : std::string("bin")) c.push_key(static_cast<uint8_t>(ch));
    c.push_key(word::kCtrlEnter, word::kCtrl);
  });
  then([&](platform::VirtualConsole&) { EXPECT_EQ(table_text(8, 18, 20), padded("BIN/")); });
  run();
  EXPECT_EQ(stored().scanner_path, padded("BIN/"));
}

TEST_F(Setup, DeletingLeavesAnEmptyFileAndTheNextVisitAdds) {
  add_config({"PICS\\", "C:\\", "SCAN.EXE"});
  key(word::kDel);
  then([&](platform::VirtualConsole& c) {
    EXPECT_EQ(trimmed(form_text(3, 5, 30)), "Press Enter to Delete");
    c.push_key(word::kEnter);
  });
  // The table, empty now, opens the form for an add at once; Esc abandons it and the table goes.
  then([&](platform::VirtualConsole& c) {
    EXPECT_EQ(trimmed(form_text(3, 5, 30)), "Record will be Added");
    c.push_key(word::kEsc);
  });
  then([&](platform::VirtualConsole&) { ADD_FAILURE() << "the table waited after an abandoned add"; });
  run();
  EXPECT_EQ(step_, 3u);
  EXPECT_EQ(records(CONFIG2), 0);
}

}  // namespace
}  // namespace vd::app

namespace vd::app {

void store_picture_path(const std::filesystem::path& dir, const std::string& picture_path) {
  const auto old = std::filesystem::current_path();
  std::filesystem::current_path(dir);
  CONFIG2.clear();
  create(CONFIG2);
  close(CONFIG2);
  share(CONFIG2);
  CONFIG2.record.set(FIG_PICTUREPATH, Value::of_text(picture_path));
  add(CONFIG2);
  close(CONFIG2);
  reset_file_engine();
  CONFIG2.clear();
  std::filesystem::current_path(old);
}

}  // namespace vd::app

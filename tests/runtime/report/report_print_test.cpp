// Report printing on real files in a temporary directory, with the printer a file there: page
// breaks and the footer's fill of line feeds, the counters, the device names, the byte layout of
// the structures the notation builds, and failing output.
#include "runtime/report/report_print.h"

#include <gtest/gtest.h>
#include <stdlib.h>

#include <filesystem>
#include <fstream>
#include <iterator>
#include <string>

#include "platform/dos_error.h"
#include "platform/printer.h"
#include "runtime/core/errors.h"
#include "runtime/core/picture_builder.h"
#include "runtime/files/open_file_table.h"
#include "runtime/report/report_builder.h"
#include "runtime/report/report_output.h"
#include "tests/support/hex.h"

namespace vd {
namespace {

using namespace vd::rpt;

// Binary mode keeps CR, LF and FF as written. A file that can't be opened reads as an empty
// string, so an expected "" also holds when nothing created the file.
std::string slurp(const std::filesystem::path& path) {
  std::ifstream in(path, std::ios::binary);
  return {std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>()};
}

// Each test works in its own temporary directory, which is also the current one, so bare device
// names such as "out.prn" land there. The printer variable points at PRINTER.OUT in the same
// place, so what goes to the printer and what goes to a named file can be compared separately.
class ReportPrintTest : public ::testing::Test {
 protected:
  void SetUp() override {
    // mkdtemp writes the final name over the X's, so this must be a writable array and not a
    // pointer to a literal.
    char templ[] = "/tmp/vd_report_XXXXXX";
    ASSERT_NE(mkdtemp(templ), nullptr);
    dir_ = templ;
    old_ = std::filesystem::current_path();
    std::filesystem::current_path(dir_);
    // Read before the next line overwrites it, so TearDown can put the caller's setting back.
    if (const char* v = getenv(platform::kPrinterVariable)) saved_ = v;
    setenv(platform::kPrinterVariable, (dir_ / "PRINTER.OUT").c_str(), 1);
    platform::printer_reset();
    reset_print_failure();
    error_state().reset();
    open_files().reset();
  }
  void TearDown() override {
    platform::printer_reset();
    reset_print_failure();
    if (saved_) setenv(platform::kPrinterVariable, saved_->c_str(), 1);
    else unsetenv(platform::kPrinterVariable);
    // Leave the directory before deleting it, so the process isn't left in a current directory
    // that no longer exists.
    std::filesystem::current_path(old_);
    std::filesystem::remove_all(dir_);
  }
  // Ends the printer job first, because output is gathered in a block and may not have reached the
  // file yet. Call it after the report is closed, or the last footer is missing.
  std::string printed() {
    platform::printer_end_job();
    return slurp(dir_ / "PRINTER.OUT");
  }
  int32_t line() { return to_long(read(line_var_)); }
  int32_t page() { return to_long(read(page_var_)); }

  // A report of page length 50: a header of 7 lines, a detail of 1, a footer of 2 with the page.
  Report small_report(Var device = Var(ItemRef{})) {
    // Building points detail_ at the new report, so after a second call detail_ prints to the
    // second one. Without a device the layout gets no "to", and the report goes to the printer.
    ReportLayout layout = report().page_length(50).line_counter(line_var_).page_counter(page_var_);
    if (device.place) layout.to(device);
    return ReportBuilder(layout)
        .page_header(7).text("HEADER").cr().lf()
        .section(detail_, 1).text("D").field(text_var_, 3).cr().lf()
        .page_footer(2).text("PAGE").field(page_var_, pic::numeric("3").leading_zeros_blank()).ff()
        .build();
  }

  std::filesystem::path dir_, old_;
  // Empty means the variable was not set at all, which TearDown must restore by unsetting it
  // rather than by giving it an empty value.
  std::optional<std::string> saved_;
  int16_t line_ = 0, page_ = 0;
  uint8_t text_[5] = {'a', 'b', 'c', 'd', 'e'};
  // The places refer to the members themselves, so a test changes what is printed by writing to
  // text_, and sees the counters the report advances in line_ and page_.
  Place line_var_ = Place::memory(Shape::short_(), reinterpret_cast<uint8_t*>(&line_));
  Place page_var_ = Place::memory(Shape::short_(), reinterpret_cast<uint8_t*>(&page_));
  Place text_var_ = Place::memory(Shape::string(5), text_);
  Section detail_;
};

const std::string kHeader = "HEADER\r\n";
// The detail field is 3 wide over a 5-byte variable, so "abcde" prints as "abc".
std::string details(int n) {
  std::string s;
  for (int i = 0; i < n; ++i) s += "Dabc\r\n";
  return s;
}
// The fill is what the details left of the 50 lines: after 48 of them, footer(48, 1) is CR, 48
// line feeds, "PAGE  1" and a form feed. The page number must have at most three digits, since the
// padding is an unsigned subtraction from 3.
std::string footer(int fill, int page) {
  const std::string number = std::to_string(page);
  return "\r" + std::string(static_cast<size_t>(fill), '\n') + "PAGE" + std::string(3 - number.size(), ' ') + number + "\f";
}

TEST_F(ReportPrintTest, PagesBreakWhenASectionDoesNotFit) {
  // The line counter starts at 1 and the 7 header lines take it to 8. Ten details, 40 fill lines
  // and 2 footer lines then give 8 + 10 + 40 + 2 = 60. The fiftieth detail still fits; the
  // fifty-first first brings a footer without fill and a new header, and the counter starts again
  // at 8.
  struct Case {
    int details;
    std::string bytes;
    int line, page;  // the counters after closing
  } cases[] = {
      {0, kHeader + footer(50, 1), 8 + 50 + 2, 1},
      {10, kHeader + details(10) + footer(40, 1), 8 + 10 + 40 + 2, 1},
      {49, kHeader + details(49) + footer(1, 1), 8 + 49 + 1 + 2, 1},
      {50, kHeader + details(50) + footer(0, 1), 8 + 50 + 2, 1},
      {51, kHeader + details(50) + footer(0, 1) + kHeader + details(1) + footer(49, 2), 8 + 1 + 49 + 2, 2},
  };
  for (const Case& c : cases) {
    SetUp();
    const Report r = small_report();
    open_report(r);
    // This counts lines below the header, so it is still 0 while the line counter is at 8.
    EXPECT_EQ(r.current_line(), 0);
    EXPECT_EQ(line(), 8);
    EXPECT_EQ(page(), 1);
    for (int i = 0; i < c.details; ++i) print_section(detail_);
    close_report(r);
    EXPECT_FALSE(r.is_open());
    EXPECT_EQ(printed(), c.bytes) << c.details;
    EXPECT_EQ(line(), c.line) << c.details;
    EXPECT_EQ(page(), c.page) << c.details;
    EXPECT_EQ(print_failure(), 0);
    TearDown();
  }
}

TEST_F(ReportPrintTest, TheFirstSectionOpensTheReportAndFieldsTakeTheirSource) {
  const Report r = small_report();
  std::copy_n("xyz", 3, text_);
  print_section(detail_);  // opens the report: the header comes first
  // Only two bytes change, so the "z" of the earlier text stays and the second line reads "XYz": a
  // field takes its source when its section is printed, not when the report is opened.
  std::copy_n("XY", 2, text_);
  print_section(detail_);
  close_report(r);
  EXPECT_EQ(printed(), kHeader + "Dxyz\r\n" + "DXYz\r\n" + footer(48, 1));
}

TEST_F(ReportPrintTest, TheHeaderOfAnOpenReportStartsANewPageWithoutAFooter) {
  const Report r = small_report();
  // The page header was built first, so its record lies directly behind the report's own header.
  // This gives the test a section to print by hand.
  Section header(r.shared(), report_layout::kHeaderSize);
  open_report(r);
  print_section(detail_);
  print_section(header);
  // The new page has its full 50 lines again, which is why the closing footer below fills 50 and
  // not 49.
  EXPECT_EQ(r.current_line(), 0);
  EXPECT_EQ(page(), 2);
  close_report(r);
  EXPECT_EQ(printed(), kHeader + details(1) + kHeader + footer(50, 2));
}

TEST_F(ReportPrintTest, DeviceNamesReplaceAppendOrLeaveTheFooterOff) {
  std::ofstream(dir_ / "OUT.PRN") << "OLD";
  struct Case {
    const char* device;
    std::string bytes;
  } cases[] = {
      {"+out.prn  ", "OLD" + kHeader + details(1) + footer(49, 1)},
      {"out.prn", kHeader + details(1) + footer(49, 1)},
      {"*out.prn", kHeader + details(1)},
      {"+NEW.PRN", kHeader + details(1) + footer(49, 1)},  // nothing to append to: created
  };
  for (const Case& c : cases) {
    // Written again for each case, since the case before has changed it; the "OLD" shows whether
    // the report appended or replaced.
    std::ofstream(dir_ / "OUT.PRN", std::ios::trunc) << "OLD";
    const Value name = Value::of_text(c.device);
    const Report r = small_report(Place::constant(name.shape(), name.data()));
    open_report(r);
    EXPECT_EQ(error_code(), 0) << c.device;
    // DOS keeps handles 0 to 4 for the standard devices, so 5 or more shows that a file was opened
    // and not the printer.
    ASSERT_GE(r.handle(), 5) << c.device;
    ASSERT_NE(open_files().find(r.handle()), nullptr) << c.device;
    EXPECT_EQ(open_files().find(r.handle())->kind, OpenKind::Report);
    print_section(detail_);
    close_report(r);
    EXPECT_EQ(open_files().entries().size(), 0u);
    const bool is_new = std::string_view(c.device) == "+NEW.PRN";
    EXPECT_EQ(slurp(dir_ / (is_new ? "NEW.PRN" : "OUT.PRN")), c.bytes) << c.device;
  }
  EXPECT_EQ(printed(), "");  // nothing went to the printer
}

TEST_F(ReportPrintTest, AFileAlreadyOpenGoesToThePrinterWith51) {
  const Value name = Value::of_text("SAME.PRN");
  const Place device = Place::constant(name.shape(), name.data());
  const Report first = small_report(device);
  Section first_detail = detail_;
  const Report second = small_report(device);
  // The first report holds the file while the second asks for the same name. The second keeps its
  // error but still prints, so both outputs end up complete and separate.
  open_report(first);
  open_report(second);
  EXPECT_EQ(error_code(), err::kFileAlreadyOpen);
  EXPECT_EQ(second.handle(), report_layout::kPrinterHandle);
  EXPECT_EQ(print_failure(), err::kFileAlreadyOpen);
  close_report(second);
  close_report(first);
  EXPECT_EQ(printed(), kHeader + footer(50, 1));
  EXPECT_EQ(slurp(dir_ / "SAME.PRN"), kHeader + footer(50, 1));
}

TEST_F(ReportPrintTest, ASectionOfNoReportAndAValueGoToThePrinter) {
  Section loose;
  // Built without a layout, the section has no page or counters: its 3 lines cause no fill, and
  // only its text and the first 2 bytes of the field come out. The value follows directly.
  ReportBuilder().section(loose, 3).text("<").field(text_var_, 2).text(">").build();
  print_section(loose);
  print_value(Value::of_long(-42));
  EXPECT_EQ(printed(), "<ab>-42");
}

TEST_F(ReportPrintTest, TheStructureHasTheBytesTheTablesGive) {
  const Report r = small_report();
  const auto& b = r.data()->bytes;
  ASSERT_GE(b.size(), report_layout::kHeaderSize + 3 * report_layout::kSectionSize);
  EXPECT_EQ(b[0], 44);
  EXPECT_EQ(r.page_length(), 50);
  EXPECT_TRUE(r.device_item().none());
  EXPECT_EQ(r.handle(), 0xFFFF);
  EXPECT_EQ(r.current_line(), 0);
  // The detail section: kind 45, text "D" + 3 blanks + CR LF, one line, one field of kind 47.
  const uint8_t* d = detail_.record();
  EXPECT_EQ(d[0], 45);
  // Three words, low byte first: 1, 1 and 6. The 6 is the length of the text checked next, where
  // the three blanks hold the field's place.
  EXPECT_EQ(test::hex(d + 6, 6), "01 00 01 00 06 00");
  EXPECT_EQ(detail_.text(), std::string("D   \r\n"));
  // Field records follow their section's record. The field's text offset is one past the
  // section's, because "D" takes the first byte.
  const uint8_t* f = d + report_layout::kSectionSize;
  EXPECT_EQ(f[0], 47);
  EXPECT_EQ(get_pool_offset(f + 1), detail_.text_offset() + 1);
  EXPECT_EQ(f[6], 3);
}

TEST_F(ReportPrintTest, AFailedWriteIsToldByTheSectionThatFilledTheBlockAndKeptForTheEnd) {
  // On Linux this device can be opened, but every write to it fails as on a full disk.
  setenv(platform::kPrinterVariable, "/dev/full", 1);
  const Report r = small_report();
  open_report(r);
  EXPECT_EQ(error_code(), 0);  // gathered, not written yet
  int failed_at = 0, line_before = 0, current_before = 0;
  // A full page is 8 header bytes, 50 details of 6 and 9 footer bytes, 317 in all. A 16 KB block
  // holds about 51 such pages, so the failure comes near detail 2,580, between the bounds of 2000
  // and 4000.
  for (int i = 1; i <= 4000 && failed_at == 0; ++i) {
    line_before = line();
    current_before = r.current_line();
    print_section(detail_);
    if (error_code() != 0) failed_at = i;
  }
  // The section that filled the 16 KB block met the full disk: it advanced no counter.
  ASSERT_GT(failed_at, 2000);
  EXPECT_EQ(line(), line_before);
  EXPECT_EQ(r.current_line(), current_before);
  EXPECT_EQ(error_code(), platform::dos_err::kAccessDenied);
  // Details 1 to 50 are on page 1 and 51 to 100 on page 2, so one less than the number is divided:
  // 2,585 would give 1 + 2584 / 50 = 52.
  EXPECT_EQ(page(), 1 + (failed_at - 1) / 50);
  print_section(detail_);  // printing goes on
  close_report(r);
  EXPECT_EQ(error_code(), platform::dos_err::kAccessDenied);  // the closing's bytes did not go out either
  EXPECT_FALSE(r.is_open());
  // Returns the failure kept since printing began and clears it, so a second call reports 0.
  EXPECT_EQ(finish_printing(), platform::dos_err::kAccessDenied);
  EXPECT_EQ(finish_printing(), 0);  // handed over once
}

TEST_F(ReportPrintTest, APrinterCommandThatFailsIsToldAtTheEnd) {
  // A value starting with a bar runs the rest as a command in place of writing a file; this one
  // ends at once with status 3.
  setenv(platform::kPrinterVariable, "|exit 3", 1);
  const Report r = small_report();
  open_report(r);
  print_section(detail_);
  close_report(r);
  // Told by what happened to the command, in place of the broken input its end caused.
  EXPECT_EQ(finish_printing(), err::kSupplied);
  EXPECT_EQ(error_text(), "exit EXIT STATUS 3");
  EXPECT_EQ(error_state().last_dos_error, platform::dos_err::kAccessDenied);
}

}  // namespace
}  // namespace vd

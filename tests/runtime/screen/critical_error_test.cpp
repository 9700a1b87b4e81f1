/*
 * Checks how a failed device or file call becomes a question to the user and how the answer
 * decides the call's result. An errno value and a path are first classified as critical or
 * ordinary; a critical one is described in lines of text with their screen rows, and the dialog
 * draws these and waits for a letter. Retry, Ignore and Fail come back as answers, while Abort
 * leaves by an exception. The wrapper around routed calls joins these steps, but only once the
 * dialog is installed, and that installation is shared state that has to be undone after each
 * test.
 */
#include "runtime/screen/critical_error.h"

#include <cerrno>

#include "screen_fixture.h"

namespace vd {
namespace {

// Keeps the screen as it was before the dialog and as it looked while the dialog waited, since the
// dialog has put the old screen back by the time it returns.
class CriticalErrorTest : public MessageWindowTest {
 protected:
  void SetUp() override {
    MessageWindowTest::SetUp();
    // The screen needs visible content, or a dialog that failed to restore what it covered could
    // go unnoticed.
    fill_screen();
    before_ = con.screen_text();
  }
  void TearDown() override {
    // Removes the dialog a test may have installed, so that it does not answer for calls in later
    // tests.
    set_critical_dialog(nullptr);
    MessageWindowTest::TearDown();
  }
  std::string shown_;
  int cursor_row_ = 0, cursor_column_ = 0;
  // Attributes of row 14, columns 30 and 31 counted from 1: the "(" and the "I" of the Ignore line
  // when that line is offered.
  uint8_t highlight_[2] = {};
  // Answers with the keys given; records the screen and the cursor when the dialog first waits.
  CriticalAnswer ask(const CriticalError& e, std::vector<uint16_t> keys) {
    bool first = true;
    // The keys are queued from inside the first wait and not before it, because the hook runs only
    // when the queue is empty, and that is the moment when the dialog is fully drawn.
    con.on_empty = [&, keys](platform::VirtualConsole& c) {
      // Later waits must neither overwrite the recording nor queue the keys a second time.
      if (!first) return;
      first = false;
      shown_ = c.screen_text();
      cursor_row_ = c.cursor_row() + 1;
      cursor_column_ = c.cursor_column() + 1;
      highlight_[0] = c.cell(13, 29).attr;
      highlight_[1] = c.cell(13, 30).attr;
      for (uint16_t k : keys) c.push_key(k);
    };
    return critical_error_dialog(e);
  }
  std::string shown_at(int r, int c, int n) const {
    // A row takes 81 characters in the text, 80 columns and a line separator. Row 9, column 14 is
    // therefore at 8 * 81 + 13 = 661.
    return shown_.substr(static_cast<size_t>((r - 1) * 81 + c - 1), static_cast<size_t>(n));
  }
  std::string before_;
};

// The device keeps its default, which the texts below show as disk C:.
CriticalError disk(int code, bool writing) {
  CriticalError e;
  e.code = code;
  e.writing = writing;
  return e;
}

// The 'f' and 'I' are refused with one beep each, and the lower-case 'r' then counts as Retry.
TEST_F(CriticalErrorTest, ADiskShowsItsErrorAndOffersRetryAndAbort) {
  EXPECT_EQ(ask(disk(critical_code::kWriteProtected, true), {'f', 'I', 'r'}), CriticalAnswer::Retry);
  EXPECT_EQ(con.bells(), 2);  // Fail and Ignore are not for disks
  const std::string bar(52, '\xCD');
  EXPECT_EQ(shown_at(7, 12, 54), "\xC9" + bar + "\xBB");
  EXPECT_EQ(shown_at(15, 12, 54), "\xC8" + bar + "\xBC");
  EXPECT_EQ(shown_at(9, 14, 29), "Error on disk C: during write");
  EXPECT_EQ(shown_at(10, 14, 29), "Write to write protected disk");
  EXPECT_EQ(shown_at(11, 14, 7), "Action:");
  EXPECT_EQ(shown_at(11, 30, 33), "(R)etry  - After correcting error");
  EXPECT_EQ(shown_at(12, 30, 28), "(A)bort  - End this program!");
  // The rows of Fail and Ignore stay blank inside the frame, which keeps its size whether or not
  // they are offered.
  EXPECT_EQ(shown_at(13, 13, 52), std::string(52, ' '));
  EXPECT_EQ(shown_at(14, 13, 52), std::string(52, ' '));
  // "Action:" takes columns 14 to 20, so the cursor waits directly behind it.
  EXPECT_EQ(cursor_row_, 11);
  EXPECT_EQ(cursor_column_, 21);
  EXPECT_EQ(con.screen_text(), before_);  // saved and put back
}

// The same code can read differently by device: not ready is "Device not ready" on a disk but
// "Printer off-line" on PRN. An allocation table error has fixed texts and starts one row higher.
TEST_F(CriticalErrorTest, TheErrorTextFollowsTheDeviceCode) {
  struct Case {
    int code;
    bool writing;
    const char* row9;
    const char* row10;
  } cases[] = {
      {critical_code::kNotReady, false, "Error on disk C: during read", "Device not ready"},
      {critical_code::kCrc, false, "Error on disk C: during read", "CRC data error"},
      {critical_code::kSectorNotFound, true, "Error on disk C: during write", "Sector not found"},
      {critical_code::kOutOfPaper, true, "Error on disk C: during write", "Printer out of paper"},
      {critical_code::kGeneralFailure, true, "Error on disk C: during write", "General failure"},
  };
  for (const Case& c : cases) {
    const auto lines = critical_error_description(disk(c.code, c.writing));
    ASSERT_EQ(lines.size(), 2u);
    EXPECT_EQ(lines[0], (std::pair<int, std::string>{9, c.row9}));
    EXPECT_EQ(lines[1], (std::pair<int, std::string>{10, c.row10}));
  }
  CriticalError fat;
  fat.device = CriticalError::Device::AllocationTable;
  EXPECT_EQ(critical_error_description(fat),
            (std::vector<std::pair<int, std::string>>{{8, "File allocation table"}, {9, "Memory image corrupt"}}));
  CriticalError prn;
  prn.device = CriticalError::Device::Character;
  prn.name = "PRN     ";
  prn.code = critical_code::kNotReady;
  EXPECT_EQ(critical_error_description(prn),
            (std::vector<std::pair<int, std::string>>{{9, "Error on Printer "}, {10, "Printer off-line"}}));
  prn.code = critical_code::kOutOfPaper;
  EXPECT_EQ(critical_error_description(prn)[1].second, "Printer out of paper");
}

// The unknown letter 'x' costs one beep. The device name is shown with its padding to eight
// characters, hence 9 + 8 = 17 characters on row 9.
TEST_F(CriticalErrorTest, ACharacterDeviceAlsoOffersFailAndIgnore) {
  CriticalError lp;
  lp.device = CriticalError::Device::Character;
  lp.name = "LP0     ";
  lp.code = critical_code::kGeneralFailure;
  EXPECT_EQ(ask(lp, {'x', 'f'}), CriticalAnswer::Fail);
  EXPECT_EQ(con.bells(), 1);
  EXPECT_EQ(shown_at(9, 14, 17), "Error on LP0     ");
  EXPECT_EQ(shown_at(13, 30, 34), "(F)ail   - Return error to program");
  EXPECT_EQ(shown_at(14, 30, 33), "(I)gnore - Error is not important");
  EXPECT_EQ(highlight_[0], 0x4F);  // "(" in the window's colour, the letter highlighted
  EXPECT_EQ(highlight_[1], 0x4E);
  EXPECT_EQ(ask(lp, {'I'}), CriticalAnswer::Ignore);
}

TEST_F(CriticalErrorTest, AbortEndsWithError71AndExitCode0) {
  // A value that no exit code here matches, so the test fails if the dialog returns instead of
  // throwing.
  int code = -1;
  try {
    ask(disk(critical_code::kNotReady, false), {'a'});
  } catch (const ProgramEnd& end) {
    code = end.exit_code;
  }
  EXPECT_EQ(code, 0);
  EXPECT_EQ(error_code(), 71);
}

// A plain file name is taken as a disk. Errors that a retry at the dialog is not meant for, such
// as a missing file or a full disk, give no critical error at all.
TEST_F(CriticalErrorTest, WhichHostFailuresAreCritical) {
  struct Case {
    int errno_value;
    std::optional<int> code;
  } cases[] = {{EROFS, critical_code::kWriteProtected}, {EIO, critical_code::kGeneralFailure},
               {ENXIO, critical_code::kNotReady},      {ESTALE, critical_code::kNotReady},
               {ENOENT, std::nullopt},                  {ENOSPC, std::nullopt},
               {EACCES, std::nullopt}};
  for (const Case& c : cases) {
    const auto e = critical_error_for(c.errno_value, true, "CARDS2.DAT");
    EXPECT_EQ(e.has_value(), c.code.has_value()) << c.errno_value;
    if (e && c.code) {
      EXPECT_EQ(e->code, *c.code);
      EXPECT_EQ(e->device, CriticalError::Device::Disk);
    }
  }
  // EIO gave a disk above, so here it is the path that decides. The name is the last part of the
  // path in capitals, padded to eight characters.
  const auto dev = critical_error_for(EIO, true, "/dev/null");
  ASSERT_TRUE(dev);
  EXPECT_EQ(dev->device, CriticalError::Device::Character);
  EXPECT_EQ(dev->name, "NULL    ");
}

TEST_F(CriticalErrorTest, RoutedCallsRetryIgnoreOrFailThroughTheDialog) {
  install_critical_error_dialog();
  int calls = 0;
  // Fails with a read-only file system until it has been retried once.
  auto call = [&] {
    ++calls;
    return calls < 2 ? platform::dos_fail_errno(EROFS) : 0;
  };
  con.push_key('r');
  EXPECT_EQ(with_critical_errors(call, true, "CARDS2.DAT"), 0);
  EXPECT_EQ(calls, 2);
  // An ordinary failure goes back without a question.
  auto missing = [] { return platform::dos_fail_errno(ENOENT); };
  // No key is queued for this call, so a dialog would have nothing to read; the error number 2
  // comes straight back.
  EXPECT_EQ(with_critical_errors(missing, false, "CARDS2.DAT"), 2);
  // A character device: Fail gives the error back, Ignore gives success.
  auto device = [] { return platform::dos_fail_errno(EIO); };
  con.push_key('f');
  EXPECT_NE(with_critical_errors(device, true, "/dev/null"), 0);
  con.push_key('i');
  EXPECT_EQ(with_critical_errors(device, true, "/dev/null"), 0);
  // Three keys for three questions: none is left over, so each dialog took exactly one.
  EXPECT_EQ(con.keys_queued(), 0u);
}

}  // namespace
}  // namespace vd

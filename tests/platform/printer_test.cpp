// The printer sinks: a file appended job after job, a command fed through a pipe, the default
// spool file, and a command that stops reading.
#include "platform/printer.h"

#include <gtest/gtest.h>
#include <signal.h>
#include <stdlib.h>

#include <filesystem>
#include <fstream>
#include <iterator>
#include <string>

#include "platform/dos_error.h"

namespace vd::platform {
namespace {

// Reads the raw bytes, so zero bytes and control codes count in a comparison. A file that can't be
// opened reads as empty, which shows up as a mismatch in the caller's check.
std::string slurp(const std::string& path) {
  std::ifstream in(path, std::ios::binary);
  return {std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>()};
}

// A job's bytes: printer control codes, a zero byte and a byte above 127 pass unchanged.
const std::string kJob("\x1b\x0fLINE\n\r\0\xff\x12\x0c", 12);

// The string_view carries the length, so the zero byte inside kJob does not cut the job short. The
// count is checked on success only; after an error the callers look at the code alone.
int print(std::string_view bytes) {
  size_t done = 0;
  const int e = printer_write(bytes.data(), bytes.size(), done);
  if (e == 0) {
    EXPECT_EQ(done, bytes.size());
  }
  return e;
}

class PrinterTest : public ::testing::Test {
 protected:
  // The default sink is a relative name, so each test runs inside its own new directory. The old
  // directory and the variable's value are kept before they are changed, and the printer state is
  // reset once the variable is gone.
  void SetUp() override {
    char templ[] = "/tmp/vd_printer_XXXXXX";
    ASSERT_NE(mkdtemp(templ), nullptr);
    dir_ = templ;
    old_cwd_ = std::filesystem::current_path();
    std::filesystem::current_path(dir_);
    if (const char* v = getenv(kPrinterVariable)) saved_ = v;
    unsetenv(kPrinterVariable);
    printer_reset();
    dos_error_state().reset();
  }
  void TearDown() override {
    printer_reset();
    if (saved_)
      setenv(kPrinterVariable, saved_->c_str(), 1);
    else
      unsetenv(kPrinterVariable);
    // Leave the directory before deleting it: a process whose current directory is gone can't ask
    // for its path, and the next SetUp does just that.
    std::filesystem::current_path(old_cwd_);
    std::filesystem::remove_all(dir_);
  }
  std::string path(std::string_view name) const { return dir_ + "/" + std::string(name); }
  // Counts from the next job on: the tests switch sinks between jobs without a reset.
  void use(const std::string& value) { setenv(kPrinterVariable, value.c_str(), 1); }

  std::string dir_;
  std::filesystem::path old_cwd_;
  // Empty optional means the variable was not set at all, so TearDown unsets it instead of setting
  // it to an empty value.
  std::optional<std::string> saved_;
};

TEST(PrinterSink, IsNamedByTheVariable) {
  using K = PrinterSink::Kind;
  EXPECT_EQ(printer_sink(nullptr), (PrinterSink{K::File, "VALDERON.PRN"}));
  EXPECT_EQ(printer_sink(""), (PrinterSink{K::File, "VALDERON.PRN"}));
  // The bar only marks a command and is cut off; the rest stays one line, spaces included, for the
  // shell.
  EXPECT_EQ(printer_sink("|lp -d office"), (PrinterSink{K::Command, "lp -d office"}));
  EXPECT_EQ(printer_sink("/var/spool/out.prn"), (PrinterSink{K::File, "/var/spool/out.prn"}));
}

TEST_F(PrinterTest, FileSinkIsAppendedJobAfterJob) {
  std::ofstream(path("out.prn")) << "EARLIER";
  use(path("out.prn"));
  // No call opens a job: the first print does, and later prints join it until printer_end_job.
  EXPECT_FALSE(printer_job_open());
  ASSERT_EQ(print(kJob), 0);
  EXPECT_TRUE(printer_job_open());
  ASSERT_EQ(print("MORE"), 0);
  EXPECT_EQ(printer_end_job(), 0);
  EXPECT_FALSE(printer_job_open());
  ASSERT_EQ(print("SECOND"), 0);
  EXPECT_EQ(printer_end_job(), 0);
  EXPECT_EQ(slurp(path("out.prn")), "EARLIER" + kJob + "MORE" + "SECOND");
  EXPECT_EQ(printer_end_job(), 0);  // no job open: nothing to do
}

TEST_F(PrinterTest, WithoutTheVariableJobsGoToTheSpoolFile) {
  ASSERT_EQ(print(kJob), 0);
  EXPECT_EQ(printer_end_job(), 0);
  ASSERT_EQ(print("X"), 0);
  EXPECT_EQ(printer_end_job(), 0);
  EXPECT_EQ(slurp(path("VALDERON.PRN")), kJob + "X");
}

TEST_F(PrinterTest, CommandSinkHasTheWholeJobWhenTheJobEnds) {
  // Each job runs the command anew, so >> is needed: with a single > the second job would replace
  // the first one's output.
  use("|cat >> '" + path("piped.prn") + "'");
  const std::string big(200000, 'P');  // more than a pipe holds
  ASSERT_EQ(print(kJob), 0);
  ASSERT_EQ(print(big), 0);
  // Must wait for the command to finish, because the file is read right after it; without the wait
  // cat could still be writing.
  EXPECT_EQ(printer_end_job(), 0);
  EXPECT_EQ(slurp(path("piped.prn")), kJob + big);
  ASSERT_EQ(print("NEXT JOB"), 0);
  EXPECT_EQ(printer_end_job(), 0);
  EXPECT_EQ(slurp(path("piped.prn")), kJob + big + "NEXT JOB");
}

TEST_F(PrinterTest, ACommandThatStopsReadingIsAWriteFaultNotACrash) {
  using Kind = PrinterCommandEnd::Kind;
  struct Case {
    const char* command;
    Kind ended;
    const char* name;
  };
  // One command reads nothing, the other 10 bytes of a 1 MiB job. "exit 0" ends with a good status
  // and still counts as stopped_reading, since the job was not taken whole.
  for (const Case& c : {Case{"|exit 0", Kind::stopped_reading, "exit"},
                        Case{"|head -c 10 >/dev/null", Kind::stopped_reading, ""}}) {
    const char* command = c.command;
    use(command);
    const std::string big(1 << 20, 'Q');
    int e = print(big);
    if (e == 0) e = print(big);  // the first may still have fitted while the command ran
    EXPECT_EQ(e, dos_err::kAccessDenied) << command;
    EXPECT_EQ(dos_error_state().extended_error, kWriteFault) << command;
    EXPECT_EQ(print("AFTER"), dos_err::kAccessDenied) << command;  // the job stays failed
    EXPECT_EQ(printer_end_job(), dos_err::kAccessDenied) << command;
    EXPECT_EQ(printer_command_end().kind, c.ended) << command;
    EXPECT_EQ(printer_command_end().name, c.name) << command;
    EXPECT_FALSE(printer_job_open());
    // Writing to a pipe without a reader raises SIGPIPE, which by default ends the process. If it
    // were merely blocked, it would stay pending here and strike once unblocked.
    sigset_t pending;
    sigpending(&pending);
    EXPECT_NE(sigismember(&pending, SIGPIPE), 1) << command;
  }
}

// The shell's exit status says how the command ended: not found, not runnable, another status,
// a signal; a plain command's line gives its name.
TEST_F(PrinterTest, ACommandThatFailsIsReportedAtTheEndOfTheJob) {
  using Kind = PrinterCommandEnd::Kind;
  struct Case {
    const char* command;
    Kind ended;
    int number;
    const char* name;
  };
  // The first and last commands read all their input, so only the way they end is at fault. $$ is
  // the shell's own process id, so the shell itself dies of SIGTERM. The number is set for a
  // status or a signal and is 0 otherwise.
  for (const Case& c : {Case{"|cat >/dev/null; exit 3", Kind::status, 3, ""},
                        Case{"|no-such-printer-command-here -d x", Kind::not_found, 0, "no-such-printer-command-here"},
                        Case{"|/dev/null", Kind::cannot_run, 0, "/dev/null"},
                        Case{"|cat >/dev/null; kill -TERM $$", Kind::signal, SIGTERM, ""}}) {
    const char* command = c.command;
    use(command);
    const int first = print("SMALL");
    const int end = printer_end_job();
    // Either result is right: a small job may fit into the pipe before the command is gone, or
    // meet a closed one. Only the end of the job has to report the failure.
    EXPECT_TRUE(first == dos_err::kAccessDenied || first == 0) << command;
    EXPECT_EQ(end, dos_err::kAccessDenied) << command;
    EXPECT_EQ(dos_error_state().extended_error, kWriteFault) << command;
    EXPECT_EQ(printer_command_end().kind, c.ended) << command;
    EXPECT_EQ(printer_command_end().number, c.number) << command;
    EXPECT_EQ(printer_command_end().name, c.name) << command;
  }
  // A command that did its job, and a file sink, leave nothing to tell.
  use("|cat >/dev/null");
  ASSERT_EQ(print("SMALL"), 0);
  EXPECT_EQ(printer_end_job(), 0);
  // The loop's last job left Kind::signal behind, so this also shows that a good job replaces the
  // earlier outcome.
  EXPECT_EQ(printer_command_end().kind, Kind::ok);
}

TEST_F(PrinterTest, AFileThatCannotBeOpenedGivesItsDosError) {
  use(path("missing/dir/out.prn"));
  EXPECT_EQ(print("X"), dos_err::kFileNotFound);
  // A failed open leaves no job behind, so the next print tries again with the new setting.
  EXPECT_FALSE(printer_job_open());
  std::filesystem::create_directory(path("missing"));
  use(path("missing"));  // a directory
  EXPECT_EQ(print("X"), dos_err::kAccessDenied);
}

}  // namespace
}  // namespace vd::platform

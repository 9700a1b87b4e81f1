// Test support for several stations on one card file set: each station is a real process
// (fork) that opens the files itself, so its locks and sharing claims are its own, as another PC's
// would be. Parent and stations talk over a pair of pipes, one line at a time, so every step
// happens in a known order and nothing depends on timing except the waits a test measures.
#pragma once

#include <gtest/gtest.h>
#include <poll.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cerrno>
#include <chrono>
#include <filesystem>
#include <functional>
#include <string>

#include "app/files.h"
#include "data_fixture.h"
#include "runtime/core/bytes.h"
#include "runtime/core/national.h"
#include "runtime/files/file_set_check.h"
#include "runtime/files/file_statements.h"

namespace vd::testing_files {

// One line each way between the test and a station.
class Line {
 public:
  Line() = default;
  Line(int in, int out) : in_(in), out_(out) {}
  void send(const std::string& text) const {
    const std::string line = text + "\n";
    size_t done = 0;
    while (done < line.size()) {
      const ssize_t n = ::write(out_, line.data() + done, line.size() - done);
      if (n <= 0) return;
      done += static_cast<size_t>(n);
    }
  }
  // The next line; empty after the other side is gone or nothing came for a minute.
  std::string receive() {
    for (;;) {
      const size_t end = pending_.find('\n');
      if (end != std::string::npos) {
        std::string line = pending_.substr(0, end);
        pending_.erase(0, end + 1);
        return line;
      }
      // A signal cuts a wait short: wait on.
      pollfd p{in_, POLLIN, 0};
      int ready;
      while ((ready = poll(&p, 1, 60000)) < 0 && errno == EINTR) {
      }
      if (ready <= 0) return {};
      char buffer[512];
      const ssize_t n = ::read(in_, buffer, sizeof buffer);
      if (n <= 0) return {};
      pending_.append(buffer, static_cast<size_t>(n));
    }
  }
  void close_ends() {
    ::close(in_);
    ::close(out_);
  }

 private:
  int in_ = -1, out_ = -1;
  std::string pending_;
};

// A station: a child process running body. A halt in the station is sent as "HALT <number>
// <where>" and ends it with exit code 2; the body's own end gives exit code 0.
class Station {
 public:
  explicit Station(const std::function<void(Line&)>& body) {
    int down[2], up[2];
    if (pipe(down) != 0 || pipe(up) != 0) throw std::runtime_error("pipe");
    pid_ = fork();
    if (pid_ == 0) {
      ::close(down[1]);
      ::close(up[0]);
      Line line(down[0], up[1]);
      int code = 0;
      try {
        body(line);
      } catch (const ProgramEnd&) {
        line.send("HALT " + std::to_string(last_halt().number) + " " + last_halt().where);
        code = 2;
      } catch (...) {
        line.send("EXCEPTION");
        code = 3;
      }
      _exit(code);
    }
    ::close(down[0]);
    ::close(up[1]);
    line_ = Line(up[0], down[1]);
  }
  ~Station() {
    if (pid_ > 0) {
      line_.close_ends();
      finish();
    }
  }
  Line& line() { return line_; }
  void send(const std::string& text) { line_.send(text); }
  std::string receive() { return line_.receive(); }
  // Waits for the station to end; its exit code (-1 when it did not end normally).
  int finish() {
    if (pid_ <= 0) return exit_code_;
    int status = 0;
    waitpid(pid_, &status, 0);
    pid_ = -1;
    exit_code_ = WIFEXITED(status) ? WEXITSTATUS(status) : -1;
    return exit_code_;
  }

 private:
  pid_t pid_ = -1;
  int exit_code_ = -1;
  Line line_;
};

inline double seconds_since(std::chrono::steady_clock::time_point t) {
  return std::chrono::duration<double>(std::chrono::steady_clock::now() - t).count();
}

// A temporary directory (the current directory while the case runs) with the card file set,
// created and closed again so that stations can be started before anything is open. The clock is
// the real one: the waits measure it.
class SharingTest : public DataDirTest {
 protected:
  void SetUp() override {
    DataDirTest::SetUp();
    platform::set_fixed_time(nullptr);
    old_ = std::filesystem::current_path();
    std::filesystem::current_path(dir_);
    reset_file_engine();
    national_block().reset();
    app::CARDS2.clear();
    ASSERT_EQ(create(app::CARDS2), 0);
  }
  void TearDown() override {
    reset_file_engine();
    stale_timeout(std::nullopt);
    for (const std::string& p : check_file_set(path("CARDS2.DAT"), app::CARDS2_DECLARATION)) ADD_FAILURE() << p;
    std::filesystem::current_path(old_);
    DataDirTest::TearDown();
  }
  // Closes everything so that stations can be forked.
  void close_all() {
    reset_file_engine();
    ASSERT_TRUE(open_files().entries().empty());
  }

  static void fill_card(const std::string& last, const std::string& first = "", int year = 1990) {
    using namespace app;
    CARDS2.clear();
    CARDS2.record.set(CAR_LASTNAME, Value::of_text(last));
    CARDS2.record.set(CAR_FIRSTNAME, Value::of_text(first));
    CARDS2.record.set(CAR_YEAR, Value::of_long(year));
    CARDS2.record.set(CAR_COMPANY, Value::of_text("TOPPS"));
  }
  // Adds a card; 0 or the error.
  static int add_card(const std::string& last, const std::string& first = "", int year = 1990) {
    fill_card(last, first, year);
    add(app::CARDS2);
    return error_code();
  }
  // The card of that name and year becomes the current record (GET by the name key, whose last
  // component is the year); 0 or the error.
  static int get_card(const std::string& last, const std::string& first = "", int year = 1990) {
    fill_card(last, first, year);
    get(app::CARDS2, key_of(app::CARDS2, app::CAR_NAME_KEY));
    return error_code();
  }
  static std::string card_name() {
    using namespace app;
    std::string name = clip(CARDS2.record.value(CAR_LASTNAME).bytes());
    const std::string first = clip(CARDS2.record.value(CAR_FIRSTNAME).bytes());
    if (!first.empty()) name += " " + first;
    return name;
  }

  // The status byte of record n and the header's attributes and pending marker, from the disk.
  uint8_t status_on_disk(uint32_t n) {
    const std::vector<uint8_t> b = read_bytes(path("CARDS2.DAT"));
    const uint32_t offset = get_u32(b.data() + 21), length = get_u16(b.data() + 19);
    return b.at(offset + (n - 1) * length);
  }
  void set_header_word(size_t at, uint32_t value, size_t width) {
    std::vector<uint8_t> b = read_bytes(path("CARDS2.DAT"));
    for (size_t i = 0; i < width; ++i) b[at + i] = static_cast<uint8_t>(value >> (8 * i));
    write_bytes(path("CARDS2.DAT"), b);
  }
  uint16_t attributes_on_disk() { return get_u16(read_bytes(path("CARDS2.DAT")).data() + 2); }
  uint32_t pending_on_disk() { return get_u32(read_bytes(path("CARDS2.DAT")).data() + 71); }

  std::filesystem::path old_;
};

}  // namespace vd::testing_files

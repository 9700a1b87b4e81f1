// The fixture of the valderon-db tests: the real program run as a child process on small file
// sets in a temporary directory.
#pragma once

#include <fcntl.h>
#include <gtest/gtest.h>
#include <poll.h>
#include <pty.h>
#include <stdlib.h>
#include <sys/wait.h>
#include <unistd.h>

#include <chrono>
#include <csignal>
#include <filesystem>
#include <functional>
#include <fstream>
#include <iterator>
#include <string>
#include <vector>

#include "runtime/files/file_statements.h"

namespace vd::dbtest {

namespace fs = std::filesystem;

struct Outcome {
  int status = -1;
  std::string out, err;
};

inline std::string slurp(const std::string& path) {
  std::ifstream in(path, std::ios::binary);
  return {std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>()};
}

inline void spill(const std::string& path, std::string_view text) {
  std::ofstream out(path, std::ios::binary | std::ios::trunc);
  out.write(text.data(), static_cast<std::streamsize>(text.size()));
}

const char kHeader[] = "lastname,firstname,company,number,year,price,value,scanimage,notes\r\n";

class ValderonDb : public ::testing::Test {
 public:
  void SetUp() override {
    char templ[] = "/tmp/vd_db_XXXXXX";
    ASSERT_NE(mkdtemp(templ), nullptr);
    dir_ = templ;
    fs::create_directory(dir_ + "/set");
  }
  void TearDown() override {
    reset_file_engine();
    fs::remove_all(dir_);
  }

  std::string set_dir() const { return dir_ + "/set"; }
  std::string in_set(const std::string& name) const { return set_dir() + "/" + name; }

  // valderon-db -C <set> args..., from the temporary directory (where the CSV files lie).
  Outcome db(std::vector<std::string> args) { return wait_for(start(std::move(args), "0")); }

  struct Child {
    pid_t pid;
    std::string out, err;
  };
  // in_child runs in the child before the program starts (limits, signals, a dropped user).
  Child start(std::vector<std::string> args, const std::string& tag, const std::function<void()>& in_child = {},
              const std::string& stdout_path = {}) {
    args.insert(args.begin(), {VALDERON_DB, "-C", set_dir()});
    const std::string out = stdout_path.empty() ? dir_ + "/stdout" + tag : stdout_path;
    const std::string err = dir_ + "/stderr" + tag;
    const pid_t pid = fork();
    if (pid == 0) {
      if (chdir(dir_.c_str()) != 0) _exit(127);
      const int o = ::open(out.c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0644);
      const int e = ::open(err.c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0644);
      dup2(o, 1);
      dup2(e, 2);
      if (in_child) in_child();
      std::vector<char*> argv;
      for (std::string& a : args) argv.push_back(a.data());
      argv.push_back(nullptr);
      execv(argv[0], argv.data());
      _exit(127);
    }
    return {pid, out, err};
  }
  Outcome wait_for(const Child& child) {
    int wstatus = 0;
    waitpid(child.pid, &wstatus, 0);
    const bool device = child.out == "/dev/full";  // reads as endless zeros
    return {WIFEXITED(wstatus) ? WEXITSTATUS(wstatus) : -1, device ? std::string() : slurp(child.out), slurp(child.err)};
  }

  // valderon-db args (after -C <set>) with its standard error on a pseudo-terminal, from the
  // temporary directory: its exit status (-2 when it had to be killed after `seconds`),
  // everything the terminal showed (err) and its standard output (out), a pipe that is read only
  // after hold_output_ms: a command that writes more than the pipe holds waits that long in the
  // middle of its work.
  Outcome on_terminal(std::vector<std::string> args, int hold_output_ms = 0, int seconds = 120) {
    args.insert(args.begin(), {VALDERON_DB, "-C", set_dir()});
    int output[2];
    if (pipe(output) != 0) return {};
    int master = -1;
    const pid_t pid = forkpty(&master, nullptr, nullptr, nullptr);
    if (pid == 0) {
      dup2(output[1], 1);
      ::close(output[0]);
      if (chdir(dir_.c_str()) != 0) _exit(127);
      std::vector<char*> argv;
      for (std::string& a : args) argv.push_back(a.data());
      argv.push_back(nullptr);
      execv(argv[0], argv.data());
      _exit(127);
    }
    ::close(output[1]);
    Outcome r;
    using Clock = std::chrono::steady_clock;
    const auto started = Clock::now(), deadline = started + std::chrono::seconds(seconds);
    bool killed = false, terminal_open = true, output_open = true;
    while (terminal_open || output_open) {
      const bool reading_output = Clock::now() >= started + std::chrono::milliseconds(hold_output_ms);
      pollfd p[2] = {{terminal_open ? master : -1, POLLIN, 0}, {reading_output && output_open ? output[0] : -1, POLLIN, 0}};
      if (poll(p, 2, 20) > 0) {
        char buf[4096];
        for (int i = 0; i < 2; ++i) {
          if (!(p[i].revents & (POLLIN | POLLHUP | POLLERR))) continue;
          const ssize_t n = ::read(p[i].fd, buf, sizeof buf);
          if (n > 0) (i == 0 ? r.err : r.out).append(buf, static_cast<size_t>(n));
          else (i == 0 ? terminal_open : output_open) = false;
        }
      }
      if (Clock::now() > deadline) {
        ::kill(pid, SIGKILL);
        killed = true;
        break;
      }
    }
    int wstatus = 0;
    waitpid(pid, &wstatus, 0);
    ::close(master);
    ::close(output[0]);
    r.status = killed ? -2 : WIFEXITED(wstatus) ? WEXITSTATUS(wstatus) : -1;
    return r;
  }

  // Imports the rows (after the header) into the set and expects success.
  void import_rows(const std::string& rows) {
    spill(dir_ + "/cards.csv", std::string(kHeader) + rows);
    const Outcome r = db({"import", "cards.csv"});
    ASSERT_EQ(r.status, 0) << r.err;
  }

  std::vector<uint8_t> bytes(const std::string& name) {
    const std::string s = slurp(in_set(name));
    return {s.begin(), s.end()};
  }
  void put_bytes(const std::string& name, const std::vector<uint8_t>& b) {
    spill(in_set(name), std::string(b.begin(), b.end()));
  }

  std::string dir_;
};

// Three cards, two with notes (so two memos).
const char kThreeCards[] =
    "Able,Al,Topps,1,1960,1.00,2.00,,first note\r\n"
    "Baker,Bo,Fleer,2,1970,3.00,4.00,,second note\r\n"
    "Carter,Cy,Donruss,3,1980,5.00,6.00,,\r\n";

}  // namespace vd::dbtest

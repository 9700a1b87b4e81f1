// valderon-db: the data-file utility. It works on the card and configuration file sets in a
// directory through the program's own file engine.
#include <unistd.h>

#include <cerrno>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <exception>
#include <filesystem>
#include <string>

#include "platform/dos_error.h"
#include "runtime/core/errors.h"
#include "runtime/core/station_wait.h"
#include "runtime/files/file_statements.h"
#include "tools/valderon_db/commands.h"
#include "tools/valderon_db/disk_full.h"
#include "tools/valderon_db/file_sets.h"
#include "tools/valderon_db/progress.h"

namespace {

using vd::db::Args;

int usage(const char* why) {
  std::fprintf(stderr, "valderon-db: %s\nvalderon-db --help tells how it is used\n", why);
  return vd::db::kCannot;
}

// A CSV name is taken from where the user stands, not from the -C directory.
std::string outside_path(const std::string& name, const std::filesystem::path& start) {
  if (name == "-") return name;
  const std::filesystem::path p(name);
  return p.is_absolute() ? name : (start / p).string();
}

int run(int argc, char** argv) {
  Args args(argv + 1, argv + argc);
  std::filesystem::path start = std::filesystem::current_path();
  std::string directory;
  size_t i = 0;
  for (; i < args.size(); ++i) {
    if (args[i] == "-h" || args[i] == "--help") {
      std::fputs(vd::db::help_text(), stdout);
      return vd::db::kDone;
    }
    if (args[i] == "-C") {
      if (i + 1 >= args.size()) return usage("-C wants a directory");
      directory = args[++i];
    } else if (args[i].rfind("-C", 0) == 0 && args[i].size() > 2) {
      directory = args[i].substr(2);
    } else {
      break;
    }
  }
  if (i >= args.size()) return usage("no command given");
  const std::string command = args[i];
  Args rest;
  int wait = 120;  // the program's stale time-out
  for (size_t j = i + 1; j < args.size(); ++j) {
    std::string seconds;
    if (args[j] == "--wait") {
      if (j + 1 >= args.size()) return usage("--wait wants a number of seconds");
      seconds = args[++j];
    } else if (args[j].rfind("--wait=", 0) == 0) {
      seconds = args[j].substr(7);
    } else {
      rest.push_back(args[j]);
      continue;
    }
    char* end = nullptr;
    const long v = std::strtol(seconds.c_str(), &end, 10);
    if (seconds.empty() || *end != '\0' || v < 0 || v > 86400) return usage("--wait wants a number of seconds (0 to 86400)");
    wait = static_cast<int>(v);
  }
  vd::db::set_wait(wait);
  for (const std::string& a : rest)
    if (a == "-h" || a == "--help") {
      std::fputs(vd::db::help_text(), stdout);
      return vd::db::kDone;
    }
  if (!directory.empty() && chdir(directory.c_str()) != 0) {
    std::fprintf(stderr, "valderon-db: cannot change to %s: %s\n", directory.c_str(), std::strerror(errno));
    return vd::db::kCannot;
  }

  if (command == "check") return vd::db::check_command(rest);
  if (command == "rebuild") return vd::db::rebuild_command(rest);
  if (command == "repair") return vd::db::repair_command(rest);
  if (command == "dump") return vd::db::dump_command(rest);
  if (command == "stats") return vd::db::stats_command(rest);
  if (command == "find") return vd::db::find_command(rest);
  if (command == "report") return vd::db::report_command(rest);
  if (command == "import" || command == "export") {
    // The one argument that is not an option names the CSV file.
    std::string csv;
    size_t names = 0;
    for (const std::string& a : rest)
      if (a == "-" || a.rfind("--", 0) != 0) {
        csv = outside_path(a, start);
        ++names;
      }
    if (names != 1) csv.clear();
    return command == "import" ? vd::db::import_command(rest, csv) : vd::db::export_command(rest, csv);
  }
  return usage(("unknown command " + command).c_str());
}

}  // namespace

int main(int argc, char** argv) {
  // A statement that waits for another station's header lock (a station stopped half-way
  // through a statement holds it for as long as it stays stopped) says so after about a second.
  vd::set_station_wait_notice({[](std::string_view file) {
                                 if (vd::db::wait_announced()) return;  // said already, with the time-out
                                 if (isatty(STDERR_FILENO)) std::fputs("\r\x1b[K", stderr);
                                 std::fprintf(stderr, "valderon-db: waiting for another station to finish with %.*s "
                                                      "... (Ctrl-C ends the wait)\n",
                                              static_cast<int>(file.size()), file.data());
                               },
                               {}});
  // A fatal failure of the engine (a damaged file, a refused write) ends the command, not in the
  // program's halt window but with its message here; the files are closed on the way out.
  vd::set_halt_handler([](std::string_view where, int number) {
    vd::db::progress_end();
    // DOS tells a full disk as "5 ACCESS DENIED"; its extended error says what it was.
    if (vd::platform::dos_error_state().extended_error == vd::platform::dos_err::kDiskFull) {
      if (const std::string own = vd::db::disk_full_words(); !own.empty()) {
        std::fprintf(stderr, "valderon-db: the disk is full: %s\nvalderon-db: (the write that failed: %.*s)\n", own.c_str(),
                     static_cast<int>(where.size()), where.data());
        vd::end_program(vd::db::kCannot);
      }
      const std::string note = vd::db::progress_note();
      std::fprintf(stderr, "valderon-db: the disk is full%s%s; `valderon-db repair` tidies the set\n"
                           "valderon-db: (the write that failed: %.*s)\n",
                   note.empty() ? "" : ": ", note.c_str(), static_cast<int>(where.size()), where.data());
      vd::end_program(vd::db::kCannot);
    }
    std::fprintf(stderr, "valderon-db: the file engine stopped: %.*s: %d %s\n", static_cast<int>(where.size()),
                 where.data(), number, vd::error_text(number).c_str());
    std::fprintf(stderr, "valderon-db: `valderon-db check` tells what is wrong with the files\n");
    vd::end_program(vd::db::kCannot);
  });
  int status;
  try {
    status = run(argc, argv);
  } catch (const vd::ProgramEnd& end) {
    status = end.exit_code;
  } catch (const std::exception& e) {
    std::fprintf(stderr, "valderon-db: %s\n", e.what());
    status = vd::db::kCannot;
  }
  try {
    vd::reset_file_engine();
  } catch (const vd::ProgramEnd&) {
  }
  // Results that never reached their reader are a failure, not a success.
  if (std::fflush(stdout) != 0 || std::ferror(stdout)) {
    std::fprintf(stderr, "valderon-db: cannot write the output: %s\n", std::strerror(errno));
    status = vd::db::kCannot;
  }
  return status;
}

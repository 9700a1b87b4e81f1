#include "bench/listing_bench.h"

#include <poll.h>
#include <pty.h>
#include <unistd.h>

#include <atomic>
#include <cstdio>
#include <ctime>
#include <thread>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <functional>
#include <sstream>
#include <stdexcept>
#include <string>

#include "app/catalogue.h"
#include "app/files.h"
#include "bench/bench_process.h"
#include "bench/result_digest.h"
#include "bench/workloads.h"
#include "platform/terminal.h"
#include "runtime/core/errors.h"
#include "runtime/files/file_statements.h"

namespace vd::bench {

namespace {

constexpr double kGoal = 1.5;
// Each side runs this often, the walk just before it each time; the fastest run of each counts,
// so that a machine busy with something else now and then does not decide the ratio.
constexpr int kRounds = 3;

void share_set() {
  if (share(app::CARDS2) != 0) throw std::runtime_error("SHARE: " + error_text());
}

// The walk both procedures make, without their printing or writing.
double walk(uint64_t& cards) {
  share_set();
  cards = 0;
  const double start = now_seconds();
  set(key_of(app::CARDS2, app::CAR_NAME_KEY));
  while (!eof(app::CARDS2)) {
    next(app::CARDS2);
    ++cards;
  }
  const double end = now_seconds();
  close(app::CARDS2);
  return end - start;
}

// A procedure of the program on the shared set, timed; the size of what it wrote.
double procedure(const char* name, const std::string& output, double& bytes) {
  share_set();
  const double start = now_seconds();
  app::call(name);
  const double end = now_seconds();
  close(app::CARDS2);
  bytes = static_cast<double>(std::filesystem::file_size(output));
  return end - start;
}

double cpu_seconds() {
  timespec t{};
  clock_gettime(CLOCK_PROCESS_CPUTIME_ID, &t);
  return static_cast<double>(t.tv_sec) + static_cast<double>(t.tv_nsec) * 1e-9;
}

// The procedure beside a terminal: a pseudo-terminal whose other side a thread of this child reads
// as a terminal emulator would, with the terminal started. With `shown` the terminal is the
// program's console: it shows the export's screen before the work and then at most every 100 ms,
// and takes typed keys meanwhile; without, the program's console is the virtual one, which shows
// nothing, in the same surroundings. The bytes the terminal got go to `written`.
double beside_terminal(const char* name, const std::string& output, bool shown, double& bytes, double& cpu,
                       double& written) {
  int master = -1, slave = -1;
  winsize ws{};
  ws.ws_row = 25;
  ws.ws_col = 80;
  if (openpty(&master, &slave, nullptr, nullptr, &ws) != 0) throw std::runtime_error("no pseudo-terminal");
  std::atomic<bool> done{false};
  std::atomic<size_t> got{0};
  std::thread reader([&] {
    char buf[65536];
    while (!done) {
      pollfd p{master, POLLIN, 0};
      if (poll(&p, 1, 20) > 0 && (p.revents & POLLIN)) {
        const ssize_t n = ::read(master, buf, sizeof buf);
        if (n > 0) got += static_cast<size_t>(n);
      }
    }
  });
  double seconds = 0;
  {
    platform::Terminal terminal(slave, slave);
    if (!terminal.start()) throw std::runtime_error("the terminal did not start");
    if (shown) platform::install_console(&terminal);
    const double cpu_start = cpu_seconds();
    seconds = procedure(name, output, bytes);
    cpu = cpu_seconds() - cpu_start;
    terminal.flush();
    terminal.restore();
    platform::install_console(nullptr);
  }
  done = true;
  reader.join();
  ::close(master);
  ::close(slave);
  written = static_cast<double>(got);
  return seconds;
}

double mib(double bytes) { return bytes / (1024.0 * 1024.0); }

std::string trimmed(const std::string& s) {
  const size_t from = s.find_first_not_of(' '), to = s.find_last_not_of(' ');
  return from == std::string::npos ? std::string() : s.substr(from, to - from + 1);
}

// What both sides' results are held to: the player names ("first last") in name-key order.
ResultDigest names_in_key_order() {
  share_set();
  ResultDigest d;
  set(key_of(app::CARDS2, app::CAR_NAME_KEY));
  while (!eof(app::CARDS2)) {
    next(app::CARDS2);
    const auto text = [](size_t f) { return clip(app::CARDS2.record.value(f).bytes()); };
    d.add_in_order(text(app::CAR_FIRSTNAME) + " " + text(app::CAR_LASTNAME));
  }
  close(app::CARDS2);
  return d;
}

// The lines of a file written by the program, without their carriage returns.
std::vector<std::string> lines_of(const std::string& path) {
  std::ifstream in(path, std::ios::binary);
  std::vector<std::string> lines;
  for (std::string line; std::getline(in, line);) {
    std::erase(line, '\r');
    lines.push_back(line);
  }
  return lines;
}

// The names a listing printed: its card lines have the player's name in columns 13 to 47.
ResultDigest listed_names(const std::string& path) {
  ResultDigest d;
  for (const std::string& line : lines_of(path))
    if (line.size() > 100 && line.find("PLAYER'S NAME") == std::string::npos && line[0] != '-')
      d.add_in_order(trimmed(line.substr(12, 35)));
  return d;
}

// The names the text export wrote: after its two heading lines, the last name in 20 columns, then
// the first name in 15.
ResultDigest exported_names(const std::string& path) {
  ResultDigest d;
  const std::vector<std::string> lines = lines_of(path);
  for (size_t i = 2; i < lines.size(); ++i)
    if (!lines[i].empty()) d.add_in_order(trimmed(lines[i].substr(20, 15)) + " " + trimmed(lines[i].substr(0, 20)));
  return d;
}

// A side's names against the walk's.
bool same_names(const char* name, const ChildResult& side, const ResultDigest& walked) {
  const ResultDigest got = ResultDigest::from_figures(side.figures[2], side.figures[3]);
  const bool same = side.ok && got == walked;
  std::printf("    %s: %llu cards of %llu in name order, %s\n", name, static_cast<unsigned long long>(got.count),
              static_cast<unsigned long long>(walked.count), same ? "as the walk has them" : "NOT AS THE WALK HAS THEM");
  return same;
}

void line(const char* name, const ChildResult& side, const ChildResult& walked) {
  const double ratio = walked.figures[0] > 0 ? side.figures[0] / walked.figures[0] : 0;
  std::printf("%s: %.3f s / walk %.3f s = %.3f   [goal <= %.2f: %s]\n", name, side.figures[0], walked.figures[0], ratio,
              kGoal, side.ok && ratio <= kGoal ? "met" : "NOT met");
  std::printf("    %.1f MiB written; peak memory %.1f MiB (walk %.1f MiB)%s\n", mib(side.figures[1]),
              static_cast<double>(side.peak_kib) / 1024.0, static_cast<double>(walked.peak_kib) / 1024.0,
              side.ok ? "" : "   (FAILED)");
}

}  // namespace

int run_listing_bench(uint64_t n) {
  const std::string dir = make_work_dir("listing");
  std::printf("valderon-bench listing: %llu cards, files in %s\n", static_cast<unsigned long long>(n), dir.c_str());
  std::fflush(stdout);
  bool failed = false;
  const ChildResult load = run_child(dir, [&](Figures& f) {
    f[0] = ours::bulk_load(n, true).all.wall;
    return 0;
  });
  failed |= !load.ok;
  std::printf("    loaded in %.2f s\n", load.figures[0]);
  const ChildResult named = run_child(dir, [&](Figures& f) {
    const ResultDigest d = names_in_key_order();
    f[0] = d.count_figure();
    f[1] = d.digest_figure();
    return d.count == n ? 0 : 1;
  });
  failed |= !named.ok;
  const ResultDigest walked_names = ResultDigest::from_figures(named.figures[0], named.figures[1]);

  const auto measure_walk = [&] {
    return run_child(dir, [&](Figures& f) {
      uint64_t cards = 0;
      f[0] = walk(cards);
      return cards == n ? 0 : 1;
    });
  };
  // The fastest of kRounds runs of the walk and of the side, taken in turn.
  const auto rounds = [&](const std::function<ChildResult()>& side, ChildResult& walked) {
    ChildResult best;
    for (int round = 0; round < kRounds; ++round) {
      const ChildResult w = measure_walk(), r = side();
      failed |= !w.ok || !r.ok;
      if (round == 0 || w.figures[0] < walked.figures[0]) walked = w;
      if (round == 0 || r.figures[0] < best.figures[0]) best = r;
    }
    return best;
  };
  const std::string printer = dir + "/LISTING.PRN";
  ::setenv("VALDERON_PRINTER", printer.c_str(), 1);
  ChildResult walk_for_listing, walk_for_export;
  const ChildResult listing = rounds(
      [&] {
        return run_child(dir, [&](Figures& f) {
          std::filesystem::remove(printer);
          f[0] = procedure("LASTN_RPT", printer, f[1]);
          const ResultDigest d = listed_names(printer);
          f[2] = d.count_figure();
          f[3] = d.digest_figure();
          return 0;
        });
      },
      walk_for_listing);
  line("listing", listing, walk_for_listing);
  failed |= !same_names("listing", listing, walked_names);
  std::fflush(stdout);
  std::filesystem::remove(printer);

  const ChildResult exported = rounds(
      [&] {
        return run_child(dir, [&](Figures& f) {
          f[0] = procedure("CONVERT_ASC", dir + "/CARDS.TXT", f[1]);
          const ResultDigest d = exported_names(dir + "/CARDS.TXT");
          f[2] = d.count_figure();
          f[3] = d.digest_figure();
          return 0;
        });
      },
      walk_for_export);
  line("export", exported, walk_for_export);
  failed |= !same_names("export", exported, walked_names);
  std::fflush(stdout);

  // The same export with its screen shown on a terminal, against the export on the virtual
  // console beside the same terminal; the fastest of five runs of each, taken in turn, each side first in every other round.
  ChildResult plain, shown;
  for (int round = 0; round < 5; ++round) {
    const auto side = [&](bool on_terminal) {
      return run_child(dir, [&](Figures& f) {
        f[0] = beside_terminal("CONVERT_ASC", dir + "/CARDS.TXT", on_terminal, f[1], f[2], f[3]);
        return 0;
      });
    };
    const auto on_virtual = [&] { return side(false); };
    const auto on_pty = [&] { return side(true); };
    ChildResult v, t;
    if (round % 2 == 0) {
      v = on_virtual();
      t = on_pty();
    } else {
      t = on_pty();
      v = on_virtual();
    }
    failed |= !v.ok || !t.ok;
    if (round == 0 || v.figures[0] < plain.figures[0]) plain = v;
    if (round == 0 || t.figures[0] < shown.figures[0]) shown = t;
  }
  std::printf("export on a terminal: %.3f s / on the virtual console %.3f s = %.3f   [goal <= 1.02: %s]\n",
              shown.figures[0], plain.figures[0], plain.figures[0] > 0 ? shown.figures[0] / plain.figures[0] : 0.0,
              shown.ok && plain.figures[0] > 0 && shown.figures[0] <= 1.02 * plain.figures[0] ? "met" : "NOT met");
  std::printf("    CPU %.3f s / %.3f s; %.0f bytes reached the terminal%s\n", shown.figures[2], plain.figures[2],
              shown.figures[3], shown.ok && plain.ok ? "" : "   (FAILED)");
  remove_work_dirs();
  return failed ? 1 : 0;
}

}  // namespace vd::bench

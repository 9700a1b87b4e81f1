// The console on a terminal: the bytes the renderer writes for a whole new screen and for one
// highlight bar that changes, the time from a key arriving at the terminal to its change being
// written back, what a look of the program's work at the console costs when nothing is due, and (only when VALDERON_BENCH_IDLE_SECONDS is set) the CPU used while waiting
// for a key.
#include <benchmark/benchmark.h>
#include <fcntl.h>
#include <poll.h>
#include <pty.h>
#include <sys/resource.h>
#include <unistd.h>

#include <chrono>
#include <cstdlib>
#include <string>
#include <thread>

#include "platform/terminal.h"
#include "platform/terminal_renderer.h"
#include "platform/virtual_console.h"
#include "runtime/screen/keyboard.h"
#include "runtime/screen/video.h"
#include "runtime/screen/video_state.h"

namespace {

using vd::platform::ColourMode;

// A screen like the card table: a title bar, a framed page of rows, a status line.
void draw_table(vd::platform::Console& con) {
  vd::platform::install_console(&con);
  vd::clear_window(0x17);
  vd::write_text(std::string(80, ' '), 1, 1, 0x70);
  vd::write_text("VALDERONS  A Baseball Card Database", 1, 3, 0x70);
  for (int r = 3; r <= 22; ++r) {
    char line[81];
    std::snprintf(line, sizeof line, "%-20s %-14s %5d %4d %10.2f %10.2f", "LASTNAME", "FIRSTNAME", r * 7, 1950 + r,
                  r * 1.25, r * 3.5);
    vd::write_text(line, r, 3, 0x1F);
  }
  vd::write_text(std::string(80, ' '), 25, 1, 0x30);
  vd::write_text("F1 Help  Ins Add  Del Delete  Enter Change  Esc Leave", 25, 2, 0x30);
}

void BM_WholeNewScreen(benchmark::State& state) {
  vd::platform::VirtualConsole con;
  draw_table(con);
  vd::platform::TerminalRenderer renderer(static_cast<ColourMode>(state.range(0)));
  size_t bytes = 0;
  for (auto _ : state) {
    renderer.invalidate();
    bytes = renderer.render(con, false).size();
    benchmark::DoNotOptimize(bytes);
  }
  state.counters["bytes"] = static_cast<double>(bytes);
  vd::platform::install_console(nullptr);
}
BENCHMARK(BM_WholeNewScreen)->Arg(static_cast<int>(ColourMode::TrueColour))->Arg(static_cast<int>(ColourMode::Sixteen));

// One highlight bar of 80 cells changes its colour (the rest of the screen stays).
void BM_HighlightBar(benchmark::State& state) {
  vd::platform::VirtualConsole con;
  draw_table(con);
  vd::platform::TerminalRenderer renderer(static_cast<ColourMode>(state.range(0)));
  renderer.render(con, false);
  size_t bytes = 0;
  bool on = false;
  for (auto _ : state) {
    on = !on;
    for (int c = 0; c < 80; ++c) con.cell(9, c).attr = on ? 0x70 : 0x1F;
    bytes = renderer.render(con, false).size();
    benchmark::DoNotOptimize(bytes);
  }
  state.counters["bytes"] = static_cast<double>(bytes);
  vd::platform::install_console(nullptr);
}
BENCHMARK(BM_HighlightBar)->Arg(static_cast<int>(ColourMode::TrueColour))->Arg(static_cast<int>(ColourMode::Sixteen));

// A terminal on a pseudo-terminal: the program's side is the slave, the "user" writes to and
// reads from the master.
struct PtyTerminal {
  int master = -1, slave = -1;
  std::unique_ptr<vd::platform::Terminal> terminal;
  PtyTerminal() {
    winsize ws{};
    ws.ws_row = 25;
    ws.ws_col = 80;
    openpty(&master, &slave, nullptr, nullptr, &ws);
    terminal = std::make_unique<vd::platform::Terminal>(slave, slave);
    terminal->start();
    vd::platform::install_console(terminal.get());
    vd::video_state().reset();
    drain();
  }
  ~PtyTerminal() {
    terminal->restore();
    vd::platform::install_console(nullptr);
    terminal.reset();
    close(slave);
    close(master);
  }
  size_t drain(int timeout_ms = 0) {
    size_t n = 0;
    char buf[8192];
    pollfd p{master, POLLIN, 0};
    while (poll(&p, 1, timeout_ms) > 0 && (p.revents & POLLIN)) {
      const ssize_t r = read(master, buf, sizeof buf);
      if (r <= 0) break;
      n += static_cast<size_t>(r);
      timeout_ms = 0;
    }
    return n;
  }
};

// From the key's bytes written at the terminal to the changed cell's bytes readable there: the
// wait wakes, the key is decoded and translated, the cell is written and the change rendered.
void BM_KeyToScreen(benchmark::State& state) {
  PtyTerminal pty;
  draw_table(*pty.terminal);
  pty.terminal->flush();
  pty.drain(100);
  const char keys[] = "abcdefghij";
  int i = 0;
  for (auto _ : state) {
    const char k = keys[i++ % 10];
    [[maybe_unused]] auto w = write(pty.master, &k, 1);
    const uint16_t code = vd::read_key();
    const char shown[2] = {static_cast<char>(code), 0};
    vd::write_text(shown, 3, 40, 0x1F);
    pty.terminal->flush();
    if (pty.drain(1000) == 0) state.SkipWithError("nothing was written");
  }
}
BENCHMARK(BM_KeyToScreen)->Unit(benchmark::kMicrosecond);

// What each test of the break flag costs the program's work when nothing is due: the engine makes
// it at every record a sequential read takes.
void BM_WorkNotDue(benchmark::State& state) {
  PtyTerminal pty;
  pty.terminal->flush();
  for (auto _ : state) pty.terminal->while_working();
  pty.drain();
}
BENCHMARK(BM_WorkNotDue);

// CPU used while the program waits for a key that comes after the given seconds.
void BM_IdleWaitCpu(benchmark::State& state) {
  PtyTerminal pty;
  const int seconds = static_cast<int>(state.range(0));
  double cpu_ms = 0;
  for (auto _ : state) {
    rusage before{}, after{};
    getrusage(RUSAGE_SELF, &before);
    std::thread typist([&] {
      std::this_thread::sleep_for(std::chrono::seconds(seconds));
      [[maybe_unused]] auto w = write(pty.master, "x", 1);
    });
    vd::read_key();
    typist.join();
    getrusage(RUSAGE_SELF, &after);
    auto ms = [](const timeval& t) { return t.tv_sec * 1000.0 + t.tv_usec / 1000.0; };
    cpu_ms = ms(after.ru_utime) - ms(before.ru_utime) + ms(after.ru_stime) - ms(before.ru_stime);
  }
  state.counters["cpu_ms"] = cpu_ms;
}

// Registered only on request: it takes a minute.
const bool idle_registered = [] {
  if (const char* s = std::getenv("VALDERON_BENCH_IDLE_SECONDS"))
    benchmark::RegisterBenchmark("BM_IdleWaitCpu", BM_IdleWaitCpu)
        ->Arg(std::atoi(s) > 0 ? std::atoi(s) : 60)
        ->Iterations(1)
        ->Unit(benchmark::kSecond);
  return true;
}();

}  // namespace

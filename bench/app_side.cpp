// Our side of the application measures: the program's CARD_TABLE and CARD_UP on the virtual
// console, timed between the key waits. A step pushes its keys and notes the time; the next wait
// ends the step, so each figure is the program's whole work for those keys: the point field
// completing, the table's steps, the file statements, the page shown.
#include <functional>
#include <stdexcept>
#include <string>
#include <vector>

#include "app/card_entry.h"
#include "app/catalogue.h"
#include "app/files.h"
#include "bench/app_bench.h"
#include "bench/bench_process.h"
#include "platform/virtual_console.h"
#include "runtime/core/errors.h"
#include "runtime/files/file_statements.h"

namespace vd::bench::app_side {

namespace {

// PC key words.
constexpr uint16_t kEnter = 0x1C0D, kCtrlEnter = 0x1C0A, kDown = 0x5000, kPgDn = 0x5100, kCtrlPgUp = 0x8400,
                   kEsc = 0x011B;
constexpr uint8_t kCtrl = 0x04;

struct Step {
  std::function<void(platform::VirtualConsole&)> keys;
  std::vector<double>* times;  // where the step's time goes; nullptr: not measured
};

// The engine alone: every card read in physical order.
double scan() {
  const double start = now_seconds();
  set(app::CARDS2);
  while (!eof(app::CARDS2)) next(app::CARDS2);
  return now_seconds() - start;
}

// The totals pass's own work per card, on the card in the record buffer, n times.
double table_work(uint64_t n) {
  double sum = 0;
  const double start = now_seconds();
  for (uint64_t i = 0; i < n; ++i) sum += app::CardEntry::value_of_record();
  const double elapsed = now_seconds() - start;
  if (sum < 0) throw std::runtime_error("negative total");
  return elapsed;
}

}  // namespace

AppFigures ours(const std::vector<std::string>& prefixes, size_t repeats) {
  platform::VirtualConsole con;
  platform::install_console(&con);
  app::call("G_OPENFILES");
  if (!is_open(app::CARDS2)) throw std::runtime_error("G_OPENFILES did not open CARDS2");
  AppFigures f;
  const uint64_t n = static_cast<uint64_t>(records(app::CARDS2));
  f.scan_s = scan();
  f.table_work_s = table_work(n);

  std::vector<double> locator, page_down, scroll, change, enter;
  std::vector<Step> steps;
  for (const std::string& prefix : prefixes) {
    steps.push_back({[](platform::VirtualConsole& c) { c.push_key(kCtrlPgUp, kCtrl); }, nullptr});
    steps.push_back({[prefix](platform::VirtualConsole& c) {
                       for (char ch : prefix) c.push_key(static_cast<uint8_t>(ch));
                     },
                     &locator});
  }
  steps.push_back({[](platform::VirtualConsole& c) { c.push_key(kCtrlPgUp, kCtrl); }, nullptr});
  for (size_t i = 0; i < repeats; ++i) steps.push_back({[](platform::VirtualConsole& c) { c.push_key(kPgDn); }, &page_down});
  steps.push_back({[](platform::VirtualConsole& c) {
                     for (int i = 0; i < 5; ++i) c.push_key(kDown);  // the bar to the last row
                   },
                   nullptr});
  for (size_t i = 0; i < repeats; ++i) steps.push_back({[](platform::VirtualConsole& c) { c.push_key(kDown); }, &scroll});
  for (size_t i = 0; i < repeats; ++i) {
    steps.push_back({[](platform::VirtualConsole& c) { c.push_key(kEnter); }, nullptr});  // the form opens
    steps.push_back({[i](platform::VirtualConsole& c) {
                       for (int k = 0; k < 6; ++k) c.push_key(kEnter);  // on to the value
                       for (char ch : std::to_string(100 + i % 900)) c.push_key(static_cast<uint8_t>(ch));
                     },
                     nullptr});
    steps.push_back({[](platform::VirtualConsole& c) { c.push_key(kCtrlEnter, kCtrl); }, &change});
  }

  size_t next_step = 0;
  double cpu_started = cpu_seconds();
  double started = now_seconds();
  std::vector<double>* measuring = &enter;
  con.on_empty = [&](platform::VirtualConsole& c) {
    const double now = now_seconds();
    if (measuring == &enter && enter.empty()) f.enter_cpu_s = cpu_seconds() - cpu_started;
    if (measuring) measuring->push_back(now - started);
    if (next_step == steps.size()) {
      c.push_key(kEsc, kCtrl);
      measuring = nullptr;
      return;
    }
    const Step& s = steps[next_step++];
    measuring = s.times;
    s.keys(c);
    started = now_seconds();
  };
  cpu_started = cpu_seconds();
  started = now_seconds();
  app::call("CARD_TABLE");
  if (next_step != steps.size()) throw std::runtime_error("the card table left before the script ended");
  f.enter_s = enter.empty() ? 0 : enter.front();
  f.locator = latency_of(locator);
  f.page_down = latency_of(page_down);
  f.scroll = latency_of(scroll);
  f.change = latency_of(change);
  platform::install_console(nullptr);
  return f;
}

}  // namespace vd::bench::app_side

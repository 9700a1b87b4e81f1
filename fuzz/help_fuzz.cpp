// Fuzz target: a help file from arbitrary bytes, and a topic shown from it with a few keys typed
// in the help window. The first byte chooses the topic, the second the keys; the rest is the
// file. Whatever the file holds, help ends in one of the three messages or a window, never in a
// run-time error; the target aborts (a finding) when
//  - showing help stops the program (a halt);
//  - the file, read by the help file reader, has no window for the topic (no file, another
//    format, no such topic, a record that cannot be read), and the program waits for a key
//    without one of the three messages on the screen;
//  - a topic other than RETURN waits for no key at all (nothing was shown), or RETURN of a
//    readable file waits for one;
//  - once help returns, the screen is not what it was before, cell for cell;
//  - the window does not close after 64 keys.
#include <unistd.h>

#include <algorithm>
#include <array>
#include <cstddef>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <string>
#include <vector>

#include "platform/memory.h"
#include "platform/virtual_console.h"
#include "runtime/core/errors.h"
#include "runtime/screen/help_file.h"
#include "runtime/screen/help_state.h"
#include "runtime/screen/help_window.h"
#include "runtime/screen/keyboard_table.h"
#include "runtime/screen/video_state.h"
#include "runtime/screen/window.h"

namespace {

vd::platform::VirtualConsole* g_console = nullptr;
std::string g_file;

// PC key words the help window acts on: Enter, Esc, arrows, PgUp, PgDn, F1, Tab, a letter.
constexpr std::array<uint16_t, 10> kKeys = {0x1C0D, 0x011B, 0x4800, 0x5000, 0x4B00,
                                            0x4D00, 0x4900, 0x5100, 0x3B00, 0x0F09};
const char* const kTopics[] = {"MAIN", "CARD_T", "KEYS", "999", "1000", "2", "NO_SUCH", "RETURN"};
const char* const kMessages[] = {"No help is available", "Help file cannot be found",
                                 "No help for this topic can be found"};

[[noreturn]] void finding(const std::string& what) {
  std::fprintf(stderr, "\n*** FINDING: %s\n", what.c_str());
  std::abort();
}

// What the help file reader makes of the file for the topic: whether the file is one of help
// at all, and whether it has a window for the topic (or, with several entries of that name, at
// least one that reads and one that does not: then either may be shown).
struct Reading {
  bool readable = false;
  bool window = false, ambiguous = false;
};
Reading read_as_help(const std::string& topic) {
  Reading r;
  const auto file = vd::HelpFile::open(g_file);
  if (!file) return r;
  const uint16_t format = file->format();
  if (format != vd::help_layout::kFirstFormat && format != vd::help_layout::kSecondFormat) return r;
  r.readable = true;
  bool some_not = false;
  for (const vd::HelpIndexEntry& e : file->read_index())
    if (e.name == vd::help_topic_name(topic)) (file->read_topic(e.offset, format) ? r.window : some_not) = true;
  r.ambiguous = r.window && some_not;
  return r;
}

bool shows_a_message(const vd::platform::VirtualConsole& c) {
  const std::string text = c.screen_text();
  return std::any_of(std::begin(kMessages), std::end(kMessages),
                     [&](const char* m) { return text.find(m) != std::string::npos; });
}

std::vector<vd::platform::Cell> cells() {
  return {g_console->cells(), g_console->cells() + vd::platform::kScreenRows * vd::platform::kScreenColumns};
}

}  // namespace

extern "C" int LLVMFuzzerInitialize(int*, char***) {
  static vd::platform::VirtualConsole console;
  g_console = &console;
  vd::platform::install_console(g_console);
  char dir[] = "/tmp/VHXXXXXX";
  if (!mkdtemp(dir)) std::abort();
  g_file = std::string(dir) + "/VALDERON.HLP";
  vd::set_halt_handler([](std::string_view, int) { vd::end_program(255); });
  return 0;
}

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  if (size < 2) return 0;
  const std::string topic = kTopics[data[0] % (sizeof kTopics / sizeof kTopics[0])];
  const uint8_t keys = data[1];
  if (FILE* f = std::fopen(g_file.c_str(), "wb")) {
    std::fwrite(data + 2, 1, size - 2, f);
    std::fclose(f);
  }
  g_console->reset();
  vd::window_state().reset();
  vd::video_state().reset();
  vd::video_state().blank_delay = 0;
  vd::platform::conventional_memory().reset();
  vd::help_state().reset();
  // A screen of letters in colours, so that a cell not put back shows.
  for (int r = 0; r < vd::platform::kScreenRows; ++r)
    for (int c = 0; c < vd::platform::kScreenColumns; ++c)
      g_console->cell(r, c) = {static_cast<uint8_t>('A' + (r * 7 + c) % 26), static_cast<uint8_t>(0x10 + (r + c) % 7)};
  const std::vector<vd::platform::Cell> before = cells();
  const Reading reading = read_as_help(topic);
  const bool nothing_to_show = reading.readable && topic == "RETURN";

  // At each wait one key: three chosen by the input, then Esc for as long as the window waits.
  int waits = 0;
  g_console->on_empty = [&](vd::platform::VirtualConsole& c) {
    ++waits;
    if (waits == 1) {
      if (nothing_to_show) finding("RETURN waits for a key");
      if (!reading.window && !reading.ambiguous && !shows_a_message(c))
        finding("the file has no window for " + topic + ", and help waits without a message");
    }
    if (waits > 64) finding("the window does not close");
    c.push_key(waits <= 3 ? kKeys[(keys >> (2 * (waits - 1))) % kKeys.size()] : 0x011B);
  };
  try {
    vd::set_help(g_file, topic);
    vd::show_help(topic, 10, 20, 10);
  } catch (const vd::ProgramEnd&) {
    finding("showing help stopped the program");
  }
  g_console->on_empty = nullptr;
  if (!nothing_to_show && waits == 0) finding("help for " + topic + " showed nothing and waited for no key");
  if (cells() != before) finding("the screen is not what it was before help");
  return 0;
}

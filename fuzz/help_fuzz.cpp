// Fuzz target: a help file from arbitrary bytes, and a topic shown from it with a few keys typed
// in the help window. The first byte chooses the topic, the second the keys; the rest is the
// file. A damaged file must end in one of the three messages or a window, never a crash or hang.
#include <unistd.h>

#include <array>
#include <cstddef>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <string>

#include "platform/memory.h"
#include "platform/virtual_console.h"
#include "runtime/core/errors.h"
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
  const char* topic = kTopics[data[0] % (sizeof kTopics / sizeof kTopics[0])];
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
  // Three keys chosen by the input, then Esc for as long as the window waits.
  for (int i = 0; i < 3; ++i) g_console->push_key(kKeys[(keys >> (2 * i)) % kKeys.size()]);
  int waits = 0;
  g_console->on_empty = [&waits](vd::platform::VirtualConsole& c) {
    if (++waits > 64) std::abort();  // the window does not close: a finding
    c.push_key(0x011B);
  };
  try {
    vd::set_help(g_file, topic);
    vd::show_help(topic, 10, 20, 10);
  } catch (const vd::ProgramEnd&) {
  }
  return 0;
}

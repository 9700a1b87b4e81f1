// A fixture for field entry: the screen fixture plus fresh input state, a halt handler that
// records the error number, and key helpers that script key codes on the virtual console.
#pragma once

#include <cstring>
#include <string>
#include <string_view>

#include "runtime/core/errors.h"
#include "runtime/core/place.h"
#include "runtime/screen/accept.h"
#include "runtime/screen/help_state.h"
#include "runtime/screen/key_path.h"
#include "runtime/screen/keyboard_table.h"
#include "runtime/screen/screen_builder.h"
#include "runtime/screen/screen_display.h"
#include "screen_test_fixture.h"

namespace vd {

class AcceptTest : public ScreenTest {
 protected:
  void SetUp() override {
    ScreenTest::SetUp();
    input_state().reset();
    help_state().reset();
    halted = 0;
    set_halt_handler([this](std::string_view, int number) {
      halted = number;
      end_program(255);
    });
    // A wait with nothing left to type ends the test instead of waiting on clock ticks forever.
    con.on_empty = [](platform::VirtualConsole&) { throw platform::ScriptExhausted(); };
  }
  void TearDown() override {
    set_halt_handler(nullptr);
    input_state().reset();
    help_state().reset();
    ScreenTest::TearDown();
  }

  // Types a key code: characters as themselves, named keys by their PC key word.
  void press(uint16_t code) {
    if (code == key::kCtrlEsc) return con.push_key(0x011B, platform::shift::kCtrl);
    if (code > 0 && code < 256) return con.push_key(code);
    for (const KeyTranslation& t : key_translation_table())
      if (t.code == code && (t.word & 0xFF) != 0xE0) return con.push_key(t.word);
    ADD_FAILURE() << "no key word for code " << code;
  }
  void press(std::initializer_list<uint16_t> codes) {
    for (uint16_t c : codes) press(c);
  }
  void type(std::string_view text) {
    for (char c : text) press(static_cast<uint8_t>(c));
  }

  // The accept field's value: a string variable's bytes.
  static std::string str(const char* buf, size_t n) { return std::string(buf, n); }

  int halted = 0;
};

// A STRING(n) variable.
template <size_t N>
struct StringVar {
  char bytes[N];
  explicit StringVar(std::string_view v = {}) { set(v); }
  void set(std::string_view v) {
    std::memset(bytes, ' ', N);
    if (!v.empty()) std::memcpy(bytes, v.data(), std::min(N, v.size()));
  }
  std::string value() const { return std::string(bytes, N); }
  Place place() { return Place::memory(Shape::string(N), reinterpret_cast<uint8_t*>(bytes)); }
};

// A LONG or REAL variable.
struct LongVar {
  uint8_t bytes[4] = {};
  Place place() { return Place::memory(Shape::long_(), bytes); }
  int32_t value() { return to_long(read(place())); }
  void set(int32_t v) { assign(place(), Value::of_long(v)); }
};
struct RealVar {
  uint8_t bytes[8] = {};
  Place place() { return Place::memory(Shape::real(), bytes); }
  double value() { return to_real(read(place())); }
  void set(double v) { assign(place(), Value::of_real(v)); }
};

}  // namespace vd

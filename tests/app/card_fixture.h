// The card procedures on the virtual console: the files opened as the program opens them, cards
// added through the file statements, and a script of steps, each run when the program waits for
// a key (it may look at the screen and type). When the script is done, Ctrl-Esc leaves.
#pragma once

#include <functional>
#include <string>
#include <vector>

#include "app/catalogue.h"
#include "app/files.h"
#include "runtime/core/value.h"
#include "runtime/screen/video.h"
#include "tests/app/app_fixture.h"

namespace vd::app {

// PC key words as the keyboard gives them, with their shift states.
namespace word {
inline constexpr uint16_t kEsc = 0x011B, kEnter = 0x1C0D, kCtrlEnter = 0x1C0A, kBackspace = 0x0E08,
                          kTab = 0x0F09, kShiftTab = 0x0F00, kIns = 0x5200, kDel = 0x5300, kUp = 0x4800,
                          kDown = 0x5000, kPgUp = 0x4900, kPgDn = 0x5100, kCtrlPgUp = 0x8400,
                          kCtrlPgDn = 0x7600, kHome = 0x4700, kEnd = 0x4F00, kAltF = 0x2100, kAltG = 0x2200;
inline constexpr uint8_t kCtrl = 0x04, kAlt = 0x08, kShift = 0x02;
}  // namespace word

struct Card {
  std::string last, first, company, number;
  int year = 0;
  double price = 0, value = 0;
  std::string scan, notes;  // the notes as one text of up to 120 characters
};

inline Card card(std::string last, std::string first, std::string company, int year, double value,
                 std::string notes = "") {
  Card c;
  c.last = std::move(last);
  c.first = std::move(first);
  c.company = std::move(company);
  c.number = "1";
  c.year = year;
  c.price = 1;
  c.value = value;
  c.notes = std::move(notes);
  return c;
}

// Adds the card through ADD; its record number.
inline uint32_t add_card(const Card& c) {
  CARDS2.clear();
  CARDS2.record.set(CAR_LASTNAME, Value::of_text(c.last));
  CARDS2.record.set(CAR_FIRSTNAME, Value::of_text(c.first));
  CARDS2.record.set(CAR_COMPANY, Value::of_text(c.company));
  CARDS2.record.set(CAR_NUMBER, Value::of_text(c.number));
  CARDS2.record.set(CAR_YEAR, Value::of_long(c.year));
  CARDS2.record.set(CAR_PRICE, Value::of_real(c.price));
  CARDS2.record.set(CAR_VALUE, Value::of_real(c.value));
  CARDS2.record.set(CAR_SCANIMAGE, Value::of_text(c.scan));
  std::string notes = c.notes;
  notes.resize(120, ' ');
  for (size_t i = 0; i < 4; ++i) CARDS2.memo.set(CAR_NOTES, Value::of_text(notes.substr(30 * i, 30)), i);
  add(CARDS2);
  return pointer(CARDS2);
}

// The card of a record number, read without holding.
inline Card read_card(uint32_t record) {
  get(CARDS2, static_cast<int32_t>(record));
  Card c;
  auto text = [](size_t f) { return clip(CARDS2.record.value(f).bytes()); };
  c.last = text(CAR_LASTNAME);
  c.first = text(CAR_FIRSTNAME);
  c.company = text(CAR_COMPANY);
  c.number = text(CAR_NUMBER);
  c.year = to_long(CARDS2.record.value(CAR_YEAR));
  c.price = to_real(CARDS2.record.value(CAR_PRICE));
  c.value = to_real(CARDS2.record.value(CAR_VALUE));
  c.scan = text(CAR_SCANIMAGE);
  for (size_t i = 0; i < 4; ++i) c.notes += CARDS2.memo.value(CAR_NOTES, i).bytes();
  c.notes = clip(c.notes);
  return c;
}

inline std::string trimmed(const std::string& s) {
  const size_t from = s.find_first_not_of(' ');
  return from == std::string::npos ? std::string() : clip(s.substr(from));
}
// Row k (1 to 6) of the card table's list: its three lines of 35.
inline std::string list_line(int k, int line) { return read_characters(5 + 3 * (k - 1) + line, 3, 35); }
inline std::string first_line(int k) { return trimmed(list_line(k, 0)); }

class CardTest : public AppTest {
 protected:
  void SetUp() override {
    AppTest::SetUp();
    set_not_built_notice([this](std::string_view name) { called.emplace_back(name); });
    con.on_empty = [this](platform::VirtualConsole& c) {
      // A step that only looks pushes nothing: a moment passes and the next step runs.
      if (step_ < script.size()) {
        script[step_++](c);
        c.push_pause_ms(1);
      } else {
        c.push_key(word::kEsc, word::kCtrl);
      }
    };
    call("G_OPENFILES");
  }

  void run() { call("CARD_TABLE"); }
  void then(std::function<void(platform::VirtualConsole&)> step) { script.push_back(std::move(step)); }
  // A step that types the keys.
  void keys(std::vector<std::pair<uint16_t, uint8_t>> ks) {
    then([ks](platform::VirtualConsole& c) {
      for (auto [w, s] : ks) c.push_key(w, s);
    });
  }
  void key(uint16_t w, uint8_t shift = 0) { keys({{w, shift}}); }
  // A step that types the text, each character as its key.
  void type(const std::string& text) {
    then([text](platform::VirtualConsole& c) {
      for (char ch : text) c.push_key(static_cast<uint8_t>(ch));
    });
  }
  bool done() const { return step_ >= script.size(); }

  static std::string text(int row, int column, int n) { return read_characters(row, column, n); }
  static uint8_t attr(int row, int column) { return read_attribute(row, column); }
  // The highlighted row: the one whose first cell shows the reverse of the screen colour.
  static int highlighted() {
    for (int k = 1; k <= 6; ++k)
      if (attr(5 + 3 * (k - 1), 2) == 0x13) return k;
    return 0;
  }
  static std::string total_value() { return text(24, 26, 13); }
  static std::string card_count() { return text(24, 65, 15); }

  std::vector<std::function<void(platform::VirtualConsole&)>> script;
  size_t step_ = 0;
  std::vector<std::string> called;
};

}  // namespace vd::app

#include "app/card_entry.h"

#include <algorithm>
#include <array>

#include "app/files.h"
#include "app/pictures.h"
#include "runtime/core/value.h"
#include "runtime/files/file_statements.h"

namespace vd::app {

namespace {

const FieldDef kEntryFields[] = {
    {"RECORD", Shape::long_(), 0},          {"LINE1", Shape::string(35), 4},
    {"LINE2", Shape::string(35), 39},       {"LINE3", Shape::string(35), 74},
    {"VALUE_TEXT", Shape::string(13), 109}, {"LASTNAME", Shape::string(20), 122},
    {"FIRSTNAME", Shape::string(15), 142},  {"YEAR", Shape::decimal(5, 0), 157},
};
static_assert(157 + 3 == CardEntry::kSize);

std::string field_text(size_t f) { return clip(CARDS2.record.value(f).bytes()); }

std::string value_text() { return format(to_text(CARDS2.record.value(CAR_VALUE)), PIC_TOTAL_VALUE); }

double read_back(std::string_view shown) { return text_to_real(deformat(shown, PIC_TOTAL_VALUE)); }

}  // namespace

std::string card_line1() { return center(field_text(CAR_FIRSTNAME) + " " + field_text(CAR_LASTNAME), 35); }
std::string card_line2() {
  return center(field_text(CAR_COMPANY) + " " + clip(to_text(CARDS2.record.value(CAR_YEAR))), 35);
}
std::string card_line3() {
  return center("Value:  " + format(to_text(CARDS2.record.value(CAR_VALUE)), PIC_CURRENCY10), 35);
}

CardEntry::CardEntry() : table(kEntryFields, kSize) {}

void CardEntry::build() {
  Group& b = table.buffer();
  b.set(kRecord, Value::of_long(static_cast<int32_t>(pointer(CARDS2))));
  b.set(kLine1, Value::of_text(card_line1()));
  b.set(kLine2, Value::of_text(card_line2()));
  b.set(kLine3, Value::of_text(card_line3()));
  b.set(kValueText, Value::of_text(value_text()));
  b.set(kLastName, CARDS2.record.value(CAR_LASTNAME));
  b.set(kFirstName, CARDS2.record.value(CAR_FIRSTNAME));
  b.set(kYear, CARDS2.record.value(CAR_YEAR));
}

void CardEntry::key_to_record() {
  Group& b = table.buffer();
  CARDS2.record.set(CAR_LASTNAME, b.value(kLastName));
  CARDS2.record.set(CAR_FIRSTNAME, b.value(kFirstName));
  CARDS2.record.set(CAR_YEAR, b.value(kYear));
}

uint32_t CardEntry::record() { return static_cast<uint32_t>(to_long(table.buffer().value(kRecord))); }

Value CardEntry::line(int i) { return table.buffer().value(kLine1 + static_cast<size_t>(i)); }

double CardEntry::shown_value() { return read_back(table.buffer().value(kValueText).bytes()); }

double CardEntry::value_of_record() {
  // CAR:VALUE is a DECIMAL(9,2): every value that is not negative shows in the total picture's
  // seven integer digits as it is, so reading the shown text back gives the value itself, the
  // nearest double to its cents / 100 (as reading the text "1234.50" does). That is found from
  // the packed bytes directly: the sign and the first digit in byte 0, two digits a byte after.
  const uint8_t* p = CARDS2.record.data() + CARDS2.record.def(CAR_VALUE).offset;
  if (p[0] & 0x80) return read_back(value_text());  // negative: as the picture shows it
  // A nibble above 9 reads as 9; a table gives each byte's two digits at once.
  static constexpr auto kPairs = [] {
    std::array<uint8_t, 256> t{};
    for (int b = 0; b < 256; ++b) t[b] = static_cast<uint8_t>(std::min(b >> 4, 9) * 10 + std::min(b & 0x0F, 9));
    return t;
  }();
  // The five digits of bytes 0-2 and the six of bytes 3-5 are found side by side: the pass over
  // every card waits for this value, and two short chains of steps end sooner than one long one.
  const int64_t high = (kPairs[p[0] & 0x0F] * 100 + kPairs[p[1]]) * 100 + kPairs[p[2]];
  const int64_t low = (kPairs[p[3]] * 100 + kPairs[p[4]]) * 100 + kPairs[p[5]];
  return static_cast<double>(high * 1'000'000 + low) / 100.0;
}

}  // namespace vd::app

/*
 * Takes the options that choose cards, tests cards against them and picks a key that shortens the
 * reading. take_option stores each value as folded text or whole units, the form matches compares.
 * start sets the reading where the first matching card can stand, and within tells whether a card
 * is still in that range. Both ask key, so no option may be taken between them. within covers the
 * range of one key only; matches applies all the options given.
 */
#include "tools/valderon_db/card_filter.h"

#include "app/files.h"
#include "runtime/core/value.h"
#include "tools/valderon_db/card_rows.h"

namespace vd::db {

namespace {

using app::CARDS2;

enum class Kind { LastName, FirstName, Company, Number, Year, ValueMin, ValueMax, Notes };

struct Option {
  const char* name;
  Kind kind;
};
// A new option needs its name here and in option_names, and its case in the switch of take_option.
constexpr Option kOptions[] = {{"--lastname", Kind::LastName}, {"--firstname", Kind::FirstName},
                               {"--company", Kind::Company},   {"--number", Kind::Number},
                               {"--year", Kind::Year},         {"--value-min", Kind::ValueMin},
                               {"--value-max", Kind::ValueMax}, {"--notes", Kind::Notes}};

// A number as the card's field takes it (the checks of import), as a whole number of its units.
std::optional<std::string> number_of(size_t field, const char* column, std::string_view text, int64_t& out) {
  PreparedRecord prepared;
  if (text.empty()) return std::string("is empty");
  // The value is packed as the field holds it and then read back, so 12.5 for a field with two
  // decimals gives 1250, the same units as the card's own figure.
  if (auto why = prepare_value(CARDS2, Column{column, false, field}, text, prepared)) return why;
  const Value& v = prepared.record.at(0).second;
  out = packed_units(v.data(), v.bytes().size());
  return std::nullopt;
}

// The prefix must be folded already; the field is folded here, one character at a time. An empty
// prefix fits any field.
bool starts_with_folded(std::string_view field, const std::string& prefix) {
  if (prefix.size() > field.size()) return false;
  for (size_t i = 0; i < prefix.size(); ++i)
    if (key_fold(static_cast<uint8_t>(field[i])) != static_cast<uint8_t>(prefix[i])) return false;
  return true;
}

bool equal_folded(std::string_view field, const std::string& folded) {
  return field.size() == folded.size() && starts_with_folded(field, folded);
}

}  // namespace

const char* CardFilter::option_names() {
  return "--lastname, --firstname, --company, --number, --year, --value-min, --value-max, --notes";
}

// False means the argument is none of these options and i has not moved. True means it was
// recognised, even when error is set; a value given as a separate argument leaves i on that value.
bool CardFilter::take_option(const Args& args, size_t& i, std::string& error) {
  const std::string& arg = args[i];
  const Option* option = nullptr;
  std::string value;
  bool has_value = false;
  for (const Option& o : kOptions) {
    const std::string name = o.name;
    if (arg == name) {
      option = &o;
      if (i + 1 < args.size()) {
        value = args[++i];
        has_value = true;
      }
    } else if (arg.rfind(name + "=", 0) == 0) {
      option = &o;
      value = arg.substr(name.size() + 1);
      has_value = true;
    }
    if (option) break;
  }
  if (!option) return false;
  const std::string name = option->name;
  if (!has_value) {
    error = name + " wants a value";
    return true;
  }
  auto text = [&](std::optional<Text>& into) {
    Text t;
    if (auto why = strict_cp437(value, t.given)) {
      error = name + " " + value + ": the text " + *why;
      return;
    }
    t.folded = key_folded(t.given);
    into = std::move(t);
  };
  auto amount = [&](size_t field, const char* column, std::optional<int64_t>& into) {
    int64_t units = 0;
    if (auto why = number_of(field, column, value, units)) error = name + " " + value + ": the amount " + *why;
    else into = units;
  };
  switch (option->kind) {
    case Kind::LastName: text(lastname); break;
    case Kind::FirstName: text(firstname); break;
    case Kind::Company: text(company); break;
    case Kind::Number: text(number); break;
    case Kind::Notes: text(notes); break;
    case Kind::ValueMin: amount(app::CAR_VALUE, "value", value_min); break;
    case Kind::ValueMax: amount(app::CAR_VALUE, "value", value_max); break;
    case Kind::Year: {
      // 1952, or 1950-1959 (a minus sign at the start belongs to the first year).
      const size_t dash = value.find('-', 1);
      // -5--1 splits into -5 and -1; 1952 has no dash and serves as both ends; 1950- leaves an
      // empty last year, which number_of refuses.
      const std::string first = value.substr(0, dash), last = dash == std::string::npos ? first : value.substr(dash + 1);
      int64_t from = 0, to = 0;
      std::optional<std::string> why = number_of(app::CAR_YEAR, "year", first, from);
      if (!why) why = number_of(app::CAR_YEAR, "year", last, to);
      if (why) error = name + " " + value + ": the year " + *why + " (a year such as 1952, or a range such as 1950-1959)";
      else if (from > to) error = name + " " + value + ": the range ends before it begins";
      else year_from = from, year_to = to;
      break;
    }
  }
  return true;
}

bool CardFilter::matches(const CardView& card) const {
  if (lastname && !starts_with_folded(card.text(app::CAR_LASTNAME), lastname->folded)) return false;
  if (firstname && !starts_with_folded(card.text(app::CAR_FIRSTNAME), firstname->folded)) return false;
  if (company && !equal_folded(card.text(app::CAR_COMPANY), company->folded)) return false;
  if (number && !equal_folded(card.text(app::CAR_NUMBER), number->folded)) return false;
  if (year_from) {
    const int64_t y = card.year();
    if (y < *year_from || y > *year_to) return false;
  }
  if (value_min || value_max) {
    const int64_t v = card.value_cents();
    if ((value_min && v < *value_min) || (value_max && v > *value_max)) return false;
  }
  // The text may stand anywhere in the notes, even across rows. This test builds and folds the
  // whole notes, so it runs only for cards that passed the others.
  if (notes && key_folded(card.notes()).find(notes->folded) == std::string::npos) return false;
  return true;
}

std::optional<size_t> CardFilter::key() const {
  // A card in none of these ranges is not in the key: its name, or company, or year is blank.
  if (lastname && !lastname->folded.empty()) return app::CAR_NAME_KEY;
  if (company && !company->folded.empty()) return app::CAR_COMPANY_KEY;
  // A range that includes 0 also wants cards without a year, which the key leaves out: 1950-1959
  // can use the key, -5-5 cannot.
  if (year_from && (*year_from > 0 || *year_to < 0)) return app::CAR_YEAR_KEY;
  return std::nullopt;
}

// With a key, the buffers are cleared and filled with the search value, so a card held there is
// lost.
void CardFilter::start(DeclaredFile& cards) const {
  const std::optional<size_t> k = key();
  if (!k) {
    set(cards);
    return;
  }
  // The first entry at or after the smallest value a card that matches can have: the text
  // given, everything after it blank or zero.
  cards.clear();
  if (*k == app::CAR_NAME_KEY) cards.record.set(app::CAR_LASTNAME, Value::of_text(lastname->given));
  else if (*k == app::CAR_COMPANY_KEY) cards.record.set(app::CAR_COMPANY, Value::of_text(company->given));
  else cards.record.set(app::CAR_YEAR, Value::of_long(static_cast<int32_t>(*year_from)));
  set(key_of(cards, *k), key_of(cards, *k));
}

// Names with the same folded start, or equal companies, stand together in their key, so after the
// first false no later entry can match. For years only the upper end is tested, because start
// begins at year_from.
bool CardFilter::within(const CardView& card) const {
  const std::optional<size_t> k = key();
  if (!k) return true;
  if (*k == app::CAR_NAME_KEY) return starts_with_folded(card.text(app::CAR_LASTNAME), lastname->folded);
  if (*k == app::CAR_COMPANY_KEY) return equal_folded(card.text(app::CAR_COMPANY), company->folded);
  return card.year() <= *year_to;
}

}  // namespace vd::db

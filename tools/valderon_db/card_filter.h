// The cards `find` looks for: filters on the fields of a card, all of which a card must pass,
// and the way the set is read for them. Texts compare as the card keys compare them (without
// regard to case): the names by their beginning, the company and the number whole, a word of the
// notes anywhere in them. The year is one year or a range, the value a lower and an upper bound.
//
// The set is read in the order of a key when a filter bounds where its cards lie in it: a last
// name (CAR:NAME_KEY), else a company (CAR:COMPANY_KEY), else a year range that leaves out the
// year 0 (CAR:YEAR_KEY); else in one pass in record-number order. A filter that could match a
// card the key leaves out (a blank company, a range holding the year 0) never chooses the key.
#pragma once

#include <cstdint>
#include <optional>
#include <string>

#include "runtime/files/file_statements.h"
#include "tools/valderon_db/card_figures.h"
#include "tools/valderon_db/commands.h"

namespace vd::db {

struct CardFilter {
  // A text as given (code page 437) and folded as the keys fold it (card_figures.h).
  struct Text {
    std::string given, folded;
  };
  std::optional<Text> lastname, firstname;  // the beginning of the name
  std::optional<Text> company, number;      // the whole text
  std::optional<Text> notes;                // anywhere in the notes
  std::optional<int64_t> year_from, year_to;       // both given, or neither
  std::optional<int64_t> value_min, value_max;     // cents

  bool needs_notes() const { return notes.has_value(); }
  bool matches(const CardView& card) const;

  // When args[i] is one of the filter options (--lastname TEXT or --lastname=TEXT, ...), takes it
  // with its value and returns true; a value that is wrong leaves the reason in error.
  bool take_option(const Args& args, size_t& i, std::string& error);
  // The options, for the help and the messages.
  static const char* option_names();

  // The key the set is best read in for these filters (a CardKey), if any; then start() sets
  // the order and the position at the first card that can match, and within() tells whether the
  // card just read can still be followed by one that matches (false: the walk is over).
  std::optional<size_t> key() const;
  void start(DeclaredFile& cards) const;
  bool within(const CardView& card) const;
};

}  // namespace vd::db

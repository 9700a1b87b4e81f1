// The generated card set both engines are measured on: card i is a pure function of a fixed seed
// and i, so every child process makes the same cards without holding the set in memory. Last
// names come from a pool that repeats (about fifty cards share a last name at a million cards),
// first names from a smaller one, twelve companies, years 1950 to 1995, prices and values up to
// 99,999.99 and notes of up to 120 characters (four lines of 30).
#pragma once

#include <array>
#include <cstdint>
#include <string>

namespace vd::bench {

struct Card {
  std::string lastname, firstname, company, number, scanimage;
  int year = 0;
  int64_t price_cents = 0, value_cents = 0;
  std::array<std::string, 4> notes;  // up to 30 characters each
  std::string notes_text() const;    // the four lines joined, as one text of up to 120 characters
};

// Card number i (from 0) of a set of n cards (n sizes the last-name pool).
Card make_card(uint64_t i, uint64_t n);

// A small deterministic random stream (splitmix64).
class Random {
 public:
  explicit Random(uint64_t seed) : state_(seed) {}
  uint64_t next();
  uint64_t below(uint64_t bound) { return next() % bound; }
 private:
  uint64_t state_;
};

inline constexpr uint64_t kSeed = 0x56414C4445524F4EULL;  // "VALDERON"

}  // namespace vd::bench

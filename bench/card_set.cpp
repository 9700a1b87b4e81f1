/*
 * Makes baseball cards from their number alone. make_card seeds a Random from the card number,
 * then draws the fields from it one after another. The order of the draws is therefore part of the
 * set: adding, removing or moving one changes the fields drawn after it, and figures from before
 * and after no longer describe the same cards. The name tables feed last_name and make_card, and
 * their sizes set the ranges of the draws.
 */
#include "bench/card_set.h"

#include <algorithm>
#include <cstdio>

namespace vd::bench {

namespace {

constexpr const char* kSyllables[] = {"Ma", "Ro", "Ber", "Ca", "Den", "Fo", "Gar", "Hol", "Jen", "Ka",
                                      "Lin", "Mur", "No", "Pe", "Qui", "Ras", "Sal", "Tor", "Val", "Wil",
                                      "Ya", "Zim", "An", "El", "Os", "Ur", "Bro", "Cle", "Dra", "Fle"};
constexpr size_t kSyllableCount = std::size(kSyllables);
constexpr const char* kEndings[] = {"", "s", "son", "ez", "er", "man", "ski", "ton"};
constexpr const char* kFirstNames[] = {
    "Hank", "Willie", "Mickey", "Roberto", "Sandy", "Ernie", "Ted", "Yogi", "Stan", "Nolan",
    "Reggie", "Tom", "Johnny", "Pete", "Rod", "Mike", "George", "Ozzie", "Cal", "Kirby",
    "Wade", "Ryne", "Tony", "Don", "Frank", "Brooks", "Bob", "Carl", "Lou", "Joe",
    "Dave", "Gary", "Jim", "Bill", "Steve", "Fred", "Al", "Eddie", "Dale", "Ken"};
constexpr const char* kCompanies[] = {"Topps",   "Bowman",     "Fleer",   "Donruss",  "Score",
                                      "Upper Deck", "Leaf",    "Pinnacle", "Play Ball", "Goudey",
                                      "O-Pee-Chee", "Stadium Club"};
constexpr const char* kWords[] = {"mint", "corner", "crease", "rookie", "signed", "traded", "gum",
                                  "stain", "sharp", "faded", "centered", "error", "variation",
                                  "from", "dad", "show", "box", "pack", "wax", "graded"};

// One splitmix64 step as a plain function, so that neighbouring card numbers give unrelated seeds.
uint64_t mix(uint64_t x) {
  x += 0x9E3779B97F4A7C15ULL;
  x = (x ^ (x >> 30)) * 0xBF58476D1CE4E5B9ULL;
  x = (x ^ (x >> 27)) * 0x94D049BB133111EBULL;
  return x ^ (x >> 31);
}

// Changes ASCII letters only and ignores the locale.
std::string lower(std::string s) {
  for (char& c : s) c = static_cast<char>(c >= 'A' && c <= 'Z' ? c - 'A' + 'a' : c);
  return s;
}

// Last name number k of the pool (k below kLastNames): two or three syllables and an ending.
constexpr uint64_t kLastNames = kSyllableCount * kSyllableCount * std::size(kEndings) * 2;
// Reads k as mixed-radix digits: first syllable, second syllable, ending, then a flag for "ber".
// With 30 syllables and 8 endings there are 14,400 numbers; k = 7919 gives digits 29, 23, 0 and 1,
// hence "Fleelber".
std::string last_name(uint64_t k) {
  std::string s = kSyllables[k % kSyllableCount];
  k /= kSyllableCount;
  s += lower(kSyllables[k % kSyllableCount]);
  k /= kSyllableCount;
  const char* ending = kEndings[k % std::size(kEndings)];
  k /= std::size(kEndings);
  if (k == 1) s += "ber";
  return (s + ending).substr(0, 20);
}

}  // namespace

uint64_t Random::next() {
  state_ += 0x9E3779B97F4A7C15ULL;
  uint64_t x = state_;
  x = (x ^ (x >> 30)) * 0xBF58476D1CE4E5B9ULL;
  x = (x ^ (x >> 27)) * 0x94D049BB133111EBULL;
  return x ^ (x >> 31);
}

std::string Card::notes_text() const {
  std::string s;
  for (const std::string& line : notes) s += line;
  return s;
}

Card make_card(uint64_t i, uint64_t n) {
  Random r(mix(kSeed ^ mix(i)));
  // About fifty cards per last name (at least 20 names), so names repeat at every size.
  const uint64_t pool = std::min<uint64_t>(n / 50 < 20 ? 20 : n / 50, kLastNames);
  Card c;
  // 7919 shares no factor with 14,400, so different draws keep different name numbers while being
  // spread over the syllables. The pool stops growing at 720,000 cards.
  c.lastname = last_name(r.below(pool) * 7919 % kLastNames);
  c.firstname = kFirstNames[r.below(std::size(kFirstNames))];
  c.company = kCompanies[r.below(std::size(kCompanies))];
  c.number = std::to_string(1 + r.below(792));
  c.year = 1950 + static_cast<int>(r.below(46));
  // From 1 to 9,999,999 cents, so a price is never zero.
  c.price_cents = 1 + static_cast<int64_t>(r.below(9'999'999));
  c.value_cents = 1 + static_cast<int64_t>(r.below(9'999'999));
  char image[16];
  std::snprintf(image, sizeof image, "C%07u.PCX", static_cast<unsigned>(i % 10'000'000));
  c.scanimage = image;
  // Notes: 0 to 120 characters of words, cut into lines of 30.
  const size_t length = r.below(121);
  std::string text;
  while (text.size() < length) {
    if (!text.empty()) text += ' ';
    text += kWords[r.below(std::size(kWords))];
  }
  // The last word may run past the drawn length and is cut here. A text of 65 characters then
  // fills lines of 30, 30 and 5, and the fourth stays empty.
  text.resize(length);
  for (size_t line = 0; line < 4 && line * 30 < text.size(); ++line) c.notes[line] = text.substr(line * 30, 30);
  return c;
}

}  // namespace vd::bench

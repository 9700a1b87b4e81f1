/*
 * Decodes the number flags word and the currency text of a picture record; a record shorter than
 * its head has flags 0.
 */
#include "runtime/core/picture.h"

#include "runtime/core/bytes.h"

namespace vd {

uint16_t Picture::number_flags() const {
  if (record_.size() < kCells) return 0;
  return get_u16(record_.data() + kNumberFlags);
}

std::string Picture::currency() const {
  std::string text;
  const int length = currency_length();
  // The three-bit length is at most 7, the size of the currency slot.
  for (int i = 0; i < length && i < static_cast<int>(kCurrencySize); ++i)
    text.push_back(static_cast<char>(byte(kCurrency + static_cast<size_t>(i))));
  return text;
}

}  // namespace vd

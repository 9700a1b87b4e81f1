#include "runtime/core/clear.h"

#include <string>

#include "runtime/core/bytes.h"

namespace vd {

namespace {

Value raw(const Shape& shape, std::string bytes) { return Value(shape, std::move(bytes)); }

// The DECIMAL extremes: every digit 9, then the sign bit and the three bits after it cleared for
// the highest value, or only the three bits after it cleared for the lowest.
std::string decimal_extreme(const Shape& shape, bool highest) {
  std::string b(shape.length, static_cast<char>(0x99));
  b[0] = static_cast<char>(highest ? 0x09 : 0x89);
  return b;
}

std::string real_bits(uint64_t bits) {
  std::string b(8, '\0');
  put_u64(reinterpret_cast<uint8_t*>(b.data()), bits);
  return b;
}

}  // namespace

void clear(const Place& place, int n) {
  if (place.storage() == Storage::Constant || !place.writable()) return;  // constants stay as they are
  const Shape& s = place.shape();
  switch (s.type) {
    case Type::Byte: assign(place, Value::of_byte(n > 0 ? 255 : 0)); return;
    case Type::Short: assign(place, Value::of_short(static_cast<int16_t>(n > 0 ? 32767 : n < 0 ? -32767 : 0))); return;
    case Type::Long: assign(place, Value::of_long(n > 0 ? 2147483647 : n < 0 ? -2147483647 : 0)); return;
    case Type::Real:
      assign(place, raw(s, real_bits(n > 0 ? 0x7FEFFFFFFFFFFFB0ull : n < 0 ? 0xFFEFFFFFFFFFFFB0ull : 0)));
      return;
    case Type::Decimal:
      assign(place, raw(s, n == 0 ? std::string(s.length, '\0') : decimal_extreme(s, n > 0)));
      return;
    case Type::String:
    case Type::Group:
    case Type::PicString: {
      const char fill = n > 0 ? '\xFF' : n < 0 ? '\0' : ' ';
      assign(place, Value::of_text(std::string(255, fill)));
      return;
    }
  }
}

void clear(Group& group, int n) {
  for (size_t f = 0; f < group.fields().size(); ++f)
    for (size_t e = 0; e < group.def(f).elements; ++e) clear(group.field(f, e), n);
}

}  // namespace vd

// Bytes shown as spaced hex pairs ("80 00 12"), so that tests can state stored values as the
// tables give them.
#pragma once

#include <cstddef>
#include <cstdint>
#include <string>

namespace vd::test {

inline std::string hex(const uint8_t* p, size_t n) {
  static const char* digits = "0123456789ABCDEF";
  std::string s;
  for (size_t i = 0; i < n; ++i) {
    if (i) s += ' ';
    s += digits[p[i] >> 4];
    s += digits[p[i] & 15];
  }
  return s;
}

inline std::string hex(const std::string& bytes) {
  return hex(reinterpret_cast<const uint8_t*>(bytes.data()), bytes.size());
}

}  // namespace vd::test

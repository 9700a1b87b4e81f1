/*
 * Turns the component fields of a record into one run of bytes, tests such a run for null, and
 * builds key file names. The encoder and the null test walk key.components in the same order and
 * step by each field's shape.length, so a change to how a type is encoded must be made in both.
 * Strings pass through the tables of national_block(), so a value has to be tested under the same
 * tables it was built with.
 */
#include "runtime/files/key_value.h"

#include <cstring>

#include "runtime/core/national.h"

namespace vd {

namespace {

char base36(int d) { return static_cast<char>(d < 10 ? '0' + d : 'A' + (d - 10)); }

// Field numbers count from 1, so a component of 0 must not reach this.
const FieldDef& component_field(const FileDeclaration& file, uint16_t field_number) {
  return file.fields[field_number - 1u];
}

}  // namespace

std::string key_number_digits(int key_number) {
  // Two digits hold 0 to 1295: a negative number gives "00", and 1296 wraps round to "00" too.
  const int n = key_number < 0 ? 0 : key_number % (36 * 36);
  return {base36(n / 36), base36(n % 36)};
}

std::string replace_extension(std::string_view path, std::string_view ext) {
  // Searching after the last separator or drive colon keeps a dot in a directory name from being
  // taken for the extension.
  size_t name_start = path.find_last_of("\\/:");
  name_start = name_start == std::string_view::npos ? 0 : name_start + 1;
  size_t dot = path.find('.', name_start);
  std::string out(path.substr(0, dot == std::string_view::npos ? path.size() : dot));
  out += ext;
  return out;
}

std::string key_file_name(std::string_view data_path, int key_number, bool index) {
  return replace_extension(data_path, std::string(index ? ".I" : ".K") + key_number_digits(key_number));
}

// Components are written back to back without separators; out needs room for all their lengths
// together.
void build_key_value(const FileDeclaration& file, const KeyDeclaration& key, const uint8_t* record, uint8_t* out) {
  const NationalBlock& nb = national_block();
  const bool no_case = key.attributes & key_attr::kNoCase;
  for (uint16_t c : key.components) {
    const FieldDef& f = component_field(file, c);
    const uint8_t* src = record + f.offset;
    const size_t n = f.shape.length;
    switch (f.shape.type) {
      case Type::Byte:
        out[0] = src[0];
        break;
      case Type::Short:
      case Type::Long:
      case Type::Real: {
        // Little-endian in the record; most significant byte first in the key.
        for (size_t i = 0; i < n; ++i) out[i] = src[n - 1 - i];
        // Inverting the top bit puts negative integers below zero: SHORT -1, 0 and 1 become 7F FF,
        // 80 00 and 80 01. A negative REAL grows bytewise with its magnitude, so all its bytes are
        // inverted to reverse that order.
        const bool negative_real = f.shape.type == Type::Real && (out[0] & 0x80);
        if (negative_real)
          for (size_t i = 0; i < n; ++i) out[i] = static_cast<uint8_t>(~out[i]);
        else
          out[0] ^= 0x80;
        break;
      }
      // In one byte, 5 is 05 and becomes 85, while -5 is 85 and becomes 7A, above -6 at 79.
      case Type::Decimal:
        if (src[0] & 0x80)
          for (size_t i = 0; i < n; ++i) out[i] = static_cast<uint8_t>(~src[i]);
        else {
          std::memcpy(out, src, n);
          out[0] |= 0x80;
        }
        break;
      default:  // STRING, pictured STRING, GROUP
        for (size_t i = 0; i < n; ++i) {
          uint8_t ch = src[i];
          if (no_case) ch = nb.to_upper(ch);
          out[i] = nb.weight(ch);
        }
        break;
    }
    out += n;
  }
}

KeyValue build_key_value(const FileDeclaration& file, const KeyDeclaration& key, const uint8_t* record) {
  KeyValue v(key_length(file, key));
  build_key_value(file, key, record, v.data());
  return v;
}

bool key_value_is_null(const FileDeclaration& file, const KeyDeclaration& key, std::span<const uint8_t> value) {
  // Strings are stored as weights, so a blank has to be looked for by its weight.
  const uint8_t blank = national_block().weight(' ');
  size_t at = 0;
  for (uint16_t c : key.components) {
    const FieldDef& f = component_field(file, c);
    const size_t n = f.shape.length;
    // A value too short for its components counts as not null.
    if (at + n > value.size()) return false;
    const uint8_t* p = value.data() + at;
    at += n;
    auto rest_is = [&](size_t from, uint8_t b) {
      for (size_t i = from; i < n; ++i)
        if (p[i] != b) return false;
      return true;
    };
    switch (f.shape.type) {
      case Type::Byte:
        if (p[0] != 0) return false;
        break;
      case Type::Short:
      case Type::Long:
      case Type::Decimal:
        // Zero encodes as 0x80 and zero bytes; a negative-zero DECIMAL (0x7F, 0xFF...) is not null.
        if (p[0] != 0x80 || !rest_is(1, 0x00)) return false;
        break;
      case Type::Real:
        // A REAL equal to zero: +0.0 encodes as 0x80 00.., -0.0 as 0x7F FF.. (both equal zero).
        if (!((p[0] == 0x80 && rest_is(1, 0x00)) || (p[0] == 0x7F && rest_is(1, 0xFF)))) return false;
        break;
      default:
        if (!rest_is(0, blank)) return false;
        break;
    }
  }
  return true;
}

}  // namespace vd

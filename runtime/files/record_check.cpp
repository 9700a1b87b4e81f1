/*
 * Checks a slot from the outside in: its length, then its status byte, then each declared field,
 * and the first thing wrong comes back as text. A deleted record passes once its status byte does.
 * Decimals go to packed one array element at a time, and hex_bytes shows the offending bytes in
 * the message.
 */
#include "runtime/files/record_check.h"

#include <algorithm>
#include <cstdio>

#include "runtime/files/data_file.h"

namespace vd {

namespace {

constexpr uint8_t kKnownBits =
    record_status::kAdded | record_status::kChanged | record_status::kDeleted | record_status::kHeld;

std::string hex_bytes(const uint8_t* p, size_t n) {
  std::string out;
  char b[4];
  for (size_t i = 0; i < n && i < 8; ++i) {
    std::snprintf(b, sizeof b, i ? " %02X" : "%02X", p[i]);
    out += b;
  }
  return n > 8 ? out + " ..." : out;
}

// Bit 7 of the first byte is not checked; its low half holds one digit, and each later byte holds
// two. With four digits in three bytes, 01 23 40 passes and 01 23 45 fails on the padding.
bool packed(const uint8_t* p, const Shape& shape) {
  if ((p[0] & 0x70) != 0 || (p[0] & 0x0F) > 9) return false;
  const int digits = shape.digits + shape.decimals;
  for (size_t i = 1; i < shape.length; ++i) {
    if ((p[i] >> 4) > 9 || (p[i] & 0x0F) > 9) return false;
    // The digit after the last one pads the last byte.
    if (i == shape.length - 1u && digits % 2 == 0 && (p[i] & 0x0F) != 0) return false;
  }
  return true;
}

}  // namespace

// 0x05 passes; 0x04 fails because kAdded is missing.
bool known_status(uint8_t status) { return (status & record_status::kAdded) && !(status & ~kKnownBits); }

std::optional<std::string> record_fault(const FileDeclaration& d, std::span<const uint8_t> slot) {
  if (slot.size() < kRecordHeaderSize) return "the record is cut short";
  const uint8_t status = slot[0];
  if (!known_status(status)) {
    char b[96];
    std::snprintf(b, sizeof b, "status byte 0x%02X is not one ADD, PUT, DELETE or a hold writes", status);
    return std::string(b);
  }
  if (status & record_status::kDeleted) return std::nullopt;
  const std::span<const uint8_t> data = slot.subspan(kRecordHeaderSize);
  for (const FieldDef& field : d.fields) {
    const size_t bytes = size_t{field.shape.length} * std::max<uint16_t>(field.elements, 1);
    // A field that would run past the slot is skipped without a report, which keeps the reads
    // below inside data.
    if (field.offset + bytes > data.size()) continue;
    const uint8_t* at = data.data() + field.offset;
    const std::string name(field.name);
    switch (field.shape.type) {
      case Type::String:
      case Type::Group:
        if (std::find(at, at + bytes, 0) != at + bytes)
          return name + " holds a NUL byte, which no form writes (" + hex_bytes(at, bytes) + ")";
        break;
      case Type::Decimal:
        for (uint16_t e = 0; e < std::max<uint16_t>(field.elements, 1); ++e)
          if (!packed(at + size_t{e} * field.shape.length, field.shape))
            return name + " is not a packed decimal (" + hex_bytes(at, field.shape.length) + ")";
        break;
      default: break;
    }
  }
  return std::nullopt;
}

}  // namespace vd

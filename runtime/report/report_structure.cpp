/*
 * Reads report headers and section records straight from their bytes, and keeps a report's handle
 * and current line in the data pool. Nothing is cached, so copies of a report see each other's
 * changes at once. The accessors count on a valid report or section, which the caller checks
 * first.
 */
#include "runtime/report/report_structure.h"

#include "runtime/core/bytes.h"

namespace vd {

namespace rl = report_layout;

size_t report_layout::field_item_size(uint8_t kind) {
  switch (kind) {
    case kTextFieldKind: return kTextFieldSize;
    case kPictureFieldKind: return kPictureFieldSize;
    case kStringKind: return kStringSize;
    case kPicStringKind: return kPicStringSize;
    // Zero tells a caller walking the items that it cannot step any further.
    default: return 0;
  }
}

// The bytes 01 34 12 give 0x011234: the high byte stands first, the low word is little-endian.
uint32_t get_pool_offset(const uint8_t* p) { return (static_cast<uint32_t>(p[0]) << 16) | get_u16(p + 1); }

void put_pool_offset(uint8_t* p, uint32_t offset) {
  p[0] = static_cast<uint8_t>(offset >> 16);
  put_u16(p + 1, static_cast<uint16_t>(offset));
}

// ---- Report ------------------------------------------------------------------------------------

ItemRef Report::line_item() const { return ItemRef{get_u16(header() + rl::kLineItem)}; }
ItemRef Report::page_item() const { return ItemRef{get_u16(header() + rl::kPageItem)}; }
ItemRef Report::device_item() const { return ItemRef{get_u16(header() + rl::kDeviceItem)}; }
ItemRef Report::page_header_item() const { return ItemRef{get_u16(header() + rl::kHeaderItem)}; }
ItemRef Report::page_footer_item() const { return ItemRef{get_u16(header() + rl::kFooterItem)}; }
uint32_t Report::state_offset() const { return get_pool_offset(header() + rl::kStateOffset); }

uint16_t Report::handle() const { return get_u16(data_->pool.data() + state_offset() + rl::kStateHandle); }
void Report::set_handle(uint16_t h) const { put_u16(data_->pool.data() + state_offset() + rl::kStateHandle, h); }
int Report::current_line() const { return get_i16(data_->pool.data() + state_offset() + rl::kStateLine); }
// The line is kept as a signed 16-bit number, so values up to 32767 read back unchanged.
void Report::set_current_line(int line) const {
  put_i16(data_->pool.data() + state_offset() + rl::kStateLine, static_cast<int16_t>(line));
}

// ---- Section -----------------------------------------------------------------------------------

uint32_t Section::text_offset() const { return get_pool_offset(record() + rl::kSectionText); }
uint16_t Section::text_length() const { return get_u16(record() + rl::kSectionTextLength); }
ItemRef Section::report_item() const { return ItemRef{get_u16(record() + rl::kSectionReport)}; }
int Section::lines() const { return get_u16(record() + rl::kSectionLines); }
int Section::field_count() const { return get_u16(record() + rl::kSectionFields); }

// The view points into the pool: it shows fields filled later, and is lost if the pool is
// reallocated.
std::string_view Section::text() const {
  const auto* p = reinterpret_cast<const char*>(data_->pool.data());
  return std::string_view(p + text_offset(), text_length());
}

Report Section::report() const {
  // The item is only tested, not resolved, because a structure holds at most one header, at the
  // start of its bytes.
  if (report_item().none() || !data_->has_header) return Report();
  return Report(data_);
}

}  // namespace vd

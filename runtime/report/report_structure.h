// Report structures: the byte records that describe a printed report. A report header (kind 44)
// names the output device, the page length, the line and page counters and the page header and
// footer sections; a section (kind 45) is a ready-made block of printer text in the data pool,
// line ends and printer control bytes included, followed by the field items whose storage lies
// inside that text. All numbers are little-endian; pool offsets are 3 bytes as in screen
// structures (the high byte, then the low 16 bits). Records refer to variables, constants,
// pictures and to one another by item references resolved through an item table.
//
// The engine reads a structure in place; printing writes only the pool: the fields of a section
// before its text goes out, and the report's state (output handle and current line).
#pragma once

#include <cstddef>
#include <cstdint>
#include <memory>
#include <string_view>
#include <vector>

#include "runtime/core/place.h"
#include "runtime/screen/screen_structure.h"

namespace vd {

namespace report_layout {

inline constexpr uint8_t kReportKind = 44, kSectionKind = 45;
// Field items of a section: filled from a source when printed (47 as text, 48 through a picture),
// or plain variables the procedure assigns (27 a string, 28 a pictured string).
inline constexpr uint8_t kTextFieldKind = 47, kPictureFieldKind = 48, kStringKind = 27, kPicStringKind = 28;

// Report header.
inline constexpr size_t kKind = 0, kLineItem = 1, kPageItem = 3, kDeviceItem = 5, kPageLength = 7,
                        kHeaderItem = 8, kFooterItem = 10, kStateOffset = 12, kHeaderSize = 15;
static_assert(kStateOffset + 3 == kHeaderSize);

// Report state in the data pool.
inline constexpr size_t kStateHandle = 0, kStateLine = 2, kStateSize = 4;
inline constexpr uint16_t kNotOpen = 0xFFFF;
inline constexpr uint16_t kPrinterHandle = 4;

// Section.
inline constexpr size_t kSectionText = 1, kSectionReport = 4, kSectionLines = 6, kSectionFields = 8,
                        kSectionTextLength = 10, kSectionSize = 12;
static_assert(kSectionTextLength + 2 == kSectionSize);

// Field items: the pool offset of the field's storage at 1, then by kind.
inline constexpr size_t kFieldOffset = 1, kFieldSource = 4;
inline constexpr size_t kTextFieldWidth = 6, kTextFieldSize = 7;
inline constexpr size_t kPictureFieldPicture = 6, kPictureFieldSize = 8;
inline constexpr size_t kStringLength = 4, kStringSize = 5;
inline constexpr size_t kPicStringPicture = 4, kPicStringSize = 6;

// The size of a field item of this kind; 0 for a kind that is not one.
size_t field_item_size(uint8_t kind);

}  // namespace report_layout

// The 3-byte pool offset at p.
uint32_t get_pool_offset(const uint8_t* p);
void put_pool_offset(uint8_t* p, uint32_t offset);

// A report structure: the records (the header first when there is one, then every section with
// its field items), the data pool the sections' texts and the report's state lie in, and the item
// table the references resolve against. A section's and the header's item references are Record
// items whose offsets index `bytes`.
struct ReportData {
  std::vector<uint8_t> bytes;
  std::vector<uint8_t> pool;
  const ItemTable* items = nullptr;
  std::shared_ptr<ItemTable> own_items;
  bool has_header = false;  // false: sections that belong to no report
  bool in_page_header = false, in_page_footer = false;  // the re-entry guards
};

class Section;

// A report, by its header. Copies share one structure.
class Report {
 public:
  Report() = default;
  explicit Report(std::shared_ptr<ReportData> data) : data_(std::move(data)) {}

  bool valid() const { return data_ != nullptr && data_->has_header; }
  ReportData* data() const { return data_.get(); }
  const std::shared_ptr<ReportData>& shared() const { return data_; }
  const uint8_t* header() const { return data_->bytes.data(); }

  ItemRef line_item() const;
  ItemRef page_item() const;
  ItemRef device_item() const;
  int page_length() const { return header()[report_layout::kPageLength]; }
  ItemRef page_header_item() const;
  ItemRef page_footer_item() const;
  uint32_t state_offset() const;

  // The report's state in the pool.
  uint16_t handle() const;
  void set_handle(uint16_t h) const;
  int current_line() const;
  void set_current_line(int line) const;
  bool is_open() const { return handle() != report_layout::kNotOpen; }

 private:
  std::shared_ptr<ReportData> data_;
};

// A section of a report structure, by the offset of its record.
class Section {
 public:
  Section() = default;
  Section(std::shared_ptr<ReportData> data, size_t offset) : data_(std::move(data)), offset_(offset) {}

  bool valid() const { return data_ != nullptr; }
  ReportData* data() const { return data_.get(); }
  size_t offset() const { return offset_; }
  const uint8_t* record() const { return data_->bytes.data() + offset_; }

  uint32_t text_offset() const;
  uint16_t text_length() const;
  ItemRef report_item() const;
  int lines() const;
  int field_count() const;
  // The section's text as it stands in the pool.
  std::string_view text() const;
  // The report it belongs to (invalid when none).
  Report report() const;

 private:
  std::shared_ptr<ReportData> data_;
  size_t offset_ = 0;
};

// A plain variable of a section: the place of its storage inside the section's text, which the
// procedure assigns (a title, a composed name, a date under a date picture).
struct ReportVariable {
  Place place;
};

}  // namespace vd

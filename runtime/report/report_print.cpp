/*
 * Prints a report section by section, filling each section's fields in the data pool, sending its
 * text to the output and moving the counters on. A detail section first opens the output if need
 * be, then breaks the page if it does not fit, and is counted only once its text has gone out. Two
 * line counts run side by side: the counter variable, which the procedure may change, and the
 * current line in the report's state, which alone decides page breaks. The calls at the end clear
 * the error code before they do anything, so a code found afterwards comes from that call.
 */
#include "runtime/report/report_print.h"

#include <algorithm>
#include <cstring>
#include <string>

#include "runtime/core/bytes.h"
#include "runtime/core/errors.h"
#include "runtime/core/picture.h"
#include "runtime/report/report_output.h"

namespace vd {

namespace {

namespace rl = report_layout;

// A counter variable of the report: nullptr when the report has none.
const Place* counter(const Report& r, ItemRef ref) {
  const Place* p = item_place(ref, r.data()->items);
  // A place that cannot be written counts as no counter, so the two helpers below quietly do
  // nothing for it.
  return p && p->writable() ? p : nullptr;
}
void set_counter(const Report& r, ItemRef ref, int32_t v) {
  if (const Place* p = counter(r, ref)) assign(*p, Value::of_long(v));
}
void add_to_counter(const Report& r, ItemRef ref, int32_t n) {
  // Adds to what the variable holds now, so a value set by the procedure is carried on: 12 and a
  // section of 3 lines give 15, whatever the current line is.
  if (const Place* p = counter(r, ref)) assign(*p, Value::of_long(to_long(read(*p)) + n));
}

ReportDevice device_of(const Report& r) {
  const ItemRef ref = r.device_item();
  // The name is resolved on each call, at opening for the file and again at closing for the
  // asterisk.
  return ref.none() ? ReportDevice{} : report_device(item_text(ref, r.data()->items));
}

// The section whose record the item refers to (invalid when none).
Section section_at(const Report& r, ItemRef ref) {
  const ItemEntry* e = resolve_item(ref, r.data()->items);
  // The range test must come before the kind byte is read, and covers only the fixed part of the
  // record; fill_fields() checks the field items itself.
  if (!e || e->kind != ItemKind::Record || e->record_offset + rl::kSectionSize > r.data()->bytes.size()) return {};
  if (r.data()->bytes[e->record_offset] != rl::kSectionKind) return {};
  return Section(r.shared(), e->record_offset);
}

// Fills the section's fields of kind 47 and 48 from their sources; plain variables stay as the
// procedure set them.
void fill_fields(const Section& s) {
  ReportData& d = *s.data();
  // Field items follow the 12-byte record without gaps, so each is found by adding the sizes
  // before it: a text field at 12 puts the next item at 19.
  size_t at = s.offset() + rl::kSectionSize;
  for (int i = 0; i < s.field_count(); ++i) {
    if (at >= d.bytes.size()) return;
    const uint8_t* f = d.bytes.data() + at;
    const size_t size = rl::field_item_size(f[0]);
    // An unknown kind has no size to step over, so the walk ends here.
    if (size == 0 || at + size > d.bytes.size()) return;
    at += size;
    if (f[0] != rl::kTextFieldKind && f[0] != rl::kPictureFieldKind) continue;
    const Place* source = item_place(ItemRef{get_u16(f + rl::kFieldSource)}, d.items);
    // A field without a readable source keeps the bytes its storage already holds.
    if (!source || !source->readable()) continue;
    std::string text;
    if (f[0] == rl::kTextFieldKind) {
      text = convert(read(*source), Shape::string(f[rl::kTextFieldWidth])).bytes();
    } else {
      const Picture* pic = item_picture(ItemRef{get_u16(f + rl::kPictureFieldPicture)}, d.items);
      if (!pic) continue;
      // A DECIMAL goes to the picture as its own digits: the same number its shortest text
      // gives, without the detour through a REAL.
      const Value v = read(*source);
      const Shape& shape = v.shape();
      text = format(shape.type == Type::Decimal ? unpack_decimal(v.data(), shape.digits, shape.decimals) : to_text(v), *pic);
    }
    const uint32_t offset = get_pool_offset(f + rl::kFieldOffset);
    if (offset >= d.pool.size()) continue;
    std::memcpy(d.pool.data() + offset, text.data(), std::min(text.size(), d.pool.size() - offset));
  }
}

// Declared ahead because page_header() and open_output() call each other; the guard flag and the
// stored handle end that recursion.
void open_output(const Report& r);

bool write_section(const Report& r, const Section& s, std::string_view before = {}) {
  fill_fields(s);
  if (before.empty()) return write_report_output(r.handle(), s.text());
  // Joined so that the page fill and the footer's text share one write and one result.
  std::string bytes(before);
  bytes.append(s.text());
  return write_report_output(r.handle(), bytes);
}

// The page header; false when its text did not go out.
bool page_header(const Report& r) {
  ReportData& d = *r.data();
  if (d.in_page_header) return true;
  d.in_page_header = true;
  const Section header = section_at(r, r.page_header_item());
  if (header.valid()) open_output(r);
  // Counted before the header is written, so that a field showing the page number prints the new
  // one; opening leaves 0, which becomes 1 here.
  add_to_counter(r, r.page_item(), 1);
  set_counter(r, r.line_item(), 1);
  bool ok = true;
  if (header.valid()) {
    ok = write_section(r, header);
    if (ok) set_counter(r, r.line_item(), header.lines() + 1);
  }
  // Back to 0 even after a header, whose lines thus do not count towards the page length.
  r.set_current_line(0);
  d.in_page_header = false;
  return ok;
}

// The page footer: one CR, the rest of the page in line feeds, the footer's text.
bool page_footer(const Report& r) {
  ReportData& d = *r.data();
  const Section footer = section_at(r, r.page_footer_item());
  if (!footer.valid() || d.in_page_footer) return true;
  d.in_page_footer = true;
  const int length = r.page_length(), line = r.current_line();
  const int fill = (length != 0 && line <= length) ? length - line : 0;
  add_to_counter(r, r.line_item(), fill);
  std::string before = "\x0D";
  before.append(static_cast<size_t>(std::max(fill, 0)), '\x0A');
  const bool ok = write_section(r, footer, before);
  if (ok) {
    add_to_counter(r, r.line_item(), footer.lines());
    r.set_current_line(line + fill + footer.lines());
  }
  d.in_page_footer = false;
  return ok;
}

// The handle is stored before page_header() runs, since that calls back here and must find the
// report open.
void open_output(const Report& r) {
  if (r.is_open()) return;
  r.set_current_line(0);
  r.set_handle(open_report_output(device_of(r), r.data()));
  set_counter(r, r.line_item(), 1);
  set_counter(r, r.page_item(), 0);
  page_header(r);
}

void print_detail(const Report& r, const Section& s) {
  open_output(r);
  const int length = r.page_length();
  if (length != 0 && r.current_line() + s.lines() > length) {
    // A current line beyond the length means the footer is already out: 60 lines and a footer of 2
    // leave 62, so only a header follows. A section longer than a whole page is printed after one
    // break all the same.
    if (r.current_line() <= length && !page_footer(r)) return;
    if (!page_header(r)) return;
  }
  if (!write_section(r, s)) return;
  add_to_counter(r, r.line_item(), s.lines());
  r.set_current_line(r.current_line() + s.lines());
}

}  // namespace

void open_report(const Report& report) {
  clear_error();
  if (report.valid()) open_output(report);
}

void close_report(const Report& report) {
  clear_error();
  if (!report.valid()) return;
  if (report.is_open() && !device_of(report).no_footer) page_footer(report);
  if (!report.is_open()) return;
  close_report_output(report.handle());
  // Marks the report closed, so the next section printed opens it again and starts at page 1.
  report.set_handle(rl::kNotOpen);
}

void print_section(const Section& section) {
  clear_error();
  if (!section.valid()) return;
  const Report r = section.report();
  if (!r.valid()) {
    fill_fields(section);
    // No report will close this output later, so the bytes are flushed at once.
    if (write_report_output(rl::kPrinterHandle, section.text())) flush_report_output(rl::kPrinterHandle);
    return;
  }
  const auto is = [&](ItemRef ref) {
    // The report shares the section's structure, so equal record offsets mean the same section.
    const Section s = section_at(r, ref);
    return s.valid() && s.offset() == section.offset();
  };
  if (is(r.page_header_item())) {
    if (r.is_open()) page_header(r);
    else open_output(r);  // the opening prints the header
  } else if (is(r.page_footer_item())) {
    // On a closed report this prints the first page header before the footer.
    open_output(r);
    page_footer(r);
  } else {
    print_detail(r, section);
  }
}

void print_value(const Value& value) {
  clear_error();
  if (write_report_output(rl::kPrinterHandle, to_text(value))) flush_report_output(rl::kPrinterHandle);
}

}  // namespace vd

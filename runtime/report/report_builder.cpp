/*
 * Turns a chain of declaration calls into the byte tables of a report. The section calls append
 * drafts, and the text and field calls extend the last draft, which holds its printer text and the
 * items laid over it. Nothing is laid out until build(), which joins the texts into one pool,
 * writes the records that point into it, and only then binds section handles and variables. Items
 * are registered partly during the chain and partly in build(), all in the one table the
 * constructor settles on.
 */
#include "runtime/report/report_builder.h"

#include <algorithm>

#include "runtime/core/bytes.h"

namespace vd::rpt {

namespace rl = report_layout;

ReportLayout& ReportLayout::to(Var device) {
  device_ = device;
  return *this;
}
ReportLayout& ReportLayout::page_length(int lines) {
  // build() stores the length in a single byte, hence the range.
  page_length_ = std::clamp(lines, 0, 255);
  return *this;
}
ReportLayout& ReportLayout::line_counter(Var counter) {
  line_ = counter;
  return *this;
}
ReportLayout& ReportLayout::page_counter(Var counter) {
  page_ = counter;
  return *this;
}

// Without a table from the caller the builder makes its own, and build() shares ownership of it
// with the report, so it outlives the builder. A caller's table is held by bare pointer only.
ReportBuilder::ReportBuilder(ItemTable* items) : items_(items) {
  if (!items_) {
    own_items_ = std::make_shared<ItemTable>();
    items_ = own_items_.get();
  }
}

ReportBuilder::ReportBuilder(const ReportLayout& layout, ItemTable* items) : ReportBuilder(items) { layout_ = layout; }

ReportBuilder& ReportBuilder::page_header(int lines) {
  drafts_.push_back({Draft::Role::Header, lines, nullptr, {}, 0, {}});
  return *this;
}
ReportBuilder& ReportBuilder::page_footer(int lines) {
  drafts_.push_back({Draft::Role::Footer, lines, nullptr, {}, 0, {}});
  return *this;
}
ReportBuilder& ReportBuilder::section(Section& handle, int lines) {
  // Only the handle's address is kept, so the Section must still exist when build() assigns it.
  drafts_.push_back({Draft::Role::Detail, lines, &handle, {}, 0, {}});
  return *this;
}

// The reference points into drafts_, so it is good only until the next section is started.
ReportBuilder::Draft& ReportBuilder::current() {
  if (drafts_.empty()) page_header(0);  // text before any section: an unnamed one
  return drafts_.back();
}

// With the text "AB", CR, LF, "XYZ" the size is 7 and the last break is at index 3, so the next
// column is 7 - 3 - 1 + 1 = 4.
int ReportBuilder::column() const {
  if (drafts_.empty()) return 1;
  const std::string& t = drafts_.back().text;
  const size_t end = t.find_last_of("\x0A\x0D");
  return static_cast<int>(end == std::string::npos ? t.size() : t.size() - end - 1) + 1;
}

ReportBuilder& ReportBuilder::text(std::string_view bytes) {
  current().text.append(bytes);
  return *this;
}
ReportBuilder& ReportBuilder::blanks(int n) { return repeat(' ', n); }
ReportBuilder& ReportBuilder::repeat(char c, int n) {
  current().text.append(static_cast<size_t>(std::max(n, 0)), c);
  return *this;
}
// From column 4, at(13) adds 9 blanks and the next byte lands in column 13. A column already
// passed gives a negative count, which repeat() turns into no blanks.
ReportBuilder& ReportBuilder::at(int c) { return blanks(c - column()); }

ItemRef ReportBuilder::var_ref(const Var& v) { return v.place ? items_->add_variable(*v.place) : v.ref; }
ItemRef ReportBuilder::pic_ref(const Pic& p) { return p.picture ? items_->add_picture(*p.picture) : p.ref; }

// The offset is taken before the blanks are appended, so it marks the first byte of the item's
// storage. The offset counts from the section's text until build() adds the pool offset.
void ReportBuilder::add_item(uint8_t kind, int width, ItemRef source, ItemRef picture, ReportVariable* bind) {
  Draft& d = current();
  d.items.push_back({kind, static_cast<uint32_t>(d.text.size()), source, picture, width, bind});
  blanks(width);
}

ReportBuilder& ReportBuilder::field(Var source, int width) {
  add_item(rl::kTextFieldKind, std::clamp(width, 0, 255), var_ref(source), ItemRef{}, nullptr);
  return *this;
}
ReportBuilder& ReportBuilder::field(Var source, Pic picture) {
  // The picture is registered first because its width, looked up through the table, decides how
  // many blanks the field reserves.
  const ItemRef p = pic_ref(picture);
  const Picture* pic = item_picture(p, items_);
  add_item(rl::kPictureFieldKind, pic ? pic->width() : 0, var_ref(source), p, nullptr);
  return *this;
}
ReportBuilder& ReportBuilder::variable(ReportVariable& v, int length) {
  add_item(rl::kStringKind, std::clamp(length, 0, 255), ItemRef{}, ItemRef{}, &v);
  return *this;
}
ReportBuilder& ReportBuilder::variable(ReportVariable& v, Pic picture) {
  const ItemRef p = pic_ref(picture);
  const Picture* pic = item_picture(p, items_);
  add_item(rl::kPicStringKind, pic ? pic->width() : 0, ItemRef{}, p, &v);
  return *this;
}

Report ReportBuilder::build() {
  auto data = std::make_shared<ReportData>();
  data->items = items_;
  data->own_items = own_items_;
  data->has_header = layout_.has_value();

  // The pool: the report's state first, then every section's text.
  if (layout_) {
    data->pool.resize(rl::kStateSize);
    put_u16(data->pool.data() + rl::kStateHandle, rl::kNotOpen);
    put_u16(data->pool.data() + rl::kStateLine, 0);
  }
  // The whole pool is filled before any variable is bound, since growing it later could move the
  // storage the variables point to.
  for (Draft& d : drafts_) {
    d.pool_offset = static_cast<uint32_t>(data->pool.size());
    data->pool.insert(data->pool.end(), d.text.begin(), d.text.end());
  }

  std::vector<uint8_t>& b = data->bytes;
  if (layout_) b.resize(rl::kHeaderSize);
  // Registered ahead of the sections because each section record carries this reference; without a
  // layout they carry the empty one.
  const ItemRef report_ref = layout_ ? items_->add_record(0) : ItemRef{};
  ItemRef header_ref, footer_ref;
  for (Draft& d : drafts_) {
    // Positions are kept as offsets, not pointers, because each resize may move the bytes.
    const size_t at = b.size();
    b.resize(at + rl::kSectionSize);
    b[at] = rl::kSectionKind;
    put_pool_offset(&b[at + rl::kSectionText], d.pool_offset);
    put_u16(&b[at + rl::kSectionReport], report_ref.value);
    put_u16(&b[at + rl::kSectionLines], static_cast<uint16_t>(d.lines));
    put_u16(&b[at + rl::kSectionFields], static_cast<uint16_t>(d.items.size()));
    put_u16(&b[at + rl::kSectionTextLength], static_cast<uint16_t>(d.text.size()));
    const ItemRef ref = items_->add_record(at);
    // When several page headers are declared, the last one is the one the report header names;
    // footers work the same way.
    if (d.role == Draft::Role::Header) header_ref = ref;
    if (d.role == Draft::Role::Footer) footer_ref = ref;
    for (const Item& item : d.items) {
      const size_t f = b.size();
      b.resize(f + rl::field_item_size(item.kind));
      b[f] = item.kind;
      put_pool_offset(&b[f + rl::kFieldOffset], d.pool_offset + item.offset);
      switch (item.kind) {
        case rl::kTextFieldKind:
          put_u16(&b[f + rl::kFieldSource], item.source.value);
          b[f + rl::kTextFieldWidth] = static_cast<uint8_t>(item.width);
          break;
        case rl::kPictureFieldKind:
          put_u16(&b[f + rl::kFieldSource], item.source.value);
          put_u16(&b[f + rl::kPictureFieldPicture], item.picture.value);
          break;
        case rl::kStringKind:
          b[f + rl::kStringLength] = static_cast<uint8_t>(item.width);
          break;
        default:
          put_u16(&b[f + rl::kPicStringPicture], item.picture.value);
          break;
      }
    }
  }
  // Filled last, as the header and footer references are known only after the sections are
  // written.
  if (layout_) {
    b[rl::kKind] = rl::kReportKind;
    put_u16(&b[rl::kLineItem], layout_->line_ ? var_ref(*layout_->line_).value : ItemRef::kNone);
    put_u16(&b[rl::kPageItem], layout_->page_ ? var_ref(*layout_->page_).value : ItemRef::kNone);
    put_u16(&b[rl::kDeviceItem], layout_->device_ ? var_ref(*layout_->device_).value : ItemRef::kNone);
    b[rl::kPageLength] = static_cast<uint8_t>(layout_->page_length_);
    put_u16(&b[rl::kHeaderItem], header_ref.value);
    put_u16(&b[rl::kFooterItem], footer_ref.value);
    put_pool_offset(&b[rl::kStateOffset], 0);
  }

  // The handles, now that the structure and its pool stand.
  size_t at = layout_ ? rl::kHeaderSize : 0;
  // This walk must advance by the same sizes as the writing loop above, or the handles would point
  // at the wrong records.
  for (const Draft& d : drafts_) {
    if (d.bind) *d.bind = Section(data, at);
    at += rl::kSectionSize;
    for (const Item& item : d.items) {
      at += rl::field_item_size(item.kind);
      if (!item.bind) continue;
      // A raw address inside the pool: the variable's bytes are the section's own text, so
      // assigning it changes what the section holds.
      uint8_t* storage = data->pool.data() + d.pool_offset + item.offset;
      const Picture* pic = item.kind == rl::kPicStringKind ? item_picture(item.picture, items_) : nullptr;
      item.bind->place = pic ? Place::memory(Shape::pictured(*pic), storage)
                             : Place::memory(Shape::string(item.width), storage);
    }
  }
  return Report(data);
}

}  // namespace vd::rpt

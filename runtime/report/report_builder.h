// The declaration notation for report structures: a procedure writes its report as the tables
// that describe it, byte after byte of printer text, and build() lays out exactly the report
// header, the sections and their field items, registering the variables, constants, pictures
// and records they refer to in an item table (the procedure's own, or one the report keeps).
//
//   using namespace vd::rpt;
//   const Report LISTING = ReportBuilder(report().page_length(50).line_counter(LINE).page_counter(PAGE))
//       .page_header(2)
//           .at(33).text("VALDERON LISTING").lf().cr()
//           .esc_si().lf().cr()
//       .page_footer(1)
//           .at(37).text("PAGE ").field(PAGE, pic::numeric("3").leading_zeros_blank()).cr().ff().cr()
//       .section(DETAIL, 1)
//           .at(13).variable(NAME, 35).at(53).field(COMPANY, 20).cr().lf().cr()
//       .build();
//
// Columns count from 1 after the last CR or LF of the section text; at(c) pads with blanks up
// to column c. A field (filled when printed) or a variable (assigned by the procedure) takes its
// width of blanks in the text. A ReportBuilder made without a report layout builds sections that
// belong to no report: printing one fills it and writes it to the printer.
#pragma once

#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "runtime/report/report_structure.h"
#include "runtime/screen/screen_builder.h"

namespace vd::rpt {

using scr::Pic;
using scr::Var;

class ReportLayout {
 public:
  ReportLayout& to(Var device);  // a device or file name, a string; without: the printer
  ReportLayout& page_length(int lines);
  ReportLayout& line_counter(Var counter);
  ReportLayout& page_counter(Var counter);

 private:
  friend class ReportBuilder;
  std::optional<Var> device_, line_, page_;
  int page_length_ = 0;
};
inline ReportLayout report() { return ReportLayout(); }

class ReportBuilder {
 public:
  // Sections that belong to no report.
  explicit ReportBuilder(ItemTable* items = nullptr);
  explicit ReportBuilder(const ReportLayout& layout, ItemTable* items = nullptr);

  // Starts a section counting `lines` printed lines; the handle is bound at build().
  ReportBuilder& page_header(int lines);
  ReportBuilder& page_footer(int lines);
  ReportBuilder& section(Section& handle, int lines);

  // The section's text.
  ReportBuilder& text(std::string_view bytes);
  ReportBuilder& blanks(int n);
  ReportBuilder& at(int column);
  ReportBuilder& repeat(char c, int n);
  ReportBuilder& lf() { return text("\x0A"); }
  ReportBuilder& cr() { return text("\x0D"); }
  ReportBuilder& ff() { return text("\x0C"); }
  ReportBuilder& esc_si() { return text("\x1B\x0F"); }  // condensed print on
  ReportBuilder& dc2() { return text("\x12"); }         // condensed print off

  // Fields filled from their source when the section prints: as text of `width` characters
  // (kind 47), or formatted by a picture (kind 48).
  ReportBuilder& field(Var source, int width);
  ReportBuilder& field(Var source, Pic picture);
  // Plain variables the procedure assigns: a string (kind 27) or a pictured string (kind 28).
  ReportBuilder& variable(ReportVariable& v, int length);
  ReportBuilder& variable(ReportVariable& v, Pic picture);

  Report build();

 private:
  struct Item {
    uint8_t kind;
    uint32_t offset;  // of its storage in the pool
    ItemRef source, picture;
    int width;
    ReportVariable* bind;
  };
  struct Draft {
    enum class Role { Header, Footer, Detail } role;
    int lines;
    Section* bind;
    std::string text;
    uint32_t pool_offset;  // where the text will lie in the pool
    std::vector<Item> items;
  };
  Draft& current();
  int column() const;
  void add_item(uint8_t kind, int width, ItemRef source, ItemRef picture, ReportVariable* bind);
  ItemRef var_ref(const Var& v);
  ItemRef pic_ref(const Pic& p);

  ItemTable* items_;
  std::shared_ptr<ItemTable> own_items_;
  std::optional<ReportLayout> layout_;
  std::vector<Draft> drafts_;
};

}  // namespace vd::rpt

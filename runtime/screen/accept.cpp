#include "runtime/screen/accept.h"

#include <algorithm>
#include <cstdlib>

#include "runtime/core/errors.h"
#include "runtime/screen/field_edit.h"
#include "runtime/screen/key_path.h"
#include "runtime/screen/menu.h"
#include "runtime/screen/mouse.h"
#include "runtime/screen/point.h"
#include "runtime/screen/screen_display.h"
#include "runtime/screen/screen_field.h"
#include "runtime/screen/video_state.h"
#include "runtime/screen/window.h"

namespace vd {

namespace sl = screen_layout;
using sl::FieldKind;

namespace {

// What a field inside a repeat needs of its repeat: the numbers of its first and last accept
// fields, the instance count and the index variable.
struct RepeatOfField {
  int first = 0, last = 0, count = 1;
  const Place* index = nullptr;
  int index_value() const { return index ? to_long(read(*index)) : 1; }
  void set_index(int v) const {
    if (index) assign(*index, Value::of_long(v));
  }
};

std::optional<RepeatOfField> repeat_of_field(const ScreenRecord& rec, const FieldEntry& e) {
  const auto info = repeat_of(rec.screen, rec.screen.field(e.record));
  if (!info) return std::nullopt;
  const FieldRecord r = rec.screen.field(info->record);
  return RepeatOfField{r.word(sl::kFirstInside), r.word(sl::kLastInside), info->count(), info->index};
}

int field_total(const ScreenRecord& rec) { return static_cast<int>(rec.fields.size()); }

// A field number given as select_field takes it, made a number of an existing field.
int resolve_number(const ScreenRecord& rec, int f) {
  int n = f > 0 ? f : f == 0 ? rec.last_completed : f + 0x4000 + rec.last_completed;
  return std::clamp(n, 1, std::max(field_total(rec), 1));
}

// The position the next field is taken from. The number of the field in progress stays until
// that field is entered.
void make_current(ScreenRecord& rec, int number) { rec.current_position = static_cast<size_t>(number - 1); }

// Step 4: the field's handler by its kind.
int run_handler(ScreenRecord& rec, FieldEntry& e, int a) {
  switch (e.kind) {
    case FieldKind::Point: return run_point(rec, e, a);
    case FieldKind::Menu: return run_menu(rec, e, a);
    case FieldKind::Pause: return run_pause(rec, e, a);
    case FieldKind::TextBox: return edit_text_box(rec, e, a);
    case FieldKind::Entry: break;
    default: return a + 1;
  }
  if (!e.picture) {  // a placeholder: completes at once and is never a field to step back to
    e.visited = false;
    return a + 1;
  }
  const bool text_variable = e.variable && (is_text_type(e.variable->shape().type) ||
                                            e.variable->storage() == Storage::ScreenField);
  if (!e.variable || text_variable || e.picture->picture_class() == PictureClass::String)
    return edit_string(rec, e, a);
  return edit_numeric(rec, e, a);
}

// Step 3: the field is entered.
void enter_field(ScreenRecord& rec, FieldEntry& e) {
  const auto rep = repeat_of_field(rec, e);
  if (rep) {
    if (rec.repeat_step) {
      rec.repeat_step = false;
      const int i = rep->index_value();
      rep->set_index(i <= 0 ? 1 : i + 1);
    }
    if (rep->index) e.instance = std::clamp(rep->index_value(), 1, rep->count);
  }
  e.visited = true;
  const FieldRecord f = rec.screen.field(e.record);
  make_help_topic_current(item_text(f.ref(sl::kHelp), rec.screen.items()));
  const WindowPosition at = instance_cell(rec, f, e.instance);
  window_state().area = Area{at.row, at.column, 1, field_value_width(rec, e.record)};
  rec.current_field = e.number;
  input_state().field_in_progress = e.number;
}

// Step 7 without an escape field: back to the nearest visited field. False when the walk ran off
// the front of the list without taking a single step.
bool walk_back(ScreenRecord& rec) {
  size_t pos = rec.current_position;
  bool stepped = false;
  for (;;) {
    const FieldEntry& e = rec.fields[pos];
    const auto rep = repeat_of_field(rec, e);
    if (rep && rep->first == e.number && rep->index && rep->index_value() > 1) {
      rep->set_index(rep->index_value() - 1);
      pos = static_cast<size_t>(std::clamp(rep->last, 1, field_total(rec)) - 1);
    } else if (pos == 0) {
      make_current(rec, 1);
      return stepped;
    } else {
      --pos;
    }
    stepped = true;
    if (rec.fields[pos].visited) break;
  }
  make_current(rec, static_cast<int>(pos) + 1);
  return true;
}

}  // namespace

void accept() {
  ScreenRecord* rec = current_screen();
  if (!rec) halt("", err::kNoOpenScreen);
  InputState& s = input_state();
  if (s.in_idle) halt("", kAskInIdle);
  if (rec->fields.empty()) return;
  s.alert = false;  // the alert key of an earlier accept does not end this one's fields
  if (const int clicked = take_mouse_jump()) select_field(clicked);  // the entry field clicked last
  struct InProgress {
    ~InProgress() { input_state().field_in_progress = 0; }
  } in_progress;

  bool clamp = true;
  for (;;) {
    // 2. Past the last field: the last.
    if (clamp && rec->current_position >= rec->fields.size()) make_current(*rec, field_total(*rec));
    clamp = true;
    FieldEntry& e = rec->fields[rec->current_position];
    const int a = e.number;
    enter_field(*rec, e);
    const int r = run_handler(*rec, e, a);
    // 5. The field has been worked on.
    s.field_in_progress = 0;
    rec->last_completed = a;

    if (r >= a) {
      // 6. Completed: the next field, or the next instance of the repeat.
      const auto rep = repeat_of_field(*rec, e);
      bool stepped = false;
      if (rep && rep->last == a && e.kind != FieldKind::Point && rep->index) {
        int i = rep->index_value();
        if (i <= 0 || i > rep->count) {
          i = 1;
          rep->set_index(i);
        }
        if (i < rep->count && rep->first >= 1) {
          make_current(*rec, rep->first);
          rec->repeat_step = true;
          stepped = true;
        }
      }
      if (!stepped) {
        rec->current_position = rec->current_position + 1;
        if (rec->current_position >= rec->fields.size()) rec->complete_all = false;
      }
      return;
    }

    // 7. Backward.
    if (!repeat_of_field(*rec, e)) e.visited = false;
    const FieldRecord f = rec->screen.field(e.record);
    if (const auto escape = item_number(f.ref(sl::kEscape), rec->screen.items())) {
      make_current(*rec, resolve_number(*rec, *escape));
      continue;
    }
    if (!walk_back(*rec)) error_beep();
    clamp = false;
  }
}

void select_field(std::optional<int> f) {
  forget_mouse_jump();  // the procedure's choice of field goes before the mouse's
  ScreenRecord* rec = current_screen();
  if (!rec) return;
  if (!f) {
    rec->complete_all = true;
    video_state().last_key = 0;
    return;
  }
  if (rec->fields.empty()) return;
  const int n = resolve_number(*rec, *f);
  // Fields jumped over lose their visited flag.
  const int from = rec->last_completed;
  if (std::abs(n - from) > 1)
    for (FieldEntry& e : rec->fields)
      if (e.number > std::min(n, from) && e.number < std::max(n, from)) e.visited = false;
  make_current(*rec, n);
  rec->repeat_step = false;
  if (n == rec->current_field) rec->complete_all = false;
}

void complete_screen() {
  update_fields();
  select_field(0);
  select_field();
}

int field() {
  const ScreenRecord* rec = current_screen();
  if (!rec) return 0;
  const int in_progress = input_state().field_in_progress;
  return in_progress ? in_progress : rec->last_completed;
}

int choice() { return input_state().choice; }

}  // namespace vd

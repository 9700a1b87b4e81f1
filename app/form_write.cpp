#include "app/form_write.h"

#include <cstring>

#include "app/globals.h"
#include "runtime/core/errors.h"
#include "runtime/core/stop.h"
#include "runtime/files/file_statements.h"
#include "runtime/screen/accept.h"
#include "runtime/screen/key_path.h"
#include "runtime/screen/screen_display.h"
#include "runtime/screen/window.h"

namespace vd::app {

SaveList::SaveList(DeclaredFile& file)
    : file_(file),
      size_(file.record.length() + file.memo.length()),
      field_{"SAVE", Shape::string(static_cast<int>(size_)), 0},
      table_(std::span<const FieldDef>(&field_, 1), size_) {}

std::string SaveList::snapshot() const {
  std::string bytes(reinterpret_cast<const char*>(file_.record.data()), file_.record.length());
  bytes.append(reinterpret_cast<const char*>(file_.memo.data()), file_.memo.length());
  return bytes;
}

void SaveList::store() { set_buffer(snapshot()); }

void SaveList::load() {
  const std::string bytes = buffer();
  std::memcpy(file_.record.data(), bytes.data(), file_.record.length());
  if (file_.memo.length()) std::memcpy(file_.memo.data(), bytes.data() + file_.record.length(), file_.memo.length());
}

std::string SaveList::buffer() const {
  return std::string(reinterpret_cast<const char*>(const_cast<MemoryTable&>(table_).buffer().data()), size_);
}

void SaveList::set_buffer(std::string_view bytes) {
  std::memcpy(table_.buffer().data(), bytes.data(), std::min(bytes.size(), size_));
}

bool passing_through() {
  const ScreenRecord* rec = current_screen();
  return rec && rec->complete_all && field() > 1 && keycode() == 0;
}

std::string write_stop_text(std::string_view error_text, int action, std::string_view file_name) {
  const std::string name(file_name);
  const std::string what = action == 1   ? "Adding to " + name
                           : action == 2 ? "Changing " + name
                                         : "Deleting from " + name;
  return ("Error: " + std::string(error_text) + " " + what).substr(0, 32);
}

namespace {

int action() { return to_long(read(ACTION())); }

// The record read again under a hold. A hold of 0.1 seconds is a hold of 0 whole seconds: a
// record another station holds fails at once with 43, and then the read waits for it, breaking
// the other station's hold once it is older than the stale time-out.
void read_held(FormWrite& w) {
  hold(w.file, 0);
  get(w.file, static_cast<int32_t>(w.record));
  if (error_code() != err::kRecordAlreadyHeld) return;
  stale_timeout(120);
  hold(w.file);
  get(w.file, static_cast<int32_t>(w.record));
  const int code = error_code();
  stale_timeout(std::nullopt);
  if (code) post_error(code);
}

}  // namespace

WriteOutcome write_step(FormWrite& w) {
  const int a = action();
  MemoryTable& saves = w.saves.table();
  if (a == 2 || a == 3) {
    // The edited record as entry 2; the record as it was in the save buffer.
    w.saves.store();
    saves.add(2);
    saves.get(1);
    const std::string as_it_was = w.saves.buffer();
    read_held(w);
    if (error_code() == err::kRecordNotFound) {
      // Another station deleted it: a change is added as a new record, a deletion is done.
      if (a == 3) {
        release(w.file);
        saves.get(2);
        saves.remove();
        assign(ACTION(), Value::of_long(0));
        return WriteOutcome::Done;
      }
      w.write_action = 1;
    } else if (w.saves.snapshot() != as_it_was) {
      // Another station changed it: its version in the fields, the user's edit dropped.
      const std::string disk = w.saves.snapshot();
      assign(global(FORM_MESSAGE), Value::of_text("CHANGED BY ANOTHER STATION"));
      select_field(0);  // the field that completed: this ends a complete-all pass
      select_field(2);
      error_beep();
      release(w.file);
      display_fields();
      saves.get(2);
      saves.remove();
      saves.get(1);
      w.saves.set_buffer(disk);
      saves.put();
      return WriteOutcome::Changed;
    }
    // The user's edit goes back into the buffers, to be written under the hold just taken.
    saves.get(2);
    w.saves.load();
    saves.remove();
  }
  switch (w.write_action) {
    case 1: add(w.file); break;
    case 2: put(w.file); break;
    case 3: erase(w.file); break;
    default: break;
  }
  if (w.write_action != 0 && error_code() != 0) stop(write_stop_text(failure_text(error_code()), a, w.name));
  if (a == 1) w.record = pointer(w.file);
  w.saves.store();
  assign(ACTION(), Value::of_long(0));
  return WriteOutcome::Done;
}

}  // namespace vd::app

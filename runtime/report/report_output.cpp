#include "runtime/report/report_output.h"

#include <algorithm>
#include <cctype>
#include <map>
#include <string>

#include "platform/dos_file.h"
#include "platform/printer.h"
#include "platform/text_charset.h"
#include "runtime/core/errors.h"
#include "runtime/files/file_io.h"
#include "runtime/files/open_file_table.h"
#include "runtime/report/report_structure.h"

namespace vd {

namespace {

int& first_failure() {
  static int failure = 0;
  return failure;
}

// Bytes not yet written, by handle: a listing's lines go out in blocks of about this size, not
// one system call each.
constexpr size_t kBlock = 16 * 1024;
std::map<uint16_t, std::string>& pending() {
  static std::map<uint16_t, std::string> p;
  return p;
}

void fail(int error) {
  post_error(error);
  if (first_failure() == 0) first_failure() = error;
}

void fail_dos(int dos_error) { fail(note_dos_error(dos_error)); }

// What the end of a printer command says, in at most kCommandEndWidth characters: the command's
// name when it is one plain command and the text has room for it ("lp NOT FOUND", "lp EXIT
// STATUS 1"), else the text alone ("COMMAND NOT FOUND", "EXIT STATUS 3"); empty when it ended well.
std::string command_end_text(const platform::PrinterCommandEnd& e) {
  using Kind = platform::PrinterCommandEnd::Kind;
  std::string what, alone;
  switch (e.kind) {
    case Kind::ok: return {};
    case Kind::not_found: what = "NOT FOUND"; break;
    case Kind::cannot_run: what = "CANNOT RUN"; break;
    case Kind::stopped_reading: what = "ENDED EARLY"; break;
    case Kind::status:
      what = "EXIT STATUS " + std::to_string(e.number);
      alone = what;
      break;
    case Kind::signal:
      what = "KILLED BY SIGNAL " + std::to_string(e.number);
      alone = what;
      break;
  }
  if (alone.empty()) alone = "COMMAND " + what;
  const std::string named = e.name + " " + what;
  return !e.name.empty() && named.size() <= kCommandEndWidth ? named : alone;
}

}  // namespace

ReportDevice report_device(std::string_view name) {
  std::string n(name);
  while (!n.empty() && n.back() == ' ') n.pop_back();
  std::transform(n.begin(), n.end(), n.begin(), [](char c) { return static_cast<char>(std::toupper(static_cast<unsigned char>(c))); });
  ReportDevice d;
  if (!n.empty() && (n.front() == '+' || n.front() == '*')) {
    (n.front() == '+' ? d.append : d.no_footer) = true;
    n.erase(0, 1);
  }
  n.erase(0, std::min(n.find_first_not_of(' '), n.size()));
  d.file = n;
  return d;
}

uint16_t open_report_output(const ReportDevice& device, const void* owner) {
  if (device.file.empty()) return report_layout::kPrinterHandle;
  // A path this program has open already is refused before DOS is asked, so the answer is 51
  // rather than the sharing refusal, and the file the other owner writes is not disturbed.
  std::string path;
  if (full_path(device.file, path) == 0 && open_files().contains(path)) {
    fail(err::kFileAlreadyOpen);
    return report_layout::kPrinterHandle;
  }
  int handle = -1;
  bool opened = false;
  if (device.append) {
    platform::dos_disk_reset();
    uint64_t end = 0;
    opened = platform::dos_open(device.file, platform::Access::write, platform::Share::deny_write, handle) == 0;
    if (opened && platform::dos_seek(handle, 0, platform::Origin::end, end) != 0) {
      platform::dos_close(handle);
      opened = false;
    }
  }
  if (!opened) {
    platform::dos_disk_reset();
    if (int e = platform::dos_create(device.file, handle)) {
      fail_dos(e);
      return report_layout::kPrinterHandle;
    }
  }
  int e = full_path(device.file, path);
  if (e == 0) e = open_files().add(path, handle, OpenKind::Report, owner);
  else e = note_dos_error(e);
  if (e) {
    platform::dos_close(handle);
    fail(e);
    return report_layout::kPrinterHandle;
  }
  return static_cast<uint16_t>(handle);
}

namespace {

// Writes the handle's pending bytes; false (and the failure posted) when they did not all go out.
// Bytes that could not be written are dropped, as the device dropped them.
bool write_pending(uint16_t handle) {
  const auto it = pending().find(handle);
  if (it == pending().end()) return true;
  const std::string bytes = std::move(it->second);
  pending().erase(it);
  if (bytes.empty()) return true;
  size_t done = 0;
  const int e = handle == report_layout::kPrinterHandle
                    ? platform::printer_write(bytes.data(), bytes.size(), done)
                    : platform::dos_write(handle, bytes.data(), bytes.size(), done);
  if (e) {
    fail_dos(e);
    return false;
  }
  return true;
}

}  // namespace

bool write_report_output(uint16_t handle, std::string_view bytes) {
  std::string& p = pending()[handle];
  p.append(platform::in_charset(bytes, platform::text_charset()));  // code page 437 or UTF-8
  return p.size() < kBlock || write_pending(handle);
}

bool flush_report_output(uint16_t handle) { return write_pending(handle); }

void close_report_output(uint16_t handle) {
  if (handle == report_layout::kNotOpen) return;
  write_pending(handle);
  if (handle == report_layout::kPrinterHandle) return;
  open_files().remove(handle);
  if (int e = platform::dos_close(handle)) fail_dos(e);
}

int finish_printing() {
  write_pending(report_layout::kPrinterHandle);
  if (int e = platform::printer_end_job()) {
    // A printer command that failed explains the job's failure, the broken input that its end
    // caused included: that is what the user is told.
    const std::string told = command_end_text(platform::printer_command_end());
    if (told.empty()) {
      fail_dos(e);
    } else {
      note_dos_error(e);
      post_error(err::kSupplied, told);
      first_failure() = err::kSupplied;
    }
  }
  const int failure = first_failure();
  first_failure() = 0;
  return failure;
}

int print_failure() { return first_failure(); }
void reset_print_failure() {
  first_failure() = 0;
  pending().clear();
}

}  // namespace vd

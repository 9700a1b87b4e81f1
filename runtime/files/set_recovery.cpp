#include "runtime/files/set_recovery.h"

#include <algorithm>

#include "platform/dos_file.h"
#include "runtime/core/bytes.h"
#include "runtime/core/errors.h"
#include "runtime/files/data_file.h"
#include "runtime/files/file_control.h"
#include "runtime/files/file_set_check.h"
#include "runtime/files/file_set_repair.h"
#include "runtime/files/open_marker.h"

namespace vd {

namespace {

constexpr size_t kSector = 512;

// Whether every sector's part of the slot holds the bytes before or the bytes after the write,
// with both kinds there: the write was torn between sectors.
bool torn_between(uint64_t offset, const std::vector<uint8_t>& now, const SlotImage& image) {
  if (now == image.before || now == image.after) return false;
  for (size_t from = 0; from < now.size();) {
    const size_t to = std::min(now.size(), static_cast<size_t>((offset + from) / kSector + 1) * kSector - offset);
    auto part = [&](const std::vector<uint8_t>& v) { return std::equal(now.begin() + from, now.begin() + to, v.begin() + from); };
    if (!part(image.before) && !part(image.after)) return false;
    from = to;
  }
  return true;
}

// The record slot the marker keeps, put back as it was when a power cut tore the write over it.
void put_back_torn_record(const std::string& path, const FileDeclaration& d, RecoveryReport& report) {
  const std::optional<SlotImage> image = kept_slot_image(path);
  if (!image) return;
  int h = -1;
  if (platform::dos_open(path, platform::Access::read_write, platform::Share::deny_write, h) != 0) return;
  uint8_t head[kFileHeaderSize];
  size_t done = 0;
  platform::dos_read_at(h, 0, head, sizeof head, done);
  const uint32_t offset = get_u32(head + header_at::data_offset);
  const size_t length = record_length(d);
  const bool slot = done == sizeof head && image->before.size() == length && image->after.size() == length &&
                    image->offset >= offset && (image->offset - offset) % length == 0;
  std::vector<uint8_t> now(length);
  if (slot) platform::dos_read_at(h, image->offset, now.data(), now.size(), done);
  if (slot && done == length && torn_between(image->offset, now, *image) &&
      platform::dos_write_at(h, image->offset, image->before.data(), length, done) == 0 &&
      platform::dos_commit(h) == 0) {
    ++report.cards_put_back;
    report.changes.push_back("record " + std::to_string((image->offset - offset) / length + 1) +
                             ": put back as it was before a write that a power cut tore");
  }
  platform::dos_close(h);
}

}  // namespace

bool needs_recovery(const DeclaredFile& file) {
  std::string path;
  if (declared_data_path(file.declaration, path) != 0 || !open_marker_present(path)) return false;
  // Nobody else has the set open when this station may have the data file to itself.
  int h = -1;
  if (platform::dos_open(path, platform::Access::read_write, platform::Share::deny_all, h) != 0) return false;
  platform::dos_close(h);
  return true;
}

RecoveryReport recover_file_set(DeclaredFile& file) {
  RecoveryReport report;
  if (is_open(file) || !needs_recovery(file)) return report;
  report.ran = true;
  std::string path;
  declared_data_path(file.declaration, path);
  const FileDeclaration& d = file.declaration;

  put_back_torn_record(path, d, report);
  const RepairReport repaired = repair_data_file(path, d);
  for (const std::string& c : repaired.changes) {
    report.changes.push_back(c);
    if (c.find(": set aside in ") != std::string::npos) ++report.set_aside;
    else report.counts_mended = true;
  }
  report.left = repaired.left;
  if (repaired.unreadable) return report;

  if (!check_file_set(path, d).empty()) {
    build(file);
    clear_error();  // duplicates of a unique key are listed in the .BLD file as BUILD lists them
    close(file);
    report.keys_rebuilt = true;
    report.changes.push_back("every key rebuilt");
  }
  for (const std::string& p : check_file_set(path, d)) report.left.push_back(p);
  remove_open_marker(path);
  return report;
}

}  // namespace vd

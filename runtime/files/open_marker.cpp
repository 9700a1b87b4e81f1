/*
 * Keeps a small file beside a data file with two parts: a station count as text in the first 512
 * bytes, and from byte 512 one record slot's old and new bytes under a digest. Counting in or out
 * rewrites only the first part, so a kept image survives it. No handle stays open between calls;
 * the functions find the marker again from the data path. count_in has to come before
 * keep_slot_image, which opens the marker but does not create it.
 */
#include "runtime/files/open_marker.h"

#include <algorithm>
#include <cstdlib>
#include <string>

#include "platform/dos_file.h"
#include "runtime/core/bytes.h"
#include "runtime/files/data_file.h"

namespace vd {

namespace {

constexpr size_t kCountBlock = 512;  // the count and its explanation: one sector, written whole
constexpr uint64_t kImageAt = kCountBlock;
constexpr uint32_t kImageMagic = 0x49534456;  // "VDSI"
constexpr size_t kSector = 512;

std::string count_text(uint32_t count) {
  std::string t = std::to_string(count) +
                  "\r\nThe number of stations that have this file set open for writing. When none runs and "
                  "this file is here, the set was not closed cleanly; its next opening checks and mends it.\r\n";
  // Padding to 510 bytes plus the final line end gives exactly 512, so a shorter count overwrites
  // every byte of a longer one and the write stops where the image begins.
  t.resize(kCountBlock - 2, ' ');
  return t + "\r\n";
}

// The order of the bytes matters to the result. The value is stored in the marker, so a change to
// either constant makes images already on disk fail their check.
uint64_t digest(std::span<const uint8_t> bytes) {
  uint64_t h = 1469598103934665603ull;
  for (uint8_t b : bytes) h = (h ^ b) * 1099511628211ull;
  return h;
}

// The count the marker at handle holds (a count that cannot be read counts as one).
uint32_t read_count(int handle) {
  // At most 15 bytes are read into 16 zeroed ones, so the text stays terminated; strtoul stops at
  // the line end after the digits.
  char text[16] = {};
  size_t done = 0;
  platform::dos_read_at(handle, 0, text, sizeof text - 1, done);
  char* end = nullptr;
  const unsigned long n = std::strtoul(text, &end, 10);
  // No digits, as after a failed read, gives 1: count_in then writes 2, and count_out removes the
  // marker.
  return end == text ? 1 : static_cast<uint32_t>(std::min<unsigned long>(n, UINT32_MAX));
}

int write_count(int handle, uint32_t count) {
  const std::string text = count_text(count);
  size_t done = 0;
  return platform::dos_write_at(handle, 0, text.data(), text.size(), done);
}

}  // namespace

std::string open_marker_path(std::string_view data_path) {
  // A data file that itself has the marker's extension gets another one.
  const std::string marker = companion_path(data_path, "OPN");
  return marker == data_path ? companion_path(data_path, "OP1") : marker;
}

bool open_marker_present(std::string_view data_path) {
  int h = -1;
  if (platform::dos_open(open_marker_path(data_path), platform::Access::read, platform::Share::deny_none, h) == 0) {
    platform::dos_close(h);
    return true;
  }
  // One that is there but cannot be read counts as there.
  const int e = platform::dos_error_state().last_error;
  return e != platform::dos_err::kFileNotFound && e != platform::dos_err::kPathNotFound;
}

int count_in(std::string_view data_path) {
  const std::string path = open_marker_path(data_path);
  int h = -1;
  if (platform::dos_open(path, platform::Access::read_write, platform::Share::deny_none, h) == 0) {
    // Reading and writing are separate steps on a file opened deny_none. Without the caller's
    // header lock two stations could both turn 2 into 3.
    int e = write_count(h, read_count(h) + 1);
    if (!e) e = platform::dos_commit(h);
    platform::dos_close(h);
    return e;
  }
  if (const int e = platform::dos_create(path, h)) return e;
  int e = write_count(h, 1);
  if (!e) e = platform::dos_commit(h);
  platform::dos_close(h);
  // Its name on the disk too, before anything of the set is written.
  if (!e) e = platform::dos_commit_directory(path);
  return e;
}

int count_out(std::string_view data_path) {
  const std::string path = open_marker_path(data_path);
  int h = -1;
  if (platform::dos_open(path, platform::Access::read_write, platform::Share::deny_none, h) != 0) return 0;
  const uint32_t count = read_count(h);
  // A count of 3 is written back as 2; a count of 1 or 0 goes on to the delete.
  if (count > 1) {
    // A count lost to a power cut only stays too high: the next opening then checks the set.
    const int e = write_count(h, count - 1);
    platform::dos_close(h);
    return e;
  }
  platform::dos_close(h);
  const int e = platform::dos_delete(path);
  // A marker already gone is the result wanted, so it counts as success.
  return e == platform::dos_err::kFileNotFound ? 0 : e;
}

void remove_open_marker(std::string_view data_path) { platform::dos_delete(open_marker_path(data_path)); }

// The entry is magic (4 bytes), offset (8), length (4), before, after, digest (8): 224 bytes for a
// 100-byte slot. Only the length of before is stored, so after must be equally long.
int keep_slot_image(std::string_view data_path, const SlotImage& image) {
  std::vector<uint8_t> entry(4 + 8 + 4);
  put_u32(entry.data(), kImageMagic);
  put_u64(entry.data() + 4, image.offset);
  put_u32(entry.data() + 12, static_cast<uint32_t>(image.before.size()));
  entry.insert(entry.end(), image.before.begin(), image.before.end());
  entry.insert(entry.end(), image.after.begin(), image.after.end());
  uint8_t sum[8];
  put_u64(sum, digest(entry));
  entry.insert(entry.end(), sum, sum + 8);
  int h = -1;
  if (const int e = platform::dos_open(open_marker_path(data_path), platform::Access::read_write,
                                       platform::Share::deny_none, h))
    return e;
  size_t done = 0;
  int e = platform::dos_write_at(h, kImageAt, entry.data(), entry.size(), done);
  if (!e) e = platform::dos_commit(h);
  platform::dos_close(h);
  return e;
}

std::optional<SlotImage> kept_slot_image(std::string_view data_path) {
  int h = -1;
  if (platform::dos_open(open_marker_path(data_path), platform::Access::read, platform::Share::deny_none, h) != 0)
    return std::nullopt;
  uint8_t head[16];
  size_t done = 0;
  std::optional<SlotImage> image;
  platform::dos_read_at(h, kImageAt, head, sizeof head, done);
  const uint32_t length = done == sizeof head ? get_u32(head + 12) : 0;
  // The length is checked before it sizes the buffer, which keeps the entry to 131096 bytes at
  // most.
  if (done == sizeof head && get_u32(head) == kImageMagic && length > 0 && length <= 65536) {
    std::vector<uint8_t> entry(sizeof head + 2 * size_t{length} + 8);
    platform::dos_read_at(h, kImageAt, entry.data(), entry.size(), done);
    // An entry cut short or only partly written fails here, and the caller gets no image.
    if (done == entry.size() &&
        get_u64(&entry[entry.size() - 8]) == digest(std::span(entry).first(entry.size() - 8))) {
      image.emplace();
      image->offset = get_u64(head + 4);
      image->before.assign(entry.begin() + 16, entry.begin() + 16 + length);
      image->after.assign(entry.begin() + 16 + length, entry.begin() + 16 + 2 * length);
    }
  }
  platform::dos_close(h);
  return image;
}

// Only bytes that differ count, up to the shorter length. With offset 500, changes at indexes 3
// and 15 fall at 503 and 515, sectors 0 and 1, giving true; changes at 12 and 15 both fall in
// sector 1, giving false.
bool write_can_tear(uint64_t offset, std::span<const uint8_t> before, std::span<const uint8_t> after) {
  const size_t n = std::min(before.size(), after.size());
  std::optional<uint64_t> changed;  // the sector of the first byte that changes
  for (size_t i = 0; i < n; ++i) {
    if (before[i] == after[i]) continue;
    const uint64_t sector = (offset + i) / kSector;
    if (!changed) changed = sector;
    else if (*changed != sector) return true;
  }
  return false;
}

}  // namespace vd

#include "runtime/files/file_set_check.h"

#include <algorithm>

#include "platform/dos_file.h"
#include "runtime/core/bytes.h"
#include "runtime/files/data_file.h"
#include "runtime/files/data_file_check.h"
#include "runtime/files/declaration_check.h"
#include "runtime/files/key_check.h"
#include "runtime/files/key_value.h"

namespace vd {

namespace {

// What every key should hold, read straight from the data file in one pass: for each key and
// record a 64-bit digest of the record's key value (0 when the record calls for no entry:
// deleted, or null in a key that leaves nulls out). An entry is then matched against the digest
// of its record, so no list of all the key values is kept; two different values with one digest
// are a chance of one in 2^63.
struct Expected {
  std::vector<std::vector<uint64_t>> digest;  // [key][record]
  std::vector<std::vector<bool>> matched;
};

uint64_t digest_of(std::span<const uint8_t> value) {
  uint64_t h = 1469598103934665603ull;
  for (uint8_t b : value) h = (h ^ b) * 1099511628211ull;
  h ^= h >> 29;
  return h | 1;  // never 0
}

bool expectations(std::string_view data_path, const FileDeclaration& d, Expected& out) {
  int h = -1;
  if (platform::dos_open(data_path, 0x40, h) != 0) return false;
  uint8_t head[kFileHeaderSize];
  size_t done = 0;
  platform::dos_read_at(h, 0, head, sizeof head, done);
  if (done != sizeof head) {
    platform::dos_close(h);
    return false;
  }
  const uint32_t count = get_u32(head + header_at::record_count);
  const uint16_t length = get_u16(head + header_at::record_length);
  const uint32_t offset = get_u32(head + header_at::data_offset);
  if (length != record_length(d) || (get_u16(head + header_at::attributes) & file_attr::kEncrypted)) {
    platform::dos_close(h);
    return false;  // the data file check reports the disagreement
  }
  uint64_t size = 0;
  platform::dos_file_size(h, size);
  const uint32_t whole = size > offset ? static_cast<uint32_t>(std::min<uint64_t>(count, (size - offset) / length)) : 0;
  out.digest.assign(d.keys.size(), std::vector<uint64_t>(whole + 1u, 0));
  out.matched.assign(d.keys.size(), std::vector<bool>(whole + 1u, false));
  const uint32_t per_piece = std::max<uint32_t>(1, 65536u / length);
  std::vector<uint8_t> piece(size_t{per_piece} * length), value;
  for (uint32_t n = 1; n <= whole;) {
    const uint32_t slots = std::min(per_piece, whole - n + 1);
    platform::dos_read_at(h, offset + uint64_t{n - 1} * length, piece.data(), size_t{slots} * length, done);
    for (uint32_t i = 0; i < slots; ++i, ++n) {
      const uint8_t* record = &piece[size_t{i} * length];
      if (record[0] & record_status::kDeleted) continue;
      for (size_t k = 0; k < d.keys.size(); ++k) {
        value.resize(key_length(d, d.keys[k]));
        build_key_value(d, d.keys[k], record + kRecordHeaderSize, value.data());
        if ((d.keys[k].attributes & key_attr::kNulls) || !key_value_is_null(d, d.keys[k], value))
          out.digest[k][n] = digest_of(value);
      }
    }
  }
  platform::dos_close(h);
  return true;
}

KeyEntryOracle oracle_for(Expected& e, size_t k) {
  KeyEntryOracle o;
  o.belongs = [&e, k](uint32_t record, std::span<const uint8_t> value) {
    std::vector<uint64_t>& digest = e.digest[k];
    if (record == 0 || record >= digest.size() || digest[record] == 0 || e.matched[k][record]) return false;
    if (digest_of(value) != digest[record]) return false;
    e.matched[k][record] = true;
    return true;
  };
  o.unmatched = [&e, k](const std::function<void(uint32_t)>& report) {
    for (uint32_t r = 1; r < e.digest[k].size(); ++r)
      if (e.digest[k][r] != 0 && !e.matched[k][r]) report(r);
  };
  return o;
}

}  // namespace

std::vector<std::string> check_file_set(std::string_view data_path, const FileDeclaration& d) {
  std::vector<std::string> problems = check_data_file(data_path, &d);
  for (std::string& p : check_declaration(data_path, d).problems) problems.push_back(std::move(p));
  Expected expected;
  const bool have = expectations(data_path, d, expected);
  for (size_t k = 0; k < d.keys.size(); ++k) {
    const bool index = (d.keys[k].attributes & key_attr::kKindMask) == key_attr::kIndex;
    const std::string path = key_file_name(data_path, static_cast<int>(k) + 1, index);
    // Each key file's lines say which file they are about.
    const size_t slash = path.find_last_of("/\\");
    const std::string name = slash == std::string::npos ? path : path.substr(slash + 1);
    const KeyEntryOracle oracle = have ? oracle_for(expected, k) : KeyEntryOracle{};
    for (std::string& p : check_key_file(path, d, d.keys[k], have ? &oracle : nullptr))
      problems.push_back(name + ": " + p);
    if (have) {
      std::vector<uint64_t>().swap(expected.digest[k]);
      std::vector<bool>().swap(expected.matched[k]);
    }
  }
  return problems;
}

}  // namespace vd

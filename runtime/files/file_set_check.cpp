#include "runtime/files/file_set_check.h"

#include "platform/dos_file.h"
#include "runtime/core/bytes.h"
#include "runtime/files/data_file.h"
#include "runtime/files/data_file_check.h"
#include "runtime/files/key_check.h"
#include "runtime/files/key_value.h"

namespace vd {

namespace {

// Every live record's key values, read straight from the data file.
bool expectations(std::string_view data_path, const FileDeclaration& d, std::vector<KeyExpectation>& out,
                  std::vector<std::string>& problems) {
  int h = -1;
  if (platform::dos_open(data_path, 0x40, h) != 0) {
    problems.push_back("cannot open the data file " + std::string(data_path));
    return false;
  }
  uint8_t head[kFileHeaderSize];
  size_t done = 0;
  uint64_t pos = 0;
  platform::dos_read(h, head, sizeof head, done);
  if (done != sizeof head) {
    platform::dos_close(h);
    return false;
  }
  const uint32_t count = get_u32(head + header_at::record_count);
  const uint16_t length = get_u16(head + header_at::record_length);
  const uint32_t offset = get_u32(head + header_at::data_offset);
  out.assign(d.keys.size(), {});
  if (length != record_length(d) || (get_u16(head + header_at::attributes) & file_attr::kEncrypted)) {
    platform::dos_close(h);
    return false;  // the data file check reports the disagreement
  }
  std::vector<uint8_t> record(length);
  platform::dos_seek(h, offset, platform::Origin::start, pos);
  for (uint32_t n = 1; n <= count; ++n) {
    platform::dos_read(h, record.data(), record.size(), done);
    if (done != record.size()) break;
    if (record[0] & record_status::kDeleted) continue;
    for (size_t k = 0; k < d.keys.size(); ++k)
      out[k].emplace_back(n, build_key_value(d, d.keys[k], record.data() + kRecordHeaderSize));
  }
  platform::dos_close(h);
  return true;
}

}  // namespace

std::vector<std::string> check_file_set(std::string_view data_path, const FileDeclaration& d) {
  std::vector<std::string> problems = check_data_file(data_path, &d);
  std::vector<KeyExpectation> expected;
  const bool have = expectations(data_path, d, expected, problems);
  for (size_t k = 0; k < d.keys.size(); ++k) {
    const bool index = (d.keys[k].attributes & key_attr::kKindMask) == key_attr::kIndex;
    const std::string path = key_file_name(data_path, static_cast<int>(k) + 1, index);
    // Each key file's lines say which file they are about.
    const size_t slash = path.find_last_of("/\\");
    const std::string name = slash == std::string::npos ? path : path.substr(slash + 1);
    for (std::string& p : check_key_file(path, d, d.keys[k], have ? &expected[k] : nullptr))
      problems.push_back(name + ": " + p);
  }
  return problems;
}

}  // namespace vd

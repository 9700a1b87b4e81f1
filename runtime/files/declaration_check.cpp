/*
 * Compares the declaration stored in a data file, in its header and descriptor area, with the one
 * the program would write, and can put the program's version back. check_declaration reads the
 * file through its own handle and names the parts that differ. write_declaration_back repeats that
 * check and writes only when something differs and the records still lie where the program expects
 * them. Neither takes the header lock.
 */
#include "runtime/files/declaration_check.h"

#include <algorithm>
#include <array>

#include "platform/dos_file.h"
#include "runtime/core/bytes.h"
#include "runtime/files/data_file.h"

namespace vd {

namespace {

// These are the attribute bits that are written back; the other bits keep the file's values.
constexpr uint16_t kDeclaredBits = file_attr::kMemo | file_attr::kReclaim;

std::string num(uint64_t n) { return std::to_string(n); }

// The header and descriptor area as they stand, read through a handle of our own.
struct Stored {
  // Stays false when the file cannot be opened, is shorter than a header or lacks the signature;
  // header and area are then only defaults.
  bool read = false;
  std::array<uint8_t, kFileHeaderSize> raw{};
  DataHeader header;
  std::vector<uint8_t> area;  // as many bytes as the declared area has, or fewer at the end of the file
};

Stored read_stored(std::string_view path, size_t area_size) {
  Stored s;
  int h = -1;
  if (platform::dos_open(path, platform::Access::read, platform::Share::deny_none, h) != 0) return s;
  size_t done = 0;
  platform::dos_read_at(h, 0, s.raw.data(), s.raw.size(), done);
  if (done == s.raw.size() && get_u16(s.raw.data()) == kDataSignature) {
    s.read = true;
    s.header = decode_header(s.raw);
    s.area.resize(area_size);
    platform::dos_read_at(h, kFileHeaderSize, s.area.data(), s.area.size(), done);
    // Cut to the bytes that really came, so that a file ending inside the area shows as missing
    // bytes and not as zeros.
    s.area.resize(done);
  }
  platform::dos_close(h);
  return s;
}

// The parts of the descriptor area, by the program's declaration: a name and where each ends.
struct Part {
  std::string name;
  // Counted from the start of the area and exclusive; a part begins where the one before it ends.
  size_t end;
};

// Order and sizes have to follow the layout of descriptor_area, or a difference is charged to the
// wrong part. Each += stores the end after adding the part: two fields end at one and two times
// kFieldDescriptorSize, and a key with two components adds kKeyDescriptorSize + 2 *
// kComponentSize.
std::vector<Part> parts_of(const FileDeclaration& d) {
  std::vector<Part> parts;
  size_t at = 0;
  for (const FieldDef& f : d.fields) parts.push_back({"field " + std::string(f.name), at += kFieldDescriptorSize});
  for (const KeyDeclaration& k : d.keys)
    parts.push_back({"key " + std::string(k.name), at += kKeyDescriptorSize + kComponentSize * k.components.size()});
  return parts;
}

// The header's declaration fields that the data file check does not look at.
bool same_names(const DataHeader& a, const DataHeader& b) {
  return a.field_count == b.field_count && a.picture_count == b.picture_count && a.array_count == b.array_count &&
         a.record_name == b.record_name && a.memo_name == b.memo_name && a.file_prefix == b.file_prefix &&
         a.record_prefix == b.record_prefix && a.memo_length == b.memo_length && a.memo_width == b.memo_width;
}

}  // namespace

DeclarationCheck check_declaration(std::string_view data_path, const FileDeclaration& d) {
  DeclarationCheck out;
  const std::vector<uint8_t> declared_area = descriptor_area(d);
  const Stored s = read_stored(data_path, declared_area.size());
  // The header of an owned file is scrambled after its attributes and is decoded here without a
  // key, so its other values mean nothing.
  if (!s.read || (s.header.attributes & file_attr::kOwned)) return out;  // the data file check says why
  const DataHeader declared = declared_header(d);
  const DataHeader& h = s.header;
  // This permits writing back: if the length or offset differs, a new descriptor area could run
  // over records or leave them where the program does not look. An encrypted file is left alone as
  // well.
  out.records_where_declared = h.record_length == declared.record_length && h.data_offset == declared.data_offset &&
                               !(h.attributes & file_attr::kEncrypted);
  // Damage found here adds no problem line, because check_data_file already reports these values
  // when it is given the declaration.
  out.damaged = h.record_length != declared.record_length || h.data_offset != declared.data_offset ||
                h.key_count != declared.key_count ||
                ((h.attributes ^ declared.attributes) & (kDeclaredBits | file_attr::kEncrypted));
  if (!same_names(h, declared)) {
    out.damaged = true;
    out.problems.push_back("header: the counts and names of the declaration differ from the program's (" +
                           num(h.field_count) + " fields, " + num(h.picture_count) + " pictures, " +
                           num(h.array_count) + " arrays, memo length " + num(h.memo_length) + "; declared " +
                           num(declared.field_count) + ", " + num(declared.picture_count) + ", " +
                           num(declared.array_count) + ", " + num(declared.memo_length) + ")");
    out.parts.push_back("the header's counts and names");
  }
  const std::vector<Part> parts = parts_of(d);
  size_t from = 0;
  for (const Part& p : parts) {
    size_t differ = 0;
    // Adds 1 for each differing byte. A position past the end of the stored area counts as
    // differing and is not read, so a file that ends 3 bytes before the part does gives at least
    // 3.
    for (size_t i = from; i < p.end; ++i) differ += i >= s.area.size() || s.area[i] != declared_area[i];
    if (differ) {
      out.damaged = true;
      // The position printed is an offset in the file, so the first part is at 85, right after the
      // header.
      out.problems.push_back("declaration: " + p.name + " is damaged (" + num(differ) + " byte" +
                             (differ == 1 ? "" : "s") + " of its descriptor at " + num(kFileHeaderSize + from) +
                             " differ from the program's)");
      out.parts.push_back(p.name);
    }
    from = p.end;
  }
  return out;
}

// An empty result with written true means that nothing was written, either because nothing differs
// or because the records are not where the declaration puts them. Otherwise the text tells the
// outcome and written whether it succeeded.
std::string write_declaration_back(std::string_view data_path, const FileDeclaration& d, bool& written) {
  written = true;
  const DeclarationCheck c = check_declaration(data_path, d);
  if (!c.damaged || !c.records_where_declared) return {};
  const std::vector<uint8_t> area = descriptor_area(d);
  const Stored s = read_stored(data_path, area.size());
  // Starts from the stored header so that the record counts, the live ends, the deleted chain's
  // head and the change stamp survive. Record length and data offset need no copying, since the
  // test above found them equal.
  DataHeader h = s.header;
  const DataHeader declared = declared_header(d);
  h.key_count = declared.key_count;
  h.field_count = declared.field_count;
  h.picture_count = declared.picture_count;
  h.array_count = declared.array_count;
  h.record_name = declared.record_name;
  h.memo_name = declared.memo_name;
  h.file_prefix = declared.file_prefix;
  h.record_prefix = declared.record_prefix;
  h.memo_length = declared.memo_length;
  h.memo_width = declared.memo_width;
  // Clears the two declared bits and takes them from the declaration: a memo bit missing in the
  // file is set again, while the remaining bits stay.
  h.attributes = static_cast<uint16_t>((h.attributes & ~kDeclaredBits) | (declared.attributes & kDeclaredBits));
  const std::array<uint8_t, kFileHeaderSize> head = encode_header(h);
  int fd = -1;
  size_t done = 0;
  written = platform::dos_open(data_path, platform::Access::read_write, platform::Share::deny_write, fd) == 0;
  if (written) {
    // The && chain stops at the first failure, so the header is not written over a descriptor area
    // that failed. A short write counts as a failure even without a DOS error.
    written = platform::dos_write_at(fd, kFileHeaderSize, area.data(), area.size(), done) == 0 && done == area.size() &&
              platform::dos_write_at(fd, 0, head.data(), head.size(), done) == 0 && done == head.size() &&
              platform::dos_commit(fd) == 0;
    platform::dos_close(fd);
  }
  if (!written) return "declaration: could not be written back (DOS error " +
                       num(static_cast<uint64_t>(platform::dos_error_state().last_error)) + ")";
  std::string what;
  // The list is empty when only the key count or the attribute bits differed; the message then
  // names no part.
  for (const std::string& p : c.parts) what += (what.empty() ? "" : ", ") + p;
  return "declaration: written back as the program declares it" +
         (what.empty() ? std::string() : " (it differed in " + what + ")");
}

}  // namespace vd

/*
 * Turns a file declaration into the header bytes and sizes that go on disk, and sets up the
 * buffers of a declared file. The descriptor bytes and the start of record 1 are worked out
 * separately from the same field and key lists, so a change to one layout must be matched in the
 * other and in the size constants.
 */
#include "runtime/files/file_declaration.h"

#include <cstring>

#include "runtime/core/bytes.h"
#include "runtime/core/clear.h"

namespace vd {

namespace {

// Text longer than the width is cut and shorter text is filled with blanks, so a descriptor keeps
// its fixed size.
void put_padded(std::vector<uint8_t>& out, std::string_view text, size_t width) {
  for (size_t i = 0; i < width; ++i) out.push_back(i < text.size() ? static_cast<uint8_t>(text[i]) : ' ');
}

// Low byte first: 0x0102 is stored as 02 01.
void put16(std::vector<uint8_t>& out, uint16_t v) {
  out.push_back(static_cast<uint8_t>(v));
  out.push_back(static_cast<uint8_t>(v >> 8));
}

}  // namespace

uint16_t key_length(const FileDeclaration& file, const KeyDeclaration& key) {
  uint16_t n = 0;
  for (uint16_t c : key.components) n = static_cast<uint16_t>(n + file.fields[c - 1u].shape.length);
  return n;
}

std::vector<uint8_t> descriptor_area(const FileDeclaration& file) {
  std::vector<uint8_t> out;
  for (const FieldDef& f : file.fields) {
    out.push_back(static_cast<uint8_t>(f.shape.type));
    put_padded(out, f.name, 16);
    put16(out, f.offset);
    // The whole array's size: 3 elements of 4 bytes store 12.
    put16(out, static_cast<uint16_t>(f.shape.length * f.elements));
    out.push_back(f.shape.digits);
    out.push_back(f.shape.decimals);
    put16(out, 0);  // array number: none
    put16(out, 0);  // picture number: none
  }
  for (const KeyDeclaration& k : file.keys) {
    out.push_back(static_cast<uint8_t>(k.components.size()));
    put_padded(out, k.name, 16);
    out.push_back(k.attributes);
    out.push_back(static_cast<uint8_t>(key_length(file, k)));
    for (uint16_t c : k.components) {
      const FieldDef& f = file.fields[c - 1u];
      out.push_back(static_cast<uint8_t>(f.shape.type));
      put16(out, c);
      put16(out, f.offset);
      out.push_back(static_cast<uint8_t>(f.shape.length));
    }
  }
  return out;
}

// Two fields and one key of one component give 85 + 2 * 27 + 19 + 6 = 164.
uint32_t data_offset(const FileDeclaration& file) {
  size_t size = file.fields.size() * kFieldDescriptorSize;
  for (const KeyDeclaration& k : file.keys) size += kKeyDescriptorSize + kComponentSize * k.components.size();
  return static_cast<uint32_t>(kFileHeaderSize + size);
}

// The declaration is kept by reference, so it must outlive this object.
DeclaredFile::DeclaredFile(const FileDeclaration& d)
    : declaration(d), record(d.fields, d.data_length), memo(d.memo.fields, d.memo.length) {
  clear(0);
}

void DeclaredFile::clear(int n) {
  if (memo.length() > 0) vd::clear(memo, n);
  vd::clear(record, n);
}

}  // namespace vd

// What a program declares about a file: its name, attributes, record layout, keys and memo. The
// engine writes these into the data file at CREATE and checks the stored ones at OPEN, so they are
// part of the on-disk contract. A declared file also owns its record buffer and memo buffer, which
// every procedure shares.
#pragma once

#include <cstdint>
#include <span>
#include <string_view>
#include <vector>

#include "runtime/core/group.h"

namespace vd {

// Key attribute byte.
namespace key_attr {
inline constexpr uint8_t kKindMask = 0x0F, kIndex = 0x01, kDuplicates = 0x10, kNoCase = 0x20, kNulls = 0x40;
}

// File attribute word.
namespace file_attr {
inline constexpr uint16_t kLocked = 0x0001, kOwned = 0x0002, kEncrypted = 0x0004, kMemo = 0x0008,
                          kRefused = 0x0010, kReclaim = 0x0020, kCreate = 0x0080;
}

struct KeyDeclaration {
  std::string_view name;               // prefixed, as in "CAR:NAME_KEY"
  uint8_t attributes;                  // kind and the duplicates, case and null bits
  std::span<const uint16_t> components;  // field numbers counted from 1, in order
};

struct MemoDeclaration {
  std::string_view name;  // the memo's label; kept in the header even when there is no memo
  uint16_t length = 0;    // bytes; 0 when the file has no memo
  uint16_t width = 0;     // display width as declared
  std::span<const FieldDef> fields;  // the memo buffer's layout (lines of text)
};

enum class FileKind : uint8_t { Data, DosText };

// Mode flags of a DOS file (FileKind::DosText): binary records of the record length, or text
// lines ending in CR LF; a text file may be comma-separated. With neither, a plain text file.
namespace dos_mode {
inline constexpr uint8_t kText = 0x00, kBinary = 0x01, kCommaSeparated = 0x10;
}

struct FileDeclaration {
  FileKind kind;
  std::string_view name;           // the file's NAME, as in "CARDS2.DAT"
  std::string_view prefix;         // "CAR"
  uint16_t attributes;             // file attribute word
  std::string_view record_name;    // "RECORD"
  std::string_view record_prefix;  // three blanks
  uint16_t data_length;            // bytes of record data (without the 5-byte record header)
  std::span<const FieldDef> fields;
  std::span<const KeyDeclaration> keys;
  MemoDeclaration memo;
  uint8_t dos_flags = dos_mode::kText;  // DOS files: the mode flags above
};

inline constexpr size_t kFieldDescriptorSize = 27, kKeyDescriptorSize = 19, kComponentSize = 6,
                        kFileHeaderSize = 85, kRecordHeaderSize = 5;

// The sum of the component lengths.
uint16_t key_length(const FileDeclaration& file, const KeyDeclaration& key);
// The descriptor area exactly as CREATE writes it: every field descriptor, then every key
// descriptor followed by its component descriptors.
std::vector<uint8_t> descriptor_area(const FileDeclaration& file);
// Where record 1 begins.
uint32_t data_offset(const FileDeclaration& file);
inline uint16_t record_length(const FileDeclaration& file) {
  return static_cast<uint16_t>(file.data_length + kRecordHeaderSize);
}

// A declared file with its shared buffers: the record buffer and, when declared, the memo buffer.
// Both are blank at start (text fields blank, numbers zero).
class DeclaredFile {
 public:
  explicit DeclaredFile(const FileDeclaration& declaration);

  const FileDeclaration& declaration;
  Group record;
  Group memo;

  // CLEAR of the file: the memo buffer first (when there is one), then the record.
  void clear(int n = 0);
  Place field(size_t index) { return record.field(index, 0, Storage::RecordField); }
};

}  // namespace vd

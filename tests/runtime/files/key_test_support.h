// Small declared files and a temporary directory for the key file tests.
#pragma once

#include <gtest/gtest.h>
#include <stdlib.h>

#include <cstring>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <string>
#include <vector>

#include "platform/dos_file.h"
#include "platform/memory.h"
#include "runtime/core/errors.h"
#include "runtime/core/national.h"
#include "runtime/files/file_declaration.h"
#include "runtime/files/key_build.h"
#include "runtime/files/open_file_table.h"

namespace vd::keytest {

// A card-like record: last name 20, first name 15, year DECIMAL(5,0) at 35, then numbers.
inline const FieldDef kFields[] = {
    {"T:LAST", Shape::string(20), 0},   {"T:FIRST", Shape::string(15), 20}, {"T:YEAR", Shape::decimal(5, 0), 35},
    {"T:COMPANY", Shape::string(20), 38}, {"T:B", Shape::byte_(), 58},     {"T:S", Shape::short_(), 59},
    {"T:L", Shape::long_(), 61},        {"T:R", Shape::real(), 65},        {"T:D", Shape::decimal(9, 2), 73},
};
// The last field starts at 73 and its DECIMAL(9,2) takes 6 packed bytes.
inline constexpr uint16_t kRecordLength = 79;
// Component numbers count the entries of kFields from 1. Here 20 + 15 + 3 bytes make 38, and a
// 4-byte record number brings the entry to 42.
inline const uint16_t kNameComponents[] = {1, 2, 3};     // 38 bytes: capacity 11
inline const uint16_t kCompanyComponents[] = {4, 1, 2, 3};  // 58 bytes: capacity 8
inline const uint16_t kLastComponents[] = {1};           // 20 bytes: capacity 20
inline const uint16_t kByte[] = {5}, kShort[] = {6}, kLong[] = {7}, kReal[] = {8}, kDecimal[] = {9};

// Tests pick keys by their index here, so a new key belongs at the end; inserting one earlier
// would shift those numbers.
inline const KeyDeclaration kKeys[] = {
    {"T:NAME_KEY", 0x30, kNameComponents},    // 0: KEY, duplicates, no case, nulls left out
    {"T:COMPANY_KEY", 0x30, kCompanyComponents},  // 1
    {"T:LAST_KEY", 0x30, kLastComponents},    // 2
    {"T:UNIQUE_KEY", 0x20, kLastComponents},  // 3: no duplicates allowed
    {"T:BYTE", 0x50, kByte},                  // 4..8: nulls stored
    {"T:SHORT", 0x50, kShort},
    {"T:LONG", 0x50, kLong},
    {"T:REAL", 0x50, kReal},
    {"T:DECIMAL", 0x50, kDecimal},
    {"T:DECIMAL_NN", 0x10, kDecimal},         // 9: nulls left out, case kept
    {"T:LAST_INDEX", 0x31, kLastComponents},  // 10: an INDEX
    {"T:UNIQUE2", 0x20, kNameComponents},     // 11: no duplicates, 38 bytes
};
inline const FileDeclaration kFile = {
    FileKind::Data, "TEST.DAT", "T", 0, "RECORD", "   ", kRecordLength, kFields, kKeys, {"NOTES", 0, 0, {}},
};

// Text is filled with spaces, but the year at 35 to 37 and the numbers from 58 on must be zero
// bytes, because a space is 0x20 and would read as a value. The result gives null key values.
inline std::vector<uint8_t> blank_record() {
  std::vector<uint8_t> r(kRecordLength, ' ');
  for (size_t i = 35; i < 38; ++i) r[i] = 0;
  for (size_t i = 58; i < kRecordLength; ++i) r[i] = 0;
  return r;
}
// Pads with spaces and cuts text longer than width. The record must already reach offset + width,
// since it is not resized.
inline void put_text(std::vector<uint8_t>& r, size_t offset, size_t width, std::string_view text) {
  for (size_t i = 0; i < width; ++i) r[offset + i] = i < text.size() ? static_cast<uint8_t>(text[i]) : ' ';
}

inline std::vector<uint8_t> read_file(const std::string& path) {
  std::ifstream in(path, std::ios::binary);
  // A file that cannot be opened gives an empty vector, not an error.
  return {std::istreambuf_iterator<char>(in), {}};
}
inline void write_file(const std::string& path, const std::vector<uint8_t>& bytes) {
  // The old contents are dropped, so a shorter image leaves no tail behind; the stream closes, and
  // so writes out its buffer, on return.
  std::ofstream out(path, std::ios::binary | std::ios::trunc);
  out.write(reinterpret_cast<const char*>(bytes.data()), static_cast<std::streamsize>(bytes.size()));
}

// A fresh temporary directory and a reset run-time for each test.
class KeyTest : public ::testing::Test {
 protected:
  void SetUp() override {
    char templ[] = "/tmp/vd_key_XXXXXX";
    // mkdtemp replaces the X characters in place, which is why templ is a writable array and dir_
    // is taken afterwards.
    ASSERT_NE(mkdtemp(templ), nullptr);
    dir_ = templ;
    // These objects are shared by the whole process, so what an earlier test left in them would
    // carry over into this one.
    error_state().reset();
    open_files().reset();
    platform::conventional_memory().reset();
    national_block().reset();
    key_build_settings().reset();
  }
  void TearDown() override {
    // Files are closed before their directory is removed.
    platform::dos_close_all();
    open_files().reset();
    national_block().reset();
    key_build_settings().reset();
    std::error_code ec;
    // With the error code argument a failed removal does not throw out of the teardown.
    std::filesystem::remove_all(dir_, ec);
  }
  std::string path(std::string_view name) const { return dir_ + "/" + std::string(name); }

  std::string dir_;
};

}  // namespace vd::keytest

// The consistency check of a key file: it reads the file as it is on disk and lists every
// problem it finds as a line of text (none for a sound file). It checks the header against the
// declaration and the file's size, the tree from the root down (each node once, parents naming
// the node that holds their entry, inner entries carrying their child's last key value, counts
// within the node capacity, entries in order, free space zero), the links of every level, the
// entry count and first, last and rightmost-leaf fields, and that nodes outside the tree are
// zero. Given what the data file holds, it also checks one entry per live record whose key value
// is not null (unless the key stores null entries) and none else. Links that loop or point
// outside the file are reported, never followed blindly.
#pragma once

#include <cstdint>
#include <functional>
#include <span>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

#include "runtime/files/file_declaration.h"
#include "runtime/files/key_value.h"

namespace vd {

// (record number, key value) of every live record of the data file.
using KeyExpectation = std::vector<std::pair<uint32_t, KeyValue>>;

// What the records call for, asked entry by entry, so that a large key is checked without a
// list of all its entries: belongs is true when (record, value) is an entry the records call for
// (each once); unmatched afterwards names every record that calls for an entry none gave.
struct KeyEntryOracle {
  std::function<bool(uint32_t record, std::span<const uint8_t> value)> belongs;
  std::function<void(const std::function<void(uint32_t record)>& report)> unmatched;
};

std::vector<std::string> check_key_image(std::span<const uint8_t> bytes, const FileDeclaration& file,
                                         const KeyDeclaration& key, const KeyExpectation* expected = nullptr);
// Reads the file (read-only, sharing with whoever has it open) and checks it; a file that cannot
// be read gives one line saying so.
// The file is read a node (or a piece of neighbouring nodes) at a time.
std::vector<std::string> check_key_file(std::string_view path, const FileDeclaration& file, const KeyDeclaration& key,
                                        const KeyExpectation* expected = nullptr);
std::vector<std::string> check_key_file(std::string_view path, const FileDeclaration& file, const KeyDeclaration& key,
                                        const KeyEntryOracle* oracle);

}  // namespace vd

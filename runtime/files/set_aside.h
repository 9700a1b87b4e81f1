// The file beside a set that keeps the records a repair sets aside (CARDS2.BAD beside
// CARDS2.DAT): their slots, status byte, link and data exactly as the data file held them, one
// after the other (record_length bytes each), appended and never rewritten, so a later repair
// adds to what an earlier one kept.
#pragma once

#include <cstdint>
#include <span>
#include <string>
#include <string_view>

namespace vd {

// The path of the set-aside file of a data file.
std::string set_aside_path(std::string_view data_path);

// Appends the bytes to the set-aside file (created when missing) and commits them, with the
// file's name when it is new, so that they are on the disk before the record is marked. 0 or the
// DOS error.
int keep_set_aside(std::string_view data_path, std::span<const uint8_t> bytes);

}  // namespace vd

// Key values: the order-preserving encoding of a key's components, so that an unsigned
// byte-by-byte comparison of two key values gives the order of the values they stand for; the
// null test on an encoded value; and the names of key files.
//
// Strings are converted to capitals through the letter lists when the key is case-insensitive,
// then translated through the collating sequence when one was loaded. SHORT and LONG are written
// most significant byte first with the top bit inverted; a REAL likewise, every byte inverted
// when it is negative; a DECIMAL keeps its packed bytes with the top bit set when it is positive,
// every byte inverted when its sign bit is set (so a negative zero sorts just below zero).
#pragma once

#include <cstdint>
#include <span>
#include <string>
#include <string_view>
#include <vector>

#include "runtime/files/file_declaration.h"

namespace vd {

using KeyValue = std::vector<uint8_t>;

// The two base-36 digits of a key number (1 gives "01", 10 "0A", 36 "10").
std::string key_number_digits(int key_number);
// The data file's path with its extension replaced by ".K" (".I" for an INDEX) and the digits
// of the key number: CARDS2.DAT, key 1 gives CARDS2.K01.
std::string key_file_name(std::string_view data_path, int key_number, bool index);
// Any path with its extension replaced by ext (".KTP", ".BLD"); a path without one gets it added.
std::string replace_extension(std::string_view path, std::string_view ext);

// The key value of a record buffer (record data, without the record header): key_length bytes.
KeyValue build_key_value(const FileDeclaration& file, const KeyDeclaration& key, const uint8_t* record);
void build_key_value(const FileDeclaration& file, const KeyDeclaration& key, const uint8_t* record, uint8_t* out);

// True when every component of the encoded value is null: blanks only, a number equal to zero,
// a DECIMAL zero with its sign bit clear.
bool key_value_is_null(const FileDeclaration& file, const KeyDeclaration& key, std::span<const uint8_t> value);

}  // namespace vd

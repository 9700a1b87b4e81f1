// The bytes of one record slot against what the statements can have written there. ADD writes
// the status byte 0x01, PUT adds 0x04, DELETE 0x10 and a hold 0x40; no other bit is ever set,
// and 0x01 never goes. The data of a live record is what a form or an import put in the record
// buffer: a text field holds no NUL byte (a form blanks what it does not fill), and a DECIMAL
// field is packed (bits 6..4 of its first byte clear, every digit 0 to 9, the padding digit of
// an even number of digits 0). A deleted record keeps its data as it was, so only its status
// byte is looked at.
//
// A record that breaks these rules was never written whole: a write that a power cut tore, or
// one that never reached the disk in a file whose size did.
#pragma once

#include <cstdint>
#include <optional>
#include <span>
#include <string>

#include "runtime/files/file_declaration.h"

namespace vd {

// Why the record slot (status byte, link and data, record_length bytes) is not one the
// statements write, starting with what is wrong ("status byte 0x00 ...", "CAR:YEAR is not a
// packed decimal ...", "CAR:LASTNAME holds a NUL byte ..."); nothing for a sound record.
std::optional<std::string> record_fault(const FileDeclaration& declaration, std::span<const uint8_t> slot);

// Whether the status byte is one the statements write.
bool known_status(uint8_t status);

}  // namespace vd

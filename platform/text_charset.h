// The character set of what the program writes for other programs to read: the text export and
// the printed listings (to a file or to a printer command). Code page 437, as the original wrote
// them, is the default; VALDERON_CHARSET=UTF-8 (or utf8, in any case) makes them UTF-8. The
// dBASE file stays code page 437 and says so in its header.
#pragma once

#include <string>
#include <string_view>

namespace vd::platform {

inline constexpr const char* kCharsetVariable = "VALDERON_CHARSET";

enum class TextCharset { Cp437, Utf8 };

// The character set a value of VALDERON_CHARSET names (nullptr: not set): UTF-8 for "UTF-8" and
// "UTF8" in any case, code page 437 for anything else.
TextCharset text_charset(const char* value);
// The one the environment names now.
TextCharset text_charset();

// Code page 437 bytes in the character set: for UTF-8 every byte from 0x80 up becomes its
// character's UTF-8 form; the bytes below (text, line ends and the printer's control codes)
// pass unchanged.
std::string in_charset(std::string_view cp437, TextCharset charset);

}  // namespace vd::platform

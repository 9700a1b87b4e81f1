// The help compiler: plain text help sources in, a help file out (the second format: 1-byte
// units with runs). Each topic becomes a framed window with an optional title in its top line and
// a key hint in its bottom line; its size fits the text unless the source gives one, and it opens
// beside the field in progress unless the source fixes its position.
//
// Source syntax (UTF-8 text; the characters are stored in code page 437):
//   # ...                 a comment line (a text line cannot begin with '#' or '.': indent it)
//   .topic NAME           starts a topic: 1 to 8 letters, digits or '_' (stored upper case)
//   .title TEXT           the title, centred in the frame's top line
//   .size ROWS COLUMNS    the window's size, frame included (default: fitted to the text)
//   .at ROW COLUMN        a fixed position on the screen (default: beside the field)
//   .colours T F L H      hex colours of the text, the frame, links and the highlighted link
//                         (default 1F 1B 1E 71); T, F and L must not have bit 20 set, which the
//                         second format reserves for transparent and colour-from-underneath cells
//   .end                  ends the topic (optional: the next .topic or the file's end does too)
//   any other line        a line of the window's text, written from the frame's second column
//                         after one blank of margin. "{shown text|TOPIC}" is a link to another
//                         topic (or to RETURN, which closes help); "{{" and "}}" are braces.
// Empty lines at the end of a topic are dropped. Every link must lead to a topic of the sources
// or to RETURN; a topic name may appear once.
#pragma once

#include <cstdint>
#include <string>
#include <vector>

namespace vd::helpc {

struct SourceFile {
  std::string name;  // for messages
  std::string text;
};

struct CompileError {
  std::string file;
  int line = 0;
  std::string message;
};

// The help file's bytes; errors are appended to `errors` (the bytes are then not to be used).
std::vector<uint8_t> compile_help(const std::vector<SourceFile>& sources, std::vector<CompileError>& errors);

// Reads the source files and writes the help file. Returns 0, or 1 after writing the errors to
// standard error as "file:line: message".
int compile_help_files(const std::vector<std::string>& source_paths, const std::string& output_path);

}  // namespace vd::helpc

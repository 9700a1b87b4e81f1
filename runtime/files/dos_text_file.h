// DOS files: plain sequential files of text lines (or of fixed-length binary records) with no
// header, no keys and no record numbers; a record is addressed by its byte position.
//
// A declared DOS file (FileKind::DosText) has one control block: its flags, the length and the
// position of the record last read or written, and its state. The statements below work on the
// declared file's record buffer. Every statement clears the error code first; every failure is
// posted (13 bad name, 51 already open, 33/34/35 for positions, the DOS error for refused
// opens, creates and writes), except that no memory for the line buffer stops the program with 8.
//
// Text files: a record written in full loses its trailing blanks and gets CR LF; a line read back
// gives the record its text (a CR returns to the start of the line, tabs expand to multiples of 8,
// a Ctrl-Z ends the file) blank-padded. Comma-separated text files hold each field as text, text
// fields in double quotes (a quote inside doubled), separated by commas.
// Binary files: records of exactly the record length (a shorter length when one is given).
//
// Records that ADD appends one after the other are gathered and written in pieces of
// kAppendPiece bytes; any other statement on the file, and closing every file (before a DOS
// command, at the end of the program), writes what is gathered first. A failure to write them
// is posted by the statement that writes them.
#pragma once

#include <cstdint>
#include <optional>
#include <string>
#include <string_view>

#include "platform/text_charset.h"
#include "runtime/files/file_declaration.h"

namespace vd {

// Bits of the control block's flags word; bits 5 to 15 hold the DOS handle while open.
namespace dos_file_flag {
inline constexpr uint16_t kBinary = 0x0001, kOpen = 0x0002, kAdvance = 0x0004, kEndOfFile = 0x0008,
                          kCommaSeparated = 0x0010;
inline constexpr int kHandleShift = 5;
}  // namespace dos_file_flag

// The state item.
namespace dos_file_state {
inline constexpr uint8_t kNone = 0, kOpened = 1, kClosed = 2, kPositioned = 6;
}

// The control block of one declared DOS file. At program start it is closed with the end-of-file
// flag set. The name is the file's DOS path as text: the declaration's NAME unless set_name
// gives another (trailing blanks do not count). A control block lives as long as the program
// (close it, or reset it, before it goes away). The file counts as open only while the open-file
// table still has its handle for this control block, so closing every file before a DOS command
// closes it too.
class DosTextFile {
 public:
  explicit DosTextFile(DeclaredFile& file);
  DosTextFile(DeclaredFile& file, std::string_view name);
  ~DosTextFile();  // writes what it gathered
  DosTextFile(const DosTextFile&) = delete;
  DosTextFile& operator=(const DosTextFile&) = delete;

  DeclaredFile& file;
  std::string name;
  uint16_t flags = 0;
  uint32_t length = 0;    // bytes the last record took in the file (a text line with its CR LF)
  uint32_t position = 0;  // byte offset of the last record read or written
  uint8_t state = dos_file_state::kNone;
  // The character set a text file's lines are written in (its records are code page 437 in the
  // buffer); lines are read back as their bytes stand.
  platform::TextCharset charset = platform::TextCharset::Cp437;
  bool read_only = false;  // DOS opened it for reading alone: a write is refused at once
  // Records ADD appended that are not written yet, and where they begin in the file.
  std::string appended;
  uint64_t appended_at = 0;

  bool is_open() const;
  bool binary() const { return (flags & dos_file_flag::kBinary) != 0; }
  bool comma_separated() const { return (flags & dos_file_flag::kCommaSeparated) != 0; }
  int handle() const { return is_open() ? flags >> dos_file_flag::kHandleShift : -1; }
  void set_name(std::string_view text) { name = std::string(text); }

  // Tests: closes the file if open and returns to the program-start state.
  void reset();
};

inline constexpr size_t kAppendPiece = 16 * 1024;

// Writes what every DOS file has gathered of its appended records (before the files are closed
// behind their control blocks' backs).
void write_appended_records();

// OPEN, CREATE and CLOSE also return the error code they leave.
// Opens the existing file (read/write, else write only, else read only).
int open(DosTextFile& f);
// Creates the file empty (an existing one is truncated) and opens it.
int create(DosTextFile& f);
int close(DosTextFile& f);
// Positions at byte ptr - 1 (0 when ptr is omitted or not above 0); the next NEXT reads there.
// A position at or beyond the end posts 34.
void set(DosTextFile& f, std::optional<int32_t> ptr = std::nullopt);
// Reads the next record: at the SET position first, then past the record last read. Needs a
// position (33); at the end of the file 34.
void next(DosTextFile& f);
// Reads the record at byte ptr - 1 into at most len bytes of the record buffer; beyond the end
// of the file 35, at its end 34.
void get(DosTextFile& f, int32_t ptr, std::optional<int32_t> len = std::nullopt);
// Writes the record buffer (len bytes of it when 1 <= len <= the record length) at byte ptr - 1,
// or at the current position when ptr is omitted or not above 0; beyond the end of the file 33.
void put(DosTextFile& f, std::optional<int32_t> ptr = std::nullopt, std::optional<int32_t> len = std::nullopt);
// Appends the record buffer at the end of the file.
void add(DosTextFile& f, std::optional<int32_t> len = std::nullopt);
// Truncates the file to length 0.
void empty(DosTextFile& f);
// Commits the file's data to disk.
void flush(DosTextFile& f);

// True when the end-of-file flag is set, and always when the file is closed.
bool eof(const DosTextFile& f);
// The byte position (from 1) of the last record read or written.
int32_t pointer(const DosTextFile& f);
// The bytes the last record took in the file.
int32_t bytes(const DosTextFile& f);

}  // namespace vd

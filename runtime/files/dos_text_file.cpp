#include "runtime/files/dos_text_file.h"

#include <algorithm>
#include <cstring>
#include <vector>

#include "platform/dos_file.h"
#include "platform/memory.h"
#include "runtime/core/clear.h"
#include "runtime/core/errors.h"
#include "runtime/core/value.h"
#include "runtime/files/file_io.h"
#include "runtime/files/open_file_table.h"

namespace vd {

namespace {

using namespace dos_file_flag;

constexpr uint8_t kTab = 0x09, kLineFeed = 0x0A, kReturn = 0x0D, kCtrlZ = 0x1A, kQuote = 0x22;
// The DOS open modes tried in turn: read/write, write only, read only, all denying others write.
constexpr uint8_t kOpenModes[] = {0x22, 0x21, 0x20};
constexpr size_t kMinLineBuffer = 512, kMaxLineBuffer = 65500, kReadChunk = 512;
// A comma-separated line stays below the record length plus this much per field.
constexpr size_t kLineAllowancePerField = 10;

// The name's value as text: trailing blanks do not count.
std::string name_text(const DosTextFile& f) {
  std::string n = f.name;
  while (!n.empty() && n.back() == ' ') n.pop_back();
  return n;
}

bool valid_name_char(unsigned char c) {
  if ((c >= 'A' && c <= 'Z') || (c >= 'a' && c <= 'z') || (c >= '0' && c <= '9')) return true;
  return std::strchr("#$%&'()!-.:@\\_`{}", c) != nullptr && c != 0;
}

// Posts 13 "INVALID DATA" for a name with any other character (a blank inside it included).
bool check_name(const std::string& name) {
  if (name.empty() || !std::all_of(name.begin(), name.end(), [](char c) { return valid_name_char(static_cast<unsigned char>(c)); })) {
    post_error(platform::dos_err::kInvalidData);
    return false;
  }
  return true;
}

void post_dos(int dos_error) {
  note_dos_error(dos_error);
  post_error(dos_error);
}

uint16_t mode_bits(const DosTextFile& f) { return f.flags & (kBinary | kCommaSeparated); }

void set_flag(DosTextFile& f, uint16_t bit, bool on) {
  f.flags = static_cast<uint16_t>(on ? (f.flags | bit) : (f.flags & ~bit));
}

// Reads up to count bytes at offset; 0 or the DOS error.
int read_bytes(int handle, uint64_t offset, uint8_t* buffer, size_t count, size_t& done) {
  done = 0;
  uint64_t at = 0;
  if (int e = platform::dos_seek(handle, static_cast<int64_t>(offset), platform::Origin::start, at)) return e;
  return platform::dos_read(handle, buffer, count, done);
}

int write_bytes(int handle, uint64_t offset, const std::string& bytes) {
  uint64_t at = 0;
  if (int e = platform::dos_seek(handle, static_cast<int64_t>(offset), platform::Origin::start, at)) return e;
  if (bytes.empty()) return 0;  // a zero-byte write would cut the file here
  size_t done = 0;
  return platform::dos_write(handle, bytes.data(), bytes.size(), done);
}

// The files that hold appended records not written yet. It lives until the process ends: a
// control block that is a static of its own may be destroyed after this one's would have been.
std::vector<DosTextFile*>& gathering() {
  static auto* files = new std::vector<DosTextFile*>;
  return *files;
}

// Writes the appended records the file gathered: 0 or the DOS error. The gathered piece is
// counted in the conventional memory while it is held.
int write_appended(DosTextFile& f) {
  if (f.appended.empty()) return 0;
  const std::string bytes = std::move(f.appended);
  f.appended.clear();
  platform::conventional_memory().release(kAppendPiece);
  auto& files = gathering();
  files.erase(std::remove(files.begin(), files.end(), &f), files.end());
  const int handle = f.handle();
  return handle < 0 ? 0 : write_bytes(handle, f.appended_at, bytes);
}

// Before any statement but ADD: the appended records go to the file; false when that failed
// (the failure is posted).
bool settle(DosTextFile& f) {
  if (const int e = write_appended(f)) {
    post_dos(e);
    return false;
  }
  return true;
}

// The DOS opening of the file under its name; the control block is open afterwards unless a
// failure was posted.
bool open_file(DosTextFile& f, const std::string& name) {
  std::string path;
  // A path this program already has open is refused before DOS is asked, so the answer is 51
  // rather than the sharing refusal DOS would give, and the open file is not disturbed.
  if (full_path(name, path) == 0 && open_files().contains(path)) {
    post_error(err::kFileAlreadyOpen);
    return false;
  }
  int handle = -1, e = 0;
  for (uint8_t mode : kOpenModes) {
    platform::dos_disk_reset();
    f.read_only = (mode & 0x07) == 0;
    if ((e = platform::dos_open(name, mode, handle)) == 0) break;
  }
  if (e) {
    post_dos(e);
    return false;
  }
  f.position = f.length = 0;
  f.flags = static_cast<uint16_t>(mode_bits(f) | kOpen | (handle << kHandleShift));
  f.state = dos_file_state::kOpened;
  uint64_t size = 0;
  if ((e = platform::dos_file_size(handle, size)) == 0 && size == 0) set_flag(f, kEndOfFile, true);
  if (e == 0) e = full_path(name, path);
  int registered = e ? 0 : open_files().add(path, handle, OpenKind::Dos, &f);
  if (e || registered) {
    platform::dos_close(handle);
    f.flags = static_cast<uint16_t>(mode_bits(f) | kEndOfFile);
    if (e)
      post_dos(e);
    else
      post_error(registered);
    return false;
  }
  return true;
}

// A file closed behind the control block's back (every file closed before a DOS command) is
// closed for the control block too.
void forget_if_closed(DosTextFile& f) {
  if ((f.flags & kOpen) != 0 && !f.is_open()) f.flags = static_cast<uint16_t>(mode_bits(f) | kEndOfFile);
}

// The implicit opening of SET, GET, PUT, ADD and EMPTY.
bool ensure_open(DosTextFile& f) {
  forget_if_closed(f);
  if (f.is_open()) return true;
  const std::string name = name_text(f);
  return check_name(name) && open_file(f, name);
}

// The context of a fatal failure: the file's full path.
std::string where(const DosTextFile& f) {
  if (const OpenFileEntry* e = open_files().find(f.handle())) return e->path;
  return name_text(f);
}

// Looks at the byte after a record: the end of the file, or a Ctrl-Z in a text file, sets the
// end-of-file flag; any other byte clears it.
int note_next_byte(DosTextFile& f, uint64_t offset) {
  uint8_t b = 0;
  size_t done = 0;
  if (int e = read_bytes(f.handle(), offset, &b, 1, done)) return e;
  set_flag(f, kEndOfFile, done == 0 || (!f.binary() && b == kCtrlZ));
  return 0;
}

// The line buffer is counted in the conventional memory; without room the program stops.
class LineBuffer {
 public:
  LineBuffer(const DosTextFile& f, size_t size) : size_(size) {
    if (!platform::conventional_memory().reserve(size_)) {
      post_error(err::kInsufficientMemory);
      halt(where(f), err::kInsufficientMemory);
    }
    bytes_.resize(size_);
  }
  ~LineBuffer() { platform::conventional_memory().release(size_); }
  uint8_t* data() { return bytes_.data(); }
  size_t size() const { return size_; }

 private:
  size_t size_;
  std::vector<uint8_t> bytes_;
};

// What one read of a line gives: its text and the bytes it took in the file.
struct Line {
  std::string text;
  size_t consumed = 0;
  bool found = false;  // false: nothing before the end of the file
};

int read_line(DosTextFile& f, uint64_t offset, Line& line) {
  const size_t record = f.file.record.length();
  LineBuffer buffer(f, std::clamp(record * 3, kMinLineBuffer, kMaxLineBuffer));
  uint8_t chunk[kReadChunk];
  size_t column = 0, longest = 0;
  bool ended = false;  // a line feed was taken
  for (uint64_t at = offset;;) {
    size_t done = 0;
    if (int e = read_bytes(f.handle(), at, chunk, sizeof chunk, done)) return e;
    size_t i = 0;
    for (; i < done; ++i) {
      const uint8_t c = chunk[i];
      if (c == kCtrlZ) break;
      ++line.consumed;
      if (c == kLineFeed) {
        ended = true;
        break;
      }
      if (c == kReturn) {
        column = 0;  // later characters overwrite the line from its start
        continue;
      }
      if (column < buffer.size()) buffer.data()[column] = c;  // beyond the buffer: dropped
      ++column;
      longest = std::max(longest, std::min(column, buffer.size()));
    }
    at += i;
    if (ended || i < done || done < sizeof chunk) break;  // line feed, Ctrl-Z or end of file
  }
  line.found = line.consumed > 0;
  line.text.assign(reinterpret_cast<const char*>(buffer.data()), longest);
  return 0;
}

// The text of a line in the first n bytes of the record: tabs expanded to the next multiple of
// 8 columns, the rest blank-padded.
void fill_plain(uint8_t* record, size_t n, std::string_view text) {
  size_t column = 0;
  for (char ch : text) {
    if (column >= n) break;
    if (static_cast<uint8_t>(ch) == kTab) {
      do record[column++] = ' ';
      while (column < n && column % 8 != 0);
    } else {
      record[column++] = static_cast<uint8_t>(ch);
    }
  }
  std::fill(record + column, record + n, ' ');
}

// A piece of a comma-separated line as the value it stands for: blanks around it removed, and a
// quoted piece without its quotes, a doubled quote inside standing for one.
std::string unquote(std::string_view piece) {
  while (!piece.empty() && piece.front() == ' ') piece.remove_prefix(1);
  while (!piece.empty() && piece.back() == ' ') piece.remove_suffix(1);
  if (piece.size() < 2 || piece.front() != '"' || piece.back() != '"') return std::string(piece);
  std::string out;
  piece = piece.substr(1, piece.size() - 2);
  for (size_t i = 0; i < piece.size(); ++i) {
    out += piece[i];
    if (piece[i] == '"' && i + 1 < piece.size() && piece[i + 1] == '"') ++i;
  }
  return out;
}

// Each field (each element of an array field) of the record, in order.
template <typename F>
void for_each_field(Group& record, F f) {
  for (size_t i = 0; i < record.fields().size(); ++i)
    for (size_t e = 0; e < record.def(i).elements; ++e)
      if (!f(record.field(i, e, Storage::RecordField), record.def(i).shape)) return;
}

// Splits the line at commas outside double quotes and gives each piece to the next field; the
// fields without a piece are cleared.
void fill_separated(Group& record, std::string_view text) {
  clear(record, 0);
  size_t start = 0;
  bool quoted = false, more = !text.empty();
  for_each_field(record, [&](const Place& place, const Shape&) {
    if (!more) return false;
    size_t end = start;
    for (; end < text.size(); ++end) {
      if (text[end] == '"') quoted = !quoted;
      if (text[end] == ',' && !quoted) break;
    }
    assign(place, Value::of_text(unquote(text.substr(start, end - start))));
    more = end < text.size();
    start = end + 1;
    return true;
  });
}

// Reads the record at offset into at most max bytes of the record buffer; 0, 34 or a DOS error.
int read_record(DosTextFile& f, uint64_t offset, size_t max) {
  Group& record = f.file.record;
  const size_t n = std::min(max, record.length());
  size_t consumed = 0;
  if (f.binary()) {
    std::vector<uint8_t> bytes(n);
    if (int e = read_bytes(f.handle(), offset, bytes.data(), n, consumed)) return e;
    if (consumed == 0 && n > 0) return err::kEndOfFile;
    std::copy_n(bytes.begin(), consumed, record.data());
    std::fill(record.data() + consumed, record.data() + n, 0);  // a short record ends in zeros
  } else {
    Line line;
    if (int e = read_line(f, offset, line)) return e;
    if (!line.found) return err::kEndOfFile;
    consumed = line.consumed;
    if (f.comma_separated()) {
      // The fields are filled whole; only the first n bytes of the record take them.
      std::vector<uint8_t> kept(record.data() + n, record.data() + record.length());
      fill_separated(record, line.text);
      std::copy(kept.begin(), kept.end(), record.data() + n);
    } else {
      fill_plain(record.data(), n, line.text);
    }
  }
  f.position = static_cast<uint32_t>(offset);
  f.length = static_cast<uint32_t>(consumed);
  return note_next_byte(f, offset + consumed);
}

// The bytes a record becomes in the file.
std::string record_bytes(DosTextFile& f, std::optional<int32_t> len) {
  Group& record = f.file.record;
  const size_t full = record.length();
  const bool whole = !len || *len < 1 || static_cast<size_t>(*len) > full;
  const size_t n = whole ? full : static_cast<size_t>(*len);
  std::string out;
  if (f.binary() || !f.comma_separated()) {
    out.assign(reinterpret_cast<const char*>(record.data()), n);
    if (f.binary()) return out;
    if (whole) out.erase(out.find_last_not_of(' ') + 1);  // npos + 1 empties a blank record
  } else {
    size_t fields = 0;
    for_each_field(record, [&](const Place&, const Shape&) { return ++fields; });
    const size_t limit = full + kLineAllowancePerField * fields;
    for_each_field(record, [&](const Place& place, const Shape& shape) {
      std::string text = to_text(read(place));
      text.erase(text.find_last_not_of(' ') + 1);
      text.erase(0, std::min(text.find_first_not_of(' '), text.size()));
      std::string piece = out.empty() ? "" : ",";
      if (is_text_type(shape.type)) {
        piece += static_cast<char>(kQuote);
        for (char c : text) piece += (c == '"') ? std::string("\"\"") : std::string(1, c);
        piece += static_cast<char>(kQuote);
      } else {
        piece += text;
      }
      if (out.size() + piece.size() >= limit) return false;  // this field and all after it are left off
      out += piece;
      return true;
    });
  }
  out += static_cast<char>(kReturn);
  out += static_cast<char>(kLineFeed);
  return out;
}

// The bytes a record becomes in the file, a text line in the file's character set.
std::string file_bytes(DosTextFile& f, std::optional<int32_t> len) {
  return f.binary() ? record_bytes(f, len) : platform::in_charset(record_bytes(f, len), f.charset);
}

void write_record(DosTextFile& f, uint64_t offset, std::optional<int32_t> len) {
  const std::string bytes = file_bytes(f, len);
  f.position = static_cast<uint32_t>(offset);
  if (int e = write_bytes(f.handle(), offset, bytes)) {
    post_dos(e);
    return;
  }
  f.length = static_cast<uint32_t>(bytes.size());
}

bool size_of(DosTextFile& f, uint64_t& size) {
  if (int e = platform::dos_file_size(f.handle(), size)) {
    post_dos(e);
    return false;
  }
  return true;
}

}  // namespace

void write_appended_records() {
  const std::vector<DosTextFile*> files = gathering();
  for (DosTextFile* f : files) write_appended(*f);
}

DosTextFile::DosTextFile(DeclaredFile& declared) : DosTextFile(declared, declared.declaration.name) {}

DosTextFile::DosTextFile(DeclaredFile& declared, std::string_view text) : file(declared), name(text) { reset(); }

DosTextFile::~DosTextFile() { write_appended(*this); }

bool DosTextFile::is_open() const {
  if ((flags & kOpen) == 0) return false;
  const OpenFileEntry* e = open_files().find(flags >> kHandleShift);
  return e != nullptr && e->owner == this;
}

void DosTextFile::reset() {
  write_appended(*this);
  if (is_open()) {
    const int h = handle();
    open_files().remove(h);
    platform::dos_close(h);
  }
  uint16_t mode = 0;
  if (file.declaration.dos_flags & dos_mode::kBinary)
    mode = kBinary;
  else if (file.declaration.dos_flags & dos_mode::kCommaSeparated)
    mode = kCommaSeparated;
  flags = static_cast<uint16_t>(mode | kEndOfFile);
  length = position = 0;
  state = dos_file_state::kNone;
}

int open(DosTextFile& f) {
  clear_error();
  forget_if_closed(f);
  if (f.is_open()) {
    post_error(err::kFileAlreadyOpen);
    return error_code();
  }
  const std::string name = name_text(f);
  if (check_name(name)) open_file(f, name);
  return error_code();
}

namespace {
void create_file(DosTextFile& f) {
  if (f.is_open()) return post_error(err::kFileAlreadyOpen);
  const std::string name = name_text(f);
  if (!check_name(name)) return;
  std::string path;
  if (full_path(name, path) == 0 && open_files().contains(path)) return post_error(err::kFileAlreadyOpen);
  platform::dos_disk_reset();
  int handle = -1;
  if (int e = platform::dos_create(name, handle)) return post_dos(e);
  if (int e = platform::dos_close(handle)) return post_dos(e);
  open_file(f, name);
}
}  // namespace

int create(DosTextFile& f) {
  clear_error();
  forget_if_closed(f);
  create_file(f);
  return error_code();
}

int close(DosTextFile& f) {
  clear_error();
  settle(f);
  forget_if_closed(f);
  if (f.is_open()) {
    const int handle = f.handle();
    f.flags = static_cast<uint16_t>(mode_bits(f) | kEndOfFile);
    open_files().remove(handle);
    if (int e = platform::dos_close(handle)) post_dos(e);
  }
  f.state = dos_file_state::kClosed;
  return error_code();
}

void set(DosTextFile& f, std::optional<int32_t> ptr) {
  clear_error();
  if (!settle(f) || !ensure_open(f)) return;
  f.position = (ptr && *ptr > 0) ? static_cast<uint32_t>(*ptr - 1) : 0;
  set_flag(f, kAdvance, false);
  f.state = dos_file_state::kPositioned;
  uint8_t b = 0;
  size_t done = 0;
  if (int e = read_bytes(f.handle(), f.position, &b, 1, done)) return post_dos(e);
  set_flag(f, kEndOfFile, done == 0 || (!f.binary() && b == kCtrlZ));
  if (done == 0) post_error(err::kEndOfFile);
}

void next(DosTextFile& f) {
  clear_error();
  if (!settle(f)) return;
  forget_if_closed(f);
  if (!f.is_open() || f.state != dos_file_state::kPositioned) return post_error(err::kRecordNotAvailable);
  const uint64_t offset = (f.flags & kAdvance) ? uint64_t{f.position} + f.length : f.position;
  const int e = read_record(f, offset, f.file.record.length());
  if (e == err::kEndOfFile) set_flag(f, kEndOfFile, true);
  if (e) return e == err::kEndOfFile ? post_error(e) : post_dos(e);
  set_flag(f, kAdvance, true);
}

void get(DosTextFile& f, int32_t ptr, std::optional<int32_t> len) {
  clear_error();
  if (!settle(f) || !ensure_open(f)) return;
  uint64_t size = 0;
  if (!size_of(f, size)) return;
  if (ptr < 1 || static_cast<uint64_t>(ptr - 1) > size) return post_error(err::kRecordNotFound);
  const size_t max = (len && *len >= 1) ? static_cast<size_t>(*len) : f.file.record.length();
  const int e = read_record(f, static_cast<uint64_t>(ptr - 1), max);
  if (e == err::kEndOfFile) set_flag(f, kEndOfFile, true);
  if (e) return e == err::kEndOfFile ? post_error(e) : post_dos(e);
  set_flag(f, kAdvance, true);
  f.state = dos_file_state::kPositioned;
}

void put(DosTextFile& f, std::optional<int32_t> ptr, std::optional<int32_t> len) {
  clear_error();
  if (!settle(f) || !ensure_open(f)) return;
  uint64_t size = 0;
  if (!size_of(f, size)) return;
  const uint64_t offset = (ptr && *ptr > 0) ? static_cast<uint64_t>(*ptr - 1) : f.position;
  if (offset > size) return post_error(err::kRecordNotAvailable);
  write_record(f, offset, len);
}

void add(DosTextFile& f, std::optional<int32_t> len) {
  clear_error();
  if (!ensure_open(f)) return;
  uint64_t size = 0;
  if (!f.appended.empty()) size = f.appended_at + f.appended.size();
  else if (!size_of(f, size)) return;
  if (f.appended.empty()) {
    // Without the memory for a piece the record is written at once.
    if (f.read_only || !platform::conventional_memory().reserve(kAppendPiece)) return write_record(f, size, len);
    f.appended_at = size;
    gathering().push_back(&f);
  }
  const std::string bytes = file_bytes(f, len);
  f.position = static_cast<uint32_t>(size);
  f.length = static_cast<uint32_t>(bytes.size());
  f.appended += bytes;
  if (f.appended.size() >= kAppendPiece) settle(f);
}

void empty(DosTextFile& f) {
  clear_error();
  if (!settle(f) || !ensure_open(f)) return;
  uint64_t at = 0;
  size_t done = 0;
  int e = platform::dos_seek(f.handle(), 0, platform::Origin::start, at);
  if (e == 0) e = platform::dos_write(f.handle(), "", 0, done);  // a zero-byte write cuts the file
  if (e) return post_dos(e);
  f.position = f.length = 0;
  set_flag(f, kEndOfFile, true);
}

void flush(DosTextFile& f) {
  clear_error();
  if (!settle(f)) return;
  forget_if_closed(f);
  if (!f.is_open()) return;
  // Closing a duplicate of the handle makes DOS commit the file.
  int duplicate = -1;
  if (int e = platform::dos_duplicate(f.handle(), duplicate)) return post_dos(e);
  if (int e = platform::dos_close(duplicate)) post_dos(e);
}

bool eof(const DosTextFile& f) { return !f.is_open() || (f.flags & kEndOfFile) != 0; }

int32_t pointer(const DosTextFile& f) { return static_cast<int32_t>(f.position + 1); }

int32_t bytes(const DosTextFile& f) { return static_cast<int32_t>(f.length); }

}  // namespace vd

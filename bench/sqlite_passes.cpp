// SQLite's side of the program's passes: the statement that reads what the pass reads, each row
// written as the pass writes its line or record, through a buffered file.
#include <cstdio>
#include <cstring>
#include <stdexcept>
#include <string>

#include "bench/sqlite_db.h"
#include "bench/workloads.h"

namespace vd::bench::lite {

namespace {

// The output file of a pass, written in large pieces as the program's writers do.
class Output {
 public:
  explicit Output(const std::string& path) : f_(std::fopen(path.c_str(), "wb")) {
    if (!f_) throw std::runtime_error("cannot write " + path);
    // Has to come before the first write: a stream's buffer may only be set while nothing has been
    // done on it.
    std::setvbuf(f_, nullptr, _IOFBF, 64 * 1024);
  }
  ~Output() {
    if (f_) std::fclose(f_);
  }
  Output(const Output&) = delete;
  Output& operator=(const Output&) = delete;
  void write(const char* bytes, size_t n) {
    if (std::fwrite(bytes, 1, n, f_) != n) throw std::runtime_error("write failed");
    bytes_ += n;
  }
  void write(const std::string& s) { write(s.data(), s.size()); }
  // Closes the file; the bytes written.
  uint64_t close() {
    if (std::fclose(f_) != 0) throw std::runtime_error("close failed");
    f_ = nullptr;
    return bytes_;
  }
  // For dbase_records, which goes back to patch its header. What is written through this pointer
  // is not added to bytes_, so use it only to overwrite bytes already counted.
  std::FILE* file() { return f_; }

 private:
  std::FILE* f_;
  uint64_t bytes_ = 0;
};

// A NULL column reads as an empty text. The pointer belongs to SQLite and holds only until the
// statement steps again, so each row is formatted before the next step.
const char* text_of(sqlite3_stmt* st, int col) {
  const unsigned char* t = sqlite3_column_text(st, col);
  return t ? reinterpret_cast<const char*>(t) : "";
}

// A number as the shortest text that reads back as it (the text export's numbers).
std::string number_text(double v) {
  char buf[32];
  std::snprintf(buf, sizeof buf, "%.2f", v);
  std::string s = buf;
  // The point that "%.2f" puts in stops the stripping before the whole digits: 12.50 becomes
  // "12.5", and 100.00 becomes "100." and then "100".
  s.erase(s.find_last_not_of('0') + 1);
  if (s.back() == '.') s.pop_back();
  return s;
}

// A line without its trailing blanks, then the line end.
void write_trimmed(Output& out, char* line, size_t n, const char* end) {
  while (n > 0 && line[n - 1] == ' ') --n;
  out.write(line, n);
  out.write(end, std::strlen(end));
}

// Quotes only a field that holds a comma, a quote or a line break, and doubles the quotes inside
// it: 5" x 7 becomes "5"" x 7". Other texts go out as they are.
std::string csv_field(const char* text) {
  if (!std::strpbrk(text, ",\"\r\n")) return text;
  std::string q = "\"";
  for (const char* p = text; *p; ++p) {
    if (*p == '"') q += '"';
    q += *p;
  }
  return q + '"';
}

// The text and dBASE exports' columns, in name order.
constexpr const char* kExportColumns = "SELECT lastname, firstname, company, number, year, value FROM cards INDEXED BY name_key ";

}  // namespace

// An aggregate without GROUP BY gives exactly one row, so the single step does the whole scan and
// belongs inside the timing. On an empty table the sum is NULL, which reads as 0.
Measured sum_and_count(double& sum, uint64_t& count) {
  Database db;
  Statement st(db, "SELECT sum(value), count(*) FROM cards");
  const Stopwatch w;
  if (sqlite3_step(st.get()) != SQLITE_ROW) throw std::runtime_error("sum gave no row");
  sum = sqlite3_column_double(st.get(), 0);
  count = static_cast<uint64_t>(sqlite3_column_int64(st.get(), 1));
  return w.stop();
}

// INDEXED BY makes the prepare fail when name_key does not exist, instead of letting SQLite sort
// the rows; the indexes must be there before this pass runs.
Measured listing_lines(const std::string& path, uint64_t& bytes) {
  Database db;
  Statement st(db, std::string("SELECT ") + kColumns + " FROM cards INDEXED BY name_key " + kNameOrder);
  const Stopwatch w;
  Output out(path);
  char line[160];
  while (sqlite3_step(st.get()) == SQLITE_ROW) {
    const std::string name = std::string(text_of(st.get(), 2)) + " " + text_of(st.get(), 1);
    // The "%12s" kind of fields print an empty string and so give only blanks. A row comes to 124
    // bytes with its line end while the year has four digits and each amount fits nine characters;
    // texts are cut to their column by the precision.
    const int n = std::snprintf(line, sizeof line, "%12s%-35.35s%5s%-20.20s%4s%-8.8s%5s%04d%4s$%9.2f%4s$%9.2f\r\n\r", "",
                                name.c_str(), "", text_of(st.get(), 3), "", text_of(st.get(), 4), "",
                                sqlite3_column_int(st.get(), 5), "", sqlite3_column_double(st.get(), 6), "",
                                sqlite3_column_double(st.get(), 7));
    out.write(line, static_cast<size_t>(n));
  }
  // Closing comes before the stop, so writing out the last buffer counts in the time.
  bytes = out.close();
  return w.stop();
}

Measured text_lines(const std::string& path, uint64_t& bytes) {
  Database db;
  Statement st(db, std::string(kExportColumns) + kNameOrder);
  const Stopwatch w;
  Output out(path);
  out.write("Last Name           First Name     Card Company        Number  Year      Value\r\n");
  out.write(std::string(80, '-') + "\r\n");
  char line[128];
  while (sqlite3_step(st.get()) == SQLITE_ROW) {
    // The columns add up to 84 characters (20 + 15 + 20 + 8 + 10 + 11). The value stands
    // left-aligned in the last one, so trimming shortens nearly every row: with 12.50 the line
    // ends after 73 + 4 = 77 characters.
    const int n = std::snprintf(line, sizeof line, "%-20.20s%-15.15s%-20.20s%-8.8s%-10d%-11.11s", text_of(st.get(), 0),
                                text_of(st.get(), 1), text_of(st.get(), 2), text_of(st.get(), 3),
                                sqlite3_column_int(st.get(), 4), number_text(sqlite3_column_double(st.get(), 5)).c_str());
    write_trimmed(out, line, static_cast<size_t>(n), "\r\n");
  }
  bytes = out.close();
  return w.stop();
}

Measured dbase_records(const std::string& path, uint64_t& bytes) {
  Database db;
  Statement st(db, std::string(kExportColumns) + kNameOrder);
  const Stopwatch w;
  Output out(path);
  // The header of a dBASE III file of eight fields and 136-byte records; its record count is
  // written when the records are in.
  constexpr int kFields = 8;
  // 32 bytes of file header, 32 for each field and one end byte: 289 in all. Bytes not set below
  // stay zero.
  unsigned char head[32 + 32 * kFields + 1] = {};
  head[0] = 3;
  // These sizes, and the record count further down, are copied in the host's byte order; the
  // format wants them little-endian.
  const uint16_t header_size = sizeof head, record_size = 136;
  std::memcpy(head + 8, &header_size, 2);
  std::memcpy(head + 10, &record_size, 2);
  const char* names[kFields] = {"LASTNAME", "FIRSTNAME", "COMPANY", "NUMBER", "YEAR", "PRICE", "VALUE", "SCANIMAGE"};
  // The widths add up to 135; with the deletion mark that leads each record they make the 136 of
  // record_size. A change here must also be made in record_size and in the row format below.
  const uint8_t widths[kFields] = {20, 15, 20, 8, 20, 20, 20, 12};
  for (int i = 0; i < kFields; ++i) {
    unsigned char* d = head + 32 + 32 * i;
    std::memcpy(d, names[i], std::strlen(names[i]));
    d[11] = (i >= 4 && i <= 6) ? 'N' : 'C';
    d[16] = widths[i];
    // The ten decimals match the "%20.10f" that the numeric fields 4 to 6 are written with.
    d[17] = (i >= 4 && i <= 6) ? 10 : 0;
  }
  head[sizeof head - 1] = 0x0D;
  out.write(reinterpret_cast<const char*>(head), sizeof head);
  char record[160];
  uint32_t count = 0;
  while (sqlite3_step(st.get()) == SQLITE_ROW) {
    // The leading blank marks the record as not deleted. The query does not select price or
    // scanimage, so PRICE is written as 0 and SCANIMAGE as twelve asterisks, which keeps the
    // record at its full width.
    std::snprintf(record, sizeof record, " %-20.20s%-15.15s%-20.20s%-8.8s%20.10f%20.10f%20.10f************",
                  text_of(st.get(), 0), text_of(st.get(), 1), text_of(st.get(), 2), text_of(st.get(), 3),
                  static_cast<double>(sqlite3_column_int(st.get(), 4)), 0.0, sqlite3_column_double(st.get(), 5));
    out.write(record, record_size);
    ++count;
  }
  out.write("\x1A", 1);
  std::fflush(out.file());
  // The record count lies at offset 4. It replaces four bytes of the header that are already
  // counted, so the total stays right: 1,000 cards give 289 + 136,000 + 1 = 136,290 bytes.
  std::fseek(out.file(), 4, SEEK_SET);
  std::fwrite(&count, 4, 1, out.file());
  bytes = out.close();
  return w.stop();
}

Measured csv_export(const std::string& path, uint64_t& bytes) {
  Database db;
  Statement st(db, "SELECT lastname, firstname, company, number, year, price, value, scanimage, notes FROM cards ORDER BY id");
  const Stopwatch w;
  Output out(path);
  out.write("lastname,firstname,company,number,year,price,value,scanimage,notes\r\n");
  std::string line;
  char number[32];
  while (sqlite3_step(st.get()) == SQLITE_ROW) {
    line.clear();
    for (int col = 0; col < 9; ++col) {
      if (col > 0) line += ',';
      // Columns count from this query, which leaves out the id: 4 is the year, 5 and 6 are price
      // and value, and the rest are texts that may need quoting.
      if (col == 4) {
        std::snprintf(number, sizeof number, "%d", sqlite3_column_int(st.get(), col));
        line += number;
      } else if (col == 5 || col == 6) {
        std::snprintf(number, sizeof number, "%.2f", sqlite3_column_double(st.get(), col));
        line += number;
      } else {
        line += csv_field(text_of(st.get(), col));
      }
    }
    line += "\r\n";
    out.write(line);
  }
  bytes = out.close();
  return w.stop();
}

}  // namespace vd::bench::lite

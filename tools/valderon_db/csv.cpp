#include "tools/valderon_db/csv.h"

#include <algorithm>
#include <cerrno>
#include <cstring>

#include "tools/valderon_db/progress.h"

namespace vd::db {

namespace {

constexpr size_t kPiece = 64 * 1024;

}  // namespace

CsvReader::CsvReader(Source source, char separator) : source_(std::move(source)), separator_(separator) {
  for (unsigned char c : {'"', '\r', '\n'}) ends_run_[c] = ends_quoted_run_[c] = true;
  set_separator(separator);
}

void CsvReader::set_separator(char separator) {
  ends_run_[static_cast<unsigned char>(separator_)] = false;
  for (unsigned char c : {'"', '\r', '\n'}) ends_run_[c] = true;
  separator_ = separator;
  ends_run_[static_cast<unsigned char>(separator)] = true;
}

// Moves what is left to the front and reads on behind it; false when nothing more came.
bool CsvReader::fill() {
  if (ended_ || failed_) return false;
  if (at_ > 0) {
    std::memmove(buffer_.data(), buffer_.data() + at_, end_ - at_);
    end_ -= at_;
    at_ = 0;
  }
  if (buffer_.size() < end_ + kPiece) buffer_.resize(end_ + kPiece);
  long got;
  do got = source_(buffer_.data() + end_, buffer_.size() - end_);
  while (got < 0 && errno == EINTR);
  if (got < 0) {
    failed_ = true;
    error_ = std::string("reading failed: ") + std::strerror(errno);
    return false;
  }
  if (got == 0) {
    ended_ = true;
    return false;
  }
  end_ += static_cast<size_t>(got);
  return true;
}

int CsvReader::peek() {
  if (!started_) {  // a byte-order mark before the first byte
    started_ = true;
    while (end_ < 3 && fill()) {
    }
    if (end_ >= 3 && std::memcmp(buffer_.data(), "\xEF\xBB\xBF", 3) == 0) at_ = 3;
  }
  while (at_ >= end_)
    if (!fill()) return failed_ ? kStop : kEnd;
  return static_cast<unsigned char>(buffer_[at_]);
}

// The next byte, counting lines as it goes: CR LF, a line feed alone and a carriage return alone
// each end one.
int CsvReader::take() {
  const int c = peek();
  if (c < 0) return c;
  ++at_;
  const bool pair = c == '\n' && after_cr_;  // the LF of a CR LF: its line was counted at the CR
  after_cr_ = c == '\r';
  if (c == '\r' || (c == '\n' && !pair)) {
    ++line_;
    line_length_ = 0;
  } else if (c != '\n' && ++line_length_ > kLongestCsvLine) {
    line_too_long();
    return kStop;
  }
  return c;
}

void CsvReader::take_line_end() {
  const int c = peek();
  if (c == '\r') {
    take();
    if (peek() == '\n') take();
  } else if (c == '\n') {
    take();
  }
}

CsvReader::Result CsvReader::stop(Result why, std::string error) {
  stopped_ = true;
  stopped_as_ = why;
  if (!error.empty()) error_ = std::move(error);
  return why;
}

std::string_view CsvReader::first_line() {
  peek();
  // Reading on moves the bytes: where the line lies is asked anew each time.
  auto line = [&](bool whole) {
    const char* from = buffer_.data() + at_;
    const char* to = buffer_.data() + end_;
    const char* found = std::find_if(from, to, [](char c) { return c == '\r' || c == '\n'; });
    whole = whole || found != to || end_ - at_ >= kLongestCsvLine;
    return std::pair{whole, std::string_view(from, std::min<size_t>(static_cast<size_t>(found - from), kLongestCsvLine))};
  };
  for (;;) {
    if (const auto [whole, text] = line(false); whole) return text;
    if (!fill()) return line(true).second;
  }
}

// The run of plain bytes that follows (in a quoted field anything but a quote and a line end,
// in another also not the separator) goes into field as a whole, up to the longest a field
// may be; false when the line grows longer than any line may be.
bool CsvReader::take_run(std::string& field, bool quoted, bool& too_long) {
  for (;;) {
    if (at_ >= end_ && peek() < 0) return !stopped_;
    const char* from = buffer_.data() + at_;
    const char* to = buffer_.data() + end_;
    const std::array<bool, 256>& ends = quoted ? ends_quoted_run_ : ends_run_;
    const char* p = from;
    while (p < to && !ends[static_cast<unsigned char>(*p)]) ++p;
    const auto n = static_cast<size_t>(p - from);
    if (n == 0) return true;
    at_ += n;
    after_cr_ = false;
    if ((line_length_ += n) > kLongestCsvLine) {
      line_too_long();
      return false;
    }
    const size_t room = kLongestCsvField - std::min(field.size(), kLongestCsvField);
    field.append(from, std::min(n, room));
    too_long |= n > room;
    if (p < to) return true;
  }
}

void CsvReader::line_too_long() {
  error_ = "line " + std::to_string(line_) + " is longer than " + with_commas(kLongestCsvLine) +
           " bytes, which no row of cards is";
  stopped_ = true;
  stopped_as_ = Result::TooLong;
}

CsvReader::Result CsvReader::next(CsvRecord& record) {
  if (stopped_) {
    record.fields.clear();
    return stopped_as_;
  }
  auto broken = [&]() { return failed_ ? stop(Result::Failed, "") : stop(Result::TooLong, ""); };
  for (;;) {  // empty lines hold no record
    const int c = peek();
    if (c == kStop) return broken();
    if (c == kEnd) {
      record.fields.clear();
      return Result::End;
    }
    if (!at_line_end(c)) break;
    take_line_end();
    if (stopped_) return broken();
  }
  record.line = line_;
  size_t count = 0;  // the record's strings are used again, so that their memory is
  for (;;) {
    if (count == record.fields.size()) record.fields.emplace_back();
    std::string& field = record.fields[count++];
    field.clear();
    const size_t begins = line_;
    bool too_long = false;
    int c = peek();
    if (c == '"') {
      take();
      for (;;) {
        if (!take_run(field, true, too_long)) return broken();
        c = take();
        if (c == kStop) return broken();
        if (c == kEnd) return stop(Result::Malformed, "line " + std::to_string(begins) + ": a quoted field is never closed");
        if (c == '"') {
          if (peek() != '"') break;
          take();
        }
        if (field.size() < kLongestCsvField) field.push_back(static_cast<char>(c));
        else too_long = true;
      }
      c = peek();
      if (c == kStop) return broken();
      if (c != kEnd && c != separator_ && !at_line_end(c))
        return stop(Result::Malformed, "line " + std::to_string(line_) + ": text after the closing quote of a field");
    } else {
      if (!take_run(field, false, too_long)) return broken();
      c = peek();
      if (c == kStop) return broken();
      if (c == '"') return stop(Result::Malformed, "line " + std::to_string(line_) + ": a quote inside an unquoted field");
    }
    if (too_long)
      return stop(Result::Malformed, "line " + std::to_string(begins) + ": a field longer than " +
                                         std::to_string(kLongestCsvField) + " bytes (no value of a card is near that long)");
    if (peek() != separator_) break;
    take();
  }
  record.fields.resize(count);
  take_line_end();
  if (stopped_) return broken();
  return Result::Record;
}

char separator_of(std::string_view first_line) {
  if (first_line.find(',') != std::string_view::npos) return ',';
  const auto semicolons = std::count(first_line.begin(), first_line.end(), ';');
  const auto tabs = std::count(first_line.begin(), first_line.end(), '\t');
  if (semicolons == 0 && tabs == 0) return ',';
  return tabs > semicolons ? '\t' : ';';
}

const char* separator_name(char separator) {
  switch (separator) {
    case ';': return "semicolons";
    case '\t': return "tabs";
    default: return "commas";
  }
}

std::string csv_field(std::string_view text) {
  if (text.find_first_of(",\"\r\n") == std::string_view::npos) return std::string(text);
  std::string out = "\"";
  for (char c : text) {
    if (c == '"') out.push_back('"');
    out.push_back(c);
  }
  out.push_back('"');
  return out;
}

std::string csv_line(const std::vector<std::string>& fields) {
  std::string out;
  for (size_t i = 0; i < fields.size(); ++i) {
    if (i) out.push_back(',');
    out += csv_field(fields[i]);
  }
  out += "\r\n";
  return out;
}

}  // namespace vd::db

/*
 * Turns help source text into the bytes of one binary help file and collects mistakes as file,
 * line and message. Parser splits each source into topics with their text lines and links;
 * build_topic then draws a topic as a window of characters and colours and packs it into a record.
 * compile_help needs the parsed names of the whole input before it builds the first record, so a
 * link may lead to a topic defined later or in another source. Errors are appended to one shared
 * list and work goes on where it can, so the caller must look at that list before using the
 * result.
 */
#include "tools/help_compiler/help_compiler.h"

#include <algorithm>
#include <cstdio>
#include <fstream>
#include <iostream>
#include <map>
#include <optional>
#include <set>
#include <sstream>
#include <string_view>

#include "platform/cp437.h"
#include "runtime/core/bytes.h"
#include "runtime/screen/help_file.h"

namespace vd::helpc {

namespace hl = help_layout;

namespace {

// In the order build_topic reads them: text, frame, link, highlighted link. A topic without
// .colours keeps these.
constexpr uint8_t kDefaultColours[4] = {0x1F, 0x1B, 0x1E, 0x71};
// The footer also sets a least window width, its length plus 4: 34 columns with links, 24 without.
constexpr std::string_view kFooterWithLinks = " Enter Go  F1 Back  Esc Close ";
constexpr std::string_view kFooter = " F1 Back  Esc Close ";

// The parser stores column as a 0-based offset in the text line and leaves row at 0; only
// build_topic turns both into the window positions named below.
struct LinkSource {
  int row = 0, column = 0, width = 0;  // window-relative, 1-based
  std::string target;
  int line = 0;
};

struct TopicSource {
  std::string file;
  int line = 0;
  std::string name, title;
  // Rows first, then columns. Empty when the directive is absent or malformed, and build_topic
  // then works out the size itself or leaves the position open.
  std::optional<std::pair<int, int>> size, at;
  uint8_t colours[4] = {kDefaultColours[0], kDefaultColours[1], kDefaultColours[2], kDefaultColours[3]};
  std::vector<std::string> lines;       // code page 437
  std::vector<int> line_numbers;
  std::vector<std::pair<size_t, LinkSource>> links;  // text line index, link (column in the line)
};

class Parser {
 public:
  Parser(std::vector<CompileError>& errors) : errors_(errors) {}

  void parse(const SourceFile& src) {
    std::istringstream in(src.text);
    std::string raw;
    int number = 0;
    // Points into topics, whose push_back may move the elements, so it is taken anew after each
    // one. It starts null for each source: a topic without .end stops at the end of its file.
    TopicSource* topic = nullptr;
    while (std::getline(in, raw)) {
      ++number;
      if (!raw.empty() && raw.back() == '\r') raw.pop_back();
      // Only a '#' in the first column makes a comment, inside a topic too; with a space before it
      // the line is text.
      if (!raw.empty() && raw[0] == '#') continue;
      if (!raw.empty() && raw[0] == '.') {
        std::istringstream words(raw.substr(1));
        std::string directive;
        words >> directive;
        std::string rest;
        std::getline(words, rest);
        // Only leading spaces go. A trailing one stays in the argument, so a topic name followed
        // by a space is refused by check_name.
        rest.erase(0, rest.find_first_not_of(' '));
        if (directive == "topic") {
          topics.push_back(TopicSource{});
          topic = &topics.back();
          topic->file = src.name;
          topic->line = number;
          topic->name = rest;
          // A bad name is reported but the topic stays open, so its lines do not each add an
          // "outside a topic" error.
          check_name(src.name, number, rest);
          continue;
        }
        if (directive == "end") {
          topic = nullptr;
          continue;
        }
        if (!topic) {
          fail(src.name, number, "." + directive + " outside a topic");
          continue;
        }
        if (directive == "title") topic->title = platform::utf8_to_cp437(rest);
        else if (directive == "size") topic->size = two_numbers(src.name, number, rest);
        else if (directive == "at") topic->at = two_numbers(src.name, number, rest);
        else if (directive == "colours") read_colours(src.name, number, rest, *topic);
        else fail(src.name, number, "unknown directive ." + directive);
        continue;
      }
      if (!topic) {
        // Lines of nothing but spaces may separate topics.
        if (raw.find_first_not_of(' ') != std::string::npos) fail(src.name, number, "text outside a topic");
        continue;
      }
      text_line(src.name, number, raw, *topic);
    }
  }

  std::vector<TopicSource> topics;

 private:
  void fail(const std::string& file, int line, std::string message) { errors_.push_back({file, line, std::move(message)}); }

  void check_name(const std::string& file, int line, const std::string& name) {
    const bool ok = !name.empty() && name.size() <= hl::kTopicNameSize &&
                    std::all_of(name.begin(), name.end(), [](char c) {
                      return (c >= 'A' && c <= 'Z') || (c >= 'a' && c <= 'z') || (c >= '0' && c <= '9') || c == '_';
                    });
    if (!ok) fail(file, line, "a topic name is 1 to 8 letters, digits or '_': \"" + name + "\"");
  }

  std::optional<std::pair<int, int>> two_numbers(const std::string& file, int line, const std::string& text) {
    std::istringstream in(text);
    int a = 0, b = 0;
    std::string extra;
    // A third word is an error as well: "5 40" passes, "5 40 1" does not.
    if (!(in >> a >> b) || (in >> extra)) {
      fail(file, line, "two numbers expected: \"" + text + "\"");
      return std::nullopt;
    }
    return std::pair{a, b};
  }

  void read_colours(const std::string& file, int line, const std::string& text, TopicSource& t) {
    std::istringstream in(text);
    std::string word;
    int k = 0;
    while (in >> word) {
      unsigned value = 0;
      char tail = 0;
      // The %c catches a second character that is no hex digit: "1F" converts one item and passes,
      // "1G" converts two and fails. The test of k comes first, so a fifth word never reaches the
      // array.
      if (k >= 4 || std::sscanf(word.c_str(), "%2x%c", &value, &tail) != 1 || word.size() > 2) {
        fail(file, line, "four hex colours expected: \"" + text + "\"");
        return;
      }
      t.colours[k++] = static_cast<uint8_t>(value);
    }
    if (k != 4) fail(file, line, "four hex colours expected: \"" + text + "\"");
    // The highlight colour is left out of this test; its default, 71, has the bit set.
    for (int i = 0; i < 3; ++i)
      if (t.colours[i] & hl::kTransparentBit) {
        char hex[8];
        std::snprintf(hex, sizeof hex, "%02X", t.colours[i]);
        fail(file, line, std::string("colour ") + hex + " has bit 20 set: its cells would show what lies beneath");
      }
  }

  // One text line: plain text, links "{shown|TOPIC}", braces doubled.
  void text_line(const std::string& file, int line, const std::string& raw, TopicSource& t) {
    std::string out;  // code page 437
    // Gathers the UTF-8 bytes up to the next link, so that a character of several bytes is
    // converted whole.
    std::string plain;
    auto flush_plain = [&] {
      out += platform::utf8_to_cp437(plain);
      plain.clear();
    };
    for (size_t i = 0; i < raw.size(); ++i) {
      const char c = raw[i];
      if ((c == '{' || c == '}') && i + 1 < raw.size() && raw[i + 1] == c) {
        plain += c;
        ++i;
        continue;
      }
      if (c == '}') {
        fail(file, line, "a '}' without its '{' (write \"}}\" for a brace)");
        continue;
      }
      if (c != '{') {
        plain += c;
        continue;
      }
      // The bar must come before the closing brace; in "{a} b|c" it lies after it and belongs to
      // no link. After this error the rest of the line is dropped, but the line still counts as a
      // row.
      const size_t bar = raw.find('|', i), close = raw.find('}', i);
      if (close == std::string::npos || bar == std::string::npos || bar > close) {
        fail(file, line, "a link is written {shown text|TOPIC}");
        break;
      }
      // Text before the link has to be in out first, because the length of out in code page 437
      // bytes, one to a cell, is the link's column.
      flush_plain();
      const std::string shown = platform::utf8_to_cp437(raw.substr(i + 1, bar - i - 1));
      std::string target = raw.substr(bar + 1, close - bar - 1);
      check_name(file, line, target);
      if (shown.empty()) fail(file, line, "a link needs a text to show");
      LinkSource l;
      l.column = static_cast<int>(out.size());
      l.width = static_cast<int>(shown.size());
      // The same conversion is applied to topic names in compile_help, so the two can be compared
      // directly.
      l.target = help_topic_name(target);
      l.line = line;
      // The current line is pushed only at the end, so the present size of lines is the index it
      // will get.
      t.links.emplace_back(t.lines.size(), l);
      out += shown;
      i = close;
    }
    flush_plain();
    t.lines.push_back(out);
    t.line_numbers.push_back(line);
  }

  std::vector<CompileError>& errors_;
};

// Row and column are 0-based here. Nothing is clipped: a text too long for its row would run into
// the next, so the window must be sized before the call.
void put_text(std::vector<uint8_t>& chars, std::vector<uint8_t>& colours, int width, int row, int column,
              std::string_view text, uint8_t colour) {
  for (size_t i = 0; i < text.size(); ++i) {
    const size_t at = static_cast<size_t>(row * width + column) + i;
    chars[at] = static_cast<uint8_t>(text[i]);
    colours[at] = colour;
  }
}

// The topic record's bytes; errors appended.
std::vector<uint8_t> build_topic(TopicSource& t, const std::set<std::string>& names, std::vector<CompileError>& errors) {
  auto fail = [&](int line, std::string message) { errors.push_back({t.file, line, "topic " + t.name + ": " + std::move(message)}); };
  // Trailing blank lines add no height. A line with a link stays even if it shows only spaces, or
  // the link's index would point past the text.
  while (!t.lines.empty() && t.lines.back().find_first_not_of(' ') == std::string::npos &&
         std::none_of(t.links.begin(), t.links.end(), [&](const auto& l) { return l.first == t.lines.size() - 1; })) {
    t.lines.pop_back();
    t.line_numbers.pop_back();
  }
  const std::string_view footer = t.links.empty() ? kFooter : kFooterWithLinks;
  int text_width = 0;
  for (const auto& l : t.lines) text_width = std::max(text_width, static_cast<int>(l.size()));
  int height = static_cast<int>(t.lines.size()) + 2;
  // Text needs the frame and one blank column on both sides. The title gets a space at each end
  // and leaves at least a corner and one frame cell beside it. Three lines of at most 20
  // characters, without title or links, give 5 x 24.
  int width = std::max({text_width + 4, static_cast<int>(t.title.size()) + 6, static_cast<int>(footer.size()) + 4});
  // A given size can only enlarge the window; the extra rows and columns stay blank below and to
  // the right of the text.
  if (t.size) {
    if (t.size->first < height || t.size->second < width) {
      fail(t.line, "the text needs " + std::to_string(height) + " x " + std::to_string(width) + ", more than .size gives");
      return {};
    }
    height = t.size->first;
    width = t.size->second;
  }
  if (height > 25 || width > 80) {
    fail(t.line, "a window of " + std::to_string(height) + " x " + std::to_string(width) + " is larger than the screen");
    return {};
  }
  // Positions count from 1: a window 10 rows high may start at row 16 and end on 25, but not at
  // row 17.
  if (t.at && (t.at->first < 1 || t.at->second < 1 || t.at->first + height - 1 > 25 || t.at->second + width - 1 > 80)) {
    fail(t.line, ".at puts the window outside the screen");
    return {};
  }
  // The record holds the link count in one byte.
  if (t.links.size() > 255) {
    fail(t.line, "more than 255 links");
    return {};
  }
  const uint8_t text_colour = t.colours[0], frame = t.colours[1], link_colour = t.colours[2], highlight = t.colours[3];
  const size_t cells = static_cast<size_t>(height * width);
  std::vector<uint8_t> chars(cells, ' '), colours(cells, text_colour);
  for (int c = 0; c < width; ++c) {
    // Double-line frame characters of code page 437. Title and footer are drawn afterwards because
    // they overwrite part of this frame.
    put_text(chars, colours, width, 0, c, std::string(1, static_cast<char>(c == 0 ? 0xC9 : c == width - 1 ? 0xBB : 0xCD)), frame);
    put_text(chars, colours, width, height - 1, c, std::string(1, static_cast<char>(c == 0 ? 0xC8 : c == width - 1 ? 0xBC : 0xCD)), frame);
  }
  for (int r = 1; r < height - 1; ++r) {
    put_text(chars, colours, width, r, 0, "\xBA", frame);
    put_text(chars, colours, width, r, width - 1, "\xBA", frame);
  }
  if (!t.title.empty()) {
    const std::string title = " " + t.title + " ";
    put_text(chars, colours, width, 0, (width - static_cast<int>(title.size())) / 2, title, frame);
  }
  put_text(chars, colours, width, height - 1, (width - static_cast<int>(footer.size())) / 2, footer, frame);
  for (size_t i = 0; i < t.lines.size(); ++i) put_text(chars, colours, width, static_cast<int>(i) + 1, 2, t.lines[i], text_colour);

  std::vector<uint8_t> table;
  const bool single = t.links.size() == 1;
  for (auto& [line_index, l] : t.links) {
    l.row = static_cast<int>(line_index) + 2;
    l.column += 3;
    // RETURN is accepted as a target without a topic of that name.
    if (!names.count(l.target) && l.target != help_topic_name("RETURN"))
      fail(l.line, "the link leads to " + l.target + ", which is no topic");
    // Recolours cells already drawn, so it must follow the loop that puts the text lines.
    for (int k = 0; k < l.width; ++k) colours[static_cast<size_t>((l.row - 1) * width + l.column - 1 + k)] = link_colour;
    const size_t at = table.size();
    // A lone link has a layout of its own, with neither width nor colours; its cells are coloured
    // in the window all the same.
    if (single) {
      table.resize(at + hl::kSingleLinkSize);
      table[at + hl::kSingleLinkRow] = static_cast<uint8_t>(l.row);
      table[at + hl::kSingleLinkColumn] = static_cast<uint8_t>(l.column);
      std::copy(l.target.begin(), l.target.end(), table.begin() + static_cast<long>(at + hl::kSingleLinkTopic));
    } else {
      table.resize(at + hl::kLinkSize);
      table[at + hl::kLinkRow] = static_cast<uint8_t>(l.row);
      table[at + hl::kLinkColumn] = static_cast<uint8_t>(l.column);
      table[at + hl::kLinkWidth] = static_cast<uint8_t>(l.width);
      table[at + hl::kLinkHighlight] = highlight;
      table[at + hl::kLinkNormal] = link_colour;
      std::copy(l.target.begin(), l.target.end(), table.begin() + static_cast<long>(at + hl::kLinkTopic));
    }
  }
  const auto block1 = encode_second_format(chars), block2 = encode_second_format(colours);
  std::vector<uint8_t> record(hl::kHeadSize + table.size() + block1.size() + block2.size());
  put_u16(record.data() + hl::kBlock1Length, static_cast<uint16_t>(block1.size()));
  put_u16(record.data() + hl::kBlock2Length, static_cast<uint16_t>(block2.size()));
  record[hl::kHeight] = static_cast<uint8_t>(height);
  record[hl::kWidth] = static_cast<uint8_t>(width);
  // Without .at both position bytes stay zero.
  if (t.at) {
    record[hl::kRow] = static_cast<uint8_t>(hl::kFixedPosition + t.at->first);
    record[hl::kColumn] = static_cast<uint8_t>(t.at->second);
  }
  record[hl::kLinkCount] = static_cast<uint8_t>(t.links.size());
  auto at = std::copy(table.begin(), table.end(), record.begin() + hl::kHeadSize);
  at = std::copy(block1.begin(), block1.end(), at);
  std::copy(block2.begin(), block2.end(), at);
  return record;
}

}  // namespace

std::vector<uint8_t> compile_help(const std::vector<SourceFile>& sources, std::vector<CompileError>& errors) {
  Parser parser(errors);
  for (const auto& s : sources) parser.parse(s);
  std::set<std::string> names;
  for (auto& t : parser.topics) {
    const std::string name = help_topic_name(t.name);
    // Names are compared after conversion, so two spellings that convert to the same name clash.
    if (!names.insert(name).second) errors.push_back({t.file, t.line, "topic " + t.name + " is defined twice"});
  }
  if (parser.topics.empty()) errors.push_back({sources.empty() ? std::string() : sources.front().name, 0, "no topics"});

  std::vector<uint8_t> out(hl::kHeaderSize);
  put_u16(out.data() + hl::kFormat, hl::kSecondFormat);
  // The map puts the index in name order, whatever the order of the sources.
  std::map<std::string, uint32_t> index;
  for (auto& t : parser.topics) {
    const auto record = build_topic(t, names, errors);
    // The offset is taken before the record is appended; the first topic therefore starts right
    // after the header.
    index.emplace(help_topic_name(t.name), static_cast<uint32_t>(out.size()));
    out.insert(out.end(), record.begin(), record.end());
  }
  // Known only now that the last record is in, so the header field is filled in afterwards.
  put_u32(out.data() + hl::kIndexOffset, static_cast<uint32_t>(out.size()));
  for (const auto& [name, offset] : index) {
    uint8_t entry[hl::kIndexEntrySize] = {};
    std::copy(name.begin(), name.end(), entry + hl::kIndexName);
    put_u32(entry + hl::kIndexTopicOffset, offset);
    out.insert(out.end(), entry, entry + hl::kIndexEntrySize);
  }
  return out;
}

int compile_help_files(const std::vector<std::string>& source_paths, const std::string& output_path) {
  std::vector<SourceFile> sources;
  std::vector<CompileError> errors;
  for (const auto& path : source_paths) {
    std::ifstream in(path, std::ios::binary);
    if (!in) {
      errors.push_back({path, 0, "cannot be read"});
      continue;
    }
    std::ostringstream text;
    text << in.rdbuf();
    sources.push_back({path, text.str()});
  }
  std::vector<uint8_t> bytes;
  // With a source unreadable nothing is compiled, since links to its topics would be reported as
  // leading nowhere.
  if (errors.empty()) bytes = compile_help(sources, errors);
  if (errors.empty()) {
    // Written beside the target and renamed over it, so a failed write leaves the previous output
    // as it was.
    const std::string temporary = output_path + ".new";
    std::ofstream out(temporary, std::ios::binary | std::ios::trunc);
    out.write(reinterpret_cast<const char*>(bytes.data()), static_cast<std::streamsize>(bytes.size()));
    // Closing flushes the buffer, so a full disk may show only here; the stream is tested after
    // it.
    out.close();
    if (!out || std::rename(temporary.c_str(), output_path.c_str()) != 0) {
      std::remove(temporary.c_str());
      errors.push_back({output_path, 0, "cannot be written"});
    }
  }
  for (const auto& e : errors) std::cerr << e.file << ':' << e.line << ": " << e.message << '\n';
  return errors.empty() ? 0 : 1;
}

}  // namespace vd::helpc

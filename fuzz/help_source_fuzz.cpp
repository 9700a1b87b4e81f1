// Fuzz target: the help compiler on a source file from arbitrary bytes. A source it refuses gets
// messages that name a line of the source; a source it takes gives a help file that the
// program's help reader reads back whole:
//  - the second format, and an index of exactly the topics the source names;
//  - every topic a window that fits the screen, framed, whose cells are all the window's own
//    (no colour the compiler let through makes a cell show what lies beneath);
//  - every line of plain text (printable ASCII, no braces) on its row, from the third column;
//  - every link inside the frame, in the link colour of its window, to a topic of the file or
//    to RETURN.
#include <stdlib.h>
#include <unistd.h>

#include <algorithm>
#include <cstddef>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <fstream>
#include <set>
#include <sstream>
#include <string>
#include <vector>

#include "runtime/screen/help_file.h"
#include "tools/help_compiler/help_compiler.h"

namespace {

std::string g_file;

[[noreturn]] void finding(const std::string& what) {
  std::fprintf(stderr, "\n*** FINDING: %s\n", what.c_str());
  std::abort();
}

// What the source says, read as its syntax is written down: the topics in order, and for each
// its text lines (in order) and whether .size or .at shapes its window.
struct SourceTopic {
  std::string name;
  std::vector<std::string> lines;
};

std::vector<SourceTopic> read_source(const std::string& text, int& line_count) {
  std::vector<SourceTopic> topics;
  std::istringstream in(text);
  std::string raw;
  bool inside = false;
  line_count = 0;
  while (std::getline(in, raw)) {
    ++line_count;
    if (!raw.empty() && raw.back() == '\r') raw.pop_back();
    if (!raw.empty() && raw[0] == '#') continue;
    if (!raw.empty() && raw[0] == '.') {
      std::istringstream words(raw.substr(1));
      std::string directive, name;
      words >> directive;
      if (directive == "topic") {
        std::getline(words, name);
        name.erase(0, name.find_first_not_of(' '));
        topics.push_back({vd::help_topic_name(name), {}});
        inside = true;
      } else if (directive == "end") {
        inside = false;
      }
      continue;
    }
    if (inside) topics.back().lines.push_back(raw);
  }
  return topics;
}

bool plain(const std::string& line) {
  return std::all_of(line.begin(), line.end(), [](char c) { return c >= 0x20 && c < 0x7F && c != '{' && c != '}'; });
}

}  // namespace

extern "C" int LLVMFuzzerInitialize(int*, char***) {
  char dir[] = "/tmp/VHXXXXXX";
  if (!mkdtemp(dir)) std::abort();
  g_file = std::string(dir) + "/FUZZ.HLP";
  return 0;
}

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  const std::string text(reinterpret_cast<const char*>(data), size);
  std::vector<vd::helpc::CompileError> errors;
  const std::vector<uint8_t> bytes = vd::helpc::compile_help({{"fuzz.txt", text}}, errors);
  int lines = 0;
  const std::vector<SourceTopic> topics = read_source(text, lines);
  if (!errors.empty()) {
    for (const auto& e : errors)
      if (e.message.empty() || e.line < 0 || e.line > lines) finding("a message without its line: " + e.message);
    return 0;
  }
  std::ofstream(g_file, std::ios::binary | std::ios::trunc)
      .write(reinterpret_cast<const char*>(bytes.data()), static_cast<std::streamsize>(bytes.size()));
  const auto file = vd::HelpFile::open(g_file);
  if (!file) finding("the help file cannot be opened");
  if (file->format() != vd::help_layout::kSecondFormat) finding("not the second format");
  const std::vector<vd::HelpIndexEntry> index = file->read_index();
  std::set<std::string> named, indexed;
  for (const SourceTopic& t : topics) named.insert(t.name);
  for (const vd::HelpIndexEntry& e : index) indexed.insert(e.name);
  if (named != indexed || index.size() != topics.size()) finding("the index is not the source's topics");

  for (const SourceTopic& source : topics) {
    const auto entry = std::find_if(index.begin(), index.end(), [&](const auto& e) { return e.name == source.name; });
    const auto t = file->read_topic(entry->offset, file->format());
    if (!t) finding("topic " + source.name + " cannot be read back");
    if (t->height < 2 || t->height > 25 || t->width < 4 || t->width > 80) finding("topic " + source.name + " does not fit");
    if (t->cells.size() != static_cast<size_t>(t->height * t->width)) finding("topic " + source.name + ": cells missing");
    for (const vd::HelpCell& c : t->cells)
      if (c.kind != vd::HelpCellKind::Own) finding("topic " + source.name + " has a cell that shows what lies beneath");
    const auto at = [&](int row, int column) -> const vd::HelpCell& {  // 1-based in the window
      return t->cells[static_cast<size_t>((row - 1) * t->width + column - 1)];
    };
    if (at(1, 1).character != 0xC9 || at(t->height, t->width).character != 0xBC) finding("topic " + source.name + " has no frame");
    // Trailing empty lines are dropped: the text rows are the lines up to the last one with text.
    for (size_t i = 0; i < source.lines.size() && static_cast<int>(i) + 2 < t->height; ++i) {
      const std::string& line = source.lines[i];
      if (!plain(line)) continue;
      for (size_t k = 0; k < line.size(); ++k)
        if (at(static_cast<int>(i) + 2, static_cast<int>(k) + 3).character != static_cast<uint8_t>(line[k]))
          finding("topic " + source.name + ": line " + std::to_string(i + 1) + " is not on its row");
    }
    for (const vd::HelpLink& l : t->links) {
      if (l.topic != vd::help_topic_name("RETURN") && !indexed.count(l.topic))
        finding("topic " + source.name + " links to " + l.topic + ", which the file lacks");
      if (l.row < 2 || l.row > t->height - 1 || l.column < 2 || l.column > t->width - 1)
        finding("topic " + source.name + " has a link on its frame");
      if (t->links.size() == 1) continue;  // a single link keeps no width or colours
      if (l.width < 1 || l.column + l.width - 1 > t->width - 1) finding("topic " + source.name + ": a link leaves its window");
      for (int k = 0; k < l.width; ++k)
        if (at(l.row, l.column + k).colour != l.normal)
          finding("topic " + source.name + ": a link's text is not in its colour");
    }
  }
  return 0;
}

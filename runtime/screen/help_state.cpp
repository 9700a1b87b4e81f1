/*
 * Keeps one shared HelpState and decides, request by request, whether the help file's index can be
 * reused or must be read. set_help names the file and discards the old index; open_help_file then
 * finds the file, reads the index and charges its size to conventional memory. find_help_topic
 * searches that index, so it finds nothing until a request has ended in Ready. Topic names go
 * through help_topic_name before they are stored or compared.
 */
#include "runtime/screen/help_state.h"

#include <algorithm>

#include "platform/memory.h"
#include "runtime/screen/help_locate.h"

namespace vd {

namespace hl = help_layout;

namespace {

void drop_index(HelpState& s) {
  auto& memory = platform::conventional_memory();
  // The release is capped at what is in use, and counted is then zeroed so that a second call
  // gives nothing back twice.
  memory.release(std::min(s.counted, memory.used()));
  s.counted = 0;
  s.index.clear();
  s.format = 0;
}

std::string directory_to_search(HelpState& s) {
  if (s.program_directory.empty()) s.program_directory = running_program_directory();
  return s.program_directory;
}

}  // namespace

void HelpState::reset() {
  drop_index(*this);
  file_name = std::string(kProgramHelpFile);
  handle = HelpHandle::NotOpened;
  default_topic = help_topic_name("");
  topic = default_topic;
  program_directory.clear();
}

HelpState& help_state() {
  static HelpState state = [] {
    HelpState s;
    s.file_name = std::string(kProgramHelpFile);
    s.default_topic = s.topic = help_topic_name("");
    return s;
  }();
  return state;
}

void set_help(std::optional<std::string_view> file, std::optional<std::string_view> topic) {
  HelpState& s = help_state();
  if (file) {
    // The cut comes before the extension is added, so a 78-character name without one grows to 82.
    std::string name(file->substr(0, std::min(file->size(), kHelpFileNameMax)));
    for (char& c : name)
      if (c >= 'a' && c <= 'z') c = static_cast<char>(c - 'a' + 'A');
    const size_t base = name.find_last_of("/\\:");
    const size_t dot = name.rfind('.');
    // A dot counts only after the last separator: "A.B/HELP" becomes "A.B/HELP.HLP", while
    // "DIR/HELP." already has its dot and stays as it is.
    const bool has_extension = dot != std::string::npos && (base == std::string::npos || dot > base);
    // A blank name stays blank: it names no file.
    if (!has_extension && name.find_first_not_of(' ') != std::string::npos) name += ".HLP";
    s.file_name = std::move(name);
    drop_index(s);
    s.handle = HelpHandle::NotOpened;
  }
  if (topic) s.default_topic = s.topic = help_topic_name(*topic);
}

void set_help_topic(std::string_view topic) { help_state().topic = help_topic_name(topic); }

const std::string& help_topic() { return help_state().topic; }

bool help_topic_blank(std::string_view topic) { return topic.find_first_not_of(' ') == std::string_view::npos; }

HelpRequest open_help_file() {
  HelpState& s = help_state();
  HelpRequest r;
  // True for Unusable as well as NotOpened, so a request after a failure tries the whole opening
  // again.
  const bool first = s.handle != HelpHandle::Open;
  const auto path = help_topic_blank(s.file_name) ? std::nullopt : locate_help_file(s.file_name, directory_to_search(s));
  if (path) r.file = HelpFile::open(*path);
  if (!r.file) {
    // Once an index has been read, a file that cannot be opened leaves the handle Open and the
    // index in place; a later request can use them if the file is back.
    r.result = first ? HelpOpen::NoHelp : HelpOpen::FileNotFound;
    if (first) s.handle = HelpHandle::Unusable;
    return r;
  }
  const uint16_t format = r.file->format();
  const bool known = format == hl::kFirstFormat || format == hl::kSecondFormat;
  if (!first) {
    if (known && format == s.format) {
      r.result = HelpOpen::Ready;
      return r;
    }
    // The file was replaced by one this index does not describe: start again from the beginning.
    drop_index(s);
    s.handle = HelpHandle::Unusable;
    r.file.reset();
    r.result = HelpOpen::NoHelp;
    return r;
  }
  if (!known) {
    s.handle = HelpHandle::Unusable;
    r.file.reset();
    // The result is still NoHelp here, its initial value; the same holds when the memory
    // reservation below fails.
    return r;
  }
  auto index = r.file->read_index();
  const size_t bytes = index.size() * hl::kIndexEntrySize;
  // The index is charged by its entry size in the file, not by what the vector occupies. Reserving
  // before the state is changed means a refusal leaves no partly stored index or count.
  if (!platform::conventional_memory().reserve(bytes)) {
    s.handle = HelpHandle::Unusable;
    r.file.reset();
    return r;
  }
  drop_index(s);
  s.index = std::move(index);
  s.counted = bytes;
  s.format = format;
  s.handle = HelpHandle::Open;
  r.result = HelpOpen::Ready;
  return r;
}

const HelpIndexEntry* find_help_topic(std::string_view topic) {
  const auto& index = help_state().index;
  const std::string name = help_topic_name(topic);
  // The binary search relies on the index being sorted by name and yields the first entry not
  // below the name, hence the equality test. The pointer returned goes into the vector and is good
  // only until the index is dropped or replaced.
  const auto it = std::lower_bound(index.begin(), index.end(), name,
                                   [](const HelpIndexEntry& e, const std::string& n) { return e.name < n; });
  return it != index.end() && it->name == name ? &*it : nullptr;
}

}  // namespace vd

// The help state: which help file the program names, its index once read, the default topic and
// the topic in effect. The first request after the file was named reads its index; later ones
// open the file again (same search) and use the index already read.
#pragma once

#include <cstddef>
#include <cstdint>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "runtime/screen/help_file.h"

namespace vd {

inline constexpr size_t kHelpFileNameMax = 78;
inline constexpr std::string_view kProgramHelpFile = "VALDERON.HLP";

enum class HelpHandle { NotOpened, Open, Unusable };

struct HelpState {
  std::string file_name;             // upper case, with extension
  HelpHandle handle = HelpHandle::NotOpened;
  uint16_t format = 0;
  std::vector<HelpIndexEntry> index; // sorted by name
  size_t counted = 0;                // conventional memory the index holds
  std::string default_topic;         // 8 characters
  std::string topic;                 // in effect: 8 characters, upper case, blank padded
  // Searched after PATH; empty: the directory of the running program, found when needed.
  std::string program_directory;

  void reset();  // the program's help file, no topic, nothing read
};
HelpState& help_state();

// file given: it becomes the help file name (upper case, cut at 78, ".HLP" added when the name
// has no extension) and the file counts as not opened yet; topic given: it becomes the default
// topic and the topic in effect.
void set_help(std::optional<std::string_view> file, std::optional<std::string_view> topic = std::nullopt);
// The topic in effect (a field's, else its screen's, else the default topic).
void set_help_topic(std::string_view topic);
const std::string& help_topic();
bool help_topic_blank(std::string_view topic);

// What a request for help found.
enum class HelpOpen {
  Ready,          // the file is open and its index read
  NoHelp,         // "No help is available": the next request starts from the beginning again
  FileNotFound,   // "Help file cannot be found"
};
struct HelpRequest {
  HelpOpen result = HelpOpen::NoHelp;
  std::optional<HelpFile> file;
};
HelpRequest open_help_file();

// The index entry of a topic (any case; blank padded to 8).
const HelpIndexEntry* find_help_topic(std::string_view topic);

}  // namespace vd

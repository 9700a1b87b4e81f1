#include "runtime/files/open_files_log.h"

#include <cstdio>

#include "runtime/core/halt_log.h"
#include "runtime/files/file_control.h"
#include "runtime/files/open_file_table.h"

namespace vd {

namespace {

const char* kind_name(OpenKind kind) {
  switch (kind) {
    case OpenKind::File: return "FILE";
    case OpenKind::Key: return "KEY";
    case OpenKind::Index: return "INDX";
    case OpenKind::Memo: return "MEMO";
    case OpenKind::Dos: return "DOS";
    case OpenKind::Report: return "RPT";
    case OpenKind::Other: break;
  }
  return "OTHR";
}

// The state letters of a data file. Its entry is owned by its declaration once the file is open
// (by the data file itself for the moment CREATE writes it: then it counts as open).
std::string state_letters(const OpenFileEntry& e) {
  if (e.kind != OpenKind::File) return "   ";
  const FileControl* f = find_control(*static_cast<const DeclaredFile*>(e.owner));
  if (!f) return "O  ";
  std::string s(3, ' ');
  s[0] = !f->open() ? 'C' : f->shared() ? 'S' : 'O';
  if (f->data.header.attributes & 0x0001) s[1] = 'L';
  if (f->read_only()) s[2] = 'R';
  return s;
}

}  // namespace

std::vector<std::string> open_files_log_lines() {
  std::vector<std::string> lines;
  int number = 0;
  for (const OpenFileEntry& e : open_files().entries()) {
    char head[32];
    std::snprintf(head, sizeof head, "%3d| %02X %4.4s %s ", ++number, static_cast<unsigned>(e.handle) & 0xFF,
                  kind_name(e.kind), state_letters(e).c_str());
    std::string line = head + e.path.substr(0, 78);
    line.erase(line.find_last_not_of(' ') + 1);
    lines.push_back(std::move(line));
  }
  return lines;
}

void install_open_files_log() { set_open_files_lister(open_files_log_lines); }

}  // namespace vd

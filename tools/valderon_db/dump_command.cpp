// dump and export: the live records of a set as CSV, written as they are read (the memory taken
// does not grow with the set). dump writes every column with the record number first, in
// record-number order or in the order of a key; export writes the cards in the columns import
// reads, in record-number order, so that every card is in it (a card whose name and year are
// blank is in no name key), into a file that takes its name only once it is complete.
#include <fcntl.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <cstdio>
#include <cstring>

#include "app/files.h"
#include "platform/dos_names.h"
#include "runtime/core/errors.h"
#include "runtime/files/declaration_check.h"
#include "runtime/files/file_statements.h"
#include "tools/valderon_db/card_rows.h"
#include "tools/valderon_db/commands.h"
#include "tools/valderon_db/csv.h"
#include "tools/valderon_db/export_row.h"
#include "tools/valderon_db/file_sets.h"
#include "tools/valderon_db/progress.h"
#include "tools/valderon_db/raw_records.h"
#include "tools/valderon_db/temporary_file.h"

namespace vd::db {

namespace {

// Walks the open set in the chosen order, calling row for each live record read.
template <typename Row>
void walk(DeclaredFile& file, std::optional<size_t> key, Row row) {
  if (key) set(key_of(file, *key));
  else set(file);
  for (;;) {
    next(file);
    if (error_code() != 0) break;  // 33: past the last record
    row();
  }
}

// A key by its name, with or without the file prefix ("NAME_KEY", "car:name_key").
std::optional<size_t> find_key(const FileDeclaration& d, std::string_view name) {
  for (size_t k = 0; k < d.keys.size(); ++k) {
    const std::string_view full = d.keys[k].name;
    const size_t colon = full.find(':');
    if (platform::dos_same_name(full, name) ||
        (colon != std::string_view::npos && platform::dos_same_name(full.substr(colon + 1), name)))
      return k;
  }
  return std::nullopt;
}

// A set whose declaration is damaged is not opened by the engine (it stops with 42, naming a key
// file), but its records can be read straight from their slots when they lie where the program
// declares them: the path of its data file then, after a word on standard error.
std::optional<std::string> read_directly(const FileSet& set) {
  const std::optional<std::string> path = existing_data_path(set);
  if (!path) return std::nullopt;
  const DeclarationCheck c = check_declaration(*path, set.file->declaration);
  if (!c.damaged || !c.records_where_declared) return std::nullopt;
  std::fprintf(stderr, "valderon-db: %.*s: the declaration in its data file is damaged (`valderon-db check` names "
                       "it, `valderon-db repair` writes it back): the cards are read straight from the records\n",
               static_cast<int>(set.name.size()), set.name.data());
  return path;
}

bool write_all(std::FILE* out, const std::string& text) {
  return std::fwrite(text.data(), 1, text.size(), out) == text.size();
}

}  // namespace

int dump_command(const Args& args) {
  std::optional<std::string> set_name, key_name;
  bool physical = false;
  for (size_t i = 0; i < args.size(); ++i) {
    if (args[i] == "--physical") {
      physical = true;
    } else if (args[i] == "--key" || args[i] == "--key=") {
      if (args[i] == "--key=" || i + 1 >= args.size()) {
        std::string known;
        for (const FileSet& s : all_sets())
          for (const KeyDeclaration& k : s.file->declaration.keys)
            known += (known.empty() ? "" : ", ") + std::string(k.name);
        std::fprintf(stderr, "valderon-db: dump: --key wants the name of a key (%s)\n", known.c_str());
        return kCannot;
      }
      key_name = args[++i];
    } else if (args[i].rfind("--key=", 0) == 0) {
      key_name = args[i].substr(6);
    } else if (!set_name && args[i].rfind("-", 0) != 0) {
      set_name = args[i];
    } else {
      std::fprintf(stderr, "valderon-db: dump: unexpected %s\n", args[i].c_str());
      return kCannot;
    }
  }
  if (physical && key_name) {
    std::fprintf(stderr, "valderon-db: dump: --key and --physical exclude each other\n");
    return kCannot;
  }
  const std::optional<FileSet> set = find_set(set_name.value_or("CARDS2"));
  if (!set) {
    std::fprintf(stderr, "valderon-db: unknown file set %s (CARDS2 or CONFIG2)\n", set_name->c_str());
    return kCannot;
  }
  DeclaredFile& file = *set->file;
  std::optional<size_t> key;
  if (key_name) {
    key = find_key(file.declaration, *key_name);
    if (!key) {
      std::string known;
      for (const KeyDeclaration& k : file.declaration.keys) known += (known.empty() ? "" : ", ") + std::string(k.name);
      std::fprintf(stderr, "valderon-db: %.*s has no key %s (its keys: %s)\n", static_cast<int>(set->name.size()),
                   set->name.data(), key_name->c_str(), known.c_str());
      return kCannot;
    }
  }
  const std::optional<std::string> direct = read_directly(*set);
  if (direct && key) {
    std::fprintf(stderr, "valderon-db: dump: the keys cannot be used until `valderon-db repair` has mended the "
                         "declaration; without --key the records are read\n");
    return kCannot;
  }
  if (!direct && !share_for_reading(*set)) return kCannot;

  const std::vector<Column> columns = columns_of(file.declaration);
  std::vector<std::string> header{"record"};
  for (const Column& c : columns) header.push_back(c.name);
  bool ok = write_all(stdout, csv_line(header));
  auto dump_row = [&](uint32_t record) {
    std::vector<std::string> row{std::to_string(record)};
    for (std::string& t : row_of(file, columns)) row.push_back(std::move(t));
    ok = ok && write_all(stdout, csv_line(row));
  };
  if (direct) {
    if (!walk_records_directly(file, *direct, dump_row)) return kCannot;
  } else {
    walk(file, key, [&] { dump_row(pointer(file)); });
    close(file);
  }
  ok = std::fflush(stdout) == 0 && ok;
  if (!ok) {
    std::fprintf(stderr, "valderon-db: dump: cannot write the output\n");
    return kCannot;
  }
  return kDone;
}

int export_command(const Args& args, const std::string& csv_path) {
  if (std::find(args.begin(), args.end(), "--sqlite") != args.end()) {
    if (args.size() != 2) {
      std::fprintf(stderr, "valderon-db: export --sqlite wants one file name (FILE.db)\n");
      return kCannot;
    }
    return sqlite_export_command(csv_path);
  }
  if (args.size() != 1) {
    std::fprintf(stderr, "valderon-db: export wants one file name (FILE.csv, or - for standard output)\n");
    return kCannot;
  }
  // The cards go out as they are read, into a temporary file beside the one named, which takes
  // that name only when every card is in it: an export that fails half way leaves any earlier
  // file of that name as it was.
  const bool to_stdout = csv_path == "-";
  std::optional<TemporaryFile> temporary;
  std::FILE* out = stdout;
  if (!to_stdout) {
    temporary.emplace(csv_path);
    out = temporary->made() ? ::fdopen(temporary->fd(), "wb") : nullptr;
    if (!out) {
      std::fprintf(stderr, "valderon-db: export: cannot write %s: %s\n", csv_path.c_str(), std::strerror(errno));
      return kCannot;
    }
    temporary->release();  // the stream has it now
  }
  // Whatever way the command ends without the file in place, the temporary file goes with it.
  struct Closing {
    std::FILE*& out;
    bool to_stdout;
    ~Closing() {
      if (!to_stdout && out) std::fclose(out);
    }
  } closing{out, to_stdout};
  auto give_up = [&](const char* why) {
    const int saved = errno;
    if (saved == ENOSPC || saved == EDQUOT || saved == EFBIG)
      std::fprintf(stderr, "valderon-db: export: the disk is full: %s was not written\n", csv_path.c_str());
    else
      std::fprintf(stderr, "valderon-db: export: %s %s: %s\n", why, csv_path.c_str(), std::strerror(saved));
    return kCannot;
  };

  const FileSet set{"CARDS2", &app::CARDS2};
  const std::optional<std::string> direct = read_directly(set);
  if (!direct && !share_for_reading(set)) return kCannot;
  const std::vector<Column> columns = columns_of(app::CARDS2.declaration);
  std::vector<std::string> header;
  for (const Column& c : columns) header.push_back(c.name);
  bool ok = write_all(out, csv_line(header));
  size_t cards = 0;
  const uint64_t total = direct ? live_records_counted(*direct) : static_cast<uint64_t>(records(app::CARDS2));
  progress_start("exported", total);
  std::string line;
  auto export_row = [&](uint32_t) {
    line.clear();
    append_csv_row(app::CARDS2, columns, line);
    ok = ok && write_all(out, line);
    progress_step(++cards);
  };
  if (direct) {
    ok = walk_records_directly(app::CARDS2, *direct, export_row) && ok;
  } else {
    walk(app::CARDS2, std::nullopt, [&] { export_row(0); });
    close(app::CARDS2);
  }
  progress_end();
  if (!ok || std::fflush(out) != 0) return give_up("writing");
  if (!to_stdout) {
    if (::fsync(::fileno(out)) != 0) return give_up("writing");
    const int closed = std::fclose(out);
    out = nullptr;
    if (closed != 0) {
      std::fprintf(stderr, "valderon-db: export: writing %s failed: %s\n", csv_path.c_str(), std::strerror(errno));
      return kCannot;
    }
    if (std::rename(temporary->path().c_str(), csv_path.c_str()) != 0) {
      const int saved = errno;
      std::fprintf(stderr, "valderon-db: export: cannot put %s in place: %s\n", csv_path.c_str(), std::strerror(saved));
      return kCannot;
    }
    temporary->keep();
  }
  std::fprintf(stderr, "valderon-db: exported %zu card%s\n", cards, cards == 1 ? "" : "s");
  return kDone;
}

}  // namespace vd::db

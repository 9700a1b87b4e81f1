// dump and export: the live records of a set as CSV. dump writes every column with the record
// number first, in record-number order or in the order of a key; export writes the cards in the
// columns import reads, in record-number order, so that every card is in it (a card whose name
// and year are blank is in no name key).
#include <cerrno>
#include <cstdio>
#include <cstring>

#include "app/files.h"
#include "platform/dos_names.h"
#include "runtime/core/errors.h"
#include "runtime/files/file_statements.h"
#include "tools/valderon_db/card_rows.h"
#include "tools/valderon_db/commands.h"
#include "tools/valderon_db/csv.h"
#include "tools/valderon_db/file_sets.h"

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
  if (!share_for_reading(*set)) return kCannot;

  const std::vector<Column> columns = columns_of(file.declaration);
  std::vector<std::string> header{"record"};
  for (const Column& c : columns) header.push_back(c.name);
  bool ok = write_all(stdout, csv_line(header));
  walk(file, key, [&] {
    std::vector<std::string> row{std::to_string(pointer(file))};
    for (std::string& t : row_of(file, columns)) row.push_back(std::move(t));
    ok = ok && write_all(stdout, csv_line(row));
  });
  close(file);
  ok = std::fflush(stdout) == 0 && ok;
  if (!ok) {
    std::fprintf(stderr, "valderon-db: dump: cannot write the output\n");
    return kCannot;
  }
  return kDone;
}

int export_command(const Args& args, const std::string& csv_path) {
  if (args.size() != 1) {
    std::fprintf(stderr, "valderon-db: export wants one file name (FILE.csv, or - for standard output)\n");
    return kCannot;
  }
  const FileSet set{"CARDS2", &app::CARDS2};
  if (!share_for_reading(set)) return kCannot;

  // The whole text first: a file is written only when every card was read.
  const std::vector<Column> columns = columns_of(app::CARDS2.declaration);
  std::vector<std::string> header;
  for (const Column& c : columns) header.push_back(c.name);
  std::string text = csv_line(header);
  size_t cards = 0;
  walk(app::CARDS2, std::nullopt, [&] {
    text += csv_line(row_of(app::CARDS2, columns));
    ++cards;
  });
  close(app::CARDS2);

  const bool to_stdout = csv_path == "-";
  std::FILE* out = to_stdout ? stdout : std::fopen(csv_path.c_str(), "wb");
  if (!out) {
    std::fprintf(stderr, "valderon-db: export: cannot write %s: %s\n", csv_path.c_str(), std::strerror(errno));
    return kCannot;
  }
  bool ok = write_all(out, text);
  ok = (to_stdout ? std::fflush(out) == 0 : std::fclose(out) == 0) && ok;
  if (!ok) {
    std::fprintf(stderr, "valderon-db: export: writing %s failed\n", csv_path.c_str());
    return kCannot;
  }
  std::fprintf(stderr, "valderon-db: exported %zu card%s\n", cards, cards == 1 ? "" : "s");
  return kDone;
}

}  // namespace vd::db

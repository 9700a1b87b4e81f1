// export --sqlite FILE: every card of CARDS2 into a new SQLite database (sqlite_cards.h), in
// record-number order, read shared. The database is written under a temporary name beside FILE,
// synced, and only then takes FILE's name, so an export that fails or is interrupted leaves an
// earlier FILE as it was and no half-written database behind.
#include <fcntl.h>
#include <unistd.h>

#include <cerrno>
#include <csignal>
#include <cstdio>
#include <cstring>

#include "app/files.h"
#include "platform/cp437.h"
#include "tools/valderon_db/card_figures.h"
#include "tools/valderon_db/card_passes.h"
#include "tools/valderon_db/commands.h"
#include "tools/valderon_db/file_sets.h"
#include "tools/valderon_db/progress.h"
#include "tools/valderon_db/sqlite_cards.h"
#include "tools/valderon_db/temporary_file.h"

namespace vd::db {

namespace {

using app::CARDS2;

int refused(const std::string& path, const std::string& why) {
  std::fprintf(stderr, "valderon-db: export: cannot write %s: %s\n", path.c_str(), why.c_str());
  return kCannot;
}

int full(const std::string& path) {
  std::fprintf(stderr, "valderon-db: export: the disk is full: %s was not written\n", path.c_str());
  return kCannot;
}

// The texts are made in buffers kept from card to card.
std::string_view utf8_into(std::string& out, std::string_view cp437) {
  out.clear();
  for (const char ch : cp437) {
    const auto b = static_cast<uint8_t>(ch);
    if (b >= 0x20 && b < 0x7F) out.push_back(ch);
    else platform::append_utf8(out, platform::cp437_to_unicode(b));
  }
  return out;
}

// The notes as the CSV export gives them: the rows without their trailing blanks joined by line
// feeds, the blank rows at the end left out.
std::string_view notes_into(std::string& out, const DeclaredFile& cards) {
  const FieldDef& def = cards.memo.def(app::CAR_NOTES);
  out.clear();
  std::string row;
  size_t kept = 0;  // out's length up to the last row that is not blank
  for (size_t line = 0; line < def.elements; ++line) {
    const uint8_t* at = cards.memo.data() + def.offset + line * def.shape.length;
    size_t n = def.shape.length;
    while (n > 0 && (at[n - 1] == ' ' || at[n - 1] == 0)) --n;
    if (line > 0) out.push_back('\n');
    utf8_into(row, std::string_view(reinterpret_cast<const char*>(at), n));
    out += row;
    if (n > 0) kept = out.size();
  }
  out.resize(kept);
  return out;
}

bool synced(const std::string& path) {
  const int fd = ::open(path.c_str(), O_RDONLY | O_CLOEXEC);
  if (fd < 0) return false;
  const bool ok = ::fsync(fd) == 0;
  return ::close(fd) == 0 && ok;
}

}  // namespace

int sqlite_export_command(const std::string& path) {
  if (path.empty() || path == "-")
    return refused(path.empty() ? "the database" : "standard output", "export --sqlite wants the name of a file");
  // SQLite takes an empty file as a new database; made here, so that no other file is taken.
  TemporaryFile file(path);
  if (!file.made()) return refused(path, std::strerror(errno));
  ::close(file.release());

  const FileSet set{"CARDS2", &CARDS2};
  if (!share_for_reading(set)) return kCannot;
  SqliteCards db;
  if (!db.create(file.path())) {
    close(CARDS2);
    return db.disk_full() ? full(path) : refused(path, db.error());
  }
  const CardView card(CARDS2);
  std::string texts[6];  // the five text fields and the notes, as UTF-8
  uint64_t cards = 0;
  bool added = true;
  const bool read = read_every_card(CARDS2, [&] {
    SqliteCard c;
    c.record = pointer(CARDS2);
    c.lastname = utf8_into(texts[0], card.text(app::CAR_LASTNAME));
    c.firstname = utf8_into(texts[1], card.text(app::CAR_FIRSTNAME));
    c.company = utf8_into(texts[2], card.text(app::CAR_COMPANY));
    c.number = utf8_into(texts[3], card.text(app::CAR_NUMBER));
    c.year = card.year();
    c.price = static_cast<double>(card.price_cents()) / 100.0;
    c.value = static_cast<double>(card.value_cents()) / 100.0;
    c.scanimage = utf8_into(texts[4], card.text(app::CAR_SCANIMAGE));
    c.notes = notes_into(texts[5], CARDS2);
    added = db.add(c);
    ++cards;
    return added;
  });
  close(CARDS2);
  if (!read) return kCannot;
  // The indexes take a while of their own after the cards, at a million cards a second or two.
  const bool terminal = added && isatty(STDERR_FILENO) == 1;
  if (terminal) std::fputs("valderon-db: making the indexes ...", stderr);
  const bool finished = added && db.finish();
  if (terminal) std::fputs("\r\x1b[K", stderr);
  if (!finished) return db.disk_full() ? full(path) : refused(path, db.error());
  if (!synced(file.path())) return errno == ENOSPC || errno == EDQUOT ? full(path) : refused(path, std::strerror(errno));
  if (std::rename(file.path().c_str(), path.c_str()) != 0) {
    std::fprintf(stderr, "valderon-db: export: cannot put %s in place: %s\n", path.c_str(), std::strerror(errno));
    return kCannot;
  }
  file.keep();
  std::fprintf(stderr, "valderon-db: exported %s card%s to the SQLite database %s\n", with_commas(cards).c_str(),
               cards == 1 ? "" : "s", path.c_str());
  return kDone;
}

}  // namespace vd::db

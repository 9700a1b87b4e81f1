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
#include "tools/valderon_db/card_figures.h"
#include "tools/valderon_db/card_passes.h"
#include "tools/valderon_db/card_rows.h"
#include "tools/valderon_db/commands.h"
#include "tools/valderon_db/file_sets.h"
#include "tools/valderon_db/progress.h"
#include "tools/valderon_db/sqlite_cards.h"

namespace vd::db {

namespace {

using app::CARDS2;

// The temporary file, removed when the export does not finish: on every way out of the command,
// and when a signal (Ctrl-C, a kill, a closed terminal) ends the program meanwhile.
char removed_on_signal[4096];

extern "C" void remove_and_end(int signo) {
  if (removed_on_signal[0]) ::unlink(removed_on_signal);
  std::signal(signo, SIG_DFL);
  std::raise(signo);
}

class Temporary {
 public:
  explicit Temporary(std::string path) : path_(std::move(path)) {
    if (path_.size() < sizeof removed_on_signal) std::memcpy(removed_on_signal, path_.c_str(), path_.size() + 1);
    for (int signo : {SIGINT, SIGTERM, SIGHUP}) std::signal(signo, remove_and_end);
  }
  ~Temporary() {
    for (int signo : {SIGINT, SIGTERM, SIGHUP}) std::signal(signo, SIG_DFL);
    removed_on_signal[0] = '\0';
    if (!kept_) ::unlink(path_.c_str());
  }
  Temporary(const Temporary&) = delete;
  Temporary& operator=(const Temporary&) = delete;
  const std::string& path() const { return path_; }
  void keep() { kept_ = true; }

 private:
  std::string path_;
  bool kept_ = false;
};

int refused(const std::string& path, const std::string& why) {
  std::fprintf(stderr, "valderon-db: export: cannot write %s: %s\n", path.c_str(), why.c_str());
  return kCannot;
}

int full(const std::string& path) {
  std::fprintf(stderr, "valderon-db: export: the disk is full: %s was not written\n", path.c_str());
  return kCannot;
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
  const std::string temporary = path + ".part" + std::to_string(::getpid());
  const int fd = ::open(temporary.c_str(), O_WRONLY | O_CREAT | O_EXCL | O_CLOEXEC, 0644);
  if (fd < 0) return refused(path, std::strerror(errno));
  ::close(fd);
  Temporary file(temporary);

  const FileSet set{"CARDS2", &CARDS2};
  if (!share_for_reading(set)) return kCannot;
  SqliteCards db;
  if (!db.create(file.path())) {
    close(CARDS2);
    return db.disk_full() ? full(path) : refused(path, db.error());
  }
  const std::vector<Column> columns = columns_of(CARDS2.declaration);
  const CardView card(CARDS2);
  uint64_t cards = 0;
  bool added = true;
  const bool read = read_every_card(CARDS2, [&] {
    const std::vector<std::string> row = row_of(CARDS2, columns);
    SqliteCard c;
    c.record = pointer(CARDS2);
    c.lastname = row[app::CAR_LASTNAME];
    c.firstname = row[app::CAR_FIRSTNAME];
    c.company = row[app::CAR_COMPANY];
    c.number = row[app::CAR_NUMBER];
    c.year = card.year();
    c.price = static_cast<double>(card.price_cents()) / 100.0;
    c.value = static_cast<double>(card.value_cents()) / 100.0;
    c.scanimage = row[app::CAR_SCANIMAGE];
    c.notes = row.back();  // the memo's column comes after the record's
    added = db.add(c);
    ++cards;
    return added;
  });
  close(CARDS2);
  if (!read) return kCannot;
  if (!added || !db.finish()) return db.disk_full() ? full(path) : refused(path, db.error());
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

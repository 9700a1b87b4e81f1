#include "platform/dos_share.h"

#include <fcntl.h>

#include <cerrno>
#include <initializer_list>

#include "platform/dos_error.h"

namespace vd::platform {

namespace {

flock range(short type, int64_t start, int64_t length) {
  flock fl{};
  fl.l_type = type;
  fl.l_whence = SEEK_SET;
  fl.l_start = start;
  fl.l_len = length;
  fl.l_pid = 0;  // required by the OFD commands
  return fl;
}

// Errors that mean the file system offers no locks: the open goes unchecked.
bool no_locks(int e) { return e == ENOLCK || e == EINVAL || e == EOPNOTSUPP || e == EBADF; }

void unlock_byte(int fd, int64_t at) {
  flock fl = range(F_UNLCK, at, 1);
  fcntl(fd, F_OFD_SETLK, &fl);
}

// Another description holds a lock on the byte (any lock conflicts with an exclusive one).
bool held_by_others(int fd, int64_t at, int64_t length = 1) {
  flock fl = range(F_WRLCK, at, length);
  if (fcntl(fd, F_OFD_GETLK, &fl) != 0) return false;
  return fl.l_type != F_UNLCK;
}

}  // namespace

int share_claim(int fd, bool fd_reads, bool fd_writes, ShareRequest request, bool& sharing) {
  sharing = false;
  if (!fd_reads) return 0;  // a write-only descriptor cannot hold the shared markers

  bool gated = false;
  if (fd_writes) {
    flock gate = range(F_WRLCK, kShareGate, 1);
    int r;
    while ((r = fcntl(fd, F_OFD_SETLKW, &gate)) != 0 && errno == EINTR) {
    }
    if (r == 0) gated = true;
    else if (no_locks(errno)) return 0;
  }

  int64_t held[4];
  int count = 0;
  bool conflict = false, unsupported = false;
  auto take = [&](bool wanted, int64_t at) {
    if (!wanted || conflict || unsupported) return;
    flock fl = range(F_RDLCK, at, 1);
    if (fcntl(fd, F_OFD_SETLK, &fl) == 0) held[count++] = at;
    else if (no_locks(errno)) unsupported = true;
    else conflict = true;  // a foreign exclusive lock on a marker
  };
  take(request.reads, kShareReading);
  take(request.writes, kShareWriting);
  take(request.denies_read, kShareDeniesRead);
  take(request.denies_write, kShareDeniesWrite);

  if (!conflict && !unsupported) {
    conflict = (request.reads && held_by_others(fd, kShareDeniesRead)) ||
               (request.writes && held_by_others(fd, kShareDeniesWrite)) ||
               (request.denies_read && held_by_others(fd, kShareReading)) ||
               (request.denies_write && held_by_others(fd, kShareWriting));
  }
  if (conflict || unsupported)
    for (int i = 0; i < count; ++i) unlock_byte(fd, held[i]);
  if (gated) unlock_byte(fd, kShareGate);
  if (conflict) return dos_fail(DosError{dos_err::kAccessDenied, dos_err::kSharingViolation});
  sharing = !unsupported;
  return 0;
}

bool share_others_present(int fd) {
  return held_by_others(fd, kShareReading, kShareDeniesWrite - kShareReading + 1);
}

}  // namespace vd::platform

#include "platform/dos_file.h"

#include <fcntl.h>
#include <poll.h>
#include <signal.h>
#include <time.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <cstdio>
#include <memory>
#include <string>
#include <vector>

#include "platform/dos_names.h"
#include "platform/dos_share.h"
#include "platform/file_observer.h"
#include "platform/lock_lease.h"

namespace vd::platform {

namespace {

struct LockedRange {
  uint32_t offset, length;
};

// One open of a file: the Linux descriptor (its open file description carries the sharing
// markers and the byte locks) and what DOS granted. Duplicated handles point to the same one.
struct OpenFile {
  int fd = -1;
  std::string path;  // as resolved, for the file observer
  Access access = Access::read_write;
  bool fd_writes = false;  // the descriptor itself can write (it can hold exclusive locks)
  std::vector<LockedRange> locks;
  ~OpenFile() {
    if (fd >= 0) {
      lease_forget_descriptor(fd);
      ::close(fd);
    }
  }
};

struct HandleTable {
  std::vector<std::shared_ptr<OpenFile>> slots = std::vector<std::shared_ptr<OpenFile>>(kMaxHandles);
};

// The table lives until the process ends: files still open when the program ends through exit
// are closed by the destructors of other statics, which may run after this one's would have.
HandleTable& table() {
  static HandleTable* t = new HandleTable;
  return *t;
}

OpenFile* file_of(int handle) {
  const int slot = handle - kFirstHandle;
  if (slot < 0 || slot >= kMaxHandles) return nullptr;
  return table().slots[static_cast<size_t>(slot)].get();
}

// Puts an open file in the lowest free slot; -1 when the table is full.
int add_handle(std::shared_ptr<OpenFile> file) {
  auto& slots = table().slots;
  for (size_t i = 0; i < slots.size(); ++i) {
    if (!slots[i]) {
      slots[i] = std::move(file);
      return static_cast<int>(i) + kFirstHandle;
    }
  }
  return -1;
}

bool can_read(Access a) { return a != Access::write; }
bool can_write(Access a) { return a != Access::read; }

int invalid_handle() { return dos_fail(dos_err::kInvalidHandle); }

bool refused_for_permission(int e) { return e == EACCES || e == EPERM || e == EROFS || e == ETXTBSY; }

// Opens path with the widest Linux access that serves the DOS access: read/write when the file
// allows it (so the descriptor can hold the exclusive sharing gate and byte locks), else only
// what was asked for. Regular files only. Returns the descriptor or -1 with errno set.
int open_descriptor(const std::string& path, Access access, int extra_flags, bool& fd_writes) {
  const int base = O_CLOEXEC | O_NONBLOCK | extra_flags;
  int fd = ::open(path.c_str(), O_RDWR | base, 0666);
  fd_writes = true;
  if (fd < 0 && refused_for_permission(errno) && access != Access::read_write) {
    const int e = errno;
    fd = ::open(path.c_str(), (access == Access::read ? O_RDONLY : O_WRONLY) | base, 0666);
    fd_writes = access == Access::write;
    if (fd < 0 && errno == ENOENT) errno = e;
  }
  if (fd < 0) return -1;
  struct stat st{};
  if (fstat(fd, &st) != 0 || !S_ISREG(st.st_mode)) {
    ::close(fd);
    errno = EACCES;
    return -1;
  }
  // Blocking reads and writes from here on (O_NONBLOCK only kept a FIFO from stalling the open).
  // Reads leave the access time alone where the system lets us (our own files): DOS kept none,
  // and the engine reads its key and data files in small pieces many times a statement.
  const int flags = fcntl(fd, F_GETFL) & ~O_NONBLOCK;
  if (fcntl(fd, F_SETFL, flags | O_NOATIME) != 0) fcntl(fd, F_SETFL, flags);
  return fd;
}

ShareRequest request_for(Access access, Share share) {
  ShareRequest r;
  r.reads = can_read(access);
  r.writes = can_write(access);
  r.denies_read = share == Share::deny_read || share == Share::deny_all || share == Share::compatibility;
  r.denies_write = share == Share::deny_write || share == Share::deny_all || share == Share::compatibility;
  return r;
}

// Opens (and, for create, truncates) with the sharing claim; the common part of open and create.
int open_file(const std::string& path, Access access, Share share, bool create, int& handle) {
  FileObserver* observer = create ? file_observer() : nullptr;
  struct stat before{};
  const bool existed = observer && ::stat(path.c_str(), &before) == 0;
  bool fd_writes = false;
  const int fd = open_descriptor(path, access, create ? O_CREAT : 0, fd_writes);
  if (fd < 0) return dos_fail_errno(errno);
  auto file = std::make_shared<OpenFile>();
  file->fd = fd;
  file->access = access;
  file->fd_writes = fd_writes;
  const int fd_flags = fcntl(fd, F_GETFL) & O_ACCMODE;
  bool sharing = false;
  if (int e = share_claim(fd, fd_flags != O_WRONLY, fd_writes, request_for(access, share), sharing))
    return e;  // file's destructor closes the descriptor
  if (create && ftruncate(fd, 0) != 0) return dos_fail_errno(errno);
  file->path = path;
  if (observer) observer->created(path, existed);
  const int h = add_handle(std::move(file));
  if (h < 0) return dos_fail(dos_err::kTooManyOpenFiles);
  handle = h;
  return 0;
}

// The refusal of deleting or renaming a file that is open through the layer somewhere.
int refuse_if_open(const std::string& path) {
  const int fd = ::open(path.c_str(), O_RDONLY | O_CLOEXEC | O_NONBLOCK);
  if (fd < 0) return 0;  // cannot look: the unlink or rename itself decides
  const bool open_elsewhere = share_others_present(fd);
  ::close(fd);
  if (open_elsewhere) return dos_fail(DosError{dos_err::kAccessDenied, dos_err::kSharingViolation});
  return 0;
}

}  // namespace

int dos_open(std::string_view name, Access access, Share share, int& handle) {
  std::string path;
  if (int e = dos_resolve(name, NameUse::existing, path)) return e;
  return open_file(path, access, share, false, handle);
}

int dos_open(std::string_view name, uint8_t mode, int& handle) {
  const uint8_t access = mode & 0x07, share = mode & 0x70;
  // Bit 0x80 (not inherited by child programs) is what every handle here is anyway.
  if (access > 2 || share > 0x40 || (mode & 0x08) != 0) return dos_fail(dos_err::kInvalidAccessCode);
  return dos_open(name, static_cast<Access>(access), static_cast<Share>(share), handle);
}

int dos_create(std::string_view name, int& handle) {
  std::string path;
  if (int e = dos_resolve(name, NameUse::create, path)) return e;
  return open_file(path, Access::read_write, Share::compatibility, true, handle);
}

int dos_close(int handle) {
  if (!file_of(handle)) return invalid_handle();
  std::shared_ptr<OpenFile> file = std::move(table().slots[static_cast<size_t>(handle - kFirstHandle)]);
  if (file.use_count() > 1) {
    if (fdatasync(file->fd) != 0 && errno != EINVAL && errno != EROFS) return dos_fail_errno(errno);
    if (FileObserver* o = file_observer()) o->committed(file->path);
    return 0;
  }
  const int fd = file->fd;
  file->fd = -1;
  lease_forget_descriptor(fd);
  if (::close(fd) != 0 && errno != EINTR) return dos_fail_errno(errno);
  return 0;
}

void dos_close_all() {
  for (auto& slot : table().slots) slot.reset();
}

int dos_read(int handle, void* buffer, size_t count, size_t& done) {
  done = 0;
  OpenFile* f = file_of(handle);
  if (!f) return invalid_handle();
  if (!can_read(f->access)) return dos_fail(dos_err::kAccessDenied);
  auto* p = static_cast<uint8_t*>(buffer);
  while (done < count) {
    const ssize_t n = ::read(f->fd, p + done, count - done);
    if (n < 0) {
      if (errno == EINTR) continue;
      return dos_fail_errno(errno);
    }
    if (n == 0) break;
    done += static_cast<size_t>(n);
  }
  return 0;
}

int dos_write(int handle, const void* buffer, size_t count, size_t& done) {
  done = 0;
  OpenFile* f = file_of(handle);
  if (!f) return invalid_handle();
  if (!can_write(f->access)) return dos_fail(dos_err::kAccessDenied);
  if (count == 0) {
    const off_t at = lseek(f->fd, 0, SEEK_CUR);
    if (at < 0 || ftruncate(f->fd, at) != 0) return dos_fail_errno(errno);
    if (FileObserver* o = file_observer()) o->resized(f->path, static_cast<uint64_t>(at));
    return 0;
  }
  const auto* p = static_cast<const uint8_t*>(buffer);
  FileObserver* observer = file_observer();
  const off_t start = observer ? lseek(f->fd, 0, SEEK_CUR) : 0;
  while (done < count) {
    const ssize_t n = ::write(f->fd, p + done, count - done);
    if (n < 0) {
      if (errno == EINTR) continue;
      if (observer && done) observer->wrote(f->path, static_cast<uint64_t>(start), p, done);
      return dos_fail_errno(errno);
    }
    if (n == 0) {
      if (observer && done) observer->wrote(f->path, static_cast<uint64_t>(start), p, done);
      return dos_fail_errno(ENOSPC);
    }
    done += static_cast<size_t>(n);
  }
  if (observer) observer->wrote(f->path, static_cast<uint64_t>(start), p, done);
  return 0;
}

int dos_read_at(int handle, uint64_t offset, void* buffer, size_t count, size_t& done) {
  done = 0;
  OpenFile* f = file_of(handle);
  if (!f) return invalid_handle();
  if (!can_read(f->access)) return dos_fail(dos_err::kAccessDenied);
  auto* p = static_cast<uint8_t*>(buffer);
  while (done < count) {
    const ssize_t n = ::pread(f->fd, p + done, count - done, static_cast<off_t>(offset + done));
    if (n < 0) {
      if (errno == EINTR) continue;
      return dos_fail_errno(errno);
    }
    if (n == 0) break;
    done += static_cast<size_t>(n);
  }
  return 0;
}

int dos_write_at(int handle, uint64_t offset, const void* buffer, size_t count, size_t& done) {
  done = 0;
  OpenFile* f = file_of(handle);
  if (!f) return invalid_handle();
  if (!can_write(f->access)) return dos_fail(dos_err::kAccessDenied);
  const auto* p = static_cast<const uint8_t*>(buffer);
  FileObserver* observer = file_observer();
  auto tell = [&] {
    if (observer && done) observer->wrote(f->path, offset, p, done);
  };
  while (done < count) {
    const ssize_t n = ::pwrite(f->fd, p + done, count - done, static_cast<off_t>(offset + done));
    if (n < 0) {
      if (errno == EINTR) continue;
      tell();
      return dos_fail_errno(errno);
    }
    if (n == 0) {
      tell();
      return dos_fail_errno(ENOSPC);
    }
    done += static_cast<size_t>(n);
  }
  tell();
  return 0;
}

int dos_seek(int handle, int64_t offset, Origin origin, uint64_t& position) {
  OpenFile* f = file_of(handle);
  if (!f) return invalid_handle();
  int whence = SEEK_SET;
  switch (origin) {
    case Origin::start: whence = SEEK_SET; break;
    case Origin::current: whence = SEEK_CUR; break;
    case Origin::end: whence = SEEK_END; break;
    default: return dos_fail(dos_err::kInvalidFunction);
  }
  const off_t at = lseek(f->fd, static_cast<off_t>(offset), whence);
  if (at < 0) return dos_fail_errno(errno);
  position = static_cast<uint64_t>(at);
  return 0;
}

int dos_native_descriptor(int handle, int& fd) {
  OpenFile* f = file_of(handle);
  if (!f) return invalid_handle();
  if (!can_write(f->access)) return dos_fail(dos_err::kAccessDenied);
  fd = f->fd;
  return 0;
}

int dos_open_elsewhere(int handle, bool& elsewhere) {
  elsewhere = false;
  OpenFile* f = file_of(handle);
  if (!f) return invalid_handle();
  elsewhere = share_others_present(f->fd);
  return 0;
}

std::string dos_handle_path(int handle) {
  const OpenFile* f = file_of(handle);
  return f ? f->path : std::string();
}

int dos_file_size(int handle, uint64_t& size) {
  OpenFile* f = file_of(handle);
  if (!f) return invalid_handle();
  struct stat st{};
  if (fstat(f->fd, &st) != 0) return dos_fail_errno(errno);
  size = static_cast<uint64_t>(st.st_size);
  return 0;
}

int dos_set_size(int handle, uint64_t size) {
  OpenFile* f = file_of(handle);
  if (!f) return invalid_handle();
  if (!can_write(f->access)) return dos_fail(dos_err::kAccessDenied);
  if (size > static_cast<uint64_t>(kShareRegion)) return dos_fail_errno(EFBIG);
  if (ftruncate(f->fd, static_cast<off_t>(size)) != 0) return dos_fail_errno(errno);
  if (FileObserver* o = file_observer()) o->resized(f->path, size);
  return 0;
}

int dos_allocate(int handle, uint64_t size) {
  OpenFile* f = file_of(handle);
  if (!f) return invalid_handle();
  if (!can_write(f->access)) return dos_fail(dos_err::kAccessDenied);
  if (size > static_cast<uint64_t>(kShareRegion)) return dos_fail_errno(EFBIG);
  if (size == 0) return 0;
  FileObserver* observer = file_observer();
  struct stat st{};
  const bool grows = observer && fstat(f->fd, &st) == 0 && static_cast<uint64_t>(st.st_size) < size;
  if (const int e = posix_fallocate(f->fd, 0, static_cast<off_t>(size))) return dos_fail_errno(e);
  if (grows) observer->resized(f->path, size);
  return 0;
}

int dos_commit(int handle) {
  OpenFile* f = file_of(handle);
  if (!f) return invalid_handle();
  // A read-only descriptor has nothing to commit; some file systems refuse it with EINVAL.
  if (fdatasync(f->fd) != 0 && errno != EINVAL && errno != EROFS) return dos_fail_errno(errno);
  if (FileObserver* o = file_observer()) o->committed(f->path);
  return 0;
}

int dos_commit_directory(std::string_view name) {
  std::string path;
  if (int e = dos_resolve(name, NameUse::create, path)) return e;
  const std::string dir = path.substr(0, path.rfind('/') + 1);
  const int fd = ::open(dir.empty() ? "." : dir.c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC);
  if (fd < 0) return dos_fail_errno(errno);
  const int r = ::fsync(fd);
  const int saved = errno;
  ::close(fd);
  // A file system that cannot commit a directory (some refuse with EINVAL) keeps its names as
  // it does.
  if (r != 0 && saved != EINVAL && saved != EROFS) return dos_fail_errno(saved);
  if (FileObserver* o = file_observer()) o->committed_directory(dir);
  return 0;
}

int dos_duplicate(int handle, int& duplicate) {
  if (!file_of(handle)) return invalid_handle();
  const int h = add_handle(table().slots[static_cast<size_t>(handle - kFirstHandle)]);
  if (h < 0) return dos_fail(dos_err::kTooManyOpenFiles);
  duplicate = h;
  return 0;
}

namespace {

// The lock of offset .. offset + length - 1 as a request of the system.
flock lock_request(short type, uint32_t offset, uint32_t length) {
  flock fl{};
  fl.l_type = type;
  fl.l_whence = SEEK_SET;
  fl.l_start = static_cast<off_t>(offset);
  fl.l_len = static_cast<off_t>(length);
  return fl;
}

bool overlaps_own(const OpenFile& f, uint32_t offset, uint32_t length) {
  const uint64_t end = uint64_t{offset} + length;
  for (const LockedRange& r : f.locks)
    if (offset < uint64_t{r.offset} + r.length && r.offset < end) return true;
  return false;
}

// An exclusive lock needs a descriptor that writes, a shared one a descriptor that reads.
int lock_once(int handle, uint32_t offset, uint32_t length, bool shared) {
  OpenFile* f = file_of(handle);
  if (!f) return invalid_handle();
  if (length == 0) return dos_fail(dos_err::kInvalidFunction);
  if (shared ? !can_read(f->access) : !f->fd_writes) return dos_fail(dos_err::kAccessDenied);
  if (overlaps_own(*f, offset, length)) return dos_fail(dos_err::kLockViolation);
  flock fl = lock_request(shared ? F_RDLCK : F_WRLCK, offset, length);
  if (fcntl(f->fd, F_OFD_SETLK, &fl) != 0) {
    if (errno == EAGAIN || errno == EACCES) return dos_fail(dos_err::kLockViolation);
    return dos_fail_errno(errno);
  }
  f->locks.push_back({offset, length});
  return 0;
}

// The signal that ends a bounded lock wait: its handler does nothing and is installed without
// SA_RESTART, so the waiting fcntl returns with EINTR when the timer fires.
void on_lock_timer(int) {}

bool lock_timer(timer_t& timer) {
  static bool made = false, usable = false;
  static timer_t t{};
  if (!made) {
    made = true;
    struct sigaction sa {};
    sa.sa_handler = on_lock_timer;
    sigemptyset(&sa.sa_mask);
    sigevent ev{};
    ev.sigev_notify = SIGEV_SIGNAL;
    ev.sigev_signo = SIGRTMIN + 2;
    usable = sigaction(SIGRTMIN + 2, &sa, nullptr) == 0 && timer_create(CLOCK_MONOTONIC, &ev, &t) == 0;
  }
  timer = t;
  return usable;
}

int lock_waiting(int handle, uint32_t offset, uint32_t length, int timeout_ms, bool shared) {
  const int e = lock_once(handle, offset, length, shared);
  if (e != dos_err::kLockViolation) return e;
  OpenFile* f = file_of(handle);
  if (overlaps_own(*f, offset, length)) return e;  // our own: waiting never ends
  timer_t timer{};
  if (!lock_timer(timer)) {
    poll(nullptr, 0, 1);
    return lock_once(handle, offset, length, shared);
  }
  itimerspec when{};
  when.it_value.tv_sec = timeout_ms / 1000;
  when.it_value.tv_nsec = static_cast<long>(timeout_ms % 1000) * 1000000L + 1;
  timer_settime(timer, 0, &when, nullptr);
  flock fl = lock_request(shared ? F_RDLCK : F_WRLCK, offset, length);
  const int r = fcntl(f->fd, F_OFD_SETLKW, &fl);
  const int saved = errno;
  const itimerspec off{};
  timer_settime(timer, 0, &off, nullptr);
  if (r != 0) {
    if (saved == EINTR || saved == EAGAIN || saved == EACCES || saved == EDEADLK) return dos_fail(dos_err::kLockViolation);
    return dos_fail_errno(saved);
  }
  f->locks.push_back({offset, length});
  return 0;
}

}  // namespace

int dos_lock(int handle, uint32_t offset, uint32_t length) { return lock_once(handle, offset, length, false); }

int dos_lock_wait(int handle, uint32_t offset, uint32_t length, int timeout_ms) {
  return lock_waiting(handle, offset, length, timeout_ms, false);
}

int dos_lock_shared_wait(int handle, uint32_t offset, uint32_t length, int timeout_ms) {
  return lock_waiting(handle, offset, length, timeout_ms, true);
}

int dos_lock_test(int handle, uint32_t offset, uint32_t length, bool shared, bool& held) {
  held = false;
  OpenFile* f = file_of(handle);
  if (!f) return invalid_handle();
  if (length == 0) return dos_fail(dos_err::kInvalidFunction);
  flock fl = lock_request(shared ? F_RDLCK : F_WRLCK, offset, length);
  if (fcntl(f->fd, F_OFD_GETLK, &fl) != 0) return dos_fail_errno(errno);
  held = fl.l_type != F_UNLCK;
  return 0;
}

int dos_unlock(int handle, uint32_t offset, uint32_t length) {
  OpenFile* f = file_of(handle);
  if (!f) return invalid_handle();
  for (auto it = f->locks.begin(); it != f->locks.end(); ++it) {
    if (it->offset != offset || it->length != length) continue;
    flock fl = lock_request(F_UNLCK, offset, length);
    if (fcntl(f->fd, F_OFD_SETLK, &fl) != 0) return dos_fail_errno(errno);
    f->locks.erase(it);
    return 0;
  }
  return dos_fail(dos_err::kLockViolation);
}

int dos_delete(std::string_view name) {
  std::string path;
  if (int e = dos_resolve(name, NameUse::existing, path)) return e;
  struct stat st{};
  if (stat(path.c_str(), &st) == 0 && S_ISDIR(st.st_mode)) return dos_fail(dos_err::kAccessDenied);
  if (int e = refuse_if_open(path)) return e;
  if (unlink(path.c_str()) != 0) return dos_fail_errno(errno);
  if (FileObserver* o = file_observer()) o->deleted(path);
  return 0;
}

int dos_rename(std::string_view from, std::string_view to) {
  std::string old_path, new_path;
  if (int e = dos_resolve(from, NameUse::existing, old_path)) return e;
  if (int e = dos_resolve(to, NameUse::create, new_path)) return e;
  struct stat a{}, b{};
  if (stat(old_path.c_str(), &a) != 0) return dos_fail_errno(errno);
  // The new name may only be the old file itself (a change of case); any other file refuses.
  if (stat(new_path.c_str(), &b) == 0 && (a.st_dev != b.st_dev || a.st_ino != b.st_ino))
    return dos_fail(DosError{dos_err::kAccessDenied, dos_err::kFileExists});
  if (S_ISREG(a.st_mode))
    if (int e = refuse_if_open(old_path)) return e;
  // The new name of the file itself differs from the old one only in case: the last component
  // becomes the one given.
  if (b.st_ino != 0 && a.st_dev == b.st_dev && a.st_ino == b.st_ino) {
    const std::string_view given = to.substr(to.find_last_of("\\/:") + 1);
    new_path = new_path.substr(0, new_path.rfind('/') + 1) + std::string(given);
    if (new_path == old_path) return 0;
  }
  if (renameat2(AT_FDCWD, old_path.c_str(), AT_FDCWD, new_path.c_str(), RENAME_NOREPLACE) != 0) {
    if (errno != EINVAL && errno != ENOSYS) return dos_fail_errno(errno);
    // A file system without the no-replace rename: the check above has to do.
    if (::rename(old_path.c_str(), new_path.c_str()) != 0) return dos_fail_errno(errno);
  }
  if (FileObserver* o = file_observer()) o->renamed(old_path, new_path);
  return 0;
}

void dos_disk_reset() {}

}  // namespace vd::platform

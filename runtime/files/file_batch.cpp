
// A batch: many statements on a shared file under one holding of its header lock. While this
// station holds the lock no other station can change the file, so for the length of the batch
// the file is treated as a file opened exclusively: the header and the keys read at its start
// stay valid, appended records and memo blocks and the key writes wait in memory (under the
// deferred commit), and everything goes to the files, in the order a single statement writes it,
// before the lock is given back.
#include "platform/dos_file.h"
#include "runtime/core/errors.h"
#include "runtime/files/file_control.h"
#include "runtime/files/file_io.h"

namespace vd {

void begin_batch(DeclaredFile& file) {
  clear_error();
  FileControl& f = control(file);
  if (f.batch || !f.open() || !f.shared() || f.read_only()) return;
  let_go_kept_lock();  // a lock kept by a pass before: the batch takes its own, exclusively
  f.reading = false;
  begin_shared(f, true);
  // Without lock support nothing keeps the others out: every statement goes on by itself.
  if (!f.data.header_lock_held) return;
  // Keys another station changed are read anew now: the batch's statements trust what they hold.
  for (size_t k = 0; k < f.keys.size(); ++k) refresh_key(f, k);
  f.batch = true;
  // The file is this station's alone until the batch ends: its writes held back as a file opened
  // exclusively holds them (the lock's end writes them out), the memo's free chain as the last
  // station left it.
  if (f.data.memo.is_open() && read_memo_header(f.data.memo) != 0)
    file_fatal(f, err::kInvalidMemoFile, "ERROR IN READ I/O");
  f.data.alone = f.data.memo.alone = true;
  hold_back_memo_writes(f.data, true);
  for (auto& key : f.keys) key->gather_inserts(true);
}

void end_batch(FileControl& f) {
  if (!f.batch) return;
  f.batch = false;
  // Memo blocks, records and the header first, then the keys that point at them.
  write_behind_out(f.data);
  for (auto& key : f.keys) key->gather_inserts(false);
  end_statement(f);  // the keys' nodes to their files, and the lock given back
}

void end_batch(DeclaredFile& file) {
  clear_error();
  end_batch(control(file));
}

bool open_elsewhere(const DeclaredFile& file) {
  const FileControl* f = find_control(file);
  bool elsewhere = false;
  return f && f->open() && platform::dos_open_elsewhere(f->data.handle, elsewhere) == 0 && elsewhere;
}

}  // namespace vd

// The deferred commit: an engine switch under which ADD, PUT and DELETE leave their commits, and
// for a file opened exclusively their key writes, to one commit at the end.
#include "runtime/files/file_control.h"
#include "runtime/files/file_io.h"

namespace vd {

void commit_deferred() {
  let_go_kept_lock();
  for_each_open_file([](FileControl& f) {
    // A shared file's key writes touch what other stations read: under the header lock.
    const bool lock = f.shared() && !f.data.header_lock_held;
    if (lock) lock_header(f);
    for (auto& key : f.keys) key->flush();
    if (lock) unlock_header(f);
    commit_pending_data_file(f.data);
    finish_after_commit(f);
  });
}

void finish_after_commit(FileControl& f) {
  if (!has_work_after_commit(f.data) || f.read_only()) return;
  // The header and the chains are another station's too: under the header lock, read afresh.
  const bool lock = f.shared() && !f.data.header_lock_held;
  if (lock) begin_shared(f, true);
  after_deletions_committed(f.data);
  if (lock) end_statement(f);
}

void defer_commits(bool on) {
  if (!on && commits_deferred()) commit_deferred();
  set_commits_deferred(on);
}

bool commits_are_deferred() { return commits_deferred(); }

}  // namespace vd

// A job appended to a file whole or not at all, as the printer appends a listing to the file it
// prints to. The job's bytes go to a work file beside the file ("<path>.$<process id>"); only when
// the job ends well are they added to the file: the work file takes the file's name when there is
// no file yet, else its bytes are appended to the file, and an append that fails part-way (a
// full disk) is cut off again. A job that fails leaves the file as it was and no work file.
//
// A file that is not a regular one (a printer device, a pipe) is written directly, as it cannot
// be given back. Where no work file can be made beside the file (a directory this station cannot
// write in, the file itself writable), the job is appended directly and cut off again when it
// fails.
//
// Every call returns 0 or a DOS error number, recorded as the last DOS error (a full disk is 5
// with extended error 39).
#pragma once

#include <sys/types.h>

#include <cstdint>
#include <string>

namespace vd::platform {

class StagedAppend {
 public:
  StagedAppend() = default;
  ~StagedAppend() { abandon(); }
  StagedAppend(const StagedAppend&) = delete;
  StagedAppend& operator=(const StagedAppend&) = delete;

  // Starts a job for the file at path.
  int open(const std::string& path);
  // Where the job's bytes are written; -1 when no job is open.
  int fd() const { return fd_; }
  // Ends the job: with `keep` its bytes are added to the file; without, the file stays as it was.
  int finish(bool keep);
  // Ends the job, leaving the file as it was; nothing is reported.
  void abandon();

 private:
  enum class Mode { none, staged, direct, direct_with_rollback };
  int publish();

  Mode mode_ = Mode::none;
  int fd_ = -1;
  std::string path_, work_;
  off_t start_size_ = 0;  // direct_with_rollback: the file's size when the job began
};

}  // namespace vd::platform

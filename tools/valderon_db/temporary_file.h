// The file an export writes under a name of its own beside the one it was asked for
// (NAME.part<pid>), which takes that name only once every card is in it. While it lives, the file
// goes again on every way out of the command that does not keep it: a failure, a stop of the file
// engine, and a signal (Ctrl-C, a kill, a closed terminal) that ends the program meanwhile.
// One at a time in the process.
#pragma once

#include <string>

namespace vd::db {

class TemporaryFile {
 public:
  // Makes the file beside target, new and empty; made() is false when it could not be (errno
  // says why).
  explicit TemporaryFile(const std::string& target);
  ~TemporaryFile();
  TemporaryFile(const TemporaryFile&) = delete;
  TemporaryFile& operator=(const TemporaryFile&) = delete;

  bool made() const { return made_; }
  const std::string& path() const { return path_; }
  // The descriptor of the file, open for writing; the caller may take it over (release).
  int fd() const { return fd_; }
  int release();
  // The file has taken its name (or is otherwise done with): it is left alone from now on.
  void keep();

 private:
  std::string path_;
  int fd_ = -1;
  bool made_ = false, armed_ = false, kept_ = false;
};

}  // namespace vd::db

/*
 * Turns a DOS name into an absolute Linux path by walking it one component at a time from the root
 * or the current directory. Each ordinary component is looked up on disk; a middle one must be a
 * directory, while the last may be missing when the caller wants to create it. Links to
 * directories are replaced by real paths along the way, which lets ".." be done by cutting text.
 * Nothing is cached, so a result holds only as long as the directories stay unchanged.
 */
#include "platform/dos_names.h"

#include <dirent.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <climits>
#include <cstdlib>
#include <optional>
#include <vector>

#include "platform/dos_error.h"

namespace vd::platform {

namespace {

char fold(char c) { return c >= 'a' && c <= 'z' ? static_cast<char>(c - 'a' + 'A') : c; }

bool is_separator(char c) { return c == '\\' || c == '/'; }

bool has_wildcard(std::string_view s) { return s.find_first_of("*?") != std::string_view::npos; }

std::string join(const std::string& dir, std::string_view name) {
  std::string p = dir;
  // The root already ends in a slash, and a second one would give two spellings of one path.
  if (p.empty() || p.back() != '/') p += '/';
  p += name;
  return p;
}

// Removes the last component of an absolute path ("/" stays "/").
void step_up(std::string& path) {
  // "/a/b" is cut at 2 to "/a"; "/a" has its slash at 0 and is cut at 1, keeping the root. The
  // path must contain a slash.
  size_t slash = path.rfind('/');
  path.erase(slash == 0 ? 1 : slash);
}

enum class Kind { any, directory };

// The entries of dir that match name regardless of case: the exact one first when it exists,
// then the others in byte order. Sets error to 5 when the directory cannot be searched.
std::vector<std::string> candidates(const std::string& dir, std::string_view name, int& error) {
  std::vector<std::string> found;
  error = 0;
  struct stat st{};
  const std::string exact = join(dir, name);
  // Testing the exact name first finds it even in a directory that may be searched but not listed.
  if (stat(exact.c_str(), &st) == 0) found.emplace_back(name);
  else if (errno == EACCES) error = dos_err::kAccessDenied;
  std::vector<std::string> others;
  if (DIR* d = opendir(dir.c_str())) {
    while (dirent* e = readdir(d)) {
      std::string_view n = e->d_name;
      // The exact name was handled above and must not enter the list twice.
      if (n != name && dos_same_name(n, name)) others.emplace_back(n);
    }
    closedir(d);
  } else if (errno == EACCES && found.empty()) {
    error = dos_err::kAccessDenied;
  }
  std::sort(others.begin(), others.end());
  found.insert(found.end(), others.begin(), others.end());
  // A refusal matters only when nothing was found.
  if (!found.empty()) error = 0;
  return found;
}

bool is_directory(const std::string& path) {
  struct stat st{};
  return stat(path.c_str(), &st) == 0 && S_ISDIR(st.st_mode);
}

bool exists(const std::string& path) {
  struct stat st{};
  return stat(path.c_str(), &st) == 0;
}

// A directory reached through a symbolic link is replaced by its real path, so that ".." and the
// full path follow the directory itself.
void settle(std::string& path) {
  struct stat st{};
  // Checking the last component is enough, because the walk settles the path after each directory
  // it adds. If realpath fails, the path stays as it was.
  if (lstat(path.c_str(), &st) == 0 && S_ISLNK(st.st_mode)) {
    if (char* real = realpath(path.c_str(), nullptr)) {
      path = real;
      free(real);
    }
  }
}

}  // namespace

bool dos_same_name(std::string_view a, std::string_view b) {
  if (a.size() != b.size()) return false;
  for (size_t i = 0; i < a.size(); ++i)
    if (fold(a[i]) != fold(b[i])) return false;
  return true;
}

int dos_resolve(std::string_view name, NameUse use, std::string& path) {
  using namespace dos_err;
  // The system calls take C strings, which would end at the NUL and name a different file.
  if (name.find('\0') != std::string_view::npos) return dos_fail(kPathNotFound);
  if (name.size() >= 2 && name[1] == ':' &&
      ((name[0] >= 'A' && name[0] <= 'Z') || (name[0] >= 'a' && name[0] <= 'z')))
    name.remove_prefix(2);

  std::vector<std::string_view> parts;
  size_t start = 0;
  const bool absolute = !name.empty() && is_separator(name[0]);
  if (absolute) start = 1;
  // Running one step past the end pushes the last part as well. An empty name, "\" alone or a
  // trailing separator therefore yields an empty part, which is refused below; dos_find_first
  // appends "." to avoid this.
  for (size_t i = start; i <= name.size(); ++i) {
    if (i == name.size() || is_separator(name[i])) {
      parts.push_back(name.substr(start, i - start));
      start = i + 1;
    }
  }

  std::string at;
  if (absolute) {
    at = "/";
  } else {
    char cwd[PATH_MAX];
    if (!getcwd(cwd, sizeof cwd)) return dos_fail_errno(errno);
    at = cwd;
  }

  for (size_t i = 0; i < parts.size(); ++i) {
    const std::string_view part = parts[i];
    const bool last = i + 1 == parts.size();
    if (part.empty() || has_wildcard(part)) {
      // Only a wildcard in the last component of a name that must exist counts as a missing file
      // (2); the other cases give 3.
      return dos_fail(last && use == NameUse::existing && !part.empty() ? kFileNotFound
                                                                        : kPathNotFound);
    }
    if (part == ".") continue;
    if (part == "..") {
      step_up(at);
      continue;
    }
    int error = 0;
    const std::vector<std::string> found = candidates(at, part, error);
    if (!last) {
      std::optional<std::string> dir;
      // With a file "PICS" beside a directory "pics", the file is passed over and the walk goes on
      // through the directory.
      for (const std::string& c : found) {
        if (is_directory(join(at, c))) {
          dir = c;
          break;
        }
      }
      if (!dir) return dos_fail(error ? error : kPathNotFound);
      at = join(at, *dir);
      settle(at);
      continue;
    }
    if (!found.empty()) {
      // A link in last place is not settled, so the caller gets the path of the link itself.
      at = join(at, found.front());
    } else if (use == NameUse::create) {  // the open that follows reports a refusal
      at = join(at, part);
    } else {
      return dos_fail(error ? error : kFileNotFound);
    }
  }
  // The name ended in "." or ".." (or was only those): it names a directory.
  if (use == NameUse::existing && !exists(at)) return dos_fail(kFileNotFound);
  // The caller's string is assigned only on success; a failure leaves it untouched.
  path = std::move(at);
  return 0;
}

int dos_full_path(std::string_view name, std::string& path) {
  // The create mode lets a file that does not exist yet have a full path, while an existing one
  // still gets its spelling on disk.
  return dos_resolve(name, NameUse::create, path);
}

}  // namespace vd::platform

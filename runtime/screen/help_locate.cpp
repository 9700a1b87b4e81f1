/*
 * Turns a DOS-style file name into the host path of a regular file by trying a fixed order of
 * places and stopping at the first hit. Each candidate goes through resolve, and both public
 * searches hold a KeepDosErrors object, so failed tries leave no trace in the error state. The
 * program directory is passed in by the caller, and running_program_directory can supply it.
 */
#include "runtime/screen/help_locate.h"

#include <sys/stat.h>

#include <cstdlib>
#include <filesystem>
#include <vector>

#include "platform/dos_error.h"
#include "platform/dos_names.h"
#include "runtime/core/errors.h"

namespace vd {

namespace {

// stat follows symbolic links, so a link to a regular file counts, while a directory does not.
bool is_regular(const std::string& path) {
  struct stat st {};
  return ::stat(path.c_str(), &st) == 0 && S_ISREG(st.st_mode);
}

std::optional<std::string> resolve(const std::string& name) {
  std::string path;
  if (platform::dos_resolve(name, platform::NameUse::existing, path) != 0) return std::nullopt;
  if (!is_regular(path)) return std::nullopt;
  return path;
}

// The search must not disturb the error state the program sees: help is never a run-time error.
struct KeepDosErrors {
  // The values are copied on construction and written back by the destructor on every return path,
  // so the object must be declared before the first resolve call.
  platform::DosErrorState dos = platform::dos_error_state();
  int last = error_state().last_dos_error, extended = error_state().last_dos_extended;
  ~KeepDosErrors() {
    platform::dos_error_state() = dos;
    error_state().last_dos_error = last;
    error_state().last_dos_extended = extended;
  }
};

}  // namespace

std::optional<std::string> locate_help_file(std::string_view name, const std::string& program_directory) {
  KeepDosErrors keep;
  if (name.empty()) return std::nullopt;
  const std::string n(name);
  // Such a name is tried once; neither PATH nor the program directory is searched for it.
  if (n.find_first_of("/\\:") != std::string::npos) return resolve(n);
  if (auto p = resolve(n)) return p;
  if (const char* path = std::getenv("PATH")) {
    std::string_view rest(path);
    while (true) {
      const size_t colon = rest.find(':');
      const std::string dir(rest.substr(0, colon));
      // An empty PATH entry means the current directory: "/a::/b" tries /a, the current directory,
      // then /b.
      if (auto p = resolve(dir.empty() ? n : dir + "/" + n)) return p;
      if (colon == std::string_view::npos) break;
      rest.remove_prefix(colon + 1);
    }
  }
  return locate_beside_program(name, program_directory);
}

std::optional<std::string> locate_beside_program(std::string_view name, const std::string& program_directory) {
  KeepDosErrors keep;
  if (name.empty() || program_directory.empty()) return std::nullopt;
  const std::string n(name);
  // With /usr/bin as the directory, the second try looks in /usr/bin/../share/valderon.
  if (auto p = resolve(program_directory + "/" + n)) return p;
  // An installed program: bin/valderon with its files in share/valderon.
  return resolve(program_directory + "/../share/valderon/" + n);
}

std::string running_program_directory() {
  std::error_code ec;
  const auto exe = std::filesystem::read_symlink("/proc/self/exe", ec);
  // The empty result makes locate_beside_program return at once instead of searching from the
  // root.
  if (ec) return {};
  return exe.parent_path().string();
}

}  // namespace vd

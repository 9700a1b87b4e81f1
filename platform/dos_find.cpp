/*
 * Searches one directory for entries matching a DOS pattern and works on a snapshot of it. The
 * first call resolves the directory, reads it to the end, filters and sorts the entries and stores
 * them in the caller's DosFind. Later calls only move an index through that list, so changes on
 * disk do not disturb a running search. No directory stream stays open between calls, so a search
 * can be abandoned at any point.
 */
#include "platform/dos_find.h"

#include <dirent.h>
#include <sys/stat.h>

#include <algorithm>
#include <cerrno>
#include <ctime>

#include "platform/dos_error.h"
#include "platform/dos_names.h"

namespace vd::platform {

namespace {

char fold(char c) { return c >= 'a' && c <= 'z' ? static_cast<char>(c - 'a' + 'A') : c; }

// One part (name or extension) against its pattern part.
bool part_matches(std::string_view pattern, std::string_view part) {
  size_t i = 0;
  for (const char p : pattern) {
    if (p == '*') return true;  // DOS ignores whatever follows a star
    if (p == '?') {
      // At the end of the part the "?" uses up nothing, so "K0?" accepts both "K0" and "K01".
      if (i < part.size()) ++i;
      continue;
    }
    if (i >= part.size() || fold(p) != fold(part[i])) return false;
    ++i;
  }
  // Characters left over mean no match: "K0?" stops after three characters of "K011".
  return i == part.size();
}

void split(std::string_view s, std::string_view& base, std::string_view& ext) {
  // Only the last point divides: "A.B.C" gives "A.B" and "C".
  const size_t dot = s.rfind('.');
  base = dot == std::string_view::npos ? s : s.substr(0, dot);
  ext = dot == std::string_view::npos ? std::string_view{} : s.substr(dot + 1);
}

void stamp(time_t t, DosFindEntry& e) {
  tm parts{};
  localtime_r(&t, &parts);
  // The year has seven bits, 1980 to 2107; a year outside is clamped while month and day stay.
  const int year = std::clamp(parts.tm_year + 1900 - 1980, 0, 127);
  e.date = static_cast<uint16_t>(year << 9 | (parts.tm_mon + 1) << 5 | parts.tm_mday);
  // 13:45:31 packs as 26624 + 1440 + 15 = 28079; halving the seconds makes them fit five bits.
  e.time = static_cast<uint16_t>(parts.tm_hour << 11 | parts.tm_min << 5 | parts.tm_sec / 2);
}

}  // namespace

bool dos_wildcard_match(std::string_view pattern, std::string_view name) {
  std::string_view pb, pe, nb, ne;
  split(pattern, pb, pe);
  split(name, nb, ne);
  return part_matches(pb, nb) && part_matches(pe, ne);
}

int dos_find_first(std::string_view pattern, uint8_t attributes, DosFind& find) {
  find = DosFind{};
  const size_t cut = pattern.find_last_of("\\/");
  std::string_view dir_name = cut == std::string_view::npos ? std::string_view{} : pattern.substr(0, cut + 1);
  std::string_view name_pattern = cut == std::string_view::npos ? pattern : pattern.substr(cut + 1);
  // In "C:*.PCX" the drive must leave the pattern, or no name would match; "C:" plus "." then
  // resolves to the current directory.
  if (cut == std::string_view::npos && name_pattern.size() >= 2 && name_pattern[1] == ':') {
    dir_name = name_pattern.substr(0, 2);
    name_pattern.remove_prefix(2);
  }
  if (name_pattern.empty()) return dos_fail(dos_err::kNoMoreFiles);

  // The directory part, with "." added so that "PICS\", "\" and "" all name a directory.
  const std::string dir_dos = std::string(dir_name) + ".";
  std::string dir;
  if (int e = dos_resolve(dir_dos, NameUse::existing, dir))
    return e == dos_err::kFileNotFound ? dos_fail(dos_err::kPathNotFound) : e;

  DIR* d = opendir(dir.c_str());
  if (!d) {
    if (errno == ENOENT || errno == ENOTDIR) return dos_fail(dos_err::kPathNotFound);
    return dos_fail_errno(errno);
  }
  while (dirent* ent = readdir(d)) {
    const std::string_view n = ent->d_name;
    if (n.empty() || n[0] == '.' || !dos_wildcard_match(name_pattern, n)) continue;
    DosFindEntry e;
    e.name = n;
    e.path = dir == "/" ? "/" + e.name : dir + "/" + e.name;
    struct stat st{};
    // An entry deleted since it was read, or a dangling link, is skipped without ending the
    // search.
    if (stat(e.path.c_str(), &st) != 0) continue;
    if (S_ISDIR(st.st_mode)) {
      if (!(attributes & kDosDirectory)) continue;
      e.attributes = kDosDirectory;
    } else if (!S_ISREG(st.st_mode)) {
      continue;
    }
    if (!(st.st_mode & S_IWUSR)) e.attributes |= kDosReadOnly;
    e.size = S_ISREG(st.st_mode) ? static_cast<uint64_t>(st.st_size) : 0;
    stamp(st.st_mtime, e);
    find.matches.push_back(std::move(e));
  }
  closedir(d);
  std::sort(find.matches.begin(), find.matches.end(),
            [](const DosFindEntry& a, const DosFindEntry& b) { return a.name < b.name; });
  // An empty list gives 18 here, through the same path as a search that has run out.
  return dos_find_next(find);
}

int dos_find_next(DosFind& find) {
  if (find.next >= find.matches.size()) return dos_fail(dos_err::kNoMoreFiles);
  find.found = find.matches[find.next++];
  return 0;
}

}  // namespace vd::platform

#include "runtime/core/virtual_memory.h"

#include <cstdlib>
#include <random>
#include <vector>

#include "platform/clock.h"
#include "platform/dos_find.h"
#include "platform/dos_names.h"
#include "platform/dos_file.h"
#include "platform/memory.h"
#include "runtime/core/value.h"

namespace vd {

namespace {
using Kind = VirtualMemoryArea::Kind;

bool exists(const std::string& name) {
  platform::DosFind find;
  return platform::dos_find_first(name, 0, find) == 0;
}
}  // namespace

std::optional<AreaRequest> parse_area(const std::string& value) {
  const size_t comma = value.find(',');
  if (comma == std::string::npos) return std::nullopt;
  AreaRequest r;
  r.path = value.substr(0, std::min<size_t>(comma, 80));
  if (r.path.empty() || (r.path.back() != '\\' && r.path.back() != '/')) r.path += '\\';
  r.path += "VM";
  const size_t second = value.find(',', comma + 1);
  const std::string size = value.substr(comma + 1, std::min<size_t>(15, second - comma - 1));
  // A count of kilobytes in 16 bits, as the settings keep it: a negative size or one beyond it is
  // an invalid setting and sets up nothing.
  const int32_t kilobytes = text_to_long(size);
  if (kilobytes < 0 || kilobytes > 65535) return std::nullopt;
  r.size = static_cast<uint32_t>(kilobytes) * 1024u;
  if (second != std::string::npos && second + 1 < value.size()) {
    char k = value[second + 1];
    if (k >= 'a' && k <= 'z') k = static_cast<char>(k - 32);
    r.kind = k == 'M' ? Kind::RamFile : Kind::DiskFile;
  }
  if (platform::dos_same_name(r.path, "MEMORY\\VM")) r.kind = Kind::Allowance;
  return r;
}

std::optional<VirtualMemoryArea> VirtualMemory::create_swap_file(const AreaRequest& request) {
  // Seeded once, from the time of day when the first file is made.
  static std::mt19937 random([] {
    const platform::LocalTime t = platform::local_time();
    return static_cast<uint32_t>(((t.hour * 60 + t.minute) * 60 + t.second) * 100 + t.hundredths);
  }());
  std::string name;
  do name = request.path + std::to_string(random() % 32768);
  while (exists(name));
  int handle = -1;
  if (platform::dos_create(name, handle) != 0) return std::nullopt;
  // The disk space is reserved for the whole size (a byte at the last position would leave a
  // sparse file here, and writing zeros takes minutes for a large area); a full disk is met with
  // a smaller file, 10240 bytes at a time.
  uint32_t size = request.size;
  for (;;) {
    const int e = platform::dos_allocate(handle, size);
    if (e == 0) break;
    const bool full = platform::dos_error_state().extended_error == platform::dos_err::kDiskFull;
    platform::dos_set_size(handle, 0);
    if (!full || size < 10240) {
      platform::dos_close(handle);
      platform::dos_delete(name);
      return std::nullopt;
    }
    size -= 10240;
  }
  platform::dos_commit(handle);
  return VirtualMemoryArea{request.kind, size, handle, name};
}

void VirtualMemory::set_up(const std::function<const char*(const char*)>& lookup) {
  release();
  for (int k = 0; k <= 4; ++k) {
    const std::string var = "CLAVM" + std::to_string(k);
    const char* value = lookup(var.c_str());
    if (!value) continue;
    const std::optional<AreaRequest> request = parse_area(value);
    if (!request) continue;
    if (request->kind == Kind::Allowance) {
      areas_.push_back({Kind::Allowance, request->size, -1, ""});
      continue;
    }
    if (auto area = create_swap_file(*request)) areas_.push_back(std::move(*area));
  }
}

void VirtualMemory::set_up() { set_up([](const char* name) { return std::getenv(name); }); }

void VirtualMemory::release() {
  for (const VirtualMemoryArea& a : areas_) {
    if (a.handle < 0) continue;
    platform::dos_close(a.handle);
    platform::dos_delete(a.file_name);
  }
  areas_.clear();
}

std::pair<uint32_t, uint32_t> VirtualMemory::free_space(Kind kind) const {
  uint32_t largest = 0, total = 0;
  for (const VirtualMemoryArea& a : areas_)
    if (a.kind == kind) {
      largest = std::max(largest, a.size);
      total += a.size;
    }
  return {largest, total};
}

VirtualMemory& virtual_memory() {
  static VirtualMemory vm;
  return vm;
}

int32_t memory(int n) {
  const uint32_t conventional = static_cast<uint32_t>(platform::conventional_memory().free_bytes()) & ~15u;
  const uint32_t swap = virtual_memory().free_space(Kind::RamFile).second + virtual_memory().free_space(Kind::DiskFile).second;
  switch (n < 0 ? 0 : n) {
    case 0:
    case 1: return static_cast<int32_t>(conventional);
    case 2: return static_cast<int32_t>(swap);
    case 3: return static_cast<int32_t>(conventional + swap);
    default: return 0;
  }
}

}  // namespace vd

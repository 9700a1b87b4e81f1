// Virtual memory: up to five areas named by the environment variables CLAVM0 to CLAVM4, each a
// memory allowance or a swap file of kind D (disk) or M (RAM disk). The run-time's large work
// areas count against the emulated conventional memory; the areas are set up, reported in the
// error log and removed at exit as the program always did.
#pragma once

#include <cstdint>
#include <functional>
#include <optional>
#include <string>
#include <vector>

namespace vd {

struct VirtualMemoryArea {
  enum class Kind : uint8_t { Allowance, DiskFile, RamFile };
  Kind kind = Kind::Allowance;
  uint32_t size = 0;        // bytes
  int handle = -1;          // a swap file's DOS handle
  std::string file_name;    // a swap file's name as created
};

// Reads one CLAVMk value ("path,size[,kind]") into the path (with "\VM" added), the size in bytes
// and the kind. A value without a comma after the path sets up nothing, nor does a size that is
// negative or above 65535 kilobytes (the settings count kilobytes in 16 bits).
struct AreaRequest {
  std::string path;
  uint32_t size = 0;
  VirtualMemoryArea::Kind kind = VirtualMemoryArea::Kind::DiskFile;
};
std::optional<AreaRequest> parse_area(const std::string& value);

class VirtualMemory {
 public:
  // Sets up the areas from CLAVM0..CLAVM4 as `lookup` gives them (the environment by default).
  void set_up(const std::function<const char*(const char*)>& lookup);
  void set_up();
  // Closes and deletes every swap file and drops every allowance.
  void release();

  const std::vector<VirtualMemoryArea>& areas() const { return areas_; }
  // Largest free piece and total free space of the swap files of one kind (nothing is swapped
  // out here, so each file is one free piece).
  std::pair<uint32_t, uint32_t> free_space(VirtualMemoryArea::Kind kind) const;

 private:
  std::optional<VirtualMemoryArea> create_swap_file(const AreaRequest& request);
  std::vector<VirtualMemoryArea> areas_;
};

VirtualMemory& virtual_memory();

// MEMORY(n) in bytes: n omitted, 0 or 1 the free conventional memory (rounded down to a multiple
// of 16); 2 the free space of the swap files; 3 both added; above 3, 0.
int32_t memory(int n = 0);

}  // namespace vd

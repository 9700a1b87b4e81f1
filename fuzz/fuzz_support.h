// Shared harness of the fuzz targets: a card file set (CARDS2.DAT, .K01 to .K03, .MEM) written
// from bytes into a private temporary directory, opened with OPEN or SHARE, walked in every order
// the statements offer and checked; then the engine is reset and the files removed.
//
// A fatal stop of the engine (halt with an error number) is a fine outcome for a bad file: the
// halt handler ends the program by throwing ProgramEnd, which the harness catches. A crash, a
// sanitizer report, a hang, a walk that never ends, or a write to a file that OPEN refused is
// a finding: the harness aborts on the last two itself.
#pragma once

#include <array>
#include <cstddef>
#include <cstdint>
#include <optional>
#include <span>
#include <string>
#include <vector>

namespace vd::fuzz {

// The pieces of the card file set, in this order.
enum Piece : size_t { kDat, kK01, kK02, kK03, kMem, kPieces };
inline constexpr const char* kPieceNames[kPieces] = {"CARDS2.DAT", "CARDS2.K01", "CARDS2.K02", "CARDS2.K03",
                                                     "CARDS2.MEM"};

// The bytes of each file of a set; nullopt when the file is absent.
using FileSet = std::array<std::optional<std::vector<uint8_t>>, kPieces>;

// Makes the private directory the current one and installs the halt handler; once per process.
void enter_workspace();

// Writes the set into the workspace (absent pieces are removed) and reads it back.
void write_set(const FileSet& set);
FileSet read_set();
void remove_set();

// A valid card file set made by the engine itself: `cards` cards (with notes on some of them),
// then every `delete_every`-th deleted (0: none). The fixed clock makes it the same every time.
FileSet make_valid_set(int cards, int delete_every);

// What the harness does with the set.
struct Plan {
  bool share = false;   // SHARE instead of OPEN
  bool mutate = false;  // after the walks: ADD, PUT with changed notes and name, DELETE
  bool check = true;    // run the file set check afterwards
};

// The whole round on the set now in the workspace: open, walk, (mutate), close, check, then the
// engine reset. Aborts on an endless walk or on a write to a refused file.
void exercise(const Plan& plan);

// Reads a little-endian number from the input as far as it goes.
struct Reader {
  std::span<const uint8_t> in;
  size_t at = 0;
  uint8_t u8() { return at < in.size() ? in[at++] : 0; }
  uint16_t u16() { return static_cast<uint16_t>(u8() | (u8() << 8)); }
  uint32_t u32() { return static_cast<uint32_t>(u16() | (uint32_t{u16()} << 16)); }
  std::vector<uint8_t> take(size_t n) {
    n = std::min(n, in.size() - at);
    std::vector<uint8_t> out(in.begin() + static_cast<ptrdiff_t>(at), in.begin() + static_cast<ptrdiff_t>(at + n));
    at += n;
    return out;
  }
  std::vector<uint8_t> rest() { return take(in.size() - at); }
};

inline void append_u16(std::vector<uint8_t>& out, uint16_t v) {
  out.push_back(static_cast<uint8_t>(v));
  out.push_back(static_cast<uint8_t>(v >> 8));
}
inline void append_u32(std::vector<uint8_t>& out, uint32_t v) {
  append_u16(out, static_cast<uint16_t>(v));
  append_u16(out, static_cast<uint16_t>(v >> 16));
}

// The input layout of the file set target: a flags byte (bit 0 SHARE, bit 1 mutate), then per
// piece a 16-bit length (0xFFFF: the file is absent) and that many bytes.
inline constexpr uint16_t kAbsent = 0xFFFF;
FileSet split_input(std::span<const uint8_t> in, Plan& plan);
std::vector<uint8_t> join_input(const FileSet& set, const Plan& plan);

}  // namespace vd::fuzz

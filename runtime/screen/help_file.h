// The help file: one file of compressed help windows, found by topic name through its index.
//
// Layout (little-endian): a 6-byte header (format word, 32-bit offset of the index); the index
// from that offset to the end of the file, 12-byte entries of an 8-character topic name (upper
// case, blank padded) and the 32-bit offset of its topic record. A topic record is an 11-byte head
// (stored lengths of the two blocks, window height, width, row and column, link count), the link
// table (one link: a 10-byte entry; otherwise 14 bytes per link) and two compressed blocks that
// decode to the window's cells: block 1 the characters, block 2 the colours (second format) or
// per-cell flags (first format). Every read is bounds-checked: a damaged file yields less, never
// more than it holds.
#pragma once

#include <cstddef>
#include <cstdint>
#include <optional>
#include <span>
#include <string>
#include <string_view>
#include <vector>

namespace vd {

namespace help_layout {
inline constexpr uint16_t kFirstFormat = 0x49DE;
inline constexpr uint16_t kSecondFormat = 0x49E0;
inline constexpr size_t kHeaderSize = 6, kFormat = 0, kIndexOffset = 2;
inline constexpr size_t kIndexEntrySize = 12, kIndexName = 0, kIndexTopicOffset = 8;
inline constexpr size_t kTopicNameSize = 8;

// Topic record head.
inline constexpr size_t kHeadSize = 11, kBlock1Length = 0, kBlock2Length = 2, kReserved = 4,
                        kHeight = 6, kWidth = 7, kRow = 8, kColumn = 9, kLinkCount = 10;
inline constexpr uint8_t kFixedPosition = 0x80;  // in the row byte: row = value - 128

// Link entries. The 14-byte entry: row, column, width (window-relative, 1-based), highlighted
// colour, normal colour, a reserved byte, the topic. The 10-byte entry of a window with exactly
// one link: row, column, the topic (it is never highlighted, so it needs no width or colours).
inline constexpr size_t kLinkSize = 14, kLinkRow = 0, kLinkColumn = 1, kLinkWidth = 2,
                        kLinkHighlight = 3, kLinkNormal = 4, kLinkTopic = 6;
inline constexpr size_t kSingleLinkSize = 10, kSingleLinkRow = 0, kSingleLinkColumn = 1,
                        kSingleLinkTopic = 2;

// Second-format colour bytes: bit 0x20 makes a blank character transparent; bits 0x60 = 0x20
// take the colour underneath, changed by 0x02 (reverse), 0x04 (bright) and 0x08 (blink).
inline constexpr uint8_t kTransparentBit = 0x20, kUnderneathMask = 0x60, kUnderneathReverse = 0x02,
                         kUnderneathBright = 0x04, kUnderneathBlink = 0x08;
// First-format per-cell flags (block 2, one byte per cell): the cell is transparent.
inline constexpr uint8_t kFlagTransparent = 0x01;
}  // namespace help_layout

// Topic names as the index keeps them: the first 8 characters, upper case, blank padded.
std::string help_topic_name(std::string_view topic);

// Block decoders; each stops at `cells` units decoded or at the end of the block.
// First format: 2-byte units; 0xFF, a unit and a count n stand for n copies of the unit.
std::vector<uint8_t> decode_first_format(std::span<const uint8_t> block, size_t cells);
// Second format: 1-byte units; when the first byte is not 0, 0x00, a byte and a count n stand
// for n copies of the byte.
std::vector<uint8_t> decode_second_format(std::span<const uint8_t> block, size_t cells);
// The encoder of the second format (the help compiler's): runs of 4 or more and every 0 byte are
// coded as runs.
std::vector<uint8_t> encode_second_format(std::span<const uint8_t> cells);

struct HelpLink {
  int row = 1, column = 1, width = 1;  // window-relative
  uint8_t highlight = 0x70, normal = 0x07;
  std::string topic;                   // 8 characters
  friend bool operator==(const HelpLink&, const HelpLink&) = default;
};

// One cell of a decoded window.
enum class HelpCellKind : uint8_t {
  Own,         // character and colour of the window
  Transparent, // the cell underneath shows
  Underneath,  // the window's character in the colour underneath, changed by `colour`'s bits
};
struct HelpCell {
  uint8_t character = ' ', colour = 0x07;
  HelpCellKind kind = HelpCellKind::Transparent;
};

struct HelpTopic {
  int height = 0, width = 0;
  bool fixed = false;
  int row = 0, column = 0;             // with a fixed position
  std::vector<HelpLink> links;
  std::vector<HelpCell> cells;         // height x width, row by row; cells a damaged file did
                                       // not give stay transparent
};

struct HelpIndexEntry {
  std::string name;  // 8 characters
  uint32_t offset = 0;
};

// An open help file: reads through a file descriptor of its own, closed on destruction.
class HelpFile {
 public:
  // Opens the file at `path` (a host path); nullopt when it cannot be opened.
  static std::optional<HelpFile> open(const std::string& path);
  HelpFile(HelpFile&& other) noexcept;
  HelpFile& operator=(HelpFile&& other) noexcept;
  HelpFile(const HelpFile&) = delete;
  HelpFile& operator=(const HelpFile&) = delete;
  ~HelpFile();

  // The format word, or 0 when the header cannot be read.
  uint16_t format() const;
  // The index entries from the header's offset to the end of the file (a partial last entry is
  // dropped), sorted by name; empty when the offset is 6 or less or lies beyond the file.
  std::vector<HelpIndexEntry> read_index() const;
  // The topic record at `offset` decoded for `format`; nullopt when its head cannot be read or
  // it names no window (height or width 0, or larger than the screen).
  std::optional<HelpTopic> read_topic(uint32_t offset, uint16_t format) const;

 private:
  explicit HelpFile(int fd, uint64_t size) : fd_(fd), size_(size) {}
  // Bytes at `offset`, fewer when the file ends first.
  std::vector<uint8_t> read_at(uint64_t offset, size_t count) const;
  int fd_ = -1;
  uint64_t size_ = 0;
};

// Decoding a topic record from its bytes (the head at `record[0]`), for tests and the reader.
std::optional<HelpTopic> decode_topic(std::span<const uint8_t> record, uint16_t format);

}  // namespace vd

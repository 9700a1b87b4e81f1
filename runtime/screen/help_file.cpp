/*
 * Turns the bytes of a help file into windows made of cells, with the links they hold. A caller
 * opens the file, takes its format word and sorted index, then passes an entry's offset and that
 * format to read_topic, which sizes the record from its head and hands the bytes to decode_topic.
 * Every file access goes through read_at, which cuts a request at the size noted on opening, so
 * the decoders must accept short input and keep what they got. Index names and link topics pass
 * through one normaliser, so they compare byte for byte.
 */
#include "runtime/screen/help_file.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>

#include "platform/regular_file.h"
#include "runtime/core/bytes.h"

namespace vd {

namespace hl = help_layout;

std::string help_topic_name(std::string_view topic) {
  std::string name(topic.substr(0, std::min(topic.size(), hl::kTopicNameSize)));
  // Only ASCII a to z are raised, independent of locale; other bytes stay as they are. "keys"
  // becomes "KEYS" and four blanks.
  for (char& c : name)
    if (c >= 'a' && c <= 'z') c = static_cast<char>(c - 'a' + 'A');
  name.resize(hl::kTopicNameSize, ' ');
  return name;
}

// The bytes FF 41 07 03 give 41 07 three times. A unit that itself starts with 0xFF can only be
// stored as a run, since that byte is always read as the marker. Output grows by whole units, so
// its length stays even and never passes cells * 2.
std::vector<uint8_t> decode_first_format(std::span<const uint8_t> block, size_t cells) {
  std::vector<uint8_t> out;
  out.reserve(cells * 2);
  size_t i = 0;
  // Needs two bytes left, so an odd byte at the end of the block is dropped.
  while (out.size() < cells * 2 && i + 1 < block.size()) {
    if (block[i] == 0xFF) {
      if (i + 3 >= block.size()) break;  // a run cut off by the block's end
      const uint8_t a = block[i + 1], b = block[i + 2];
      for (int n = block[i + 3]; n > 0 && out.size() < cells * 2; --n) {
        out.push_back(a);
        out.push_back(b);
      }
      i += 4;
    } else {
      out.push_back(block[i]);
      out.push_back(block[i + 1]);
      i += 2;
    }
  }
  return out;
}

// The bytes 01 41 00 20 05 give an A and five blanks. With a first byte of 0 there are no runs,
// and a later 0x00 is an ordinary value.
std::vector<uint8_t> decode_second_format(std::span<const uint8_t> block, size_t cells) {
  std::vector<uint8_t> out;
  out.reserve(cells);
  if (block.empty()) return out;
  const bool runs = block[0] != 0;
  size_t i = 1;
  while (out.size() < cells && i < block.size()) {
    if (runs && block[i] == 0x00) {
      if (i + 2 >= block.size()) break;
      for (int n = block[i + 2]; n > 0 && out.size() < cells; --n) out.push_back(block[i + 1]);
      i += 3;
    } else {
      out.push_back(block[i++]);
    }
  }
  return out;
}

// Output always starts with 1, so decode_second_format will expand the runs. The count is one
// byte, which caps a run at 255: 300 equal bytes become runs of 255 and 45.
std::vector<uint8_t> encode_second_format(std::span<const uint8_t> cells) {
  std::vector<uint8_t> out{1};  // runs allowed
  size_t i = 0;
  while (i < cells.size()) {
    size_t n = 1;
    while (i + n < cells.size() && cells[i + n] == cells[i] && n < 255) ++n;
    // A run takes three bytes, so it saves space only from four equal values on. A zero is coded
    // as a run even when single, because a literal 0x00 would be read as the marker.
    if (n >= 4 || cells[i] == 0x00) {
      out.insert(out.end(), {0x00, cells[i], static_cast<uint8_t>(n)});
      i += n;
    } else {
      out.push_back(cells[i++]);
    }
  }
  return out;
}

namespace {

std::vector<HelpLink> decode_links(std::span<const uint8_t> table, int count) {
  std::vector<HelpLink> links;
  // The short entry stores no width or colours, so those keep the HelpLink defaults.
  if (count == 1) {
    if (table.size() < hl::kSingleLinkSize) return links;
    HelpLink l;
    l.row = table[hl::kSingleLinkRow];
    l.column = table[hl::kSingleLinkColumn];
    l.topic = help_topic_name(std::string_view(reinterpret_cast<const char*>(table.data() + hl::kSingleLinkTopic), hl::kTopicNameSize));
    links.push_back(l);
    return links;
  }
  for (int k = 0; k < count; ++k) {
    const size_t at = static_cast<size_t>(k) * hl::kLinkSize;
    // A table cut short keeps its whole entries and drops the partial one.
    if (at + hl::kLinkSize > table.size()) break;
    const uint8_t* p = table.data() + at;
    HelpLink l;
    l.row = p[hl::kLinkRow];
    l.column = p[hl::kLinkColumn];
    // A stored width of 0 is raised to 1, so a link covers at least one column.
    l.width = std::max<int>(1, p[hl::kLinkWidth]);
    l.highlight = p[hl::kLinkHighlight];
    l.normal = p[hl::kLinkNormal];
    l.topic = help_topic_name(std::string_view(reinterpret_cast<const char*>(p + hl::kLinkTopic), hl::kTopicNameSize));
    links.push_back(l);
  }
  return links;
}

// Shared by decode_topic and read_topic: both must agree on this size, or the blocks would be
// looked for in the wrong place.
size_t link_table_size(int count) { return count == 1 ? hl::kSingleLinkSize : static_cast<size_t>(count) * hl::kLinkSize; }

}  // namespace

std::optional<HelpTopic> decode_topic(std::span<const uint8_t> record, uint16_t format) {
  if (record.size() < hl::kHeadSize) return std::nullopt;
  HelpTopic t;
  t.height = record[hl::kHeight];
  t.width = record[hl::kWidth];
  // Refusing other sizes here also bounds the cell count at 25 x 80 = 2000 before anything is
  // allocated.
  if (t.height < 1 || t.height > 25 || t.width < 1 || t.width > 80) return std::nullopt;
  const uint8_t row = record[hl::kRow];
  t.fixed = (row & hl::kFixedPosition) != 0;
  if (t.fixed) {
    // A row byte of 0x85 means fixed at row 5. Without the bit, row and column stay 0 and the
    // stored values are ignored.
    t.row = row - hl::kFixedPosition;
    t.column = record[hl::kColumn];
  }
  const int count = record[hl::kLinkCount];
  const size_t links_at = hl::kHeadSize, links_size = link_table_size(count);
  const auto rest = record.subspan(links_at);
  t.links = decode_links(rest.subspan(0, std::min(links_size, rest.size())), count);

  // Offsets and lengths are clamped to the record because subspan past the end is undefined; a
  // missing block becomes an empty span.
  const size_t block1_at = std::min(record.size(), links_at + links_size);
  const size_t len1 = get_u16(record.data() + hl::kBlock1Length), len2 = get_u16(record.data() + hl::kBlock2Length);
  const auto block1 = record.subspan(block1_at, std::min(len1, record.size() - block1_at));
  const size_t block2_at = std::min(record.size(), block1_at + len1);
  const auto block2 = record.subspan(block2_at, std::min(len2, record.size() - block2_at));

  const size_t cells = static_cast<size_t>(t.height) * static_cast<size_t>(t.width);
  t.cells.assign(cells, HelpCell{});
  if (format == hl::kFirstFormat) {
    const auto pairs = decode_first_format(block1, cells);
    // Flags are one byte per cell but are packed in two-byte units, so the count is rounded up:
    // 175 cells need 88 units, and the 176th byte is not used.
    const auto flags = decode_first_format(block2, (cells + 1) / 2);
    for (size_t i = 0; i * 2 + 1 < pairs.size(); ++i) {
      HelpCell& c = t.cells[i];
      c.character = pairs[i * 2];
      c.colour = pairs[i * 2 + 1];
      // A cell whose flag is missing counts as the window's own.
      const bool transparent = i < flags.size() && (flags[i] & hl::kFlagTransparent);
      c.kind = transparent ? HelpCellKind::Transparent : HelpCellKind::Own;
    }
  } else {
    const auto chars = decode_second_format(block1, cells);
    const auto colours = decode_second_format(block2, cells);
    // A cell needs both its character and its colour; past the shorter block the cells stay
    // transparent.
    const size_t n = std::min(chars.size(), colours.size());
    for (size_t i = 0; i < n; ++i) {
      HelpCell& c = t.cells[i];
      c.character = chars[i];
      c.colour = colours[i];
      // The blank test comes first, so a blank with colour 0x64 is transparent although its 0x60
      // bits are both set. For a letter, 0x24 takes the colour underneath, while 0x64 is the
      // window's own colour.
      if ((c.colour & hl::kTransparentBit) && c.character == ' ') c.kind = HelpCellKind::Transparent;
      else if ((c.colour & hl::kUnderneathMask) == hl::kTransparentBit) c.kind = HelpCellKind::Underneath;
      else c.kind = HelpCellKind::Own;
    }
  }
  return t;
}

std::optional<HelpFile> HelpFile::open(const std::string& path) {
  const int fd = platform::open_regular_file(path);
  if (fd < 0) return std::nullopt;
  struct stat st {};
  // Checked on the open descriptor, so type and size belong to the very file that will be read. No
  // HelpFile owns the descriptor yet, hence the explicit close on failure.
  if (::fstat(fd, &st) != 0 || !S_ISREG(st.st_mode)) {
    ::close(fd);
    return std::nullopt;
  }
  return HelpFile(fd, static_cast<uint64_t>(st.st_size));
}

// The source gives up its descriptor, so only one object closes it.
HelpFile::HelpFile(HelpFile&& other) noexcept : fd_(other.fd_), size_(other.size_) { other.fd_ = -1; }

HelpFile& HelpFile::operator=(HelpFile&& other) noexcept {
  if (this != &other) {
    if (fd_ >= 0) ::close(fd_);
    fd_ = other.fd_;
    size_ = other.size_;
    other.fd_ = -1;
  }
  return *this;
}

HelpFile::~HelpFile() {
  if (fd_ >= 0) ::close(fd_);
}

std::vector<uint8_t> HelpFile::read_at(uint64_t offset, size_t count) const {
  std::vector<uint8_t> out;
  if (offset >= size_) return out;
  // Clamping before the resize keeps a large stored length from allocating more than the file
  // holds.
  count = static_cast<size_t>(std::min<uint64_t>(count, size_ - offset));
  out.resize(count);
  size_t done = 0;
  while (done < count) {
    // pread leaves the file position alone, so reads do not depend on each other's order. It may
    // return less than asked, hence the loop.
    const ssize_t n = ::pread(fd_, out.data() + done, count - done, static_cast<off_t>(offset + done));
    if (n < 0 && errno == EINTR) continue;
    if (n <= 0) break;  // a read error leaves what was read
    done += static_cast<size_t>(n);
  }
  out.resize(done);
  return out;
}

uint16_t HelpFile::format() const {
  const auto head = read_at(0, hl::kHeaderSize);
  // Two bytes are enough here, so a file too short for a full header can still report its format.
  return head.size() >= 2 ? get_u16(head.data() + hl::kFormat) : 0;
}

std::vector<HelpIndexEntry> HelpFile::read_index() const {
  std::vector<HelpIndexEntry> index;
  const auto head = read_at(0, hl::kHeaderSize);
  if (head.size() < hl::kHeaderSize) return index;
  const uint32_t at = get_u32(head.data() + hl::kIndexOffset);
  if (at <= hl::kHeaderSize || at >= size_) return index;
  const auto bytes = read_at(at, static_cast<size_t>(size_ - at));
  for (size_t i = 0; i + hl::kIndexEntrySize <= bytes.size(); i += hl::kIndexEntrySize) {
    HelpIndexEntry e;
    e.name = help_topic_name(std::string_view(reinterpret_cast<const char*>(bytes.data() + i + hl::kIndexName), hl::kTopicNameSize));
    e.offset = get_u32(bytes.data() + i + hl::kIndexTopicOffset);
    index.push_back(std::move(e));
  }
  // Names have equal length and case, so plain comparison orders them; the stable sort keeps
  // entries with the same name in file order.
  std::stable_sort(index.begin(), index.end(), [](const HelpIndexEntry& a, const HelpIndexEntry& b) { return a.name < b.name; });
  return index;
}

std::optional<HelpTopic> HelpFile::read_topic(uint32_t offset, uint16_t format) const {
  const auto head = read_at(offset, hl::kHeadSize);
  if (head.size() < hl::kHeadSize) return std::nullopt;
  // The head is read first because it alone tells the record's length, at most 11 + 255 * 14 + 2 *
  // 65535 = 134651 bytes. The second read starts at the head again, as decode_topic expects it.
  const size_t total = hl::kHeadSize + link_table_size(head[hl::kLinkCount]) + get_u16(head.data() + hl::kBlock1Length) +
                       get_u16(head.data() + hl::kBlock2Length);
  const auto record = read_at(offset, total);
  return decode_topic(record, format);
}

}  // namespace vd

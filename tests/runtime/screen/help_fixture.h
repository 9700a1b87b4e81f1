// Help tests: a virtual console in a temporary directory of its own, fresh help, window and video
// state, and a small writer of help files (both formats) built from their layout by hand.
#pragma once

#include "runtime/screen/key_path.h"

#include <gtest/gtest.h>
#include <unistd.h>

#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <string>
#include <vector>

#include "platform/memory.h"
#include "platform/virtual_console.h"
#include "runtime/core/bytes.h"
#include "runtime/core/errors.h"
#include "runtime/core/startup_options.h"
#include "runtime/screen/halt_window.h"
#include "runtime/screen/help_file.h"
#include "runtime/screen/help_state.h"
#include "runtime/screen/video.h"
#include "runtime/screen/video_state.h"
#include "runtime/screen/window.h"

namespace vd {

// PC key words.
namespace word {
inline constexpr uint16_t kF1 = 0x3B00, kAltF1 = 0x6800, kF2 = 0x3C00, kEsc = 0x011B, kEnter = 0x1C0D,
                          kPgUp = 0x4900, kPgDn = 0x5100, kUp = 0x4800, kDown = 0x5000, kLeft = 0x4B00,
                          kRight = 0x4D00, kX = 0x2D78, kCtrlQ = 0x1011;
}

// A topic as the test writes it: rows of characters and one colour for every cell (or a colour
// per cell), and links.
struct TopicSpec {
  std::string name;
  std::vector<std::string> rows;   // all of one width
  uint8_t colour = 0x1F;
  std::vector<uint8_t> colours{};  // optional: one per cell
  int fixed_row = 0, fixed_column = 0;
  std::vector<HelpLink> links{};
};

// The bytes of a second-format help file.
inline std::vector<uint8_t> second_format_file(const std::vector<TopicSpec>& topics, uint16_t format = help_layout::kSecondFormat) {
  namespace hl = help_layout;
  std::vector<uint8_t> out(hl::kHeaderSize);
  put_u16(out.data(), format);
  std::vector<std::pair<std::string, uint32_t>> index;
  for (const auto& t : topics) {
    index.emplace_back(help_topic_name(t.name), static_cast<uint32_t>(out.size()));
    const int h = static_cast<int>(t.rows.size()), w = static_cast<int>(t.rows[0].size());
    std::vector<uint8_t> chars, colours = t.colours;
    for (const auto& r : t.rows) chars.insert(chars.end(), r.begin(), r.end());
    if (colours.empty()) colours.assign(chars.size(), t.colour);
    const auto b1 = encode_second_format(chars), b2 = encode_second_format(colours);
    std::vector<uint8_t> rec(hl::kHeadSize);
    put_u16(rec.data() + hl::kBlock1Length, static_cast<uint16_t>(b1.size()));
    put_u16(rec.data() + hl::kBlock2Length, static_cast<uint16_t>(b2.size()));
    rec[hl::kHeight] = static_cast<uint8_t>(h);
    rec[hl::kWidth] = static_cast<uint8_t>(w);
    if (t.fixed_row) {
      rec[hl::kRow] = static_cast<uint8_t>(0x80 + t.fixed_row);
      rec[hl::kColumn] = static_cast<uint8_t>(t.fixed_column);
    }
    rec[hl::kLinkCount] = static_cast<uint8_t>(t.links.size());
    for (const auto& l : t.links) {
      const std::string topic = help_topic_name(l.topic);
      if (t.links.size() == 1) {
        rec.push_back(static_cast<uint8_t>(l.row));
        rec.push_back(static_cast<uint8_t>(l.column));
        rec.insert(rec.end(), topic.begin(), topic.end());
      } else {
        rec.insert(rec.end(), {static_cast<uint8_t>(l.row), static_cast<uint8_t>(l.column), static_cast<uint8_t>(l.width),
                               l.highlight, l.normal, 0});
        rec.insert(rec.end(), topic.begin(), topic.end());
      }
    }
    rec.insert(rec.end(), b1.begin(), b1.end());
    rec.insert(rec.end(), b2.begin(), b2.end());
    out.insert(out.end(), rec.begin(), rec.end());
  }
  put_u32(out.data() + hl::kIndexOffset, static_cast<uint32_t>(out.size()));
  for (const auto& [name, offset] : index) {
    out.insert(out.end(), name.begin(), name.end());
    uint8_t o[4];
    put_u32(o, offset);
    out.insert(out.end(), o, o + 4);
  }
  return out;
}

inline void write_file(const std::filesystem::path& path, const std::vector<uint8_t>& bytes) {
  std::ofstream out(path, std::ios::binary | std::ios::trunc);
  out.write(reinterpret_cast<const char*>(bytes.data()), static_cast<std::streamsize>(bytes.size()));
}

class HelpTest : public ::testing::Test {
 protected:
  void SetUp() override {
    platform::install_console(&con);
    video_state().reset();
    video_state().blank_delay = 0;
    window_state().reset();
    platform::conventional_memory().reset();
    run_settings().reset();
    clear_error();
    help_state().reset();
    halt_window_state().reset();  // a halt test may leave its topic behind
    input_state().reset();        // as may an accept test its alerts and idle procedure
    old_dir_ = std::filesystem::current_path();
    char tmpl[] = "/tmp/vd-help-XXXXXX";
    dir_ = mkdtemp(tmpl);
    std::filesystem::current_path(dir_);
    help_state().program_directory = (dir_ / "nowhere").string();  // not the test program's own
    if (const char* p = std::getenv("PATH")) old_path_ = p;
    setenv("PATH", "/nonexistent-help-dir", 1);
  }
  void TearDown() override {
    setenv("PATH", old_path_.c_str(), 1);
    std::filesystem::current_path(old_dir_);
    std::filesystem::remove_all(dir_);
    help_state().reset();
    window_state().reset();
    video_state().reset();
    platform::conventional_memory().reset();
    platform::install_console(nullptr);
  }

  // A screen with something on it, to see what the help window restores.
  void fill_screen() {
    for (int r = 1; r <= 25; ++r) write_text(std::string(80, static_cast<char>('a' + r % 26)), r, 1, 0x07);
  }
  std::string text(int row, int column, int n) const { return read_characters(row, column, n); }
  uint8_t attr(int row, int column) const { return con.cell(row - 1, column - 1).attr; }

  // Keys typed one at a time: before each key is handed over, the screen is kept in `seen`.
  void type(std::vector<uint16_t> words) {
    keys_ = std::move(words);
    next_ = 0;
    seen.clear();
    seen_cells.clear();
    con.on_empty = [this](platform::VirtualConsole& c) {
      seen.push_back(c.screen_text());
      seen_cells.emplace_back(c.cells(), c.cells() + platform::kScreenRows * platform::kScreenColumns);
      if (next_ < keys_.size()) c.push_key(keys_[next_++]);
    };
  }

  platform::VirtualConsole con;
  std::vector<std::string> seen;                      // rows joined by '\n'
  std::vector<std::vector<platform::Cell>> seen_cells;
  // The colour of a cell (1-based) in the screen kept before key k.
  uint8_t seen_attr(size_t k, int row, int column) const {
    return seen_cells.at(k)[static_cast<size_t>((row - 1) * platform::kScreenColumns + column - 1)].attr;
  }
  std::string seen_text(size_t k, int row, int column, int n) const {
    return seen.at(k).substr(static_cast<size_t>((row - 1) * 81 + column - 1), static_cast<size_t>(n));
  }
  std::filesystem::path old_dir_, dir_;
  std::string old_path_;

 private:
  std::vector<uint16_t> keys_;
  size_t next_ = 0;
};

}  // namespace vd

#include "platform/terminal_answers.h"

namespace vd::platform {

namespace {

constexpr std::string_view kApcStart = "\x1b_", kCsiStart = "\x1b[", kStringEnd = "\x1b\\";

// Where a control sequence ends as libtermkey reads it: at the first byte of 40h to 7Fh after its
// start (npos: not yet); its initial byte (one of < = > ? right after the start, else 0); and
// whether a byte of 20h to 2Fh, an intermediate, comes before its end.
struct Csi {
  size_t final = std::string_view::npos;
  char initial = 0;
  bool intermediate = false;
};
Csi read_csi(std::string_view s) {
  Csi c;
  if (s.size() > kCsiStart.size() && s[kCsiStart.size()] >= '<' && s[kCsiStart.size()] <= '?')
    c.initial = s[kCsiStart.size()];
  for (size_t i = kCsiStart.size(); i < s.size(); ++i) {
    const unsigned char b = static_cast<unsigned char>(s[i]);
    if (b >= 0x40 && b < 0x80) {
      c.final = i;
      return c;
    }
    if (b >= 0x20 && b <= 0x2F) c.intermediate = true;
  }
  return c;
}

// A control sequence to take out: one with an initial or an intermediate byte, but for the mode
// report (CSI ? ... $ y) and the mouse report (CSI < ... M or m, which the mouse filter reads).
bool no_key(std::string_view csi, const Csi& c) {
  if (!c.initial && !c.intermediate) return false;
  const char final = csi[c.final];
  if (c.initial == '?' && c.intermediate && final == 'y' && csi[c.final - 1] == '$') return false;
  if (c.initial == '<' && !c.intermediate && (final == 'M' || final == 'm')) return false;
  return true;
}

}  // namespace

std::string AnswerFilter::push(std::string_view bytes) {
  std::string buffer = std::move(held_);
  held_.clear();
  buffer.append(bytes);
  std::string keys;
  size_t i = 0;
  while (i < buffer.size()) {
    const size_t esc = buffer.find('\x1b', i);
    if (esc == std::string::npos) {
      keys.append(buffer, i, std::string::npos);
      break;
    }
    keys.append(buffer, i, esc - i);
    const std::string_view rest = std::string_view(buffer).substr(esc);
    if (rest.size() == 1) {  // the read ended on Esc: a sequence may begin with the next one
      held_ = rest;
      break;
    }
    if (rest.substr(0, kCsiStart.size()) == kCsiStart) {
      const Csi c = read_csi(rest);
      if (c.final == std::string_view::npos) {
        if (rest.size() < kLongestAnswer) held_ = rest;  // it goes on in the next read
        break;                                           // (or runs on too long: dropped)
      }
      if (!no_key(rest, c)) keys.append(rest.substr(0, c.final + 1));
      i = esc + c.final + 1;
      continue;
    }
    if (rest.substr(0, kApcStart.size()) != kApcStart) {
      keys.push_back('\x1b');
      i = esc + 1;
      continue;
    }
    const size_t end = rest.find(kStringEnd, kApcStart.size());
    if (end == std::string_view::npos) {
      if (rest.size() < kLongestAnswer) {  // the answer goes on in the next read
        held_ = rest;
        break;
      }
      keys.append(kApcStart);  // too long for an answer: keys after all
      i = esc + kApcStart.size();
      continue;
    }
    i = esc + end + kStringEnd.size();
  }
  return keys;
}

std::string AnswerFilter::take_held() {
  std::string keys;
  while (!held_.empty()) {
    std::string held = std::move(held_);
    held_.clear();
    if (held.substr(0, kApcStart.size()) == kApcStart) {
      // An answer's start that never ended: the keys it is, and what followed looked at again.
      keys.append(kApcStart);
      keys += push(std::string_view(held).substr(kApcStart.size()));
      continue;
    }
    if (held.substr(0, kCsiStart.size()) == kCsiStart) {
      const Csi c = read_csi(held);
      if (c.intermediate || (c.initial && c.initial != '<')) continue;
    }
    keys += held;
  }
  return keys;
}

}  // namespace vd::platform

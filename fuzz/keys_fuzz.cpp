// Fuzz target: the terminal's bytes to PC keys (KeyDecoder: libtermkey behind the SGR mouse
// filter), as the terminal layer feeds it: piece by piece as reads return them, taking what is
// complete after each piece, and forcing what is left when no more comes in time.
//
// The input is a script of pieces of terminal traffic: keys in every encoding the program asks
// for or meets (legacy sequences, kitty's CSI u, xterm's modifyOtherKeys, Meta as Esc, UTF-8,
// mouse presses), answers to the program's start-up questions arriving late among them (device
// attributes, mode reports, kitty's graphics reply, the colour reply, kitty's key flags), mouse
// releases and drags, Ctrl-C, cuts between reads and pauses. Properties:
//  - bytes that form no key give none: an answer, a release or a drag decoded on its own gives
//    no key and no mouse event;
//  - the traffic decodes to what its pieces decode to one by one, in order, wherever the reads
//    cut it: the same keys, mouse events, mode reports, break and colour answer;
//  - with the first byte odd the rest is raw bytes, cut into reads every n bytes (n from the
//    second byte): whatever they are, they are decoded without a crash or a sanitizer's report
//    (libtermkey misread some once), and every mouse event stands in the keys as its key word.
//    (Bytes that follow no encoding need not decode alike in pieces and whole: libtermkey reads
//    some malformed sequences differently when a read ends inside them.)
#include <algorithm>
#include <cstddef>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <string>
#include <vector>

#include "platform/terminal_keys.h"

namespace {

using vd::platform::decode_keys;
using vd::platform::KeyDecoder;
using vd::platform::KeyEvent;
using vd::platform::ModeReport;
using vd::platform::MouseEvent;

[[noreturn]] void finding(const std::string& what) {
  std::fprintf(stderr, "\n*** FINDING: %s\n", what.c_str());
  std::abort();
}

// Keys as a terminal sends them; each decodes to one key on its own.
const char* const kKeys[] = {
    "\r", "\t", "\x7f", "\x08", "\n", "\x1b[Z", "\x1b[A", "\x1b[B", "\x1b[C", "\x1b[D", "\x1b[H", "\x1b[F",
    "\x1bOH", "\x1bOF", "\x1b[1;5D", "\x1b[1;2A", "\x1b[1;3C", "\x1b[2~", "\x1b[3~", "\x1b[5~", "\x1b[6~",
    "\x1b[5;5~", "\x1b[6;5~", "\x1bOP", "\x1bOQ", "\x1bOR", "\x1bOS", "\x1b[15~", "\x1b[17~", "\x1b[24~",
    "\x1b[1;2P", "\x1b[1;3P", "\x1b[15;5~", "\x1b[24;3~", "\x1b[25~", "\x1b[13;5u", "\x1b[13;2u", "\x1b[27;5u",
    "\x1b[27;2u", "\x1b[127;5u", "\x1b[50;5u", "\x1b[45;5u", "\x1b[32;2u", "\x1b[97;5u", "\x1b[57399u",
    "\x1b[57412u", "\x1b[57413;2u", "\x1b[57414u", "\x1b[57417;5u", "\x1b[27;5;13~", "\x1b[27;5;27~",
    "\x1b[27;3;27~", "\x1b[27;2;65~", "\x1b[27;5;106~", "\x1b[27;3;102~", "\x1b[27;5;32~", "\x1b[27;5;97~",
    "\xc3\xa9", "\xc3\xbc", "\xc2\xa3", "\xe2\x96\x91", "\x1b ",
};
// Keys that may begin a longer sequence: a terminal sends the next bytes later, so a pause
// (the decoder's Esc timeout) follows them.
const char* const kKeysBeforeAPause[] = {"\x1b", "\x1b\x1b"};
// Late answers to the start-up questions, and reports the program does not act on.
const char* const kAnswers[] = {
    "\x1b[?62;4c", "\x1b[?64;1;2;6;9;15;16;17;18;21;22;28c", "\x1b[?1;2c", "\x1b[?6c", "\x1b[?63;1;2;4;6;9;15;22c",
    "\x1b[?1036;1$y", "\x1b[?1036;2$y", "\x1b[?1039;2$y", "\x1b[?1049;1$y", "\x1b[?1036;0$y",
    "\x1b_Gi=31;OK\x1b\\", "\x1b_Gi=31;ENOENT:No such file or directory\x1b\\", "\x1b_Gi=31;EINVAL:bad\x1b\\",
    "\x1bP1$r48:2:1:2:3m\x1b\\", "\x1bP1$r0;48:2::1:2:3m\x1b\\", "\x1bP0$r\x1b\\", "\x1bP1$r0m\x1b\\",
    "\x1b[?1u", "\x1b[?0u", "\x1b[?31u", "\x1b]11;rgb:0000/0000/0000\x1b\\", "\x1b[6;20;10t", "\x1b[6;19;9t",
    "\x1b[<0;12;5m", "\x1b[<2;80;25m", "\x1b[<32;13;5M", "\x1b[<34;1;1M", "\x1b[<35;40;12M", "\x1b[<3;4;4M",
};

struct Token {
  std::string bytes;
  bool answer = false;  // must give no key
  bool pause = false;   // the decoder's timeout passes after it
  size_t cut_at = 0;    // a read ends this far into it (0: none)
};

// A byte's worth of choice among the printable characters, for Meta and plain keys.
char printable(uint8_t b) { return static_cast<char>(0x20 + b % 0x5F); }

// The next token of the script, built from the input.
struct Script {
  const uint8_t* at;
  const uint8_t* end;
  uint8_t byte() { return at < end ? *at++ : 0; }

  // The next token; `cut` is set instead for the end of a read between tokens.
  bool next(Token& t, bool& cut) {
    if (at >= end) return false;
    cut = false;
    const uint8_t op = byte();
    if (op % 12 == 10) {  // a read ends here, or inside the token that follows
      const uint8_t into = byte();
      if (into == 0 || !next(t, cut) || cut) {
        cut = true;
        return true;
      }
      if (t.bytes.size() > 1) t.cut_at = 1 + into % (t.bytes.size() - 1);
      return true;
    }
    t = Token{};
    switch (op % 12) {
      case 0: t.bytes = kKeys[byte() % std::size(kKeys)]; break;
      case 1: t.bytes = kAnswers[byte() % std::size(kAnswers)], t.answer = true; break;
      case 2: t.bytes = kKeysBeforeAPause[byte() % std::size(kKeysBeforeAPause)], t.pause = true; break;
      case 3: {  // a plain character; Esc-prefixed it is Meta, which could start a sequence only with [ O P ] _ X ^
        const char c = printable(byte());
        t.bytes = std::string(1, c);
        break;
      }
      case 4: {
        const char c = printable(byte());
        if (c == '[' || c == 'O' || c == 'P' || c == ']' || c == '_' || c == 'X' || c == '^') return next(t, cut);
        t.bytes = std::string("\x1b") + c;
        break;
      }
      case 5: {  // a control character (Ctrl-C is the break; Esc and its pause are case 2)
        const char c = static_cast<char>(byte() % 0x20);
        if (c == 0x1b) return next(t, cut);
        t.bytes = std::string(1, c);
        break;
      }
      case 6: {  // a mouse report: a press, a wheel step, a release or a drag
        const uint8_t kind = byte(), x = byte(), y = byte();
        static const int kButtons[] = {0, 1, 2, 64, 65, 4, 8, 16, 20};
        const int b = kButtons[kind % std::size(kButtons)] + ((kind & 0x40) && kind % std::size(kButtons) < 3 ? 32 : 0);
        const bool release = kind & 0x80;
        t.bytes = "\x1b[<" + std::to_string(b) + ";" + std::to_string(1 + x % 90) + ";" + std::to_string(1 + y % 30) +
                  (release ? "m" : "M");
        t.answer = release || (b & 32);  // releases and drags are no keys
        break;
      }
      case 7: {  // device attributes with parameters of the input's choosing
        std::string p = "\x1b[?" + std::to_string(byte() % 70);
        for (int n = byte() % 6; n > 0; --n) p += ";" + std::to_string(byte() % 30);
        t.bytes = p + "c";
        t.answer = true;
        break;
      }
      case 8: {  // a mode report
        t.bytes = "\x1b[?" + std::to_string(byte() % 2100) + ";" + std::to_string(byte() % 5) + "$y";
        t.answer = true;
        break;
      }
      case 9: {  // kitty's graphics reply with a message of the input's choosing
        std::string m;
        for (int n = byte() % 12; n > 0; --n) {
          const char c = printable(byte());
          if (c != '\\') m += c;
        }
        t.bytes = "\x1b_Gi=" + std::to_string(byte()) + ";" + m + "\x1b\\";
        t.answer = true;
        break;
      }
      default: t.bytes = "\x03"; break;  // Ctrl-C
    }
    return true;
  }
};

struct Decoded {
  std::vector<KeyEvent> keys;
  std::vector<MouseEvent> mouse;
  std::vector<ModeReport> modes;
  bool break_typed = false, direct_colour = false;

  void add(const KeyDecoder::Result& r) {
    keys.insert(keys.end(), r.keys.begin(), r.keys.end());
    mouse.insert(mouse.end(), r.mouse.begin(), r.mouse.end());
    modes.insert(modes.end(), r.mode_reports.begin(), r.mode_reports.end());
    break_typed = break_typed || r.break_typed;
    direct_colour = direct_colour || r.direct_colour;
  }
  bool same(const Decoded& o) const {
    if (keys != o.keys || mouse != o.mouse || break_typed != o.break_typed || direct_colour != o.direct_colour)
      return false;
    if (modes.size() != o.modes.size()) return false;
    for (size_t i = 0; i < modes.size(); ++i)
      if (modes[i].mode != o.modes[i].mode || modes[i].value != o.modes[i].value) return false;
    return true;
  }
};

std::string shown(const std::string& bytes) {
  std::string s;
  for (unsigned char c : bytes) {
    char b[8];
    std::snprintf(b, sizeof b, c < 0x20 || c >= 0x7F ? "\\x%02x" : "%c", c);
    s += b;
  }
  return s;
}

void raw(const uint8_t* data, size_t size) {
  if (size < 2) return;
  const size_t stride = 1 + data[1] % 16;
  const std::string bytes(reinterpret_cast<const char*>(data + 2), size - 2);
  Decoded whole, pieces;
  whole.add(decode_keys(bytes));
  KeyDecoder d("xterm-256color");
  for (size_t at = 0; at < bytes.size(); at += stride) {
    d.push(std::string_view(bytes).substr(at, stride));
    pieces.add(d.take(false));
  }
  pieces.add(d.take(true));
  for (const Decoded* decoded : {&whole, &pieces}) {
    const auto words = std::count_if(decoded->keys.begin(), decoded->keys.end(),
                                     [](const KeyEvent& k) { return k.word == vd::platform::kMouseKeyWord; });
    if (static_cast<size_t>(words) != decoded->mouse.size())
      finding(shown(bytes) + " gives " + std::to_string(decoded->mouse.size()) + " mouse events for " +
              std::to_string(words) + " mouse key words");
  }
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  if (size == 0) return 0;
  if (data[0] & 1) {
    raw(data, size);
    return 0;
  }
  Script script{data + 1, data + size};
  Decoded expected, got;
  KeyDecoder d("xterm-256color");
  std::string traffic, read;  // all the bytes, and those of the read in progress
  // A read ends: the decoder gets its bytes and gives what is complete (all of it after a pause).
  const auto end_read = [&](bool pause) {
    if (!read.empty()) d.push(read);
    read.clear();
    got.add(d.take(pause));
  };
  Token t;
  bool cut = false;
  while (script.next(t, cut)) {
    if (cut) {
      end_read(false);
      continue;
    }
    const KeyDecoder::Result alone = decode_keys(t.bytes);
    if (t.answer && (!alone.keys.empty() || !alone.mouse.empty()))
      finding("\"" + shown(t.bytes) + "\" forms no key but gives " + std::to_string(alone.keys.size()) + " keys");
    expected.add(alone);
    traffic += t.bytes;
    if (t.cut_at) {
      read += t.bytes.substr(0, t.cut_at);
      end_read(false);
      read += t.bytes.substr(t.cut_at);
    } else {
      read += t.bytes;
    }
    if (t.pause) end_read(true);
  }
  end_read(true);
  if (!got.same(expected))
    finding("\"" + shown(traffic) + "\" gives " + std::to_string(got.keys.size()) + " keys, its pieces one by one " +
            std::to_string(expected.keys.size()));
  return 0;
}

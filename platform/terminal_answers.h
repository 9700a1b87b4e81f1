// Bytes of the terminal that are no keys and that the key decoder would take for keys, or that
// libtermkey would misread, picked out of the bytes as they come, before the keys are decoded:
//  - APC strings (ESC _ ... ESC \), which kitty sends back to its graphics questions, the
//    picture question of the graphics module among them: an answer that comes after the program
//    stopped waiting for it arrives among the keys;
//  - control sequences with an initial byte (< = > ?) or intermediate bytes (CSI ? P,
//    CSI 1 # P, ...), whether CSI is ESC [ or the C1 byte 9Bh, which no key encoding uses and a
//    paste or a late answer may bring, and which libtermkey 0.22 looks up beyond the end of its
//    table of keys (a crash, or a key of whatever lay there). The mode report
//    (CSI ? mode ; value $ y), which the decoder reads, and the mouse report (CSI < ... M or m),
//    which the mouse filter takes, pass. A UTF-8 character is never taken apart: its
//    continuation bytes are no C1 bytes;
//  - control sequences whose parameters no terminal sends (a parameter left out as in CSI ; u,
//    numbers of more than seven digits, more than sixteen parameters, other bytes among them),
//    which libtermkey reads into keys of undefined values.
// A sequence cut by the end of a read is held until its end comes. A held start that no more
// bytes follow in time (the Esc timeout) is given up as the keys it is (an Alt-_ or an Alt-[
// typed alone); one that runs on past the longest answer is an APC string's start given up as
// keys, or a control sequence's start dropped.
#pragma once

#include <cstddef>
#include <string>
#include <string_view>

namespace vd::platform {

class AnswerFilter {
 public:
  static constexpr size_t kLongestAnswer = 4096;

  // The bytes without the sequences taken out, less what is held for the next read.
  std::string push(std::string_view bytes);
  bool holding() const { return !held_.empty(); }
  // What is held, for the key decoder, when no more bytes came in time.
  std::string take_held();

 private:
  std::string held_;
};

}  // namespace vd::platform

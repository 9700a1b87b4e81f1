// Answers of the terminal that are no keys and that the key decoder would otherwise take for
// keys: APC strings (ESC _ ... ESC \), which kitty sends back to its graphics questions, the
// picture question of the graphics module among them. An answer that comes after the program
// stopped waiting for it arrives among the keys; it is picked out of the bytes as they come,
// before the keys are decoded. One cut by the end of a read is held until its end comes; a held
// start that no more bytes follow in time (the Esc timeout) is given up as the keys it is (an
// Alt-_ typed alone), and so is one that runs on past the longest answer.
#pragma once

#include <cstddef>
#include <string>
#include <string_view>

namespace vd::platform {

class AnswerFilter {
 public:
  static constexpr size_t kLongestAnswer = 4096;

  // The bytes without the answers in them, less what is held for the next read.
  std::string push(std::string_view bytes);
  bool holding() const { return !held_.empty(); }
  std::string take_held();

 private:
  std::string held_;
};

}  // namespace vd::platform

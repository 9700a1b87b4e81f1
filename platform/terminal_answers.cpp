#include "platform/terminal_answers.h"

namespace vd::platform {

namespace {
constexpr std::string_view kApcStart = "\x1b_", kStringEnd = "\x1b\\";
}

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
    if (rest.size() == 1) {  // the read ended on Esc: an answer may begin with the next one
      held_ = rest;
      break;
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
  std::string held = std::move(held_);
  held_.clear();
  return held;
}

}  // namespace vd::platform

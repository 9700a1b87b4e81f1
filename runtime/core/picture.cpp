#include "runtime/core/picture.h"

namespace vd {

// Placeholder until pictures are built: strings pass through unchanged.
std::string format(std::string_view value_text, const Picture& picture) {
  std::string out(value_text.substr(0, picture.width()));
  out.resize(picture.width(), ' ');
  return out;
}
std::string deformat(std::string_view text, const Picture&) { return std::string(text); }
std::string deformat(std::string_view text) { return std::string(text); }

}  // namespace vd

/*
 * Hands out the current console through a bare, unowned pointer, so an installed one must outlive
 * its use.
 */
#include "platform/console.h"

#include "platform/virtual_console.h"

namespace vd::platform {

namespace {
Console* installed = nullptr;
}

Console& console() {
  if (installed) return *installed;
  static VirtualConsole fallback;
  return fallback;
}

void install_console(Console* c) { installed = c; }

}  // namespace vd::platform

/*
 * Picks where graphics go: an output set by hand comes first, otherwise the console is wrapped in
 * an adapter that forwards each call to it, provided it is a terminal.
 */
#include "platform/graphics/graphics_output.h"

#include <memory>

#include "platform/console.h"
#include "platform/terminal.h"

namespace vd::platform {

namespace {

class TerminalOutput : public GraphicsOutput {
 public:
  explicit TerminalOutput(Terminal& t) : terminal_(t) {}
  std::string ask(std::string_view query, int timeout_ms) override { return terminal_.ask(query, timeout_ms); }
  void show(std::function<std::string(bool anew)> painter) override { terminal_.show_graphics(std::move(painter)); }
  void end(std::string_view farewell) override { terminal_.end_graphics(farewell); }
  std::pair<int, int> cell_pixels() override { return terminal_.cell_pixels(); }

 private:
  Terminal& terminal_;
};

GraphicsOutput* installed = nullptr;

}  // namespace

GraphicsOutput* graphics_output() {
  if (installed) return installed;
  static Terminal* wrapped = nullptr;
  static std::unique_ptr<TerminalOutput> output;
  auto* terminal = dynamic_cast<Terminal*>(&console());
  if (!terminal) return nullptr;
  // The adapter is rebuilt only when the console has become another terminal, which destroys the
  // previous one, so callers should ask again instead of keeping the pointer.
  if (terminal != wrapped) {
    output = std::make_unique<TerminalOutput>(*terminal);
    wrapped = terminal;
  }
  return output.get();
}

// Ownership stays with the caller.
void set_graphics_output(GraphicsOutput* output) { installed = output; }

}  // namespace vd::platform

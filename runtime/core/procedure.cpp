/*
 * Looks up procedures by name and runs them, wrapped in hooks that outer layers install once for
 * the whole process. A call checks the name and argument count before it touches a parameter, then
 * copies the arguments, then runs the body.
 */
#include "runtime/core/procedure.h"

#include <cstdio>
#include <string>

#include "runtime/core/errors.h"

namespace vd {

namespace {

CallHooks& hooks() {
  static CallHooks h;
  return h;
}

std::function<void(std::string_view)>& not_built_notice() {
  static std::function<void(std::string_view)> notice = [](std::string_view name) {
    std::fprintf(stderr, "%.*s IS NOT AVAILABLE YET\n", static_cast<int>(name.size()), name.data());
  };
  return notice;
}

}  // namespace

void set_call_hooks(CallHooks h) { hooks() = std::move(h); }

void set_not_built_notice(std::function<void(std::string_view)> notice) {
  // An empty function is ignored, so there is a callable notice at all times.
  if (notice) not_built_notice() = std::move(notice);
}

void not_built(std::string_view name) { not_built_notice()(name); }

const Procedure* Catalogue::find(std::string_view name) const {
  for (const Procedure& p : procedures_)
    if (p.name == name) return &p;
  return nullptr;
}

void Catalogue::call(std::string_view name, std::initializer_list<Value> arguments) const {
  const Procedure* p = find(name);
  if (!p) halt(name, 20);
  if (arguments.size() > p->parameters.size()) {
    char where[48];
    std::snprintf(where, sizeof where, "%d DEFINED - %d PASSED", static_cast<int>(p->parameters.size()),
                  static_cast<int>(arguments.size()));
    halt(where, err::kIncorrectParameters);
  }
  size_t i = 0;
  // Parameters beyond the passed arguments are not reset and keep their earlier contents.
  for (const Value& a : arguments) assign(p->parameters[i++], a);
  if (!p->body) {
    not_built_notice()(p->name);
    return;
  }
  const CallHooks& h = hooks();
  // The mark is local, so nested calls each hand back their own.
  const size_t mark = h.on_enter ? h.on_enter() : 0;
  p->body();
  if (h.on_return) h.on_return(mark);
}

}  // namespace vd

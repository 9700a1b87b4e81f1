/*
 * Holds the variables procedures use to pass requests, cleared as each group is built and again by
 * reset_globals.
 */
#include "app/globals.h"

#include "runtime/core/clear.h"

namespace vd::app {

namespace {
// Offsets are packed without gaps: EXIT_ANSWER at 64 is the last byte of the 65 in
// kGlobalGroupLength.
const FieldDef kGlobalFields[] = {
    {"FORM_MESSAGE", Shape::string(30), 0}, {"REPORT_PAGE", Shape::short_(), 30},
    {"REPORT_LINE", Shape::short_(), 32},   {"", Shape::string(30), 34},
    {"EXIT_ANSWER", Shape::string(1), 64},
};
const FieldDef kActionField[] = {{"ACTION", Shape::short_(), 0}};

Group make(std::span<const FieldDef> fields, size_t length) {
  Group g(fields, length);
  clear(g, 0);
  return g;
}
}  // namespace

Group GLOBALS = make(kGlobalFields, kGlobalGroupLength);
Group ACTION_VAR = make(kActionField, 2);

Place ACTION() { return ACTION_VAR.field(0); }

void reset_globals() {
  clear(GLOBALS, 0);
  clear(ACTION_VAR, 0);
}

}  // namespace vd::app

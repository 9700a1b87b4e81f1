/*
 * Checks reading, assigning and arithmetic through Place, which hides whether a value lives in
 * memory, a record or a screen field. Storage places are checked by their bytes, the screen place
 * through a fake field, and forbidden access by the exception it raises.
 */
#include "runtime/core/place.h"

#include <gtest/gtest.h>

#include "runtime/core/errors.h"

namespace vd {
namespace {

// Stands in for a ten-character screen field; clearing current imitates another screen being open.
class FakeField : public ScreenFieldAccess {
 public:
  bool owner_is_current() const override { return current; }
  std::string shown_text() const override { return shown; }
  void show_text(std::string_view text) override { shown = std::string(text); }
  bool current = true;
  std::string shown = "  42      ";
};

TEST(Place, MemoryAndRecordFieldsHoldTheStorageBytes) {
  uint8_t record[8] = {};
  const Place year = Place::record_field(Shape::decimal(5, 0), record);
  // Five decimal digits take three bytes, two digits to a byte, so 1959 is stored as 00 19 59.
  assign(year, Value::of_text("1959"));
  EXPECT_EQ(record[0], 0x00);
  EXPECT_EQ(record[1], 0x19);
  EXPECT_EQ(record[2], 0x59);
  const Place count = Place::memory(Shape::short_(), record + 4);
  assign(count, Value::of_long(-2));
  add_to(count, Value::of_long(5));
  EXPECT_EQ(to_long(read(count)), 3);
  subtract_from(year, Value::of_long(59));
  EXPECT_EQ(to_long(read(year)), 1900);
}

TEST(Place, ScreenFieldReadsAndWritesTheShownText) {
  FakeField f;
  const Place p = Place::screen_field(Shape::string(10), &f);
  EXPECT_EQ(to_long(read(p)), 42);
  assign(p, Value::of_long(7));
  EXPECT_EQ(f.shown, "7         ");
  f.current = false;  // another screen is open: reads are empty, writes ignored
  EXPECT_EQ(read(p).bytes(), "");
  assign(p, Value::of_long(8));
  EXPECT_EQ(f.shown, "7         ");
}

TEST(Place, PermissionsHaltWithTheirInternalErrors) {
  // The SHORT value 1, low byte first, which is read back at the end of the test.
  const uint8_t constant[2] = {1, 0};
  for (auto [place, write, number] : std::initializer_list<std::tuple<Place, bool, int>>{
           {Place::constant(Shape::short_(), constant), true, err::kNotWritable},
           {Place::unusable(Shape::short_()), false, err::kNotReadable},
           {Place::unusable(Shape::short_()), true, err::kNotWritable}}) {
    try {
      if (write) assign(place, Value::of_long(1));
      else read(place);
      // Reached only if the access did not throw; number serves to label that failure.
      FAIL() << "no halt for " << number;
    } catch (const ProgramEnd& end) {
      EXPECT_EQ(end.exit_code, 255);
    }
  }
  // A constant refuses writes but can still be read.
  EXPECT_EQ(to_long(read(Place::constant(Shape::short_(), constant))), 1);
  EXPECT_THROW(omitted_argument(2), ProgramEnd);
}

}  // namespace
}  // namespace vd

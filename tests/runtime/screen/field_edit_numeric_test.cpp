// The numeric editor over the card form's pictures: the 10-wide currency picture and the 4-digit
// year pattern, in calculator mode and in cursor mode.
#include <gtest/gtest.h>

#include "accept_fixture.h"

namespace vd {
namespace {

using namespace scr;

// The currency picture has five integer digits and two decimals, its dollar sign moves up to the
// first digit shown, and zero appears as ten blanks. The year pattern keeps leading zeros, so 12
// shows as 0012.
class NumericEditTest : public AcceptTest {
 protected:
  const Picture currency = pic::numeric("$5,.2").blank_when_zero().floating();
  const Picture year = pic::pattern("dddd");
};

// One run of the editor: a start value, the mode and flags, the keys, and what must be stored,
// shown and beeped. The numbers are doubles so that the year cases can share the type; they are
// cast to int32_t there.
struct NumericCase {
  const char* what;
  double start;
  bool insert;  // the insert mode in effect: on starts in calculator mode
  uint16_t flags;
  std::vector<uint16_t> keys;  // Enter follows unless the keys complete the field
  double stored;
  const char* shown;
  int bells = 0;
  bool enter = true;
};

// Turns each character into a key code, so points, minus signs and letters work as well as digits.
// The cast to an unsigned byte keeps characters above 0x7F from being sign-extended.
std::vector<uint16_t> digits(const char* t) {
  std::vector<uint16_t> k;
  for (const char* p = t; *p; ++p) k.push_back(static_cast<uint8_t>(*p));
  return k;
}
// Appends one key list to another, so that a case can mix special keys with typed text.
std::vector<uint16_t> operator+(std::vector<uint16_t> a, const std::vector<uint16_t>& b) {
  a.insert(a.end(), b.begin(), b.end());
  return a;
}

// Calculator mode enters digits at the units, so 1234567 fills the five integer places and goes on
// as .67. Cursor mode writes where the cursor stands: End is on the last digit, so Left and 7 turn
// 12.50 into 12.70, and a lone 1 in the first cell makes 10,000. The picture has no place for a
// sign, so -25 is stored but shows as $25.00.
TEST_F(NumericEditTest, TheCurrencyPicture) {
  const std::vector<NumericCase> cases = {
      {"calculator: digits push left, the point jumps to the decimals", 12.5, true, 0, digits("1234.5"), 1234.5, " $1,234.50"},
      {"calculator: the first digit clears the old value", 99.99, true, 0, digits("7"), 7, "     $7.00"},
      {"calculator: a full integer part goes on in the decimals", 0, true, 0, digits("1234567"), 12345.67, "$12,345.67"},
      {"calculator: Backspace drops the units digit", 1234, true, 0, {key::kBackspace}, 123, "   $123.00"},
      {"calculator: minus stores the value negative and completes", 0, true, 0, digits("25-"), -25, "    $25.00", 0, false},
      {"cursor mode: End, Left and a digit overwrite", 12.5, false, 0, std::vector<uint16_t>{key::kEnd, key::kLeft} + digits("7"), 12.7, "    $12.70"},
      {"cursor mode: a point right-justifies the integer digits typed", 0, false, 0, digits("42.5"), 42.5, "    $42.50"},
      {"cursor mode: Tab to the next digit group", 0, false, 0, std::vector<uint16_t>{key::kTab, key::kTab} + digits("3"), 0.3, "     $0.30"},
      {"cursor mode: Tab past the last group beeps", 0, false, 0, {key::kTab, key::kTab, key::kTab}, 0, "          ", 1},
      {"Ins switches to calculator mode", 1, false, 0, std::vector<uint16_t>{key::kIns} + digits("58"), 58, "    $58.00"},
      {"overtype flag starts in cursor mode", 0, true, OVERTYPE, digits("1"), 10000, "$10,000.00"},
      {"Ctrl-Home clears the digits", 77, true, 0, {key::kCtrlHome}, 0, "          "},
      {"a letter that is no literal beeps", 5, true, 0, digits("x"), 5, "     $5.00", 1},
      {"calculator: Right past the last digit cell beeps", 5, true, 0, {key::kRight, key::kRight, key::kRight}, 5, "     $5.00", 1},
  };
  for (const NumericCase& k : cases) {
    // Each case gets a freshly prepared fixture, paired with the TearDown() at the end of the
    // loop, so modes and fields left by one case do not reach the next.
    SetUp();
    con.reset();
    // If keys that should complete the field do not, the next wait throws and the test fails
    // instead of hanging.
    con.on_empty = [](platform::VirtualConsole&) { throw platform::ScriptExhausted(); };
    RealVar v;
    v.set(k.start);
    const Screen s = ScreenBuilder(full_screen()).entry(4, 20, v.place(), currency, k.flags).build();
    open_screen(s);
    // Must be set before accept(), because the editor picks its starting mode on entering the
    // field; the OVERTYPE flag overrides it.
    input_state().insert_mode = k.insert;
    for (uint16_t key : k.keys) press(key);
    // Left out where the minus sign or auto-complete has already ended the field, since the Enter
    // would then stay in the queue.
    if (k.enter) press(key::kEnter);
    accept();
    EXPECT_DOUBLE_EQ(v.value(), k.stored) << k.what;
    EXPECT_EQ(text(4, 20, 10), k.shown) << k.what;
    EXPECT_EQ(con.bells(), k.bells) << k.what;
    TearDown();
  }
}

// In calculator mode the first digit clears the old year, so 12 replaces 1999 and does not join
// it. A fifth digit finds no room and beeps, leaving 1987. Backspace in cursor mode zeroes the
// digit before the cursor: from the 7 of 1987 it reaches the 8 and gives 1907. Esc brings back the
// value from before the typed 5, and Enter then stores it.
TEST_F(NumericEditTest, TheYearPattern) {
  const std::vector<NumericCase> cases = {
      {"cursor mode overwrites the digits", 1999, false, 0, digits("2001"), 2001, "2001"},
      {"calculator mode shifts in at the units cell", 1999, true, 0, digits("12"), 12, "0012"},
      {"calculator mode: a full pattern beeps", 0, true, 0, digits("19875"), 1987, "1987", 1},
      {"calculator mode: full with auto-complete completes", 0, true, AUTO_COMPLETE, digits("1987"), 1987, "1987", 0, false},
      {"cursor mode: past the last digit with auto-complete completes", 0, false, AUTO_COMPLETE, digits("2024"), 2024, "2024", 0, false},
      {"Backspace in cursor mode zeroes the previous digit", 1987, false, 0, {key::kEnd, key::kBackspace}, 1907, "1907"},
      {"Esc on a changed field starts again", 1987, false, 0, std::vector<uint16_t>{'5', key::kEsc}, 1987, "1987"},
  };
  for (const NumericCase& k : cases) {
    SetUp();
    con.reset();
    con.on_empty = [](platform::VirtualConsole&) { throw platform::ScriptExhausted(); };
    LongVar v;
    v.set(static_cast<int32_t>(k.start));
    const Screen s = ScreenBuilder(full_screen()).entry(4, 20, v.place(), year, k.flags).build();
    open_screen(s);
    input_state().insert_mode = k.insert;
    for (uint16_t key : k.keys) press(key);
    if (k.enter) press(key::kEnter);
    accept();
    EXPECT_EQ(v.value(), static_cast<int32_t>(k.stored)) << k.what;
    EXPECT_EQ(text(4, 20, 4), k.shown) << k.what;
    EXPECT_EQ(con.bells(), k.bells) << k.what;
    TearDown();
  }
}

// The digits typed over 1960 are on the screen only. Up discards them, redraws the stored year and
// goes back to field 1, and the same accept() then completes that field with Enter, so field() is
// 1 again.
TEST_F(NumericEditTest, UpDropsTheChangeAndTheValueIsStoredOnlyOnCompletion) {
  LongVar a, b;
  a.set(1950);
  b.set(1960);
  const Screen s = ScreenBuilder(full_screen()).entry(1, 1, a.place(), year).entry(2, 1, b.place(), year).build();
  open_screen(s);
  press(key::kEnter);
  accept();
  press({'2', '0', key::kUp, key::kEnter});
  accept();
  EXPECT_EQ(field(), 1);
  EXPECT_EQ(b.value(), 1960);
  EXPECT_EQ(text(2, 1, 4), "1960");
}

// Ins changes the mode inside the field, and leaving writes the result back to the shared insert
// mode. The second run therefore starts in cursor mode, and its Ins leads back to calculator mode.
TEST_F(NumericEditTest, TheInsertModeOnLeavingFollowsTheModeTheFieldWasLeftIn) {
  RealVar v;
  const Screen s = ScreenBuilder(full_screen()).entry(1, 1, v.place(), currency).build();
  open_screen(s);
  input_state().insert_mode = true;
  press({key::kIns, key::kEnter});  // left in cursor mode
  accept();
  EXPECT_FALSE(input_state().insert_mode);
  press({key::kIns, key::kEnter});  // and now in calculator mode
  // The only field is already completed, so it has to be selected again before it can be edited a
  // second time.
  select_field(1);
  accept();
  EXPECT_TRUE(input_state().insert_mode);
}

TEST_F(NumericEditTest, NumLockIsOnWhileTheFieldIsEdited) {
  RealVar v;
  const Screen s = ScreenBuilder(full_screen()).entry(1, 1, v.place(), currency, NUM_LOCK).build();
  open_screen(s);
  bool during = false;
  // The state is read from the hook because it holds only during the wait; after accept() it is
  // already switched back. The hook then replaces itself, so a second wait would throw.
  con.on_empty = [&](platform::VirtualConsole& c) {
    during = video_state().num_lock;
    c.on_empty = [](platform::VirtualConsole&) { throw platform::ScriptExhausted(); };
    c.push_key(0x1C0D);
  };
  accept();
  EXPECT_TRUE(during);
  EXPECT_FALSE(video_state().num_lock);
}

TEST_F(NumericEditTest, ARequiredZeroFlashesAndARequiredDateBeepsOnly) {
  RealVar money;
  LongVar day;
  const Screen s = ScreenBuilder(full_screen())
                       .entry(1, 1, money.place(), currency, REQUIRED)
                       .entry(2, 1, day.place(), pic::date(1), REQUIRED)
                       .build();
  open_screen(s);
  input_state().insert_mode = true;  // calculator mode
  std::string flashed;
  press(key::kEnter);
  // The Enter on a zero amount is refused, and the wait that follows shows all ten columns as
  // solid blocks. The 3 and Enter queued here then complete the field.
  con.on_empty = [&](platform::VirtualConsole& c) {
    flashed = text(1, 1, 10);
    c.on_empty = [](platform::VirtualConsole&) { throw platform::ScriptExhausted(); };
    c.push_key('3');
    c.push_key(0x1C0D);
  };
  accept();
  EXPECT_EQ(flashed, std::string(10, '\xDB'));
  EXPECT_DOUBLE_EQ(money.value(), 3);
  // Counted from here, so that beeps from the amount field do not mix with the single one expected
  // for the date.
  const int bells = con.bells();
  input_state().insert_mode = false;  // cursor mode
  press(key::kEnter);  // a zero date: beep, stays
  type("1/01/01");
  press(key::kEnter);
  accept();
  EXPECT_EQ(con.bells(), bells + 1);
  EXPECT_EQ(day.value(), 36528);
  EXPECT_EQ(text(2, 1, 8), " 1/01/01");
}

// In the exponent the minus is its sign and does not end the field as it does in the currency
// picture. So 125 gives 1.25, -03 gives the exponent, and the result is 1.25 * 10^-3 = 0.00125.
TEST_F(NumericEditTest, AScientificPictureTakesTheExponentAndItsSign) {
  RealVar v;
  // The picture is changed through a copy of its byte record, and a new picture is built from the
  // altered bytes.
  std::vector<uint8_t> record = Picture(pic::scientific(1, 2, 2)).record();
  record[Picture::kFlags] |= Picture::kEditable;  // the notation makes them read-only
  const Screen s = ScreenBuilder(full_screen()).entry(1, 1, v.place(), Picture(record)).build();
  open_screen(s);
  type("125-03");  // 1.25, then the cursor is in the exponent: its sign and digits
  press(key::kEnter);
  accept();
  EXPECT_DOUBLE_EQ(v.value(), 0.00125);
}

// The entry still counts as completed and field() moves to 1, but the variable is left as it was.
TEST_F(NumericEditTest, APictureThatIsNotEditableCompletesAtOnce) {
  LongVar v;
  v.set(5);
  const Screen s = ScreenBuilder(full_screen()).entry(1, 1, v.place(), pic::numeric("3").not_editable()).build();
  open_screen(s);
  accept();  // no key scripted
  EXPECT_EQ(field(), 1);
  EXPECT_EQ(v.value(), 5);
}

// Without a number, select_field() lets accept() run through with no key at all. It stops being
// field 1's turn without an edit, so the value stays 12.5 and is shown formatted.
TEST_F(NumericEditTest, CompleteAllKeepsTheValue) {
  RealVar v;
  v.set(12.5);
  const Screen s = ScreenBuilder(full_screen()).entry(1, 1, v.place(), currency).entry(2, 1).build();
  open_screen(s);
  select_field();
  accept();
  EXPECT_EQ(field(), 1);
  EXPECT_DOUBLE_EQ(v.value(), 12.5);
  EXPECT_EQ(text(1, 1, 10), "    $12.50");
}

}  // namespace
}  // namespace vd

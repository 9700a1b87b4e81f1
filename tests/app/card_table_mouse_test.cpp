// The card table with the mouse, on the virtual console: rows clicked and double-clicked, the
// wheel over the list, the key-box texts, and the full display's pause.
#include <gtest/gtest.h>

#include <cstdio>

#include "runtime/screen/mouse.h"
#include "tests/app/card_fixture.h"

namespace vd::app {
namespace {

using Action = platform::MouseEvent::Action;

class CardTableMouse : public CardTest {
 protected:
  void SetUp() override {
    CardTest::SetUp();
    mouse_state().reset();
  }
  void TearDown() override {
    mouse_state().reset();
    CardTest::TearDown();
  }
  void cards(int n) {
    for (int i = 1; i <= n; ++i) {
      char name[8];
      std::snprintf(name, sizeof name, "A%02d", i);
      add_card(card(name, "Joe", "Topps", 1950 + i, i));
    }
  }
  // A step that clicks a cell (1-based), `times` times.
  void click(int row, int column, int times = 1) {
    then([=](platform::VirtualConsole& c) {
      for (int i = 0; i < times; ++i) c.push_click(row - 1, column - 1);
    });
  }
  void wheel(Action a) {
    then([=](platform::VirtualConsole& c) {
      platform::MouseEvent e;
      e.action = a;
      e.row = 9;
      e.column = 10;
      c.push_mouse(e);
    });
  }
  static std::string form_message() { return trimmed(read_characters(7, 30, 30)); }
};

TEST_F(CardTableMouse, AClickHighlightsACardAndADoubleClickEditsIt) {
  add_card(card("Aaron", "Hank", "Topps", 1954, 10));
  add_card(card("Banks", "Ernie", "Topps", 1954, 5));
  click(9, 20);  // the second card's middle line
  then([&](platform::VirtualConsole& c) {
    EXPECT_EQ(highlighted(), 2);
    c.push_click(7, 5);
    c.push_click(7, 5);
  });
  then([&](platform::VirtualConsole& c) {
    EXPECT_EQ(form_message(), "Record will be Changed");
    EXPECT_EQ(read_characters(8, 34, 5), "Banks");
    c.push_key(word::kEsc);
  });
  run();
  EXPECT_TRUE(done());
}

TEST_F(CardTableMouse, AClickInTheFormGoesToTheFieldClicked) {
  add_card(card("Aaron", "Hank", "Topps", 1954, 10, "first note"));
  click(6, 20, 2);  // a double click on the card: the form
  then([&](platform::VirtualConsole& c) {
    EXPECT_EQ(form_message(), "Record will be Changed");
    c.push_click(13, 36);  // the Value field (window row 10, column 17; 0-based here)
    for (char ch : std::string("2500")) c.push_key(static_cast<uint8_t>(ch));
    c.push_key(word::kCtrlEnter, word::kCtrl);
  });
  then([&](platform::VirtualConsole& c) {
    EXPECT_EQ(trimmed(list_line(1, 2)), "Value:   $2,500.00");
    c.push_key(word::kEsc);
  });
  run();
  EXPECT_TRUE(done());
  EXPECT_DOUBLE_EQ(read_card(1).value, 2500);
  EXPECT_EQ(read_card(1).last, "Aaron") << "the fields between were left as they were";
  EXPECT_EQ(read_card(1).notes, "first note");
}

TEST_F(CardTableMouse, TheWheelScrollsTheListByOneCard) {
  cards(10);
  wheel(Action::WheelDown);
  then([&](platform::VirtualConsole&) {
    EXPECT_EQ(first_line(1), "Joe A02");
    EXPECT_EQ(highlighted(), 6);
    EXPECT_EQ(first_line(6), "Joe A07");
  });
  wheel(Action::WheelDown);
  wheel(Action::WheelUp);
  then([&](platform::VirtualConsole&) {
    EXPECT_EQ(first_line(1), "Joe A02") << "down two, up one";
    EXPECT_EQ(highlighted(), 1);
  });
  run();
  EXPECT_TRUE(done());
}

TEST_F(CardTableMouse, KeyBoxTextsActAsTheirKeys) {
  add_card(card("Aaron", "Hank", "Topps", 1954, 10));
  click(5, 60);  // "<Ins> Adds"
  then([&](platform::VirtualConsole& c) {
    EXPECT_EQ(form_message(), "Record will be Added");
    c.push_key(word::kEsc);
  });
  click(11, 60);  // "<Alt-F> Full"
  then([&](platform::VirtualConsole& c) {
    EXPECT_EQ(read_characters(6, 29, 24), "Full Card Display Screen");
    c.push_click(10, 40);  // a click in the window: Press Enter to Continue
  });
  click(15, 66);  // "<Esc> Exit to Main", on "Main"
  then([&](platform::VirtualConsole& c) { ADD_FAILURE() << "the table is still there\n" << c.screen_text(); });
  run();
  EXPECT_EQ(step_, 5u);
}

}  // namespace
}  // namespace vd::app

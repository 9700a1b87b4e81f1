#include "runtime/screen/station_wait_notice.h"

#include <thread>

#include "platform/signals.h"
#include "runtime/core/station_wait.h"
#include "runtime/core/stop.h"
#include "runtime/screen/stop_window.h"
#include "screen_fixture.h"

namespace vd {
namespace {

class StationWaitNoticeTest : public MessageWindowTest {
 protected:
  void SetUp() override {
    MessageWindowTest::SetUp();
    install_station_wait_notice();
    install_stop_window();
    fill_screen();
  }
  void TearDown() override {
    set_station_wait_notice({});
    set_stop_prompt(nullptr);
    MessageWindowTest::TearDown();
  }
};

// A wait for another station: nothing for the first second, then the notice across row 25 in
// the message colour; a Ctrl-Break in a round brings up the STOP prompt over it (Enter goes on
// waiting); the end of the wait puts row 25 back cell by cell.
TEST_F(StationWaitNoticeTest, ComesAfterASecondStandsUnderStopAndGoesWithTheWait) {
  const std::string before = con.screen_text();
  std::string under_stop;
  {
    StationWait wait("CARDS2.DAT");
    wait.round();
    EXPECT_EQ(con.screen_text(), before) << "not yet";
    const auto until = std::chrono::steady_clock::now() + StationWait::kNoticeAfter;
    while (std::chrono::steady_clock::now() < until) std::this_thread::sleep_for(std::chrono::milliseconds(20));
    wait.round();
    const std::string text = station_wait_text("CARDS2.DAT");
    EXPECT_EQ(text, "WAITING FOR ANOTHER STATION TO FINISH WITH CARDS2.DAT  (Ctrl-C: STOP)");
    const int column = static_cast<int>((80 - text.size() + 1) / 2) + 1;
    EXPECT_EQ(at(25, column, static_cast<int>(text.size())), text);
    EXPECT_EQ(at(25, 1, 1), " ");
    EXPECT_EQ(colour_at(25, 1), run_settings().message_colour);
    EXPECT_EQ(at(24, 1, 80), before.substr(23 * 81, 80)) << "only row 25";

    con.on_empty = [&](platform::VirtualConsole& c) {
      under_stop = c.screen_text();
      c.push_key(0x1C0D);  // Enter: go on waiting
    };
    platform::raise_break();
    wait.round();
    EXPECT_NE(under_stop.find("Program Stop"), std::string::npos);
    EXPECT_NE(under_stop.find(text), std::string::npos) << "the notice stays under the prompt";
    EXPECT_EQ(at(25, column, static_cast<int>(text.size())), text) << "and after it";
  }
  EXPECT_EQ(con.screen_text(), before);
  for (int c = 1; c <= 80; ++c) EXPECT_EQ(colour_at(25, c), 0x17) << c;
}

}  // namespace
}  // namespace vd

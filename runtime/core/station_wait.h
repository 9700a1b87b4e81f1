// A wait for another station: for its header lock, for a whole-file lock it holds, for a record
// it holds. The file engine runs every round of such a wait through a StationWait, so that no
// wait is one the user cannot end:
//  - every round looks at the keyboard, so Ctrl-C (Ctrl-Break) typed meanwhile brings up the STOP
//    prompt (Enter goes on waiting, Esc ends the program), and SIGTERM or SIGHUP end the program;
//  - after about a second the notice says that the program waits for another station; it goes
//    when the wait ends. Whoever shows the program to the user installs the notice (the screen
//    layer a line on the status row, the data-file utility a line on standard error);
//  - while the program is ending (its exit routine closing the files), a wait gives up after that
//    second: the user has already chosen to leave.
#pragma once

#include <chrono>
#include <functional>
#include <string>
#include <string_view>

namespace vd {

struct StationWaitNotice {
  std::function<void(std::string_view file)> show;  // file: the name of the file waited for
  std::function<void()> hide;
};
// Without one installed nothing is shown.
void set_station_wait_notice(StationWaitNotice notice);

class StationWait {
 public:
  static constexpr std::chrono::milliseconds kNoticeAfter{1000};

  explicit StationWait(std::string_view file);
  ~StationWait();  // takes the notice away
  StationWait(const StationWait&) = delete;
  StationWait& operator=(const StationWait&) = delete;

  // One round of the wait, between two looks at what is waited for: the keyboard and the
  // signals looked at, the STOP prompt after Ctrl-Break, the notice once the wait is long.
  void round();
  // True when the wait should end without what it waits for (the program is ending).
  bool give_up() const;

 private:
  std::chrono::milliseconds waited() const;
  std::string file_;
  std::chrono::steady_clock::time_point started_;
  bool shown_ = false;
};

}  // namespace vd

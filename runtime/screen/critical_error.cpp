/*
 * Asks the user what to do when a device operation fails, and returns the answer or ends the
 * program on abort. The description is built first as pairs of screen row and text, which the
 * dialog writes into a frame before it waits for a valid letter. Texts and answer letters come
 * mostly from the national block, by fixed offsets. The screen region, cursor shape and text
 * output flag are saved before the dialog changes them and put back before the answer is acted on.
 */
#include "runtime/screen/critical_error.h"

#include "platform/console.h"
#include "runtime/core/errors.h"
#include "runtime/core/national.h"
#include "runtime/core/startup_options.h"
#include "runtime/screen/keyboard.h"
#include "runtime/screen/message_frame.h"
#include "runtime/screen/video.h"
#include "runtime/screen/video_state.h"

namespace vd {

namespace {

constexpr int kCriticalErrorAbort = 71;
constexpr int kTextColumn = 14, kChoiceColumn = 30, kActionRow = 11, kAnswerColumn = 21;
// The device error texts in the national block, by their place in its list.
enum DeviceText { kGeneral, kPrinterOffLine, kAllocationTable, kImageCorrupt, kWriteProtected, kNotReady, kCrc,
                  kSectorNotFound, kOutOfPaper };
// The choices and answer letters in the national block's order.
enum Choice { kAbort, kIgnore, kRetry, kFail };
// Only the letter's position matters, so a national block may use other letters: the second one
// gives kRetry, which is 2 in the block's order.
constexpr int kAnswerOf[4] = {kAbort, kRetry, kIgnore, kFail};  // answers "ARIF" -> choice

std::string national_text(size_t offset, size_t max) { return national_block().text_at(offset, max); }
// Texts lie in slots of 50 bytes, so the order of DeviceText must match the block: kNotReady is 5
// and starts 250 bytes into the list.
std::string device_text(int i) { return national_text(NationalBlock::kDeviceErrors + 50 * static_cast<size_t>(i), 50); }
std::string choice_text(int i) { return national_text(NationalBlock::kChoices + 36 * static_cast<size_t>(i), 36); }

std::string error_text_for(int code) {
  switch (code) {
    case critical_code::kWriteProtected: return device_text(kWriteProtected);
    case critical_code::kNotReady: return device_text(kNotReady);
    case critical_code::kCrc: return device_text(kCrc);
    case critical_code::kSectorNotFound: return device_text(kSectorNotFound);
    case critical_code::kOutOfPaper: return device_text(kOutOfPaper);
    default: return device_text(kGeneral);
  }
}

// A choice with the letter between its parentheses highlighted.
void write_choice(const std::string& text, int row, uint8_t colour) {
  write_text(text, row, kChoiceColumn, colour);
  const size_t open = text.find('(');
  // A text with no parenthesis, or with nothing after it, stays in one colour.
  if (open != std::string::npos && open + 1 < text.size()) {
    // Keeps the background and makes the letter yellow, or white where the text is yellow already:
    // 0x4F gives 0x4E, and 0x4E gives 0x4F.
    const uint8_t highlight = static_cast<uint8_t>((colour & 0xF0) | ((colour & 0x0F) == 0x0E ? 0x0F : 0x0E));
    write_text(text.substr(open + 1, 1), row, kChoiceColumn + static_cast<int>(open) + 1, highlight);
  }
}

}  // namespace

// Rows are absolute screen rows and stay above kActionRow, where the choices begin.
std::vector<std::pair<int, std::string>> critical_error_description(const CriticalError& e) {
  using Device = CriticalError::Device;
  std::vector<std::pair<int, std::string>> lines;
  switch (e.device) {
    case Device::Disk:
      lines.emplace_back(9, national_text(NationalBlock::kErrorOnDisk, 26) + std::string(1, e.drive) + ":" +
                                national_text(NationalBlock::kDuring, 13) +
                                national_text(e.writing ? NationalBlock::kWrite : NationalBlock::kRead, 11));
      lines.emplace_back(10, error_text_for(e.code));
      break;
    case Device::AllocationTable:
      lines.emplace_back(8, device_text(kAllocationTable));
      lines.emplace_back(9, device_text(kImageCorrupt));
      break;
    case Device::Character: {
      // Searching backwards from position 0 tests only the start of the name, so blanks after PRN
      // do no harm.
      const bool printer = e.name.rfind("PRN", 0) == 0;
      lines.emplace_back(9, national_text(NationalBlock::kErrorOn, 41) + (printer ? std::string("Printer ") : e.name));
      const bool known = e.code == critical_code::kWriteProtected || e.code == critical_code::kCrc ||
                         e.code == critical_code::kSectorNotFound || e.code == critical_code::kOutOfPaper;
      // For a printer, a code outside these four is reported as off line, even kNotReady, which
      // has a text of its own for other devices.
      lines.emplace_back(10, printer && !known ? device_text(kPrinterOffLine) : error_text_for(e.code));
      break;
    }
  }
  return lines;
}

CriticalAnswer critical_error_dialog(const CriticalError& e) {
  VideoState& v = video_state();
  const bool graphics = v.text_output_off;
  // Cleared so that the dialog's text is shown; the earlier value goes back at the end.
  v.text_output_off = false;
  const uint8_t colour = run_settings().message_colour;
  const bool character = e.device == CriticalError::Device::Character;
  // Must come before the frame is drawn, or the frame itself would be saved.
  auto beneath = save_region(kCriticalRow, kCriticalColumn, 10, 55);
  draw_message_frame(kCriticalRow, kCriticalColumn, kCriticalRows, kCriticalColumns, colour);
  for (const auto& [row, text] : critical_error_description(e)) write_text(text, row, kTextColumn, colour);
  write_text(national_text(NationalBlock::kAction, 8), kActionRow, kTextColumn, colour);
  write_choice(choice_text(kRetry), kActionRow, colour);
  write_choice(choice_text(kAbort), kActionRow + 1, colour);
  // Fail and Ignore are offered for character devices only, and the key loop below accepts them
  // under the same condition.
  if (character) {
    write_choice(choice_text(kFail), kActionRow + 2, colour);
    write_choice(choice_text(kIgnore), kActionRow + 3, colour);
  }
  const uint16_t shape = cursor_shape();
  cursor_normal();
  set_cursor_position(kActionRow, kAnswerColumn);
  const std::string answers = national_text(NationalBlock::kAnswers, 4);
  int chosen = -1;
  while (chosen < 0) {
    const uint16_t k = read_key();
    // Codes from 256 up are not characters; they fall through to the beep and the wait goes on.
    if (k < 256) {
      const auto c = static_cast<char>(national_block().to_upper(static_cast<uint8_t>(k)));
      const size_t i = answers.find(c);
      // The test against 4 also rejects a letter that was not found, and keeps the index inside
      // kAnswerOf. A zero character is never an answer.
      if (i < 4 && c != '\0') {
        const int choice = kAnswerOf[i];
        // For a disk error the Ignore and Fail letters are recognised but refused with the beep.
        if (character || choice == kAbort || choice == kRetry) chosen = choice;
      }
    }
    if (chosen < 0) sound(150, 16);
  }
  write_text(choice_text(chosen), kActionRow, kAnswerColumn, colour);
  // Sends the chosen text to the console before the region beneath is put back over it.
  platform::console().flush();
  set_cursor_shape(shape);
  if (beneath) restore_region(*beneath);
  v.text_output_off = graphics;
  platform::console().flush();
  switch (chosen) {
    // There is no break here: the case relies on end_program() not returning, which is also why
    // the screen is restored before the switch.
    case kAbort:
      error_state().code = kCriticalErrorAbort;
      end_program(0);
    case kIgnore: return CriticalAnswer::Ignore;
    case kFail: return CriticalAnswer::Fail;
    default: return CriticalAnswer::Retry;
  }
}

void install_critical_error_dialog() { set_critical_dialog(critical_error_dialog); }

}  // namespace vd

// The open marker of a file set: a file beside the data file (CARDS2.OPN beside CARDS2.DAT), no
// part of the set's formats, that says the set is open for writing somewhere.
//
// Every opening for writing counts itself in and every clean close counts itself out, under the
// data file's header lock; the marker is created, on the disk with its name, before the first
// write of the first station, and the last one out removes it once everything it wrote is on
// the disk. A station that ends any other way (killed, or the power gone) leaves its count
// behind: a marker found at opening while no other station has the set open means that the set
// may be out of step with itself (its keys never committed, a header ahead of its records), and
// the opener checks and mends it then (set_recovery.h).
//
// The marker also keeps, from byte 512 on, the last record slot that a statement wrote over in
// place where the slot spans two disk sectors: the bytes it held and the bytes written, written
// and committed before the slot is. A power cut can tear such a write between the sectors and
// leave a card half old, half new; the recovery finds the slot in that state and puts the old
// bytes back (the statement was not committed, so the card is as it was before it).
#pragma once

#include <cstdint>
#include <optional>
#include <span>
#include <string>
#include <string_view>
#include <vector>

namespace vd {

std::string open_marker_path(std::string_view data_path);

// Whether the marker is there (with any count, or none that can be read).
bool open_marker_present(std::string_view data_path);
// Counts one station in, creating the marker when it is not there. 0 or the DOS error.
int count_in(std::string_view data_path);
// Counts one station out, after it committed what it wrote; the last one out removes the marker.
// 0 or the DOS error.
int count_out(std::string_view data_path);
// Removes the marker whatever it counts (after the set was mended with nobody else there).
void remove_open_marker(std::string_view data_path);

// A record slot written over in place: where, the bytes before and the bytes written.
struct SlotImage {
  uint64_t offset = 0;
  std::vector<uint8_t> before, after;
};
// Keeps the image in the marker and commits it. 0 or the DOS error.
int keep_slot_image(std::string_view data_path, const SlotImage& image);
// The image the marker keeps, when it keeps a whole one.
std::optional<SlotImage> kept_slot_image(std::string_view data_path);

// Whether bytes at offset span two sectors of the disk (512 bytes: the unit a power cut cannot
// tear) and a write of after over before changes bytes in both, so that a cut could leave a mix.
bool write_can_tear(uint64_t offset, std::span<const uint8_t> before, std::span<const uint8_t> after);

}  // namespace vd

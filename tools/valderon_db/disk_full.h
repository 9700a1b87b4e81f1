// What valderon-db says when the disk fills under a command. By default how far the command came
// and that `valderon-db repair` tidies the set; a command for which that advice would be wrong
// (repair itself: on a disk that is still full it would send the user round in a circle) gives
// its own words while it runs.
#pragma once

#include <functional>
#include <string>

namespace vd::db {

// The words after "the disk is full" (made when the disk fills, so they can tell how things
// stand then); nullptr gives the default back.
void set_disk_full_words(std::function<std::string()> words);
// The command's words, or empty for the default.
std::string disk_full_words();

}  // namespace vd::db

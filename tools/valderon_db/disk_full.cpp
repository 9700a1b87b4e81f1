/*
 * Keeps one process-wide callback, which each new setting replaces.
 */
#include "tools/valderon_db/disk_full.h"

namespace vd::db {

namespace {
std::function<std::string()> words_now;
}

void set_disk_full_words(std::function<std::string()> words) { words_now = std::move(words); }

// Calling an empty std::function would throw.
std::string disk_full_words() { return words_now ? words_now() : std::string(); }

}  // namespace vd::db

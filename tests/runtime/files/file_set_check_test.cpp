/*
 * Runs the file set checker over a closed card file set holding one card, first intact and then
 * with a key file cut to one byte; an empty problem list means a sound set.
 */
#include "runtime/files/file_set_check.h"

#include <gtest/gtest.h>

#include <filesystem>

#include "app/files.h"
#include "data_fixture.h"
#include "runtime/files/file_statements.h"

namespace vd {
namespace {

using namespace vd::app;

class FileSetCheck : public testing_files::CurrentDirTest {
 protected:
  void SetUp() override {
    CurrentDirTest::SetUp();
    ASSERT_EQ(create(CARDS2), 0);
    CARDS2.clear();
    CARDS2.record.set(CAR_LASTNAME, Value::of_text("Mantle"));
    add(CARDS2);
    close(CARDS2);
  }
};

TEST_F(FileSetCheck, ASoundSetChecksClean) { EXPECT_TRUE(check_file_set(path("CARDS2.DAT"), CARDS2_DECLARATION).empty()); }

TEST_F(FileSetCheck, AProblemOfAKeyFileNamesIt) {
  std::filesystem::resize_file(path("CARDS2.K02"), 1);
  const auto problems = check_file_set(path("CARDS2.DAT"), CARDS2_DECLARATION);
  ASSERT_FALSE(problems.empty());
  // A search from the end limited to position 0 can match only there, so this tests a prefix.
  for (const std::string& p : problems) EXPECT_EQ(p.rfind("CARDS2.K02: ", 0), 0u) << p;
}

}  // namespace
}  // namespace vd

// The write queue against a plain model of the file: what find serves is the latest block put,
// a block it no longer serves is in the file, and a write the system refuses is reported.
#include "platform/dos_write_queue.h"

#include <gtest/gtest.h>
#include <sys/mount.h>
#include <sys/resource.h>
#include <sys/wait.h>
#include <unistd.h>

#include <array>
#include <filesystem>
#include <map>
#include <random>

#include "platform/dos_error.h"
#include "platform/dos_file.h"

namespace vd::platform {
namespace {

namespace fs = std::filesystem;
constexpr size_t kBlock = 512;
using Block = std::array<uint8_t, kBlock>;

Block block_of(uint32_t n, uint32_t version) {
  Block b{};
  for (size_t i = 0; i < b.size(); ++i) b[i] = static_cast<uint8_t>(n * 31 + version * 7 + i);
  return b;
}

class WriteQueue : public ::testing::Test {
 protected:
  void SetUp() override {
    char tmpl[] = "/tmp/vd-write-queue-XXXXXX";
    ASSERT_NE(mkdtemp(tmpl), nullptr);
    root_ = fs::canonical(tmpl);
    dos_error_state().reset();
  }
  void TearDown() override {
    dos_close_all();
    if (mounted_) umount2((root_ / "small").c_str(), MNT_DETACH);
    fs::remove_all(root_);
  }
  int create(const fs::path& p) {
    int h = -1;
    EXPECT_EQ(dos_create(p.string(), h), 0);
    return h;
  }
  static Block read_block(int h, uint64_t offset) {
    Block b{};
    size_t done = 0;
    EXPECT_EQ(dos_read_at(h, offset, b.data(), b.size(), done), 0);
    EXPECT_EQ(done, b.size());
    return b;
  }
  fs::path root_;
  bool mounted_ = false;
};

TEST_F(WriteQueue, ServesTheLatestBlockUntilTheFileHasIt) {
  const int h = create(root_ / "K.BIN");
  DosWriteQueue q(kBlock, 4);
  std::map<uint64_t, Block> model;
  std::mt19937 random(7);
  for (uint32_t step = 0; step < 20000; ++step) {
    const uint32_t n = random() % 64;
    const uint64_t at = uint64_t{n} * kBlock;
    if (random() % 3 != 0) {
      model[at] = block_of(n, step);
      ASSERT_EQ(q.put(h, at, model[at].data()), 0);
    } else if (model.count(at)) {
      Block got{};
      // Served from the queue, or else the file must already have it.
      if (!q.find(at, got.data())) got = read_block(h, at);
      ASSERT_EQ(got, model[at]) << "step " << step << " block " << n;
    }
  }
  EXPECT_EQ(q.drain(), 0);
  EXPECT_TRUE(q.idle());
  for (const auto& [at, bytes] : model) {
    Block got{};
    EXPECT_FALSE(q.find(at, got.data()));
    EXPECT_EQ(read_block(h, at), bytes) << at;
  }
  // A drained queue starts again with the next block.
  const Block again = block_of(1, 99);
  EXPECT_EQ(q.put(h, kBlock, again.data()), 0);
  EXPECT_FALSE(q.idle());
  EXPECT_EQ(q.drain(), 0);
  EXPECT_EQ(read_block(h, kBlock), again);
}

// A program that stops closes every handle before its key files are put away: the blocks still
// waiting reach their own file, never the one that gets the handle's number next.
TEST_F(WriteQueue, BlocksWaitingWhenTheHandleClosesReachTheirOwnFile) {
  const int h = create(root_ / "A.BIN");
  DosWriteQueue q(kBlock, 64);
  for (uint32_t n = 0; n < 40; ++n) {
    const Block b = block_of(n, 1);
    ASSERT_EQ(q.put(h, uint64_t{n} * kBlock, b.data()), 0);
  }
  dos_close(h);
  const int other = create(root_ / "B.BIN");
  EXPECT_EQ(other, h) << "the lowest free handle is given again";
  EXPECT_EQ(q.drain(), 0);
  EXPECT_EQ(fs::file_size(root_ / "B.BIN"), 0u);
  int again = -1;
  ASSERT_EQ(dos_open((root_ / "A.BIN").string(), Access::read, Share::deny_none, again), 0);
  for (uint32_t n = 0; n < 40; ++n) EXPECT_EQ(read_block(again, uint64_t{n} * kBlock), block_of(n, 1)) << n;
}

TEST_F(WriteQueue, AFullDiskIsReportedAtTheNextStep) {
  const fs::path small = root_ / "small";
  fs::create_directory(small);
  if (mount("tmpfs", small.c_str(), "tmpfs", 0, "size=16k") != 0) GTEST_SKIP() << "cannot mount a small file system here";
  mounted_ = true;
  const int h = create(small / "K.BIN");
  DosWriteQueue q(kBlock, 8);
  int failed = 0;
  for (uint32_t n = 0; n < 200 && failed == 0; ++n) {
    const Block b = block_of(n, 0);
    failed = q.put(h, uint64_t{n} * kBlock, b.data());
  }
  const int drained = q.drain();
  // The failure comes back once: from a put after it, or else from the drain.
  EXPECT_NE(failed == 0 ? drained : failed, 0);
  if (failed != 0) {
    EXPECT_EQ(drained, 0);
  }
  EXPECT_EQ(dos_error_state().extended_error, dos_err::kDiskFull);
  EXPECT_TRUE(q.idle());
}

// Where the system gives no thread (here a user allowed no more processes), every block is
// written at once by put itself.
TEST_F(WriteQueue, WithoutAThreadEachBlockIsWrittenAtOnce) {
  const int h = create(root_ / "T.BIN");
  const pid_t child = fork();
  if (child == 0) {
    const rlimit none{0, 0};
    if (setgid(65534) != 0 || setuid(65534) != 0 || setrlimit(RLIMIT_NPROC, &none) != 0) _exit(3);
    DosWriteQueue q(kBlock, 8);
    for (uint32_t n = 0; n < 20; ++n) {
      const Block b = block_of(n, 2);
      if (q.put(h, uint64_t{n} * kBlock, b.data()) != 0) _exit(1);
      if (!q.idle()) _exit(2);
    }
    _exit(q.drain() == 0 ? 0 : 1);
  }
  int status = 0;
  waitpid(child, &status, 0);
  ASSERT_TRUE(WIFEXITED(status));
  ASSERT_EQ(WEXITSTATUS(status), 0);
  for (uint32_t n = 0; n < 20; ++n) EXPECT_EQ(read_block(h, uint64_t{n} * kBlock), block_of(n, 2)) << n;
}

TEST_F(WriteQueue, AHandleOpenedForReadingIsRefused) {
  const int made = create(root_ / "R.BIN");
  dos_close(made);
  int h = -1;
  ASSERT_EQ(dos_open((root_ / "R.BIN").string(), Access::read, Share::deny_none, h), 0);
  DosWriteQueue q(kBlock, 4);
  const Block b = block_of(0, 0);
  EXPECT_EQ(q.put(h, 0, b.data()), dos_err::kAccessDenied);
  EXPECT_TRUE(q.idle());
}

}  // namespace
}  // namespace vd::platform

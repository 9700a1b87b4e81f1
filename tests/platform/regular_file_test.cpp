/*
 * Puts one entry of each kind into a temporary directory, adds a device and a missing name, and
 * sends every path through both open_regular_file and fopen_regular_file. The table pairs each
 * path with the errno expected from the descriptor call, 0 meaning that both calls succeed. A
 * symbolic link counts as what it points to.
 */
#include "platform/regular_file.h"

#include <gtest/gtest.h>
#include <sys/socket.h>
#include <sys/stat.h>
#include <sys/un.h>
#include <unistd.h>

#include <cerrno>
#include <filesystem>
#include <fstream>
#include <string>

#include "tests/support/time_bound.h"

namespace vd::platform {
namespace {

// Every kind of file under a name: only a regular file opens, and nothing waits (a named pipe
// without a writer would keep an ordinary open for reading waiting for good).
TEST(RegularFile, OnlyARegularFileOpensAndNothingWaits) {
  char tmpl[] = "/tmp/vd-regular-XXXXXX";
  const std::filesystem::path dir = mkdtemp(tmpl);
  std::ofstream(dir / "plain") << "bytes";
  ASSERT_EQ(mkfifo((dir / "pipe").c_str(), 0600), 0);
  std::filesystem::create_directory(dir / "folder");
  const int sock = socket(AF_UNIX, SOCK_STREAM, 0);
  sockaddr_un addr{};
  addr.sun_family = AF_UNIX;
  const std::string sock_path = (dir / "sock").string();
  // copy adds no terminator; the zeroed addr and the one byte held back supply it.
  sock_path.copy(addr.sun_path, sizeof addr.sun_path - 1);
  ASSERT_EQ(bind(sock, reinterpret_cast<sockaddr*>(&addr), sizeof addr), 0);
  std::filesystem::create_symlink(dir / "plain", dir / "link");

  const struct {
    std::string path;
    int error;  // 0: opens
  } cases[] = {{(dir / "plain").string(), 0},  {(dir / "link").string(), 0},       {(dir / "pipe").string(), EACCES},
               {(dir / "folder").string(), EISDIR}, {sock_path, EACCES},         {"/dev/null", EACCES},
               {(dir / "missing").string(), ENOENT}};
  // Lives to the end of the test, so the bound covers the whole loop.
  const testing::TimeBound bound(std::chrono::seconds(10), "opening every kind of file");
  for (const auto& c : cases) {
    SCOPED_TRACE(c.path);
    errno = 0;
    const int fd = open_regular_file(c.path);
    if (c.error == 0) {
      ASSERT_GE(fd, 0);
      char buf[8] = {};
      // The file holds the 5 characters of "bytes"; the buffer of 8 would show any extra.
      EXPECT_EQ(read(fd, buf, sizeof buf), 5) << "reads as an ordinary descriptor";
      close(fd);
      std::FILE* f = fopen_regular_file(c.path);
      ASSERT_NE(f, nullptr);
      std::fclose(f);
    } else {
      EXPECT_EQ(fd, -1);
      // Checked before the next call, which may set errno itself.
      EXPECT_EQ(errno, c.error);
      EXPECT_EQ(fopen_regular_file(c.path), nullptr);
    }
  }
  close(sock);
  // Also removes the socket's name, which closing the socket leaves in the directory.
  std::filesystem::remove_all(dir);
}

}  // namespace
}  // namespace vd::platform

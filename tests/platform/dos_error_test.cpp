/*
 * Checks how a failed system call becomes a DOS error, and how the last failure is remembered. The
 * mapping gives a pair of numbers for an errno value, and a failing call stores that pair in a
 * shared state. Successful calls do not clear it, so it has to be reset explicitly.
 */
#include "platform/dos_error.h"

#include <gtest/gtest.h>

#include <cerrno>

#include "platform/dos_file.h"

namespace vd::platform {
namespace {

TEST(DosErrorMapping, MapsEachErrnoToItsDosNumberAndExtendedError) {
  struct Case {
    int errno_value;
    // The DOS number comes first, then the extended error, which can be finer: EACCES, EROFS and
    // ENOSPC all give 5, but with 5, 19 and 39.
    DosError dos;
  };
  const Case cases[] = {
      {ENOENT, {2, 2}},   {ENOTDIR, {3, 3}},    {ENAMETOOLONG, {3, 3}}, {ELOOP, {3, 3}},
      {EMFILE, {4, 4}},   {ENFILE, {4, 4}},     {EACCES, {5, 5}},       {EPERM, {5, 5}},
      {EISDIR, {5, 5}},   {ETXTBSY, {5, 5}},    {EBUSY, {5, 5}},        {ENOTEMPTY, {5, 5}},
      {EROFS, {5, 19}},   {EEXIST, {5, 80}},    {ENOSPC, {5, 39}},      {EDQUOT, {5, 39}},
      {EFBIG, {5, 39}},   {EBADF, {6, 6}},      {ENOMEM, {8, 8}},       {E2BIG, {10, 10}},
      {ENOEXEC, {11, 11}}, {EINVAL, {1, 1}},    {ENOLCK, {1, 1}},       {EOPNOTSUPP, {1, 1}},
      {ENODEV, {15, 15}}, {EXDEV, {17, 17}},    {EIO, {14, 31}},        {EHOSTDOWN, {14, 14}},
  };
  for (const Case& c : cases)
    EXPECT_EQ(dos_error_from_errno(c.errno_value), c.dos) << "errno " << c.errno_value;
}

TEST(DosErrorState, KeepsTheLastFailureUntilTheNextOne) {
  dos_error_state().reset();
  int handle = 0;
  EXPECT_EQ(dos_close(kFirstHandle + 17), dos_err::kInvalidHandle);
  EXPECT_EQ(dos_error_state().last_error, 6);
  EXPECT_EQ(dos_error_state().extended_error, 6);

  // The directory is missing, not just the file, hence 3 and not 2.
  EXPECT_EQ(dos_open("/no/such/directory/FILE.DAT", Access::read, Share::deny_none, handle), 3);
  EXPECT_EQ(dos_error_state().last_error, 3);

  dos_fail_errno(ENOSPC);
  EXPECT_EQ(dos_error_state().last_error, 5);
  EXPECT_EQ(dos_error_state().extended_error, 39);
  EXPECT_EQ(dos_error_state().last_errno, ENOSPC);

  dos_disk_reset();  // a call that succeeds leaves the last error alone
  EXPECT_EQ(dos_error_state().last_error, 5);
  dos_error_state().reset();
  EXPECT_EQ(dos_error_state().last_error, 0);
}

}  // namespace
}  // namespace vd::platform

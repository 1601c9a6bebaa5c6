/*
 * Checks that the limit stops writes in the forked child, that the check's own answer comes back
 * unchanged, and that the test process keeps its old limit.
 */
#include "outside_tool/file_size_limit.hpp"

#include <fcntl.h>
#include <gtest/gtest.h>
#include <sys/resource.h>
#include <unistd.h>

#include <cerrno>
#include <functional>
#include <string>

#include "outside_tool/outside_tool.hpp"

namespace {
using namespace outside_tool;

TEST(FileSizeLimit, WritesPastTheLimitFailInTheChildOnly) {
  ScratchDir dir{TEST_BINARY_DIR};
  const auto path = (dir.path() / "f").string();
  const auto write_errno = [&](std::size_t size) {
    const int fd = ::open(path.c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0600);
    const std::string bytes(size, 'x');
    int error = 0;
    // With 100 bytes and a limit of 64, the first write returns 64 and the second, asking for the
    // other 36, fails with EFBIG. With 10 bytes one write finishes and error stays 0.
    for (std::size_t done = 0; done < size && error == 0;) {  // the write up to the limit is a short one
      const auto n = ::write(fd, bytes.data() + done, size - done);
      if (n < 0)
        error = errno;
      else
        done += static_cast<std::size_t>(n);
    }
    ::close(fd);
    return error;
  };
  rlimit before{};
  ASSERT_EQ(::getrlimit(RLIMIT_FSIZE, &before), 0);

  const struct {
    std::function<bool()> check;
    bool answer;
  } cases[] = {
      {[&] { return write_errno(10) == 0; }, true},
      {[&] { return write_errno(100) == EFBIG; }, true},
      {[] { return false; }, false},
  };
  for (const auto& c : cases) {
    const auto answer = under_file_size_limit(64, c.check);
    // This asserts that the child gave an answer at all; a check that answers false still passes
    // here and is compared below.
    ASSERT_TRUE(answer) << answer.error();
    EXPECT_EQ(*answer, c.answer);
  }

  rlimit after{};
  ASSERT_EQ(::getrlimit(RLIMIT_FSIZE, &after), 0);
  EXPECT_EQ(after.rlim_cur, before.rlim_cur);
  // The same 100 bytes that failed in the child now fit, which shows the limit in effect as well
  // as the reported one.
  EXPECT_EQ(write_errno(100), 0);
}

}  // namespace

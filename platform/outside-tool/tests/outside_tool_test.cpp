/*
 * Runs small real programs to check the round trip of input, output and exit code, then checks the
 * wording for tools that are absent and the lookup on PATH.
 */
#include "outside_tool/outside_tool.hpp"

#include <gtest/gtest.h>

#include <string>

namespace {

using outside_tool::run_tool;

TEST(RunTool, FeedsTheInputAndReturnsTheOutputAndExitCode) {
  // cat copies its input until end of file, so this also shows that run_tool closes the tool's
  // input; otherwise the call would hang.
  const std::string text = "dos palabras\n";
  const auto run = run_tool({"cat"}, {reinterpret_cast<const std::uint8_t*>(text.data()), text.size()});
  ASSERT_EQ(run.exit_code, 0) << run.error;
  EXPECT_EQ(run.out, text);
  EXPECT_EQ(run_tool({"false"}).exit_code, 1);
}

// A test whose tool is missing must say which package to install, not just fail.
TEST(RunTool, AMissingToolIsReportedWithItsPackage) {
  struct Case {
    std::string tool;
    std::string message;
  };
  // The paths lie in a folder that should not exist, so the outcome does not depend on which
  // packages are installed. The first two names are in the package table and are found by file
  // name alone; the third is not and gets the shorter message.
  const Case cases[] = {
      {"/nonexistent/xrefresh",
       "/nonexistent/xrefresh: not found; it comes with the Debian package "
       "x11-xserver-utils (run scripts/install-deps)"},
      {"/nonexistent/hb-shape", "the Debian package libharfbuzz-bin "},
      {"/nonexistent/vormo-no-such-tool",
       "/nonexistent/vormo-no-such-tool: not found (run scripts/install-deps)"},
  };
  for (const auto& c : cases) {
    const auto run = run_tool({c.tool});
    EXPECT_EQ(run.exit_code, -1) << c.tool;
    // A substring is enough, since the second case gives only the part that names the package.
    EXPECT_NE(run.error.find(c.message), std::string::npos) << run.error;
    EXPECT_EQ(outside_tool::missing(c.tool), run.error);
  }
}

TEST(Missing, LooksTheToolUpOnPath) {
  // Once through the PATH search and once as a path with a slash, which skips that search.
  EXPECT_EQ(outside_tool::missing("sh"), std::nullopt);
  EXPECT_EQ(outside_tool::missing("/bin/sh"), std::nullopt);
  const auto absent = outside_tool::missing("vormo-no-such-tool");
  ASSERT_TRUE(absent.has_value());
  EXPECT_EQ(*absent, "vormo-no-such-tool: not found (run scripts/install-deps)");
  // A folder is not a program.
  EXPECT_TRUE(outside_tool::missing("/tmp").has_value());
}

}  // namespace

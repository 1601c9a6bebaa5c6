#include "app_bus/app_entry.hpp"

#include <gtest/gtest.h>

namespace {
using namespace app_bus;

TEST(HandlesMime, MatchesWholeTypesAndSlashPrefixesOnly) {
  struct Case {
    std::vector<std::string> handles;
    std::string mime;
    bool handled;
  };
  const std::vector<Case> cases = {
      {{"text/"}, "text/markdown", true},
      {{"text/markdown"}, "text/markdown", true},
      {{"text"}, "text/markdown", false},
      {{"text/*"}, "text/markdown", false},
      {{"image/png", "text/"}, "text/markdown", true},  // a later pattern answers
      {{"text/"}, "Text/markdown", false},              // no case folding
      {{"text/plain "}, "text/plain", false},           // no trimming
      {{"text/plain "}, "text/plain ", true},
      {{""}, "", true},
      {{""}, "text/plain", false},
      {{}, "", false},
      {{"application/"}, "application/x-dravo", true},
  };
  for (const auto& c : cases) {
    // Only the patterns vary; the other fields are fillers that the match must not depend on.
    const AppEntry entry{"id", "Label", {}, {}, c.handles, Launch::Action{"a"}};
    EXPECT_EQ(entry.handles_mime(c.mime), c.handled)
        << c.mime << " by " << ::testing::PrintToString(c.handles);
  }
}

}  // namespace

#include "text-editor-core/highlight.hpp"

#include <gtest/gtest.h>

#include "text-editor-core/buffer.hpp"

namespace {

using namespace quorbel_widget_text_editor_core::highlight;
using quorbel_widget_text_editor_core::buffer::Buffer;

TEST(Highlight, OneLineForEveryLineOfTheBuffer) {
  struct Case {
    const char* text;
    std::vector<std::string_view> lines;
  };
  const Case cases[] = {
      {"", {""}},
      {"a\r\nb\n", {"a", "b", ""}},
      {"a\rb", {"a", "b"}},
      {"a\vb\fc\u0085d\u2028e\u2029", {"a", "b", "c", "d", "e", ""}},
      {"\n\r\n", {"", "", ""}},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.text);
    EXPECT_EQ(iterate_lines(c.text), c.lines);
    EXPECT_EQ(iterate_lines(c.text).size(), Buffer::from_str(c.text).len_lines());
  }
  EXPECT_EQ(plain_lines("añb\n"),
            (std::vector<LineSpans>{{{0, 3, SpanKind::Plain}}, {{0, 0, SpanKind::Plain}}}));
}

}  // namespace

#include "quorbel_clipboard/system_clipboard.hpp"

#include <gtest/gtest.h>

#include <memory>

namespace quorbel_clipboard {
namespace {

using quorbel_widget_text_editor_core::clipboard::Clipboard;

// No SDL video in this process: every handle is the in-process clipboard, and they
// all see the same text, as editors of one program sharing the system clipboard do.
TEST(SystemClipboard, WithoutADisplayHandlesShareTheProcesssOwnClipboard) {
  std::unique_ptr<Clipboard> a = std::make_unique<SystemClipboard>();
  SystemClipboard b;
  EXPECT_FALSE(b.es_del_sistema());
  a->set("nudo suelto ñ");
  EXPECT_EQ(b.get(), "nudo suelto ñ");
  const SystemClipboard c(b);
  EXPECT_FALSE(c.es_del_sistema());
  b.set("");
  EXPECT_EQ(a->get(), "");
}

}  // namespace
}  // namespace quorbel_clipboard

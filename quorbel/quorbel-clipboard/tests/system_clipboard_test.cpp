#include "quorbel_clipboard/system_clipboard.hpp"

#include <SDL2/SDL.h>
#include <gtest/gtest.h>

#include <cstdlib>
#include <memory>

namespace {
using namespace quorbel_clipboard;

using namespace std::string_literals;
using quorbel_widget_text_editor_core::clipboard::Clipboard;

// No SDL video in this process: every handle is the in-process clipboard, and they
// all see the same text, as editors of one program sharing the system clipboard do.
TEST(SystemClipboard, WithoutADisplayHandlesShareTheProcesssOwnClipboard) {
  std::unique_ptr<Clipboard> a = std::make_unique<SystemClipboard>();
  SystemClipboard b;
  EXPECT_FALSE(b.es_del_sistema());
  EXPECT_TRUE(a->set("nudo suelto ñ"));
  EXPECT_EQ(b.get(), "nudo suelto ñ");
  const SystemClipboard c(b);
  EXPECT_FALSE(c.es_del_sistema());
}

// What each clipboard gives back after one `set`: the in-process one keeps any text
// whole, the system one cannot carry a NUL byte and refuses such a text rather than
// cutting it; both give none for an empty text.
struct Caso {
  std::string texto;
  bool aceptado;
  std::optional<std::string> leido;
};

void comprobar(SystemClipboard& c, const std::vector<Caso>& casos) {
  for (const Caso& k : casos) {
    SCOPED_TRACE(k.texto);
    ASSERT_TRUE(c.set("antes"));
    EXPECT_EQ(c.set(k.texto), k.aceptado);
    EXPECT_EQ(c.get(), k.leido);
  }
}

TEST(SystemClipboard, TheInProcessClipboardKeepsEveryTextWholeAndAnEmptyOneIsNone) {
  SystemClipboard c;
  ASSERT_FALSE(c.es_del_sistema());
  comprobar(c, {{"", true, std::nullopt}, {"a\0b"s, true, "a\0b"s}, {"ñandú", true, "ñandú"}});
}

TEST(SystemClipboard, TheSystemClipboardRefusesATextWithANulAndAnEmptyOneIsNone) {
  if (std::getenv("DISPLAY") == nullptr) GTEST_SKIP() << "sin display";
  ASSERT_EQ(SDL_Init(SDL_INIT_VIDEO), 0) << SDL_GetError();
  {
    SystemClipboard c;
    ASSERT_TRUE(c.es_del_sistema());
    comprobar(c, {{"", true, std::nullopt}, {"a\0b"s, false, "antes"}, {"ñandú", true, "ñandú"}});
  }
  SDL_Quit();
}

}  // namespace

/*
 * Exercises a heap-backed optional and its stocked kind, whose texts come from a per-thread stock.
 * A text is filled, copied or moved, given back on reset, then handed out again at its defaults.
 * The stock outlives a single test, so a test that compares addresses first has to empty it.
 */
#include "quorbel_compositor/heap_optional.hpp"

#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "quorbel_compositor/text_spec.hpp"
#include "quorbel_compositor/thread_stock.hpp"
#include "quorbel_compositor/view_node.hpp"

namespace {

using namespace quorbel_compositor;

using StockedText = StockedOptional<TextSpec>;

TextSpec full_text(std::string characters) {
  TextSpec t;
  t.text = std::move(characters);
  t.family = "Liberation Mono";
  t.runs = std::vector<TextRun>{{0, 2, {1, 0, 0, 1}}};
  t.font_features = "liga";
  t.size = 30.0f;
  t.weight = 700.0f;
  t.max_lines = 2;
  t.italic = true;
  t.no_wrap = true;
  t.align = TextAlign::End;
  return t;
}

// Compares with a freshly built TextSpec, so changed defaults need no edit here. A field added to
// TextSpec must join this list, or a leftover in it passes unnoticed.
bool is_default(const TextSpec& t) {
  const TextSpec d;
  return t.text.empty() && t.family == d.family && t.runs == d.runs && t.spans == d.spans &&
         t.font_features.empty() && t.font_variations.empty() && t.size == d.size && t.weight == d.weight &&
         t.max_lines == d.max_lines && t.italic == d.italic && t.no_wrap == d.no_wrap && t.align == d.align &&
         t.line_height == d.line_height && t.ellipsis == d.ellipsis;
}

TEST(HeapOptionalStocked, BehavesAsAnOptional) {
  StockedText a;
  EXPECT_FALSE(a);
  a = full_text("hola");
  StockedText b = a;  // a copy of its own
  ASSERT_TRUE(b);
  EXPECT_NE(&*a, &*b);
  b->text = "chau";
  EXPECT_EQ(a->text, "hola");
  b = a;
  EXPECT_EQ(b->text, "hola");
  std::optional<TextSpec> taken = b.take();
  EXPECT_FALSE(b);
  ASSERT_TRUE(taken);
  EXPECT_EQ(taken->text, "hola");
  a = std::nullopt;
  EXPECT_FALSE(a);
  StockedText moved;
  moved = std::move(taken);
  EXPECT_TRUE(moved);
}

// A stocked text is handed out again oldest first, with every field at its default;
// a short text keeps the storage of its characters, a long one lets it go.
TEST(HeapOptionalStocked, AFreedTextComesBackNewWithItsShortStorage) {
  // What earlier tests left in this thread's stock is held out of it.
  std::vector<StockedText> held(ThreadStock<TextSpec>::size());
  // Each emplace draws one text from the stock and held keeps it until the test ends, so only the
  // two texts below go back and their order is known.
  for (StockedText& h : held) h.emplace();
  ASSERT_EQ(ThreadStock<TextSpec>::size(), 0u);

  StockedText first(full_text("una idea suelta que resuena con otra"));
  StockedText second(full_text(std::string(5000, 'x')));
  const TextSpec* first_at = &*first;
  const TextSpec* second_at = &*second;
  // These 36 characters exceed the inline buffer of common string libraries, so data() points at
  // heap storage and finding it again shows that the buffer was kept.
  const char* first_chars = first->text.data();
  // The order of the resets fixes the order of reuse: first goes back first, so a receives it and
  // b receives second.
  first.reset();
  second.reset();

  StockedText a;
  a.emplace();
  StockedText b;
  b.emplace();
  ASSERT_EQ(&*a, first_at);
  ASSERT_EQ(&*b, second_at);
  EXPECT_TRUE(is_default(*a));
  EXPECT_TRUE(is_default(*b));
  EXPECT_EQ(a->text.data(), first_chars);
  EXPECT_LT(b->text.capacity(), 5000u);
}

TEST(HeapOptionalStocked, ALabelSetOverAStockedTextHoldsOnlyItsOwnCharacters) {
  {
    // The inner scope ends this label's life before the loop, so its text can be reused by the
    // labels that follow.
    ViewNode long_label;
    long_label.set_text("una idea bastante más larga que la siguiente", 15, {}, TextAlign::Start);
  }
  for (const std::string& t : {std::string("corta"), std::string(""), std::string(300, 'y')}) {
    ViewNode label;
    label.set_text(t, 15, {}, TextAlign::Center);
    ASSERT_TRUE(label.text);
    EXPECT_EQ(label.text->text, t);
    EXPECT_EQ(label.text->size, 15.0f);
    EXPECT_EQ(label.text->align, TextAlign::Center);
    EXPECT_FALSE(label.text->runs);
  }
}

// Reading an empty holder stops the program, whichever way it is read.
TEST(HeapOptional, ReadingAnEmptyOneStops) {
  const char* const STOP = "HeapOptional: se leyó un valor ausente";
  HeapOptional<std::string> plain;
  // EXPECT_DEATH runs its statement in a child process and matches the message on stderr, so plain
  // is still usable here afterwards.
  EXPECT_DEATH((void)*plain, STOP);
  EXPECT_DEATH((void)plain->size(), STOP);
  const StockedText stocked;
  EXPECT_DEATH((void)stocked->text, STOP);
  plain = std::string("lleno");
  EXPECT_EQ(plain->size(), 5u);
}

}  // namespace

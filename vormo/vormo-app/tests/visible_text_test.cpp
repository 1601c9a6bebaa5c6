// Text from others as the screen shows it: stored as it came, shown with every
// bidi control and control character as a visible mark, wherever a note's
// title is shown.

#include "vormo_app/visible_text.hpp"

#include <gtest/gtest.h>

#include <array>
#include <string>
#include <vector>

#include "notebook.hpp"
#include "quorbel_text/typesetter.hpp"
#include "quorbel_widget_testing/headless.hpp"
#include "vormo_app/cuerdas.hpp"
#include "vormo_app/panels.hpp"
#include "vormo_share/bundle.hpp"

namespace {

using vormo_app::visible_text;
using vormo_test::Notebook;
namespace panels = vormo_app::panels;

TEST(VisibleText, ControlsBecomeMarksAndTheRestStays) {
  // Bidi controls are shown by their short names, other controls by code point in at least four
  // hex digits. The row with a zero byte gives its length explicitly, since a plain literal would
  // end at that byte.
  const struct {
    std::string text;
    std::string shown;
  } cases[] = {
      {"factura\u202Efdp.exe", "factura‹RLO›fdp.exe"},
      {"\u061C\u200E\u200F\u202A\u202B\u202C\u202D\u202E\u2066\u2067\u2068\u2069",
       "‹ALM›‹LRM›‹RLM›‹LRE›‹RLE›‹PDF›‹LRO›‹RLO›‹LRI›‹RLI›‹FSI›‹PDI›"},
      {std::string("a\0b", 3) + "\tc\nd\re\x1b", "a‹U+0000›b‹U+0009›c‹U+000A›d‹U+000D›e‹U+001B›"},
      {"\x7f\u0085\u009f\u2028\u2029", "‹U+007F›‹U+0085›‹U+009F›‹U+2028›‹U+2029›"},
      // Letters of either direction, joiners, emoji and marks of our own stay.
      {"Café — שלום مرحبا", "Café — שלום مرحبا"},
      {"👩‍💻 ◇ ☐ «x» ‹y›", "👩‍💻 ◇ ☐ «x» ‹y›"},
      {"", ""},
  };
  for (const auto& c : cases) {
    EXPECT_EQ(visible_text(c.text), c.shown) << c.shown;
    // Marking must be stable: the ‹ and › of a mark are ordinary characters, so text that passes
    // through twice is not marked again.
    EXPECT_EQ(visible_text(visible_text(c.text)), c.shown) << "twice: " << c.shown;
  }
}

// Lays the text out and reports whether a run in some line goes right to left. The samples below
// have only Latin letters, so such a run can come only from a control.
bool any_right_to_left(quorbel_text::Typesetter& ts, std::string_view text) {
  const auto layout = ts.layout_inner({.text = text, .size = 12.0f});
  for (const auto& line : layout.lines()) {
    for (const auto& run : line.runs) {
      if (run.is_rtl()) return true;
    }
  }
  return false;
}

// The typesetter reorders what an override asks for; the shown text has nothing left to reorder.
TEST(VisibleText, NoOverrideReordersWhatIsShown) {
  quorbel_text::Typesetter ts;
  for (const std::string raw :
       {"factura\u202Efdp.exe", "\u2067-- x\u2069", "\u202B-- x\u202Cy", "n\u200Fo"}) {
    // The raw text is checked first: if it had no right-to-left run, the check on the shown text
    // would pass without proving anything.
    EXPECT_TRUE(any_right_to_left(ts, raw)) << visible_text(raw) << ": the fixture must show the fault";
    EXPECT_FALSE(any_right_to_left(ts, visible_text(raw))) << visible_text(raw);
  }
}

// Gathers the text of each mounted node that has one, in node order, so that a test can search the
// whole screen.
std::vector<std::string> texts_of(const quorbel_widget_testing::Laid& laid) {
  std::vector<std::string> out;
  for (const auto& node : laid.mounted.nodes) {
    if (node.text) out.push_back(node.text->text);
  }
  return out;
}

bool holds(const std::vector<std::string>& texts, std::string_view part) {
  return std::any_of(texts.begin(), texts.end(),
                     [&](const std::string& text) { return text.find(part) != std::string::npos; });
}

// Two notes from someone else's bundle: one tied and open in the editor, one
// loose whose body links to the first.
TEST(VisibleText, ImportedTitlesShowTheirMarksInTheListTheStripTheCanvasAndTheEditor) {
  const std::string tied_title = "factura\u202Efdp.exe";
  const std::string loose_title = "foto\u2067gpj.exe\u0007";
  std::array<std::uint8_t, 32> seed{};
  seed.fill(7);
  const auto sender = fesky_core::identity::Keypair::from_seed(seed);
  // The titles go through a real seal and open, as a received bundle does. The link in the second
  // body uses the raw title, control included, because it has to match the title as stored for the
  // backlink to appear.
  const auto envelope =
      vormo_share::seal(sender, {{tied_title, "", {}}, {loose_title, "ver [[" + tied_title + "]]", {}}}, 1);
  ASSERT_TRUE(envelope);
  const auto opened = vormo_share::open(*envelope);
  ASSERT_TRUE(opened);

  Notebook nb;
  const auto now = vormo_app::estado::now_secs();
  const auto imported = vormo_share::import_into(nb.model.store, *opened, now);
  ASSERT_EQ(imported.created.size(), 2u);
  const auto tied = imported.created[0];
  // The import is handed only the store, so the new ids are added to the model's order here.
  for (const auto id : imported.created) nb.model.order.push_back(id);
  nb.model.store.anudar(tied, nb.cord("facturas", now));
  nb.model.selected = tied;
  nb.model.show_list = true;
  EXPECT_EQ(nb.model.store.get(tied)->title, tied_title);  // stored as it came

  const std::string tied_shown = "factura‹RLO›fdp.exe";
  const std::string loose_shown = "foto‹RLI›gpj.exe‹U+0007›";
  const auto laid = quorbel_widget_testing::lay_out(panels::main_view(nb.model, nb.side.view).into_node(), 1280, 760);
  const std::vector<std::string> screen = texts_of(laid);
  // The knot labels are taken from the cord layout itself, not from the nodes' text, and are
  // therefore searched as a list of their own.
  std::vector<std::string> canvas;
  for (const auto& cord : vormo_app::cuerdas::layout_cuerdas(nb.model, nb.model.canvas_size.height, now)) {
    for (const auto& knot : cord.nudos) canvas.push_back(knot.etiqueta);
  }
  // The texts are held by reference, so `screen` and `canvas` must be complete before this table.
  // Shown strings are compared whole: the list puts ◉ before the tied note and ○ before the loose
  // one, while the strip has the bare title.
  const struct {
    const char* place;
    const std::vector<std::string>& texts;
    std::string shown;
  } places[] = {
      {"the list", screen, "◉  " + tied_shown},
      {"the list", screen, "○  " + loose_shown},
      {"the strip", screen, loose_shown},
      {"the canvas", canvas, tied_shown},
      {"the editor's information lines", screen, "← backlinks: " + loose_shown},
  };
  for (const auto& p : places) {
    EXPECT_TRUE(std::find(p.texts.begin(), p.texts.end(), p.shown) != p.texts.end())
        << p.place << ": " << p.shown;
  }
  // These are the three controls in the two titles; \a is U+0007. Finding the marked form in the
  // expected places does not rule out a raw copy elsewhere, so every collected text is searched
  // for them.
  for (const std::string_view control : {"\u202E", "\u2067", "\a"}) {
    EXPECT_FALSE(holds(screen, control));
    EXPECT_FALSE(holds(canvas, control));
  }
}

}  // namespace

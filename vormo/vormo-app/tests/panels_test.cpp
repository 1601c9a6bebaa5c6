// The panels as view trees: their texts, sizes and the messages their parts
// yield, over small notebooks built in memory.

#include "vormo_app/panels.hpp"

#include <gtest/gtest.h>

#include <algorithm>
#include <functional>
#include <string>
#include <vector>

#include "notebook.hpp"
#include "quorbel_compositor/render/hit.hpp"
#include "quorbel_compositor/render/memo.hpp"
#include "quorbel_text/typesetter.hpp"
#include "quorbel_ui/a11y.hpp"
#include "quorbel_ui/main_window.hpp"
#include "quorbel_widget_testing/headless.hpp"
#include "unicode/unicode.hpp"
#include "panels/lists.hpp"
#include "vormo_app/cuerdas.hpp"
#include "vormo_app/view_tables.hpp"

namespace {

using quorbel_compositor::ErasedMsg;
using quorbel_compositor::ViewNode;
using vormo_app::modelo::FocusField;
using vormo_app::modelo::Model;
using vormo_app::modelo::Msg;
using vormo_core::note::EstadoNudo;
using vormo_test::Notebook;
using vormo_test::typed_key;
namespace msg = vormo_app::modelo::msg;
namespace panels = vormo_app::panels;

// Unix seconds, since StoppedClock builds its time point from them. Stamps are written as
// distances from it, so a note made at NOW - 100 is 100 seconds old on a StoppedClock, whatever
// the machine's own clock says.
constexpr std::uint64_t NOW = 2'000'000'000;
// 14 × 86,400 seconds. A note of exactly this age still counts as recent and one second more makes
// it sediment; RowLabel holds both sides of that edge with "justo" and "vieja".
constexpr std::uint64_t FOURTEEN_DAYS = 1'209'600;

// Every text of the tree, in pre-order.
void collect_texts(const ViewNode& node, std::vector<std::string>& out) {
  // A node's own text goes in before its children's, so the lists that tests compare against read
  // in the order of the tree, captions before what they head.
  if (node.text) out.push_back(node.text->text);
  for (const auto& child : node.children) collect_texts(child, out);
}
// The strings are copied out, so the result may outlive the view it was read from.
std::vector<std::string> texts(const panels::View& view) {
  std::vector<std::string> out;
  collect_texts(view.node(), out);
  return out;
}
// Compares whole texts, not parts of them: "nudos · 2" isn't found in a header that reads "nudos ·
// 2 vivos + 1 sedimento". A check that some text is absent therefore rules out just that exact
// wording.
bool has_text(const panels::View& view, std::string_view text) {
  const auto all = texts(view);
  return std::find(all.begin(), all.end(), text) != all.end();
}

// The first node (pre-order) whose text is `text`.
const ViewNode* node_with_text(const ViewNode& node, std::string_view text) {
  // The result points into the tree it was given, so callers keep the view in a named variable
  // while they use it. With repeated texts the earliest in pre-order wins, and nullptr means that
  // no node shows the text.
  if (node.text && node.text->text == text) return &node;
  for (const auto& child : node.children) {
    if (const auto* found = node_with_text(child, text)) return found;
  }
  return nullptr;
}

// The text a node shows: its own, or that of the child that carries its label.
const quorbel_compositor::TextSpec& shown(const ViewNode& node) {
  // Strip buttons keep their label in a first child, other nodes hold it themselves; this lets one
  // call read both. The checks are EXPECT because a function that returns a value can't use
  // ASSERT, and at(0) throws on a node with no children instead of reading past the end.
  if (node.text) return *node.text;
  EXPECT_FALSE(node.children.empty());
  EXPECT_TRUE(node.children.at(0).text);
  return *node.children.at(0).text;
}

// Views carry their messages type-erased; this takes the notebook's Msg back out so that tests can
// compare it by value with the message they expect from a click.
Msg message_of(const ViewNode& node) {
  EXPECT_TRUE(node.on_click);
  return node.on_click->get<Msg>();
}

// A clock stopped at NOW.
struct StoppedClock {
  // The conversion hands out a reference to this member, so the StoppedClock must live as long as
  // the call that reads it. Tests keep it as a named local for that reason.
  env::FakeClock clock{std::chrono::system_clock::time_point(std::chrono::seconds(NOW))};
  operator const env::Clock&() const { return clock; }
};

// Both wider cases fit 22 + 7.2 per character: 13 characters give 115.6 and 7 give 72.4. "ab"
// would come to 36.4 and is raised to 72. Characters count, not bytes: "⏎ botar" takes 9 bytes in
// UTF-8, which would give 86.8.
TEST(Button, WidthGrowsWithTheCharactersAboveASeventyTwoMinimum) {
  const auto& p = vormo_app::modelo::dark_theme().palette;
  const struct {
    std::string_view label;
    float width;
  } cases[] = {{"ab", 72.0f}, {"ocultar nudos", 115.6f}, {"⏎ botar", 72.4f}};
  for (const auto& c : cases) {
    const auto view = panels::button(c.label, p[5], p[10], msg::Tick{});
    EXPECT_FLOAT_EQ(view.node().style_or_default().size.width.value, c.width) << c.label;
    EXPECT_EQ(view.node().style_or_default().size.height.value, 26.0f);
    EXPECT_EQ(message_of(view.node()), Msg{msg::Tick{}});
  }
}

// The cases fix which glyph wins when several apply: being the woven note of its cord, then being
// tied, then the mark, then age. Each note differs from its neighbours in one respect, so a wrong
// precedence shows up as one wrong glyph.
TEST(RowLabel, GlyphByTieMarkAndAge) {
  Notebook nb;
  const auto cord = nb.cord("vormo");
  const auto woven = nb.note("tejida", "", NOW);
  const auto tied = nb.note("atada", "", NOW);
  const auto pending = nb.note("pendiente", "", NOW);
  const auto done = nb.note("hecha", "", NOW);
  // Exactly fourteen days old, the last second at which a note is still recent; the next one is a
  // second older and gets the sediment dot.
  const auto edge = nb.note("justo", "", NOW - FOURTEEN_DAYS);
  const auto old = nb.note("vieja", "", NOW - FOURTEEN_DAYS - 1);
  // Stamped 500 seconds ahead of the clock. With unsigned stamps a plain NOW - created would wrap
  // to an enormous age and show the note as sediment; the expected glyph is that of a recent one.
  // Its empty title also brings out the placeholder.
  const auto future = nb.note("", "", NOW + 500);
  auto& store = nb.model.store;
  store.anudar(woven, cord);
  store.anudar(tied, cord);
  store.cuerda_mut(cord)->tejido = woven;
  store.get_mut(woven)->estado = EstadoNudo::Hecho;  // the woven mark wins over the mark
  store.get_mut(pending)->estado = EstadoNudo::Pendiente;
  store.get_mut(done)->estado = EstadoNudo::Hecho;
  const struct {
    std::uint64_t id;
    std::string label;
  } cases[] = {{woven, "◈  tejida"}, {tied, "◉  atada"}, {pending, "☐  pendiente"},  {done, "☑  hecha"},
               {edge, "○  justo"},   {old, "·  vieja"},  {future, "○  (sin título)"}};
  for (const auto& c : cases) {
    EXPECT_EQ(panels::row_label(nb.model, *store.get(c.id), NOW), c.label);
  }
}

TEST(SueltosStrip, TenRecentLooseNotesThenTheOverflowAndTheSediment) {
  Notebook nb;
  // Later notes get later stamps, so "nota 11" is the newest of the twelve, and all of them are at
  // most 100 seconds old.
  for (int i = 0; i < 12; ++i) nb.note("nota " + std::to_string(i), "", NOW - 100 + i);
  nb.note("enterrada", "", NOW - FOURTEEN_DAYS - 5);
  nb.note("diecinueve caracter", "", NOW);  // 19 characters: cut to 18
  const StoppedClock clock;
  const auto strip = panels::sueltos_strip(nb.model, nb.side.view, clock);
  const auto& children = strip.node().children;
  // The caption, ten note buttons, then the overflow and the sediment count. ASSERT, because the
  // checks below index up to 12.
  ASSERT_EQ(children.size(), 1u + 10u + 2u);
  EXPECT_EQ(shown(children[0]).text, "sueltos:");
  EXPECT_EQ(shown(children[1]).text, "diecinueve caracte…");
  // Thirteen recent notes, the twelve of the loop and the 19-character one, less the ten shown.
  // The buried note isn't in this number; it has the sediment entry to itself.
  EXPECT_EQ(children[11].text->text, "+3");
  EXPECT_EQ(message_of(children[11]), Msg{msg::ToggleList{}});
  EXPECT_EQ(children[12].text->text, "· sedimento 1");
  EXPECT_FALSE(has_text(strip, "enterrada"));
}

TEST(SueltosStrip, TwelveRecentNotesShowTenAndTwoMore) {
  Notebook nb;
  std::vector<std::uint64_t> ids;
  for (int i = 0; i < 12; ++i) ids.push_back(nb.note("n" + std::to_string(i), "", NOW - 100 + i));
  // The last note made is the newest, so the selected one is the first button, where its colour is
  // checked below.
  nb.model.selected = ids.back();
  const StoppedClock clock;
  const auto strip = panels::sueltos_strip(nb.model, nb.side.view, clock);
  const auto& children = strip.node().children;
  // The caption, ten notes and "+2". Without sediment there is no entry for it, so the row is one
  // shorter than in the case above.
  ASSERT_EQ(children.size(), 12u);
  EXPECT_EQ(shown(children[1]).text, "n11");  // newest first
  EXPECT_EQ(shown(children[1]).colour, nb.model.theme.palette[15]);
  EXPECT_EQ(message_of(children[1]), Msg{msg::SelectNote{ids.back()}});
  EXPECT_EQ(children[11].text->text, "+2");
}

// The strip's buttons are the store's recent loose notes in its order (newest
// capture first, equal stamps by the larger id), whatever order they were made in,
// past notes on cords and sediment.
TEST(SueltosStrip, ShowsTheStoresRecentLooseNotesInItsOrder) {
  Notebook nb;
  const auto cord = nb.cord("atadas");
  for (int i = 0; i < 40; ++i) {
    // Multiplying by 7 modulo 13 scatters the stamps over thirteen seconds out of the order of
    // creation, and makes i and i + 13 share one: 26 and 39 both land on NOW. That brings the rule
    // for equal stamps into play.
    const auto id = nb.note("n" + std::to_string(i), "", NOW - (i * 7 % 13));
    if (i % 5 == 0) nb.model.store.anudar(id, cord);
    // The capture stamp alone moves back. Whether the note then counts as sediment is for
    // es_sedimento to say, and the expected list below asks the same function.
    if (i % 6 == 1) nb.model.store.get_mut(id)->created = NOW - FOURTEEN_DAYS - i;
  }
  std::vector<std::string> expected{"sueltos:"};
  std::size_t recent = 0;
  for (const auto* note : nb.model.store.sueltos()) {
    if (vormo_app::estado::es_sedimento(*note, NOW)) continue;
    // The counter goes up for every recent note, while only the first ten titles are taken: the
    // total is needed afterwards for the "+N" entry. The titles have three characters at most, so
    // none is shortened in the strip.
    if (recent++ < 10) expected.push_back(note->title);
  }
  const StoppedClock clock;
  const auto strip = panels::sueltos_strip(nb.model, nb.side.view, clock);
  std::vector<std::string> buttons;
  for (const auto& child : strip.node().children) buttons.push_back(shown(child).text);
  // Drops the entries after the notes, the overflow and the sediment. The minimum matters when the
  // strip is too short: a plain resize would pad it with empty strings, and the failure message
  // would show texts that the strip never had.
  buttons.resize(std::min(buttons.size(), expected.size()));
  EXPECT_EQ(buttons, expected);
  EXPECT_TRUE(has_text(strip, "+" + std::to_string(recent - 10)));
}

TEST(SueltosStrip, NothingLooseSaysSo) {
  Notebook nb;
  const StoppedClock clock;
  const auto strip = panels::sueltos_strip(nb.model, nb.side.view, clock);
  // Comparing the full list also proves that no button, overflow or sediment entry stands beside
  // the message.
  EXPECT_EQ(texts(strip), (std::vector<std::string>{"sueltos:", "ninguno — todo anudado"}));
}

// The note list's header, by the search and the sediment.
TEST(ListPanel, HeaderForms) {
  Notebook nb;
  nb.note("perro", "", NOW);
  nb.note("gato", "", NOW);
  const auto buried = nb.note("topo", "", NOW - FOURTEEN_DAYS - 1);
  // A tag with a capital and an accent, on a note that is sediment: the "MAMÍ" case has to find it
  // by its tag, through lower-casing beyond ASCII, and among the buried notes.
  nb.model.store.get_mut(buried)->tags = {"Mamífero"};
  const StoppedClock clock;
  const auto palettes = [&] {
    return std::pair{vormo_app::modelo::list_palette(nb.model.theme),
                     vormo_app::modelo::text_input_palette(nb.model.theme)};
  };
  // A search of spaces alone counts as none, and spaces around a word are dropped from both the
  // match and the quoted text. Without a search the header splits live notes from sediment; with
  // one the total, 3, takes both together.
  const struct {
    std::string search;
    std::string header;
  } cases[] = {{"", "nudos · 2 vivos + 1 sedimento"},
               {"   ", "nudos · 2 vivos + 1 sedimento"},
               {" gat ", "buscar «gat» · 1/3 coinciden"},
               {"MAMÍ", "buscar «MAMÍ» · 1/3 coinciden"},  // through a tag, in any case
               {"zzz", "buscar «zzz» · 0/3 coinciden"}};
  for (const auto& c : cases) {
    nb.model.search_input.set_text(c.search);
    const auto [list, input] = palettes();
    EXPECT_TRUE(has_text(panels::list_panel(nb.model, nb.side.view, list, input, clock), c.header)) << c.search;
  }
  // With the only sediment gone, the header drops the split and gives a bare count.
  nb.model.store.remove(buried);
  nb.model.search_input.set_text("");
  const auto [list, input] = palettes();
  EXPECT_TRUE(has_text(panels::list_panel(nb.model, nb.side.view, list, input, clock), "nudos · 2"));
}

// The search keeps each note's lower-cased texts between keystrokes: an edit to the
// title or body, in the same second, is what the next search sees.
TEST(ListPanel, ASearchSeesTheNotesAsEditedSinceTheLastOne) {
  Notebook nb;
  const auto id = nb.note("Perro", "ladra", NOW);
  nb.note("gato", "", NOW);
  const StoppedClock clock;
  // Each call hands over the notebook's own view tables, the same ones from step to step. Fresh
  // tables here would have nothing kept from the search before, and the steps could not catch a
  // stale text.
  const auto header = [&](const std::string& search) {
    nb.model.search_input.set_text(search);
    const auto list = vormo_app::modelo::list_palette(nb.model.theme);
    const auto input = vormo_app::modelo::text_input_palette(nb.model.theme);
    return panels::list_panel(nb.model, nb.side.view, list, input, clock);
  };
  // Searches for what an edit took away alternate with searches for what it brought. In the second
  // step "perr" must miss, since the title is now "Lobo"; lower-cased texts left from the first
  // step would still give 1/2. "gato" contains none of the searched texts, so each count speaks of
  // the edited note alone.
  const struct {
    std::string title, body, search, found;
  } steps[] = {{"Perro", "ladra", "PERR", "buscar «PERR» · 1/2 coinciden"},
               {"Lobo", "ladra", "perr", "buscar «perr» · 0/2 coinciden"},
               {"Lobo", "ladra", "LOB", "buscar «LOB» · 1/2 coinciden"},
               {"Lobo", "aúlla", "LADR", "buscar «LADR» · 0/2 coinciden"},
               {"Lobo", "AÚLLA", "aúll", "buscar «aúll» · 1/2 coinciden"},
               {"", "", "lobo", "buscar «lobo» · 0/2 coinciden"}};
  for (const auto& step : steps) {
    {
      // No stamp is touched here, so a cache that looked only at the note's update time would take
      // the note as unchanged.
      auto note = nb.model.store.get_mut(id);  // the edit ends with the handle
      note->title = step.title;
      note->body = step.body;
    }
    EXPECT_TRUE(has_text(header(step.search), step.found)) << step.search;
  }
}

// Rows past the panel's bottom are reached by scrolling; the offset stays within the rows.
TEST(ListPanel, ScrollsItsRows) {
  Notebook nb;
  // Each note is a second older than the one before, which puts "nota 59" on the last row.
  for (int i = 0; i < 60; ++i) nb.note("nota " + std::to_string(i), "", vormo_app::estado::now_secs() - i);
  nb.model.show_list = true;
  auto laid = quorbel_widget_testing::lay_out(panels::main_view(nb.model, nb.side.view).into_node(), 1280, 760);
  const auto last = laid.find("○  nota 59");
  ASSERT_TRUE(last);
  // Sixty rows of 26 pixels make 1,560, about twice the window's height, so the last row starts
  // below the window until the list is scrolled.
  EXPECT_GT(laid.rect(*last).y, 760.0f);
  nb.send(msg::ListScroll{msg::ScrolledList::Notes, 480});
  EXPECT_EQ(nb.model.list_scroll, 480.0f);
  nb.send(msg::ListScroll{msg::ScrolledList::Notes, 1e6f});
  const float bottom = nb.model.list_scroll;
  // The greatest offset is the height of the rows less that of the part in view. The rows measure
  // 1,560 and the list is shorter than the 760-pixel window, so the offset lies above 800; it
  // stays below 1,560, or no row would be left in view.
  EXPECT_GT(bottom, 60 * 26.0f - 760.0f);
  EXPECT_LT(bottom, 60 * 26.0f);
  // A laid-out tree is a snapshot of the model at that moment; the new offset shows only in one
  // made after the scroll.
  laid = quorbel_widget_testing::lay_out(panels::main_view(nb.model, nb.side.view).into_node(), 1280, 760);
  EXPECT_LT(laid.rect(*laid.find("○  nota 59")).y, 760.0f);
  nb.send(msg::ListScroll{msg::ScrolledList::Notes, -1e6f});
  EXPECT_EQ(nb.model.list_scroll, 0.0f);
}

// Whatever makes a scrolled list shorter brings its offset back within its rows,
// so that what is left stays in view.
TEST(ListPanel, AShorterListScrollsBackToItsRows) {
  constexpr auto SEARCH = vormo_app::modelo::FocusField::Search;
  // Sixty notes, scrolled as far as they go. The ASSERT leaves this lambda alone, not the test
  // that calls it.
  const auto scrolled_list = [](Notebook& nb) {
    for (int i = 0; i < 60; ++i) nb.note("nota " + std::to_string(i), "", vormo_app::estado::now_secs() - i);
    nb.model.show_list = true;
    nb.send(msg::ListScroll{msg::ScrolledList::Notes, 1e6f});
    ASSERT_GT(nb.model.list_scroll, 0.0f);
  };
  const auto peers = [](int n) {
    std::vector<vormo_app::modelo::PeerInfo> found;
    for (int i = 0; i < n; ++i) found.push_back({"10.0.0." + std::to_string(i) + ":7700", "par", std::nullopt});
    return found;
  };
  // An offset of -1 means that the case says nothing about the note list, and the loop skips that
  // check. In the other cases what remains fits the panel, so the only valid offset is 0.
  const struct {
    const char* what;
    std::function<void(Notebook&)> shorten;
    float offset;  // the offset after it
    float peers_offset;
  } cases[] = {
      {"a typed search",
       [](Notebook& nb) {
         // Typed key by key through messages, as a person would. "nota 59" leaves a single row of
         // the sixty.
         nb.send(msg::Focus{SEARCH});
         for (const char* c : {"n", "o", "t", "a", " ", "5", "9"}) nb.send(msg::Key{typed_key(c)});
       },
       0, 0},
      {"deleted notes",
       [](Notebook& nb) {
         // Fifty of the sixty notes go, one by one. The ten left take 260 pixels, which the panel
         // shows without scrolling.
         for (int i = 0; i < 50; ++i) {
           nb.send(msg::SelectNote{nb.model.order.back()});
           nb.send(msg::DeleteSelected{});
         }
       },
       0, 0},
      {"a search set by a menu's paste",
       [](Notebook& nb) {
         // This search reaches the field without a keystroke, so bringing the offset back can't
         // hang on typed keys alone. "nota 4" matches itself and 40 to 49: eleven rows, 286
         // pixels.
         nb.model.focus = SEARCH;
         nb.model.clipboard.set("nota 4");
         nb.send(msg::EditMenuAction{4});
       },
       0, 0},
      {"fewer peers found",
       [&](Notebook& nb) {
         nb.model.receive_open = true;  // as an opened panel, without its discovery
         nb.send(msg::DiscoveryResult{peers(40)});
         nb.send(msg::ListScroll{msg::ScrolledList::Peers, 1e6f});
         // Makes sure that the peers list really was scrolled; otherwise the 0 expected after the
         // shorter result would hold with nothing done.
         ASSERT_GT(nb.model.peers_scroll, 0.0f);
         nb.send(msg::DiscoveryResult{peers(2)});
       },
       -1, 0},
  };
  for (const auto& c : cases) {
    // A notebook for each case, so that no offset, search or deletion reaches the next one.
    Notebook nb;
    scrolled_list(nb);
    c.shorten(nb);
    if (c.offset >= 0) {
      EXPECT_EQ(nb.model.list_scroll, c.offset) << c.what;
    }
    EXPECT_EQ(nb.model.peers_scroll, c.peers_offset) << c.what;
  }
}

// What a frame shows of a laid-out tree, node by node: text, role, label, whether a
// click lands, and the rectangle.
void expect_same_frame(const quorbel_widget_testing::Laid& kept, const quorbel_widget_testing::Laid& fresh,
                       std::string_view after) {
  // The loop below uses one index for both trees, so it can't run on trees of different length.
  // The ASSERT ends this function only; the caller goes on to its next comparison.
  ASSERT_EQ(kept.mounted.nodes.size(), fresh.mounted.nodes.size()) << after;
  for (std::size_t i = 0; i < fresh.mounted.nodes.size(); ++i) {
    const auto& a = kept.node(i);
    const auto& b = fresh.node(i);
    // Nodes lie in a flat pre-order array, and a node's descendants are those after it up to
    // subtree_end. Equal ends at each index therefore mean trees of the same shape, not just of
    // the same size.
    EXPECT_EQ(a.subtree_end, b.subtree_end) << after << ", node " << i;
    EXPECT_EQ(a.text ? a.text->text : "", b.text ? b.text->text : "") << after << ", node " << i;
    EXPECT_EQ(a.semantics.has_value(), b.semantics.has_value()) << after << ", node " << i;
    // The line above has already reported a node with semantics on one side only; this guard keeps
    // the reads of both from touching an empty optional.
    if (a.semantics && b.semantics) {
      EXPECT_EQ(a.semantics->role, b.semantics->role) << after << ", node " << i;
      EXPECT_EQ(a.semantics->label ? *a.semantics->label : "", b.semantics->label ? *b.semantics->label : "")
          << after << ", node " << i;
    }
    EXPECT_EQ(a.on_click.has_value(), b.on_click.has_value()) << after << ", node " << i;
    const auto ra = kept.rect(i), rb = fresh.rect(i);
    // Exact equality, without a tolerance: both frames lay out the same content at the same size,
    // so even a fraction of a pixel is a difference that came from what was kept.
    EXPECT_TRUE(ra.x == rb.x && ra.y == rb.y && ra.w == rb.w && ra.h == rb.h) << after << ", node " << i;
  }
  // The pixels catch what the fields compared above leave out, such as colours, borders and
  // clipping.
  const auto pixels_kept = quorbel_widget_testing::render(kept, 1280, 760, scene::Color{0, 0, 0, 1});
  const auto pixels_fresh = quorbel_widget_testing::render(fresh, 1280, 760, scene::Color{0, 0, 0, 1});
  EXPECT_TRUE(pixels_kept.pixels == pixels_fresh.pixels) << after;
}

// The list's rows are kept from frame to frame; after each edit the kept frame
// shows, names and hits what a frame built from nothing does, both when the rows are
// copied into each new tree and when the window's frames leave them in place.
TEST(ListPanel, KeptRowsShowWhatAFreshFrameShowsAfterEachEdit) {
  Notebook nb;
  std::vector<std::uint64_t> ids;
  for (int i = 0; i < 80; ++i)
    ids.push_back(nb.note("nota " + std::to_string(i), "", vormo_app::estado::now_secs() - i * 60));
  nb.model.show_list = true;
  // Two registries, because the two kinds of frame must not feed each other: one serves the trees
  // laid out from scratch each time, the other the chain of window frames that are each made from
  // the one before.
  quorbel_compositor::render::memo::MemoRegistry memos, window_memos;
  auto frame = [&](quorbel_compositor::render::memo::MemoRegistry& kept) {
    return quorbel_widget_testing::lay_out(panels::main_view(nb.model, nb.side.view).into_node(), 1280, 760, kept);
  };
  (void)frame(memos);
  quorbel_widget_testing::Laid window = frame(window_memos);
  namespace input_event = quorbel_widget_text_input::input_event;
  constexpr auto CAPTURE = vormo_app::modelo::FocusField::Capture;
  // The edits add up on one notebook, and their order matters: the two typed characters are the
  // text that the last step captures as a new note.
  const std::pair<const char*, Msg> edits[] = {
      {"a typed character", msg::TextInput{input_event::Key{typed_key("x")}, CAPTURE}},
      {"another one", msg::TextInput{input_event::Key{typed_key("y")}, CAPTURE}},
      {"a selected note", msg::SelectNote{ids[3]}},
      {"a scroll", msg::ListScroll{msg::ScrolledList::Notes, 300}},
      {"a captured note", msg::CaptureSubmit{}},
  };
  for (const auto& [after, edit] : edits) {
    nb.send(edit);
    const auto kept = frame(memos);
    // An empty registry leaves the layout nothing to reuse, which makes this frame the reference.
    // It still reads the notebook's own view tables; MainView's case below replaces those as well.
    quorbel_compositor::render::memo::MemoRegistry none;
    const auto fresh = frame(none);
    // Twice: the first frame after an edit may rebuild the rows, the second keeps
    // them. Both before any render, which tells the list its height.
    std::vector<quorbel_widget_testing::Laid> windows;
    for (int again = 0; again < 2; ++again) {
      // The previous frame is moved in and consumed, and the new one takes its place in the
      // variable. The copy stored in the vector is what gets compared, since the next round moves
      // this one away.
      window = quorbel_widget_testing::lay_out_next(
          std::move(window), panels::main_view(nb.model, nb.side.view).into_node(), 1280, 760, window_memos);
      windows.push_back(window);
    }
    expect_same_frame(kept, fresh, after);
    for (std::size_t again = 0; again < windows.size(); ++again)
      expect_same_frame(windows[again], fresh,
                        std::string(after) + ", window frame " + std::to_string(again));
  }
}

// The list filters its notes newest first from an order it keeps between frames:
// after each step (searches typed and erased, tags, captures and edits while the list
// is open, the list closed and opened) its rows are, in order, those the list's rules
// give from nothing, and so is its header.
TEST(ListPanel, KeptOrderAndSearchShowWhatTheRulesGiveAfterEachStep) {
  using std::chrono::seconds;
  using vormo_app::modelo::FocusField;
  const std::uint64_t start = vormo_app::estado::now_secs();
  env::FakeClock clock{std::chrono::system_clock::time_point(seconds(start))};
  Notebook nb;
  std::vector<std::uint64_t> ids;
  // Captured oldest first, some of them past the sediment age.
  for (int i = 0; i < 24; ++i)
    ids.push_back(nb.note("nota " + std::to_string(i), i % 3 == 0 ? "perro" : "gato",
                          start - FOURTEEN_DAYS * 2 + static_cast<std::uint64_t>(i) * 100'000));
  nb.model.store.get_mut(ids[4])->tags = {"Mamífero"};
  nb.model.store.get_mut(ids[2])->updated = start - 10;  // edited lately: newest of all
  nb.model.store.get_mut(ids[9])->updated = start - 20;
  const auto cord = nb.cord("animales", start - 50);
  nb.model.store.anudar(ids[1], cord);  // old, but tied: live
  nb.model.store.get_mut(ids[7])->created = nb.model.store.get(ids[8])->created;  // same stamp: by id
  nb.model.show_list = true;

  namespace input_event = quorbel_widget_text_input::input_event;
  auto typed = [](const char* text, FocusField field) {
    return Msg{msg::TextInput{input_event::Key{typed_key(text)}, field}};
  };
  // Backspace is a named key that carries no text, so it can't be made by the helper for typed
  // characters.
  quorbel_entrada::KeyEvent backspace_key;
  backspace_key.key = quorbel_entrada::Named{quorbel_entrada::NamedKeyCode::Backspace};
  const Msg backspace = msg::TextInput{input_event::Key{backspace_key}, FocusField::Search};
  // Each step acts on what the earlier ones left, the search text included: it goes "p", "per",
  // "p", "MA", "MAz", empty, and later "o", "VÉ", "Σ", "a" and empty again. Changing the keys of
  // one step changes what every later one searches for. The messages go first, then the direct
  // changes.
  const struct {
    const char* step;
    std::vector<Msg> messages;
    std::function<void()> besides;
  } steps[] = {
      {"the list opened", {}, {}},
      {"a search typed", {msg::Focus{FocusField::Search}, typed("p", FocusField::Search)}, {}},
      {"the search narrowed", {typed("e", FocusField::Search), typed("r", FocusField::Search)}, {}},
      {"the search widened", {backspace, backspace}, {}},
      {"a tag searched", {backspace, typed("M", FocusField::Search), typed("A", FocusField::Search)}, {}},
      {"a body edited to match", {}, [&] { nb.model.store.get_mut(ids[5])->body = "mamá"; }},
      {"nothing found", {typed("z", FocusField::Search)}, {}},
      {"the search erased", {backspace, backspace, backspace}, {}},
      {"a note captured",
       {msg::Focus{FocusField::Capture}, typed("n", FocusField::Capture), msg::CaptureSubmit{}},
       {}},
      {"an old note edited", {}, [&] { nb.model.store.get_mut(ids[0])->updated = start - 5; }},
      {"notes taken in with their old stamps",
       {},
       [&] {
         // New ids with old stamps, which can't simply go to the front. The first is older than
         // any other capture; the second, 150,000 seconds back, falls between note 23 at 119,200
         // and note 22 at 219,200; the third, at 250,000, falls between 22 and 21.
         nb.note("traída 1", "perro", start - FOURTEEN_DAYS * 3);
         nb.note("traída 2", "gato", start - 150'000);
         nb.note("traída 3", "perro", start - 250'000);
       }},
      {"a note removed", {msg::SelectNote{ids[3]}, msg::DeleteSelected{}}, {}},
      {"a note left out of the order alone", {}, [&] { nb.model.order.erase(nb.model.order.begin() + 1); }},
      {"the list closed", {msg::ToggleList{}}, {}},
      {"the list opened again", {msg::ToggleList{}}, {}},
      {"a search while sediment turns",
       {msg::Focus{FocusField::Search}, typed("o", FocusField::Search)},
       [&] { clock.advance(seconds(100'000)); }},
      {"a tied note edited lately", {}, [&] { nb.model.store.get_mut(ids[1])->updated = start + 99'000; }},
      {"a search for a tag given meanwhile",
       {backspace, typed("V", FocusField::Search), typed("É", FocusField::Search)},
       [&] { nb.model.store.get_mut(ids[6])->tags = {"Sin", "VÉRTIGO"}; }},
      {"a title in other scripts",
       {backspace, backspace, typed("Σ", FocusField::Search)},
       [&] { nb.model.store.get_mut(ids[10])->title = "ΟΔΥΣΣΕΥΣ"; }},
      {"the search's note removed", {}, [&] { (void)nb.model.store.remove(ids[10]); }},
      {"the notebook read back from its bytes",
       {backspace, typed("a", FocusField::Search)},
       [&] { nb.model.store = *vormo_core::store::NoteStore::decode(nb.model.store.encode()); }},
      {"a note of an id far past the others",
       {},
       [&] {
         // An id of a million million, with the others tiny: whatever is kept by id must cope with
         // a wide gap and not take room in proportion to the largest one.
         vormo_core::note::Note far;
         far.id = 1'000'000'000'000;
         far.title = "lejana";
         far.created = far.updated = start;
         nb.model.store.insert_raw(far);
         // The store and the model's order are separate lists, and insert_raw is called on the
         // store alone; the id is added to the order by hand.
         nb.model.order.push_back(far.id);
       }},
      {"the search erased at last", {backspace}, {}},
  };
  // Made once, outside the loop, as the notebook is: the kept rows and order go from step to step,
  // which is what the comparison is about.
  quorbel_compositor::render::memo::MemoRegistry memos;
  for (const auto& s : steps) {
    for (const auto& m : s.messages) nb.send(m);
    if (s.besides) s.besides();
    const auto laid =
        quorbel_widget_testing::lay_out(panels::main_view(nb.model, nb.side.view, clock).into_node(), 1280, 760, memos);
    std::vector<std::string> rows;
    // Rows are told from the other texts on the screen by their role of list item, so captions,
    // buttons and headers don't mix in.
    for (const auto& node : laid.mounted.nodes)
      if (node.semantics && node.semantics->role == quorbel_compositor::Role::ListItem && node.text)
        rows.push_back(node.text->text);
    std::vector<std::string> expected;
    // With the list closed nothing is expected, so a row left on the screen fails the step.
    if (nb.model.show_list) {
      const std::uint64_t now = vormo_app::estado::now_secs(clock);
      // This call gets the model and the time but no view tables, so its answer can't come from
      // what the view keeps. Live notes come first and the sediment after them, each in the order
      // that the rules give.
      const auto found = panels::lists::note_rows(nb.model, now);
      for (const auto* group : {&found.live, &found.sediment})
        for (const auto* note : *group) expected.push_back(panels::row_label(nb.model, *note, now));
    }
    EXPECT_EQ(rows, expected) << s.step;
  }
}

// Each change, message by message, and the clock moving: the frame the kept parts
// of the view make (rows, loose notes, cords) shows, names and hits what a frame
// made from nothing does; the rows are remade exactly when what they show changed.
TEST(MainView, KeptPartsShowWhatAFreshViewShowsAfterEachChange) {
  using std::chrono::seconds;
  const std::uint64_t start = vormo_app::estado::now_secs();
  env::FakeClock clock{std::chrono::system_clock::time_point(seconds(start))};
  Notebook nb;
  const auto perro = nb.note("perro", "", start - 100);
  const auto gato = nb.note("gato", "", start - 200);
  // At the start this note is three seconds short of fourteen days. Three seconds on it is exactly
  // at the limit and still recent, and one more second turns it; the clock steps below walk over
  // that edge.
  nb.note("topo", "", start - FOURTEEN_DAYS + 3);  // sediment from start + 4 on
  nb.note("viejo", "", start - 2 * FOURTEEN_DAYS);
  for (int i = 0; i < 12; ++i) nb.note("nota " + std::to_string(i), "", start - 300 - i);
  const auto cord = nb.cord("animales", start - 50);
  for (const char* title : {"loro", "pez"}) nb.model.store.anudar(nb.note(title, "", start - 40), cord);
  nb.model.show_list = true;

  quorbel_compositor::render::memo::MemoRegistry memos;
  // Uses the notebook's own tables and the registry shared by all the steps, so each frame may
  // reuse whatever the ones before it left.
  auto kept_frame = [&] {
    return quorbel_widget_testing::lay_out(panels::main_view(nb.model, nb.side.view, clock).into_node(), 1280, 760, memos);
  };
  // New tables and a new registry on each call, so nothing from an earlier frame can reach this
  // one. Its tables have their own counters, which leaves the notebook's build counts alone.
  auto fresh_frame = [&] {
    panels::ViewTables fresh;
    quorbel_compositor::render::memo::MemoRegistry none;
    return quorbel_widget_testing::lay_out(panels::main_view(nb.model, fresh, clock).into_node(), 1280, 760, none);
  };
  auto builds = [&] { return nb.side.view.builds(); };
  (void)kept_frame();

  namespace input_event = quorbel_widget_text_input::input_event;
  using vormo_app::modelo::FocusField;
  auto typed = [](const char* text, FocusField field) {
    return Msg{msg::TextInput{input_event::Key{typed_key(text)}, field}};
  };
  // rows_kept tells whether the rows may be reused after the change. For the clock steps "topo" is
  // 1,209,600 seconds old, then 1,209,601, then 1,209,591: at first its group stays the same, then
  // it enters the sediment, then it leaves it again when the clock goes back.
  const struct {
    const char* change;
    std::vector<Msg> messages;
    std::function<void()> besides;  // what no message does
    bool rows_kept;
  } changes[] = {
      {"a typed character", {typed("x", FocusField::Capture)}, {}, true},
      {"three seconds on", {}, [&] { clock.advance(seconds(3)); }, true},
      {"a note turning to sediment", {}, [&] { clock.advance(seconds(1)); }, false},
      {"the clock set back", {}, [&] { clock.advance(seconds(-10)); }, false},
      {"a mark cycled", {msg::CycleMark{perro}}, {}, false},
      {"a note tied", {msg::NewCuerdaFromNote{gato}}, {}, false},
      {"a note untied", {msg::Untie{gato}}, {}, false},
      {"a note selected", {msg::SelectNote{perro}}, {}, false},
      {"a title edited", {typed("z", FocusField::Title), msg::CommitAndClose{}}, {}, false},
      {"a search typed", {msg::Focus{FocusField::Search}, typed("o", FocusField::Search)}, {}, false},
      {"the search narrowed", {typed("r", FocusField::Search)}, {}, false},
      {"a note captured", {msg::Focus{FocusField::Capture}, msg::CaptureSubmit{}}, {}, false},
      {"a note removed", {msg::SelectNote{gato}, msg::DeleteSelected{}}, {}, false},
      {"the canvas scrolled", {msg::CanvasScroll{120}}, {}, true},
      // No message changes the theme yet; a palette set by hand must show all the same.
      {"the palette changed",
       {},
       [&] {
         // The rows are expected to be kept here, yet the comparison of pixels that follows still
         // has to show the new colour: colours must not depend on the rows being remade.
         nb.model.theme.palette[15] = {0.9f, 0.2f, 0.2f, 1};
       },
       true},
  };
  for (const auto& c : changes) {
    const auto before = builds();
    for (const auto& m : c.messages) nb.send(m);
    if (c.besides) c.besides();
    const auto kept = kept_frame();
    // Checked both ways: rows remade without need fail as much as rows kept after a change that
    // they show. The count is read before the fresh frame is made, though that one counts in
    // tables of its own.
    EXPECT_EQ(builds().rows == before.rows, c.rows_kept) << c.change;
    expect_same_frame(kept, fresh_frame(), c.change);
  }
  // A typed character in the capture bar keeps all three parts.
  const auto before = builds();
  nb.send(typed("y", FocusField::Capture));
  (void)kept_frame();
  // Compares all the counters, not only that of the rows, so a keystroke that remade the loose
  // notes or the cords would fail here too.
  EXPECT_EQ(builds(), before);
}

panels::View editor_of(const Model& model) {
  return panels::editor_panel(model, vormo_app::modelo::text_input_palette(model.theme),
                              vormo_app::modelo::editor_palette(model.theme));
}

// The editor's last block: one line per fact about the note.
std::vector<std::string> info_lines(const Model& model) {
  // Relies on the editor's structure: the column is the panel's first child and the information
  // block is the column's last. A block added after it would be read in its place by all the tests
  // that use this. The texts are copied because the panel ends with the function.
  const auto panel = editor_of(model);
  const ViewNode& column = panel.node().children.at(0);
  std::vector<std::string> out;
  for (const auto& line : column.children.back().children) out.push_back(line.text->text);
  return out;
}

// Links, backlinks and neighbours each keep their line with a dash when there are none, while the
// lines for origin and authors appear only when there is something to tell.
TEST(EditorPanel, InfoLinesOfALooseNoteWithNothingAroundIt) {
  Notebook nb;
  nb.model.selected = nb.note("sola");
  EXPECT_EQ(info_lines(nb.model), (std::vector<std::string>{"⌇ suelto — sin cuerda todavía", "→ enlaza a: —",
                                                            "← backlinks: —", "∼ vecinos: —"}));
}

TEST(EditorPanel, InfoLinesOfATiedNoteWithLinksNeighboursAndAuthors) {
  Notebook nb;
  const auto cord = nb.cord("ideas");
  // "nadie" is the title of no note, so of the two links only "destino" is listed.
  const auto note = nb.note("centro", "ver [[destino]] y [[nadie]]");
  const auto target = nb.note("destino");
  // A note without a title that links back. The backlinks line then ends after its colon, with the
  // empty title in place of the dash that stands for no backlinks.
  const auto source = nb.note("", "vuelve a [[centro]]");
  const auto far = nb.note(std::string(30, 'x'));
  auto& store = nb.model.store;
  store.anudar(note, cord);
  store.get_mut(note)->origen = vormo_core::note::Origen{"correo", "martes"};
  // Only the exact prefix "de:" makes an author: "De:luis" fails by its capital, "de" by the
  // missing colon, and "salud" has neither. The bare "de:" counts, with an empty name, hence the
  // comma and space that end the expected line.
  store.get_mut(note)->tags = {"de:ana", "De:luis", "de:", "de", "salud"};
  auto& field = nb.model.field;
  // Vectors of length one, or very nearly, so closeness to (1, 0) is the other vector's first
  // coordinate: 0.8765 shows as 0.88 and 0 as 0.00. The closer one comes first, and its title of
  // thirty letters is cut to 26.
  field.insert_etiquetado(note, {1.0f, 0.0f}, "prueba");
  field.insert_etiquetado(far, {0.8765f, 0.48137f}, "prueba");
  field.insert_etiquetado(target, {0.0f, 1.0f}, "prueba");
  nb.model.selected = note;
  const auto lines = info_lines(nb.model);
  EXPECT_EQ(lines, (std::vector<std::string>{
                       "⌇ cuerda: «ideas»", "⇤ origen: correo · martes", "→ enlaza a: destino",
                       "← backlinks: ", "∼ vecinos: " + std::string(26, 'x') + "… (0.88), destino (0.00)",
                       "✎ de: ana, "}));
  (void)source;
}

TEST(EditorPanel, ADeletedNoteKeepsTheFieldsAndOnlyTheListLines) {
  Notebook nb;
  // No note has this id, as when the selected one has just been deleted. The panel must still be
  // built, with its fields, an empty row for the buttons, and no line about a cord or the lack of
  // one.
  nb.model.selected = 99;
  const auto panel = editor_of(nb.model);
  const ViewNode& column = panel.node().children.at(0);
  ASSERT_EQ(column.children.size(), 5u);
  EXPECT_TRUE(column.children[3].children.empty());  // no buttons
  EXPECT_EQ(info_lines(nb.model),
            (std::vector<std::string>{"→ enlaza a: —", "← backlinks: —", "∼ vecinos: —"}));
}

TEST(EditorPanel, ButtonsFollowTheMarkTheCordAndTheFocus) {
  Notebook nb;
  const auto id = nb.note("n");
  nb.model.selected = id;
  nb.model.store.get_mut(id)->estado = EstadoNudo::Pendiente;
  nb.model.focus = vormo_app::modelo::FocusField::Body;
  // Kept in a variable because the pointers found below point into its tree.
  const auto panel = editor_of(nb.model);
  // The mark's button names the step that comes next, not the present state: a pending note offers
  // to be marked as done, while one without a mark offers "marcar pendiente".
  const auto* mark = node_with_text(panel.node(), "marcar hecho");
  ASSERT_TRUE(mark);
  EXPECT_EQ(message_of(*mark), Msg{msg::CycleMark{id}});
  // A loose note offers to resonate, to look for others it could be tied with; a tied one has
  // "desanudar" in that place.
  const auto* resonate = node_with_text(panel.node(), "resonar");
  ASSERT_TRUE(resonate);
  EXPECT_EQ(message_of(*resonate), Msg{msg::Resonate{id}});
  // The way to the body's frame: the panel's column, its second block, and in that block the
  // second part. The border colour tells that the body has the focus, and the message check
  // confirms that this is the right node.
  const ViewNode& frame = panel.node().children.at(0).children.at(1).children.at(1);
  ASSERT_TRUE(frame.rare && frame.rare->border);
  EXPECT_EQ(frame.rare->border->colour, nb.model.theme.palette[14]);
  EXPECT_EQ(message_of(frame), Msg{msg::Focus{vormo_app::modelo::FocusField::Body}});
}

TEST(CordSummary, CountsPendingWovenAndTheWeaveButton) {
  Notebook nb;
  const auto cord = nb.cord("cuerda");
  std::vector<std::uint64_t> ids;
  for (int i = 0; i < 3; ++i) {
    ids.push_back(nb.note("n" + std::to_string(i)));
    nb.model.store.anudar(ids.back(), cord);
  }
  nb.model.store.get_mut(ids[1])->estado = EstadoNudo::Pendiente;
  // The cord already has a woven note, which adds the "tejida ◈" to the summary and turns the
  // button from "tejer" into "re-tejer".
  nb.model.store.cuerda_mut(cord)->tejido = ids[2];
  nb.model.selected_cuerda = cord;
  auto card = panels::tarjeta_cuerda(nb.model);
  ASSERT_TRUE(card);
  EXPECT_TRUE(has_text(*card, "3 nudos · 1 pendientes · tejida ◈"));
  EXPECT_EQ(message_of(*node_with_text(card->node(), "re-tejer")), Msg{msg::WeaveCuerda{cord}});
  nb.model.weaving = cord;
  card = panels::tarjeta_cuerda(nb.model);
  // While the cord is being woven the button changes its label and yields Tick in place of
  // WeaveCuerda, so a second click doesn't ask for a second weaving.
  EXPECT_EQ(message_of(*node_with_text(card->node(), "tejiendo…")), Msg{msg::Tick{}});
  // An id that no cord has: the card is left out altogether, not drawn empty.
  nb.model.selected_cuerda = cord + 1;
  EXPECT_FALSE(panels::tarjeta_cuerda(nb.model));
}

TEST(ResonancePanel, WaitingStateAndTheTilesOffers) {
  Notebook nb;
  const auto cord = nb.cord("vormo");
  const auto note = nb.note("nueva");
  const auto tied = nb.note("atada");
  const auto loose = nb.note("suelta");
  nb.model.store.anudar(tied, cord);
  // The last member says that the search for echoes is still running. The offers that need no
  // echo, a new cord and leaving the note loose, are there from the start.
  nb.model.resonancia = vormo_app::modelo::Resonancia{{}, note, true};
  auto panel = panels::resonancia_panel(nb.model);
  ASSERT_TRUE(panel);
  EXPECT_EQ(texts(*panel), (std::vector<std::string>{"«nueva» resuena con:", "buscando ecos…", "cuerda nueva",
                                                     "dejar suelto (Esc)"}));
  // No note has the id 77, so its echo is passed over without a tile or a gap. The offer follows
  // the state of the other note: a tied one invites to its cord, a loose one to a new cord for the
  // two.
  nb.model.resonancia =
      vormo_app::modelo::Resonancia{{{tied, 0.781f}, {77, 0.5f}, {loose, 0.2f}}, note, false};
  panel = panels::resonancia_panel(nb.model);
  EXPECT_EQ(texts(*panel),
            (std::vector<std::string>{"«nueva» resuena con:", "atada  (0.78)", "→ anudar a «vormo»",
                                      "suelta  (0.20)", "→ anudar juntos (cuerda nueva)", "cuerda nueva",
                                      "dejar suelto (Esc)"}));
  const ViewNode& tiles = panel->node().children.at(1);  // after the room before it
  // With 77 left out, the tiles of the tied and the loose note stand next to each other at 1 and
  // 2. Their messages carry the resonating note first and then what it would be tied to.
  EXPECT_EQ(message_of(tiles.children.at(1)), (Msg{msg::TieToCuerda{note, cord}}));
  EXPECT_EQ(message_of(tiles.children.at(2)), (Msg{msg::NewCuerdaFromPair{note, loose}}));
}

TEST(ReceivePanel, PeersHeaderAndRows) {
  Notebook nb;
  const auto list = vormo_app::modelo::list_palette(nb.model.theme);
  const auto input = vormo_app::modelo::text_input_palette(nb.model.theme);
  EXPECT_TRUE(has_text(panels::receive_panel(nb.model, nb.side.view, list, input), "pares en la LAN: ninguno aún"));
  // Two peers with the same name, told apart by their address alone. A row that looked its peer up
  // by name would fetch from the first one whichever was clicked.
  nb.model.peers = {{"10.0.0.2:7700", "casa", std::nullopt}, {"10.0.0.3:7700", "casa", std::nullopt}};
  auto panel = panels::receive_panel(nb.model, nb.side.view, list, input);
  EXPECT_TRUE(has_text(panel, "pares en la LAN · 2 (click para jalar)"));
  auto laid = quorbel_widget_testing::lay_out(std::move(panel).into_node(), 260, 600);
  // Occurrences are counted from zero, so 1 is the second "casa", the row of the address ending in
  // 3.
  const auto second = laid.find("casa", 1);
  ASSERT_TRUE(second);
  const auto r = laid.rect(*second);
  const auto picked = laid.click(r.x + 5, r.y + 5);
  ASSERT_TRUE(picked);
  EXPECT_EQ(picked->get<Msg>(), Msg{msg::Fetch{"10.0.0.3:7700"}});
}

// Which screen shows by what is open.
TEST(Screens, PassphraseDrawingAndMain) {
  Notebook nb;
  const auto id = nb.note("dibujable");
  nb.model.status = "guardado";
  auto main = panels::main_view(nb.model, nb.side.view);
  EXPECT_TRUE(has_text(main, "sueltos:"));
  EXPECT_TRUE(has_text(main, "guardado"));

  // The menu is opened at the same time to show that the passphrase screen takes over: neither the
  // main screen's strip nor the menu's overlay may appear with it.
  nb.model.unlock_open = true;
  nb.model.menubar_open = 0;
  const auto locked = panels::main_view(nb.model, nb.side.view);
  EXPECT_TRUE(has_text(locked, "desbloquear (Enter)"));
  EXPECT_FALSE(has_text(locked, "sueltos:"));
  EXPECT_FALSE(panels::overlay_view(nb.model));

  // Cleared before opening the drawing, since as long as it is set the passphrase screen is what
  // shows.
  nb.model.unlock_open = false;
  nb.send(msg::OpenDrawing{id});
  const auto drawing = panels::main_view(nb.model, nb.side.view);
  EXPECT_TRUE(has_text(drawing, "guardado"));
  EXPECT_TRUE(has_text(drawing, "listo"));
  EXPECT_TRUE(has_text(drawing, "dibujable"));
  EXPECT_FALSE(has_text(drawing, "sueltos:"));
  EXPECT_FALSE(has_text(drawing, "deshacer"));
}

TEST(Screens, ReceivePanelWinsOverTheListAndTheEditorHasItsCloseBar) {
  Notebook nb;
  nb.model.selected = nb.note("abierta");
  nb.model.show_list = true;
  // Both the list and the receive panel are asked for; they share the place at the left, and the
  // receive panel gets it.
  nb.model.receive_open = true;
  const auto main = panels::main_view(nb.model, nb.side.view);
  EXPECT_TRUE(has_text(main, "jalar"));
  EXPECT_FALSE(has_text(main, "nudos · 1"));
  const auto* close = node_with_text(main.node(), "× cerrar");
  ASSERT_TRUE(close);
  EXPECT_EQ(message_of(*close), Msg{msg::CommitAndClose{}});
}

TEST(Screens, ARightClickOnTheMainScreenOpensTheEditMenu) {
  Notebook nb;
  const auto laid = quorbel_widget_testing::lay_out(panels::main_view(nb.model, nb.side.view).into_node(), 1280, 760);
  const auto& root = laid.node(0);
  ASSERT_TRUE(root.rare_fields().on_right_click_at);
  // The handler is called directly with the pointer's position and the size of the window, and
  // returns the message that a right click there would send. The root has it, so it covers the
  // whole screen.
  const auto opened = root.rare_fields().on_right_click_at(300, 200, 1280, 760);
  ASSERT_TRUE(opened);
  EXPECT_EQ(opened->get<Msg>(), (Msg{msg::OpenEditMenu{300, 200}}));
}

}  // namespace

// ---- what the panels' boxes give their texts and buttons, laid out --------------------

namespace headless = quorbel_widget_testing;

float middle_y(const quorbel_layout::Rect& r) {
  return r.y + r.h * 0.5f;
}
// The laid-out node showing `text`, and its rectangle.
quorbel_layout::Rect rect_of(const headless::Laid& laid, std::string_view text) {
  // A missing text is reported once here and yields an empty rectangle, so the caller's further
  // checks fail with numbers instead of reading an empty optional.
  const auto i = laid.find(text);
  EXPECT_TRUE(i) << text;
  return i ? laid.rect(*i) : quorbel_layout::Rect{};
}
// The rectangle of the parent box of node `text` (its nearest enclosing node).
quorbel_layout::Rect box_around(const headless::Laid& laid, std::string_view text) {
  const auto i = laid.find(text);
  EXPECT_TRUE(i && *i > 0) << text;
  std::size_t parent = 0;
  // An earlier node whose subtree ends after the text contains it, and in pre-order the last such
  // node is the innermost. With ends 6, 3, 3, 6 for nodes 0 to 3 and the text at 4, nodes 0 and 3
  // qualify and 3 is kept.
  for (std::size_t j = 0; i && j < *i; ++j) {
    if (laid.node(j).subtree_end > *i) parent = j;
  }
  return laid.rect(parent);
}

TEST(TextPlacement, HeaderStatusAndStripTextsSitInsideTheirPaddingAndCentred) {
  Notebook nb;
  nb.note("suelta", "", NOW);
  nb.model.status = "anudado a «vormo»";
  const StoppedClock clock;
  const std::string title = "vormo · 1 nudos · 0 cuerdas";

  const auto header = headless::lay_out(panels::header_view(nb.model).into_node(), 1280, 36);
  const auto title_box = box_around(header, title);
  const auto title_text = rect_of(header, title);
  EXPECT_GE(title_text.x, title_box.x + 14.0f);
  EXPECT_NEAR(middle_y(title_text), middle_y(title_box), 1.0f);

  // The bar is laid out alone at its own height of 22, so the middle of the text has to fall at
  // 11. A pixel of tolerance covers the rounding of positions; the left padding is checked
  // exactly.
  const auto status = headless::lay_out(std::move(*panels::status_bar(nb.model)).into_node(), 1280, 22);
  const auto status_text = rect_of(status, *nb.model.status);
  EXPECT_EQ(status_text.x, 12.0f);
  EXPECT_NEAR(middle_y(status_text), 11.0f, 1.0f);

  const auto strip = headless::lay_out(panels::sueltos_strip(nb.model, nb.side.view, clock).into_node(), 1280, 34);
  EXPECT_NEAR(middle_y(rect_of(strip, "sueltos:")), middle_y(rect_of(strip, "suelta")), 1.0f);
}

TEST(CordSummary, FiveButtonsFitTheCardAndTheFirstKeepsItsWidth) {
  Notebook nb;
  const auto cord = nb.cord("vormo");
  nb.model.store.anudar(nb.note("a"), cord);
  nb.model.selected_cuerda = cord;
  // Both states are laid out because "re-tejer" is the longer label and leaves less room for the
  // other four buttons in the same card.
  for (const bool woven : {false, true}) {
    nb.model.store.cuerda_mut(cord)->tejido = woven ? std::optional<std::uint64_t>(1) : std::nullopt;
    const auto laid = headless::lay_out(std::move(*panels::tarjeta_cuerda(nb.model)).into_node(), 1280, 760);
    const auto card = laid.rect(0);
    // The right edge that the buttons may reach: the card is 360 wide with 12 of padding at its
    // side.
    const float inner_right = card.x + 360.0f - 12.0f;
    const std::string first = woven ? "re-tejer" : "tejer";
    // The first button keeps the width that its label asks for; when the card is short of room it
    // is the others that give way, down to the minimum checked below.
    EXPECT_NEAR(rect_of(laid, first).w, panels::button_width(first), 1.0f);  // whole pixels
    for (const auto* label : {"¶ redactar", "renombrar", "desatar", "×"}) {
      const auto r = rect_of(laid, label);
      EXPECT_LE(r.x + r.w, inner_right) << label;
      EXPECT_GE(r.w, 20.0f) << label;  // the padding at least
    }
  }
}

TEST(SueltosStrip, InANarrowWindowEveryButtonStaysInsideAndReadable) {
  Notebook nb;
  for (int i = 0; i < 12; ++i) nb.note("una idea con título largo " + std::to_string(i), "", NOW - 100 + i);
  nb.note("enterrada", "", NOW - FOURTEEN_DAYS - 5);
  const StoppedClock clock;
  // The strip has the same twelve buttons at both widths, so the narrower window must make them
  // smaller and not push the last ones out. Forty pixels is the least that each may shrink to.
  for (const float width : {1280.0f, 900.0f}) {
    SCOPED_TRACE(width);
    const auto laid = headless::lay_out(panels::sueltos_strip(nb.model, nb.side.view, clock).into_node(), width, 34);
    std::size_t buttons = 0;
    for (std::size_t i = 0; i < laid.mounted.nodes.size(); ++i) {
      // Only nodes that take a click count, which leaves out the caption and the labels inside the
      // buttons.
      if (!laid.node(i).on_click) continue;
      const auto r = laid.rect(i);
      EXPECT_LE(r.x + r.w, width - 10.0f);
      EXPECT_GE(r.w, 40.0f);
      ++buttons;
    }
    EXPECT_EQ(buttons, 12u);  // ten notes, "+2" and the sediment
    EXPECT_TRUE(laid.find("+2"));
  }
}

TEST(EditorPanel, ALongInformationLineStaysOnItsLine) {
  Notebook nb;
  const auto note = nb.note("centro");
  auto& field = nb.model.field;
  field.insert_etiquetado(note, {1.0f, 0.0f}, "prueba");
  for (int i = 0; i < 3; ++i) {
    // Three neighbours with titles of 26 letters and their scores make a line of well over a
    // hundred characters, more than the 420-pixel panel can show on one line.
    const auto other = nb.note(std::string(26, static_cast<char>('a' + i)));
    field.insert_etiquetado(other, {0.9f, 0.1f * static_cast<float>(i + 1)}, "prueba");
  }
  nb.model.selected = note;
  const auto laid = headless::lay_out(editor_of(nb.model).into_node(), 420, 760);
  const auto i = laid.find(info_lines(nb.model).back());
  ASSERT_TRUE(i);
  const auto& text = *laid.node(*i).text;
  EXPECT_EQ(text.max_lines, 1u);
  EXPECT_TRUE(text.ellipsis);
  // Typesets the text once more under the same limits as the panel, to see that what is drawn
  // really takes one line and isn't taller than its box. The extra pixel of width keeps a rounded
  // box from causing another break.
  const auto one_line = headless::typesetter().layout_clamped(
      {.text = text.text, .size = text.size, .max_width = laid.rect(*i).w + 1.0f}, 1, true);
  EXPECT_EQ(one_line.lines().size(), 1u);
  EXPECT_LE(one_line.height(), laid.rect(*i).h + 1.0f);
}

// Every mark and tie the note can have: the row of buttons stays in the column the
// fields span, each button as wide as its label asks.
TEST(EditorPanel, TheButtonRowStaysInsideTheColumnWhateverItsLabels) {
  Notebook nb;
  const auto cord = nb.cord("vormo");
  const auto id = nb.note("n");
  nb.model.selected = id;
  for (const auto mark : {EstadoNudo::Ninguno, EstadoNudo::Pendiente, EstadoNudo::Hecho}) {
    for (const bool tied : {false, true}) {
      // Twice the mark plus the tie gives each combination a number of its own, which is what a
      // failure shows.
      SCOPED_TRACE(static_cast<int>(mark) * 2 + tied);
      nb.model.store.get_mut(id)->estado = mark;
      if (tied) {
        nb.model.store.anudar(id, cord);
      } else {
        // Needed because the store is shared by all the rounds: the note is still tied from the
        // last round of the mark before.
        nb.model.store.desanudar(id);
      }
      const auto laid = headless::lay_out(editor_of(nb.model).into_node(), 420, 760);
      const auto column = box_around(laid, "título");
      // Follows the right edge of the last button seen, starting at the column's left. Each button
      // has to begin at or after it, so one check covers both the order and any overlap.
      float left = column.x;
      std::size_t buttons = 0;
      for (std::size_t i = 0; i < laid.mounted.nodes.size(); ++i) {
        const auto& node = laid.node(i);
        if (!node.semantics || node.semantics->role != quorbel_compositor::Role::Button || !node.text) continue;
        const auto r = laid.rect(i);
        EXPECT_GE(r.x, left) << node.text->text;  // after the one before
        EXPECT_LE(r.x + r.w, column.x + column.w) << node.text->text;
        // The label's width with no limit set. A button narrower than that would cut or wrap its
        // text, which a row squeezed into the column could otherwise do unnoticed.
        const auto natural = headless::typesetter().layout_inner({.text = node.text->text, .size = node.text->size});
        EXPECT_GE(r.w, natural.width()) << node.text->text;
        left = r.x + r.w;
        ++buttons;
      }
      EXPECT_EQ(buttons, 4u);
    }
  }
}

// With another field focused the body keeps its text but draws no caret: one caret
// on the screen.
TEST(EditorPanel, OnlyTheFocusedFieldDrawsACaret) {
  Notebook nb;
  nb.send(msg::SelectNote{nb.note("n", "cuerpo")});
  const auto caret = vormo_app::modelo::editor_palette(nb.model.theme).caret;
  const auto body_carets = [&] {
    const auto laid = headless::lay_out(panels::main_view(nb.model, nb.side.view).into_node(), 1280, 760);
    std::optional<std::size_t> frame;
    for (std::size_t i = 0; i < laid.mounted.nodes.size() && !frame; ++i) {
      // The frame is found by its focus key, not by its text, as the body's text is the same
      // whichever field has the focus.
      if (laid.node(i).rare_fields().focusable == vormo_app::modelo::tab_key::field(FocusField::Body)) frame = i;
    }
    EXPECT_TRUE(frame);
    int n = 0;
    for (std::size_t i = frame ? *frame : 0; frame && i < laid.node(*frame).subtree_end; ++i) {
      // A caret is a node painted in the palette's caret colour. The scan stays within the body's
      // own subtree, so carets of other fields aren't counted.
      n += laid.node(i).background == caret;
    }
    return n;
  };
  // The body comes first and last: it must lose its caret when another field takes the focus, and
  // get it back when the focus returns.
  for (const auto& [field, carets] : {std::pair{FocusField::Body, 1}, {FocusField::Tags, 0},
                                     {FocusField::Title, 0}, {FocusField::Capture, 0}, {FocusField::Body, 1}}) {
    nb.send(msg::Focus{field});
    EXPECT_EQ(body_carets(), carets) << static_cast<int>(field);
  }
}

// The passphrase dialog's explanation: each of its lines holds a whole sentence, none
// is left with a lone word.
TEST(UnlockDialog, TheExplanationBreaksBetweenItsSentences) {
  Notebook nb;
  const auto laid = headless::lay_out(panels::unlock_view(nb.model, vormo_app::modelo::text_input_palette(nb.model.theme)).into_node(), 1280, 760);
  std::vector<std::string> shown;
  for (std::size_t i = 0; i < laid.mounted.nodes.size(); ++i) {
    if (!laid.node(i).text) continue;
    const auto& spec = *laid.node(i).text;
    // Picks the explanation out of the dialog's texts by a word from each of its sentences; the
    // caption, the field and the buttons are passed over.
    if (spec.text.find("semilla") == std::string::npos && spec.text.find("primera") == std::string::npos) continue;
    // Breaks the text again at the width its box was given, with half a pixel to spare for
    // rounding, since the laid-out tree gives the box but not the lines in it.
    const auto lines = headless::typesetter().layout_inner(
        {.text = spec.text, .size = spec.size, .max_width = laid.rect(i).w + 0.5f});
    // Each line is a range of bytes in the text. A line that was broken at a space may keep that
    // space at its end, hence the trimming before it is compared.
    for (const auto& line : lines.lines()) {
      shown.emplace_back(unicode::trim_white_space(
          std::string_view(spec.text).substr(line.text.start, line.text.end - line.text.start)));
    }
  }
  EXPECT_EQ(shown, (std::vector<std::string>{"La semilla vive cifrada (Argon2id).",
                                             "La primera vez, esta passphrase la crea."}));
}

// ---- the text fields and the rows that hold them -------------------------------------


// A screen with one text field on it, the panel that holds the field, and the field.
struct FieldCase {
  const char* what;
  // Brings a notebook into the state where the field is on screen. Several cases use the id 1, so
  // the tests add a note before calling it. Plain function pointers are enough because none of the
  // lambdas captures anything.
  void (*open)(Notebook&);
  panels::View (*panel)(const Model&);
  // How the field is found in the laid-out tree when it is empty; a field with text in it doesn't
  // show its placeholder.
  std::string_view placeholder;
  FocusField field;
};

panels::TextInputPalette input_palette(const Model& model) {
  return vormo_app::modelo::text_input_palette(model.theme);
}
panels::ListPalette list_palette(const Model& model) {
  return vormo_app::modelo::list_palette(model.theme);
}

// The field showing `placeholder`: the nearest text-input box around that text.
std::optional<std::size_t> field_box(const headless::Laid& laid, std::string_view placeholder) {
  const auto shown = laid.find(placeholder);
  if (!shown) return std::nullopt;
  std::optional<std::size_t> field;
  // Goes from the root to the placeholder and keeps the last entry that contains it, which in
  // pre-order is the innermost. The placeholder's own node is included, for a field that holds its
  // text directly.
  for (std::size_t j = 0; j <= *shown; ++j) {
    const auto& n = laid.node(j);
    const bool around = j == *shown || n.subtree_end > *shown;
    const bool entry = n.semantics && (n.semantics->role == quorbel_compositor::Role::TextInput ||
                                       n.semantics->role == quorbel_compositor::Role::PasswordInput);
    if (around && entry) field = j;
  }
  return field;
}

bool overlaps(const quorbel_layout::Rect& a, const quorbel_layout::Rect& b) {
  // Strict comparisons, so boxes that merely share an edge don't overlap; the test below counts on
  // this for rows stacked without a gap.
  return a.x < b.x + b.w && b.x < a.x + a.w && a.y < b.y + b.h && b.y < a.y + a.h;
}
bool inside(const quorbel_layout::Rect& inner, const quorbel_layout::Rect& outer) {
  // Equal edges count as inside: a field may fill its row completely.
  return inner.x >= outer.x && inner.y >= outer.y && inner.x + inner.w <= outer.x + outer.w &&
         inner.y + inner.h <= outer.y + outer.h;
}

// Shared by the tests of fit, of clicks and of the screen reader. The last one looks its expected
// name up by the text in the first member, so a case added here needs an entry in that table too.
const FieldCase FIELD_CASES[] = {
    {"captura", [](Notebook&) {}, [](const Model& m) { return panels::captura_bar(m, input_palette(m)); },
     "bota la idea aquí…  (Enter la anuda al aire)", FocusField::Capture},
    {"búsqueda", [](Notebook& nb) { nb.model.show_list = true; },
     [](const Model& m) {
       panels::ViewTables tables;
       return panels::list_panel(m, tables, list_palette(m), input_palette(m));
     },
     "buscar (título, cuerpo, etiquetas)", FocusField::Search},
    {"dirección", [](Notebook& nb) { nb.model.receive_open = true; },
     [](const Model& m) {
       panels::ViewTables tables;
       return panels::receive_panel(m, tables, list_palette(m), input_palette(m));
     },
     "host:puerto  o  /ip4/…/p2p/…", FocusField::Receive},
    {"passphrase", [](Notebook& nb) { nb.model.unlock_open = true; },
     [](const Model& m) { return panels::unlock_view(m, input_palette(m)); }, "passphrase",
     FocusField::Passphrase},
    {"título", [](Notebook& nb) { nb.model.selected = 1; },
     [](const Model& m) {
       return panels::editor_panel(m, input_palette(m), vormo_app::modelo::editor_palette(m.theme));
     },
     "(sin título)", FocusField::Title},
    {"etiquetas", [](Notebook& nb) { nb.model.selected = 1; },
     [](const Model& m) {
       return panels::editor_panel(m, input_palette(m), vormo_app::modelo::editor_palette(m.theme));
     },
     "p. ej. salud, zunt", FocusField::Tags},
    {"nombre de cuerda", [](Notebook& nb) { nb.model.renaming = nb.cord("vormo"); },
     [](const Model& m) { return *panels::nombre_overlay(m, input_palette(m)); }, "nombre…",
     FocusField::Rename},
    {"texto del dibujo",
     [](Notebook& nb) {
       nb.send(msg::OpenDrawing{1});
       // The place where the text goes on the drawing; the overlay with the text field is there
       // only while this is set, so the drawing must be open first.
       nb.model.dibujo->texto_en = std::pair{120.0f, 80.0f};
     },
     [](const Model& m) { return *panels::texto_overlay(m, input_palette(m)); }, "escribí…",
     FocusField::DrawingText},
};

// Each field lies inside every box that holds it, and nothing else of its panel
// covers it: the row below would paint over its text and caret.
TEST(TextFields, EachFitsTheRowsThatHoldItAndNothingCoversIt) {
  for (const auto& c : FIELD_CASES) {
    SCOPED_TRACE(c.what);
    Notebook nb;
    // Made before the case is opened, so that the id 1 used there exists. The empty title is
    // wanted too: the title field then shows its placeholder, by which it is found.
    nb.note("");
    c.open(nb);
    const auto laid = headless::lay_out(c.panel(nb.model).into_node(), 1280, 760);
    const auto f = field_box(laid, c.placeholder);
    ASSERT_TRUE(f);
    const auto field = laid.rect(*f);
    EXPECT_GE(field.h, 20.0f);  // room for the text and the caret
    for (std::size_t k = 0; k < laid.mounted.nodes.size(); ++k) {
      // Every other node is one of three things: a box around the field, a part of the field, or
      // something else. With the field at 10 and its subtree ending at 13, nodes 10 to 12 are its
      // parts, an earlier node that ends at 20 holds it, and node 13 is something else, which must
      // not touch it.
      const bool holds = k < *f && laid.node(k).subtree_end > *f;
      const bool part = k >= *f && k < laid.node(*f).subtree_end;
      const auto r = laid.rect(k);
      if (holds) {
        EXPECT_TRUE(inside(field, r)) << "node " << k << " holds the field, h " << r.h;
      } else if (!part && r.w > 0 && r.h > 0) {
        EXPECT_FALSE(overlaps(field, r)) << "node " << k;
      }
    }
  }
}

// On the whole screen, a click one pixel above the field's lower edge reaches the
// field, which takes the focus.
TEST(TextFields, AClickAtTheLowerEdgeFocusesTheField) {
  for (const auto& c : FIELD_CASES) {
    SCOPED_TRACE(c.what);
    Notebook nb;
    nb.note("");
    c.open(nb);
    // Takes the focus away first, so that the field having it at the end is the work of the
    // clicked message.
    nb.model.focus = FocusField::None;
    // The whole screen and not the panel alone, as here a neighbouring row or a floating panel
    // could take the click away from the field.
    const auto laid = headless::lay_out(panels::main_view(nb.model, nb.side.view).into_node(), 1280, 760);
    const auto f = field_box(laid, c.placeholder);
    ASSERT_TRUE(f);
    const auto field = laid.rect(*f);
    const auto clicked = laid.click(field.x + 30.0f, field.y + field.h - 1.0f);
    ASSERT_TRUE(clicked);
    const Msg m = clicked->get<Msg>();
    const auto* input = std::get_if<msg::TextInput>(&m);
    ASSERT_TRUE(input);
    EXPECT_EQ(input->field, c.field);
    // The click only yields a message; the focus changes when the notebook handles it, so the
    // message is sent on before the model is looked at.
    nb.send(m);
    EXPECT_EQ(nb.model.focus, c.field);
  }
}

// ---- what a screen reader hears ------------------------------------------------------

namespace a11y = quorbel_ui::a11y;

// The tree a reader is handed for the laid-out screen.
a11y::TreeUpdate heard(const headless::Laid& laid) {
  return a11y::build_tree_update({laid.mounted, laid.layout}, std::nullopt, a11y::ROOT_ID, {});
}
std::vector<const a11y::Node*> named(const a11y::TreeUpdate& tree, std::string_view name) {
  std::vector<const a11y::Node*> out;
  for (const auto& [id, n] : tree.nodes) {
    // Names are compared whole, and the result holds pointers into the tree, which has to outlive
    // it. Nodes without a label are passed over.
    if (n.label && *n.label == name) out.push_back(&n);
  }
  return out;
}

// Each field is heard once, by a name of its own: an entry with its text and caret, the
// passphrase a password text with neither.
TEST(ScreenReader, EachFieldIsAnEntryHeardOnceByItsName) {
  // The name heard isn't always the placeholder: the address field shows an example of its format
  // but is called "dirección del par", and the title shows "(sin título)".
  const std::pair<const char*, const char*> NAMES[] = {
      {"captura", "bota la idea aquí…  (Enter la anuda al aire)"},
      {"búsqueda", "buscar (título, cuerpo, etiquetas)"},
      {"dirección", "dirección del par"},
      {"passphrase", "passphrase"},
      {"título", "título"},
      {"etiquetas", "etiquetas (coma separadas)"},
      {"nombre de cuerda", "nombre de la cuerda"},
      {"texto del dibujo", "texto del dibujo"},
  };
  for (const auto& c : FIELD_CASES) {
    SCOPED_TRACE(c.what);
    const auto name = std::find_if(std::begin(NAMES), std::end(NAMES),
                                   [&](const auto& n) { return std::string_view(n.first) == c.what; });
    ASSERT_NE(name, std::end(NAMES));
    Notebook nb;
    nb.note("tarea", "cuerpo de la tarea");
    c.open(nb);
    const auto tree = heard(headless::lay_out(c.panel(nb.model).into_node(), 1280, 760));
    const auto nodes = named(tree, name->second);
    ASSERT_EQ(nodes.size(), 1u) << "heard once: " << name->second;
    const a11y::Node& field = *nodes[0];
    // A reader is given neither the text of the passphrase nor the place of its caret, though it
    // still hears that the field is there and what it is called.
    if (c.field == FocusField::Passphrase) {
      EXPECT_EQ(field.role, a11y::Role::PasswordText);
      EXPECT_FALSE(field.value);
      EXPECT_FALSE(field.caret);
    } else {
      EXPECT_EQ(field.role, a11y::Role::TextInput);
      EXPECT_TRUE(field.value);
      EXPECT_TRUE(field.caret);
    }
    EXPECT_TRUE(field.children.empty()) << "what the field draws is not read again";
  }
}

// The open note's body is named by its caption's word with the rest as its description
// and carries its text; the note list is named by its header, which is not read again;
// the loose strip's buttons are heard without a copy of their label under them.
TEST(ScreenReader, TheBodyTheListAndTheLooseButtonsAreNamedOnce) {
  Notebook nb;
  const auto note = nb.note("tarea", "ver [[otra]]", NOW - 20);
  nb.note("otra", "", NOW - 10);
  nb.send(msg::SelectNote{note});
  nb.model.show_list = true;
  const auto tree = heard(headless::lay_out(panels::main_view(nb.model, nb.side.view).into_node(), 1280, 760));

  const auto body = named(tree, "cuerpo");
  ASSERT_EQ(body.size(), 1u);
  EXPECT_EQ(body[0]->role, a11y::Role::MultilineTextInput);
  EXPECT_EQ(*body[0]->description, "wiki-links con [[Título]]");
  EXPECT_EQ(*body[0]->value, "ver [[otra]]");
  EXPECT_TRUE(body[0]->caret);
  EXPECT_TRUE(body[0]->children.empty());
  // Neither a general name for the editor nor the caption in full may remain beside "cuerpo", or
  // the body would be heard twice.
  EXPECT_TRUE(named(tree, "Editor de texto").empty());
  EXPECT_TRUE(named(tree, "cuerpo (wiki-links con [[Título]])").empty());

  std::vector<const a11y::Node*> lists;
  for (const auto& [id, n] : tree.nodes) {
    if (n.role == a11y::Role::List) lists.push_back(&n);
  }
  ASSERT_EQ(lists.size(), 1u);
  ASSERT_TRUE(lists[0]->label);
  // The only node with the list's name is the list itself: the header drawn above the rows has
  // given its text to the list and is no longer a node of its own.
  EXPECT_EQ(named(tree, *lists[0]->label).size(), 1u) << *lists[0]->label;

  const StoppedClock clock;
  const auto strip = heard(headless::lay_out(panels::sueltos_strip(nb.model, nb.side.view, clock).into_node(), 1280, 40));
  std::size_t buttons = 0;
  for (const auto& [id, n] : strip.nodes) {
    if (n.role != a11y::Role::Button) continue;
    ++buttons;
    // The label sits in a child of the button in the view; in the reader's tree it must have
    // become the button's name, with no text node left under it.
    EXPECT_TRUE(n.children.empty()) << *n.label;
    EXPECT_EQ(named(strip, *n.label).size(), 1u) << *n.label;
  }
  EXPECT_EQ(buttons, 2u);
}

// ---- the Tab round -----------------------------------------------------------------

namespace tab_key = vormo_app::modelo::tab_key;
using vormo_app::modelo::TabButton;

// The stops of the laid-out screen in the runtime's order, each with what the
// focus arriving there tells the notebook.
std::vector<std::pair<std::uint64_t, Msg>> stops_of(const Model& model) {
  panels::ViewTables tables;
  const auto laid = headless::lay_out(panels::main_view(model, tables).into_node(), 1280, 760);
  std::vector<std::pair<std::uint64_t, Msg>> stops;
  // The order comes from the same function that the runtime uses, and the tree is searched for the
  // node with each key. A stop with no message fails here and is also left out, so the comparison
  // of the lists shows where it was missing.
  for (const auto key : quorbel_compositor::render::hit::focus_order(laid.mounted.nodes, laid.layout)) {
    for (const auto& n : laid.mounted.nodes) {
      if (n.rare_fields().focusable != key) continue;
      EXPECT_TRUE(n.rare_fields().on_focus) << key;
      if (n.rare_fields().on_focus) stops.emplace_back(key, n.rare_fields().on_focus->get<Msg>());
      break;
    }
  }
  return stops;
}

// Fields focus themselves, buttons hold the focus on themselves.
std::pair<std::uint64_t, Msg> field_stop(FocusField f) {
  // A field answers the arriving focus with Focus and a button with FocusButton; the two helpers
  // write the expected stops in those terms.
  return {tab_key::field(f), msg::Focus{f}};
}
std::pair<std::uint64_t, Msg> button_stop(std::uint64_t key) {
  return {key, msg::FocusButton{key}};
}
std::pair<std::uint64_t, Msg> button_stop(TabButton b) {
  return button_stop(tab_key::button(b));
}

// Every field and button of the screen is a stop, in the order the screen reads:
// the header, the capture bar, the strip, the left panel, the panels floating over
// the canvas beside it, the editor.
TEST(TabRound, TheScreensFieldsAndButtonsInReadingOrder) {
  Notebook nb;
  const auto cord = nb.cord("vormo", NOW);
  const auto tied = nb.note("atada", "", NOW);
  nb.model.store.anudar(tied, cord);
  const auto loose = nb.note("suelta", "", vormo_app::estado::now_secs());
  // The stops of the header and of the capture bar with its strip are the same in the states that
  // follow, so they are named once. The tied note isn't among them, as the strip has loose notes
  // alone.
  const auto header = {button_stop(TabButton::ToggleList), button_stop(TabButton::Export),
                       button_stop(TabButton::Import), button_stop(TabButton::Publish),
                       button_stop(TabButton::Receive)};
  const auto capture = {field_stop(FocusField::Capture), button_stop(TabButton::Capture),
                        button_stop(tab_key::loose_note(loose))};
  using Stops = std::vector<std::pair<std::uint64_t, Msg>>;
  // Copies the groups into one vector while they are still alive: the lists written inside the
  // call last only until the end of that statement.
  const auto joined = [](std::initializer_list<std::initializer_list<std::pair<std::uint64_t, Msg>>> parts) {
    Stops all;
    for (const auto& part : parts) all.insert(all.end(), part.begin(), part.end());
    return all;
  };

  EXPECT_EQ(stops_of(nb.model), joined({header, capture}));

  nb.send(msg::SelectNote{tied});  // the editor and the cord's card
  nb.send(msg::ToggleList{});
  // Set directly on the model as a search that has ended, with the loose note as its one echo, so
  // its tile is a stop between the card and the panel's two fixed buttons.
  nb.model.resonancia = vormo_app::modelo::Resonancia{{{loose, 0.9f}}, tied, false};
  EXPECT_EQ(stops_of(nb.model),
            joined({header, capture, {field_stop(FocusField::Search)},
                    {button_stop(TabButton::Weave), button_stop(TabButton::Draft), button_stop(TabButton::Rename),
                     button_stop(TabButton::Unbind), button_stop(TabButton::CloseCard)},
                    {button_stop(tab_key::echo(loose)), button_stop(TabButton::NewCord),
                     button_stop(TabButton::LeaveLoose)},
                    {button_stop(TabButton::CloseEditor), field_stop(FocusField::Title), field_stop(FocusField::Body),
                     field_stop(FocusField::Tags), button_stop(TabButton::Mark), button_stop(TabButton::Tie),
                     button_stop(TabButton::Drawing), button_stop(TabButton::Delete)}}));

  nb.model.resonancia.reset();
  nb.send(msg::CommitAndClose{});
  nb.send(msg::OpenRename{cord});
  // The list is still open in the model, but the receive panel takes its place, so the search
  // field is no longer a stop. The card stays after the editor has closed, and the naming field
  // follows it.
  nb.model.receive_open = true;
  EXPECT_EQ(stops_of(nb.model),
            joined({header, capture,
                    {field_stop(FocusField::Receive), button_stop(TabButton::Fetch),
                     button_stop(TabButton::CancelReceive)},
                    {button_stop(TabButton::Weave), button_stop(TabButton::Draft), button_stop(TabButton::Rename),
                     button_stop(TabButton::Unbind), button_stop(TabButton::CloseCard)},
                    {field_stop(FocusField::Rename)}}));

  // Everything opened above is still open in the model; the passphrase screen hides it, and Tab
  // must not reach what can't be seen. Only the header stays in the round with it.
  nb.model.unlock_open = true;
  EXPECT_EQ(stops_of(nb.model), joined({header,
                                        {field_stop(FocusField::Passphrase), button_stop(TabButton::Unlock),
                                         button_stop(TabButton::CancelUnlock)}}));
}

// A button the focus is held on shows it, and tells the runtime so; a field that
// takes the focus takes it from the button, and the focus code follows each move.
TEST(TabRound, TheHeldButtonShowsItUntilAFieldTakesTheFocus) {
  Notebook nb;
  const auto export_key = tab_key::button(TabButton::Export);
  const auto held = [&](std::uint64_t key) {
    const auto laid = headless::lay_out(panels::main_view(nb.model, nb.side.view).into_node(), 1280, 760);
    // Asks the laid-out tree and not the model, since the tree is where the runtime learns which
    // stop has the focus.
    return quorbel_compositor::render::hit::held_focus(laid.mounted.nodes) == key;
  };
  ASSERT_TRUE(held(tab_key::field(FocusField::Capture)));
  nb.send(msg::FocusButton{export_key});
  EXPECT_EQ(nb.model.focus, FocusField::None);
  EXPECT_TRUE(held(export_key));
  const auto header = headless::lay_out(panels::header_view(nb.model).into_node(), 1280, 36);
  const auto& ring = header.node(*header.find("exportar")).rare_fields().border;
  ASSERT_TRUE(ring);
  // The same colour as the border of the focused body in the editor, so the focus looks alike on
  // fields and buttons.
  EXPECT_EQ(ring->colour, nb.model.theme.palette[14]);

  nb.send(msg::Focus{FocusField::Search});
  EXPECT_FALSE(nb.model.focused_button);
  EXPECT_TRUE(held(tab_key::field(FocusField::Search)));
  nb.send(msg::Escape{});  // the list closes; nothing is held
  nb.send(msg::Escape{});
  EXPECT_EQ(nb.model.focus, FocusField::None);
  EXPECT_FALSE(held(export_key));
}

// ---- the screens at the window's size ---------------------------------------------------

// The main screen with everything open that can be open at once: the header, the
// capture bar and the strip, the list beside the editor of a note with every
// information line, the cord's card and the resonance panel over the canvas, a
// long status. At each window size every panel keeps its parts inside itself and
// the side panels stay apart; below the minimum size the screen is laid out at
// the minimum and the window shows its top-left part.
TEST(WindowSizes, EveryPanelFitsAtTheMinimumSizeAndAbove) {
  Notebook nb;
  const auto cord = nb.cord("vormo", NOW);
  const auto note = nb.note("una nota de título bastante largo", "ver [[destino]]", NOW);
  const auto target = nb.note("destino", "vuelve a [[una nota de título bastante largo]]", NOW);
  for (int i = 0; i < 12; ++i) nb.note("suelta " + std::to_string(i), "", vormo_app::estado::now_secs());
  nb.model.store.anudar(note, cord);
  nb.model.store.anudar(target, cord);
  nb.model.store.get_mut(note)->origen = vormo_core::note::Origen{"correo", "martes"};
  nb.model.store.get_mut(note)->tags = {"de:ana"};
  nb.model.field.insert_etiquetado(note, {1.0f, 0.0f}, "prueba");
  nb.model.field.insert_etiquetado(target, {0.9f, 0.1f}, "prueba");
  nb.send(msg::SelectNote{note});
  nb.send(msg::ToggleList{});
  nb.model.resonancia = vormo_app::modelo::Resonancia{{{target, 0.9f}}, note, false};
  // More than two hundred characters, too many for one line at any of the sizes below, so the
  // status line has to be cut instead of growing over the panels.
  nb.model.status = "no pude guardar notes.bin: " + std::string(200, 'x');
  // Makes sure that the editor is as full as it gets: cord, origin, links, backlinks, neighbours
  // and authors. With fewer lines the sizes below would prove less than they claim.
  ASSERT_EQ(info_lines(nb.model).size(), 6u);
  ASSERT_TRUE(nb.model.selected_cuerda);
  const std::string header_title = "vormo · " + std::to_string(nb.model.store.notes().size()) + " nudos · 1 cuerdas";

  const float min_w = quorbel_ui::ANCHO_MINIMO, min_h = quorbel_ui::ALTO_MINIMO;
  const struct {
    float width, height;
  } sizes[] = {{1280, 760}, {1100, 700}, {min_w, min_h}, {min_w, 760}, {1280, min_h}, {720, 460}, {520, 380}};
  for (const auto& size : sizes) {
    SCOPED_TRACE(std::to_string(size.width) + "x" + std::to_string(size.height));
    const auto laid = headless::lay_out(panels::main_view(nb.model, nb.side.view).into_node(), size.width, size.height);
    const auto screen = laid.rect(0);
    // The larger of the two in each direction on its own: a window that is wide enough but too low
    // grows only in height.
    EXPECT_EQ(screen.w, std::max(size.width, min_w));
    EXPECT_EQ(screen.h, std::max(size.height, min_h));
    const auto within = [&](const quorbel_layout::Rect& r, const quorbel_layout::Rect& box, const char* what) {
      EXPECT_TRUE(inside(r, box)) << what << " " << r.x << "," << r.y << " " << r.w << "x" << r.h << " in " << box.x
                                  << "," << box.y << " " << box.w << "x" << box.h;
    };

    // The header: the title on one line, left of the buttons, all inside the screen.
    const auto title = rect_of(laid, header_title);
    EXPECT_EQ(laid.node(*laid.find(header_title)).text->max_lines, 1u);
    // The title must have at least its natural width, so that it isn't shortened to make room for
    // the buttons; half a pixel is left for rounding. The size given here has to match that of the
    // header's text.
    EXPECT_GE(title.w + 0.5f, headless::typesetter().layout_inner({.text = header_title, .size = 14}).width());
    float left = title.x + title.w;
    for (const auto* label : {"ocultar nudos", "exportar", "importar", "publicar", "recibir"}) {
      // Each button has to start after the one before it, and the first after the title, which
      // shows both the order and that nothing overlaps.
      const auto r = rect_of(laid, label);
      EXPECT_GE(r.x, left) << label;
      EXPECT_NEAR(middle_y(r), middle_y(title), 1.0f) << label;
      within(r, screen, label);
      left = r.x + r.w;
    }
    // The status line on one line, inside the screen's bottom.
    const auto status = box_around(laid, *nb.model.status);
    EXPECT_EQ(laid.node(*laid.find(*nb.model.status)).text->max_lines, 1u);
    EXPECT_LE(rect_of(laid, *nb.model.status).h, 16.0f);
    within(status, screen, "la línea de estado");

    // The capture bar's field and button.
    const auto capture = field_box(laid, "bota la idea aquí…  (Enter la anuda al aire)");
    ASSERT_TRUE(capture);
    within(laid.rect(*capture), screen, "la captura");
    within(rect_of(laid, "⏎ botar"), screen, "⏎ botar");

    // The list beside the editor; the editor's body shows four lines at least, its
    // buttons and information lines stay in its frame, above the status line.
    const auto search = field_box(laid, "buscar (título, cuerpo, etiquetas)");
    ASSERT_TRUE(search);
    const auto bar = box_around(laid, "× cerrar");  // the editor's top
    // The editor's area is put together from its neighbours: top, left and width from the bar with
    // the close button, and the bottom eight pixels above the status line.
    const quorbel_layout::Rect editor{bar.x, bar.y, bar.w, status.y - 8.0f - bar.y};
    // Between them a column and a half of the cords canvas stays in view.
    EXPECT_GE(editor.x - (laid.rect(*search).x + laid.rect(*search).w), 1.5f * vormo_app::cuerdas::COLUMN_PITCH);
    within(editor, screen, "el editor");
    for (std::size_t i = 0; i < laid.mounted.nodes.size(); ++i) {
      if (laid.node(i).rare_fields().focusable == vormo_app::modelo::tab_key::field(FocusField::Body)) {
        // Four lines of 18.2 pixels, 72.8 in all. At the smallest size the body is what gives way,
        // and this is the least that has to be left of it.
        EXPECT_GE(laid.rect(i).h, 4 * 18.2f);
        within(laid.rect(i), editor, "el cuerpo");
      }
    }
    for (const auto* label : {"marcar pendiente", "desanudar", "◇ dibujar", "borrar"}) {
      within(rect_of(laid, label), editor, label);
    }
    for (const auto& line : info_lines(nb.model)) within(rect_of(laid, line), editor, line.c_str());

    // The cord's card and the resonance panel over the canvas.
    const quorbel_layout::Rect body{0, laid.rect(*capture).y, screen.w, status.y - laid.rect(*capture).y};
    for (const auto* label : {"tejer", "×", "cuerda nueva", "dejar suelto (Esc)"}) within(rect_of(laid, label), body, label);
  }
}

// The cord's card, the resonance panel and the naming field float over the canvas
// that the list and the editor leave: past the list where there is room, else
// ending at the editor's edge, over the list; never under the editor. Drawn after
// the list and before the editor, so what covers the list is the floating panel.
TEST(WindowSizes, TheFloatingPanelsStandBesideTheSidePanels) {
  Notebook nb;
  const auto cord = nb.cord("vormo", NOW);
  const auto note = nb.note("una nota", "", NOW);
  const auto other = nb.note("otra nota", "", NOW);
  nb.model.store.anudar(note, cord);
  nb.send(msg::SelectNote{note});
  nb.send(msg::ToggleList{});
  nb.send(msg::OpenRename{cord});
  nb.model.resonancia = vormo_app::modelo::Resonancia{{{other, 0.9f}}, note, false};
  ASSERT_TRUE(nb.model.selected_cuerda);

  const struct {
    float width, height;
    bool room;  // the canvas between the list and the editor takes the widest floating panel
  } sizes[] = {{1280, 760, true}, {1100, 700, true}, {quorbel_ui::ANCHO_MINIMO, quorbel_ui::ALTO_MINIMO, false}};
  const std::vector<std::string> floating = {"tejer", "¶ redactar", "renombrar", "desatar", "×",
                                             "cuerda nueva", "dejar suelto (Esc)"};
  for (const auto& size : sizes) {
    SCOPED_TRACE(std::to_string(size.width) + "x" + std::to_string(size.height));
    const auto laid = headless::lay_out(panels::main_view(nb.model, nb.side.view).into_node(), size.width, size.height);
    const auto search = field_box(laid, "buscar (título, cuerpo, etiquetas)");
    std::optional<std::size_t> naming;
    // Looked up by its focus key because the field opens with the cord's name in view of being
    // edited, so a placeholder can't be counted on.
    for (std::size_t i = 0; i < laid.mounted.nodes.size() && !naming; ++i) {
      if (laid.node(i).rare_fields().focusable == vormo_app::modelo::tab_key::field(FocusField::Rename)) naming = i;
    }
    const auto close_editor = laid.find("× cerrar");
    ASSERT_TRUE(search && naming && close_editor);
    const float list_right = laid.rect(*search).x + laid.rect(*search).w;
    const float editor_left = box_around(laid, "× cerrar").x;
    std::vector<std::pair<std::string, std::size_t>> parts;
    for (const auto& label : floating) parts.emplace_back(label, *laid.find(label));
    parts.emplace_back("el nombre de la cuerda", *naming);
    // The index of a node is also its place in the order of drawing: after the search field means
    // over the list, and before the close button means that the editor is drawn on top.
    for (const auto& [what, i] : parts) {
      const auto r = laid.rect(i);
      EXPECT_LE(r.x + r.w, editor_left) << what;
      // Only where the canvas is wide enough. At the minimum size the panels may lie over the
      // list, and the one limit left is the editor's edge.
      if (size.room) {
        EXPECT_GT(r.x, list_right) << what;
      }
      EXPECT_GT(i, *search) << what;
      EXPECT_LT(i, *close_editor) << what;
    }
  }
}

/*
 * Pins down three properties of the model and its messages: the state a blank model starts in, the
 * position of message alternatives within the Msg variant, and equality between a message and its
 * copy. The tests build values directly and never run the update step.
 */
#include "vormo_app/model.hpp"

#include <gtest/gtest.h>

#include "crypto/random.hpp"
#include "vormo_share/bundle.hpp"

namespace {

using vormo_app::modelo::Embedder;
using vormo_app::modelo::FocusField;
using vormo_app::modelo::Model;
using vormo_app::modelo::Msg;
namespace msg = vormo_app::modelo::msg;

TEST(Model, BlankStartsWithCaptureFocusedAndNothingOpen) {
  const Model m = Model::blank(Embedder::local());
  EXPECT_EQ(m.focus, FocusField::Capture);
  EXPECT_FALSE(m.selected || m.selected_cuerda || m.renaming || m.weaving || m.resonancia || m.dibujo ||
               m.p2p);
  EXPECT_FALSE(m.unlock_open || m.receive_open || m.show_list || m.publishing);
  EXPECT_EQ(m.canvas_size.width, 1280.0f);
  EXPECT_EQ(m.canvas_size.height, 640.0f);
  EXPECT_EQ(m.canvas_scroll, 0.0f);
  EXPECT_EQ(m.menubar_hover, vormo_app::modelo::NO_INDEX);
  EXPECT_EQ(m.edit_menu_hover, vormo_app::modelo::NO_INDEX);
  EXPECT_FALSE(m.menubar_open || m.edit_menu_at);
  // Ids start at 1 for notes and cords alike, each with its own counter.
  EXPECT_EQ(m.store.next_id(), 1u);
  EXPECT_EQ(m.store.next_cuerda_id(), 1u);
  EXPECT_EQ(m.embed_gen, 0u);
  EXPECT_TRUE(m.passphrase_input.is_masked());
  EXPECT_FALSE(m.capture.is_masked());
  EXPECT_EQ(m.theme.name, "Dark");
  EXPECT_FALSE(m.store_path || m.identity || m.status || m.after_unlock);
  // The menu tweens have already run their course.
  EXPECT_EQ(m.menubar_anim.progress(), 1.0f);
  EXPECT_EQ(m.edit_menu_anim.value, 1.0f);
}

TEST(Msg, EveryVariantInItsPlace) {
  // Indices count from 0, so with 70 alternatives the last one, Exported, sits at 69.
  EXPECT_EQ(std::variant_size_v<Msg>, 70u);
  // A sample of positions spread over the variant: an alternative added, removed or moved shifts
  // the index of those after it, so at least one listed place stops matching.
  const std::pair<Msg, std::size_t> places[] = {
      {msg::CaptureSubmit{}, 0},      {msg::DraftCuerda{}, 14},    {msg::OpenDrawing{}, 15},
      {msg::CancelDrawingText{}, 25}, {msg::WeaveResult{}, 26},    {msg::CanvasClick{}, 28},
      {msg::SelectNote{}, 29},        {msg::TextInput{}, 32},      {msg::Tick{}, 35},
      {msg::EmbeddingReady{}, 36},    {msg::Escape{}, 39},         {msg::Export{}, 40},
      {msg::Received{}, 48},          {msg::RelayReachable{}, 51}, {msg::OpenMenubar{}, 52},
      {msg::EditMenuAction{}, 60},    {msg::CloseMenus{}, 61},     {msg::ListScroll{}, 62},
      {msg::Saved{}, 63},             {msg::FocusButton{}, 64},    {msg::Unlocked{}, 65},
      {msg::ImportOpened{}, 66},      {msg::Exported{}, 69},
  };
  for (const auto& [m, index] : places) EXPECT_EQ(m.index(), index);
}

TEST(Msg, CopiesOfOwnedPayloadsAreEqual) {
  // A fixed seed makes the key the same on every run.
  crypto::SeededRandom random(7);
  const auto key = fesky_core::identity::Keypair::generate(random);
  auto sealed = vormo_share::seal(key, {vormo_share::SharedNote{"título", "cuerpo", {"x"}}}, 1'700'000'000);
  ASSERT_TRUE(sealed.has_value());

  // Received appears with both an error and a sealed value, since its payload can hold either; the
  // others carry strings, vectors or nested structures whose contents must survive the copy.
  const Msg messages[] = {
      msg::Received{std::unexpected(std::string("sin conexión"))},
      msg::Received{*sealed},
      msg::WeaveResult{3, std::string("encuadre")},
      msg::EmbeddingReady{1, 2, {0.5f, 0.25f}},
      msg::DiscoveryResult{{{"127.0.0.1:7700", "vormo", std::nullopt}}},
      msg::Key{quorbel_entrada::KeyEvent{quorbel_entrada::Character{"ñ"}, "ñ", {}, false, false}},
  };
  for (const auto& m : messages) {
    const Msg copy = m;
    EXPECT_EQ(copy, m) << "variant " << m.index();
  }
  // Both sides are the same alternative, so the index alone cannot tell them apart: the comparison
  // has to reach the payload, a value against an error.
  EXPECT_NE(Msg(msg::Received{*sealed}), Msg(msg::Received{std::unexpected(std::string("x"))}));
}

}  // namespace

#pragma once
// The notebook application's whole state. The UI runtime owns the one Model,
// moves it through update on the UI thread and lends it to the views; nothing
// in it is shared with another thread or locked (the embedding worker only
// takes copies of texts and of the embedder).

#include <cstddef>
#include <cstdint>
#include <filesystem>
#include <limits>
#include <map>
#include <memory>
#include <optional>
#include <string>
#include <utility>
#include <vector>

#include "fesky_core/identity.hpp"
#include "quorbel_clipboard/system_clipboard.hpp"
#include "quorbel_motion/tween.hpp"
#include "text-editor/state.hpp"
#include "text-input/state.hpp"
#include "vormo_app/dibujo.hpp"
#include "vormo_app/embedder.hpp"
#include "vormo_app/focus.hpp"
#include "vormo_app/msg.hpp"
#include "vormo_app/p2p.hpp"
#include "vormo_app/snapshot.hpp"
#include "vormo_app/theme.hpp"
#include "vormo_core/note_store.hpp"
#include "vormo_gravity/semantic_field.hpp"

namespace vormo_app::modelo {

using quorbel_widget_text_editor::state::EditorState;
using quorbel_widget_text_input::TextInputState;

// An index a widget description holds when nothing is highlighted.
inline constexpr std::size_t NO_INDEX = std::numeric_limits<std::size_t>::max();

// The open resonance panel.
struct Resonancia {
  std::vector<std::pair<std::uint64_t, float>> ecos;  // (note id, cosine score), best first
  std::uint64_t nota = 0;                             // whose echoes these are
  bool buscando = false;                              // its embedding has not arrived yet
  bool operator==(const Resonancia&) const = default;
};

struct CanvasSize {
  float width = 1280.0f;
  float height = 640.0f;
  bool operator==(const CanvasSize&) const = default;
};

struct Model {
  // The default state over `embedder`: empty notebook, capture focused, no
  // panel open, the "Dark" theme.
  static Model blank(Embedder embedder);

  // ---- the notebook ----
  vormo_core::store::NoteStore store;
  vormo_gravity::SemanticField field;  // every note's vector under the embedder's label
  std::vector<std::uint64_t> order;    // note ids in capture order, newest last

  // ---- text fields ----
  TextInputState capture = TextInputState::keeping_pasted_breaks();
  std::optional<Resonancia> resonancia;
  TextInputState rename_input;
  TextInputState title_input;
  EditorState body_editor;
  TextInputState tags_input;
  TextInputState search_input;

  // ---- persistence and embeddings ----
  std::optional<std::filesystem::path> store_path;  // none: nothing is saved
  // What the saver's snapshots share; its tables are copied on write, so a
  // copy of the model never changes what another holds.
  estado::SnapshotCache snapshots;
  // Why the last save failed, until one works: the status line keeps saying it.
  std::optional<std::string> save_error;
  Embedder embedder;
  std::map<std::uint64_t, std::uint64_t> pending;  // note id to its latest embedding generation

  // ---- identity and sharing ----
  std::optional<fesky_core::identity::Keypair> identity;
  std::optional<std::string> status;  // the status line
  std::vector<PeerInfo> peers;
  TextInputState receive_input;
  TextInputState passphrase_input = TextInputState::masked();
  std::optional<Msg> after_unlock;  // run again once the identity is unlocked
  std::optional<std::uint64_t> unlocking;  // the unlock attempt whose key derivation runs
  std::uint64_t unlock_attempts = 0;       // attempts started so far
  std::optional<P2p> p2p;
  std::optional<std::uint64_t> importing;  // the import whose work runs
  std::uint64_t import_runs = 0;           // imports started so far
  bool exporting = false;                  // an export's sealing and writing run

  // ---- drawing ----
  std::optional<dibujo::DibujoAbierto> dibujo;
  TextInputState texto_input;

  // ---- selection ----
  std::optional<std::uint64_t> selected;  // note open in the editor
  std::optional<std::uint64_t> selected_cuerda;
  std::optional<std::uint64_t> renaming;  // cord whose rename field is open
  std::optional<std::uint64_t> weaving;   // cord whose weaving call runs

  // ---- menus ----
  std::optional<std::size_t> menubar_open;
  std::size_t menubar_hover = NO_INDEX;
  quorbel_motion::Tween<float> menubar_anim;
  std::optional<std::pair<float, float>> edit_menu_at;
  std::size_t edit_menu_hover = NO_INDEX;
  quorbel_motion::Tween<float> edit_menu_anim;

  // ---- look and layout ----
  Theme theme = dark_theme();
  std::uint64_t embed_gen = 0;  // generations handed out so far
  CanvasSize canvas_size;       // the cords canvas's, not the window's
  float canvas_scroll = 0.0f;   // never negative
  bool publishing = false;
  bool receive_open = false;
  bool unlock_open = false;
  quorbel_clipboard::SystemClipboard clipboard;
  bool show_list = false;
  FocusField focus = FocusField::Capture;
  // The button Tab left the focus on (`tab_key`), while `focus` is none.
  std::optional<std::uint64_t> focused_button;

  // ---- scrolling of the note list and the peer list ----
  float list_scroll = 0.0f;  // offset of the note list, never negative
  float peers_scroll = 0.0f;
};

// A tween that has already run: started a second before now, 1 ms long,
// linear, at 1.0.
quorbel_motion::Tween<float> finished_tween();

}  // namespace vormo_app::modelo

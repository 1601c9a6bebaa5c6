#pragma once
// The parts the main view keeps between frames, each with what it was made
// from (see vormo_app/view_tables.hpp). A part is reused only when all of that is
// as it was; the store's revision stands for every note and cord.

#include <array>
#include <cstdint>
#include <limits>
#include <memory>
#include <optional>
#include <string>
#include <utility>
#include <vector>

#include "quorbel_compositor/semantics.hpp"
#include "vormo_app/canvas_painter.hpp"
#include "vormo_app/model.hpp"
#include "vormo_app/panels.hpp"
#include "vormo_app/view_tables.hpp"

namespace vormo_app::panels {

inline constexpr std::uint64_t NEVER = std::numeric_limits<std::uint64_t>::max();

// The seconds [since, until) over which a part shows the same.
struct GoodFor {
  std::uint64_t since = 0;
  std::uint64_t until = NEVER;
  bool holds(std::uint64_t now) const { return now >= since && now < until; }
  // Narrows `until` to the first second after `since` at which a loose note
  // whose later time stamp is `later` turns to sediment (once, as time goes on).
  void until_sediment_from(std::uint64_t later);
};

// The note list's rows, live then sediment, each newest first.
struct ShownRows {
  std::vector<std::uint64_t> ids;
  std::size_t live = 0;
  std::size_t sediment = 0;
  std::size_t hidden = 0;  // matched by no search
  std::uint64_t hash = 0;  // one per build: what the rows show may have changed
};

// A note of the list as its order and the search read it.
struct RecentNote {
  std::uint64_t stamp = 0;                 // the later of its created and updated times
  std::uint64_t id = 0;
  std::uint64_t sediment_since = NEVER;    // the second it turns to sediment
};

// The notes of the capture order the store has, newest first, made again only when
// the store or the order changed (a new `generation`), from the store's kept order
// rather than from every note; the search filters it in one pass.
struct KeptRecency {
  std::uint64_t revision = 0;
  std::vector<std::uint64_t> order;
  std::uint64_t generation = 0;
  std::vector<RecentNote> notes;
};

struct KeptRows {
  std::uint64_t generation = 0;  // of the recency the rows were filtered from
  std::string query;
  std::optional<std::uint64_t> selected;
  GoodFor good_for;
  std::shared_ptr<const ShownRows> shown;
};

// The strip's loose notes: the first few recent ones with their labels, and counts.
struct LooseNotes {
  std::vector<std::pair<std::uint64_t, std::string>> shown;
  std::size_t recent = 0;
  std::size_t sediment = 0;
};

struct KeptLoose {
  std::uint64_t revision = 0;
  GoodFor good_for;
  std::shared_ptr<const LooseNotes> loose;
};

// The canvas's columns; their shades (a cord fades as it ages) are those of
// the second they were last shaded at.
struct KeptCanvas {
  std::uint64_t revision = 0;
  float height = 0.0f;
  float scroll = 0.0f;
  std::optional<std::uint64_t> selected;
  std::optional<std::uint64_t> selected_cuerda;
  Palette palette{};
  bool hint_covered = false;
  std::shared_ptr<const CanvasSnapshot> snapshot;
  std::vector<quorbel_compositor::semantics::AccessiblePart> parts;
};

struct ViewMemo {
  std::optional<KeptRecency> recency;
  std::optional<KeptRows> rows;
  std::uint64_t row_builds = 0;
  std::optional<KeptLoose> loose;
  std::optional<KeptCanvas> canvas;
  ViewMemoBuilds builds;
};

}  // namespace vormo_app::panels

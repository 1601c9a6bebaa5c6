#pragma once
// Capturing a note, its resonance, tying it and the cords, renaming, unbinding,
// weaving and drafting them. Msg takes them at 0 to 14, in this order.

#include <cstdint>
#include <optional>

#include "vormo_app/msg/family.hpp"

namespace vormo_app::modelo::msg {

struct CaptureSubmit {
  bool operator==(const CaptureSubmit&) const = default;
};
struct TieToCuerda {
  std::uint64_t nota = 0;
  std::uint64_t cuerda = 0;
  bool operator==(const TieToCuerda&) const = default;
};
struct NewCuerdaFromPair {
  std::uint64_t nota = 0;
  std::uint64_t otra = 0;
  bool operator==(const NewCuerdaFromPair&) const = default;
};
struct NewCuerdaFromNote {
  std::uint64_t nota = 0;
  bool operator==(const NewCuerdaFromNote&) const = default;
};
struct CloseResonance {
  bool operator==(const CloseResonance&) const = default;
};
struct Resonate {
  std::uint64_t nota = 0;
  bool operator==(const Resonate&) const = default;
};
struct Untie {
  std::uint64_t nota = 0;
  bool operator==(const Untie&) const = default;
};
// The mark moves 0, 1, 2, 0.
struct CycleMark {
  std::uint64_t nota = 0;
  bool operator==(const CycleMark&) const = default;
};
struct SelectCuerda {
  std::optional<std::uint64_t> cuerda;  // none clears the selection
  bool operator==(const SelectCuerda&) const = default;
};
struct OpenRename {
  std::uint64_t cuerda = 0;
  bool operator==(const OpenRename&) const = default;
};
struct ConfirmRename {
  bool operator==(const ConfirmRename&) const = default;
};
struct CancelRename {
  bool operator==(const CancelRename&) const = default;
};
// Removes the cord; its notes stay, loose.
struct UnbindCuerda {
  std::uint64_t cuerda = 0;
  bool operator==(const UnbindCuerda&) const = default;
};
struct WeaveCuerda {
  std::uint64_t cuerda = 0;
  bool operator==(const WeaveCuerda&) const = default;
};
struct DraftCuerda {
  std::uint64_t cuerda = 0;
  bool operator==(const DraftCuerda&) const = default;
};

using CaptureMessages = Family<CaptureSubmit, TieToCuerda, NewCuerdaFromPair, NewCuerdaFromNote, CloseResonance, Resonate, Untie, CycleMark, SelectCuerda, OpenRename, ConfirmRename, CancelRename, UnbindCuerda, WeaveCuerda, DraftCuerda>;

}  // namespace vormo_app::modelo::msg
